// The register windows offscreen on a Firebird embedded database, answered through the
// dialog hooks: INCLUIR → GRAVAR with each check's message in order, Excluir answered No and
// Yes, Inativar twice, the company, CEP and SMTP-settings look-ups against the makers'
// stand-in, the A1 certificate load and test, the SMTP test e-mail received by a real local
// SMTP server, client duplication to another emitter and the import from the NF-e samples.
#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "db/Banco.Criacao.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.Emissor.h"
#include "registers/ui/Cadastro.Comum.h"
#include "registers/ui/Formulario.Clientes.h"
#include "registers/ui/Formulario.Emissores.h"
#include "registers/ui/Formulario.RegistrosAuxiliares.h"
#include "tests/core/json/ApiSim.h"
#include "tests/core/mail/ServidorSmtpTeste.h"
#include "tests/db/BancoTeste.h"
#include "tests/engine/ssl/CertificadosTeste.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

// Readable texts in test failures.
inline void PrintTo(const QString &aTexto, std::ostream *aSaida) {
  *aSaida << '"' << aTexto.toStdString() << '"';
}

namespace {
// The environment below creates these four objects once, and every test shares them. What a test
// leaves in them, such as messages received by the SMTP server, is still there for the next one.
QTemporaryDir *gPasta = nullptr;
TBancoTeste *gBanco = nullptr;
TApiSim *gSim = nullptr;
TServidorSmtpTeste *gSmtp = nullptr;

// Runs once around the whole test run, while the Janelas fixture runs around each test. The
// servers, database and data modules are therefore built a single time, and the fixture only
// resets rows and hooks.
class TAmbiente : public ::testing::Environment {
public:
  void SetUp() override {
    gPasta = new QTemporaryDir();
    // The settings file below is written through QDir::current(), so the working directory has to
    // move to the temporary folder first. Otherwise the file would land wherever the tests were
    // started.
    QDir::setCurrent(gPasta->path());
    qputenv("VELARIX_PASTA_PROGRAMA", gPasta->path().toUtf8());
    // Child processes start before the embedded Firebird engine opens its files: a process
    // forked while it holds them confuses its locks.
    gSim = new TApiSim();
    ASSERT_TRUE(gSim->doIniciar()) << gSim->Erro().toStdString();
    gSmtp = new TServidorSmtpTeste();
    ASSERT_TRUE(gSmtp->doIniciar(TServidorSmtpTeste::TModo::StartTls)) << gSmtp->Erro().toStdString();
    // The addresses come from the running servers, so both must have started before this file is
    // written, and it is written and closed before the data modules are created.
    QFile ini(QDir::current().filePath("String_Conexao.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[PARAMETROS]\r\nURL_API=" + gSim->Url() + "\r\nURL_VIACEP=" + gSim->Url() +
               "/ws/\r\nURL_OPENCEP=" + gSim->Url() + "/v1\r\nURL_TESTE_INTERNET=" + gSim->Url() + "\r\nSMTP_CA=" +
               gSmtp->Config().CAExtra + "\r\nSMTP_RELAY_HOST=" + gSmtp->Config().Servidor +
               "\r\nSMTP_REMETENTE=nfe@velarix.com.br\r\n")
                  .toUtf8());
    ini.close();
    gBanco = new TBancoTeste(TTipoBanco::tbFirebird);
    // The tables are created on the connection before the data modules receive that same
    // connection.
    TCriacaoBanco::doInit(gBanco->Conexao, PastaRecursos());
    TdmDados::doCria(gBanco->Conexao);
    Tdm::doCria();
  }
  // Undoes SetUp from the users down to what they use: the data modules go before the database
  // whose connection they were given, and the temporary folder goes last because its destructor
  // deletes the files in it.
  void TearDown() override {
    Tdm::doLibera();
    TdmDados::doLibera();
    delete gBanco;
    delete gSim;
    delete gSmtp;
    delete gPasta;
  }
};
// The variable exists only so that the registration runs during static initialisation, before
// main. GoogleTest takes ownership of the object and calls its SetUp inside RUN_ALL_TESTS, when
// the QApplication already exists.
const auto *gAmbiente = ::testing::AddGlobalTestEnvironment(new TAmbiente);

// For statements that return no rows. It uses the connection of the data module, the same one
// Conta reads through.
void Sql(const QString &aSql) {
  TFactoryDataset::New()->Connection(dmDados()->fConexao)->Sql(aSql)->ExecSQL();
}
// Leaving aWhere out counts the whole table, as in Conta("TB_EMPRESA").
qlonglong Conta(const QString &aTabela, const QString &aWhere = QString()) {
  return TFactoryDataset::New()->Connection(dmDados()->fConexao)->Select("COUNT(*)")->From(aTabela)->Where(aWhere)->ToResultInteger();
}

// Lists the dialogs shown since the history was last cleared, oldest first, each as "title:
// message". Tests that compare the whole list clear the history first.
QStringList Mensagens() {
  QStringList m;
  for (const TAlertaExibido &a : TfrmWindowsAlert::doHistorico())
    m << a.Titulo + ": " + a.Mensagem;
  return m;
}

// Runs aAcao on the next edit window once it is on screen; a window left open is closed.
template <class TJanela> void NoCadastro(std::function<void(TJanela &)> aAcao) {
  // Nothing runs here: the action is stored and called later, when a window opens. Set it before
  // the click or call that opens the window; that call is also what keeps locals captured by
  // reference alive while the action runs.
  TfrmPadraoCadastro::doDefineGanchoExibicao([aAcao = std::move(aAcao)](TfrmPadraoCadastro &j) {
    // The hook serves one window only. A test that opens another window has to call NoCadastro
    // again.
    TfrmPadraoCadastro::doDefineGanchoExibicao(nullptr);
    // The cast is unchecked, so TJanela must be the class of the window that really opens next.
    aAcao(static_cast<TJanela &>(j));
    // A successful save has already hidden the window, so this closes only those left open by a
    // refused save or by an action that never saved.
    if (j.isVisible()) j.done(-1);
  });
}

// Both the class and the object name must match, so renaming an editor in a window, or changing
// its class, needs the same change in these tests. A failed search prints the name it looked for.
template <class T> T *Filho(QWidget *aJanela, const char *aNome) {
  T *w = aJanela->findChild<T *>(QString::fromLatin1(aNome));
  EXPECT_NE(w, nullptr) << aNome;
  return w;
}

// Pairs of visible fields, lists and buttons of a window that cover each other.
QStringList Sobreposicoes(QWidget *aJanela) {
  // Only named, visible controls count. The line edit inside an editable combo box is left out
  // because it always lies within its own parent, and labels whose names start with "lbl" are left
  // out as captions.
  QList<QWidget *> controles;
  for (QWidget *w : aJanela->findChildren<QWidget *>())
    if (w->isVisible() && !w->objectName().isEmpty() &&
        (qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
         qobject_cast<QPushButton *>(w) ||
         (qobject_cast<QLabel *>(w) && !w->objectName().startsWith("lbl"))))
      if (!qobject_cast<QComboBox *>(w->parentWidget())) controles << w;
  // The status label starts with "lbl" too, so the loop above skipped it. It is added back here
  // because it must not cover a control.
  for (QWidget *w : aJanela->findChildren<QLabel *>("lblStatus"))
    if (w->isVisible()) controles << w;
  QStringList r;
  // Starting k at i + 1 compares each pair once and never a control with itself.
  for (int i = 0; i < controles.size(); ++i)
    for (int k = i + 1; k < controles.size(); ++k) {
      // Controls can have different parents, so both rectangles are moved to window coordinates
      // before they are compared. Neighbours that merely touch do not count: a control 10 wide at
      // x = 0 covers 0 to 9 and does not intersect one starting at 10.
      const QRect a(controles[i]->mapTo(aJanela, QPoint()), controles[i]->size());
      const QRect b(controles[k]->mapTo(aJanela, QPoint()), controles[k]->size());
      if (a.intersects(b)) r << controles[i]->objectName() + " x " + controles[k]->objectName();
    }
  return r;
}
// Presses GRAVAR answering the "ERRO" dialog; returns the message shown ("" when none).
QString Gravar(TfrmPadraoCadastro &j) {
  // The size of the dialog history before the click tells whether the click showed a dialog. The
  // history must not be cleared while the save runs, or the comparison loses its meaning.
  const int antes = int(TfrmWindowsAlert::doHistorico().size());
  // The answer must be in place before the click, because the dialog takes it while the click is
  // still running.
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  j.btnGravar()->click();
  if (TfrmWindowsAlert::doHistorico().size() == antes) {
    // No dialog used the answer prepared above, so it is dropped here. Left in place, it could
    // answer a later question meant to get mrYes or mrNo.
    TfrmWindowsAlert::doLimpaGanchos();
    return QString();
  }
  // A message does not always mean a refusal: the client window shows a warning and still saves.
  // Where that matters, the tests also check whether the window is still visible.
  return TfrmWindowsAlert::doHistorico().last().Mensagem;
}

// Gives each test empty registers and no leftover hooks, so the tests can count on exact row
// counts and on numbering from 1, in whatever order they run.
class Janelas : public ::testing::Test {
protected:
  void SetUp() override {
    // Hooks and history are static and outlive any window, so they are cleared before the test as
    // well as after it.
    TfrmWindowsAlert::doLimpaGanchos();
    TfrmWindowsAlert::doLimpaHistorico();
    TfrmPadraoCadastro::doDefineGanchoExibicao(nullptr);
    // The tables that carry an ID_EMPRESA, TB_NFE and TB_PESSOA, are emptied before TB_EMPRESA, so
    // no row is left pointing at a deleted emitter.
    for (const char *t : {"TB_NFE", "TB_PESSOA", "TB_EMPRESA", "TB_TRANSPORTADORA", "TB_NATOPERACAO",
                          "TB_MENSAGEM_ADICIONAL"})
      Sql(QString("DELETE FROM ") + t);
    // CFOPs and units are not emptied: only the codes these tests insert are removed, and any
    // other rows stay as the database creation left them.
    Sql("DELETE FROM TB_CFOP WHERE CFOP = 5999");
    Sql("DELETE FROM TB_UNIDADE WHERE ID_UNIDADE = 'CXA12'");
  }
  // The hooks hold lambdas that captured locals of the test body by reference. They are removed
  // here so that none can be called after those locals are gone.
  void TearDown() override {
    TfrmPadraoCadastro::doDefineGanchoExibicao(nullptr);
    TfrmWindowsAlert::doLimpaGanchos();
    CadastroUi::doDefineEscolhaArquivos(nullptr);
    dmDados()->fConexao->Desconectar();
  }
  // Saves an emitter through the service, without opening a window, for tests that need one to
  // exist already. The result is the number the tests then use as ID_EMPRESA.
  int NovoEmissor(const QString &aRazao, const QString &aCnpj) {
    TTabelaMemoria t;
    TServiceEmissor::doCarregaCampos(&t);
    t.Append();
    // Called before the fields are filled, so the values assigned below win over any this call
    // puts in the new row.
    TServiceEmissor::doNovoRegistro(&t);
    // A std::map runs in key order, so CIDADE is assigned first and RAZAO_SOCIAL last, whatever
    // the order written here. Do not add a field that depends on another being set before it.
    for (const auto &[c, v] : std::map<QString, QVariant>{
             {"RAZAO_SOCIAL", aRazao}, {"CNPJ", aCnpj}, {"CRT", 1}, {"CIDADE", 3550308}, {"ENDERECO", "RUA"}})
      t.FieldByName(c)->doAtribui(v);
    return TServiceEmissor::doGravar(&t);
  }
};
} // namespace

