// TfrmSplash: the start-up window. Its loading steps run once, when it is first shown
// (doCarregar): emitters, default emitter, update check, settings file, cClassTrib table,
// IBPT table. Three of them are fatal; then the program ends without a main window.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;

class TfrmSplash : public QWidget {
  Q_OBJECT
public:
  explicit TfrmSplash(QWidget *aPai = nullptr);

  // Runs every loading step; false when a fatal one failed (the program must end).
  bool doCarregar();

  // The cClassTrib table's own update (installed by its register): answers whether an
  // update is due, and runs it. Unset: the step only shows its text.
  struct TAtualizacaoCClassTrib {
    std::function<bool()> PodeAtualizar;
    std::function<void()> Atualizar;
  };
  static TAtualizacaoCClassTrib &AtualizacaoCClassTrib();

  // Before the start-up upgrade: opens the program's database. A missing settings file
  // answers false at once (the splash ends the program at its settings-file step); a
  // database that cannot be opened is explained in Portuguese (which file, what to do),
  // with the driver's text as detail, through aMostra (default: the "ERRO" alert).
  static bool doAbreBanco(std::function<void(const QString &aTitulo, const QString &aTexto)>
                              aMostra = {});
  static QString doExplicaFalhaBanco(const QString &aDatabase, const QString &aDetalhe);
  static bool IsIniPresente();

  // Every status text shown, in order (tests, benchmark).
  const QStringList &Historico() const { return fHistorico; }
  // Called after each position's work (screenshots, benchmark).
  std::function<void(int aPosicao)> fAoAvancar;

  QProgressBar *pbProgresso = nullptr;
  QLabel *lblStatus = nullptr;
  QLabel *lblVersao = nullptr;

private:
  void doStatus(const QString &aTexto, bool aErro = false);
  void doPausa(int aMs);
  bool doPasso(int aPosicao); // false: fatal

  QStringList fHistorico;
  QString fErroEmissores;
};
