/*
 * Holds the list and edit windows of five auxiliary records: carriers, units of measure, CFOP,
 * natures of operation and footer messages. Each edit constructor declares its table, key and key
 * rule and ties inputs to fields; doValidar and doGravarRegistro then hand the current record to
 * the matching service. The lists define their columns and pass search and delete to the same
 * service, and the CFOP and message lists also ask it to prepare a new record. The carrier window
 * does more: it loads the municipalities and fills its inputs from CNPJ and CEP lookups. The
 * registrations at the end make the five lists available by name.
 */
#include "registers/ui/Formulario.RegistrosAuxiliares.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.RequestPadrao.h"
#include "core/Helper.System.h"
#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.Cfop.h"
#include "registers/Service.MensagemRodape.h"
#include "registers/Service.NaturezaOperacao.h"
#include "registers/Service.Transportadora.h"
#include "registers/Service.UnidadeMedida.h"
#include "registers/ui/Cadastro.Comum.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace CadastroUi;

namespace {
// Creates a button owned by aPai and named for findChild; connecting the click is left to the
// caller.
QPushButton *Botao(QWidget *aPai, const QString &aNome, const QString &aTexto) {
  auto *b = new QPushButton(aTexto, aPai);
  b->setObjectName(aNome);
  return b;
}
} // namespace

// ----------------------------------------------------------------------------- carriers

TfrmTransportadoraCadastro::TfrmTransportadoraCadastro(QWidget *aPai) : TfrmPadraoCadastro(aPai) {
  doDefineTitulo(QStringLiteral("TRANSPORTADORA"));
  // The key has no input in this window, so its value comes from the rcProximoNumero rule. The
  // unit and CFOP windows use rcDigitada and do show the key as an input.
  doDefineTabela(TServiceTransportadora::TABELA, TServiceTransportadora::CHAVE, TRegraChave::rcProximoNumero);
  QGridLayout *g = GradeConteudo();
  doMaiusculas(doAdicionaCampo<QLineEdit>("edtRazaoSocial", "Razão Social", "RAZAO_SOCIAL", 0, 0, 3));
  fCnpj = doAdicionaCampo<QLineEdit>("edtCnpjCpf", "CNPJ", "CNPJ_CPF", 1, 0);
  doSomenteDocumento(fCnpj);
  auto *btnCnpj = Botao(pnlConteudo(), "btnConsultaCnpj", "Consultar CNPJ");
  // The grid keeps a caption row above each field row: field row r is grid row 2r + 1.
  g->addWidget(btnCnpj, 1 * 2 + 1, 1, Qt::AlignBottom);
  doAdicionaCampo<QLineEdit>("edtIeRg", "Inscrição Estadual", "IE_RG", 1, 2);
  doAdicionaCampo<QLineEdit>("edtFone", "Fone 1", "FONE", 2, 0);
  doMinusculas(doAdicionaCampo<QLineEdit>("edtEmail", "E-mail", "EMAIL", 2, 1, 2));
  fCep = doAdicionaCampo<QLineEdit>("edtCep", "CEP", "CEP", 3, 0);
  // Eight characters hold a CEP without its hyphen, the form in which doConsultaCnpj writes it
  // here and the length doConsultaCep demands.
  fCep->setMaxLength(8);
  auto *btnCep = Botao(pnlConteudo(), "btnConsultaCep", "Consultar CEP");
  // Field row 3 gives grid row 3 * 2 + 1 = 7, the row of the CEP input, with the button in the
  // next column.
  g->addWidget(btnCep, 3 * 2 + 1, 1, Qt::AlignBottom);
  doMaiusculas(doAdicionaCampo<QLineEdit>("edtEndereco", "Rua", "ENDERECO", 4, 0, 2));
  doAdicionaCampo<QLineEdit>("edtNumero", "Número", "NUMERO", 4, 2);
  doMaiusculas(doAdicionaCampo<QLineEdit>("edtBairro", "Bairro", "BAIRRO", 5, 0));
  doMaiusculas(doAdicionaCampo<QLineEdit>("edtComplemento", "Complemento", "COMPLEMENTO", 5, 1, 2));
  fCidade = doAdicionaCampo<QComboBox>("cbxCidade", "Cidade", "CIDADE", 6, 0, 3);
  // The user can type in the box, but NoInsert keeps the typed text from becoming a new item,
  // which would have no municipality code behind it.
  fCidade->setEditable(true);
  fCidade->setInsertPolicy(QComboBox::NoInsert);
  fLblStatus = new QLabel(pnlConteudo());
  fLblStatus->setObjectName("lblStatus");
  // Grid row 7 * 2 = 14 comes right after row 13, where the city box of field row 6 sits. The
  // label stays empty except during a lookup.
  g->addWidget(fLblStatus, 7 * 2, 0, 1, 3);
  setMinimumWidth(720);
  // Lookup errors are turned into a dialog here because an exception must not leave a slot and
  // pass through Qt's event loop.
  connect(btnCnpj, &QPushButton::clicked, this, [this] {
    try {
      doConsultaCnpj();
    } catch (const std::exception &e) {
      TfrmWindowsAlert::doExibeDialogDanger("ERRO", MensagemDaExcecao(e));
    }
  });
  // btnCep is captured by value since the local pointer is gone by the time of the click. The
  // exception is caught in the inner lambda, so doUmaConsultaPorClique sees a normal return even
  // when the lookup fails.
  connect(btnCep, &QPushButton::clicked, this, [this, btnCep] {
    doUmaConsultaPorClique(btnCep, [this] {
      try {
        doConsultaCep();
      } catch (const std::exception &e) {
        TfrmWindowsAlert::doExibeDialogDanger("ERRO", MensagemDaExcecao(e));
      }
    });
  });
}