TEST_F(Janelas, CadastrosAuxiliaresVerificacoesEmOrdemEExclusao) {
  // CFOP: the new row shows outbound inside the state; the checks in order.
  TfrmCfopConsulta cfop;
  cfop.show();
  QStringList vistas;
  // The lambda runs inside the btnIncluir click further down, so vistas is complete only after
  // that click. The last entry is "", which is how Gravar reports a save without any dialog.
  NoCadastro<TfrmCfopCadastro>([&](TfrmCfopCadastro &c) {
    EXPECT_EQ(Filho<QComboBox>(&c, "cbxTipo")->currentText(), "SAÍDA");
    EXPECT_EQ(Filho<QComboBox>(&c, "cbxOperacao")->currentText(), "DENTRO");
    vistas << Gravar(c);
    // Three digits, one short of the four required, so the length check answers instead of the one
    // for an empty code.
    Filho<QLineEdit>(&c, "edtCfop")->setText("599");
    vistas << Gravar(c);
    Filho<QLineEdit>(&c, "edtCfop")->setText("5999");
    vistas << Gravar(c);
    Filho<QPlainTextEdit>(&c, "mmoDescricao")->setPlainText("OUTRA SAIDA");
    vistas << Gravar(c);
    EXPECT_FALSE(c.isVisible());
  });
  cfop.btnIncluir()->click();
  EXPECT_EQ(vistas, QStringList({"Informe o CFOP !", "CFOP deve possuir 4 dígitos !",
                                 "Informe a DESCRIÇÃO DO CFOP !", ""}));
  // The test never touched the two combo boxes, so 'S' and 'D' are the stored forms of the SAÍDA
  // and DENTRO the new row started with.
  EXPECT_EQ(Conta("TB_CFOP", "CFOP = 5999 AND TIPO = 'S' AND OPERACAO = 'D'"), 1);

  // The same code again: refused in Portuguese, the window stays open.
  vistas.clear();
  NoCadastro<TfrmCfopCadastro>([&](TfrmCfopCadastro &c) {
    Filho<QLineEdit>(&c, "edtCfop")->setText("5999");
    Filho<QPlainTextEdit>(&c, "mmoDescricao")->setPlainText("REPETIDO");
    vistas << Gravar(c);
    EXPECT_TRUE(c.isVisible());
  });
  cfop.btnIncluir()->click();
  EXPECT_EQ(vistas, QStringList({"CFOP 5999 já cadastrado !"}));
  EXPECT_EQ(Conta("TB_CFOP", "CFOP = 5999"), 1);

  // Units: a 7-letter symbol is refused.
  TfrmUnidadeMedidaConsulta unidades;
  unidades.show();
  vistas.clear();
  NoCadastro<TfrmUnidadeMedidaCadastro>([&](TfrmUnidadeMedidaCadastro &c) {
    vistas << Gravar(c);
    Filho<QLineEdit>(&c, "edtSigla")->setText("CXA1234");
    vistas << Gravar(c);
    Filho<QLineEdit>(&c, "edtSigla")->setText("CXA12");
    // Five letters pass the limit of six, so the next check in line, the description, is the one
    // that answers.
    vistas << Gravar(c);
    Filho<QLineEdit>(&c, "edtDescricao")->setText("CAIXA COM 12");
    vistas << Gravar(c);
  });
  unidades.btnIncluir()->click();
  EXPECT_EQ(vistas, QStringList({"Informe a SIGLA !", "SIGLA deve possuir no máximo 6 letras !",
                                 "Informe a Descrição da UNIDADE DE MEDIDA !", ""}));
  // Typing in the search box narrows the list to the new unit. The single row is asserted because
  // the deletions below act on the list's current record.
  unidades.edtPesquisar()->setText("CXA12");
  ASSERT_EQ(unidades.cdsRegistro->RecordCount(), 1);
  // Excluir: No keeps the row, Yes removes it at once.
  TfrmWindowsAlert::doDefineProximaResposta(mrNo);
  unidades.doExcluir();
  EXPECT_EQ(Conta("TB_UNIDADE", "ID_UNIDADE = 'CXA12'"), 1);
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  unidades.doExcluir();
  EXPECT_EQ(Conta("TB_UNIDADE", "ID_UNIDADE = 'CXA12'"), 0);
  // The list must drop the row by itself, without the test reloading it.
  EXPECT_EQ(unidades.cdsRegistro->RecordCount(), 0);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Mensagem, "Deseja Excluir esse Registro ?");

  // Natures and messages: next numbers, the default flag.
  TfrmNaturezaOperacaoConsulta naturezas;
  naturezas.show();
  // SetUp emptied the table, so VENDA takes number 1 and DEVOLUCAO number 2, the one checked after
  // the loop.
  for (const char *d : {"VENDA", "DEVOLUCAO"}) {
    NoCadastro<TfrmNaturezaOperacaoCadastro>([&](TfrmNaturezaOperacaoCadastro &c) {
      EXPECT_EQ(Gravar(c), "Informe a DESCRIÇÃO !");
      Filho<QPlainTextEdit>(&c, "mmoDescricao")->setPlainText(d);
      EXPECT_EQ(Gravar(c), "");
    });
    naturezas.btnIncluir()->click();
  }
  EXPECT_EQ(Conta("TB_NATOPERACAO", "ID_NATOPERACAO = 2 AND DESCRICAO = 'DEVOLUCAO'"), 1);
  TfrmMensagemRodapeConsulta mensagens;
  mensagens.show();
  NoCadastro<TfrmMensagemRodapeCadastro>([&](TfrmMensagemRodapeCadastro &c) {
    EXPECT_EQ(Gravar(c), "Informe a MENSAGEM !");
    Filho<QPlainTextEdit>(&c, "mmoMensagem")->setPlainText("OBRIGADO PELA PREFERENCIA");
    Filho<QCheckBox>(&c, "chkMensagemPadrao")->setChecked(true);
    EXPECT_EQ(Gravar(c), "");
  });
  mensagens.btnIncluir()->click();
  EXPECT_EQ(Conta("TB_MENSAGEM_ADICIONAL", "MENSAGEM_PADRAO = 1"), 1);

  // Carriers: checks in order, the company look-up fills the fields and the municipality.
  TfrmTransportadoraConsulta transportadoras;
  transportadoras.show();
  vistas.clear();
  NoCadastro<TfrmTransportadoraCadastro>([&](TfrmTransportadoraCadastro &c) {
    // Nothing covers anything: the buttons sit beside their fields and the CEP field takes
    // a click at its middle.
    EXPECT_EQ(Sobreposicoes(&c), QStringList());
    QLineEdit *cep = Filho<QLineEdit>(&c, "edtCep");
    // childAt returns the topmost child at that point, so a label or button lying over the field
    // would be returned in its place.
    EXPECT_EQ(c.childAt(cep->mapTo(&c, cep->rect().center())), cep);
    vistas << Gravar(c);
    Filho<QLineEdit>(&c, "edtRazaoSocial")->setText("TRANSPORTES");
    vistas << Gravar(c);
    Filho<QLineEdit>(&c, "edtCnpjCpf")->setText("11222333000181");
    // Seven digits instead of eight: an incomplete CEP gets the same "Informe o CEP !" as an empty
    // one.
    Filho<QLineEdit>(&c, "edtCep")->setText("0141500");
    vistas << Gravar(c);
    // Reads the CNPJ typed above and replaces what was entered by hand: TRANSPORTES gives way to
    // the registered name, and the seven-digit CEP to 01415000.
    c.doConsultaCnpj();
    EXPECT_EQ(Filho<QLineEdit>(&c, "edtRazaoSocial")->text(), QString("PADARIA SÃO JOÃO LTDA"));
    EXPECT_EQ(Filho<QLineEdit>(&c, "edtCep")->text(), "01415000");
    EXPECT_EQ(Filho<QComboBox>(&c, "cbxCidade")->currentData().toInt(), 3550308);
    // Checked straight after the call, so the look-up has to be finished, and its status text
    // cleared, by the time doConsultaCnpj returns.
    EXPECT_TRUE(c.lblStatus()->text().isEmpty());
    vistas << Gravar(c);
  });
  transportadoras.btnIncluir()->click();
  EXPECT_EQ(vistas, QStringList({"Informe a RAZÃO SOCIAL !", "Informe a CNPJ/CPF !", "Informe o CEP !", ""}));
  // Neither the district nor the municipality was typed, so this row proves that the values from
  // the look-up were saved, not only shown.
  EXPECT_EQ(Conta("TB_TRANSPORTADORA", "CIDADE = 3550308 AND BAIRRO = 'JARDIM AMÉRICA'"), 1);
}

