// Start-up figures of the window program: a Firebird embedded database with 30,000 IBPT
// rows and 10,000 invoices of the default company; the program is started several times
// (offscreen, or under the display in DISPLAY) and the time from process start to its main
// window on screen and its peak memory are printed. Not a test: run by hand.
//   bench_inicio [runs]
#include "core/Helper.Ini.h"
#include "db/Banco.Criacao.h"
#include "db/Conexao.Factory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QVariantList>
#include <algorithm>

namespace {
// Builds one throw-away database, then starts the real executable against it again and again and
// prints the time of each run and a summary. The connection settings are written before the
// database is created, and doPreenche disconnects before the first start, because the child opens
// the same file. doExige ends the process with code 1 at the first failed statement, so nothing is
// measured over half-filled tables. The child reports through its standard output, which main
// reads until the main window's mark arrives.
void doExige(bool aOk, const QSqlQuery &aQuery) {
  if (!aOk) {
    QTextStream(stderr) << "SQL: " << aQuery.lastError().text() << "\n";
    std::exit(1);
  }
}

// Fills the fresh tables in one transaction, so the 40,000 rows are committed once and not one by
// one. The invoices name company 1, which relies on the company inserted here being the first of a
// new database.
void doPreenche(const iConexaoPtr &aConexao) {
  QSqlDatabase db = aConexao->Conectar()->RetornaConexao();
  db.transaction();
  QSqlQuery q(db);
  doExige(q.exec("INSERT INTO TB_EMPRESA (RAZAO_SOCIAL, CNPJ, EMISSOR_PADRAO) VALUES "
                 "('EMPRESA DE MEDIDA LTDA', '11111111000191', 1)"),
          q);
  doExige(q.prepare("INSERT INTO TB_IBPT (ID_CODIGO, EXTIPI, TIPO, ALIQ_NACIONAL, ALIQ_IMPORTADO, "
                    "ALIQ_ESTADUAL, ALIQ_MUNICIPAL, VERSAO, DESCRICAO) VALUES (?, '', 0, 13.45, "
                    "15.45, 18, 0, '25.2.B', ?)"),
          q);
  // execBatch takes one list per placeholder, bound in placeholder order, and runs one insert per
  // element, so both lists must have the same length.
  QVariantList codigos, descricoes;
  for (int i = 0; i < 30000; ++i) {
    // Gives distinct eight-digit codes, from 10000000 to 10029999.
    codigos << QString::number(10000000 + i);
    descricoes << QStringLiteral("Descrição do item NCM número %1 da tabela").arg(i);
  }
  q.addBindValue(codigos);
  q.addBindValue(descricoes);
  doExige(q.execBatch(), q);
  doExige(q.prepare("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO) "
                    "VALUES (1, 1, ?, 'H', ?)"),
          q);
  QVariantList numeros, situacoes;
  const char *letras[] = {"E", "E", "E", "C", "A"};
  for (int i = 0; i < 10000; ++i) {
    numeros << i + 1;
    // The five letters repeat: 6,000 rows get E, 2,000 get C and 2,000 get A. Invoice 4, with i =
    // 3, gets C.
    situacoes << QString::fromLatin1(letras[i % 5]);
  }
  q.addBindValue(numeros);
  q.addBindValue(situacoes);
  doExige(q.execBatch(), q);
  db.commit();
  aConexao->Desconectar();
}
} // namespace

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  // Without an argument there are 5 runs. Text that is not a number makes atoi return 0, which max
  // raises to 1, so the summary below has at least one time to read.
  const int execucoes = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  QTemporaryDir pasta;
  QDir::setCurrent(pasta.path());
  THelperIni::doGravaInteger("CONEXAO", "TIPO_BANCO", 0);
  THelperIni::doGravaString("CONEXAO", "Database", pasta.filePath("velarix.fdb"));
  THelperIni::doGravaString("CONEXAO", "User_name", "SYSDBA");
  // No check may wait on the network: the probe points at a closed local port.
  THelperIni::doGravaString("PARAMETROS", "URL_TESTE_INTERNET", "http://127.0.0.1:9/");
  THelperIni::doGravaString("PARAMETROS", "URL_API", "http://127.0.0.1:9");
  {
    const iConexaoPtr conexao = TFactoryConexao::New();
    TCriacaoBanco::doInit(conexao, VELARIX_RESOURCES_DIR);
    doPreenche(conexao);
  }
  QSqlDatabase::removeDatabase(QString()); // nothing of ours stays connected

  QTextStream saida(stdout);
  QList<qint64> tempos;
  long pico = 0;
  for (int i = 0; i < execucoes; ++i) {
    QProcess programa;
    QProcessEnvironment ambiente = QProcessEnvironment::systemEnvironment();
    ambiente.insert("VELARIX_PASTA_PROGRAMA", pasta.path());
    // Asks the child to print its mark and then end by itself; the read loop and waitForFinished
    // below count on both.
    ambiente.insert("VELARIX_MEDIR_INICIO", "1");
    if (!ambiente.contains("DISPLAY")) ambiente.insert("QT_QPA_PLATFORM", "offscreen");
    programa.setProcessEnvironment(ambiente);
    programa.setWorkingDirectory(pasta.path());
    QElapsedTimer relogio;
    // Started before the process, so creating it is part of the measured time.
    relogio.start();
    programa.start(VELARIX_PROGRAM_DIR "/VovoRoziderure", {});
    QByteArray linha;
    // Output can come in pieces, so they are joined until the mark is complete. The wait gives up
    // after 60 seconds without new output or when the child ends.
    while (!linha.contains("JANELA_PRINCIPAL_EXIBIDA") && programa.waitForReadyRead(60000))
      linha += programa.readAllStandardOutput();
    // Read before waiting for the exit, so the child's shutdown is not counted.
    const qint64 ms = relogio.elapsed();
    programa.waitForFinished(30000);
    if (!linha.contains("JANELA_PRINCIPAL_EXIBIDA")) {
      QTextStream(stderr) << "o programa não abriu a janela principal: "
                          << programa.readAllStandardError() << "\n";
      return 1;
    }
    if (i == 0) // the program's own stage marks of the first run
      for (const QByteArray &l : programa.readAllStandardError().split('\n'))
        if (l.startsWith("ETAPA ")) saida << "  " << QString::fromUtf8(l.mid(6)) << "\n";
    // 8 and 7 are the lengths of the two marks. From "pico_kb=153600 cpu_ms=420" this takes
    // 153600, cut at the next space, and 420. The second number must end the output, since all the
    // text after its mark is converted and anything else there would give 0.
    const long kb = linha.mid(linha.indexOf("pico_kb=") + 8).split(' ').value(0).toLong();
    const long cpu = linha.mid(linha.indexOf("cpu_ms=") + 7).trimmed().toLong();
    pico = std::max(pico, kb);
    tempos << ms;
    saida << "execução " << i + 1 << ": " << ms << " ms até a janela principal (CPU do programa "
          << cpu << " ms), pico " << kb / 1024 << " MB\n";
    saida.flush();
  }
  std::sort(tempos.begin(), tempos.end());
  // With 5 runs this is the third of the sorted times; with 4 it is also the third, the upper of
  // the two middle ones.
  saida << "mediana " << tempos.at(tempos.size() / 2) << " ms (mín " << tempos.first() << ", máx "
        << tempos.last() << "), pico de memória " << pico / 1024
        << " MB; 30.000 linhas IBPT, 10.000 NF-e, Firebird embarcado\n";
  return 0;
}
