// Ending signals blocked from the first line of main(): threads created afterwards keep them
// blocked, no handler of another library runs, the command line's safe points raise only
// outside a deferred section, a deferred signal acts when the section ends, and programs
// started from here get the signals back.
#include "core/Helper.Sinais.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <optional>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> gOutroTratador{0};
void doOutroTratador(int aSinal) {
  gOutroTratador = aSinal;
}

QCoreApplication &Aplicacao() {
  static int argc = 1;
  static char nome[] = "test_sinais";
  static char *argv[] = {nome, nullptr};
  static QCoreApplication *app =
      QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
  return app ? *app : *QCoreApplication::instance();
}

// The blocked-signal mask of the calling thread, from the kernel's own account.
quint64 MascaraDaThread() {
  QFile status(QStringLiteral("/proc/self/task/%1/status").arg(long(::syscall(SYS_gettid))));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray &linha : status.readAll().split('\n'))
    if (linha.startsWith("SigBlk:")) return linha.mid(7).trimmed().toULongLong(nullptr, 16);
  return 0;
}

quint64 Bit(int aSinal) {
  return quint64(1) << (aSinal - 1);
}

class SinaisTest : public ::testing::Test {
protected:
  void SetUp() override {
    Aplicacao();
    THelperSinais::doBloqueia();
    THelperSinais::doReinicia();
    gOutroTratador = 0;
  }
  void TearDown() override { THelperSinais::doReinicia(); }