TEST_F(Janelas, EmissoresVerificacoesTotaisInativarEExcluir) {
  TfrmEmissoresConsulta lista;
  lista.show();
  EXPECT_EQ(lista.lblTotais()->text(), "ATIVOS: 0 | INATIVOS: 0");
  QStringList vistas;
  NoCadastro<TfrmEmissoresCadastro>([&](TfrmEmissoresCadastro &c) {
    EXPECT_EQ(c.pgcPrincipal()->count(), 3);
    EXPECT_EQ(Filho<QComboBox>(&c, "cbxVersaoNfe")->currentText(), "ve400");
    EXPECT_EQ(Filho<QComboBox>(&c, "cbxSslLib")->currentText(), "libWinCrypt");
    EXPECT_EQ(Filho<QComboBox>(&c, "cbxSslType")->currentText(), "LT_TLSv1_2");
    vistas << Gravar(c);
    Filho<QLineEdit>(&c, "edtRazaoSocial")->setText("X");
    // Thirteen digits fit neither a CNPJ of 14 nor a CPF of 11.
    Filho<QLineEdit>(&c, "edtCnpj")->setText("1122233300018");
    vistas << Gravar(c);
    Filho<QLineEdit>(&c, "edtCnpj")->setText("11222333000181");
    c.doConsultaCnpj();
    EXPECT_EQ(Filho<QLineEdit>(&c, "edtRazaoSocial")->text(), QString("PADARIA SÃO JOÃO LTDA"));
    EXPECT_EQ(Filho<QLineEdit>(&c, "edtCidade")->text(), "3550308");
    // The look-up filled the name and the city but not the CRT, so that is the next check to
    // answer.
    vistas << Gravar(c);
    Filho<QComboBox>(&c, "cbxCrt")->setCurrentIndex(1);
    // Empties the code the CNPJ look-up had filled in; otherwise the IBGE check would have nothing
    // to refuse.
    Filho<QLineEdit>(&c, "edtCidade")->clear();
    vistas << Gravar(c);
    // The postal-code look-up refills the IBGE code.
    Filho<QLineEdit>(&c, "edtCep")->setText("01001000");
    c.doConsultaCep();
    EXPECT_EQ(Filho<QLineEdit>(&c, "edtCidade")->text(), "3550308");
    vistas << Gravar(c);
  });
  lista.btnIncluir()->click();
  EXPECT_EQ(vistas, QStringList({"Informe a RAZAO SOCIAL !", "CNPJ/CPF deve possuir 14 ou 11 dígitos !",
                                 "Informe o CRT do Emissor !", "Informe o código IBGE !", ""}));
  ASSERT_EQ(Conta("TB_EMPRESA"), 1);
  EXPECT_EQ(lista.lblTotais()->text(), "ATIVOS: 1 | INATIVOS: 0");
  EXPECT_EQ(dmDados()->cdsEmissores->RecordCount(), 1) << "the shared emitter list was reloaded";

  // A second one at the same street is refused.
  NoCadastro<TfrmEmissoresCadastro>([&](TfrmEmissoresCadastro &c) {
    Filho<QLineEdit>(&c, "edtCnpj")->setText("11222333000181");
    // Repeats the two look-ups of the first emitter in the same order, so this one ends with the
    // same CNPJ and street. The CRT is chosen as well, since a missing CRT has a message of its
    // own.
    c.doConsultaCnpj();
    Filho<QLineEdit>(&c, "edtCep")->setText("01001000");
    c.doConsultaCep();
    Filho<QComboBox>(&c, "cbxCrt")->setCurrentIndex(1);
    EXPECT_EQ(Gravar(c), "CNPJ/CPF e Endereço já existe como Emissor \"ATIVO\" !");
  });
  lista.btnIncluir()->click();
  EXPECT_EQ(Conta("TB_EMPRESA"), 1);

  // Inativar twice: confirmed the first time, refused the second.
  const int id = lista.cdsRegistro->FieldByName("ID_EMPRESA")->AsInteger();
  TfrmWindowsAlert::doLimpaHistorico();
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  lista.doInativar();
  EXPECT_EQ(Conta("TB_EMPRESA", "STATUS = 'INATIVO'"), 1);
  EXPECT_EQ(lista.lblTotais()->text(), "ATIVOS: 0 | INATIVOS: 1");
  // Row 0 is the only emitter. The colour is asked of the model, so the check does not depend on
  // anything being painted.
  const QModelIndex i = lista.Modelo()->index(0, lista.Modelo()->ColunaCampo("STATUS"));
  EXPECT_EQ(lista.Modelo()->data(i, Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0x82, 0x82));
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  lista.doInativar();
  EXPECT_EQ(Mensagens(), QStringList({"CONFIRMAÇÃO: Deseja realmente Inativar esse Emissor ?\r\n\r\nApós inativar esse "
                                      "emissor, ele não poderá mais ser \"REATIVADO\".",
                                      "ATENÇÃO: Esse emissor já esta inativado !"}));

  // Excluir: refused while an authorized invoice exists; then No, then Yes.
  Sql(QString("INSERT INTO TB_NFE (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, SITUACAO) VALUES (%1, 1, 1, 'H', 'E')").arg(id));
  TfrmWindowsAlert::doLimpaHistorico();
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  lista.doExcluirEmissor();
  // A single entry shows that the refusal comes instead of the confirmation question, not after
  // it.
  EXPECT_EQ(Mensagens(), QStringList({"ATENÇÃO: Esse emissor possui NF-e gravada e não pode ser excluído !"}));
  // The invoice still exists, but with 'A' in place of 'E' it no longer blocks the deletion: the
  // situation decides, not the mere presence of an invoice. SetUp emptied TB_NFE, so the UPDATE
  // without a WHERE touches only this row.
  Sql("UPDATE TB_NFE SET SITUACAO = 'A'");
  TfrmWindowsAlert::doDefineProximaResposta(mrNo);
  lista.doExcluirEmissor();
  EXPECT_EQ(Conta("TB_EMPRESA"), 1);
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  lista.doExcluirEmissor();
  EXPECT_EQ(Conta("TB_EMPRESA"), 0);
  EXPECT_EQ(lista.lblTotais()->text(), "ATIVOS: 0 | INATIVOS: 0");
  EXPECT_EQ(dmDados()->cdsEmissores->RecordCount(), 0);
}

