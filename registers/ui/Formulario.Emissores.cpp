/*
 * Maintains the companies that issue invoices: an edit window with three pages and a list with its
 * own deletion and inactivation. In the edit window most editors are tied to table fields through
 * Vinculos(), while look-ups and tests run from buttons through doExecuta, which turns exceptions
 * into a dialog. Three engine combos are outside those links: doAoCarregar fills them and
 * doGravarRegistro stores their positions. The certificate actions first copy the editors into the
 * row, because the service works on the row. After a save, deletion or inactivation the emitter
 * list held by dmDados() is loaded again.
 */
#include "registers/ui/Formulario.Emissores.h"

#include "core/Beans.Smtp.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.RequestPadrao.h"
#include "core/Helper.System.h"
#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.Cadastro.h"
#include "registers/Service.Emissor.h"
#include "registers/ui/Cadastro.Comum.h"
#include "registers/ui/Formulario.CertificadoDigital.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace CadastroUi;

namespace {
QPushButton *Botao(QWidget *aPai, const QString &aNome, const QString &aTexto) {
  auto *b = new QPushButton(aTexto, aPai);
  b->setObjectName(aNome);
  return b;
}

// Adds a tab page and returns its grid. The page itself is reached through the grid's
// parentWidget(), which the constructor uses as parent for the buttons and labels it creates by
// hand.
QGridLayout *Pagina(QTabWidget *aPaginas, const QString &aNome, const QString &aTitulo) {
  auto *p = new QWidget(aPaginas);
  p->setObjectName(aNome);
  auto *g = new QGridLayout(p);
  g->setHorizontalSpacing(10);
  g->setVerticalSpacing(6);
  aPaginas->addTab(p, aTitulo);
  return g;
}

// Clears the label when the scope ends, so an early return or an exception leaves no "Consultando
// ..." text behind. The label must outlive the object.
struct TLimpaStatus {
  QLabel *l;
  ~TLimpaStatus() { l->clear(); }
};
} // namespace

// --------------------------------------------------------------------------- edit window

