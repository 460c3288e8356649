// How the window program ends, on a real X server (Xvfb started here, xcb platform) over an
// embedded Firebird database in a scratch program folder: an ending signal or the loss of
// the display ends it within 3 s and leaves the database free for `velarix db check`; a
// second program (window or command) on the same database says it is in use and ends
// non-zero instead of waiting without end; Ctrl+C while a command waits for the database
// ends it cleanly.
//
// Every process gets the same private Firebird lock folder, so the test neither depends on
// nor disturbs other Firebird users of the machine.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

const QString PROGRAMA = QStringLiteral(VELARIX_PROGRAM_DIR "/VovoRoziderure");
const QString CLI = QStringLiteral(VELARIX_PROGRAM_DIR "/velarix");

// Waits, at most aLimiteMs, until aProcesso's standard error holds aTexto; everything read
// stays in aLido.
bool AguardaErro(QProcess &aProcesso, const QString &aTexto, QString &aLido, int aLimiteMs) {
  QElapsedTimer relogio;
  relogio.start();
  while (!aLido.contains(aTexto)) {
    const int resta = aLimiteMs - int(relogio.elapsed());
    if (resta <= 0 || aProcesso.state() == QProcess::NotRunning) {
      aLido += QString::fromUtf8(aProcesso.readAllStandardError());
      return aLido.contains(aTexto);
    }
    aProcesso.waitForReadyRead(std::min(resta, 200));
    aLido += QString::fromUtf8(aProcesso.readAllStandardError());
  }
  return true;
}

class EncerramentoTest : public ::testing::Test {
protected:
  QTemporaryDir fPasta;
  QProcess fXvfb;
  QString fDisplay;

  void SetUp() override {
    ASSERT_TRUE(fPasta.isValid());
    QDir().mkpath(fPasta.filePath("fblock"));
    // The database, made by the command line as a user would.
    QProcess init;
    init.setProcessEnvironment(AmbienteCli(0));
    init.setWorkingDirectory(fPasta.path());
    init.start(CLI, {"db", "init", "--recursos", VELARIX_PROGRAM_DIR});
    ASSERT_TRUE(init.waitForFinished(120000));
    ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().constData();
    // No check leaves the machine: the connectivity probe and the makers' service point at a
    // closed local port.
    QFile ini(fPasta.filePath("String_Conexao.ini"));
    ASSERT_TRUE(ini.open(QIODevice::Append | QIODevice::Text));
    QTextStream(&ini) << "\n[PARAMETROS]\nURL_TESTE_INTERNET=http://127.0.0.1:9/\n"
                         "URL_API=http://127.0.0.1:9\n";
    ini.close();
    // Xvfb picks a free display and writes its number when it accepts connections.
    fXvfb.start(QStringLiteral("Xvfb"),
                {"-displayfd", "1", "-screen", "0", "1366x768x24", "-nolisten", "tcp"});
    ASSERT_TRUE(fXvfb.waitForStarted(10000)) << "Xvfb não encontrado";
    QElapsedTimer relogio;
    relogio.start();
    while (!fXvfb.canReadLine() && relogio.elapsed() < 20000)
      fXvfb.waitForReadyRead(500);
    fDisplay = QStringLiteral(":") + QString::fromLatin1(fXvfb.readLine()).trimmed();
    ASSERT_GT(fDisplay.size(), 1) << "Xvfb não informou o display";
  }

