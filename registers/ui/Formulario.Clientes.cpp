/*
 * Provides the customer edit window and the customer list window. The edit window builds its
 * fields bound to columns of the current row, fills some of them from CNPJ and CEP look-ups, and
 * passes validation and saving to TServiceCliente. The list window searches, creates, deletes and
 * duplicates customers and imports them from XML files through the same service. Both take the
 * current emitter from dmDados, loading the emitter table when it has no fields yet. The look-up
 * handlers of the edit window run inside doExecuta, which turns exceptions into an alert.
 */
#include "registers/ui/Formulario.Clientes.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.RequestPadrao.h"
#include "core/Helper.System.h"
#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.Cliente.h"
#include "registers/ui/Cadastro.Comum.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"
#include "widgets/Sistema.Formulario.Aguarde.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

using namespace CadastroUi;

namespace {
QPushButton *Botao(QWidget *aPai, const QString &aNome, const QString &aTexto) {
  auto *b = new QPushButton(aTexto, aPai);
  b->setObjectName(aNome);
  return b;
}
// Adds a titled box that takes a full row of the outer grid and returns the grid inside it, where
// the caller places the fields. The box is that grid's parent widget, which is how buttons are
// later given the right parent.
QGridLayout *Grupo(QGridLayout *aGrade, const QString &aNome, const QString &aTitulo, int aLinha) {
  auto *g = new QGroupBox(aTitulo, aGrade->parentWidget());
  g->setObjectName(aNome);
  auto *l = new QGridLayout(g);
  l->setHorizontalSpacing(10);
  l->setVerticalSpacing(4);
  aGrade->addWidget(g, aLinha, 0, 1, 4);
  return l;
}
// Clears the status label when the look-up ends in any way, including an early return or an
// exception.
struct TLimpaStatus {
  QLabel *l;
  ~TLimpaStatus() { l->clear(); }
};
} // namespace

