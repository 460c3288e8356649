// The IBPT table: the reader of the published file, the replacement of the whole table from
// the real state file on Firebird embedded and PostgreSQL, the floor and the failures that
// must leave the old table whole, the search, and the download from a local HTTP server.
#include "core/Helper.Excecao.h"
#include "db/Dataset.Factory.h"
#include "registers/Service.Ibpt.h"
#include "tests/registers/AmbienteRegistros.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextStream>

namespace {
// Exercises the reader first on small texts and on the real file, then the import itself against
// each database the suite is instantiated with. LinhasReais and Grava derive the short and damaged
// files from the real one, and ErroDe turns a thrown exception into text that can be compared.
// Each database test first loads or empties TB_IBPT itself, because the table outlives a single
// test, and then counts its rows with direct SQL. The download test also changes the stored
// settings, which the service reads to build the address and the file name.
const QString ARQUIVO_REAL =
    QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/ibpt/TabelaIBPTaxSP24.1.A.csv");
// Data records of that file, its header line not counted. Replacing the fixture means changing
// this number too.
constexpr int REGISTROS_REAIS = 12097;

// Index 0 is the header, so index n is the n-th record and stands on line n + 1 of the file. The
// tests below count on this when they cut or damage lines.
QStringList LinhasReais() {
  QFile f(ARQUIVO_REAL);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  QStringDecoder d("windows-1252");
  QStringList linhas = QString(d.decode(f.readAll())).split("\r\n");
  // The line break at the end of the file leaves an empty piece after the split, which would be
  // counted as a line.
  while (!linhas.isEmpty() && linhas.last().isEmpty())
    linhas.removeLast();
  return linhas;
}

// Writes UTF-8, whereas the original is windows-1252. The text reaches the disk when f goes out of
// scope, before the caller uses the path.
QString Grava(const QString &aNome, const QStringList &aLinhas) {
  const QString caminho = QDir(PastaPrograma().path()).filePath(aNome);
  QFile f(caminho);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(aLinhas.join("\r\n").toUtf8() + "\r\n");
  return caminho;
}

// An empty result means that nothing was thrown, so comparing with an expected message also fails
// when the error does not occur.
QString ErroDe(const std::function<void()> &aAcao) {
  try {
    aAcao();
  } catch (const std::exception &e) {
    return MensagemDaExcecao(e);
  }
  return QString();
}

class Ibpt : public ::testing::TestWithParam<TTipoBanco> {
protected:
  // Switches to the parameter's database before each test; Linhas then counts in whichever one is
  // active.
  void SetUp() override { TAmbienteRegistros::Ativa(GetParam()); }
  static qlonglong Linhas() { return TAmbienteRegistros::Inteiro("SELECT COUNT(*) FROM TB_IBPT"); }
};
} // namespace

// With both separators present, the last one is the decimal mark: "1.018,50" and "1,018.50" both
// give 1018.5. Blank or unreadable text gives 0, not an error.
TEST(IbptLeitura, NumerosComPontoOuVirgulaEMilhares) {
  const struct {
    const char *Texto;
    double Valor;
  } casos[] = {{"18,50", 18.5}, {"18.50", 18.5}, {"1.018,50", 1018.5}, {"1,018.50", 1018.5},
               {"", 0},         {"  ", 0},       {"abc", 0},           {"7", 7}};
  for (const auto &c : casos)
    EXPECT_DOUBLE_EQ(TServiceIbpt::doLeNumero(QString::fromUtf8(c.Texto)), c.Valor) << c.Texto;
}

