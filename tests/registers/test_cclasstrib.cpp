// The CST/cClassTrib table: the refresh from the makers' service stand-in (serving the shipped
// table as the service's JSON), the upsert of each database, the age rule, the look-ups
// that only see NF-e rows, and the errors that name the record.
#include "core/Helper.Excecao.h"
#include "db/Conexao.Qt.h"
#include "registers/Service.CstCClassTrib.h"
#include "tests/core/json/ApiSim.h"
#include "tests/registers/AmbienteRegistros.h"

#include <QFile>

namespace {
const QString JSON_SERVICO =
    QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/api/tributacao/cclasstrib.json");

// Gives an empty string when nothing was thrown, so one comparison checks both that the action
// failed and with which message.
QString ErroDe(const std::function<void()> &aAcao) {
  try {
    aAcao();
  } catch (const std::exception &e) {
    return MensagemDaExcecao(e);
  }
  return QString();
}

// An empty aRegistros gives a valid reply with an empty "result" list, which is a different case
// from a reply without that key.
QByteArray Json(const QString &aRegistros) {
  return ("{\"result\": [" + aRegistros + "]}").toUtf8();
}

// A complete record of the service with one value changed.
QString Registro(const QString &aCClass, const QString &aCst, const QString &aExtra = QString()) {
  // Callers break a record by replacing exact text such as "anexo":"", so changing the spacing or
  // values here would make those replacements miss. aExtra follows the last value directly and
  // must start with its own comma.
  QString r =
      QStringLiteral(
          "{\"cst\":\"%1\",\"descricao_cst\":\"Teste\",\"cclass_trib\":\"%2\","
          "\"nome_cclasstrib\":\"Nome %2\",\"descricao_cclass_trib\":\"Desc\",\"status\":\"1\","
          "\"lc_artigo\":\"\",\"lc_redacao\":\"\",\"tipo_aliquota\":\"Padrão\",\"pRedIBS\":\"60\","
          "\"pRedCBS\":\"60\",\"ind_RedutorBC\":\"0\",\"ind_gIbsCbs\":\"1\",\"ind_gRed\":\"1\","
          "\"ind_gDif\":\"0\",\"ind_gTribRegular\":\"0\",\"ind_gCredPresOperacao\":\"0\","
          "\"ind_gMonoPadrao\":\"0\",\"ind_gMonoRetencao\":\"0\",\"ind_gMonoRetido\":\"0\","
          "\"ind_gMonoDif\":\"\",\"ind_gEstornoCred\":\"0\",\"indNFe\":\"1\",\"indNFCe\":\"1\","
          "\"indNFeABI\":\"0\",\"anexo\":\"\",\"data_ini_vigencia\":\"2026-01-01\","
          "\"credito_para\":\"\"%3}")
          .arg(aCst, aCClass, aExtra);
  return r;
}

class CClassTrib : public ::testing::TestWithParam<TTipoBanco> {
protected:
  // Makes the parameter's database the one behind dmDados(), which Linhas, Exec and the service
  // use. Without it a test would run on the database left by the previous one.
  void SetUp() override { TAmbienteRegistros::Ativa(GetParam()); }
  static qlonglong Linhas() {
    return TAmbienteRegistros::Inteiro("SELECT COUNT(*) FROM TB_REF_CCLASSTRIB_IBS_CBS");
  }
};
} // namespace