TfrmEmissoresCadastro::TfrmEmissoresCadastro(QWidget *aPai) : TfrmPadraoCadastro(aPai) {
  doDefineTitulo("EMISSORES");
  doDefineTabela(TServiceEmissor::TABELA, TServiceEmissor::CHAVE, TRegraChave::rcBanco);
  fPaginas = new QTabWidget(pnlConteudo());
  fPaginas->setObjectName("pgcPrincipal");
  GradeConteudo()->addWidget(fPaginas, 0, 0);
  TVinculoCampos &v = Vinculos();

  // Page 1: identification and address.
  QGridLayout *g = Pagina(fPaginas, "tabCadastro", "Cadastro");
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtRazaoSocial", "Razão Social", "RAZAO_SOCIAL", 0, 0, 3));
  auto *btnCnpj = Botao(g->parentWidget(), "btnConsultaCnpj", "Consultar CNPJ");
  g->addWidget(btnCnpj, 0, 3, Qt::AlignBottom);
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtNomeFantasia", "Nome Fantasia", "NOME_FANTASIA", 1, 0, 2));
  doSomenteDocumento(doCampo<QLineEdit>(g, v, "edtCnpj", "CNPJ/CPF", "CNPJ", 1, 2));
  doCampo<QLineEdit>(g, v, "edtIe", "Inscrição Estadual", "IE", 1, 3);
  // The limit of 8 leaves room for the digits alone, without a hyphen; doConsultaCep asks for
  // exactly 8.
  doCampo<QLineEdit>(g, v, "edtCep", "CEP", "CEP", 2, 0)->setMaxLength(8);
  auto *btnCep = Botao(g->parentWidget(), "btnConsultaCep", "Consultar CEP");
  g->addWidget(btnCep, 2, 1, Qt::AlignBottom);
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtEndereco", "Rua", "ENDERECO", 3, 0, 2));
  doCampo<QLineEdit>(g, v, "edtNumero", "Número", "NUMERO", 3, 2);
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtComplemento", "Complemento", "COMPLEMENTO", 3, 3));
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtBairro", "Bairro", "BAIRRO", 4, 0));
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtDescCidade", "Cidade", "DESC_CIDADE", 4, 1));
  doCampo<QLineEdit>(g, v, "edtCidade", "Cód. IBGE", "CIDADE", 4, 2);
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtUf", "UF", "UF", 4, 3));
  doCampo<QLineEdit>(g, v, "edtFone", "Fone", "FONE", 5, 0);
  doMinusculas(doCampo<QLineEdit>(g, v, "edtEmail", "E-mail", "EMAIL", 5, 1, 3));
  // Created without a field name: its items come from a table, so doAoCarregar fills it and only
  // then links it to CRT.
  fCrt = doCampo<QComboBox>(g, v, "cbxCrt", "CRT", "", 6, 0, 2);
  doCampo<QLineEdit>(g, v, "edtAliquotaSn", "% Crédito SN", "ALIQUOTA_SN", 6, 2);
  auto *padrao = doCampo<QCheckBox>(g, v, "chkEmissorPadrao", "", "", 6, 3);
  padrao->setText("Emissor Padrão");
  // The last two arguments are the values for checked and unchecked, here 1 and 0. The SSL and TLS
  // boxes use "T" and "F" instead, so the pair has to match the column.
  v.doVincula(padrao, "EMISSOR_PADRAO", 1, 0);
  doCampo<QLineEdit>(g, v, "edtCnpjAutorizado", "CNPJs Autorizados para Download ( separar com \",\" )",
                     "CNPJ_AUTORIZADO", 7, 0, 4);
  g->setRowStretch(8, 1);

  // Page 2: NF-e engine parameters, certificate, DANFE.
  g = Pagina(fPaginas, "tabConfiguracoesNfe", "Configurações NF-e");
  doCampo<QLineEdit>(g, v, "edtSerie", "Série", "SERIE", 0, 0);
  doCampo<QLineEdit>(g, v, "edtNumeroNota", "Nº NF-e Inicial", "NUMERO_NOTA", 0, 1);
  doCampo<QLineEdit>(g, v, "edtSerieInicial", "Nº Série Inicial", "SERIE_INICIAL", 0, 2);
  auto *ambiente = doCampo<QComboBox>(g, v, "cbxAmbiente", "Ambiente", "", 0, 3);
  ambiente->addItem("PRODUÇÃO", "P");
  ambiente->addItem("HOMOLOGAÇÃO", "H");
  v.doVincula(ambiente, "WS_TIPO_AMBIENTE");
  // These three combos get no link to a field. Their items are put in by doAoCarregar and their
  // positions written by doGravarRegistro.
  fVersao = doCampo<QComboBox>(g, v, "cbxVersaoNfe", "Versão NF-e", "", 1, 0);
  fSslLib = doCampo<QComboBox>(g, v, "cbxSslLib", "Biblioteca de Segurança", "", 1, 1);
  fSslType = doCampo<QComboBox>(g, v, "cbxSslType", "Protocolo TLS", "", 1, 2);
  doCampo<QLineEdit>(g, v, "edtTipoEnvio", "Forma de Emissão", "TIPO_ENVIO", 1, 3);
  doCampo<QLineEdit>(g, v, "edtTimeout", "Time-out (ms)", "TIMEOUT", 2, 0);
  doCampo<QLineEdit>(g, v, "edtAguardaRetorno", "Aguardar Retorno (ms)", "AGUARDA_RETORNO", 2, 1);
  auto *tentativas = doCampo<QSpinBox>(g, v, "speNumeroTentativas", "Tentativas", "NUMERO_TENTATIVAS", 2, 2);
  tentativas->setRange(0, 5);
  auto *intervalo = doCampo<QSpinBox>(g, v, "speIntervaloTentativas", "Intervalo (ms)", "INTERVALO_TENTATIVAS", 2, 3);
  // From 1 second to 10 minutes. A QSpinBox stops at 99 unless told otherwise and pulls values
  // into its range, so the range must be set before a record is loaded: a stored 500 would then
  // show as 1000.
  intervalo->setRange(1000, 600000);
  intervalo->setSingleStep(500);
  fTipoCertificado = doCampo<QComboBox>(g, v, "cbxTipoCertificado", "Tipo do Certificado", "", 3, 0);
  // The blank first item stands for a record with no certificate type; doCarregaCertificado
  // refuses to go on while it is selected.
  fTipoCertificado->addItem(QString(), QVariant());
  fTipoCertificado->addItem("A1", "A1");
  fTipoCertificado->addItem("A3", "A3");
  v.doVincula(fTipoCertificado, "TIPO_CERTIFICADO");
  doCampo<QLineEdit>(g, v, "edtCertificadoNumero", "Carregar Certificado", "CERTIFICADO_NUMERO", 3, 1, 2);
  auto *btnCert = Botao(g->parentWidget(), "btnCarregaCertificado", "...");
  g->addWidget(btnCert, 3, 3, Qt::AlignBottom | Qt::AlignLeft);
  auto *senha = doCampo<QLineEdit>(g, v, "edtCertificadoSenha", "Senha do Certificado", "CERTIFICADO_SENHA", 4, 0);
  senha->setEchoMode(QLineEdit::Password);
  auto *btnTestaCert = Botao(g->parentWidget(), "btnTestaCertificado", "TESTAR CERTIFICADO");
  g->addWidget(btnTestaCert, 4, 1, Qt::AlignBottom);
  doCampo<QLineEdit>(g, v, "edtLogomarca", "Caminho da Logomarca", "LOGOMARCA", 5, 0, 3);
  auto *btnLogo = Botao(g->parentWidget(), "btnLogomarca", "...");
  g->addWidget(btnLogo, 5, 3, Qt::AlignBottom | Qt::AlignLeft);
  auto *orientacao = doCampo<QComboBox>(g, v, "cbxDanfeOrientacao", "Orientação do DANFE", "", 6, 0);
  // The stored letter has a meaning only within its column: "P" is landscape here but production
  // in WS_TIPO_AMBIENTE.
  orientacao->addItem("RETRATO", "R");
  orientacao->addItem("PAISAGEM", "P");
  v.doVincula(orientacao, "DANFE_ORIENTACAO");
  auto *pagamento = doCampo<QCheckBox>(g, v, "chkFormaPagamentoRodape", "", "", 6, 1, 2);
  pagamento->setText("Exibir forma de pagamento no rodapé do DANFE");
  v.doVincula(pagamento, "EXIBE_FORMA_PAGAMENTO_RODAPE", 1, 0);
  g->setRowStretch(7, 1);

  // Page 3: mail server.
  g = Pagina(fPaginas, "tabServidorEmail", "Servidor de E-mail");
  doCampo<QLineEdit>(g, v, "edtSmtpServidor", "Servidor SMTP", "SMTP_SERVIDOR", 0, 0, 2);
  doCampo<QLineEdit>(g, v, "edtSmtpPorta", "Porta", "SMTP_PORTA", 0, 2);
  doCampo<QLineEdit>(g, v, "edtSmtpUsuario", "Usuário", "SMTP_USUARIO", 1, 0, 2);
  auto *smtpSenha = doCampo<QLineEdit>(g, v, "edtSmtpSenha", "Senha", "SMTP_SENHA", 1, 2);
  smtpSenha->setEchoMode(QLineEdit::Password);
  fSmtpSsl = doCampo<QCheckBox>(g, v, "chkSmtpSsl", "", "", 2, 0);
  fSmtpSsl->setText("Requer autenticação SSL");
  v.doVincula(fSmtpSsl, "SMTP_SSL", "T", "F");
  fSmtpTls = doCampo<QCheckBox>(g, v, "chkSmtpTls", "", "", 2, 1);
  fSmtpTls->setText("Requer autenticação TLS");
  v.doVincula(fSmtpTls, "SMTP_TLS", "T", "F");
  auto *btnSmtp = Botao(g->parentWidget(), "btnAtualizaSmtp", "Atualizar Configurações de SMTP");
  g->addWidget(btnSmtp, 2, 2);
  doMinusculas(doCampo<QLineEdit>(g, v, "edtEmailContador", "E-mail do Contador", "EMAIL_CONTADOR", 3, 0, 2));
  auto *automatico = doCampo<QCheckBox>(g, v, "chkEmailAutomatico", "", "", 3, 2);
  automatico->setText("Enviar e-mail automático");
  v.doVincula(automatico, "EMAIL_AUTOMATICO", 1, 0);
  // Has no field name, so the address is not part of the record; doTestaEmail reads it straight
  // from the editor.
  auto *teste = doCampo<QLineEdit>(g, v, "edtEmailTeste", "", "", 4, 0, 2);
  teste->setPlaceholderText("E-mail de teste");
  auto *btnTestaEmail = Botao(g->parentWidget(), "btnTestaEmail", "TESTAR SERVIDOR DE E-MAIL");
  g->addWidget(btnTestaEmail, 4, 2, Qt::AlignBottom);
  fLblStatusEmail = new QLabel(g->parentWidget());
  fLblStatusEmail->setObjectName("lblStatusEmail");
  g->addWidget(fLblStatusEmail, 5, 0, 1, 3);
  g->setRowStretch(6, 1);

  // Sits below the tabs, outside the pages, so look-up progress is visible whichever page is open.
  // The e-mail test has a label of its own on page 3.
  fLblStatus = new QLabel(pnlConteudo());
  fLblStatus->setObjectName("lblStatus");
  GradeConteudo()->addWidget(fLblStatus, 1, 0);
  setMinimumSize(860, 560);

  // The button actions run inside doExecuta because they report failure by throwing, and an
  // exception must not escape from a slot into Qt's event loop.
  connect(btnCnpj, &QPushButton::clicked, this, [this] { doExecuta([this] { doConsultaCnpj(); }); });
  // doConsultaCep calls processEvents, which can deliver another click while the look-up is still
  // running; the button is therefore handed to doUmaConsultaPorClique around the whole action.
  connect(btnCep, &QPushButton::clicked, this, [this, btnCep] {
    doUmaConsultaPorClique(btnCep, [this] { doExecuta([this] { doConsultaCep(); }); });
  });
  connect(btnLogo, &QPushButton::clicked, this, [this] { doExecuta([this] { doEscolheLogo(); }); });
  connect(btnCert, &QPushButton::clicked, this, [this] { doExecuta([this] { doCarregaCertificado(); }); });
  connect(btnTestaCert, &QPushButton::clicked, this, [this] { doExecuta([this] { doTestaCertificado(); }); });
  connect(btnTestaEmail, &QPushButton::clicked, this, [this] { doExecuta([this] { doTestaEmail(); }); });
  connect(btnSmtp, &QPushButton::clicked, this, [this] { doExecuta([this] { doAtualizaSmtp(); }); });
}