void TfrmTransportadoraCadastro::doAoCarregar() {
  // Every municipality, "NAME - UF", its IBGE code as the item's data.
  dmDados()->doFiltraCidade(QString());
  TTabelaMemoria *c = dmDados()->cdsCidade;
  const QVariant atual = fCidade->currentData();
  fCidade->clear();
  // Item 0 is blank and carries no code; doSelecionaCidade relies on it standing first as the "no
  // city" choice.
  fCidade->addItem(QString(), QVariant());
  // Rows are read by index, and the code is stored as an int, the same type that doSelecionaCidade
  // searches for.
  for (int i = 0; i < c->RecordCount(); ++i)
    fCidade->addItem(c->ValorLinha(i, c->FieldByName("DESCRICAO")->Indice()).toString(),
                     c->ValorLinha(i, c->FieldByName("COD_IBGE")->Indice()).toInt());
  // The selection has to follow the filling, since findData can only match items already in the
  // box.
  if (Registro()) doSelecionaCidade(Registro()->FieldByName("CIDADE")->AsInteger());
}

// Selects a municipality by its code and falls back to the blank item. A code found at index 12
// selects 12; a code of 0 or less goes to index 0 without a search; an unknown code makes findData
// return -1, which also becomes 0.
void TfrmTransportadoraCadastro::doSelecionaCidade(int aCodigo) {
  const int i = aCodigo > 0 ? fCidade->findData(aCodigo) : 0;
  fCidade->setCurrentIndex(i < 0 ? 0 : i);
}

// Queries the company data by the typed CNPJ and writes the answer into the inputs; nothing is
// saved here. Errors travel to the click handler, which shows them.
void TfrmTransportadoraCadastro::doConsultaCnpj() {
  // The destructor clears the status label on every way out. When the lookup throws, it runs
  // during unwinding, so the label is already empty when the click handler opens the error dialog.
  struct TLimpa {
    QLabel *l;
    ~TLimpa() { l->clear(); }
  } limpa{fLblStatus};
  fLblStatus->setText("Consultando dados ...");
  // Lets the status text be painted before the request, which holds this thread until it returns.
  QApplication::processEvents();
  const auto dados = THelperRequestPadrao::RequestCnpjApi(fCnpj->text(), false);
  fLblStatus->setText("Lendo dados ...");
  // Inputs are found by the object names given in the constructor. A name that no longer matches
  // is skipped silently, so rename both places together.
  const auto texto = [this](const char *aNome, const QString &aValor) {
    if (auto *e = findChild<QLineEdit *>(QString::fromLatin1(aNome))) e->setText(aValor);
  };
  texto("edtRazaoSocial", dados->RazaoSocial().toUpper());
  // If the reply brings no digits for the CNPJ, the typed text is kept. The other inputs take the
  // reply as it comes, so an empty value there clears them.
  texto("edtCnpjCpf", Digitos(dados->CNPJ()).isEmpty() ? fCnpj->text() : Digitos(dados->CNPJ()));
  texto("edtIeRg", dados->InscricaoEstadual());
  texto("edtEndereco", dados->Rua().toUpper());
  texto("edtBairro", dados->Bairro().toUpper());
  texto("edtNumero", dados->Numero());
  texto("edtCep", Digitos(dados->CEP()));
  texto("edtComplemento", dados->Complemento().toUpper());
  // An empty or non-numeric code converts to 0, which selects the blank city.
  doSelecionaCidade(dados->IBGE().toInt());
}