TEST_P(CClassTrib, AtualizaDoServicoSemPerderColunasProprias) {
  doNaoHerdarDescritores();
  TApiSim api;
  ASSERT_TRUE(api.doIniciar()) << api.Erro().toStdString();
  THelperIni::doGravaString("PARAMETROS", "URL_API", api.Url());

  // Taken before the changes below: the delete takes one row, the insert adds one and the refresh
  // brings the deleted one back, so the end is antes - 1 + 1 + 1 = antes + 1.
  const qlonglong antes = Linhas();
  // Marks one row in two ways: the RF_REG_ columns do not come from the service and must survive
  // the refresh, while the name does and must be overwritten.
  TAmbienteRegistros::Exec("UPDATE TB_REF_CCLASSTRIB_IBS_CBS SET RF_REG_CST = '000', "
                           "RF_REG_CCLASSTRIB = '000001', NOME_CCLASSTRIB = 'velho' "
                           "WHERE CCLASSTRIB = '200003'");
  TAmbienteRegistros::Exec("DELETE FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CCLASSTRIB = '000002'");
  // A row the service no longer sends stays.
  TAmbienteRegistros::Exec("INSERT INTO TB_REF_CCLASSTRIB_IBS_CBS (CST, CCLASSTRIB, IND_NFE) "
                           "VALUES ('999', '999999', 1)");

  QStringList etapas;
  const int gravados =
      TServiceCstCClassTrib::doAtualizarDoServico([&](const QString &t) { etapas << t; });
  EXPECT_EQ(api.doLinha(), "pedido GET /tributacao/cclasstrib");
  EXPECT_EQ(etapas, QStringList({"Baixando dados ...", "Processando JSON de retorno ..."}));

  QFile f(JSON_SERVICO);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The quotes are part of the search, so "nome_cclasstrib" and "descricao_cclass_trib" are not
  // counted and each record counts once.
  const int noArquivo = int(QString::fromUtf8(f.readAll()).count("\"cclass_trib\""));
  EXPECT_EQ(gravados, noArquivo);
  EXPECT_EQ(Linhas(), antes + 1) << "the deleted row is back and the extra row stays";
  EXPECT_EQ(TAmbienteRegistros::Texto("SELECT RF_REG_CCLASSTRIB FROM TB_REF_CCLASSTRIB_IBS_CBS "
                                      "WHERE CCLASSTRIB = '200003'"),
            "000001");
  EXPECT_NE(TAmbienteRegistros::Texto("SELECT NOME_CCLASSTRIB FROM TB_REF_CCLASSTRIB_IBS_CBS "
                                      "WHERE CCLASSTRIB = '200003'"),
            "velho");
  // The refresh stamps the rows it writes, so the one without a date is 999999, inserted above
  // without it.
  EXPECT_EQ(TAmbienteRegistros::Inteiro("SELECT COUNT(*) FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE "
                                        "DATA_ATUALIZACAO IS NULL"),
            1);
  TAmbienteRegistros::Exec("DELETE FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CCLASSTRIB = '999999'");
  EXPECT_FALSE(TServiceCstCClassTrib::PodeAtualizar()) << "freshly stamped";
}