TfrmClienteCadastro::TfrmClienteCadastro(QWidget *aPai) : TfrmPadraoCadastro(aPai) {
  doDefineTitulo("CLIENTE");
  // With rcProximoNumero the key is a generated number, not something the user types.
  doDefineTabela(TServiceCliente::TABELA, TServiceCliente::CHAVE, TRegraChave::rcProximoNumero);
  TVinculoCampos &v = Vinculos();
  QGridLayout *c = GradeConteudo();

  // Identification with its flags.
  QGridLayout *g = Grupo(c, "grpIdentificacao", "Identificação", 0);
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtNome", "Razão Social", "NOME", 0, 0, 3));
  // The empty field name leaves the combo unbound for now; doAoCarregar binds it once it has items
  // to select from.
  fEmpresa = doCampo<QComboBox>(g, v, "cbxEmpresa", "Empresa Emissora", "", 0, 3, 2);
  doSomenteDocumento(doCampo<QLineEdit>(g, v, "edtCnpjCpf", "CNPJ", "CNPJ_CPF", 1, 0));
  auto *btnCnpj = Botao(g->parentWidget(), "btnConsultaCnpj", "Consultar CNPJ");
  g->addWidget(btnCnpj, 1, 1, Qt::AlignBottom);
  doCampo<QLineEdit>(g, v, "edtIeRg", "Inscrição Estadual", "IE_RG", 1, 2);
  doCampo<QLineEdit>(g, v, "edtFone", "Fone", "FONE", 1, 3);
  doMinusculas(doCampo<QLineEdit>(g, v, "edtEmail", "E-mail", "EMAIL", 1, 4));
  // Each check box carries the pair of values its column stores for checked and unchecked. They
  // differ by column: TIPO_PESSOA keeps J or F, CONSUMIDOR_FINAL the numbers 1 or 0, and the rest
  // S or N.
  const struct {
    const char *Nome, *Texto, *Campo;
    QVariant Sim, Nao;
  } flags[] = {{"chkAtivo", "Ativo", "ATIVO", "S", "N"},
               {"chkPessoaJuridica", "Pessoa Jurídica", "TIPO_PESSOA", "J", "F"},
               {"chkConsumidorFinal", "Consumidor Final", "CONSUMIDOR_FINAL", 1, 0},
               {"chkCliente", "Cliente", "CLIENTE", "S", "N"},
               {"chkFornecedor", "Fornecedor", "FORNECEDOR", "S", "N"},
               {"chkContribuinte", "Contribuinte de ICMS", "CONTRIBUINTE", "S", "N"}};
  auto *linhaFlags = new QWidget(g->parentWidget());
  auto *hf = new QHBoxLayout(linhaFlags);
  hf->setContentsMargins(0, 0, 0, 0);
  for (const auto &f : flags) {
    auto *cb = new QCheckBox(QString::fromUtf8(f.Texto), linhaFlags);
    cb->setObjectName(QString::fromLatin1(f.Nome));
    hf->addWidget(cb);
    v.doVincula(cb, QString::fromLatin1(f.Campo), f.Sim, f.Nao);
    // Kept because its state decides the document labels in doAplicaTipoPessoa.
    if (QLatin1String(f.Nome) == QLatin1String("chkPessoaJuridica")) fJuridica = cb;
  }
  hf->addStretch(1);
  g->addWidget(linhaFlags, 2, 0, 1, 5);

  // Main address.
  g = Grupo(c, "grpEnderecoPrincipal", "Endereço Principal", 1);
  // Eight characters hold a CEP without its hyphen, so text set by code has to be stripped to
  // digits first.
  doCampo<QLineEdit>(g, v, "edtCep", "CEP", "CEP", 0, 0)->setMaxLength(8);
  auto *btnCep = Botao(g->parentWidget(), "btnConsultaCep", "Consultar CEP");
  g->addWidget(btnCep, 0, 1, Qt::AlignBottom);
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtEndereco", "Rua", "ENDERECO", 0, 2, 2));
  doCampo<QLineEdit>(g, v, "edtNumero", "Número", "NUMERO", 0, 4);
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtComplemento", "Complemento", "COMPLEMENTO", 1, 0, 2));
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtBairro", "Bairro", "BAIRRO", 1, 2));
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtMunicipio", "Cidade", "MUNICIPIO", 1, 3));
  doCampo<QLineEdit>(g, v, "edtCidade", "Cód. IBGE", "CIDADE", 1, 4);
  {
    auto *uf = doCampo<QLineEdit>(g, v, "edtUf", "UF", "UF", 1, 5);
    uf->setMaxLength(2);
    doMaiusculas(uf);
  }

  // Delivery address.
  g = Grupo(c, "grpEnderecoEntrega", "Endereço de Entrega (Opcional)", 2);
  // The delivery fields repeat the names of the main address with the suffix Entrega;
  // doConsultaCep depends on this to serve both groups.
  doCampo<QLineEdit>(g, v, "edtCepEntrega", "CEP", "CEP_ENTREGA", 0, 0)->setMaxLength(8);
  auto *btnCepEntrega = Botao(g->parentWidget(), "btnConsultaCepEntrega", "Consultar CEP");
  g->addWidget(btnCepEntrega, 0, 1, Qt::AlignBottom);
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtEnderecoEntrega", "Rua", "ENDERECO_ENTREGA", 0, 2, 2));
  doCampo<QLineEdit>(g, v, "edtNumeroEntrega", "Número", "NUMERO_ENTREGA", 0, 4);
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtComplementoEntrega", "Complemento", "COMPLEMENTO_ENTREGA", 1, 0, 2));
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtBairroEntrega", "Bairro", "BAIRRO_ENTREGA", 1, 2));
  doMaiusculas(doCampo<QLineEdit>(g, v, "edtMunicipioEntrega", "Cidade", "MUNICIPIO_ENTREGA", 1, 3));
  doCampo<QLineEdit>(g, v, "edtCidadeEntrega", "Cód. IBGE", "CIDADE_ENTREGA", 1, 4);
  {
    auto *uf = doCampo<QLineEdit>(g, v, "edtUfEntrega", "UF", "UF_ENTREGA", 1, 5);
    uf->setMaxLength(2);
    doMaiusculas(uf);
  }
  doSomenteDocumento(doCampo<QLineEdit>(g, v, "edtCnpjCpfEntrega", "CNPJ (Opcional)",
                                        "CNPJ_CPF_ENTREGA", 2, 0, 2));
  doCampo<QLineEdit>(g, v, "edtIeRgEntrega", "Inscrição Estadual (Opcional)", "IE_RG_ENTREGA", 2, 2, 2)
      ->setMaxLength(14);

  fLblStatus = new QLabel(pnlConteudo());
  fLblStatus->setObjectName("lblStatus");
  c->addWidget(fLblStatus, 3, 0, 1, 4);
  setMinimumSize(960, 680);

  // clicked reports user clicks only, not changes made by code, so doAoCarregar has to set the
  // labels itself for a loaded row.
  connect(fJuridica, &QCheckBox::clicked, this, [this] { doAplicaTipoPessoa(); });
  connect(btnCnpj, &QPushButton::clicked, this, [this] { doExecuta([this] { doConsultaCnpj(); }); });
  connect(btnCep, &QPushButton::clicked, this, [this, btnCep] {
    // doExecuta sits inside, so an error is shown while the button is still disabled, and the
    // button is enabled again once the alert returns.
    doUmaConsultaPorClique(btnCep, [this] { doExecuta([this] { doConsultaCep(false); }); });
  });
  connect(btnCepEntrega, &QPushButton::clicked, this, [this, btnCepEntrega] {
    doUmaConsultaPorClique(btnCepEntrega, [this] { doExecuta([this] { doConsultaCep(true); }); });
  });
}