// Fills street, district and city from the CEP, leaving number and complement untouched. Failed
// preconditions are thrown as EVelarix and shown by the click handler.
void TfrmTransportadoraCadastro::doConsultaCep() {
  struct TLimpa {
    QLabel *l;
    ~TLimpa() { l->clear(); }
  } limpa{fLblStatus};
  // Only digits count: "12345-67" leaves seven and is refused. This check comes first, so a
  // malformed CEP is reported without testing the connection.
  const QString cep = Digitos(fCep->text());
  if (cep.size() != 8) throw EVelarix("CEP deve possuir 8 dígitos !");
  if (!THelperSystem::IsPossuiInternet()) throw EVelarix("Não existe conexão com a Internet !");
  fLblStatus->setText("Consultando CEP ...");
  QApplication::processEvents();
  const Cep::TEndereco e = dm().DoConsultaCEP(cep);
  // An unsuccessful answer ends quietly and the inputs keep what they had.
  if (!e.EnderecoOK) return;
  // These two results are used without a null test, so the constructor must go on creating inputs
  // with exactly these names.
  findChild<QLineEdit *>("edtEndereco")->setText(e.Logradouro.toUpper());
  findChild<QLineEdit *>("edtBairro")->setText(e.Bairro.toUpper());
  doSelecionaCidade(e.CodigoIBGE.toInt());
}

void TfrmTransportadoraCadastro::doValidar() {
  TServiceTransportadora::doValidar(Registro());
}

void TfrmTransportadoraCadastro::doGravarRegistro() {
  TServiceTransportadora::doGravar(Registro());
}

TfrmTransportadoraConsulta::TfrmTransportadoraConsulta(QWidget *aPai) : TfrmPadraoConsulta(aPai) {
  doDefineTitulo("CADASTRO - TRANSPORTADORA");
  doDefineDicaPesquisa("DIGITE O CNPJ OU RAZÃO SOCIAL DA TRANSPORTADORA");
  doAdicionaColuna({"ID_TRANSPORTADORA", "Código", 80, Qt::AlignLeft | Qt::AlignVCenter, "000000"});
  doAdicionaColuna({"RAZAO_SOCIAL", "Razão Social", 360});
  doAdicionaColuna({"CNPJ_CPF", "CNPJ", 150});
  doAdicionaColuna({"EMAIL", "E-mail", 260});
}

void TfrmTransportadoraConsulta::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) {
  TServiceTransportadora::doConsultar(aTermo, aCDS);
}

void TfrmTransportadoraConsulta::doExcluirRegistro(TTabelaMemoria *aCDS) {
  TServiceTransportadora::doExcluir(aCDS->FieldByName(TServiceTransportadora::CHAVE)->AsInteger());
}

// -------------------------------------------------------------------------------- units

TfrmUnidadeMedidaCadastro::TfrmUnidadeMedidaCadastro(QWidget *aPai) : TfrmPadraoCadastro(aPai) {
  doDefineTitulo("UNIDADE DE MEDIDA");
  // The key is what the user types: ID_UNIDADE is bound to the "Sigla" input below, so no number
  // is generated for a unit.
  doDefineTabela(TServiceUnidadeMedida::TABELA, TServiceUnidadeMedida::CHAVE, TRegraChave::rcDigitada);
  auto *sigla = doAdicionaCampo<QLineEdit>("edtSigla", "Sigla", "ID_UNIDADE", 0, 0);
  doMaiusculas(sigla);
  doMaiusculas(doAdicionaCampo<QLineEdit>("edtDescricao", "Descrição", "UNIDADE", 1, 0, 2));
  setMinimumWidth(480);
}

void TfrmUnidadeMedidaCadastro::doValidar() {
  TServiceUnidadeMedida::doValidar(Registro());
}

void TfrmUnidadeMedidaCadastro::doGravarRegistro() {
  TServiceUnidadeMedida::doGravar(Registro());
}

TfrmUnidadeMedidaConsulta::TfrmUnidadeMedidaConsulta(QWidget *aPai) : TfrmPadraoConsulta(aPai) {
  doDefineTitulo("CADASTRO - UNIDADE DE MEDIDA");
  doDefineDicaPesquisa("DIGITE A SIGLA OU A DESCRIÇÃO DA UNIDADE DE MEDIDA");
  doAdicionaColuna({"ID_UNIDADE", "Sigla", 100});
  doAdicionaColuna({"UNIDADE", "Descrição", 400});
}

void TfrmUnidadeMedidaConsulta::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) {
  TServiceUnidadeMedida::doConsultar(aTermo, aCDS);
}

