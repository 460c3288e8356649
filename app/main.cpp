// Entry of the Velarix window program: the three service objects in their fixed order
// (data, general, NF-e), the wait window, then the main window and the message loop.
#include "core/Helper.Crash.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Sinais.h"
#include "core/Helper.System.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/ui/Formulario.NfeMensagemStatus.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "app/Formulario.Principal.h"
#include "app/Formulario.PrimeiroInicio.h"
#include "widgets/Sistema.Formulario.Aguarde.h"
#include "widgets/Sistema.RelatorioErro.h"
#include "app/Sistema.Formulario.Splash.h"
#include "core/Helper.Constantes.h"
#include "update/Sistema.Atualizacao.h"
#include "db/Conexao.Espera.h"
#include "db/Conexao.Factory.h"
#include "db/DataModule.Dados.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {
// Start-up stages for the benchmark (VELARIX_MEDIR_INICIO): milliseconds since main().
QElapsedTimer gRelogioInicio;
void doMarcaEtapa(const char *aEtapa) {
  static const bool medir = qEnvironmentVariableIsSet("VELARIX_MEDIR_INICIO");
  if (medir) std::fprintf(stderr, "ETAPA %lld ms %s\n", gRelogioInicio.elapsed(), aEtapa);
}

// Logout, shutdown or Ctrl+C: every window closes and every event loop (a modal dialog's
// too) returns, so main() releases the services and the database as "Sair do Sistema" does.
// Should something keep the program from getting there, it closes the connections itself
// and ends 2 s later (never while an authorization's outcome is still being recorded: the
// signal waits for that); before the main loop runs it does so at once.
bool gLacoPrincipal = false;

void doEncerraPorSinal(int aSinal) {
  static bool sPedido = false;
  const int codigo = THelperSinais::CodigoSaida(aSinal);
  if (!gLacoPrincipal) {
    // Still starting (the splash pumps events between its steps, never inside a statement):
    // nothing of the user's is open yet.
    Banco::doFechaConexoes();
    std::fflush(nullptr);
    ::_exit(codigo);
  }
  if (!sPedido) {
    sPedido = true;
    QTimer::singleShot(2000, QCoreApplication::instance(), [codigo] {
      Banco::doFechaConexoes();
      std::fflush(nullptr);
      ::_exit(codigo);
    });
  }
  QApplication::closeAllWindows();
  QCoreApplication::exit(codigo);
}

void doLiberaServicos() {
  TfrmAguarde::doLibera();
  TdmNFe::doLibera();
  Tdm::doLibera();
  TdmDados::doLibera();
}

// Ends the program after a signal taken before the main loop, or after the client library
// was left blocked on another process's lock (its exit handlers would wait on that lock).
int doEncerraAntesDoLaco(int aCodigo) {
  if (Banco::IsClienteTravado()) {
    std::fflush(nullptr);
    ::_exit(aCodigo);
  }
  doLiberaServicos();
  return aCodigo;
}
} // namespace

