// The list and edit windows of the small registers: carriers, units of measure, CFOP,
// natures of operation and invoice footer messages. Each runs its register service (the
// same search, checks and save as `velarix cadastro`).
#pragma once

#include "widgets/Formulario.PadraoCadastro.h"
#include "widgets/Formulario.PadraoConsulta.h"

// Declares five pairs of windows, each an edit form built on TfrmPadraoCadastro and a list form
// built on TfrmPadraoConsulta. A list overrides the search and delete hooks and supplies its edit
// form through doCriaCadastro; the edit form overrides the validation and save hooks. The bases
// hold the common interface, so a change of a hook's signature there has to be followed in every
// pair here. Two of the lists also replace the handling of a new row.
class QComboBox;
class QLineEdit;
class QPushButton;

// The only edit form of the five with look-ups, a load hook and widget pointers of its own. The
// look-ups are public, so code outside the class can start them without a click.
class TfrmTransportadoraCadastro : public TfrmPadraoCadastro {
  Q_OBJECT
public:
  explicit TfrmTransportadoraCadastro(QWidget *aPai = nullptr);
  // Company look-up by the document's text; postal-code look-up.
  void doConsultaCnpj();
  void doConsultaCep();
  // Hands out the form's own pointer; it is null as long as nothing has assigned fLblStatus.
  QLabel *lblStatus() const { return fLblStatus; }

protected:
  void doAoCarregar() override;
  void doValidar() override;
  void doGravarRegistro() override;

private:
  void doSelecionaCidade(int aCodigo);
  // Plain pointers that start null. The class declares no destructor, so the widgets are not
  // deleted here; in Qt that normally falls to their parent.
  QLabel *fLblStatus = nullptr;
  QComboBox *fCidade = nullptr;
  QLineEdit *fCep = nullptr;
  QLineEdit *fCnpj = nullptr;
};

class TfrmTransportadoraConsulta : public TfrmPadraoConsulta {
  Q_OBJECT
public:
  explicit TfrmTransportadoraConsulta(QWidget *aPai = nullptr);

protected:
  void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) override;
  // Each call allocates another form and passes it the list as parent.
  TfrmPadraoCadastro *doCriaCadastro() override { return new TfrmTransportadoraCadastro(this); }
  void doExcluirRegistro(TTabelaMemoria *aCDS) override;
};

class TfrmUnidadeMedidaCadastro : public TfrmPadraoCadastro {
  Q_OBJECT
public:
  explicit TfrmUnidadeMedidaCadastro(QWidget *aPai = nullptr);

protected:
  void doValidar() override;
  void doGravarRegistro() override;
};

class TfrmUnidadeMedidaConsulta : public TfrmPadraoConsulta {
  Q_OBJECT
public:
  explicit TfrmUnidadeMedidaConsulta(QWidget *aPai = nullptr);

protected:
  void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) override;
  // Returning the base type lets the caller work through the common interface without knowing the
  // concrete form.
  TfrmPadraoCadastro *doCriaCadastro() override { return new TfrmUnidadeMedidaCadastro(this); }
  void doExcluirRegistro(TTabelaMemoria *aCDS) override;
};

class TfrmCfopCadastro : public TfrmPadraoCadastro {
  Q_OBJECT
public:
  explicit TfrmCfopCadastro(QWidget *aPai = nullptr);

protected:
  void doValidar() override;
  void doGravarRegistro() override;
};

class TfrmCfopConsulta : public TfrmPadraoConsulta {
  Q_OBJECT
public:
  explicit TfrmCfopConsulta(QWidget *aPai = nullptr);

protected:
  void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) override;
  TfrmPadraoCadastro *doCriaCadastro() override { return new TfrmCfopCadastro(this); }
  // Replaced here and in the footer message list; the other three lists keep the base's handling.
  void doNovoRegistro(TTabelaMemoria *aCDS) override;
  void doExcluirRegistro(TTabelaMemoria *aCDS) override;
};

class TfrmNaturezaOperacaoCadastro : public TfrmPadraoCadastro {
  Q_OBJECT
public:
  explicit TfrmNaturezaOperacaoCadastro(QWidget *aPai = nullptr);

protected:
  void doValidar() override;
  void doGravarRegistro() override;
};

class TfrmNaturezaOperacaoConsulta : public TfrmPadraoConsulta {
  Q_OBJECT
public:
  explicit TfrmNaturezaOperacaoConsulta(QWidget *aPai = nullptr);

protected:
  void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) override;
  TfrmPadraoCadastro *doCriaCadastro() override { return new TfrmNaturezaOperacaoCadastro(this); }
  void doExcluirRegistro(TTabelaMemoria *aCDS) override;
};

class TfrmMensagemRodapeCadastro : public TfrmPadraoCadastro {
  Q_OBJECT
public:
  explicit TfrmMensagemRodapeCadastro(QWidget *aPai = nullptr);

protected:
  void doValidar() override;
  void doGravarRegistro() override;
};

class TfrmMensagemRodapeConsulta : public TfrmPadraoConsulta {
  Q_OBJECT
public:
  explicit TfrmMensagemRodapeConsulta(QWidget *aPai = nullptr);

protected:
  void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) override;
  TfrmPadraoCadastro *doCriaCadastro() override { return new TfrmMensagemRodapeCadastro(this); }
  void doNovoRegistro(TTabelaMemoria *aCDS) override;
  void doExcluirRegistro(TTabelaMemoria *aCDS) override;
};