void TfrmUnidadeMedidaConsulta::doExcluirRegistro(TTabelaMemoria *aCDS) {
  // The unit key is a textual abbreviation, hence AsString where the other four lists delete by
  // integer.
  TServiceUnidadeMedida::doExcluir(aCDS->FieldByName(TServiceUnidadeMedida::CHAVE)->AsString());
}

// --------------------------------------------------------------------------------- CFOP

TfrmCfopCadastro::TfrmCfopCadastro(QWidget *aPai) : TfrmPadraoCadastro(aPai) {
  doDefineTitulo("CFOP");
  doDefineTabela(TServiceCfop::TABELA, TServiceCfop::CHAVE, TRegraChave::rcDigitada);
  auto *cfop = doAdicionaCampo<QLineEdit>("edtCfop", "CFOP", "CFOP", 0, 0);
  // A CFOP code has four digits, such as 5102.
  cfop->setMaxLength(4);
  // The empty field name postpones the binding: the items and their codes are added first, and
  // doVincula then ties the box to TIPO. The operation box below is built in the same order.
  auto *tipo = doAdicionaCampo<QComboBox>("cbxTipo", "Entrada ou Saída", "", 0, 1);
  tipo->addItem("ENTRADA", "E");
  tipo->addItem("SAÍDA", "S");
  Vinculos().doVincula(tipo, "TIPO");
  auto *operacao = doAdicionaCampo<QComboBox>("cbxOperacao", "Tipo de Operação UF", "", 0, 2);
  operacao->addItem("DENTRO", "D");
  operacao->addItem("FORA", "F");
  // The code "E" means EXTERIOR here but ENTRADA in the box above, so a code can be read only
  // together with its field.
  operacao->addItem("EXTERIOR", "E");
  Vinculos().doVincula(operacao, "OPERACAO");
  auto *descricao = doAdicionaCampo<QPlainTextEdit>("mmoDescricao", "Descrição do CFOP", "DESCRICAO", 1, 0, 3);
  descricao->setFixedHeight(90);
  setMinimumWidth(620);
}

void TfrmCfopCadastro::doValidar() {
  TServiceCfop::doValidar(Registro());
}

void TfrmCfopCadastro::doGravarRegistro() {
  TServiceCfop::doGravar(Registro());
}

TfrmCfopConsulta::TfrmCfopConsulta(QWidget *aPai) : TfrmPadraoConsulta(aPai) {
  doDefineTitulo("CADASTRO - CFOP");
  doDefineDicaPesquisa("DIGITE O CFOP OU DESCRIÇÃO");
  doAdicionaColuna({"CFOP", "CFOP", 80});
  doAdicionaColuna({"DESCRICAO", "Descrição", 520});
  // No translation to the edit window's captions is made here; the cells of these two columns show
  // what doConsultarCfop leaves in TIPO and OPERACAO.
  doAdicionaColuna({"TIPO", "Entrada/Saída", 110, Qt::AlignCenter});
  doAdicionaColuna({"OPERACAO", "Operação UF", 110, Qt::AlignCenter});
}

void TfrmCfopConsulta::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) {
  TServiceCfop::doConsultarCfop(aTermo, aCDS);
}

// Lets the service prepare the table for a new CFOP before it is edited, so starting values belong
// there and not in the edit window.
void TfrmCfopConsulta::doNovoRegistro(TTabelaMemoria *aCDS) {
  TServiceCfop::doNovoRegistro(aCDS);
}

void TfrmCfopConsulta::doExcluirRegistro(TTabelaMemoria *aCDS) {
  // The key is typed by the user but deleted as a number, so the field must hold a numeric code.
  TServiceCfop::doExcluiCfop(aCDS->FieldByName(TServiceCfop::CHAVE)->AsInteger());
}

// ------------------------------------------------------------------------------ natures

TfrmNaturezaOperacaoCadastro::TfrmNaturezaOperacaoCadastro(QWidget *aPai) : TfrmPadraoCadastro(aPai) {
  doDefineTitulo("NATUREZA DA OPERAÇÃO");
  // Only the description can be edited; the key has no input and depends on the rcProximoNumero
  // rule.
  doDefineTabela(TServiceNaturezaOperacao::TABELA, TServiceNaturezaOperacao::CHAVE, TRegraChave::rcProximoNumero);
  auto *m = doAdicionaCampo<QPlainTextEdit>("mmoDescricao", "Descrição", "DESCRICAO", 0, 0);
  m->setFixedHeight(90);
  setMinimumWidth(520);
}

void TfrmNaturezaOperacaoCadastro::doValidar() {
  TServiceNaturezaOperacao::doValidar(Registro());
}

