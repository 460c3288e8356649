// TfrmIbptDownload: fetches the installation's IBPT file from the update server, reads it and
// replaces TB_IBPT, on a background task started by a 2-second timer. The task works on a
// connection of its own; every window update (log, progress, counts, the error dialog) is
// handed to the interface thread. The close image is refused while the task runs.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QDialog>
#include <atomic>
#include <functional>
#include <thread>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTimer;

class TfrmIbptDownload : public QDialog {
  Q_OBJECT
public:
  explicit TfrmIbptDownload(QWidget *aPai = nullptr);
  ~TfrmIbptDownload() override;

  // Rows before the update ("Qtde Atual: "), set by the list window.
  int fQtdeAtual = 0;
  // Rows after it ("Qtde Atualizada: "), -1 until the table was reloaded.
  int fQtdeAtualizada = -1;
  // The connection the task writes through, made on the task's thread.
  std::function<iConexaoPtr()> fFabricaConexao;

  QLabel *lblQtdeAtual = nullptr;
  QLabel *lblQtdeAtualizada = nullptr;
  QProgressBar *pbProgresso = nullptr;
  QPlainTextEdit *mmLog = nullptr;
  QTimer *tmrIniciar = nullptr;
  QLabel *imgFechar = nullptr;

  bool IsExecutando() const { return fExecutando; }
  // The close image: refused while the task runs.
  void reject() override;

signals:
  // The task ended: with an empty text on success, otherwise its error.
  void Finalizado(const QString &aErro);

protected:
  void showEvent(QShowEvent *aEvento) override;
  bool eventFilter(QObject *aObjeto, QEvent *aEvento) override;

private:
  void doIniciar();
  void doTarefa();
  void doLog(const QString &aLinha);
  void doAoFinalizar(const QString &aErro);

  std::thread fTarefa;
  std::atomic<bool> fExecutando{false};
  bool fIniciado = false;
};
