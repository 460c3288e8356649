// Persistence on real databases: Firebird embedded, SQLite and a throw-away PostgreSQL
// cluster. Creation and seed, the start-up upgrade, record statements with blobs and
// nulls, transactions, the lookup tables of TdmDados, the script executor and the errors
// of a bad connection.
#include "db/Atualizacao.Banco.h"
#include "db/Banco.Criacao.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Helper.DataSet.h"
#include "db/Helper.Pesquisa.h"
#include "db/Service.Geral.h"
#include "db/Service.LogAtualizacao.h"
#include "db/Tabela.Memoria.h"
#include "tests/db/BancoTeste.h"

#include "core/Helper.Excecao.h"

#include "db/Conexao.Qt.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace {
// No settings file and logs in a throw-away folder, whatever the working folder holds.
struct TPastaTrabalho {
  QTemporaryDir Pasta;
  TPastaTrabalho() {
    // Tests that use QDir::current(), such as the one that writes String_Conexao.ini and reads
    // Log, depend on this folder being the current one.
    QDir::setCurrent(Pasta.path());
    qputenv("VELARIX_PASTA_PROGRAMA", Pasta.path().toUtf8());
  }
};
// The static is built on the first call only, so SetUp can call this before each test at no cost.
// The folder is therefore shared, and a test that leaves a settings file in it would affect the
// tests after it.
TPastaTrabalho &PastaTrabalho() {
  static TPastaTrabalho p;
  return p;
}

// One created and seeded database per kind, shared by the tests that leave it as found.
TBancoTeste &BancoSemeado(TTipoBanco aTipo) {
  // The map owns the databases until the process ends, so the returned reference stays valid from
  // one test to the next.
  static std::map<TTipoBanco, std::unique_ptr<TBancoTeste>> bancos;
  auto &b = bancos[aTipo];
  // operator[] has just added a null pointer if the kind was not in the map; null therefore means
  // "not created yet", and only the first test of a kind pays for the creation.
  if (!b) {
    b = std::make_unique<TBancoTeste>(aTipo);
    TCriacaoBanco::doInit(b->Conexao, PastaRecursos());
  }
  return *b;
}

// aWhere goes into the statement as SQL text, so callers pass literals written in the test. Left
// empty, it counts the whole table.
qlonglong Conta(const iConexaoPtr &c, const QString &aTabela, const QString &aWhere = QString()) {
  return TFactoryDataset::New()
      ->Connection(c)
      ->Select("COUNT(*)")
      ->From(aTabela)
      ->Where(aWhere)
      ->ToResultInteger();
}

// The first line of the CSV holds the column names and doLeCsv returns it with the rest, hence the
// minus one: a header and three rows read as 4 and count as 3.
int LinhasCsv(const QString &aArquivo) {
  return int(TCriacaoBanco::doLeCsv(PastaRecursos() + "/tabelas/" + aArquivo).size()) - 1;
}

class BancoReal : public ::testing::TestWithParam<TTipoBanco> {
protected:
  void SetUp() override { PastaTrabalho(); }
};
} // namespace

TEST_P(BancoReal, InitCriaSemeiaERecusaSegundaVez) {
  // A database of its own rather than the shared one, because the test needs to see the creation
  // itself.
  TBancoTeste b(GetParam());
  if (GetParam() == TTipoBanco::tbPostgreSQL || GetParam() == TTipoBanco::tbMySQL) {
    // A database the server does not have yet: init creates it.
    b.Database += "_novo";
    // Database is just a string held by the test object; changing it does not move the connection,
    // which has to be given the new name and read its parameters again.
    b.Conexao->DataBase(b.Database)->LerParametros();
  }
  QStringList passos;
  TCriacaoBanco::doInit(b.Conexao, PastaRecursos(), [&](const QString &t) { passos << t; });
  EXPECT_FALSE(b.Conexao->isConectado()) << "init leaves the connection closed";

  const TCriacaoBanco::TInformacao info = TCriacaoBanco::doVerifica(b.Conexao);
  EXPECT_FALSE(info.VersaoServidor.isEmpty());
  // Keyed by table name for the comparisons below. A table missing from the check's list reads as
  // 0 through operator[], so it fails against its CSV count instead of going unnoticed.
  std::map<QString, qlonglong> contagens;
  for (const auto &[tabela, n] : info.Contagens)
    contagens[tabela] = n;
  // The expected counts come from the CSV files, so new seed rows need no change here. The 5572
  // cities below are a fixed number and do need one.
  for (const auto &s : TCriacaoBanco::Sementes())
    EXPECT_EQ(contagens[s.Tabela], LinhasCsv(s.Arquivo)) << s.Tabela.toStdString();
  EXPECT_EQ(contagens["TB_CIDADE"], 5572);
  EXPECT_EQ(contagens["TB_IBPT"], 0) << "the IBPT table starts empty";

  // An independent client sees the tables and rows.
  const QString externo = b.doClienteExterno(
      "SELECT COUNT(*) FROM TB_CIDADE WHERE ID_UF = 'SP' AND DESCRICAO = 'São Paulo'");
  // The output also carries whatever headings the client prints, so the count is searched for as a
  // whole word: "1" matches, "10" or "21" does not.
  EXPECT_TRUE(externo.contains(QRegularExpression("\\b1\\b"))) << externo.toStdString();
  // SHOW DATABASE is a command of Firebird's own client, so only that kind is asked.
  if (GetParam() == TTipoBanco::tbFirebird) {
    EXPECT_TRUE(b.doClienteExterno("SHOW DATABASE").contains("Forced Writes are ON"))
        << "the file is filled with asynchronous writes, then made safe again";
  }
  const QString cclass = b.doClienteExterno(
      "SELECT CCLASSTRIB FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CCLASSTRIB = '000001'");
  EXPECT_TRUE(cclass.contains("000001"))
      << "codes keep their leading zeros: " << cclass.toStdString();

  // Seeded values keep their kinds: a date, a code with leading zero, an accented name.
  TTabelaMemoria t;
  TFactoryDataset::New()
      ->Connection(b.Conexao)
      ->Sql("SELECT DATA_INI_VIGENCIA, CST, P_RED_IBS FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE "
            "CCLASSTRIB = :C")
      ->ParamString("C", "000001")
      ->OpenSQL(&t);
  // ASSERT rather than EXPECT: the field reads below need a current row.
  ASSERT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("DATA_INI_VIGENCIA")->AsDate(), QDate(2026, 1, 1));
  EXPECT_EQ(t.FieldByName("CST")->AsString(), "000");

  // A plain EXPECT_THROW would not show the message, and the text is what proves that the refusal
  // came from the existing tables and not from some other failure.
  try {
    TCriacaoBanco::doInit(b.Conexao, PastaRecursos());
    FAIL() << "a second init was accepted";
  } catch (const std::exception &e) {
    EXPECT_TRUE(MensagemDaExcecao(e).contains("já existem")) << e.what();
  }
  EXPECT_EQ(Conta(b.Conexao, "TB_CIDADE"), 5572) << "the refused init changed nothing";
}

