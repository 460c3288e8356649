// TfrmNfeConsulta: the invoice list of the current emitter with every invoice action (grid
// button columns and the "OUTRAS AÇÕES" menu), each allowed by the row's status
// (TRegrasConsultaNfe) and behind its gates (inactive emitter, connectivity). When it becomes
// active it shows the notices of client e-mails that failed for good on the worker thread.
// Also here: the client e-mail dialog, the support adjustment and the online validation.
#pragma once

#include "issuing/Consulta.Nfe.h"
#include "widgets/Formulario.PadraoConsulta.h"

#include <QDateTime>
#include <QDialog>
#include <functional>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSpinBox;

class TfrmNfeConsulta : public TfrmPadraoConsulta {
  Q_OBJECT
public:
  explicit TfrmNfeConsulta(QWidget *aPai = nullptr);

  QSpinBox *edtQtdeRegistros;
  QPushButton *btnOutrasAcoes;
  QMenu *mnuOutrasAcoes;
  QAction *actEnviarCartaCorrecao, *actImprimirCartaCorrecao, *actConsultarNFe,
      *actConsultarNFeSefaz, *actConsultarEventos, *actImprimirCancelamento, *actInutilizar,
      *actValidarOnline, *actExportarXml, *actStatusSefaz, *actAjusteSuporte;

  // Runs an action on the current row as its button or menu entry does; nothing when the
  // row's status does not allow it.
  void doAcao(TAcaoNfe aAcao);
  // Enables the menu entries for the current row.
  void doAtualizaAcoes();
  // Shows (once) the notices of e-mails that could not be delivered.
  void doMostraAvisosEmail();

  // "INCLUIR": after the inactive-emitter guard, a new row with the defaults of a new invoice
  // opens the entry form.
  void doIncluir() override;

  // Replaceable for tests: the clock and the check before a SEFAZ call (by default a real
  // connection attempt to the host of the named web service, TdmNFe::IsSefazAcessivel).
  static std::function<QDateTime()> Agora;
  static std::function<bool(const QString &aServico)> VerificaSefaz;

protected:
  void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) override;
  void doExcluirRegistro(TTabelaMemoria *aCDS) override;
  // The entry form for the current emitter (its CRT and whether it fills the IBS/CBS groups);
  // "Editar" on an invoice past typing is refused.
  TfrmPadraoCadastro *doCriaCadastro() override;
  // Defaults of a new invoice: number and series for the emitter's environment, status "A",
  // now as issue and exit time, a fresh numeric code.
  void doNovoRegistro(TTabelaMemoria *aCDS) override;
  bool event(QEvent *aEvento) override;

private:
  QString Letra() const;
  bool IsOnline(const QString &aServico);
  void doExecuta(TAcaoNfe aAcao);
  void doDanfe();

  bool fIncluindo = false;
};

class TfrmNfeEmailCliente : public QDialog {
  Q_OBJECT
public:
  TfrmNfeEmailCliente(int aNumero, int aSerie, const QString &aCliente, const QString &aEmailCliente,
                      QWidget *aPai = nullptr);
  QLineEdit *edtDestinatario, *edtCopia;
  QPushButton *btnEnviar;
  void doEnviar();

private:
  int fNumero, fSerie;
};

class TfrmAjusteSuporteTecnico : public QDialog {
  Q_OBJECT
public:
  TfrmAjusteSuporteTecnico(TTabelaMemoria *aLinha, QWidget *aPai = nullptr);
  QLineEdit *edtNumero, *edtChaveAtual, *edtChave, *edtSenha;
  QComboBox *cbxStatusSefaz, *cbxSituacao;
  QPlainTextEdit *mmoXML;
  QPushButton *btnGravar;
  void doGravar();

private:
  int fNumero, fSerie, fCStat;
  QString fSituacao, fChaveAtual;
};