TEST(IbptLeitura, AspasCampoVazioELinhasRelatadas) {
  const QString texto =
      "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;"
      "vigenciainicio;vigenciafim;chave;versao;fonte\r\n"
      "01012100;;0;\"Cavalos; "
      "reprodutores\";13,45;15.45;18.00;;20/01/2024;29/02/2024;K1;24.1.A;IBPT\r\n"
      "01012900;01;0;\"Descricao com "
      "\"\"aspas\"\"\";1;2;3;4;20/01/2024;29/02/2024;K1;24.1.A;IBPT\r\n"
      "0101;;0;doze campos;1;2;3;4;20/01/2024;29/02/2024;K1;24.1.A\r\n"
      "0102;;;sem tipo;1;2;3;4;20/01/2024;29/02/2024;K1;24.1.A;IBPT\r\n"
      "0103;;X;tipo ruim;1;2;3;4;20/01/2024;29/02/2024;K1;24.1.A;IBPT\r\n"
      "0104;;1;ok;1;2;3;4;20/01/2024;29/02/2024;K1;24.1.A;IBPT\r\n"
      "\r\n"
      "0105;;1;depois da linha vazia;1;2;3;4;20/01/2024;29/02/2024;K1;24.1.A;IBPT\r\n";
  const TArquivoIbpt a = TServiceIbpt::doLeTexto(texto);
  // Only 01012100, 01012900 and 0104 remain. Reading ends at the empty line, so 0105 is neither a
  // record nor a warning.
  ASSERT_EQ(a.Registros.size(), 3);
  // The semicolon inside the quotes belongs to the description and does not start a new column.
  EXPECT_EQ(a.Registros[0].Descricao, "Cavalos; reprodutores");
  EXPECT_DOUBLE_EQ(a.Registros[0].Nacional, 13.45);
  EXPECT_DOUBLE_EQ(a.Registros[0].Municipal, 0);
  EXPECT_EQ(a.Registros[1].Descricao, "Descricao com \"aspas\"");
  EXPECT_EQ(a.Registros[1].Ex, "01");
  EXPECT_EQ(a.Registros[2].Codigo, "0104");
  EXPECT_EQ(a.Registros[2].Tipo, 1);
  // Validity and version are properties of the whole file, although each data line repeats them.
  EXPECT_EQ(a.Inicio, QDate(2024, 1, 20));
  EXPECT_EQ(a.Fim, QDate(2024, 2, 29));
  EXPECT_EQ(a.Versao, "24.1.A");
  ASSERT_EQ(a.Avisos.size(), 3);
  EXPECT_EQ(a.Avisos[0], "Linha 4: Registro inválido, quantidade de colunas \"12\" diferente do "
                         "esperado \"13\"!");
  EXPECT_EQ(a.Avisos[1], "Linha 5: Registro inválido, registro em branco!");
  EXPECT_TRUE(a.Avisos[2].startsWith("Linha 6: ")) << a.Avisos[2].toStdString();
}

// The inner quotes are not doubled here. They are dropped without splitting the field, and the 4
// read for Municipal shows that the columns after it did not shift. The text also uses plain LF
// line ends.
TEST(IbptLeitura, ExEntreAspasDentroDaDescricao) {
  const QString texto =
      "cabecalho\n"
      "22021000;;0;\"Aguas \"Ex\" 01 minerais\";1;2;3;4;20/01/2024;29/02/2024;K;V;F\n";
  const TArquivoIbpt a = TServiceIbpt::doLeTexto(texto);
  ASSERT_EQ(a.Registros.size(), 1);
  EXPECT_TRUE(a.Avisos.isEmpty());
  EXPECT_EQ(a.Registros[0].Descricao, "Aguas Ex 01 minerais");
  EXPECT_DOUBLE_EQ(a.Registros[0].Municipal, 4);
}

TEST(IbptLeitura, ArquivoRealEmWindows1252) {
  const TArquivoIbpt a = TServiceIbpt::doLeArquivo(ARQUIVO_REAL);
  EXPECT_EQ(a.Registros.size(), REGISTROS_REAIS);
  EXPECT_TRUE(a.Avisos.isEmpty()) << a.Avisos.join("\n").toStdString();
  EXPECT_EQ(a.Versao, "24.1.A");
  EXPECT_EQ(a.Chave, "24F470");
  // No byte of the file is lost to a wrong decoding.
  for (const auto &r : a.Registros)
    ASSERT_FALSE(r.Descricao.contains(QChar::ReplacementCharacter)) << r.Codigo.toStdString();
  EXPECT_EQ(ErroDe([] { TServiceIbpt::doLeArquivo("/nao/existe.csv"); }),
            "Arquivo não encontrado: /nao/existe.csv");
}