TEST_P(BancoReal, InitQueFalhaNaoDeixaNadaPelaMetade) {
  TBancoTeste b(GetParam());
  // The resources are copied to a folder with the same layout, so that a bad row can be added
  // without touching the repository's own files.
  QTemporaryDir recursos;
  QDir().mkpath(recursos.filePath("db"));
  QDir().mkpath(recursos.filePath("tabelas"));
  QFile::copy(PastaRecursos() + "/db/Criacao.sql", recursos.filePath("db/Criacao.sql"));
  for (const auto &s : TCriacaoBanco::Sementes())
    QFile::copy(PastaRecursos() + "/tabelas/" + s.Arquivo,
                recursos.filePath("tabelas/" + s.Arquivo));
  // A unit symbol longer than its column: the seed fails after every table exists.
  QFile unidades(recursos.filePath("tabelas/unidades.csv"));
  ASSERT_TRUE(unidades.open(QIODevice::Append));
  unidades.write("UNIDADE_GRANDE_DEMAIS,X\n");
  unidades.close();
  // On SQLite the long symbol above is stored without complaint, so the failure has to come from
  // this second row, whose key UN is already in the file.
  if (GetParam() == TTipoBanco::tbSQLite) {
    // SQLite does not enforce sizes: break the seed with a duplicate key instead.
    ASSERT_TRUE(unidades.open(QIODevice::Append));
    unidades.write("UN,REPETIDA\n");
    unidades.close();
  }
  try {
    TCriacaoBanco::doInit(b.Conexao, recursos.path());
    FAIL() << "init with a bad seed row succeeded";
  } catch (const std::exception &e) {
    // The prefix tells which operation failed, and the table name tells which seed file to look
    // at.
    const QString msg = MensagemDaExcecao(e);
    EXPECT_TRUE(msg.startsWith("[CRIAR BANCO DE DADOS] ")) << e.what();
    EXPECT_TRUE(msg.contains("TB_UNIDADE")) << e.what();
  }
  // What "nothing left" means depends on the kind. On a server the empty database existed before
  // init, so it stays and only the tables must be gone; for the file kinds init made the file
  // itself, so the file must be gone.
  if (GetParam() == TTipoBanco::tbPostgreSQL || GetParam() == TTipoBanco::tbMySQL) {
    EXPECT_FALSE(TServiceGeral::IsTabelaExiste("TB_EMPRESA", b.Conexao));
    EXPECT_FALSE(TServiceGeral::IsTabelaExiste("TB_UNIDADE", b.Conexao));
  } else {
    EXPECT_FALSE(QFile::exists(b.Database)) << "the file made by the failed init is removed";
  }
}

// A creation killed between the structure and the seed rows leaves every table empty: the
// check calls that database incomplete, and init takes it up instead of refusing it.
TEST_P(BancoReal, InitInterrompidoEApontadoPeloCheckERetomado) {
  TBancoTeste b(GetParam());
  // The interruption is imitated backwards: a full creation, then the deletion of all the seed
  // rows and of the version log, which leaves the structure with empty tables.
  TCriacaoBanco::doInit(b.Conexao, PastaRecursos());
  b.Conexao->Conectar();
  for (const auto &s : TCriacaoBanco::Sementes())
    b.Conexao->ExecuteSQLDireto("DELETE FROM " + s.Tabela);
  b.Conexao->ExecuteSQLDireto("DELETE FROM TB_LOG_VERSAO");
  b.Conexao->Desconectar();

  // Given the resources folder, the check can compare each table with its CSV file and list the
  // shortfalls in Faltas, as in "0 de 5572 linhas".
  const TCriacaoBanco::TInformacao antes = TCriacaoBanco::doVerifica(b.Conexao, PastaRecursos());
  EXPECT_TRUE(antes.Faltas.join("\n").contains("TB_CIDADE: 0 de 5572 linhas"))
      << antes.Faltas.join("\n").toStdString();
  EXPECT_TRUE(antes.Faltas.join("\n").contains("TB_LOG_VERSAO"));
  // The question is put on an open connection. The lambda closes it again before ASSERT_TRUE looks
  // at the answer, so a failure, which leaves the test at once, does not leave it open.
  ASSERT_TRUE([&] {
    b.Conexao->Conectar();
    const bool r = TCriacaoBanco::IsCriacaoInterrompida(b.Conexao);
    b.Conexao->Desconectar();
    return r;
  }());

  // The stopped run had made the file with synchronous writes off; the run that takes it up
  // switches them on (embedded Firebird).
  const bool firebird = GetParam() == TTipoBanco::tbFirebird;
  // Reads the switch from Firebird's monitoring table: 1 on, 0 off, and -1 when the query fails,
  // so that a failed read cannot pass for either state. It connects anew each time, since
  // monitoring data is a snapshot kept for the whole transaction. The query is finished before the
  // connection under it closes.
  auto escritaForcada = [&] {
    b.Conexao->Conectar();
    QSqlQuery q(b.Conexao->RetornaConexao());
    const int r = q.exec("SELECT MON$FORCED_WRITES FROM MON$DATABASE") && q.next()
                      ? q.value(0).toInt()
                      : -1;
    q.finish();
    b.Conexao->Desconectar();
    return r;
  };
  if (firebird) {
    TCriacaoBanco::doDefineEscritaForcada(b.Database, b.Conexao->ValorUser(), false);
    // Proves the starting point: if the switch had stayed on, finding it on after the resumed run
    // would show nothing.
    ASSERT_EQ(escritaForcada(), 0);
  }

  QStringList passos;
  TCriacaoBanco::doInit(b.Conexao, PastaRecursos(), [&](const QString &t) { passos << t; });
  // The step text separates taking up the old structure from creating it anew, which would end
  // with the same row counts.
  EXPECT_TRUE(passos.join("\n").contains("Retomando")) << passos.join("\n").toStdString();
  if (firebird) EXPECT_EQ(escritaForcada(), 1) << "the resumed run left synchronous writes off";
  const TCriacaoBanco::TInformacao depois = TCriacaoBanco::doVerifica(b.Conexao, PastaRecursos());
  EXPECT_TRUE(depois.Faltas.isEmpty()) << depois.Faltas.join("\n").toStdString();
  EXPECT_EQ(Conta(b.Conexao, "TB_CIDADE"), 5572);
  if (firebird) {
    EXPECT_EQ(depois.EscritaForcada, "ligada");
    // The check reports the switch off and puts it back on.
    TCriacaoBanco::doDefineEscritaForcada(b.Database, b.Conexao->ValorUser(), false);
    const TCriacaoBanco::TInformacao reparo = TCriacaoBanco::doVerifica(b.Conexao, PastaRecursos());
    // The check is not read-only here: it repairs the switch and says so in its report, and the
    // next line reads the database to confirm the repair.
    EXPECT_EQ(reparo.EscritaForcada, "estava desligada e foi religada");
    EXPECT_EQ(escritaForcada(), 1);
  }

  // A database with rows of its own is never taken for an interrupted one.
  EXPECT_THROW(TCriacaoBanco::doInit(b.Conexao, PastaRecursos()), EVelarix);
}

