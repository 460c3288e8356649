// A child program installs the crash report and fails on purpose: each fatal signal, a
// signal in a second thread and an uncaught exception leave exactly one report with the
// title, subject, version, time, process, thread, cause and back trace; the process still
// dies of its signal. The pending reports are then offered and mailed to a real SMTP server.
#include "../mail/ServidorSmtpTeste.h"

#include "core/Helper.Crash.h"
#include "core/Helper.System.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Follows a crash report from the failing child to the support mailbox. Executa runs the child in
// a folder of its own, and the tests then read what it left there, tying the report to that run by
// process number and time. Reports are found through doRelatoriosPendentes and carry their state
// in the file name: once mailed or declined they gain a suffix and stop being pending. The last
// test leaves the child out and checks how the mailing settings are filled from
// String_Conexao.ini.
const QString EMPRESA = QStringLiteral("Padaria São João Ltda");

// Codigo means something only when Saida is NormalExit; a child killed by a signal has no exit
// code of its own.
struct TExecucao {
  QProcess::ExitStatus Saida = QProcess::NormalExit;
  int Codigo = 0;
  qint64 Pid = 0;
};

TExecucao Executa(const QString &aPasta, const char *aModo) {
  QProcess p;
  p.setWorkingDirectory(aPasta);
  p.start(QStringLiteral(VELARIX_CRASH_FILHO), {aPasta, QString::fromLatin1(aModo), EMPRESA});
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(p.waitForStarted(10000));
  TExecucao e;
  // Must be read before waitForFinished, since QProcess reports 0 once the child has ended.
  e.Pid = p.processId();
  EXPECT_TRUE(p.waitForFinished(30000));
  e.Saida = p.exitStatus();
  e.Codigo = p.exitCode();
  return e;
}

// An unreadable file gives an empty text, so each field looked up in it comes back as "<ausente>".
QString Le(const QString &aArquivo) {
  QFile f(aArquivo);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Finds the first line of the form "Name: value" and returns the value up to the line's end.
// MultilineOption lets ^ and $ match at every line, and "<ausente>" tells a missing line from one
// with an empty value.
QString Campo(const QString &aTexto, const QString &aNome) {
  const QRegularExpression re(QStringLiteral("^") + QRegularExpression::escape(aNome) +
                                  QStringLiteral(": (.*)$"),
                              QRegularExpression::MultilineOption);
  const auto m = re.match(aTexto);
  return m.hasMatch() ? m.captured(1) : QStringLiteral("<ausente>");
}

TEST(RelatorioDeErro, CadaFalhaDeixaUmRelatorioCompleto) {
  struct TCaso {
    const char *Modo;
    int Sinal;          // the signal the child dies of
    QString CampoSinal; // "Sinal:" line, or "<ausente>"
    QString CampoErro;  // "Erro:" line, or "<ausente>"
    bool OutraThread;
  };
  // An uncaught exception ends in abort, so its rows die of SIGABRT, yet their report has an
  // "Erro" line and no "Sinal". The abort that follows must not add a second report. The signal
  // numbers are those of Linux on common processors, where SIGBUS is 7.
  const TCaso casos[] = {
      {"segv", SIGSEGV, "11 SIGSEGV (acesso inválido à memória)", "<ausente>", false},
      {"abort", SIGABRT, "6 SIGABRT (programa abortado)", "<ausente>", false},
      {"fpe", SIGFPE, "8 SIGFPE (erro aritmético)", "<ausente>", false},
      {"bus", SIGBUS, "7 SIGBUS (erro de barramento)", "<ausente>", false},
      {"thread", SIGSEGV, "11 SIGSEGV (acesso inválido à memória)", "<ausente>", true},
      {"excecao", SIGABRT, "<ausente>", "Exceção não tratada: Falha de teste com acentuação",
       false},
      {"desconhecida", SIGABRT, "<ausente>", "Exceção não tratada (tipo desconhecido)", false},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.Modo);
    // A new folder for each case, so the count of one report refers to this child alone.
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    // The report's time has whole seconds. One written at 10:00:00.700 reads 10:00:00, which would
    // fall before a start of 10:00:00.500; the spare second absorbs that.
    const QDateTime antes = QDateTime::currentDateTimeUtc().addSecs(-1);
    const TExecucao e = Executa(pasta.path(), caso.Modo);
    const QDateTime depois = QDateTime::currentDateTimeUtc().addSecs(1);
    EXPECT_EQ(e.Saida, QProcess::CrashExit) << "the process must still die of its signal";

    const QStringList relatorios = THelperCrash::doRelatoriosPendentes(pasta.path());
    ASSERT_EQ(relatorios.size(), 1) << QDir(pasta.path()).entryList().join(' ').toStdString();
    EXPECT_TRUE(QFileInfo(relatorios[0]).fileName().startsWith(QStringLiteral("Relatorio-Erro-")));
    // The name ends in the child's process number, which ties the file to this run.
    EXPECT_TRUE(relatorios[0].endsWith(QStringLiteral("-%1.txt").arg(e.Pid)));
    const QString texto = Le(relatorios[0]);

    EXPECT_EQ(Campo(texto, "Título"), QStringLiteral("SISTEMA VELARIX"));
    EXPECT_EQ(Campo(texto, "Assunto"), QStringLiteral("ERRO VELARIX CLIENTE: ") + EMPRESA);
    EXPECT_EQ(Campo(texto, "Versão"), THelperSystem::doGetBuildInfo());
    const QDateTime data = QDateTime::fromString(Campo(texto, "Data"), "yyyy-MM-dd HH:mm:ss 'UTC'");
    ASSERT_TRUE(data.isValid()) << texto.toStdString();
    // The quoted 'UTC' in the format is plain text, so the parsed value counts as local time. This
    // relabels the same date and time as UTC without converting; otherwise the limits would be off
    // by the machine's zone offset.
    const QDateTime utc(data.date(), data.time(), Qt::UTC);
    EXPECT_GE(utc, antes);
    EXPECT_LE(utc, depois);
    EXPECT_EQ(Campo(texto, "Processo"), QString::number(e.Pid));
    const QString thread = Campo(texto, "Thread");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]+$")).match(thread).hasMatch());
    // On Linux the main thread's number equals the process number, so a difference proves that
    // another thread failed.
    EXPECT_EQ(thread != QString::number(e.Pid), caso.OutraThread) << thread.toStdString();
    EXPECT_EQ(Campo(texto, "Sinal"), caso.CampoSinal);
    EXPECT_EQ(Campo(texto, "Erro"), caso.CampoErro);
    // Skips the seven characters of the heading and its line break, leaving only the trace lines
    // to count.
    const QString pilha = texto.mid(texto.indexOf(QStringLiteral("Pilha:\n")) + 7);
    EXPECT_GE(pilha.count(QLatin1Char('\n')), 3) << texto.toStdString();
    EXPECT_TRUE(pilha.contains(QStringLiteral("velarix-crash-filho"))) << texto.toStdString();
    // Covers both the segv and the thread rows, which fail in the same exported function.
    if (caso.Sinal == SIGSEGV) {
      EXPECT_TRUE(pilha.contains(QStringLiteral("doFalhaProposital"))) << texto.toStdString();
    }
  }
}