// Finds an editor by its object name among the children of the window. The callers use the pointer
// without testing it, so a name changed in the constructor must be changed in them as well.
QLineEdit *TfrmEmissoresCadastro::Editor(const char *aNome) const {
  return findChild<QLineEdit *>(QString::fromLatin1(aNome));
}

void TfrmEmissoresCadastro::doExecuta(const std::function<void()> &aAcao) {
  try {
    aAcao();
  } catch (const std::exception &e) {
    TfrmWindowsAlert::doExibeDialogDanger("ERRO", MensagemDaExcecao(e));
  }
}

// Prepares the window for a record: returns to the first page, rebuilds the combo lists and
// selects the stored values. It may run without a record; the CRT then stays blank and the three
// engine combos stay on their first item.
void TfrmEmissoresCadastro::doAoCarregar() {
  fPaginas->setCurrentIndex(0);
  TTabelaMemoria crt;
  TServiceCrt::doCarregaCrt(&crt);
  // Taken before the combo is emptied and linked again, so that refilling it cannot affect the
  // value to be restored.
  const QVariant valorCrt = Registro() ? Registro()->FieldByName("CRT")->Valor() : QVariant();
  // Signals stay blocked while the items change, because clear and addItem move the current index
  // and listeners would take that for a choice by the user.
  fCrt->blockSignals(true);
  fCrt->clear();
  fCrt->addItem(QString(), QVariant());
  for (crt.First(); !crt.Eof(); crt.Next())
    fCrt->addItem(crt.FieldByName("DESCRICAO")->AsString(), crt.FieldByName("ID_CRT")->AsInteger());
  fCrt->blockSignals(false);
  Vinculos().doVincula(fCrt, "CRT");
  // No stored value selects the blank item 0. A code missing from the list makes findData return
  // -1, which also becomes 0.
  const int i = valorCrt.isNull() || !valorCrt.isValid() ? 0 : fCrt->findData(valorCrt.toInt());
  fCrt->setCurrentIndex(i < 0 ? 0 : i);
  const auto preenche = [](QComboBox *c, const QStringList &aNomes) {
    c->clear();
    c->addItems(aNomes);
    c->setCurrentIndex(0);
  };
  // The position in each list is the value stored in the record, so the order is part of the data.
  // New names belong at the end; one inserted in the middle would change the meaning of the rows
  // already saved.
  preenche(fVersao, {"ve200", "ve300", "ve310", "ve400"});
  preenche(fSslLib, {"libNone", "libOpenSSL", "libCapicom", "libCapicomDelphiSoap", "libWinCrypt", "libCustom"});
  preenche(fSslType, {"LT_all", "LT_SSLv2", "LT_SSLv3", "LT_TLSv1", "LT_TLSv1_1", "LT_TLSv1_2", "LT_TLSv1_3", "LT_SSHv2"});
  if (Registro()) {
    const auto indice = [this](const char *aCampo, int aPadrao) {
      const TCampo *c = Registro()->FieldByName(QString::fromLatin1(aCampo));
      return c->IsNulo() ? aPadrao : c->AsInteger();
    };
    // A null field takes the default, and other values are held inside the list. The defaults 3, 4
    // and 5 select "ve400", "libWinCrypt" and "LT_TLSv1_2"; a stored version of 9 would be brought
    // down to 3.
    fVersao->setCurrentIndex(qBound(0, indice("VERSAO_NFE", 3), 3));
    fSslLib->setCurrentIndex(qBound(0, indice("SSLLIB", 4), 5));
    fSslType->setCurrentIndex(qBound(0, indice("SSLTYPE", 5), 7));
  }
}