TEST_P(BancoReal, AtualizacaoInicialSoFazOQueFalta) {
  // The shared database is taken apart below. The upgrade itself puts back the column, the index
  // and the tables, and the last line removes the added emitter, so later tests find the structure
  // whole.
  TBancoTeste &b = BancoSemeado(GetParam());
  const TResultadoAtualizacao emDia = TAtualizacaoBanco::doAtualizacaoVersao3000(b.Conexao);
  // The number of things examined, not of things done: a new database is examined 15 times and
  // needs no command. Adding a check to the upgrade changes this number here and below.
  EXPECT_EQ(emDia.Verificacoes, 15);
  EXPECT_TRUE(emDia.Comandos.isEmpty()) << emDia.Comandos.join(" | ").toStdString();

  // An emitter of an old database without ALIQUOTA_SN gets 0 after the upgrade.
  TFactoryDataset::New()
      ->Connection(b.Conexao)
      ->Sql("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT) VALUES (:R, :C, 3)")
      ->ParamString("R", "ANTIGA LTDA")
      ->ParamString("C", "11222333000181")
      ->ExecSQL();
  // Firebird drops a column by its bare name, while the other kinds accept the word COLUMN.
  const QString remove = GetParam() == TTipoBanco::tbFirebird
                             ? "ALTER TABLE TB_EMPRESA DROP ALIQUOTA_SN"
                             : "ALTER TABLE TB_EMPRESA DROP COLUMN ALIQUOTA_SN";
  b.Conexao->ExecuteSQLDireto(remove);
  // A database made before the list's newest-first index gets the index too.
  ASSERT_TRUE(TServiceGeral::IsIndiceExiste("IX_NFE_NUMERO_DESC", b.Conexao));
  // In MySQL an index name belongs to its table, so the table has to be named; the other kinds
  // find the index by its name alone.
  b.Conexao->ExecuteSQLDireto(GetParam() == TTipoBanco::tbMySQL
                                  ? "DROP INDEX IX_NFE_NUMERO_DESC ON TB_NFE"
                                  : "DROP INDEX IX_NFE_NUMERO_DESC");
  // ... and one made before the SVC contingency state and the received-documents tables.
  b.Conexao->ExecuteSQLDireto("DROP TABLE TB_CONTINGENCIA");
  b.Conexao->ExecuteSQLDireto("DROP TABLE TB_NFE_RECEBIDA_EVENTO");
  b.Conexao->Desconectar();
  // These four checks make sure that the old state was really reached. Without them, a drop that
  // did nothing would turn the upgrade's results below into a false pass.
  ASSERT_FALSE(TServiceGeral::IsTabelaExiste("TB_CONTINGENCIA", b.Conexao));
  ASSERT_FALSE(TServiceGeral::IsTabelaExiste("TB_NFE_RECEBIDA_EVENTO", b.Conexao));
  ASSERT_FALSE(TServiceGeral::IsCampoExisteNaTabela("TB_EMPRESA", "ALIQUOTA_SN", b.Conexao));
  ASSERT_FALSE(TServiceGeral::IsIndiceExiste("IX_NFE_NUMERO_DESC", b.Conexao));

  const TResultadoAtualizacao passo8 = TAtualizacaoBanco::doAtualizacaoVersao3000(b.Conexao);
  EXPECT_EQ(passo8.Verificacoes, 15);
  // Four things were dropped but seven commands run. The missing column brings three (add, fill
  // with 0, retype SMTP_SENHA), the index one, TB_CONTINGENCIA one, and the events table two,
  // since it comes with an index of its own. The positions 0 to 6 checked here fix the order as
  // well.
  ASSERT_EQ(passo8.Comandos.size(), 7) << passo8.Comandos.join(" | ").toStdString();
  EXPECT_TRUE(passo8.Comandos[5].startsWith("CREATE TABLE TB_NFE_RECEBIDA_EVENTO ("));
  EXPECT_TRUE(passo8.Comandos[6].contains("IX_NFE_RECEBIDA_EVENTO_CHAVE ON TB_NFE_RECEBIDA_EVENTO"));
  EXPECT_TRUE(TServiceGeral::IsTabelaExiste("TB_NFE_RECEBIDA_EVENTO", b.Conexao));
  EXPECT_TRUE(TServiceGeral::IsIndiceExiste("IX_NFE_RECEBIDA_EVENTO_CHAVE", b.Conexao));
  // The same text is expected for all four kinds, so Comandos lists the commands in Firebird's
  // wording whichever database ran them. The fill must follow the ADD, because the column does not
  // exist before it.
  EXPECT_EQ(passo8.Comandos.mid(0, 3),
            QStringList({"ALTER TABLE TB_EMPRESA ADD ALIQUOTA_SN NUMERIC(5,2);",
                         "UPDATE TB_EMPRESA SET ALIQUOTA_SN = 0;",
                         "ALTER TABLE TB_EMPRESA ALTER SMTP_SENHA TYPE VARCHAR(200);"}));
  EXPECT_TRUE(passo8.Comandos[3].contains("IX_NFE_NUMERO_DESC ON TB_NFE (NUMERO)"));
  EXPECT_TRUE(passo8.Comandos[4].startsWith("CREATE TABLE TB_CONTINGENCIA ("));
  EXPECT_TRUE(TServiceGeral::IsTabelaExiste("TB_CONTINGENCIA", b.Conexao));
  EXPECT_TRUE(TServiceGeral::IsCampoExisteNaTabela("TB_CONTINGENCIA", "DTHR_ENTRADA", b.Conexao));
  EXPECT_TRUE(TServiceGeral::IsIndiceExiste("IX_NFE_NUMERO_DESC", b.Conexao));
  EXPECT_TRUE(TServiceGeral::IsCampoExisteNaTabela("TB_EMPRESA", "ALIQUOTA_SN", b.Conexao));
  // The emitter was inserted without a rate and its column was then dropped and added again, so
  // the 0 can only come from the UPDATE and not from the insert.
  EXPECT_EQ(Conta(b.Conexao, "TB_EMPRESA", "ALIQUOTA_SN = 0 AND RAZAO_SOCIAL = 'ANTIGA LTDA'"), 1);
  EXPECT_TRUE(TAtualizacaoBanco::doAtualizacaoVersao3000(b.Conexao).Comandos.isEmpty())
      << "done once";
  // Other tests on the shared database count emitters or look for the highest id, so the table is
  // left empty.
  TFactoryDataset::New()->Connection(b.Conexao)->Sql("DELETE FROM TB_EMPRESA")->ExecSQL();
}

