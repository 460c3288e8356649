// TfrmAguarde: the wait window of long operations, a blue band as wide as the screen with an
// activity indicator, "por favor, aguarde ..." and the current step. One instance, created
// at start-up (or on first use) and only shown and hidden afterwards. The operations work
// on the user-interface thread and keep it painting by pumping pending window messages.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class TIndicadorAtividade;

class TfrmAguarde : public QDialog {
  Q_OBJECT
public:
  using TProcedimento = std::function<void()>;

  // Creates the single instance (entry sequence); later calls return the same one.
  static TfrmAguarde *doCria();
  static TfrmAguarde *Instancia();
  // Releases the instance (end of the program, tests).
  static void doLibera();

  // Shows AMessage ("Processando ..." when empty) without blocking and lets it paint.
  static void AguardeProcessamento(const QString &AMessage);
  // Shows AMessage, runs AProc here and hides the window again, also when AProc raises.
  static void AguardeProcessamento(const QString &AMessage, const TProcedimento &AProc);
  // Shows AMessage and runs AProc as a task of the shared thread pool. The window is hidden
  // once the task has started and again, through the interface thread, when it ends. An
  // error of AProc is shown in the "ERRO" alert.
  static void AguardeProcessamentoThread(const QString &AMessage, const TProcedimento &AProc);
  static void Fechar();
  // aSegundo*1000+1 rounds (31 for 0) of a 1 ms pause followed by pending window messages.
  static void SleepNoFreeze(int aSegundo);

  QString Mensagem() const;

private:
  explicit TfrmAguarde(QWidget *aPai = nullptr);
  void doExibe(const QString &AMessage);

  QLabel *lblAguarde = nullptr;
  QLabel *lblMensagem = nullptr;
  TIndicadorAtividade *aiIndicador = nullptr;
};
