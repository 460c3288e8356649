// TfrmAtualizacao: "FERRAMENTA DE ATUALIZAÇÃO". Three buttons update the program (with
// the database script), the report layouts or the schemas from the update server, each
// through the updater engine: signed descriptor, package digests, safe unpacking. A
// download shows its progress; the check box marks this computer as the database host.
#pragma once

#include <QDialog>
#include <QStringList>
#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class TSistemaAtualizacao;

class TfrmAtualizacao : public QDialog {
  Q_OBJECT
public:
  explicit TfrmAtualizacao(QWidget *aPai = nullptr);

  void doAtualizarSistema();
  void doAtualizarLayout();
  void doAtualizarSchemas();
  // Download progress: start, each notice, end; true at the end when complete.
  bool doProgressoDownload(qint64 aRecebido, qint64 aTotal);

  QPushButton *btnAtualizarSistema, *btnAtualizarLayout, *btnAtualizarSchemas;
  QCheckBox *ckbServidor;
  QLabel *lblStatus;
  QProgressBar *pbDownload;

  // Restart after the program file was replaced (default: start it and quit). Tests
  // replace it.
  static std::function<void(const QString &aPrograma)> &Reinicio();

private:
  std::shared_ptr<TSistemaAtualizacao> doCriaMotor(QStringList &aErros);
  bool IsComInternet(const std::shared_ptr<TSistemaAtualizacao> &aMotor);
  void doAtualizaPacote(const QString &aSecao, const QString &aDescompactando,
                        const QString &aStatusFim, const QString &aMensagemFim);
  qint64 fTotalAnunciado = -1;
};