TEST_P(BancoReal, RegistroGravadoPelosMontadoresVoltaIgual) {
  TBancoTeste &b = BancoSemeado(GetParam());
  const QByteArray pfx("\x30\x82\x00\xff binario \x00\x01\x02", 18);

  // Insert: the id comes from the database; null fields stay out of the statement.
  auto tabela = TFactoryDataset::New()
                    ->Connection(b.Conexao)
                    ->Sql("SELECT * FROM TB_EMPRESA WHERE 1 = 0")
                    ->OpenSQLToCDS();
  // The query above matches no row (1 = 0) and serves for its columns alone: the table gets the
  // fields of TB_EMPRESA, and Append adds a blank record to fill.
  tabela->Append();
  // The quotes inside the name would break the statement if the value were written into its text;
  // coming back unchanged shows that it travels as a parameter.
  tabela->FieldByName("RAZAO_SOCIAL")->doAtribui("EMPRESA 'TESTE' LTDA");
  tabela->FieldByName("CNPJ")->doAtribui("11222333000181");
  tabela->FieldByName("CRT")->doAtribui(1);
  tabela->FieldByName("ALIQUOTA_SN")->doAtribui(2.56);
  tabela->FieldByName("CERTIFICADO")->doAtribui(pfx);
  // The statement and its parameters are built separately from the same record, so the record must
  // not change between the two calls, or the placeholders and the values would no longer match.
  // The update further down follows the same rule.
  const QString insert = THelperDataSet::doMontaSQLInsert("TB_EMPRESA", tabela.get());
  TParametros parametros;
  THelperDataSet::doMontaParametrosInsert(parametros, tabela.get());
  TFactoryDataset::New()->Connection(b.Conexao)->Sql(insert)->SetParams(parametros)->ExecSQL();
  EXPECT_FALSE(b.Conexao->isConectado()) << "a command closes the connection outside a transaction";

  TTabelaMemoria lida;
  TFactoryDataset::New()
      ->Connection(b.Conexao)
      ->Sql("SELECT * FROM TB_EMPRESA WHERE CNPJ = :C")
      ->ParamString("C", "11222333000181")
      ->OpenSQL(&lida);
  ASSERT_EQ(lida.RecordCount(), 1);
  const int id = lida.FieldByName("ID_EMPRESA")->AsInteger();
  EXPECT_GT(id, 0);
  EXPECT_EQ(lida.FieldByName("STATUS")->AsString(), "ATIVO") << "column default";
  EXPECT_EQ(lida.FieldByName("RAZAO_SOCIAL")->AsString(), "EMPRESA 'TESTE' LTDA");
  // Compared with a tolerance because a decimal column is read into a double, which cannot hold
  // 2.56 exactly.
  EXPECT_NEAR(lida.FieldByName("ALIQUOTA_SN")->AsFloat(), 2.56, 1e-9);
  EXPECT_EQ(lida.FieldByName("CERTIFICADO")->AsBytes(), pfx);
  EXPECT_TRUE(lida.FieldByName("SMTP_SENHA")->IsNulo());

  // Update: key mark on the id, one field to null, the blob untouched.
  lida.FieldByName("ID_EMPRESA")->doDefineMarcas(mcChave);
  lida.Edit();
  lida.FieldByName("RAZAO_SOCIAL")->doAtribui("NOVA RAZAO");
  // An empty QVariant is a null. An insert can simply leave such a field out, but an update has to
  // name the column, or the old 2.56 would stay; the reread below finds it null.
  lida.FieldByName("ALIQUOTA_SN")->doAtribui(QVariant());
  const QString update = THelperDataSet::doMontaSQLUpdate("TB_EMPRESA", &lida);
  // CERTIFICADO was not assigned after Edit, so it is not part of the update, and a large blob is
  // not sent again when only a name changes.
  EXPECT_FALSE(update.contains("CERTIFICADO")) << update.toStdString();
  THelperDataSet::doMontaParametrosUpdate(parametros, &lida);
  TFactoryDataset::New()->Connection(b.Conexao)->Sql(update)->SetParams(parametros)->ExecSQL();

  TTabelaMemoria relida;
  TServiceGeral::doOpenConsulta(QString("SELECT * FROM TB_EMPRESA WHERE ID_EMPRESA = %1").arg(id),
                                &relida, b.Conexao);
  EXPECT_EQ(relida.FieldByName("RAZAO_SOCIAL")->AsString(), "NOVA RAZAO");
  EXPECT_TRUE(relida.FieldByName("ALIQUOTA_SN")->IsNulo());
  EXPECT_EQ(relida.FieldByName("CERTIFICADO")->AsBytes(), pfx);
  // The emitter was stored with CRT 1, and the update did not touch it.
  EXPECT_TRUE(TServiceGeral::IsEmpresaSimplesNacional(id, b.Conexao));
  // Holds because this is the only row in TB_EMPRESA; a row left behind by another test could have
  // a higher id.
  EXPECT_EQ(TServiceGeral::doMaiorValorCampoInteiro("TB_EMPRESA", "ID_EMPRESA", b.Conexao), id);

  // An empty INSERT runs nothing.
  TTabelaMemoria vazia;
  // The one field stays null after Append and nulls are left out of an insert, so no column
  // remains and the builder returns an empty text.
  vazia.doAdicionaCampo("ID_UNIDADE", QMetaType::QString);
  vazia.Append();
  const QString nada = THelperDataSet::doMontaSQLInsert("TB_UNIDADE", &vazia);
  EXPECT_TRUE(nada.isEmpty());
  EXPECT_NO_THROW(TFactoryDataset::New()->Connection(b.Conexao)->Sql(nada)->ExecSQL());

  TFactoryDataset::New()->Connection(b.Conexao)->Sql("DELETE FROM TB_EMPRESA")->ExecSQL();
}