TEST(RelatorioDeErro, ExecucaoNormalNaoDeixaRelatorio) {
  QTemporaryDir pasta;
  const TExecucao e = Executa(pasta.path(), "ok");
  EXPECT_EQ(e.Saida, QProcess::NormalExit);
  EXPECT_EQ(e.Codigo, 0);
  EXPECT_TRUE(THelperCrash::doRelatoriosPendentes(pasta.path()).isEmpty());
}

TEST(RelatorioDeErro, PendentesSaoOferecidosEnviadosOuDescartados) {
  QTemporaryDir pasta;
  Executa(pasta.path(), "segv");
  Executa(pasta.path(), "excecao");
  const QStringList pendentes = THelperCrash::doRelatoriosPendentes(pasta.path());
  ASSERT_EQ(pendentes.size(), 2);
  // Read now, because mailing renames the file; the attachment is compared with these bytes
  // further down.
  const QByteArray primeiro = Le(pendentes[0]).toUtf8();

  TServidorSmtpTeste servidor;
  ASSERT_TRUE(servidor.doIniciar(TServidorSmtpTeste::TModo::StartTls))
      << servidor.Erro().toStdString();
  THelperCrash::TEnvioRelatorio envio;
  envio.Smtp = servidor.Config();
  envio.De = QStringLiteral("relay@velarix.com.br");
  envio.NomeDe = THelperCrash::TITULO;
  envio.Para = QStringLiteral("suporte@velarix.com.br");

  // A server that is not there: nothing is lost, both stay pending.
  THelperCrash::TEnvioRelatorio semServidor = envio;
  semServidor.Smtp.Porta = 1;
  QString erro;
  // Every offer is accepted here, so the zero comes from the failed connection and not from a
  // refusal. A report that could not be mailed keeps its name.
  EXPECT_EQ(THelperCrash::doOfereceRelatoriosPendentes(
                semServidor, [](const QString &) { return true; }, &erro, pasta.path()),
            0);
  EXPECT_TRUE(erro.contains(QStringLiteral("Não foi possível conectar"))) << erro.toStdString();
  EXPECT_EQ(THelperCrash::doRelatoriosPendentes(pasta.path()), pendentes);

  QStringList perguntados;
  // Cleared so that the later emptiness check does not see the text of the failed attempt.
  erro.clear();
  const int enviados = THelperCrash::doOfereceRelatoriosPendentes(
      envio,
      [&](const QString &a) {
        perguntados << a;
        // The path was added just before, so the size is 1 at the first question, which gives
        // true, and 2 at the second, which gives false.
        return perguntados.size() == 1; // mail the first, decline the second
      },
      &erro, pasta.path());
  EXPECT_EQ(enviados, 1);
  EXPECT_TRUE(erro.isEmpty()) << erro.toStdString();
  // Each report is asked about once, in the order of the pending list.
  EXPECT_EQ(perguntados, pendentes);
  EXPECT_TRUE(THelperCrash::doRelatoriosPendentes(pasta.path()).isEmpty());
  EXPECT_TRUE(QFile::exists(pendentes[0] + ".enviado"));
  EXPECT_TRUE(QFile::exists(pendentes[1] + ".descartado"));

  const auto recebidas = servidor.doMensagens();
  ASSERT_EQ(recebidas.size(), 1);
  const auto &m = recebidas[0];
  EXPECT_EQ(m.Destinatarios, QStringList{"suporte@velarix.com.br"});
  EXPECT_EQ(m.Cabecalho("Subject"), QStringLiteral("ERRO VELARIX CLIENTE: ") + EMPRESA);
  EXPECT_EQ(m.Cabecalho("From"), QStringLiteral("SISTEMA VELARIX <relay@velarix.com.br>"));
  // The attachment carries the original name, without the ".enviado" suffix the file has by now.
  const auto *anexo = m.Arquivo(QFileInfo(pendentes[0]).fileName());
  ASSERT_NE(anexo, nullptr);
  EXPECT_EQ(anexo->Dados, primeiro);
  const auto *corpo = m.Parte("text/plain");
  ASSERT_NE(corpo, nullptr);
  EXPECT_TRUE(QString::fromUtf8(corpo->Dados).startsWith(QStringLiteral("SISTEMA VELARIX")));
}