TEST_P(Ibpt, ImportaArquivoRealERecarregaCdsIbpt) {
  QStringList log;
  int ultimaPosicao = 0, totalVisto = 0;
  // The callbacks write to the locals above by reference, which is fine because those outlive the
  // import call.
  TAcompanhamentoIbpt a;
  a.Log = [&](const QString &t) { log << t; };
  a.Progresso = [&](int p, int t) {
    ultimaPosicao = p;
    totalVisto = t;
  };
  EXPECT_EQ(TServiceIbpt::doImportarArquivo(ARQUIVO_REAL, a), REGISTROS_REAIS);
  EXPECT_EQ(Linhas(), REGISTROS_REAIS);
  // The import also reloads the dataset in memory, so the returned count, the table and cdsIBPT
  // must agree.
  EXPECT_EQ(dmDados()->cdsIBPT->RecordCount(), REGISTROS_REAIS);
  EXPECT_EQ(ultimaPosicao, REGISTROS_REAIS);
  EXPECT_EQ(totalVisto, REGISTROS_REAIS);
  EXPECT_TRUE(log.contains("Limpando dados da tabela atual ..."));
  // arg() replaces both %1 marks, which gives "Lendo 12097 de 12097 registros ...".
  EXPECT_TRUE(log.contains(QString("Lendo %1 de %1 registros ...").arg(REGISTROS_REAIS)));

  // The whole-table load keeps the database's order by description (accents, case and
  // punctuation of the real file included) and the key marks.
  TTabelaMemoria ordenada;
  TFactoryDataset::New()
      ->Connection(dmDados()->fConexao)
      ->Sql("SELECT DESCRICAO FROM TB_IBPT ORDER BY DESCRICAO")
      ->OpenSQL(&ordenada);
  // Fatal on failure, since the loop below compares the two tables row by row up to this count.
  ASSERT_EQ(ordenada.RecordCount(), REGISTROS_REAIS);
  TTabelaMemoria *cds = dmDados()->cdsIBPT;
  // Stays at -1 while no row differs; the loop stops at the first difference. Only descriptions
  // are compared, so rows with equal descriptions may come in either order.
  int primeiraDiferenca = -1;
  for (int i = 0; i < REGISTROS_REAIS && primeiraDiferenca < 0; ++i)
    if (cds->ValorLinha(i, cds->FieldByName("DESCRICAO")->Indice()).toString() !=
        ordenada.ValorLinha(i, 0).toString())
      primeiraDiferenca = i;
  EXPECT_EQ(primeiraDiferenca, -1)
      << "row " << primeiraDiferenca << ": \""
      << cds->ValorLinha(primeiraDiferenca, cds->FieldByName("DESCRICAO")->Indice()).toString().toStdString()
      << "\" where the database has \"" << ordenada.ValorLinha(primeiraDiferenca, 0).toString().toStdString() << "\"";
  EXPECT_EQ(cds->FieldByName("TIPO")->Marcas, int(mcChave));
  EXPECT_EQ(cds->FieldByName("ALIQ_NACIONAL")->FormatoExibicao, "% #0.00");

  // Rates and dates as the file writes them.
  EXPECT_DOUBLE_EQ(TAmbienteRegistros::Numero("SELECT ALIQ_NACIONAL FROM TB_IBPT WHERE "
                                              "ID_CODIGO = '01012100' AND TIPO = 0"),
                   13.45);
  EXPECT_EQ(TAmbienteRegistros::Texto("SELECT VERSAO FROM TB_IBPT WHERE ID_CODIGO = '01012100'"),
            "24.1.A");

  // The search lists the codes and the descriptions containing the term.
  TTabelaMemoria t;
  TServiceIbpt::doConsultar("8471", &t);
  // With no rows the loop below would pass without checking anything.
  ASSERT_GT(t.RecordCount(), 0);
  for (t.First(); !t.Eof(); t.Next())
    EXPECT_TRUE(t.FieldByName("ID_CODIGO")->AsString().contains("8471") ||
                t.FieldByName("DESCRICAO")->AsString().toUpper().contains("8471"));
  TServiceIbpt::doConsultar("cavalos", &t);
  EXPECT_GT(t.RecordCount(), 0) << "the search compares in upper case";
  EXPECT_EQ(t.FieldByName("ID_CODIGO")->Marcas, int(mcChave));
}