TEST_P(BancoReal, TextoLongoEValoresVoltamComSeusTipos) {
  TBancoTeste &b = BancoSemeado(GetParam());
  // 57 characters repeated 400 times make 22,800 characters, but 24,800 bytes in UTF-8 because of
  // the accents and the dash. A size counted in the wrong unit would cut the end off, and the
  // comparison below would show it.
  const QString xml =
      QString("<NFe><infNFe><xNome>Ação & Cia — ç</xNome></infNFe></NFe>").repeated(400);
  TFactoryDataset::New()
      ->Connection(b.Conexao)
      ->Sql("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, XML, VL_TOTAL_NF, DHRECBTO, "
            "D_PREV_ENTREGA) "
            "VALUES (:E, :S, :N, :A, :X, :V, :D, :P)")
      ->ParamInteger("E", 1)
      ->ParamInteger("S", 1)
      ->ParamInteger("N", 7)
      ->ParamString("A", "H")
      ->ParamString("X", xml)
      ->ParamFloat("V", 1234.5678)
      ->ParamDateTime("D", QDateTime(QDate(2026, 12, 1), QTime(10, 30, 15)))
      ->ParamDate("P", QDate(2026, 12, 24))
      ->ExecSQL();
  TTabelaMemoria t;
  TFactoryDataset::New()
      ->Connection(b.Conexao)
      ->Sql("SELECT * FROM TB_NFE WHERE NUMERO = :N AND AMBIENTE = :A")
      ->ParamInteger("N", 7)
      ->ParamString("A", "H")
      ->OpenSQL(&t);
  ASSERT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("XML")->AsString(), xml) << "long UTF-8 text survives";
  // Checks the kind of the value as well as its amount: a number handed over as text could still
  // convert correctly in AsFloat. On failure the message names the type received.
  EXPECT_TRUE(t.FieldByName("VL_TOTAL_NF")->IsNumerico())
      << QMetaType(t.FieldByName("VL_TOTAL_NF")->Tipo()).name();
  EXPECT_NEAR(t.FieldByName("VL_TOTAL_NF")->AsFloat(), 1234.5678, 1e-9);
  EXPECT_EQ(t.FieldByName("DHRECBTO")->AsDateTime(),
            QDateTime(QDate(2026, 12, 1), QTime(10, 30, 15)));
  EXPECT_EQ(t.FieldByName("D_PREV_ENTREGA")->AsDate(), QDate(2026, 12, 24));
  EXPECT_EQ(t.FieldByName("SITUACAO")->AsString(), "A") << "column default";
  EXPECT_TRUE(t.FieldByName("CHAVE_ACESSO")->IsNulo());
  // The text has :N in two places but the value is given once, so the factory has to supply it for
  // both, even where a driver binds by position.
  EXPECT_EQ(TFactoryDataset::New()
                ->Connection(b.Conexao)
                ->Sql("SELECT NUMERO FROM TB_NFE WHERE NUMERO = :N OR NUMERO = :N")
                ->ParamInteger("N", 7)
                ->ToResultInteger(),
            7)
      << "a placeholder used twice takes the same parameter";
  TFactoryDataset::New()->Connection(b.Conexao)->Sql("DELETE FROM TB_NFE")->ExecSQL();
}

