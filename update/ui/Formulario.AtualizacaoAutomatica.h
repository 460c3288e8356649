// TfrmAtualizacaoAutomatica: the update centre. Lists what the update server offers
// (one report line per pending component) and installs it on request, through the
// updater engine and its checks. In automatic mode (opened by the pending-update notice)
// the search link and the force box are hidden.
#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class TSistemaAtualizacao;

class TfrmAtualizacaoAutomatica : public QDialog {
  Q_OBJECT
  Q_PROPERTY(bool FAutomatica READ IsAutomatica WRITE SetAutomatica)
public:
  explicit TfrmAtualizacaoAutomatica(QWidget *aPai = nullptr);

  bool IsAutomatica() const { return fAutomatica; }
  void SetAutomatica(bool aAutomatica);

  Q_INVOKABLE void ProcurarAtualizacao();
  Q_INVOKABLE void ExecutarAtualizacao();
  // Newest version in the version log; errors as "[UltimaVersaoNoBanco] " + text.
  static QString UltimaVersaoNoBanco();
  // Runs the statements and records aVersao; an error becomes a report line.
  void ExecutaUpdate(const QStringList &AInstrucoes, const QString &aVersao);

  QListWidget *lstRelatorio;
  QWidget *pnlProgresso;
  QLabel *lblProgresso;
  QProgressBar *pbDownload;
  QPushButton *btnBaixar, *btnNaoAtualizar, *btnProcurar;
  QCheckBox *ckbForcar;

private:
  std::shared_ptr<TSistemaAtualizacao> doCriaMotor();
  void doEmAndamento(bool aAndamento);
  bool fAutomatica = false;
};