// An expired certificate, or one of another company, is stored only when the user says so:
// otherwise the refusal would only come at the first authorization.
bool TfrmEmissoresCadastro::IsUsaCertificado(const QString &aProblema) {
  // An empty text means that no problem was found, so nothing is asked.
  if (aProblema.isEmpty()) return true;
  return TfrmWindowsAlert::doExibeConfirmationWarning(
             QStringLiteral("CERTIFICADO DIGITAL"),
             aProblema + QStringLiteral("\r\n\r\nDeseja usar este certificado mesmo assim?")) ==
         mrYes;
}

// The service's own checks come first and leave by exception. The certificate is looked at only
// when it, its number, its type or the CNPJ was modified, so editing a telephone number does not
// bring the question up again.
void TfrmEmissoresCadastro::doValidar() {
  TTabelaMemoria *r = Registro();
  TServiceEmissor::doValidar(r);
  // The A1 stored in the row (an A3 was asked about when it was chosen).
  const bool mudou = r->FieldByName("CERTIFICADO")->IsModificado() ||
                     r->FieldByName("CERTIFICADO_NUMERO")->IsModificado() ||
                     r->FieldByName("CNPJ")->IsModificado() ||
                     r->FieldByName("TIPO_CERTIFICADO")->IsModificado();
  // The tests are in this order so that the certificate is examined, and the user asked, only for
  // a modified A1. Answering no throws EAbortSilencioso, which leaves the validation without an
  // error text from here.
  if (mudou && TServiceCadastro::Texto(r, "TIPO_CERTIFICADO") == QLatin1String("A1") &&
      !IsUsaCertificado(TServiceEmissor::doProblemaCertificado(r, QDate::currentDate())))
    throw EAbortSilencioso();
}