// Looks the editor up by the object name given in the constructor; a name with no match gives
// null, so renaming a field means updating its look-ups too.
QLineEdit *TfrmClienteCadastro::Editor(const char *aNome) const {
  return findChild<QLineEdit *>(QString::fromLatin1(aNome));
}

// Catches std::exception and its descendants at the edge of the click handler, so that a failed
// look-up ends in an alert and leaves the window open.
void TfrmClienteCadastro::doExecuta(const std::function<void()> &aAcao) {
  try {
    aAcao();
  } catch (const std::exception &e) {
    TfrmWindowsAlert::doExibeDialogDanger("ERRO", MensagemDaExcecao(e));
  }
}

// The labels got their names from doPosiciona, which derives lblCnpjCpf from edtCnpjCpf. Only the
// captions change here; the stored values are not touched.
void TfrmClienteCadastro::doAplicaTipoPessoa() {
  const bool j = fJuridica->isChecked();
  if (auto *l = findChild<QLabel *>("lblCnpjCpf")) l->setText(j ? "CNPJ" : "CPF");
  if (auto *l = findChild<QLabel *>("lblIeRg")) l->setText(j ? "Inscrição Estadual" : "RG");
}

void TfrmClienteCadastro::doAoCarregar() {
  // Every emitter by legal name; the row's (or the current) one shown.
  TTabelaMemoria *e = dmDados()->cdsEmissores;
  // A table without fields has not been loaded yet.
  if (e->QtdeCampos() == 0) dmDados()->doCarregaEmissores();
  fEmpresa->clear();
  for (int i = 0; i < e->RecordCount(); ++i)
    fEmpresa->addItem(e->ValorLinha(i, e->FieldByName("RAZAO_SOCIAL")->Indice()).toString(),
                      e->ValorLinha(i, e->FieldByName("ID_EMPRESA")->Indice()).toInt());
  // Starts from the current emitter and lets the row's own ID_EMPRESA take over when it has one.
  int empresa = dmDados()->fIdEmpresaEmissora;
  if (Registro() && !Registro()->FieldByName("ID_EMPRESA")->IsNulo())
    empresa = Registro()->FieldByName("ID_EMPRESA")->AsInteger();
  const int i = fEmpresa->findData(empresa);
  // findData gives -1 for an emitter that is not in the list, and the first entry is shown
  // instead.
  fEmpresa->setCurrentIndex(i < 0 ? 0 : i);
  // Bound only after the items exist and the right one is selected.
  Vinculos().doVincula(fEmpresa, "ID_EMPRESA");
  // The emitter can be changed only while duplicating, where a copy may be meant for another one.
  fEmpresa->setEnabled(Modo() == TModoCadastro::Duplicacao);
  doAplicaTipoPessoa();
}

