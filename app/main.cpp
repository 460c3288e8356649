// Entry of the Velarix window program: the three service objects in their fixed order
// (data, general, NF-e), the wait window, then the main window and the message loop.
#include "core/Helper.Crash.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.System.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/ui/Formulario.NfeMensagemStatus.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "app/Formulario.Principal.h"
#include "widgets/Sistema.Formulario.Aguarde.h"
#include "widgets/Sistema.RelatorioErro.h"
#include "app/Sistema.Formulario.Splash.h"
#include "core/Helper.Constantes.h"
#include "update/Sistema.Atualizacao.h"
#include "db/Conexao.Factory.h"
#include "db/DataModule.Dados.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <memory>

int main(int argc, char *argv[]) {
  THelperSystem::doPreparaProcesso();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velarix"));
  QApplication::setDesktopFileName(QStringLiteral("velarix"));
  // Settings, logs and documents live beside the program (portable installation).
  QDir::setCurrent(THelperSystem::doPastaPrograma());
  // Fatal errors from here on leave a report in Log/, offered for mailing at the next start.
  THelperCrash::doInstala();
  // Libraries staged by the last update move into the program folder before anything
  // loads them.
  TSistemaAtualizacao::New(Constantes::EXECUTAVEL_INSTALADO)->CopiarDLLsParaDestino();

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
  Tdm &modulo = Tdm::doCria(TfrmSplash::doAbreBanco());
  doInstalaDialogosNfe(TdmNFe::doCria());
  app.setStyleSheet(modulo.doEstiloEditores());
  TfrmAguarde::doCria();
  doOfereceRelatoriosDeErro();

  {
    TfrmSplash splash;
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
    if (!carregou) {
      TfrmAguarde::doLibera();
      TdmNFe::doLibera();
      Tdm::doLibera();
      TdmDados::doLibera();
      return 1;
    }
  }

  int codigo;
  {
    auto principal = std::make_unique<TfrmPrincipal>();
    // Window managers maximise on request; without one the geometry already fills the screen.
    if (QScreen *tela = QGuiApplication::primaryScreen())
      principal->setGeometry(tela->availableGeometry());
    principal->showMaximized();
    QTimer::singleShot(0, principal.get(), [janela = principal.get()] {
      janela->doAvisoAtualizacao();
      janela->doVerificaDataComputador();
    });
    codigo = QApplication::exec();
  }
  TfrmAguarde::doLibera();
  TdmNFe::doLibera();
  Tdm::doLibera();
  TdmDados::doLibera();
  return codigo;
}