// Puts the positions of the three unlinked combos into the row before the service saves it;
// without these lines a change in them would be lost. The emitters are loaded again only after the
// save has succeeded.
void TfrmEmissoresCadastro::doGravarRegistro() {
  TTabelaMemoria *r = Registro();
  r->FieldByName("SSLLIB")->doAtribui(fSslLib->currentIndex());
  r->FieldByName("SSLTYPE")->doAtribui(fSslType->currentIndex());
  r->FieldByName("VERSAO_NFE")->doAtribui(fVersao->currentIndex());
  TServiceEmissor::doGravar(r);
  dmDados()->doCarregaEmissores();
}

// Overwrites the identification and address editors with the answer for the typed CNPJ. Only the
// editors change here; the row gets the values when the links are written.
void TfrmEmissoresCadastro::doConsultaCnpj() {
  TLimpaStatus limpa{fLblStatus};
  fLblStatus->setText("Consultando dados ...");
  // Lets the label repaint before the request keeps the thread busy.
  QApplication::processEvents();
  const auto d = THelperRequestPadrao::RequestCnpjApi(Editor("edtCnpj")->text(), false);
  fLblStatus->setText("Lendo dados ...");
  Editor("edtRazaoSocial")->setText(d->RazaoSocial());
  Editor("edtNomeFantasia")->setText(d->NomeFantasia());
  Editor("edtIe")->setText(d->InscricaoEstadual());
  Editor("edtEndereco")->setText(d->Rua());
  Editor("edtBairro")->setText(d->Bairro());
  Editor("edtNumero")->setText(d->Numero());
  // Reduced to digits because the editor holds 8 characters: "12345-678" would otherwise be cut to
  // "12345-67".
  Editor("edtCep")->setText(Digitos(d->CEP()));
  Editor("edtDescCidade")->setText(d->Cidade());
  Editor("edtCidade")->setText(d->IBGE());
  Editor("edtUf")->setText(d->UF());
  Editor("edtComplemento")->setText(d->Complemento());
}

