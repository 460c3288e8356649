// The emitter register: the list (totals line, "Inativar", inactive rows in light red,
// deletion refused while invoices exist) and the edit window with its pages "Cadastro",
// "Configurações NF-e" and "Servidor de E-mail": company and postal-code look-ups, logo,
// A1/A3 certificate load and test, SMTP test e-mail and the SMTP settings request.
#pragma once

#include "widgets/Formulario.PadraoCadastro.h"
#include "widgets/Formulario.PadraoConsulta.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

class TfrmEmissoresCadastro : public TfrmPadraoCadastro {
  Q_OBJECT
public:
  explicit TfrmEmissoresCadastro(QWidget *aPai = nullptr);

  void doConsultaCnpj();
  void doConsultaCep();
  void doEscolheLogo();
  void doCarregaCertificado();
  void doTestaCertificado();
  void doTestaEmail();
  void doAtualizaSmtp();

  QTabWidget *pgcPrincipal() const { return fPaginas; }
  QLabel *lblStatus() const { return fLblStatus; }
  QLabel *lblStatusEmail() const { return fLblStatusEmail; }
  // Every text the e-mail status line showed during the last test, in order.
  const QStringList &EtapasEmail() const { return fEtapasEmail; }

protected:
  void doAoCarregar() override;
  void doValidar() override;
  void doGravarRegistro() override;

private:
  QLineEdit *Editor(const char *aNome) const;
  void doExecuta(const std::function<void()> &aAcao);
  // True when there is no problem with the certificate, or the user, asked, keeps it.
  static bool IsUsaCertificado(const QString &aProblema);
  QTabWidget *fPaginas = nullptr;
  QLabel *fLblStatus = nullptr;
  QLabel *fLblStatusEmail = nullptr;
  QComboBox *fCrt = nullptr;
  QComboBox *fVersao = nullptr;
  QComboBox *fSslLib = nullptr;
  QComboBox *fSslType = nullptr;
  QComboBox *fTipoCertificado = nullptr;
  QCheckBox *fSmtpSsl = nullptr;
  QCheckBox *fSmtpTls = nullptr;
  QStringList fEtapasEmail;
};

class TfrmEmissoresConsulta : public TfrmPadraoConsulta {
  Q_OBJECT
public:
  explicit TfrmEmissoresConsulta(QWidget *aPai = nullptr);
  QLabel *lblTotais() const { return fLblTotais; }
  void doInativar();
  void doExcluirEmissor();

protected:
  void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) override;
  TfrmPadraoCadastro *doCriaCadastro() override { return new TfrmEmissoresCadastro(this); }
  void doNovoRegistro(TTabelaMemoria *aCDS) override;
  void doExcluirRegistro(TTabelaMemoria *aCDS) override;

private:
  void doTotaliza();
  QLabel *fLblTotais = nullptr;
};
