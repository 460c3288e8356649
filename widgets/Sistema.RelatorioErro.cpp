/*
 * Goes through the pending crash reports at start-up, asking the user about them through a
 * callback and showing the wait window after a Yes. It returns silently when there are no reports
 * or no mail settings.
 */
#include "widgets/Sistema.RelatorioErro.h"

#include "core/Helper.Crash.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Sistema.Formulario.Aguarde.h"

void doOfereceRelatoriosDeErro() {
  if (THelperCrash::doRelatoriosPendentes().isEmpty()) return;
  THelperCrash::TEnvioRelatorio envio;
  if (!THelperCrash::doConfigEnvioPadrao(envio)) return;
  QString erro;
  THelperCrash::doOfereceRelatoriosPendentes(
      envio,
      [](const QString &) {
        const bool enviar =
            TfrmWindowsAlert::doExibeConfirmation(
                QStringLiteral("RELATÓRIO DE ERRO"),
                QStringLiteral("O sistema foi encerrado por um erro na última execução.\r\n\r\n"
                               "Deseja enviar o relatório do erro para o suporte ?")) == mrYes;
        if (enviar && TfrmAguarde::Instancia())
          TfrmAguarde::AguardeProcessamento(QStringLiteral("Enviando relatório de erro ..."));
        return enviar;
      },
      &erro);
  // The wait window stays on top of others, so it is hidden before the alert opens.
  if (TfrmAguarde::Instancia()) TfrmAguarde::Fechar();
  if (!erro.isEmpty()) TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), erro);
}