// Fills street, district, city, state and IBGE code from the postal code; number and complement
// are left as typed. The code is reduced to digits first, so "01310-10" gives 7 digits and is
// refused before the connection is tested.
void TfrmEmissoresCadastro::doConsultaCep() {
  TLimpaStatus limpa{fLblStatus};
  const QString cep = Digitos(Editor("edtCep")->text());
  if (cep.size() != 8) throw EVelarix("CEP deve possuir 8 dígitos !");
  if (!THelperSystem::IsPossuiInternet()) throw EVelarix("Não existe conexão com a Internet !");
  fLblStatus->setText("Consultando CEP ...");
  QApplication::processEvents();
  const Cep::TEndereco e = dm().DoConsultaCEP(cep);
  // An address that was not found leaves the editors untouched, and limpa clears the status label
  // on the way out.
  if (!e.EnderecoOK) return;
  Editor("edtEndereco")->setText(e.Logradouro.toUpper());
  Editor("edtBairro")->setText(e.Bairro.toUpper());
  Editor("edtDescCidade")->setText(e.Municipio.toUpper());
  Editor("edtUf")->setText(e.UF.toUpper());
  Editor("edtCidade")->setText(e.CodigoIBGE);
}

// Stores only the path of the first chosen file; cancelling keeps the former one.
void TfrmEmissoresCadastro::doEscolheLogo() {
  const QStringList a = doEscolheArquivos(this, "Logomarca", "Imagens (*.png *.jpg *.jpeg *.bmp)");
  if (!a.isEmpty()) Editor("edtLogomarca")->setText(a.first());
}

// Takes a certificate by type: A1 is read from a file into the row, A3 is picked in a dialog and
// only its serial number is kept. Cancelling either choice keeps the previous number.
void TfrmEmissoresCadastro::doCarregaCertificado() {
  TTabelaMemoria *r = Registro();
  // The row must be in insert or edit state before doGrava writes to it. The copy brings the typed
  // values, such as type, password and CNPJ, into the row that the service reads below.
  if (!r->IsInserindo() && !r->IsEditando()) r->Edit();
  Vinculos().doGrava(r);
  const QString tipo = fTipoCertificado->currentData().toString();
  if (tipo == "A1") {
    const QStringList a = doEscolheArquivos(this, "Selecione o Certificado",
                                            "Certificados A1 (*.pfx *.p12);;Todos os arquivos (*)");
    if (a.isEmpty()) return;
    QFile f(a.first());
    if (!f.open(QIODevice::ReadOnly)) throw EVelarix(QStringLiteral("Não foi possível ler %1 !").arg(a.first()));
    try {
      TServiceEmissor::doCarregaCertificadoA1(r, f.readAll());
    } catch (...) {
      // When the file is refused, the number of the earlier certificate must not stay on show as
      // if the new one had been loaded. The exception goes on to doExecuta, which displays it.
      Editor("edtCertificadoNumero")->clear();
      throw;
    }
    // The service puts the number into the row; it is copied back so that a later doGrava does not
    // overwrite it with the old text of the editor.
    Editor("edtCertificadoNumero")->setText(r->FieldByName("CERTIFICADO_NUMERO")->AsString());
  } else if (tipo == "A3") {
    TfrmCertificadoDigital escolha(this);
    if (escolha.exec() != QDialog::Accepted) return;
    // Asked before the editor or the row is written, so a no keeps the former number. This is the
    // only question for an A3, as doValidar asks about A1 alone.
    if (!IsUsaCertificado(TServiceEmissor::doProblemaCertificado(
            escolha.Escolhido(), TServiceCadastro::Texto(r, "CNPJ"), QDate::currentDate())))
      return;
    Editor("edtCertificadoNumero")->setText(escolha.Serie());
    r->FieldByName("CERTIFICADO_NUMERO")->doAtribui(escolha.Serie());
  } else {
    throw EVelarix("Informe o Tipo do Certificado Digital !");
  }
}