TEST_F(Janelas, EmissorCertificadoA1EEmailDeTeste) {
  NovoEmissor("EMPRESA CERT", "11222333000181");
  TFabricaCertificados fabrica;
  // The certificate carries the CNPJ of the emitter saved above and opens with the password
  // "1234". With a different CNPJ, the save at the end of this test would ask a question instead
  // of returning "".
  const TCertificadoTeste cert = fabrica.Gerar("EMPRESA CERT LTDA", "11222333000181", "1234");
  const QString pfx = gPasta->filePath("a1.pfx");
  QFile f(pfx);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(cert.PFX);
  f.close();
  CadastroUi::doDefineEscolhaArquivos([&](const QString &aTitulo, const QString &aFiltro, bool) {
    EXPECT_EQ(aTitulo, "Selecione o Certificado");
    // A filter the file dialog reads: description with its patterns, ";;" between filters.
    EXPECT_EQ(aFiltro, "Certificados A1 (*.pfx *.p12);;Todos os arquivos (*)");
    return QStringList{pfx};
  });
  TServidorSmtpTeste &smtp = *gSmtp;

  TfrmEmissoresConsulta lista;
  lista.show();
  QStringList vistas;
  NoCadastro<TfrmEmissoresCadastro>([&](TfrmEmissoresCadastro &c) {
    // Cleared so that the positions 0, 1 and 2 read below count from the first click on the
    // certificate button.
    TfrmWindowsAlert::doLimpaHistorico();
    // No type chosen, then a wrong password, then the right one.
    TfrmWindowsAlert::doDefineProximaResposta(mrOk);
    Filho<QPushButton>(&c, "btnCarregaCertificado")->click();
    Filho<QComboBox>(&c, "cbxTipoCertificado")->setCurrentIndex(1);
    Filho<QLineEdit>(&c, "edtCertificadoSenha")->setText("errada");
    TfrmWindowsAlert::doDefineProximaResposta(mrOk);
    Filho<QPushButton>(&c, "btnCarregaCertificado")->click();
    EXPECT_TRUE(Filho<QLineEdit>(&c, "edtCertificadoNumero")->text().isEmpty());
    Filho<QLineEdit>(&c, "edtCertificadoSenha")->setText("1234");
    Filho<QPushButton>(&c, "btnCarregaCertificado")->click();
    // Both sides are compared in upper case, so the letter case in which the window shows the
    // serial number does not matter.
    EXPECT_EQ(Filho<QLineEdit>(&c, "edtCertificadoNumero")->text().toUpper(), cert.NumeroSerie);
    TfrmWindowsAlert::doDefineProximaResposta(mrOk);
    Filho<QPushButton>(&c, "btnTestaCertificado")->click();
    // Four clicks give three dialogs: the missing type, the wrong password and the certificate's
    // details. The load with the right password shows none.
    ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 3);
    EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Mensagem, "Informe o Tipo do Certificado Digital !");
    EXPECT_EQ(TfrmWindowsAlert::doHistorico()[1].Titulo, "ERRO");
    EXPECT_EQ(TfrmWindowsAlert::doHistorico()[2].Titulo, "INFORMAÇÕES DO CERTIFICADO");
    EXPECT_TRUE(TfrmWindowsAlert::doHistorico()[2].Mensagem.startsWith(
        "Razão Social: EMPRESA CERT LTDA\rCNPJ: 11222333000181\rValidade: "));

    // The test e-mail: each empty field refused in order, then the message goes out.
    const auto testa = [&] {
      TfrmWindowsAlert::doDefineProximaResposta(mrOk);
      Filho<QPushButton>(&c, "btnTestaEmail")->click();
      vistas << TfrmWindowsAlert::doHistorico().last().Mensagem;
    };
    const TConfigEnvioSmtp cfg = smtp.Config();
    // All five fields are emptied first, so the refusals start at the server name whatever the
    // window had filled in. Each call to testa below then finds one more field filled.
    for (const char *e : {"edtSmtpServidor", "edtSmtpUsuario", "edtSmtpSenha", "edtSmtpPorta", "edtEmailTeste"})
      Filho<QLineEdit>(&c, e)->clear();
    testa();
    Filho<QLineEdit>(&c, "edtSmtpServidor")->setText(cfg.Servidor);
    testa();
    // If the server's settings have no user, any text will do: the window's own check refuses an
    // empty field.
    Filho<QLineEdit>(&c, "edtSmtpUsuario")->setText(cfg.Usuario.isEmpty() ? "usuario" : cfg.Usuario);
    testa();
    Filho<QLineEdit>(&c, "edtSmtpSenha")->setText(cfg.Senha.isEmpty() ? "senha" : cfg.Senha);
    testa();
    Filho<QLineEdit>(&c, "edtSmtpPorta")->setText(QString::number(cfg.Porta));
    testa();
    Filho<QLineEdit>(&c, "edtEmailTeste")->setText("destino@exemplo.com.br");
    // TLS on and SSL off matches the StartTls mode in which the environment started the server.
    Filho<QCheckBox>(&c, "chkSmtpTls")->setChecked(true);
    Filho<QCheckBox>(&c, "chkSmtpSsl")->setChecked(false);
    testa();
    EXPECT_EQ(c.EtapasEmail().first(), "Iniciando processo de envio ...");
    EXPECT_EQ(c.EtapasEmail().last(), "Enviado com sucesso!");
    EXPECT_EQ(Gravar(c), "");
  });
  lista.doEditar();
  EXPECT_EQ(vistas, QStringList({"Informe o endereço do servidor SMTP !", "Informe o usuário da conta de e-mail!",
                                 "Informe a senha da conta de e-mail!", "Informe a porta do servidor SMTP!",
                                 "Informe a e-mail de teste !", "E-mail enviado com sucesso!"}));
  const auto recebidas = smtp.doMensagens();
  // Six clicks but one message: the five refused attempts must not have reached the server. The
  // server is shared by all tests, so another test that sends mail would change this count.
  ASSERT_EQ(recebidas.size(), 1);
  EXPECT_EQ(recebidas[0].Cabecalho("Subject"), "Teste configuração de E-mail NF-e");
  EXPECT_TRUE(recebidas[0].Destinatarios.contains("destino@exemplo.com.br"));
  EXPECT_TRUE(recebidas[0].Tls);

  // Stored: the PFX bytes, its serial number, the password encrypted.
  TTabelaMemoria t;
  // No WHERE is needed, because NovoEmissor saved the only row in the table.
  TFactoryDataset::New()->Connection(dmDados()->fConexao)->Sql("SELECT * FROM TB_EMPRESA")->OpenSQL(&t);
  EXPECT_EQ(t.FieldByName("CERTIFICADO")->AsBytes(), cert.PFX);
  EXPECT_TRUE(t.FieldByName("CERTIFICADO_SENHA")->AsString().startsWith("ENC1:"));
  EXPECT_EQ(t.FieldByName("CERTIFICADO_NUMERO")->AsString().toUpper(), cert.NumeroSerie);
}