  void TearDown() override {
    for (auto &p : fProgramas)
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(5000);
      }
    if (fXvfb.state() != QProcess::NotRunning) {
      fXvfb.terminate();
      if (!fXvfb.waitForFinished(5000)) fXvfb.kill();
      fXvfb.waitForFinished(5000);
    }
  }

  QProcessEnvironment Ambiente(int aEsperaBancoMs = 0) const {
    QProcessEnvironment a = QProcessEnvironment::systemEnvironment();
    a.insert("FIREBIRD_LOCK", fPasta.filePath("fblock"));
    a.insert("VELARIX_PASTA_PROGRAMA", fPasta.path());
    a.insert("QT_QPA_PLATFORM", "xcb");
    a.insert("DISPLAY", fDisplay);
    if (aEsperaBancoMs > 0) a.insert("VELARIX_ESPERA_BANCO_MS", QString::number(aEsperaBancoMs));
    return a;
  }

  // The command line draws its print-outs offscreen.
  QProcessEnvironment AmbienteCli(int aEsperaBancoMs) const {
    QProcessEnvironment a = Ambiente(aEsperaBancoMs);
    a.insert("QT_QPA_PLATFORM", "offscreen");
    return a;
  }

  // The window program, started as a user would; with aAteJanela, returned once its main
  // window is on screen (the start-up stages it prints with VELARIX_MEDIR_INICIO=manter).
  QProcess &Inicia(bool aAteJanela, int aEsperaBancoMs = 0, qint64 aAguardarPid = 0) {
    fProgramas.push_back(std::make_unique<QProcess>());
    QProcess &p = *fProgramas.back();
    QProcessEnvironment a = Ambiente(aEsperaBancoMs);
    a.insert("VELARIX_MEDIR_INICIO", "manter");
    if (aAguardarPid > 0) a.insert("VELARIX_AGUARDAR_PID", QString::number(aAguardarPid));
    p.setProcessEnvironment(a);
    p.setWorkingDirectory(fPasta.path());
    p.start(PROGRAMA, {});
    EXPECT_TRUE(p.waitForStarted(10000));
    if (aAteJanela) {
      QString lido;
      EXPECT_TRUE(AguardaErro(p, "janela principal exibida", lido, 60000)) << lido.toStdString();
    }
    return p;
  }

  QProcess &IniciaCli(const QStringList &aArgs, int aEsperaBancoMs) {
    fProgramas.push_back(std::make_unique<QProcess>());
    QProcess &p = *fProgramas.back();
    p.setProcessEnvironment(AmbienteCli(aEsperaBancoMs));
    p.setWorkingDirectory(fPasta.path());
    p.start(CLI, aArgs);
    EXPECT_TRUE(p.waitForStarted(10000));
    return p;
  }

  // `velarix db check` answers (the database was released): exit 0 within 30 s.
  void doVerificaBancoLivre() {
    QProcess &check = IniciaCli({"db", "check", "--recursos", VELARIX_PROGRAM_DIR}, 0);
    ASSERT_TRUE(check.waitForFinished(30000)) << "velarix db check não respondeu";
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().constData();
    EXPECT_TRUE(check.readAllStandardOutput().contains("TB_CFOP"));
  }

  std::vector<std::unique_ptr<QProcess>> fProgramas;
};

TEST_F(EncerramentoTest, SinalDeEncerramentoFechaOProgramaELiberaOBanco) {
  struct TCaso {
    const char *Nome;
    int Sinal;
  };
  for (const TCaso &c : {TCaso{"logout/desligamento", SIGTERM}, TCaso{"Ctrl+C", SIGINT},
                         TCaso{"terminal fechado", SIGHUP}}) {
    SCOPED_TRACE(c.Nome);
    QProcess &p = Inicia(true);
    ::kill(pid_t(p.processId()), c.Sinal);
    ASSERT_TRUE(p.waitForFinished(3000)) << "o programa não terminou em 3 s";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + c.Sinal);
    doVerificaBancoLivre();
  }
}

TEST_F(EncerramentoTest, SinalDuranteAAberturaTerminaSemEsperarAJanela) {
  // The signal arrives while the splash is still loading (the database client already
  // attached, its own handlers in place).
  QProcess &p = Inicia(false);
  QString lido;
  ASSERT_TRUE(AguardaErro(p, "banco aberto", lido, 60000)) << lido.toStdString();
  ::kill(pid_t(p.processId()), SIGTERM);
  ASSERT_TRUE(p.waitForFinished(3000)) << "o programa não terminou em 3 s";
  EXPECT_EQ(p.exitCode(), 128 + SIGTERM);
  doVerificaBancoLivre();
}

TEST_F(EncerramentoTest, ServidorXEncerradoOProgramaTerminaELiberaOBanco) {
  QProcess &p = Inicia(true);
  fXvfb.kill();
  ASSERT_TRUE(fXvfb.waitForFinished(5000));
  ASSERT_TRUE(p.waitForFinished(3000)) << "o programa não terminou em 3 s sem o servidor X";
  EXPECT_NE(p.exitCode(), 0);
  doVerificaBancoLivre();
}