// Tests what is typed now, saved or not: the editors go into the row first, which leaves the
// record in edit state. A failing test throws, so the success dialog is reached only with
// certificate data to show.
void TfrmEmissoresCadastro::doTestaCertificado() {
  TTabelaMemoria *r = Registro();
  if (!r->IsInserindo() && !r->IsEditando()) r->Edit();
  Vinculos().doGrava(r);
  const TInfoCertificado info = TServiceEmissor::doTestarCertificado(r);
  TfrmWindowsAlert::doExibeDialogSuccess("INFORMAÇÕES DO CERTIFICADO", info.Texto());
}

// Sends with the values in the editors, so a server can be tried before the record is saved. The
// label is not cleared at the end: after a failure it still shows the last stage reached.
void TfrmEmissoresCadastro::doTestaEmail() {
  fEtapasEmail.clear();
  TTesteEmail t;
  t.Servidor = Editor("edtSmtpServidor")->text();
  t.Usuario = Editor("edtSmtpUsuario")->text();
  t.Senha = Editor("edtSmtpSenha")->text();
  t.Porta = Editor("edtSmtpPorta")->text();
  t.EmailTeste = Editor("edtEmailTeste")->text();
  t.SSL = fSmtpSsl->isChecked();
  t.TLS = fSmtpTls->isChecked();
  // Called with the text of each stage; processEvents makes the label repaint while the sending
  // holds the thread. fEtapasEmail keeps the stages of the latest test only, being emptied at the
  // start.
  TServiceEmissor::doTestarEmail(t, [this](const QString &aEtapa) {
    fEtapasEmail << aEtapa;
    fLblStatusEmail->setText(aEtapa);
    QApplication::processEvents();
  });
  TfrmWindowsAlert::doExibeDialogSuccess("MENSAGEM", "E-mail enviado com sucesso!");
}

// Fetches the mail settings, shows them in the editors and writes them to the ini section at once.
// The ini therefore changes even if the edit window is then cancelled, while the record changes
// only when it is saved.
void TfrmEmissoresCadastro::doAtualizaSmtp() {
  TLimpaStatus limpa{fLblStatus};
  fLblStatus->setText("Consultando dados ...");
  QApplication::processEvents();
  const std::unique_ptr<TConfigSmtp> c = dm().doRequestSmtp();
  fLblStatus->setText("Lendo dados ...");
  if (!c) return;
  Editor("edtSmtpServidor")->setText(c->Servidor());
  Editor("edtSmtpUsuario")->setText(c->FUsuario);
  Editor("edtSmtpSenha")->setText(c->FSenha);
  Editor("edtSmtpPorta")->setText(c->FPorta);
  // At most one of the two is true: "TLS" writes SMTP_TLS as "T" and SMTP_SSL as "F", and a value
  // other than these two unchecks both boxes and writes "F" twice.
  const bool ssl = c->FAutenticacao == "SSL", tls = c->FAutenticacao == "TLS";
  fSmtpSsl->setChecked(ssl);
  fSmtpTls->setChecked(tls);
  const QString secao = "PARAMETROS";
  THelperIni::doGravaString(secao, "SMTP_HOST", c->Servidor());
  THelperIni::doGravaString(secao, "SMTP_PORTA", c->FPorta);
  THelperIni::doGravaString(secao, "SMTP_USUARIO", c->FUsuario);
  THelperIni::doGravaString(secao, "SMTP_KEY", c->FSenha);
  THelperIni::doGravaString(secao, "SMTP_TLS", tls ? "T" : "F");
  THelperIni::doGravaString(secao, "SMTP_SSL", ssl ? "T" : "F");
}

// ----------------------------------------------------------------------------- the list