// Problems that the service returns as a list are shown one by one and do not stop anything here;
// an exception from the service passes through to the caller.
void TfrmClienteCadastro::doValidar() {
  fAvisos = TServiceCliente::doValidar(Registro());
  for (const QString &a : fAvisos)
    TfrmWindowsAlert::doExibeDialogDanger("ALERTA", a);
}

void TfrmClienteCadastro::doGravarRegistro() {
  TServiceCliente::doGravar(Registro());
}

// Overwrites the identification and main address fields with the registry's data. The request
// comes before the first assignment, so if it throws, the fields keep what the user typed.
void TfrmClienteCadastro::doConsultaCnpj() {
  TLimpaStatus limpa{fLblStatus};
  fLblStatus->setText("Consultando dados ...");
  // Lets the new status text be painted before the request holds up the window.
  QApplication::processEvents();
  const auto d = THelperRequestPadrao::RequestCnpjApi(Editor("edtCnpjCpf")->text(), false);
  fLblStatus->setText("Lendo dados ...");
  Editor("edtNome")->setText(d->RazaoSocial());
  Editor("edtIeRg")->setText(d->InscricaoEstadual());
  Editor("edtEndereco")->setText(d->Rua());
  Editor("edtNumero")->setText(d->Numero());
  Editor("edtBairro")->setText(d->Bairro());
  Editor("edtMunicipio")->setText(d->Cidade());
  Editor("edtUf")->setText(d->UF());
  Editor("edtCidade")->setText(d->IBGE());
  Editor("edtComplemento")->setText(d->Complemento());
  // The field holds eight characters: 01310-100 would be cut to 01310-10, while its digits
  // 01310100 fit.
  Editor("edtCep")->setText(Digitos(d->CEP()));
}

// Serves both address groups by adding a suffix to the editor names: with aEntrega set, edtCep
// becomes edtCepEntrega. The length and connection checks come first, so a bad CEP is reported
// without any request.
void TfrmClienteCadastro::doConsultaCep(bool aEntrega) {
  TLimpaStatus limpa{fLblStatus};
  const QString s = aEntrega ? "Entrega" : "";
  const auto ed = [&](const char *aBase) { return findChild<QLineEdit *>(QString::fromLatin1(aBase) + s); };
  const QString cep = Digitos(ed("edtCep")->text());
  if (cep.size() != 8) throw EVelarix("CEP deve possuir 8 dígitos !");
  if (!THelperSystem::IsPossuiInternet()) throw EVelarix("Não existe conexão com a Internet !");
  fLblStatus->setText("Consultando CEP ...");
  QApplication::processEvents();
  const Cep::TEndereco e = dm().DoConsultaCEP(cep);
  // When no address was found the fields stay as they are, and the status label is still cleared
  // on the way out.
  if (!e.EnderecoOK) return;
  // Converted here because doMaiusculas acts on typed text only, not on text set by code.
  ed("edtEndereco")->setText(e.Logradouro.toUpper());
  ed("edtBairro")->setText(e.Bairro.toUpper());
  ed("edtMunicipio")->setText(e.Municipio.toUpper());
  ed("edtUf")->setText(e.UF.toUpper());
  ed("edtCidade")->setText(e.CodigoIBGE);
}