TEST_P(CClassTrib, RespostaRuimDeixaATabelaEErroNomeiaORegistro) {
  const qlonglong antes = Linhas();
  // Text that is not JSON and JSON without "result" are errors; an empty "result" is not, and just
  // returns 0. None of the three may change the row count.
  EXPECT_EQ(ErroDe([] { TServiceCstCClassTrib::doAtualizaTabela("não é json"); }).isEmpty(), false);
  EXPECT_FALSE(ErroDe([] { TServiceCstCClassTrib::doAtualizaTabela("{\"x\": 1}"); }).isEmpty());
  EXPECT_EQ(TServiceCstCClassTrib::doAtualizaTabela(Json("")), 0);
  EXPECT_EQ(Linhas(), antes);

  // The first record is written; the second lacks a key; the third never runs.
  const QString corpo = Registro("880001", "880") + "," +
                        QString(Registro("880002", "880")).replace("\"anexo\":\"\",", "") + "," +
                        Registro("880003", "880");
  // The message names the failing record first and gives the cause after the line break.
  EXPECT_EQ(ErroDe([&] { TServiceCstCClassTrib::doAtualizaTabela(Json(corpo)); }),
            "ERRO - CCLASSTRIB: 880002\r\nChave \"anexo\" ausente.");
  // A value the column refuses.
  EXPECT_TRUE(
      ErroDe([&] {
        // Only the start is compared here, because the rest is the database's own wording and
        // differs between kinds.
        TServiceCstCClassTrib::doAtualizaTabela(Json(
            QString(Registro("880004", "880")).replace("\"status\":\"1\"", "\"status\":\"x\"")));
      }).startsWith("ERRO - CCLASSTRIB: 880004\r\n"));
  // One row more, not zero: 880001 was written before 880002 failed and is not rolled back, while
  // 880003 and 880004 never reach the table.
  EXPECT_EQ(Linhas(), antes + 1);
  EXPECT_EQ(TServiceCstCClassTrib::ProcurarCClasstrib("880", "880001").Nome, "Nome 880001");
  TAmbienteRegistros::Exec("DELETE FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CST = '880'");

  // The service answers 500: the stand-in's status file.
  QTemporaryDir dados;
  QDir(dados.path()).mkpath("tributacao");
  QFile::copy(JSON_SERVICO, dados.path() + "/tributacao/cclasstrib.json");
  QFile status(dados.path() + "/tributacao/cclasstrib.json.status");
  ASSERT_TRUE(status.open(QIODevice::WriteOnly));
  status.write("500");
  status.close();
  doNaoHerdarDescritores();
  TApiSim api;
  ASSERT_TRUE(api.doIniciar(dados.path())) << api.Erro().toStdString();
  THelperIni::doGravaString("PARAMETROS", "URL_API", api.Url());
  // The failed request reaches the user as an empty reply; the space at the end belongs to the
  // expected text.
  EXPECT_EQ(ErroDe([] { TServiceCstCClassTrib::doAtualizarDoServico(); }),
            "Requisição retornou vazia ");
  EXPECT_EQ(Linhas(), antes);
}

TEST_P(CClassTrib, IdadeDaTabelaEConsultasSoDaNFe) {
  // A fixed moment handed to PodeAtualizar keeps the limits below independent of the clock.
  const QDateTime agora(QDate(2026, 12, 15), QTime(10, 0));
  // A table without any date counts as due for a refresh.
  TAmbienteRegistros::Exec("UPDATE TB_REF_CCLASSTRIB_IBS_CBS SET DATA_ATUALIZACAO = NULL");
  EXPECT_TRUE(TServiceCstCClassTrib::PodeAtualizar(agora));
  // Stamps all rows alike. The date goes as a typed parameter, so the same statement works on both
  // databases without a date literal.
  const auto carimba = [](const QDateTime &d) {
    TFactoryDataset::New()
        ->Connection(dmDados()->fConexao)
        ->Sql("UPDATE TB_REF_CCLASSTRIB_IBS_CBS SET DATA_ATUALIZACAO = :D")
        ->ParamDateTime("D", d)
        ->ExecSQL();
  };
  carimba(agora.addDays(-29));
  EXPECT_FALSE(TServiceCstCClassTrib::PodeAtualizar(agora));
  carimba(agora.addDays(-30));
  EXPECT_TRUE(TServiceCstCClassTrib::PodeAtualizar(agora));
  // One minute short of 30 days is 29 days, 23 hours and 59 minutes, which counts as 29 and is not
  // yet due.
  carimba(agora.addDays(-30).addSecs(60));
  EXPECT_FALSE(TServiceCstCClassTrib::PodeAtualizar(agora)) << "whole days only";

  // A row not usable in the NF-e is listed but never found by the look-ups.
  TAmbienteRegistros::Exec("UPDATE TB_REF_CCLASSTRIB_IBS_CBS SET IND_NFE = 0 WHERE CCLASSTRIB = "
                           "'000001'");
  EXPECT_FALSE(TServiceCstCClassTrib::ProcurarCClasstrib("000", "000001").Encontrado);
  EXPECT_TRUE(TServiceCstCClassTrib::ProcurarCClasstrib("000", "000003").Encontrado);
  // Code 000003 exists, but under CST 000: the look-up wants the pair to match, not the code
  // alone.
  EXPECT_FALSE(TServiceCstCClassTrib::ProcurarCClasstrib("200", "000003").Encontrado);
  EXPECT_FALSE(TServiceCstCClassTrib::ProcurarCClasstrib("000", "000002").Encontrado)
      << "shipped with IND_NFE 0";
  EXPECT_EQ(TServiceCstCClassTrib::ProcurarDescricaoCST("000"), "Tributação integral");
  EXPECT_EQ(TServiceCstCClassTrib::ProcurarDescricaoCST("123"), "");
  TTabelaMemoria t;
  // The general search still lists the row taken out of the NF-e above, while doConsultaFull
  // returns nothing for the same code.
  TServiceCstCClassTrib::doConsultar("000001", &t);
  EXPECT_EQ(t.RecordCount(), 1);
  TServiceCstCClassTrib::doConsultaFull("000", "", &t, "", "000001");
  EXPECT_EQ(t.RecordCount(), 0);
  // The name filter compares upper case with upper case.
  TServiceCstCClassTrib::doConsultaFull("", "", &t, "regime automotivo", "");
  // Stops the test on too few rows, before the next line reads a field of the first one.
  ASSERT_GE(t.RecordCount(), 2);
  EXPECT_EQ(t.FieldByName("CCLASSTRIB")->AsString(), "000003");
  // A long term on a short column.
  TServiceCstCClassTrib::doConsultaFull("000000000000", "", &t, "", "");
  EXPECT_EQ(t.RecordCount(), 0);
  // A term with a quote is a search term, not SQL.
  TServiceCstCClassTrib::doConsultar("x' OR '1'='1", &t);
  EXPECT_EQ(t.RecordCount(), 0);
  // Puts back the flag changed above, since the database is shared with the other tests.
  TAmbienteRegistros::Exec("UPDATE TB_REF_CCLASSTRIB_IBS_CBS SET IND_NFE = 1 WHERE CCLASSTRIB = "
                           "'000001'");
}

