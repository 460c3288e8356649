// TfrmNfeEmailContador ("ENVIAR XML PARA CONTABILIDADE"): the accountant's mail of the current
// emitter, opened modally from the main window's "E-mail Contador". The month (list) and year
// (spin) choose the period; "ENVIAR MENSAL" mails the month's zips and listings, "ENVIAR
// RELATÓRIO ANUAL" the year's listing, "RELATÓRIO NF-e" previews one listing, "ATUALIZAR
// CONFIGURAÇÕES SMTP" stores the makers' service SMTP settings in the emitter. Everything it
// does is TContadorNfe's; the status label follows the zips and the mail's steps.
#pragma once

#include <QDate>
#include <QDialog>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class TReport;
struct TConfigEnvioSmtp;

class TfrmNfeEmailContador : public QDialog {
  Q_OBJECT
public:
  explicit TfrmNfeEmailContador(QWidget *aPai = nullptr);
  ~TfrmNfeEmailContador() override;

  QLineEdit *edtEmailContabilidade, *edtCopia, *edtAssunto;
  QPlainTextEdit *mmoCorpo;
  QListWidget *lstMeses;
  QSpinBox *edtAno;
  QLabel *lblStatus;
  QPushButton *btnEnviarMensal, *btnEnviarAnual, *btnAtualizarSmtp, *btnRelatorio;
  QMenu *mnuRelatorio;
  QAction *actNfeAutorizadas, *actNfeCanceladas, *actInutilizacoes, *actRelatorioAnual;

  // The chosen month (1..12) and year.
  int Mes() const;
  int Ano() const;

  // The actions of the buttons and of the report menu (aTipo "E", "C", "I" or "A").
  void doEnviarMensal();
  void doEnviarAnual();
  void doAtualizarSmtp();
  void doRelatorio(const QString &aTipo);
  // Fills the fields from the emitter and proposes the previous month (done when first shown).
  void doPreencher();

  // Replaceable for tests: today's date, the reachability check of the emitter's SMTP server
  // (by default a real connection attempt to its host and port) and the listing preview (by
  // default the report preview window).
  static std::function<QDate()> Hoje;
  static std::function<bool(const TConfigEnvioSmtp &)> VerificaServidorSmtp;
  static std::function<void(const TReport &, const QString &aTitulo)> MostraRelatorio;

protected:
  void showEvent(QShowEvent *aEvento) override;

private:
  void doEnviar(const QStringList &aArquivos);
  void doStatus(const QString &aTexto);
  bool IsOnline();
  bool fPreenchido = false;
};