void TfrmNaturezaOperacaoCadastro::doGravarRegistro() {
  TServiceNaturezaOperacao::doGravar(Registro());
}

TfrmNaturezaOperacaoConsulta::TfrmNaturezaOperacaoConsulta(QWidget *aPai) : TfrmPadraoConsulta(aPai) {
  doDefineTitulo("CADASTRO - NATUREZA DA OPERAÇÃO");
  doDefineDicaPesquisa("DIGITE A NATUREZA DA OPERAÇÃO");
  doAdicionaColuna({"ID_NATOPERACAO", "Código", 90});
  doAdicionaColuna({"DESCRICAO", "Natureza da Operação", 520});
}

void TfrmNaturezaOperacaoConsulta::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) {
  TServiceNaturezaOperacao::doConsultar(aTermo, aCDS);
}

void TfrmNaturezaOperacaoConsulta::doExcluirRegistro(TTabelaMemoria *aCDS) {
  TServiceNaturezaOperacao::doExcluir(aCDS->FieldByName(TServiceNaturezaOperacao::CHAVE)->AsInteger());
}

// ----------------------------------------------------------------------------- messages

TfrmMensagemRodapeCadastro::TfrmMensagemRodapeCadastro(QWidget *aPai) : TfrmPadraoCadastro(aPai) {
  doDefineTitulo("MENSAGEM RODAPÉ NF-E");
  doDefineTabela(TServiceMensagemRodape::TABELA, TServiceMensagemRodape::CHAVE, TRegraChave::rcProximoNumero);
  auto *m = doAdicionaCampo<QPlainTextEdit>("mmoMensagem", "Mensagem", "DESCRICAO", 0, 0);
  m->setFixedHeight(140);
  // Caption and field are passed empty because the check box carries its own text and is bound
  // separately below.
  auto *padrao = doAdicionaCampo<QCheckBox>("chkMensagemPadrao", "", "", 1, 0);
  padrao->setText("Mensagem Padrão ?");
  // The last two arguments are the values stored for checked and unchecked: 1 marks the default
  // message and 0 an ordinary one.
  Vinculos().doVincula(padrao, "MENSAGEM_PADRAO", 1, 0);
  setMinimumWidth(620);
}

void TfrmMensagemRodapeCadastro::doValidar() {
  TServiceMensagemRodape::doValidar(Registro());
}

void TfrmMensagemRodapeCadastro::doGravarRegistro() {
  TServiceMensagemRodape::doGravar(Registro());
}

TfrmMensagemRodapeConsulta::TfrmMensagemRodapeConsulta(QWidget *aPai) : TfrmPadraoConsulta(aPai) {
  doDefineTitulo("CADASTRO - MENSAGEM NF-E");
  doDefineDicaPesquisa("DIGITE A MENSAGEM");
  doAdicionaColuna({"DESCRICAO", "Mensagem", 700});
}

void TfrmMensagemRodapeConsulta::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) {
  TServiceMensagemRodape::doConsultar(aTermo, aCDS);
}

void TfrmMensagemRodapeConsulta::doNovoRegistro(TTabelaMemoria *aCDS) {
  TServiceMensagemRodape::doNovoRegistro(aCDS);
}

void TfrmMensagemRodapeConsulta::doExcluirRegistro(TTabelaMemoria *aCDS) {
  // The key is not among the visible columns, so the search must still return it in the table for
  // the deletion to find its record.
  TServiceMensagemRodape::doExcluir(aCDS->FieldByName(TServiceMensagemRodape::CHAVE)->AsInteger());
}

// Each name maps to a factory that receives the owner and passes it on as parent. The lambdas
// state QWidget * as return type, so all five yield the same pointer type whatever list they
// create.
VELARIX_FORMULARIO("frmTransportadoraConsulta", [](QWidget *d) -> QWidget * { return new TfrmTransportadoraConsulta(d); });
VELARIX_FORMULARIO("frmUnidadeMedidaConsulta", [](QWidget *d) -> QWidget * { return new TfrmUnidadeMedidaConsulta(d); });
VELARIX_FORMULARIO("frmCfopConsulta", [](QWidget *d) -> QWidget * { return new TfrmCfopConsulta(d); });
VELARIX_FORMULARIO("frmNaturezaOperacaoConsulta", [](QWidget *d) -> QWidget * { return new TfrmNaturezaOperacaoConsulta(d); });
VELARIX_FORMULARIO("frmMensagemRodapeConsulta", [](QWidget *d) -> QWidget * { return new TfrmMensagemRodapeConsulta(d); });