TEST(RelatorioDeErro, EnvioConfiguradoPelosParametros) {
  QTemporaryDir pasta;
  const QString anterior = QDir::currentPath();
  // doConfigEnvioPadrao gets no folder, so the settings file has to sit in the working folder.
  QDir::setCurrent(pasta.path());
  struct TCaso {
    const char *Nome;
    QByteArray Ini;
    bool Configurado;
    QString Servidor, De, Para;
    bool Tls, Ssl;
  };
  const TCaso casos[] = {
      {"relay completo",
       "[PARAMETROS]\r\nSMTP_HOST=smtp.relay.com\r\nSMTP_PORTA=465\r\nSMTP_USUARIO=apikey\r\n"
       "SMTP_KEY=k\r\nSMTP_SSL=T\r\nSMTP_TLS=F\r\nSMTP_REMETENTE=nao-responda@velarix.com.br\r\n"
       "EMAIL_SUPORTE=suporte@velarix.com.br\r\n",
       true, "smtp.relay.com", "nao-responda@velarix.com.br", "suporte@velarix.com.br", false,
       true},
      {"suporte do SOFTWARE_HOUSE e remetente pelo usuario",
       "[PARAMETROS]\r\nSMTP_HOST=smtp.x.com\r\nSMTP_USUARIO=conta@x.com\r\n"
       "[SOFTWARE_HOUSE]\r\nEMAIL=contato@velarix.com.br\r\n",
       true, "smtp.x.com", "conta@x.com", "contato@velarix.com.br", true, false},
      {"sem servidor", "[PARAMETROS]\r\nEMAIL_SUPORTE=s@v.com\r\nSMTP_REMETENTE=r@v.com\r\n", false,
       "", "r@v.com", "s@v.com", true, false},
      {"sem remetente",
       "[PARAMETROS]\r\nSMTP_HOST=h.com\r\nSMTP_USUARIO=apikey\r\nEMAIL_SUPORTE=s@v.com\r\n", false,
       "h.com", "", "s@v.com", true, false},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(caso.Nome);
    QFile ini(QDir::current().filePath("String_Conexao.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ini.write(caso.Ini);
    // The object lives until the end of the turn, so the text must be flushed here, before the
    // settings are read.
    ini.close();
    THelperCrash::TEnvioRelatorio envio;
    EXPECT_EQ(THelperCrash::doConfigEnvioPadrao(envio), caso.Configurado);
    EXPECT_EQ(envio.Smtp.Servidor, caso.Servidor);
    EXPECT_EQ(envio.De, caso.De);
    EXPECT_EQ(envio.Para, caso.Para);
    EXPECT_EQ(envio.Smtp.TLS, caso.Tls);
    EXPECT_EQ(envio.Smtp.SSL, caso.Ssl);
  }
  // Done before pasta goes out of scope and removes the folder.
  QDir::setCurrent(anterior);
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
