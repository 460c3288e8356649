// Writes pictures of the shell windows into a folder, for docs/screenshots:
//   velarix_ui_capturas <pasta> [largura altura]
// Run it under Xvfb (or the offscreen platform) with the screen size to check. Every menu
// entry is given a stand-in window so the whole menu shows.
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "app/Formulario.Principal.h"
#include "widgets/Formulario.Registro.h"
#include "widgets/Sistema.Formulario.Aguarde.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QString gPasta;
QString gSufixo;

void doGrava(QWidget *aJanela, const QString &aNome) {
  const QString arquivo = QDir(gPasta).filePath(aNome + gSufixo + ".png");
  aJanela->grab().save(arquivo);
  QTextStream(stdout) << arquivo << "\n";
}

void doEspera(int aMs) {
  QEventLoop laco;
  QTimer::singleShot(aMs, &laco, &QEventLoop::quit);
  laco.exec();
}
} // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  gPasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(gPasta);
  const QRect tela = QGuiApplication::primaryScreen()->geometry();
  gSufixo = QStringLiteral("-%1x%2").arg(tela.width()).arg(tela.height());

  // No database here: the start-up upgrade's error alert is answered at once.
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  Tdm &modulo = Tdm::doCria();
  app.setStyleSheet(modulo.doEstiloEditores());
  for (const TItemMenu &item : TfrmPrincipal::doItensMenu()) {
    if (item.Formulario.isEmpty()) continue;
    const QString legenda = item.LegendaAba;
    TRegistroFormularios::doRegistrar(item.Formulario, [legenda](QWidget *aDono) -> QWidget * {
      if (legenda.isEmpty()) return new QDialog(aDono);
      auto *janela = new QWidget(aDono);
      auto *layout = new QVBoxLayout(janela);
      layout->addWidget(new QLabel(legenda, janela), 0, Qt::AlignCenter);
      return janela;
    });
  }

  {
    TfrmPrincipal principal;
    principal.setGeometry(tela);
    principal.show();
    principal.findChild<QToolButton *>("btnEmissores")->click();
    principal.findChild<QToolButton *>("btnTransportadoras")->click();
    doEspera(200);
    doGrava(&principal, QStringLiteral("principal-menu-largo"));
    principal.doAlternaMenu();
    doEspera(200);
    doGrava(&principal, QStringLiteral("principal-menu-estreito"));
    principal.doAlternaMenu();
    principal.doExibeSubMenu(true);
    doEspera(200);
    doGrava(&principal, QStringLiteral("principal-cadastros-auxiliares"));
    principal.doExibeSubMenu(false);

    const char *nomes[] = {"danger",   "success",          "warning",         "information",
                           "question", "question-warning", "question-danger", "question-success"};
    for (int tipo = tmDanger; tipo <= tmQuestionSuccess; ++tipo) {
      const QString nome = QStringLiteral("alerta-") + nomes[tipo];
      TfrmWindowsAlert::doDefineGanchoExibicao([nome](TfrmWindowsAlert &dlg) {
        doEspera(100);
        doGrava(&dlg, nome);
        dlg.done(mrCancel);
      });
      TfrmWindowsAlert::doExibeDialog(TipoMensagem(tipo), QStringLiteral("ALERTA"), 0,
                                      QStringLiteral("Selecione uma Empresa Emissora !"));
    }
    TfrmWindowsAlert::doDefineGanchoExibicao([](TfrmWindowsAlert &dlg) {
      doEspera(100);
      doGrava(&dlg, QStringLiteral("alerta-cinco-linhas"));
      dlg.done(mrCancel);
    });
    TfrmWindowsAlert::doExibeDialog(
        tmDanger, QStringLiteral("ERRO"), 0,
        QStringLiteral("[CONFIGURAÇÃO NF-E]\r\n[ERRO AO CONSULTAR EMPRESA]\r\nRejeição: "
                       "Certificado digital vencido.\r\nVerifique o cadastro do emissor.\r\n"
                       "Código 280."));
    TfrmWindowsAlert::doDefineGanchoExibicao([](TfrmWindowsAlert &dlg) {
      dlg.tmrTempoTimer();
      doEspera(100);
      doGrava(&dlg, QStringLiteral("alerta-temporizado"));
      dlg.done(mrCancel);
    });
    TfrmWindowsAlert::doExibeDialog(tmInformation, QStringLiteral("STATUS DO SERVIÇO"), 20,
                                    QStringLiteral("107 - Serviço em Operação"));
    TfrmWindowsAlert::doDefineGanchoExibicao(nullptr);

    TfrmAguarde::AguardeProcessamento(QStringLiteral("Importando clientes ..."));
    doEspera(200);
    doGrava(TfrmAguarde::Instancia(), QStringLiteral("aguarde"));
    TfrmAguarde::Fechar();
  }
  TfrmAguarde::doLibera();
  Tdm::doLibera();
  return 0;
}