// A certificate that has expired, or that belongs to another company, is stored only when the
// user keeps it after the question that names the problem; "No" leaves the window open with
// nothing written.
TEST_F(Janelas, EmissorCertificadoVencidoOuDeOutraEmpresaSoComConfirmacao) {
  NovoEmissor("EMPRESA CERT", "11222333000181");
  TFabricaCertificados fabrica;
  // Each case has exactly one problem, so each save asks exactly one question. The first has the
  // emitter's own CNPJ but a validity period already over; the second is for 99887766000105 while
  // the emitter is 11222333000181.
  const struct {
    const char *nome;
    TCertificadoTeste cert;
    const char *problema;
  } casos[] = {
      {"vencido", fabrica.Gerar("EMPRESA CERT LTDA", "11222333000181", "1234", -400, -30),
       "O certificado digital venceu em "},
      {"outra_empresa", fabrica.Gerar("OUTRA EMPRESA LTDA", "99887766000105", "1234"),
       "O CNPJ do certificado digital (99887766000105) não é da empresa do emissor "
       "(11222333000181)"},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.nome);
    const QString pfx = gPasta->filePath(QString::fromLatin1(c.nome) + ".pfx");
    QFile f(pfx);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.cert.PFX);
    f.close();
    // Captures this round's pfx by reference, so the hook is set anew for each case and must not
    // be used after its round ends.
    CadastroUi::doDefineEscolhaArquivos(
        [&](const QString &, const QString &, bool) { return QStringList{pfx}; });
    TfrmEmissoresConsulta lista;
    lista.show();
    bool abertaDepoisDoNao = false, fechadaDepoisDoSim = false;
    QStringList perguntas;
    NoCadastro<TfrmEmissoresCadastro>([&](TfrmEmissoresCadastro &j) {
      Filho<QComboBox>(&j, "cbxTipoCertificado")->setCurrentIndex(1);
      Filho<QLineEdit>(&j, "edtCertificadoSenha")->setText("1234");
      Filho<QPushButton>(&j, "btnCarregaCertificado")->click();
      // Drops whatever loading the certificate showed, so that perguntas holds only the questions
      // asked by the two saves.
      TfrmWindowsAlert::doLimpaHistorico();
      TfrmWindowsAlert::doDefineProximaResposta(mrNo);
      j.btnGravar()->click();
      abertaDepoisDoNao = j.isVisible();
      // After the "No", nothing is changed in the window. The same save must ask the same question
      // again, and only the "Yes" lets it through.
      TfrmWindowsAlert::doDefineProximaResposta(mrYes);
      j.btnGravar()->click();
      fechadaDepoisDoSim = !j.isVisible();
      for (const TAlertaExibido &a : TfrmWindowsAlert::doHistorico())
        perguntas << a.Titulo + ": " + a.Mensagem;
    });
    lista.doEditar();
    ASSERT_EQ(perguntas.size(), 2) << perguntas.join("\n").toStdString();
    // Only the beginning is compared, because the expired case goes on with a date that depends on
    // the day the test runs.
    for (const QString &p : perguntas)
      EXPECT_TRUE(p.startsWith("CERTIFICADO DIGITAL: " + QString::fromUtf8(c.problema)))
          << p.toStdString();
    EXPECT_TRUE(perguntas[0].endsWith("Deseja usar este certificado mesmo assim?"));
    EXPECT_TRUE(abertaDepoisDoNao);
    EXPECT_TRUE(fechadaDepoisDoSim);
    TTabelaMemoria t;
    TFactoryDataset::New()
        ->Connection(dmDados()->fConexao)
        ->Sql("SELECT * FROM TB_EMPRESA")
        ->OpenSQL(&t);
    EXPECT_EQ(t.FieldByName("CERTIFICADO")->AsBytes(), c.cert.PFX);
  }
}