TEST_F(EncerramentoTest, SegundoProgramaNoMesmoBancoDizQueEstaEmUso) {
  QProcess &primeiro = Inicia(true);

  // A second window program: the alert names the database and the program folder, also on
  // the standard error; it then ends (here by a signal, as the alert waits for the user).
  QProcess &segundo = Inicia(false, 1500);
  QString lido;
  ASSERT_TRUE(AguardaErro(segundo, "em uso por outro Velarix", lido, 30000)) << lido.toStdString();
  EXPECT_TRUE(lido.contains(fPasta.path())) << lido.toStdString();
  ::kill(pid_t(segundo.processId()), SIGTERM);
  ASSERT_TRUE(segundo.waitForFinished(3000));
  EXPECT_NE(segundo.exitCode(), 0);

  // A command says the same and fails.
  QProcess &check = IniciaCli({"db", "check", "--recursos", VELARIX_PROGRAM_DIR}, 1500);
  ASSERT_TRUE(check.waitForFinished(30000)) << "velarix db check ficou esperando";
  EXPECT_NE(check.exitCode(), 0);
  const QString erro = QString::fromUtf8(check.readAllStandardError());
  EXPECT_TRUE(erro.contains("em uso por outro Velarix")) << erro.toStdString();
  EXPECT_TRUE(erro.contains(fPasta.path())) << erro.toStdString();

  // The first one was not disturbed: it still ends normally and frees the database.
  ASSERT_EQ(primeiro.state(), QProcess::Running);
  ::kill(pid_t(primeiro.processId()), SIGTERM);
  ASSERT_TRUE(primeiro.waitForFinished(3000));
  doVerificaBancoLivre();
}

TEST_F(EncerramentoTest, ReinicioAposAtualizacaoEsperaAInstanciaAnteriorLiberarOBanco) {
  // As the updater restarts the program: the new instance is started while the old one still
  // has the database open, and the old one then ends.
  QProcess &antiga = Inicia(true);
  QProcess &nova = Inicia(false, 300, antiga.processId());
  ::kill(pid_t(antiga.processId()), SIGTERM);
  ASSERT_TRUE(antiga.waitForFinished(3000));
  QString lido;
  EXPECT_TRUE(AguardaErro(nova, "janela principal exibida", lido, 60000)) << lido.toStdString();
  EXPECT_FALSE(lido.contains("em uso")) << lido.toStdString();
  ::kill(pid_t(nova.processId()), SIGTERM);
  ASSERT_TRUE(nova.waitForFinished(3000));
  doVerificaBancoLivre();
}

TEST_F(EncerramentoTest, SinalEnquantoOComandoEsperaOBancoEncerraSemTravar) {
  QProcess &janela = Inicia(true);
  struct TCaso {
    const char *Nome;
    QList<int> Sinais;
    QList<int> Codigos; // 128 + the signal taken first (pending ones are read lowest first)
  };
  // SIGTERM followed by SIGINT once ended the command in SIGSEGV inside the client library.
  for (const TCaso &c :
       {TCaso{"Ctrl+C", {SIGINT}, {128 + SIGINT}},
        TCaso{"SIGTERM e SIGINT", {SIGTERM, SIGINT}, {128 + SIGINT, 128 + SIGTERM}}}) {
    SCOPED_TRACE(c.Nome);
    QProcess &check = IniciaCli({"db", "check", "--recursos", VELARIX_PROGRAM_DIR}, 20000);
    QString lido;
    ASSERT_TRUE(AguardaErro(check, "aguardando", lido, 15000)) << lido.toStdString();
    for (int sinal : c.Sinais)
      ::kill(pid_t(check.processId()), sinal);
    ASSERT_TRUE(check.waitForFinished(3000)) << "o comando não terminou em 3 s";
    EXPECT_EQ(check.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(c.Codigos.contains(check.exitCode())) << check.exitCode();
    lido += QString::fromUtf8(check.readAllStandardError());
    EXPECT_TRUE(lido.contains("interrompido")) << lido.toStdString();
  }
  ASSERT_EQ(janela.state(), QProcess::Running);
}

} // namespace
