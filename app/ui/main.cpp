// Entry of the Velarix window program: service objects in their fixed order, the wait
// window, then the main window and the message loop.
#include "app/Helper.System.h"
#include "app/ui/DataModule.Nfe.h"
#include "app/ui/DataModule.Principal.h"
#include "app/ui/Formulario.Principal.h"
#include "app/ui/Sistema.Formulario.Aguarde.h"

#include <QApplication>
#include <QDir>
#include <memory>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Velarix"));
  QApplication::setDesktopFileName(QStringLiteral("velarix"));
  // Settings, logs and documents live beside the program (portable installation).
  QDir::setCurrent(THelperSystem::doPastaPrograma());

  Tdm &modulo = Tdm::doCria();
  TdmNFe::doCria();
  app.setStyleSheet(modulo.doEstiloEditores());
  TfrmAguarde::doCria();

  int codigo;
  {
    auto principal = std::make_unique<TfrmPrincipal>();
    principal->showMaximized();
    codigo = QApplication::exec();
  }
  TfrmAguarde::doLibera();
  TdmNFe::doLibera();
  Tdm::doLibera();
  return codigo;
}