int main(int argc, char *argv[]) {
  // Before any thread exists (Qt's, the database client's): the ending signals are taken on
  // the event loop only (core/Helper.Sinais.h).
  THelperSinais::doBloqueia();
  gRelogioInicio.start();
  THelperSystem::doPreparaProcesso();
  QApplication app(argc, argv);
  THelperSinais::doInstala(&doEncerraPorSinal);
  QApplication::setApplicationName(QStringLiteral("Velarix"));
  QApplication::setDesktopFileName(QStringLiteral("velarix"));
  // Settings, logs and documents live in the program folder: beside the executable in a
  // portable installation, the user's data folder when installed, or `--pasta DIR`.
  {
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
      QString pasta;
      if (args[i] == QLatin1String("--pasta") && i + 1 < args.size())
        pasta = args[i + 1];
      else if (args[i].startsWith(QLatin1String("--pasta=")))
        pasta = args[i].mid(8);
      if (!pasta.isEmpty()) THelperSystem::doDefinePastaPrograma(QDir(pasta).absolutePath());
    }
    // Pinned as an absolute path: a relative VELARIX_PASTA must not move with the working folder.
    const QString pasta = QDir(THelperSystem::doPastaPrograma()).absolutePath();
    THelperSystem::doDefinePastaPrograma(pasta);
    if (!QDir().mkpath(pasta) || !QDir::setCurrent(pasta)) {
      TfrmWindowsAlert::doExibeDialogDanger(
          QStringLiteral("ERRO"), QStringLiteral("Não foi possível usar a pasta de dados ") + pasta);
      return 1;
    }
  }
  // Fatal errors from here on leave a report in Log/, offered for mailing at the next start.
  THelperCrash::doInstala();
  // Libraries staged by the last update move into the program folder before anything
  // loads them.
  TSistemaAtualizacao::New(Constantes::EXECUTAVEL_INSTALADO)->CopiarDLLsParaDestino();
  // Restarted after an update: the old instance releases the database first.
  THelperSinais::doAguardaInstanciaAnterior(30000);

  // No settings file, or settings naming a database file that is not there: the window that
  // says so creates the database or opens the settings; leaving it ends the program here.
  if (!TfrmPrimeiroInicio::doExecuta()) return 1;

  // The connection is built from the settings file; nothing connects yet.
  try {
    TdmDados::doCria(TFactoryConexao::New());
  } catch (const std::exception &e) {
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
    return 1;
  }
  dmDados()->fMostraErro = [](const QString &aTitulo, const QString &aMensagem) {
    TfrmWindowsAlert::doExibeDialogDanger(aTitulo, aMensagem);
  };
  // A database that cannot be opened is explained once here, in Portuguese; the upgrade
  // then does not run (its raw driver error would say nothing more).
  doMarcaEtapa("conexão criada");
  const bool bancoAberto = TfrmSplash::doAbreBanco();
  if (Banco::IsClienteTravado() || THelperSinais::IsEncerramentoPedido())
    return doEncerraAntesDoLaco(
        Banco::IsClienteTravado() ? 1 : THelperSinais::CodigoSaida(THelperSinais::SinalRecebido()));
  doMarcaEtapa("banco aberto");
  Tdm &modulo = Tdm::doCria(bancoAberto);
  doMarcaEtapa("atualização do banco");
  doInstalaDialogosNfe(TdmNFe::doCria());
  app.setStyleSheet(modulo.doEstiloEditores());
  TfrmAguarde::doCria();
  doOfereceRelatoriosDeErro();

  {
    doMarcaEtapa("módulos criados");
    TfrmSplash splash;
    splash.fAoAvancar = [](int aPosicao) {
      const QByteArray texto = "splash " + QByteArray::number(aPosicao);
      doMarcaEtapa(texto.constData());
    };
    splash.show();
    const bool carregou = splash.doCarregar();
    if (carregou) {
      splash.repaint();
      QElapsedTimer espera;
      espera.start();
      while (espera.elapsed() < 400)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    splash.hide();
    if (!carregou) return doEncerraAntesDoLaco(1);
    if (THelperSinais::IsEncerramentoPedido())
      return doEncerraAntesDoLaco(THelperSinais::CodigoSaida(THelperSinais::SinalRecebido()));
  }

  int codigo;
  {
    doMarcaEtapa("splash concluída");
    auto principal = std::make_unique<TfrmPrincipal>();
    // Window managers maximise on request; without one the geometry already fills the screen.
    if (QScreen *tela = QGuiApplication::primaryScreen())
      principal->setGeometry(tela->availableGeometry());
    principal->showMaximized();
    QTimer::singleShot(0, principal.get(), [janela = principal.get()] {
      janela->doAvisoAtualizacao();
      janela->doVerificaDataComputador();
    });
    // The start-up benchmark (bench_inicio): with VELARIX_MEDIR_INICIO set the program says
    // when its main window is on screen, with its peak memory so far, and ends (it goes on
    // running when the variable is "manter": the shutdown tests start from there).
    if (qEnvironmentVariableIsSet("VELARIX_MEDIR_INICIO"))
      QTimer::singleShot(0, principal.get(), [] {
        doMarcaEtapa("janela principal exibida");
        rusage uso{};
        getrusage(RUSAGE_SELF, &uso);
        const long cpu = (uso.ru_utime.tv_sec + uso.ru_stime.tv_sec) * 1000L +
                         (uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1000L;
        std::printf("JANELA_PRINCIPAL_EXIBIDA pico_kb=%ld cpu_ms=%ld\n", uso.ru_maxrss, cpu);
        std::fflush(stdout);
        if (qEnvironmentVariable("VELARIX_MEDIR_INICIO") != QLatin1String("manter"))
          QCoreApplication::quit();
      });
    gLacoPrincipal = true;
    codigo = QApplication::exec();
  }
  doLiberaServicos();
  return codigo;
}
