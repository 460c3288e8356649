// The event dialogs of an invoice, opened modally from the invoice list on its selected row:
// cancellation (counter label, blinking deadline warning), correction letter (pre-filled with
// the last letter), number voiding (with its history page) and the event history. Every failure
// is shown as the danger dialog "ERRO" and the dialog stays open.
#pragma once

#include <QDateTime>
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableView;
class QTimer;
class TTabelaMemoria;

// The list row a dialog works on.
struct TLinhaNfe {
  int Numero = 0;
  int Serie = 0;
  QString Ambiente; // the row's AMBIENTE
  QString Chave;
  QString Cliente;
  QDateTime DhRecbto;
};

// Shared by the dialogs: the check before the event is sent to SEFAZ (by default a real
// connection attempt to the host of the named web service; tests replace it) and the counter
// text.
struct TDialogosEventoNfe {
  static std::function<bool(const QString &aServico)> VerificaSefaz;
  // "* Faltam 15 caracteres no Motivo" ... for the trimmed length of aTexto.
  static QString TextoContador(const QString &aTexto);
};

class TfrmNfeCancelamento : public QDialog {
  Q_OBJECT
public:
  // aAberturaEm: when the list opened the dialog (the deadline warning compares it).
  TfrmNfeCancelamento(const TLinhaNfe &aLinha, const QDateTime &aAberturaEm, QWidget *aPai = nullptr);
  QPlainTextEdit *mmoMotivo;
  QLabel *lblContador;
  QLabel *lblAvisoPrazo;
  QPushButton *btnCancelarNFe;
  QPushButton *btnImprimir;
  QTimer *tmrPisca;

private:
  void doCancelar();
  TLinhaNfe fLinha;
};

class TfrmNfeCartaCorrecao : public QDialog {
  Q_OBJECT
public:
  explicit TfrmNfeCartaCorrecao(const TLinhaNfe &aLinha, QWidget *aPai = nullptr);
  QPlainTextEdit *mmoCorrecao;
  QPushButton *btnEnviar;
  QPushButton *btnImprimir;

protected:
  void showEvent(QShowEvent *aEvento) override;

private:
  void doEnviar();
  TLinhaNfe fLinha;
  bool fPreenchido = false;
};

class TfrmNfeInutilizacao : public QDialog {
  Q_OBJECT
public:
  explicit TfrmNfeInutilizacao(QWidget *aPai = nullptr);
  QTabWidget *pgcPaginas;
  QSpinBox *edtAno, *edtSerie, *edtNumInicial, *edtNumFinal;
  QPlainTextEdit *mmoMotivo;
  QLabel *lblContador;
  QPushButton *btnEnviar;
  QPushButton *btnImprimir;
  QTableView *grdHistorico;
  TTabelaMemoria *cdsHistorico;

protected:
  void showEvent(QShowEvent *aEvento) override;

private:
  void doEnviar();
  void doAtualizaImprimir();
};

class TfrmNfeHistoricoEventos : public QDialog {
  Q_OBJECT
public:
  explicit TfrmNfeHistoricoEventos(const TLinhaNfe &aLinha, QWidget *aPai = nullptr);
  QTableView *grdEventos;
  QPushButton *btnImprimir;
  TTabelaMemoria *cdsEventos;

private:
  TLinhaNfe fLinha;
};