TfrmClientesConsulta::TfrmClientesConsulta(QWidget *aPai) : TfrmPadraoConsulta(aPai) {
  doDefineTitulo("CADASTRO - CLIENTES");
  doDefineDicaPesquisa("DIGITE O CNPJ, RAZÃO SOCIAL OU E-MAIL");
  doAdicionaBotao("Duplicar", QColor(0x16, 0xA0, 0x85), [this] { doDuplicarCliente(); });
  // The mask pads the code to six digits, so 42 is listed as 000042.
  doAdicionaColuna({"ID_PESSOA", "Código", 80, Qt::AlignLeft | Qt::AlignVCenter, "000000"});
  doAdicionaColuna({"CNPJ_CPF", "CNPJ", 150});
  doAdicionaColuna({"NOME", "Razão Social", 380});
  doAdicionaColuna({"IE_RG", "Inscrição Estadual", 160});
  doAdicionaBotaoCabecalho("btnImportarXml", "IMPORTAR VIA XML", QColor(0x14, 0x3A, 0x74), [this] { doImportarXml(); });
}

void TfrmClientesConsulta::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) {
  TServiceCliente::doConsultarClientes(aTermo, aCDS);
}

// A new customer starts out under the current emitter.
void TfrmClientesConsulta::doNovoRegistro(TTabelaMemoria *aCDS) {
  TServiceCliente::doNovoRegistro(aCDS, dmDados()->fIdEmpresaEmissora);
}

void TfrmClientesConsulta::doExcluirRegistro(TTabelaMemoria *aCDS) {
  TServiceCliente::doExcluir(aCDS->FieldByName(TServiceCliente::CHAVE)->AsInteger());
}

void TfrmClientesConsulta::doDuplicarCliente() {
  if (cdsRegistro->IsVazia()) return;
  // The id is read now and captured by value, so the later load does not depend on which row the
  // list is on by then.
  const int id = cdsRegistro->FieldByName(TServiceCliente::CHAVE)->AsInteger();
  doDuplicar(TServiceCliente::doTextoDuplicar(cdsRegistro->FieldByName("NOME")->AsString()),
             [id](TTabelaMemoria *aOrigem) { TServiceCliente::doConsultarPorId(id, aOrigem); });
}

// Asks for confirmation naming the emitter, lets the user pick several files, imports them and
// refreshes the list. Declining the question or cancelling the file choice ends it before anything
// is imported.
void TfrmClientesConsulta::doImportarXml() {
  TTabelaMemoria *e = dmDados()->cdsEmissores;
  if (e->QtdeCampos() == 0) dmDados()->doCarregaEmissores();
  // Moves to the current emitter first, because the name in the question is read from the table's
  // current row.
  dmDados()->doLocalizaEmissor(dmDados()->fIdEmpresaEmissora);
  const QString razao = e->IsVazia() ? QString() : e->FieldByName("RAZAO_SOCIAL")->AsString();
  if (TfrmWindowsAlert::doExibeConfirmation("CONFIRMAÇÃO", TServiceCliente::doTextoImportar(razao)) != mrYes) return;
  const QStringList arquivos =
      doEscolheArquivos(this, "IMPORTAR VIA XML", "Arquivos XML (*.xml)", true);
  if (arquivos.isEmpty()) return;
  TResultadoImportacao r;
  try {
    r = TServiceCliente::doImportarXml(arquivos, dmDados()->fIdEmpresaEmissora,
                                       [](const QString &t) { TfrmAguarde::AguardeProcessamento(t); });
  } catch (...) {
    // The wait window must be closed on failure too, or it would stay open behind the error; the
    // exception then continues to the caller.
    TfrmAguarde::Fechar();
    throw;
  }
  TfrmAguarde::Fechar();
  // Errors collected during the import are shown one by one before the summary, so some files may
  // fail without hiding the overall result.
  for (const QString &erro : r.Erros)
    TfrmWindowsAlert::doExibeDialogDanger("ERRO", erro);
  TfrmWindowsAlert::doExibeDialogInformation("AVISO !", r.Texto());
  // Searches again so that the imported customers can appear in the list.
  doPesquisar();
}

VELARIX_FORMULARIO("frmClientesConsulta", [](QWidget *d) -> QWidget * { return new TfrmClientesConsulta(d); });
