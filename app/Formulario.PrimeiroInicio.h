// TfrmPrimeiroInicio: shown at start-up, before anything connects, when the program has no
// database to open: no settings file (a new installation), settings that name no database,
// or settings that name a database file that is not there. It says what is missing and
// offers two ways on: create the embedded database here (the creation `velarix db init`
// runs, TCriacaoBanco::doInitPadrao, with its progress on screen), or open "Configurações"
// to point at a database server. Either way the start goes on once a database is named and
// present; closing the window ends the program. What happened goes to Log/logInicio.txt.
//
// Tests drive it without a person through doDefineGanchoExibicao (runs from the event loop
// once the window is on screen, e.g. to press its buttons); on the headless "offscreen"
// platform the window with no hook answers "Sair" at once (with a warning), as the alert
// dialog does.
#pragma once

#include "db/Banco.Criacao.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TfrmPrimeiroInicio : public QDialog {
  Q_OBJECT
public:
  using TGanchoExibicao = std::function<void(TfrmPrimeiroInicio &aJanela)>;

  explicit TfrmPrimeiroInicio(const TCriacaoBanco::TSituacaoBanco &aSituacao,
                              QWidget *aPai = nullptr);

  // Entry sequence: true when the start may go on (nothing was missing, the database was
  // created, or the settings now name one); false when the user left.
  static bool doExecuta();

  static void doDefineGanchoExibicao(TGanchoExibicao aGancho);
  static void doLimpaGanchos();

  // The texts of what is missing, for the window and the log.
  static QString doTituloFalta(const TCriacaoBanco::TSituacaoBanco &aSituacao);
  static QString doTextoFalta(const TCriacaoBanco::TSituacaoBanco &aSituacao);
  // One time-stamped line into Log/logInicio.txt (a failing log never stops the start).
  static void doGravaLog(const QString &aTexto);

  // "Criar banco de dados aqui": true when the database was created (the window accepts).
  bool doCriarBanco();
  // "Configurações": the settings window, modal; afterwards the window accepts when the
  // settings name a database that is there, else it shows what is still missing.
  void doAbreConfiguracoes();

  const TCriacaoBanco::TSituacaoBanco &Situacao() const { return fSituacao; }
  // Every progress text of the creation, in order.
  const QStringList &Progresso() const { return fProgresso; }

  QLabel *lblTitulo = nullptr;
  QLabel *lblMensagem = nullptr;
  QLabel *lblCriarBanco = nullptr;
  QLabel *lblConfiguracoes = nullptr;
  QPushButton *btnCriarBanco = nullptr;
  QPushButton *btnConfiguracoes = nullptr;
  QPushButton *btnSair = nullptr;
  QProgressBar *pbProgresso = nullptr;
  QLabel *lblProgresso = nullptr;
  QPlainTextEdit *memProgresso = nullptr;

protected:
  void showEvent(QShowEvent *aEvento) override;
  void reject() override; // not while the database is being created

private:
  void doMostraSituacao();
  void doHabilita(bool aHabilitado);

  TCriacaoBanco::TSituacaoBanco fSituacao;
  QStringList fProgresso;
  bool fTrabalhando = false;
};