// Starts from a full table, so each refusal can be shown to leave all the old rows in place.
TEST_P(Ibpt, ArquivoCurtoOuLinhaRecusadaDeixaTabelaAntiga) {
  TServiceIbpt::doImportarArquivo(ARQUIVO_REAL);
  ASSERT_EQ(Linhas(), REGISTROS_REAIS);
  const QStringList reais = LinhasReais();

  // 999 records: refused, nothing touched.
  const QString curto = Grava("TabelaCurta.csv", reais.mid(0, 1000));
  EXPECT_EQ(ErroDe([&] { TServiceIbpt::doImportarArquivo(curto); }),
            "Não existem registros de baixados !");
  EXPECT_EQ(Linhas(), REGISTROS_REAIS);

  // The database refuses row 5,000 (a code longer than the column): the whole import is
  // undone, the emptying included.
  QStringList ruins = reais;
  // Replaces just the code, up to the first semicolon, with 40 nines. The line keeps its 13
  // fields, so it passes the reader and is refused only by the database.
  ruins[5000].replace(0, ruins[5000].indexOf(';'), QString(40, '9'));
  const QString ruim = Grava("TabelaRuim.csv", ruins);
  const QString erro = ErroDe([&] { TServiceIbpt::doImportarArquivo(ruim); });
  EXPECT_TRUE(erro.startsWith("Registro 5000 ")) << erro.toStdString();
  EXPECT_EQ(Linhas(), REGISTROS_REAIS);
  // The original code of the damaged row is still there once, so the rows found are the old ones
  // and not a partial new load.
  EXPECT_EQ(TAmbienteRegistros::Inteiro("SELECT COUNT(*) FROM TB_IBPT WHERE ID_CODIGO = '" +
                                        reais[5000].section(';', 0, 0) + "'"),
            1);

  // A 12-field line is reported and skipped; the rest replaces the table.
  QStringList doze = reais.mid(0, 1101);
  doze[7] = doze[7].section(';', 0, 11);
  const QString arquivo12 = Grava("Tabela12.csv", doze);
  QStringList log;
  TAcompanhamentoIbpt a;
  a.Log = [&](const QString &t) { log << t; };
  EXPECT_EQ(TServiceIbpt::doImportarArquivo(arquivo12, a), 1099);
  EXPECT_EQ(Linhas(), 1099);
  EXPECT_TRUE(log.contains("Linha 8: Registro inválido, quantidade de colunas \"12\" diferente do "
                           "esperado \"13\"!"))
      << log.join("\n").toStdString();
}

