// The client register: the list ("Duplicar", "IMPORTAR VIA XML" with the wait window and the
// counters) and the edit window with the person-kind labels, both address groups with their
// postal-code look-ups, the company look-up and the emitter selector (enabled only for a
// duplicate).
#pragma once

#include "widgets/Formulario.PadraoCadastro.h"
#include "widgets/Formulario.PadraoConsulta.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

class TfrmClienteCadastro : public TfrmPadraoCadastro {
  Q_OBJECT
public:
  explicit TfrmClienteCadastro(QWidget *aPai = nullptr);

  void doConsultaCnpj();
  // aEntrega: the delivery group's postal code, else the main one.
  void doConsultaCep(bool aEntrega);
  // "CNPJ"/"Inscrição Estadual" or "CPF"/"RG" by the "Pessoa Jurídica" box.
  void doAplicaTipoPessoa();

  QComboBox *cbxEmpresa() const { return fEmpresa; }
  QLabel *lblStatus() const { return fLblStatus; }

protected:
  void doAoCarregar() override;
  void doValidar() override;
  void doGravarRegistro() override;

private:
  QLineEdit *Editor(const char *aNome) const;
  void doExecuta(const std::function<void()> &aAcao);
  QComboBox *fEmpresa = nullptr;
  QCheckBox *fJuridica = nullptr;
  QLabel *fLblStatus = nullptr;
  QStringList fAvisos;
};

class TfrmClientesConsulta : public TfrmPadraoConsulta {
  Q_OBJECT
public:
  explicit TfrmClientesConsulta(QWidget *aPai = nullptr);
  void doImportarXml();
  void doDuplicarCliente();

protected:
  void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) override;
  TfrmPadraoCadastro *doCriaCadastro() override { return new TfrmClienteCadastro(this); }
  void doNovoRegistro(TTabelaMemoria *aCDS) override;
  void doExcluirRegistro(TTabelaMemoria *aCDS) override;
};