  // Pumps the event loop until aCondicao holds (at most 5 s).
  template <typename F> bool Aguarda(F aCondicao) {
    QElapsedTimer relogio;
    relogio.start();
    while (!aCondicao() && relogio.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return aCondicao();
  }
};

TEST_F(SinaisTest, ThreadsCriadasDepoisHerdamOBloqueioENenhumOutroTratadorRoda) {
  // The database client installs its own handler when it attaches, from its own threads.
  struct sigaction outro {};
  outro.sa_handler = &doOutroTratador;
  sigemptyset(&outro.sa_mask);
  quint64 mascaraDaOutraThread = 0;
  std::thread cliente([&] {
    sigaction(SIGTERM, &outro, nullptr);
    mascaraDaOutraThread = MascaraDaThread();
  });
  cliente.join();
  for (int sinal : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_TRUE(mascaraDaOutraThread & Bit(sinal)) << sinal;
    EXPECT_TRUE(MascaraDaThread() & Bit(sinal)) << sinal;
  }

  EXPECT_FALSE(THelperSinais::IsEncerramentoPedido());
  ::raise(SIGTERM);
  EXPECT_TRUE(THelperSinais::IsEncerramentoPedido());
  EXPECT_EQ(THelperSinais::SinalRecebido(), SIGTERM);
  EXPECT_EQ(gOutroTratador.load(), 0) << "o tratador da biblioteca rodou";
  signal(SIGTERM, SIG_DFL);
}

TEST_F(SinaisTest, PontoSeguroEncerraSoForaDeUmTrechoAdiado) {
  struct TCaso {
    const char *Nome;
    bool Ativo;
    bool ComSinal;
    bool Adiado;
    bool Encerra;
  };
  for (const TCaso &c : {TCaso{"janela (pontos inativos)", false, true, false, false},
                         TCaso{"comando sem sinal", true, false, false, false},
                         TCaso{"comando com sinal", true, true, false, true},
                         TCaso{"autorização em gravação", true, true, true, false}}) {
    SCOPED_TRACE(c.Nome);
    THelperSinais::doReinicia();
    THelperSinais::doAtivaPontosSeguros(c.Ativo);
    if (c.ComSinal) ::raise(SIGINT);
    int encerrou = 0;
    {
      std::optional<THelperSinais::TAdiaEncerramento> adia;
      if (c.Adiado) adia.emplace();
      try {
        THelperSinais::doPontoSeguro();
      } catch (const EEncerramento &e) {
        encerrou = e.Sinal();
        EXPECT_EQ(e.Mensagem(), "Comando interrompido pelo sinal SIGINT.");
      }
    }
    EXPECT_EQ(encerrou, c.Encerra ? SIGINT : 0);
    if (c.Adiado) {
      // The section over, the next safe point ends the command.
      EXPECT_THROW(THelperSinais::doPontoSeguro(), EEncerramento);
    }
  }
}

TEST_F(SinaisTest, NaJanelaOSinalViraUmaChamadaNoLacoEEsperaOTrechoAdiado) {
  QList<int> recebidos;
  THelperSinais::doInstala([&](int s) { recebidos << s; });
  {
    THelperSinais::TAdiaEncerramento adia;
    ::raise(SIGHUP);
    // The loop turns while the outcome is being recorded: the signal waits.
    EXPECT_TRUE(Aguarda([] { return THelperSinais::SinalRecebido() != 0; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(recebidos.isEmpty());
  }
  EXPECT_TRUE(Aguarda([&] { return !recebidos.isEmpty(); }));
  EXPECT_EQ(recebidos, QList<int>{SIGHUP});

  // Without a deferral the call comes on the next pass of the loop.
  recebidos.clear();
  ::raise(SIGTERM);
  EXPECT_TRUE(Aguarda([&] { return !recebidos.isEmpty(); }));
  EXPECT_EQ(recebidos, QList<int>{SIGTERM});
  THelperSinais::doInstala({});
}

TEST_F(SinaisTest, ProgramaIniciadoDaquiRecebeOsSinaisEOProcessoAEsperar) {
  QTemporaryDir pasta;
  const QString saida = pasta.filePath("filho.txt");
  // The child reports its blocked mask and the process it is to wait for.
  ASSERT_TRUE(THelperSinais::doIniciaPrograma(
      QStringLiteral("/bin/sh"),
      {"-c", "grep SigBlk /proc/self/status > filho.tmp; echo \"$VELARIX_AGUARDAR_PID\" >> "
             "filho.tmp; pwd >> filho.tmp; mv filho.tmp filho.txt"},
      pasta.path()));
  EXPECT_TRUE(Aguarda([&] { return QFile::exists(saida); })) << "o filho não respondeu";
  QFile f(saida);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> linhas = f.readAll().split('\n');
  const quint64 mascara = linhas.value(0).mid(7).trimmed().toULongLong(nullptr, 16);
  for (int sinal : {SIGTERM, SIGINT, SIGHUP})
    EXPECT_FALSE(mascara & Bit(sinal)) << sinal;
  EXPECT_EQ(linhas.value(1).toLongLong(), qint64(::getpid()));
  EXPECT_EQ(QString::fromLocal8Bit(linhas.value(2)), QDir(pasta.path()).canonicalPath());
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }

  QString erro;
  EXPECT_FALSE(
      THelperSinais::doIniciaPrograma(pasta.filePath("nao-existe"), {}, pasta.path(), &erro));
  EXPECT_TRUE(erro.startsWith("Não foi possível iniciar")) << erro.toStdString();
}

TEST_F(SinaisTest, ReinicioEsperaAInstanciaAnteriorTerminar) {
  QProcess anterior; // stands for the old instance: runs until its input closes
  anterior.start(QStringLiteral("cat"), {});
  ASSERT_TRUE(anterior.waitForStarted(5000));
  qputenv("VELARIX_AGUARDAR_PID", QByteArray::number(anterior.processId()));
  EXPECT_FALSE(THelperSinais::doAguardaInstanciaAnterior(200));
  EXPECT_FALSE(qEnvironmentVariableIsSet("VELARIX_AGUARDAR_PID"));

  qputenv("VELARIX_AGUARDAR_PID", QByteArray::number(anterior.processId()));
  anterior.closeWriteChannel();
  EXPECT_TRUE(THelperSinais::doAguardaInstanciaAnterior(10000));
  anterior.waitForFinished(5000);

  // Not restarted: nothing to wait for.
  EXPECT_TRUE(THelperSinais::doAguardaInstanciaAnterior(10000));
}

} // namespace