TEST_P(BancoReal, LogDeInstrucoesNaoMostraSegredos) {
  TBancoTeste &b = BancoSemeado(GetParam());
  // Logging is switched on through the settings file in the current folder, which is the
  // throw-away folder set up by PastaTrabalho.
  QFile ini(QDir::current().filePath("String_Conexao.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[PARAMETROS]\r\nGRAVAR_LOG_SQL=1\r\nGRAVAR_LOG_CAMPOS=1\r\n");
  ini.close();
  // Starts from an empty log, so that whatever is found below was written by this test.
  QDir(QDir::current().filePath("Log")).removeRecursively();

  TTabelaMemoria t;
  // The fields are created by hand with the real column names, since a name such as SMTP_SENHA is
  // all the log can go by to tell a secret from an ordinary value here.
  t.doAdicionaCampo("RAZAO_SOCIAL", QMetaType::QString);
  t.doAdicionaCampo("SMTP_SENHA", QMetaType::QString);
  t.doAdicionaCampo("CERTIFICADO_SENHA", QMetaType::QString);
  t.Append();
  t.FieldByName("RAZAO_SOCIAL")->doAtribui("LOGADA LTDA");
  t.FieldByName("SMTP_SENHA")->doAtribui("senha-smtp-123");
  t.FieldByName("CERTIFICADO_SENHA")->doAtribui("senha-pfx-456");
  const QString sql = THelperDataSet::doMontaSQLInsert("TB_EMPRESA", &t);
  TParametros p;
  THelperDataSet::doMontaParametrosInsert(p, &t);
  TFactoryDataset::New()->Connection(b.Conexao)->Sql(sql)->SetParams(p)->ExecSQL();
  // Removed straight after the one statement under test, so that later statements and tests run
  // without logging.
  ini.remove();

  QString todos;
  // Reads each file below Log at any depth, so the test depends neither on the names of the log
  // files nor on how they are spread over folders.
  QDirIterator it(QDir::current().filePath("Log"), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    f.open(QIODevice::ReadOnly);
    todos += QString::fromUtf8(f.readAll());
  }
  // These two checks give the next two their worth: with an empty log, the absence of the
  // passwords would prove nothing.
  EXPECT_TRUE(todos.contains("INSERT INTO TB_EMPRESA")) << "the statement was logged";
  EXPECT_TRUE(todos.contains("LOGADA LTDA")) << "ordinary values are logged";
  EXPECT_FALSE(todos.contains("senha-smtp-123")) << todos.toStdString();
  EXPECT_FALSE(todos.contains("senha-pfx-456"));
  TFactoryDataset::New()->Connection(b.Conexao)->Sql("DELETE FROM TB_EMPRESA")->ExecSQL();
}

TEST_P(BancoReal, Transacoes) {
  TBancoTeste &b = BancoSemeado(GetParam());
  const iConexaoPtr c = b.Conexao;
  // Goes through the same ExecSQL as the program, which closes the connection after a command
  // outside a transaction and leaves it open inside one.
  auto insere = [&](const QString &sigla) {
    TFactoryDataset::New()
        ->Connection(c)
        ->Sql("INSERT INTO TB_UNIDADE (ID_UNIDADE, UNIDADE) VALUES (:I, :U)")
        ->ParamString("I", sigla)
        ->ParamString("U", "TESTE")
        ->ExecSQL();
  };
  // The counts below are relative to this one, so the test does not depend on how many units are
  // seeded.
  const qlonglong antes = Conta(c, "TB_UNIDADE");

  // Called once with the connection closed and again with it open: without a transaction, both
  // have to pass without an error.
  c->FecharTransacao();
  c->Conectar();
  c->FecharTransacao();
  EXPECT_TRUE(c->isConectado()) << "closing without a transaction neither commits nor disconnects";
  c->CancelarTransacao();
  EXPECT_TRUE(c->isConectado());

  c->AbrirTransacao();
  insere("T1");
  c->AbrirTransacao(); // the second call starts nothing new
  insere("T2");
  EXPECT_TRUE(c->isTransacaoAberta());
  EXPECT_TRUE(c->isConectado()) << "commands keep the connection open inside a transaction";
  c->CancelarTransacao();
  EXPECT_FALSE(c->isConectado());
  // Conta connects again after the rollback, so it sees what was really stored and not the state
  // of the cancelled transaction. Had the second AbrirTransacao begun a nested one, T1 could have
  // survived.
  EXPECT_EQ(Conta(c, "TB_UNIDADE"), antes) << "one rollback undid both inserts";

  c->AbrirTransacao();
  insere("T3");
  c->FecharTransacao();
  EXPECT_FALSE(c->isTransacaoAberta());
  EXPECT_EQ(Conta(c, "TB_UNIDADE"), antes + 1);

  try {
    // The second insert throws before doConfirma is reached. Leaving the block destroys the guard,
    // whose destructor rolls back, so the transaction is already over when the catch block runs.
    TGuardaTransacao guarda(c);
    insere("T4");
    insere("T4"); // duplicate key
    guarda.doConfirma();
    FAIL() << "duplicate key accepted";
  } catch (const std::exception &e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Erro [EXECUTAR SQL]: ")) << e.what();
  }
  EXPECT_FALSE(c->isTransacaoAberta());
  // The one extra row is T3, committed above; the statement after this removes it to leave the
  // table as it was found.
  EXPECT_EQ(Conta(c, "TB_UNIDADE"), antes + 1) << "the guard rolled the first T4 back";
  TFactoryDataset::New()
      ->Connection(c)
      ->Sql("DELETE FROM TB_UNIDADE WHERE ID_UNIDADE = 'T3'")
      ->ExecSQL();
}

TEST_P(BancoReal, TabelasDeConsultaDoServicoDeDados) {
  TBancoTeste &b = BancoSemeado(GetParam());
  // doCria sets up the instance that dmDados() hands out, and doLibera at the end releases it. The
  // pointer kept here must not be used after that.
  TdmDados *dados = TdmDados::doCria(b.Conexao);
  // Exactly two emitters are expected below, so leftovers have to go first.
  TFactoryDataset::New()->Connection(b.Conexao)->Sql("DELETE FROM TB_EMPRESA")->ExecSQL();
  TFactoryDataset::New()
      ->Connection(b.Conexao)
      ->Sql("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT) VALUES ('B SIMPLES', '111', 4)")
      ->ExecSQL();
  TFactoryDataset::New()
      ->Connection(b.Conexao)
      ->Sql("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, CRT) VALUES ('A NORMAL', '222', 3)")
      ->ExecSQL();
  // The emitters were inserted as B and then A, so finding A first shows that the list is sorted
  // by name and not by order of insertion.
  dados->doCarregaEmissores();
  ASSERT_EQ(dados->cdsEmissores->RecordCount(), 2);
  EXPECT_EQ(dados->cdsEmissores->FieldByName("LABEL")->AsString(), "A NORMAL - 222")
      << "ordered by name";
  dados->cdsEmissores->Last();
  const int idSimples = dados->cdsEmissores->FieldByName("ID_EMPRESA")->AsInteger();
  // Moves off the wanted row first; otherwise doLocalizaEmissor would pass even if it did not move
  // the cursor.
  dados->cdsEmissores->First();
  ASSERT_TRUE(dados->doLocalizaEmissor(idSimples));
  EXPECT_EQ(dados->cdsEmissores->FieldByName("RAZAO_SOCIAL")->AsString(), "B SIMPLES");
  EXPECT_FALSE(dados->doLocalizaEmissor(999999));

  // Collects the codes now in the list and checks on the way that each label begins with its own
  // code, as in "101 - ". The walk leaves the cursor at the end.
  auto regimes = [&]() {
    QSet<QString> r;
    for (dados->cdsCstCsosn->First(); !dados->cdsCstCsosn->Eof(); dados->cdsCstCsosn->Next()) {
      const QString rotulo = dados->cdsCstCsosn->FieldByName("ROTULO")->AsString();
      EXPECT_TRUE(rotulo.startsWith(dados->cdsCstCsosn->FieldByName("ID_CST")->AsString() + " - "));
      r << dados->cdsCstCsosn->FieldByName("ID_CST")->AsString();
    }
    return r;
  };
  // The emitter has to be set before the load, because its tax regime decides which codes are
  // fetched: CRT 4 brings 101 and leaves 00 out, and CRT 3 does the opposite further down.
  dados->fIdEmpresaEmissora = idSimples;
  dados->doCarregaCodigosFiscais();
  EXPECT_TRUE(regimes().contains("101")) << "CSOSN for Simples Nacional";
  EXPECT_FALSE(regimes().contains("00"));
  EXPECT_TRUE(regimes().contains("61")) << "codes of both regimes";
  // The first emitter in name order is A NORMAL, the one with CRT 3.
  dados->cdsEmissores->First();
  dados->fIdEmpresaEmissora = dados->cdsEmissores->FieldByName("ID_EMPRESA")->AsInteger();
  dados->doCarregaCodigosFiscais();
  EXPECT_TRUE(regimes().contains("00"));
  EXPECT_FALSE(regimes().contains("101"));
  EXPECT_EQ(dados->cdsOrigem->RecordCount(), LinhasCsv("origem.csv"));
  EXPECT_TRUE(dados->cdsOrigem->FieldByName("ROTULO")->AsString().startsWith("0 - Nacional"));
  EXPECT_TRUE(dados->cdsPis->Locate("ID_CSTPIS", {"01"}));
  EXPECT_EQ(dados->cdsCfop->RecordCount(), LinhasCsv("cfop.csv"));
  EXPECT_EQ(dados->cdsUnidade->RecordCount(), LinhasCsv("unidades.csv"));
  EXPECT_EQ(dados->cdsIpi->RecordCount(), LinhasCsv("cst_ipi.csv"));
  EXPECT_EQ(dados->cdsCofins->RecordCount(), LinhasCsv("cst_cofins.csv"));

  dados->doFiltraCidade("SP");
  // An exact count for one state shows that the filter neither drops cities nor lets in those of
  // another state. An empty state, below, lifts the filter and gives all 5572.
  EXPECT_EQ(dados->cdsCidade->RecordCount(), 645);
  EXPECT_TRUE(dados->cdsCidade->Locate("DESCRICAO", {"São Paulo - SP"}));
  dados->doFiltraCidade("");
  EXPECT_EQ(dados->cdsCidade->RecordCount(), 5572);
  dados->doFiltraCidade("S'");
  EXPECT_EQ(dados->cdsCidade->RecordCount(), 0) << "the state is bound, never spliced";

  // With the shell's alert set, errors are shown instead of raised.
  QString titulo, mensagem;
  // The callback writes to the two local strings by reference, which is sound because doLibera
  // releases dados before they go out of scope.
  dados->fMostraErro = [&](const QString &t, const QString &m) { titulo = t, mensagem = m; };
  // A missing table is a simple way to make the next load fail inside the database.
  b.Conexao->ExecuteSQLDireto("DROP TABLE TB_ORIGEM");
  b.Conexao->Desconectar();
  dados->doCarregaCodigosFiscais();
  EXPECT_EQ(titulo, "ERRO");
  EXPECT_TRUE(mensagem.startsWith("Erro [EXECUTAR CONSULTA]: ")) << mensagem.toStdString();
  // Put back so that queries on the table run again, but with a single row: after this test the
  // shared database no longer holds the full list of origins.
  b.Conexao->ExecuteSQLDireto(
      "CREATE TABLE TB_ORIGEM (ID_ORIGEM INTEGER NOT NULL PRIMARY KEY, DESCRICAO VARCHAR(200))");
  b.Conexao->ExecuteSQLDireto("INSERT INTO TB_ORIGEM VALUES (0, 'Nacional')");
  b.Conexao->Desconectar();

  TFactoryDataset::New()->Connection(b.Conexao)->Sql("DELETE FROM TB_EMPRESA")->ExecSQL();
  TdmDados::doLibera();
  EXPECT_THROW(dmDados(), std::exception);
}

TEST_P(BancoReal, LimitEConcatenarRodamNoBanco) {
  TBancoTeste &b = BancoSemeado(GetParam());
  // Rio de Janeiro has far more than three cities, so a result of 3 shows that the limit was
  // applied before counting.
  EXPECT_EQ(TFactoryDataset::New()
                ->Connection(b.Conexao)
                ->Select("COD_IBGE")
                ->From("TB_CIDADE")
                ->Where("ID_UF = :UF")
                ->ParamString("UF", "RJ")
                ->OrderAsc("COD_IBGE")
                ->Limit(3)
                ->ToCount(),
            3);
  // The kind is a global setting that Concatenar relies on, because joining texts is written
  // differently from one database to another. It goes back to Firebird at the end, so that later
  // tests do not inherit this one.
  Banco::doDefineTipoBanco(GetParam());
  auto nome = TFactoryDataset::New()
                  ->Connection(b.Conexao)
                  ->Select("")
                  ->Concatenar({"DESCRICAO", "'/'", "ID_UF"}, "NOME")
                  ->From("TB_CIDADE")
                  ->Where("COD_IBGE = :C")
                  ->ParamInteger("C", 3550308)
                  ->ToResultString();
  // The quoted '/' among the pieces is an SQL literal, while the other two are column names.
  EXPECT_EQ(nome, "São Paulo/SP");
  Banco::doDefineTipoBanco(TTipoBanco::tbFirebird);
}

// A search term finds a name whatever its letter case and accents, on the database itself;
// the term stays a bound parameter (a quote in it is just a letter).
TEST_P(BancoReal, PesquisaIgnoraMaiusculasEAcentos) {
  TBancoTeste &b = BancoSemeado(GetParam());
  struct TCaso {
    const char *Nome, *Uf, *Termo;
    int Cidade; // 0: nothing found
  };
  // Each case puts the difference somewhere else: letter case, accents missing from the term,
  // accents the name does not have, an apostrophe. In "jõao pessôa" the marks even sit on the
  // wrong letters, so they have to be ignored on both sides, in the column by the condition and in
  // the term by doPadraoNormalizado.
  const TCaso casos[] = {
      {"minúsculas sem acento", "SP", "sao paulo", 3550308},
      {"maiúsculas com acento", "SP", "SÃO PAULO", 3550308},
      {"circunflexo", "GO", "goiania", 5208707},
      {"acento no termo e não no nome", "PB", "jõao pessôa", 2507507},
      {"apóstrofo ligado", "SP", "bárbara d'oeste", 3545803},
      {"nada", "SP", "xyzw", 0},
  };
  for (const TCaso &c : casos) {
    TTabelaMemoria t;
    TFactoryDataset::New()
        ->Connection(b.Conexao)
        ->Select("COD_IBGE")
        ->From("TB_CIDADE")
        ->Where("ID_UF = :UF AND " +
                THelperPesquisa::doCondicaoLikeNormalizada("DESCRICAO", "TERMO", GetParam()))
        ->ParamString("UF", c.Uf)
        ->ParamString("TERMO", THelperPesquisa::doPadraoNormalizado(c.Termo))
        ->OpenSQL(&t);
    QList<int> achadas;
    for (t.First(); !t.Eof(); t.Next())
      achadas << t.FieldByName("COD_IBGE")->AsInteger();
    // A term may match several names in a state, so the wanted city has to be among the results
    // and need not be the only one. Only the 0 case demands an empty list.
    if (c.Cidade == 0)
      EXPECT_TRUE(achadas.isEmpty()) << c.Nome;
    else
      EXPECT_TRUE(achadas.contains(c.Cidade)) << c.Nome << ": " << achadas.size() << " linhas";
  }
}

TEST_P(BancoReal, ScriptDeAtualizacaoParaNoPrimeiroErroENaoGravaVersao) {
  TBancoTeste &b = BancoSemeado(GetParam());
  const iConexaoPtr c = b.Conexao;
  // The log is emptied so that no recorded version can make a script count as already applied.
  TFactoryDataset::New()->Connection(c)->Sql("DELETE FROM TB_LOG_VERSAO")->ExecSQL();
  EXPECT_EQ(TServiceLogAtualizacao::UltimaVersaoNoBanco(c), "") << "empty log";
  EXPECT_TRUE(TServiceLogAtualizacao::IsTabelaExiste("TB_LOG_VERSAO", c));
  EXPECT_FALSE(TServiceLogAtualizacao::IsVersaoExiste("", c));

  // Three statements over four lines: the failing INSERT is split in two to show that lines are
  // joined up to the semicolon. It sits in the middle so that the effect before and after the
  // error can be told apart.
  const QStringList falha = {"CREATE TABLE TB_TESTE_A (X INTEGER);",
                             "INSERT INTO TABELA_QUE_NAO_EXISTE", "VALUES (1);",
                             "CREATE TABLE TB_TESTE_B (X INTEGER);"};
  try {
    TAtualizacaoBanco::doExecutaScript(falha, "9.0.0.1",
                                       TAtualizacaoBanco::TVarianteCorte::vcJanelaAtualizacao, c);
    FAIL() << "a failing script succeeded";
  } catch (const std::exception &e) {
    const QString msg = MensagemDaExcecao(e);
    EXPECT_TRUE(msg.startsWith("Erro: \r\nErro [EXECUTAR SQL]: ")) << e.what();
    EXPECT_TRUE(msg.contains("TABELA_QUE_NAO_EXISTE")) << "the failing statement is reported";
  }
  EXPECT_FALSE(c->isConectado()) << "a script error closes the connection";
  // The script is not undone as a whole when it fails. The second part of the test relies on that,
  // since it alters this same TB_TESTE_A.
  EXPECT_TRUE(TServiceGeral::IsTabelaExiste("TB_TESTE_A", c)) << "statements before the error stay";
  EXPECT_FALSE(TServiceGeral::IsTabelaExiste("TB_TESTE_B", c)) << "nothing after the error runs";
  EXPECT_FALSE(TServiceLogAtualizacao::IsVersaoExiste("9.0.0.1", c));

  // The program's own file: cut at the running version, run, recorded once.
  QTemporaryDir pasta;
  QFile arquivo(pasta.filePath("ScriptAtualizacaoVersoes.sql"));
  ASSERT_TRUE(arquivo.open(QIODevice::WriteOnly));
  arquivo.write("-- versão 3.0.0.9\r\nCREATE TABLE TB_TESTE_VELHA (X INTEGER);\r\n"
                "-- versão 3.0.0.12\r\nALTER TABLE TB_TESTE_A ADD Y BLOB SUB_TYPE BINARY;\r\n"
                "INSERT INTO TB_TESTE_A (X) VALUES (1); -- nunca roda\r\n"
                "INSERT INTO TB_TESTE_A (X)\r\n VALUES (2);\r\n");
  arquivo.close();
  using V = TAtualizacaoBanco::TVarianteCorte;
  EXPECT_FALSE(TAtualizacaoBanco::doAplicaScript(arquivo.fileName(), "3.0.0.12", "3.0.0.12",
                                                 V::vcJanelaAtualizacao, c))
      << "nothing newer: nothing runs";
  EXPECT_FALSE(TServiceLogAtualizacao::IsVersaoExiste("3.0.0.12", c))
      << "and no version is recorded";
  EXPECT_TRUE(TAtualizacaoBanco::doAplicaScript(arquivo.fileName(), "3.0.0.10", "3.0.0.12",
                                                V::vcJanelaAtualizacao, c));
  EXPECT_FALSE(TServiceGeral::IsTabelaExiste("TB_TESTE_VELHA", c));
  EXPECT_TRUE(TServiceGeral::IsCampoExisteNaTabela("TB_TESTE_A", "Y", c));
  // A count of 1 proves both halves: two rows would mean that the commented INSERT ran, and none
  // that the two-line one was lost.
  EXPECT_EQ(Conta(c, "TB_TESTE_A"), 1) << "only the statement without a comment ran";
  EXPECT_EQ(TServiceLogAtualizacao::UltimaVersaoNoBanco(c), "3.0.0.12");
  EXPECT_FALSE(TAtualizacaoBanco::doAplicaScript(arquivo.fileName(), "3.0.0.10", "3.0.0.12",
                                                 V::vcJanelaAtualizacao, c))
      << "a recorded version is not applied twice";

  c->ExecuteSQLDireto("DROP TABLE TB_TESTE_A");
  c->Desconectar();
}

TEST_P(BancoReal, ErrosDeConexaoChegamComAMensagemDoDriver) {
  TBancoTeste b(GetParam());
  if (GetParam() == TTipoBanco::tbPostgreSQL || GetParam() == TTipoBanco::tbMySQL) {
    // A second connection object takes the wrong name, so the one in b keeps its settings.
    const iConexaoPtr c = b.doNovaConexao()->DataBase("banco_que_nao_existe")->LerParametros();
    try {
      // ExecSQL opens the connection itself, so the failure to connect arrives with the prefix of
      // the operation that was asked for, followed by the driver's text naming the database.
      TFactoryDataset::New()->Connection(c)->Sql("SELECT 1")->ExecSQL();
      FAIL() << "unknown database accepted";
    } catch (const std::exception &e) {
      const QString msg = MensagemDaExcecao(e);
      EXPECT_TRUE(msg.startsWith("Erro [EXECUTAR SQL]: ")) << e.what();
      EXPECT_TRUE(msg.contains("banco_que_nao_existe")) << e.what();
    }
    if (GetParam() == TTipoBanco::tbPostgreSQL) {
      const iConexaoPtr r = b.doNovaConexao()->User("nao_existe")->LerParametros();
      EXPECT_THROW(r->Conectar(), EVelarix) << "unknown role";
    }
  } else {
    // The database file does not exist yet.
    try {
      b.Conexao->Conectar();
      FAIL() << "missing database file opened";
    } catch (const std::exception &e) {
      EXPECT_FALSE(MensagemDaExcecao(e).isEmpty());
    }
    // Matters most for SQLite, which by default creates a missing file when opening it; a mistyped
    // path would then give an empty database instead of an error.
    EXPECT_FALSE(QFile::exists(b.Database)) << "connecting never creates the file";
    EXPECT_THROW(TFactoryDataset::New()->Connection(b.Conexao)->Sql("SELECT 1")->OpenSQL(nullptr),
                 EVelarix);
  }
}

// Runs each TEST_P above once per kind. NomeTipo becomes the end of the test's name, so it has to
// be different for each kind and made only of characters that GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P(Tipos, BancoReal,
                         ::testing::Values(TTipoBanco::tbFirebird, TTipoBanco::tbSQLite,
                                           TTipoBanco::tbPostgreSQL, TTipoBanco::tbMySQL),
                         [](const auto &info) { return std::string(NomeTipo(info.param)); });
