// TfrmWindowsAlert: the one dialog through which the program shows errors, notices and
// confirmations: a borderless modal band as wide as the screen, coloured by its kind, with a
// bold title, a centred message and one ("OK") or two ("SIM"/"NÃO") framed choices.
// At most one instance exists; every call releases the previous, already closed one.
//
// Automated tests answer the dialog without a person through doDefineProximaResposta
// (the dialog is built but not shown) or doDefineGanchoExibicao (the dialog is shown and
// the hook runs from the event loop, e.g. to press keys). Every call is recorded in
// doHistorico so tests can check what the user would have read. On the headless
// "offscreen" platform a dialog with neither answers mrCancel at once (with a warning).
#pragma once

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>

class QLabel;
class QTextEdit;
class QTimer;
class QWidget;

enum TipoMensagem {
  tmDanger = 0,
  tmSuccess = 1,
  tmWarning = 2,
  tmInformation = 3,
  tmQuestion = 4,
  tmQuestionWarning = 5,
  tmQuestionDanger = 6,
  tmQuestionSuccess = 7
};

// Modal results of the dialog; callers of the confirmations take only mrYes as consent.
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrYes = 6;
inline constexpr int mrNo = 7;

struct TAlertaExibido {
  TipoMensagem Tipo;
  QString Titulo;
  QString Mensagem;
  int Resultado;
};

class TfrmWindowsAlert : public QDialog {
  Q_OBJECT
public:
  using TGanchoExibicao = std::function<void(TfrmWindowsAlert &aDialogo)>;

  static void doExibeDialogDanger(const QString &ATitulo, const QString &AMensagem);
  static void doExibeDialogSuccess(const QString &ATitulo, const QString &AMensagem);
  static void doExibeDialogWarning(const QString &ATitulo, const QString &AMensagem);
  static void doExibeDialogInformation(const QString &ATitulo, const QString &AMensagem);
  static int doExibeConfirmation(const QString &ATitulo, const QString &AMensagem);
  static int doExibeConfirmationWarning(const QString &ATitulo, const QString &AMensagem);
  static int doExibeConfirmationDanger(const QString &ATitulo, const QString &AMensagem);
  static int doExibeConfirmationSuccess(const QString &ATitulo, const QString &AMensagem);
  // A positive AMilisegundos closes the dialog by itself with mrOk (see tmrTempoTimer).
  static int doExibeDialog(TipoMensagem ATipo, const QString &ATitulo, int AMilisegundos,
                           const QString &AMensagem);

  // Test hooks. Queued answers are used one per dialog, in order, without showing it.
  static void doDefineProximaResposta(int aResultado);
  // Runs once per shown dialog, from the event loop, right after it appears.
  static void doDefineGanchoExibicao(TGanchoExibicao aGancho);
  static void doLimpaGanchos();
  static const QList<TAlertaExibido> &doHistorico();
  static void doLimpaHistorico();
  // The instance of the last call (kept after it closed, until the next call).
  static TfrmWindowsAlert *doUltimaInstancia();

  // Height of the dialog for messages of up to 3 lines.
  static constexpr int ALTURA_PADRAO = 250;
  static int doContaLinhas(const QString &aTexto);
  static QColor doCorDoTipo(TipoMensagem aTipo);

  TipoMensagem Tipo() const { return fTipo; }
  bool IsSimFocado() const { return fSimFocado; }
  int Restante() const { return fRestante; }

  // Each second of the timed variant: counts down on the first choice, closes with mrOk.
  void tmrTempoTimer();

protected:
  void keyPressEvent(QKeyEvent *aEvento) override;
  bool eventFilter(QObject *aObjeto, QEvent *aEvento) override;
  void showEvent(QShowEvent *aEvento) override;
  void closeEvent(QCloseEvent *aEvento) override;
  void reject() override;

private:
  explicit TfrmWindowsAlert(QWidget *aPai = nullptr);
  void doMonta(TipoMensagem ATipo, const QString &ATitulo, int AMilisegundos,
               const QString &AMensagem);
  void doPosicionaEscolhas();
  void doFocaSim(bool aSim);
  void doDesenhaEscolhas();
  bool IsDuasEscolhas() const;

  TipoMensagem fTipo = tmDanger;
  bool fSimFocado = true;
  QLabel *fSobMouse = nullptr;
  int fRestante = 0;
  QDateTime fFim;

  QWidget *pnlTitulo = nullptr;
  QLabel *imgIcone = nullptr;
  QLabel *lblTitulo = nullptr;
  QTextEdit *memMensagem = nullptr;
  QWidget *pnlRodape = nullptr;
  QLabel *lblSim = nullptr;
  QLabel *lblNao = nullptr;
  QTimer *tmrTempo = nullptr;
  QPoint fPontoArraste;
  bool fArrastando = false;
};
