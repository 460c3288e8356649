// TfrmNfeMensagemStatus: the single progress window that follows the NF-e engine. Borderless,
// centred, in the application's header blue, with one centred label ("INICIANDO ..."). While it
// exists every other top-level window of the application is disabled, so no second engine
// operation can start. doInstalaDialogosNfe hands it and the alert dialogs to TdmNFe.
#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class TdmNFe;

class TfrmNfeMensagemStatus : public QDialog {
  Q_OBJECT
public:
  static void MensagemStatus(const QString &aTitulo, const QString &aMensagem);
  static void Fechar();
  static TfrmNfeMensagemStatus *Instancia();
  QLabel *lblMensagem() const { return fLabel; }

private:
  TfrmNfeMensagemStatus();
  QLabel *fLabel;
  QList<QPointer<QWidget>> fDesabilitadas;
};

// Connects TdmNFe's progress and dialog hooks to the program's windows, and its print-outs to
// the preview window.
void doInstalaDialogosNfe(TdmNFe &aModulo);