TEST_F(Janelas, ClientesVerificacoesDuplicacaoEImportacao) {
  const int e1 = NovoEmissor("EMISSOR UM", "11222333000181");
  const int e2 = NovoEmissor("EMISSOR DOIS", "99887766000105");
  dmDados()->fIdEmpresaEmissora = e1;
  // NovoEmissor writes through the service, so the shared emitter list is reloaded before the
  // client windows are opened.
  dmDados()->doCarregaEmissores();
  TfrmClientesConsulta lista;
  lista.show();
  QStringList vistas;
  NoCadastro<TfrmClienteCadastro>([&](TfrmClienteCadastro &c) {
    EXPECT_FALSE(c.cbxEmpresa()->isEnabled()) << "the emitter is chosen only when duplicating";
    EXPECT_EQ(c.cbxEmpresa()->currentData().toInt(), e1);
    auto *juridica = Filho<QCheckBox>(&c, "chkPessoaJuridica");
    EXPECT_TRUE(juridica->isChecked());
    // Clicked twice: the first click turns the captions to CPF and RG, and the second returns to
    // CNPJ, which the document typed below needs.
    juridica->click();
    EXPECT_EQ(Filho<QLabel>(&c, "lblCnpjCpf")->text(), "CPF");
    EXPECT_EQ(Filho<QLabel>(&c, "lblIeRg")->text(), "RG");
    juridica->click();
    EXPECT_EQ(Filho<QLabel>(&c, "lblCnpjCpf")->text(), "CNPJ");
    // The document field keeps digits (and the letters of an alphanumeric CNPJ) only.
    auto *documento = Filho<QLineEdit>(&c, "edtCnpjCpf");
    documento->insert("11.222.333/0001-81"); // typed or pasted with its punctuation
    EXPECT_EQ(documento->text(), "11222333000181");
    documento->clear();
    const struct {
      const char *Editor, *Valor;
    } passos[] = {{"edtNome", "CLIENTE 123"}, {"edtCnpjCpf", "45678901000155"}, {"edtCep", "01001000"},
                  {"edtEndereco", "RUA A"},   {"edtNumero", "10"},              {"edtCidade", "3550308"},
                  {"edtMunicipio", "SAO PAULO"}, {"edtBairro", "CENTRO"}};
    // Each round saves first and fills one field afterwards, so the message of a round names the
    // field that round is about to fill. The eight rounds give the first eight messages in the
    // list checked below.
    for (const auto &p : passos) {
      vistas << Gravar(c);
      Filho<QLineEdit>(&c, p.Editor)->setText(p.Valor);
    }
    // A taxpayer without state registration: the warning, and the save goes on.
    Filho<QCheckBox>(&c, "chkContribuinte")->setChecked(true);
    // The ninth message is a warning. Gravar returns its text although the row was saved, so the
    // closed window is what tells it from a refusal.
    vistas << Gravar(c);
    EXPECT_FALSE(c.isVisible());
  });
  lista.btnIncluir()->click();
  EXPECT_EQ(vistas, QStringList({"Informe a RAZÃO SOCIAL !", "Informe a CNPJ/CPF !", "Informe o CEP !",
                                 "Informe a RUA !", "Informe o NÚMERO !", "Informe o CÓDIGO IBGE !",
                                 "Informe o CIDADE !", "Informe o BAIRRO !",
                                 "Cliente contribuinte de ICMS faltando Inscrição Estadual !"}));
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Titulo, "ALERTA");
  ASSERT_EQ(Conta("TB_PESSOA"), 1);

  // Duplicate to the other emitter.
  ASSERT_EQ(lista.cdsRegistro->RecordCount(), 1);
  NoCadastro<TfrmClienteCadastro>([&](TfrmClienteCadastro &c) {
    EXPECT_TRUE(c.cbxEmpresa()->isEnabled());
    c.cbxEmpresa()->setCurrentIndex(c.cbxEmpresa()->findData(e2));
    // The copy keeps the taxpayer mark and the missing registration of the original, so it raises
    // the same warning and is saved as well.
    EXPECT_EQ(Gravar(c), "Cliente contribuinte de ICMS faltando Inscrição Estadual !");
  });
  TfrmWindowsAlert::doLimpaHistorico();
  // This "Yes" is for the question asked before the window opens. Gravar, running later inside the
  // window, prepares its own answer for the warning.
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  lista.doDuplicarCliente();
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().first().Mensagem, "Deseja DUPLICAR o Cliente \"CLIENTE 123\" ?");
  // The copy gets number 2 although it is the first client of this emitter: numbering continues
  // across emitters instead of starting again at 1.
  EXPECT_EQ(Conta("TB_PESSOA", QString("ID_EMPRESA = %1 AND ID_PESSOA = 2").arg(e2)), 1)
      << Mensagens().join("|").toStdString() << " pessoas=" << Conta("TB_PESSOA");
  EXPECT_EQ(Conta("TB_PESSOA", QString("ID_EMPRESA = %1 AND ID_PESSOA = 1").arg(e1)), 1);

  // Import from the samples, twice.
  QDir amostras(VELARIX_SOURCE_DIR "/tests/fixtures/samples");
  QStringList xmls;
  // Event files are left out by name so that every path handed over is an invoice, and xmls.size()
  // can be compared with the number of files read. The search is case-sensitive, hence the two
  // spellings.
  for (const QString &n : amostras.entryList({"*.xml"}, QDir::Files, QDir::Name))
    if (!n.contains("Evento") && !n.contains("event")) xmls << amostras.filePath(n);
  CadastroUi::doDefineEscolhaArquivos([&](const QString &, const QString &aFiltro, bool aMultiplos) {
    EXPECT_TRUE(aMultiplos);
    EXPECT_EQ(aFiltro, "Arquivos XML (*.xml)");
    return xmls;
  });
  TfrmWindowsAlert::doLimpaHistorico();
  // Two answers are queued in the order the dialogs appear: "Yes" for the question and OK for the
  // summary.
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  lista.doImportarXml();
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 2) << Mensagens().join("\n").toStdString();
  EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Mensagem, "Deseja IMPORTAR os clientes para o Emissor \nEMISSOR UM ?");
  EXPECT_EQ(TfrmWindowsAlert::doHistorico()[1].Titulo, "AVISO !");
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico()[1].Mensagem.startsWith(QString("XML(s) Lido(s): %1\r\n").arg(xmls.size())));
  const int depois = lista.cdsRegistro->RecordCount();
  // The list already held one client, so more than one means that the import added some.
  EXPECT_GT(depois, 1);
  TfrmWindowsAlert::doLimpaHistorico();
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  // The same files again: each client is already registered, so nothing is inserted and the list
  // keeps its size.
  lista.doImportarXml();
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().last().Mensagem.contains("Registro(s) inserido(s): 0\r\n"))
      << Mensagens().join("|").toStdString();
  EXPECT_EQ(lista.cdsRegistro->RecordCount(), depois);
}

int main(int argc, char **argv) {
  // Qt needs the application object before any widget is created, and the windows are only built
  // once RUN_ALL_TESTS is running.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