TfrmEmissoresConsulta::TfrmEmissoresConsulta(QWidget *aPai) : TfrmPadraoConsulta(aPai) {
  doDefineTitulo("CADASTRO - EMISSORES");
  doDefineDicaPesquisa("DIGITE O CNPJ OU RAZÃO SOCIAL");
  // The deletion checks the invoices before it asks, so "Excluir" is this window's own.
  doRemoveBotao("Excluir");
  doAdicionaBotao("Excluir", QColor(0xC0, 0x39, 0x2B), [this] { doExcluirEmissor(); });
  doAdicionaBotao("Inativar", QColor(0xDF, 0x71, 0x02), [this] { doInativar(); });
  doAdicionaColuna({"ID_EMPRESA", "Código", 80, Qt::AlignLeft | Qt::AlignVCenter, "000000"});
  doAdicionaColuna({"CNPJ", "CNPJ", 140});
  doAdicionaColuna({"RAZAO_SOCIAL", "Razão Social", 340});
  doAdicionaColuna({"IE", "Inscrição Estadual", 140});
  doAdicionaColuna({"EMAIL", "E-mail", 220});
  doAdicionaColuna({"STATUS", "STATUS", 90});
  // STATUS is compared as the text "INATIVO" here, so the query has to deliver the word and not a
  // number. Other rows return two invalid colours and keep the normal look.
  Modelo()->doDefineEstiloLinha([](TTabelaMemoria *t, int aLinha) -> std::pair<QColor, QColor> {
    const TCampo *status = t->FindField("STATUS");
    if (status && t->ValorLinha(aLinha, status->Indice()).toString() == "INATIVO")
      return {QColor(0xFF, 0x82, 0x82), QColor(0x38, 0x38, 0x38)};
    return {};
  });
  fLblTotais = new QLabel(this);
  fLblTotais->setObjectName("lblTotais");
  fLblTotais->setStyleSheet("font-weight: bold; color: #143A74; padding: 4px;");
  // The totals go below the grid when the inherited layout is a box layout; with another kind the
  // label would not be placed by it.
  if (auto *l = qobject_cast<QBoxLayout *>(layout())) l->addWidget(fLblTotais);
}

void TfrmEmissoresConsulta::doTotaliza() {
  fLblTotais->setText(TServiceEmissor::doTotalizaEmissores());
}

// The totals are renewed with every search, so they follow a record saved elsewhere once the list
// is read again.
void TfrmEmissoresConsulta::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) {
  TServiceEmissor::doConsultar(aTermo, aCDS);
  doTotaliza();
}

void TfrmEmissoresConsulta::doNovoRegistro(TTabelaMemoria *aCDS) {
  TServiceEmissor::doNovoRegistro(aCDS);
}

// Deletion for the inherited path, without questions of its own. The result of doVerificaExclusao
// is not used, so a refusal has to come as an exception, and the call must stay ahead of
// doExcluir.
void TfrmEmissoresConsulta::doExcluirRegistro(TTabelaMemoria *aCDS) {
  const int id = aCDS->FieldByName(TServiceEmissor::CHAVE)->AsInteger();
  TServiceEmissor::doVerificaExclusao(id);
  TServiceEmissor::doExcluir(id);
}

// Counts the stored invoices before asking, so the user is not asked to confirm a deletion that
// would be refused. The database row goes first and the memory row after it; if doExcluir throws,
// the list still shows the emitter.
void TfrmEmissoresConsulta::doExcluirEmissor() {
  if (cdsRegistro->IsVazia()) return;
  const int id = cdsRegistro->FieldByName(TServiceEmissor::CHAVE)->AsInteger();
  if (TServiceEmissor::ToCountNfeGravadas(id) > 0) {
    TfrmWindowsAlert::doExibeDialogWarning("ATENÇÃO", "Esse emissor possui NF-e gravada e não pode ser excluído !");
    return;
  }
  if (TfrmWindowsAlert::doExibeConfirmation("CONFIRMAÇÃO", "Deseja Excluir esse Registro ?") != mrYes) return;
  TServiceEmissor::doExcluir(id);
  cdsRegistro->Delete();
  dmDados()->doCarregaEmissores();
  doTotaliza();
}

// Checks first, then asks, then inactivates. An EVelarix from the check is an expected refusal and
// becomes a warning; other exceptions are not caught here.
void TfrmEmissoresConsulta::doInativar() {
  if (cdsRegistro->IsVazia()) return;
  try {
    TServiceEmissor::doVerificaInativacao(cdsRegistro);
  } catch (const EVelarix &e) {
    TfrmWindowsAlert::doExibeDialogWarning("ATENÇÃO", e.Mensagem());
    return;
  }
  if (TfrmWindowsAlert::doExibeConfirmation(
          "CONFIRMAÇÃO", "Deseja realmente Inativar esse Emissor ?\r\n\r\nApós inativar esse emissor, ele não "
                         "poderá mais ser \"REATIVADO\".") != mrYes)
    return;
  TServiceEmissor::doInativarEmissor(cdsRegistro->FieldByName(TServiceEmissor::CHAVE)->AsInteger());
  // Unlike the deletion, which just drops the row from memory, this searches again, so that the
  // row comes back with its new STATUS and colour.
  doPesquisar();
  dmDados()->doCarregaEmissores();
  doTotaliza();
}

VELARIX_FORMULARIO("frmEmissoresConsulta", [](QWidget *d) -> QWidget * { return new TfrmEmissoresConsulta(d); });