TEST_P(Ibpt, BaixaDoServidorDeAtualizacao) {
  // The update server: a plain HTTP server over a folder with the state file.
  QTemporaryDir servidor;
  QDir(servidor.path()).mkpath("atualizacao/ibpt");
  ASSERT_TRUE(QFile::copy(ARQUIVO_REAL, servidor.path() + "/atualizacao/ibpt/TabelaIBPTaxSP.csv"));
  doNaoHerdarDescritores();
  QProcess http;
  http.setWorkingDirectory(servidor.path());
  // Port 0 lets the system pick a free port, so parallel runs do not collide. -u turns off
  // buffering, as otherwise the line announcing the port might not arrive in time.
  http.start("python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1"});
  ASSERT_TRUE(http.waitForStarted(10000));
  QString saida;
  static const QRegularExpression rePorta("port (\\d+)");
  // The announcement may come in pieces, so output is gathered until the port matches or ten
  // seconds pass without any. In that case porta stays empty and the assert prints what was read.
  while (!rePorta.match(saida).hasMatch() && http.waitForReadyRead(10000))
    saida += QString::fromUtf8(http.readAllStandardOutput());
  const QString porta = rePorta.match(saida).captured(1);
  ASSERT_FALSE(porta.isEmpty()) << saida.toStdString();

  // The settings are written before the calls that read them. The address is only the base: the
  // service adds the atualizacao/ibpt path created above.
  THelperIni::doGravaString("PARAMETROS", "URL_ATUALIZACAO", "http://127.0.0.1:" + porta);
  // Stored in lower case on purpose: the file name must still come out with SP.
  THelperIni::doGravaString("PARAMETROS", TServiceIbpt::CHAVE_UF, "sp");
  EXPECT_EQ(TServiceIbpt::doNomeArquivo(), "TabelaIBPTaxSP.csv");
  // Emptied first, so the rows counted after the import can only come from the downloaded file.
  TAmbienteRegistros::Exec("DELETE FROM TB_IBPT");

  qint64 recebidos = 0, total = 0;
  QStringList log;
  const QString arquivo = TServiceIbpt::doBaixarArquivo(
      [&](qint64 r, qint64 t) {
        recebidos = r;
        total = t;
      },
      [&](const QString &t) { log << t; });
  EXPECT_EQ(arquivo, QDir(PastaPrograma().path()).filePath("TabelaIBPTaxSP.csv"));
  // Equal sizes show that the whole file arrived and that no bytes were converted on the way.
  EXPECT_EQ(QFileInfo(arquivo).size(), QFileInfo(ARQUIVO_REAL).size());
  EXPECT_EQ(recebidos, total) << "progress reaches 100 %";
  EXPECT_GT(total, 0);
  EXPECT_EQ(log.value(0), "Verificando internet ...");
  EXPECT_EQ(log.value(1), "Iniciando Download ...");
  EXPECT_EQ(TServiceIbpt::doImportarArquivo(arquivo), REGISTROS_REAIS);

  // Another state is a file the server does not have: nothing is imported.
  THelperIni::doGravaString("PARAMETROS", TServiceIbpt::CHAVE_UF, "RJ");
  EXPECT_TRUE(ErroDe([] { TServiceIbpt::doBaixarArquivo(); }).contains("HTTP 404"));
  // The failed download comes before any import, so the rows loaded above must still be there.
  EXPECT_EQ(Linhas(), REGISTROS_REAIS);
  // The state becomes part of a file name, so a value that is not a state code is refused before a
  // name is built.
  THelperIni::doGravaString("PARAMETROS", TServiceIbpt::CHAVE_UF, "../x");
  EXPECT_TRUE(
      ErroDe([] { TServiceIbpt::doNomeArquivo(); }).startsWith("UF da instalação inválida"));
  THelperIni::doGravaString("PARAMETROS", TServiceIbpt::CHAVE_UF, "");
  EXPECT_EQ(TServiceIbpt::doNomeArquivo(), "TabelaIBPT.csv");
  // The server is stopped and waited for while its folder still exists; servidor is declared first
  // and so is destroyed last.
  http.terminate();
  http.waitForFinished(5000);
}

// Runs each TEST_P of Ibpt once per database in the list; without it those tests would not run at
// all.
INSTANTIATE_TEST_SUITE_P(Bancos, Ibpt, VELARIX_BANCOS_REGISTROS);