TEST(CClassTribSql, CadaBancoNaSuaForma) {
  // The statement text depends on the connection's kind only.
  const struct {
    TTipoBanco Tipo;
    // A piece of the statement that shows which upsert form was chosen for that kind.
    const char *Trecho;
  } casos[] = {
      {TTipoBanco::tbFirebird, "UPDATE OR INSERT INTO TB_REF_CCLASSTRIB_IBS_CBS("},
      {TTipoBanco::tbPostgreSQL, "ON CONFLICT (CCLASSTRIB) DO UPDATE SET CST = EXCLUDED.CST"},
      {TTipoBanco::tbSQLite, "ON CONFLICT (CCLASSTRIB) DO UPDATE SET"},
      {TTipoBanco::tbMySQL, "ON DUPLICATE KEY UPDATE CST = VALUES(CST)"},
      {TTipoBanco::tbSQLServer, "MERGE INTO TB_REF_CCLASSTRIB_IBS_CBS AS T"}};
  PastaPrograma();
  for (const auto &c : casos) {
    // The connection object only carries the kind; it gets no database name and is not opened, so
    // no server is needed for the five kinds.
    TdmDados::doCria(TConexaoQt::New(c.Tipo));
    const QString sql = TServiceCstCClassTrib::doSqlUpsert();
    EXPECT_TRUE(sql.contains(QLatin1String(c.Trecho))) << sql.toStdString();
    // Each form has the same 29 placeholders, so one set of bound values fits them all. The update
    // part must reuse the inserted values, as EXCLUDED.CST and VALUES(CST) do, because binding
    // them again would raise the count.
    EXPECT_EQ(sql.count('?'), 29) << sql.toStdString();
    // Naming these columns in the statement would let a refresh overwrite the values that the
    // first test expects to survive.
    EXPECT_FALSE(sql.contains("RF_REG_"));
  }
  // Drops the data object tied to the last unopened connection; Ativa creates a new one for any
  // test that follows.
  TdmDados::doLibera();
}

// Runs each TEST_P once on Firebird and once on PostgreSQL; the plain SQL text test stays outside
// and runs once.
INSTANTIATE_TEST_SUITE_P(Bancos, CClassTrib, VELARIX_BANCOS_REGISTROS);
