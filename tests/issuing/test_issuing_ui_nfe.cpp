// The entry form offscreen on a real database: a client picked by type-ahead, items added
// through the item window, the invoice total in the footer, saved and reopened unchanged; the
// return checks; a failing item insert leaves nothing written.
#include "tests/issuing/ApoioNfe.h"
#include "tests/widgets/AmbienteQt.h"

#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "issuing/Service.Nfe.h"
#include "issuing/ui/Formulario.NfeCadastro.h"
#include "issuing/ui/Formulario.NfeCadastroProduto.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QDir>
#include <QTest>

namespace {

// Pictures for docs/screenshots when VELARIX_CAPTURAS_PASTA names a folder (run under Xvfb).
void doCaptura(QWidget *aJanela, const char *aNome) {
  const QString pasta = qEnvironmentVariable("VELARIX_CAPTURAS_PASTA");
  if (pasta.isEmpty()) return;
  aJanela->adjustSize();
  QApplication::processEvents();
  aJanela->grab().save(QDir(pasta).filePath(QString::fromLatin1(aNome) + ".png"));
}

class JanelaNfe : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fAmb.Iniciar(false)) << fAmb.Falha().toStdString();
    fAmb.doExecuta("UPDATE TB_PRODUTO SET CST = '00', ORIGEM = 0, VENDA_CFOP_DENTRO = '5102', "
                   "ID_CSTPIS = '01', ID_CSTCOFINS = '01', ID_CSTIPI = '53', ICMS_ALIQUOTA = 18 "
                   "WHERE ID_PRODUTO = 1");
    fAmb.doExecuta("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, GTIN, NCM, "
                   "UND, UND_TRIBUTAVEL, VL_UNITARIO, CST, ORIGEM, VENDA_CFOP_DENTRO, ID_CSTPIS, "
                   "ID_CSTCOFINS, ID_CSTIPI) VALUES (2, 1, 'AV1', 'Aveia em flocos 500g', 'SEM "
                   "GTIN', '11041200', 'UN', 'UN', 9.9, '00', 0, '5102', '01', '01', '53')");
    fAmb.doExecuta("UPDATE TB_PESSOA SET ATIVO = 'S', CONSUMIDOR_FINAL = 1");
    TdmDados::doCria(fAmb.Banco->doNovaConexao());
    dmDados()->fConexao->Conectar();
    dmDados()->fIdEmpresaEmissora = 1;
    dmDados()->doCarregaEmissores();
    TfrmWindowsAlert::doLimpaHistorico();
    // Each item window: the product typed and picked, the quantity typed and left, GRAVAR.
    TfrmNfeCadastro::doDefineGanchoItem([this](TfrmNfeCadastroProduto &aJanela) {
      aJanela.show();
      QApplication::processEvents();
      auto *descricao = aJanela.findChild<QLineEdit *>("edtDescricao");
      descricao->setFocus();
      QTest::keyClicks(descricao, fProduto);
      QTest::keyClick(descricao, Qt::Key_Return);
      QTest::keyClick(aJanela.findChild<QTableView *>("grdProdutos"), Qt::Key_Return);
      auto *quantidade = aJanela.findChild<QLineEdit *>("edtQuantidade");
      quantidade->setFocus();
      quantidade->selectAll();
      QTest::keyClicks(quantidade, fQuantidade);
      QTest::keyClick(quantidade, Qt::Key_Tab);
      aJanela.doGravar();
    });
  }
  void TearDown() override {
    TfrmNfeCadastro::doDefineGanchoItem({});
    TfrmWindowsAlert::doLimpaGanchos();
    TdmDados::doLibera();
  }

  // The invoice list's row for a new invoice.
  void doNovaNota(TTabelaMemoria &aCab) {
    TServiceNfe::doConsultar(QString(), &aCab, 1);
    aCab.Append();
    const QDateTime agora = QDateTime::currentDateTime();
    const std::pair<const char *, QVariant> valores[] = {
        {"ID_EMPRESA", 1},      {"SERIE", 1},           {"NUMERO", 1},          {"AMBIENTE", "H"},
        {"SITUACAO", "A"},      {"DT_EMISSAO", agora},  {"DTHR_SAIDA", agora},  {"TIPO_NFE", 1},
        {"TIPO_EMISSAO", 1},    {"FINALIDADE", 1},      {"FORMA_PAGAMENTO", 0}, {"TIPOFRETE", "9"},
        {"DESTINO_OPERACAO", 0}, {"CLIENTE_CONSUMIDOR_FINAL", 0}, {"VL_DESCONTO", 0},
        {"CODIGO_NUMERICO", 4321}};
    for (const auto &[c, v] : valores) aCab.FieldByName(c)->doAtribui(v);
  }

  std::unique_ptr<TfrmNfeCadastro> Janela(TTabelaMemoria &aCab, TModoCadastro aModo) {
    auto j = std::make_unique<TfrmNfeCadastro>();
    j->fCrt = 3;
    j->doVinculaRegistro(&aCab, aModo);
    j->show();
    QApplication::processEvents();
    return j;
  }

  void doPreencheCabecalho(TfrmNfeCadastro &aJanela) {
    auto *cliente = aJanela.findChild<QLineEdit *>("edtCliente");
    cliente->setFocus();
    QTest::keyClicks(cliente, "NF-E");
    QTest::keyClick(cliente, Qt::Key_Down);
    QTest::keyClick(aJanela.findChild<QTableView *>("grdClientes"), Qt::Key_Return);
    auto *natureza = aJanela.findChild<QComboBox *>("cbxNatureza");
    natureza->setCurrentIndex(natureza->findData(1));
    auto *meio = aJanela.findChild<QComboBox *>("cbxMeioPagamento");
    meio->setCurrentIndex(meio->findData("01"));
  }

  void doAdicionaItem(TfrmNfeCadastro &aJanela, const QString &aProduto, const QString &aQtde) {
    fProduto = aProduto;
    fQuantidade = aQtde;
    aJanela.doAdicionarItem();
  }

  TAmbienteNfe fAmb;
  QString fProduto, fQuantidade;
};

TEST_F(JanelaNfe, ItemsTypedSavedAndReopenedUnchanged) {
  TTabelaMemoria cab;
  doNovaNota(cab);
  auto j = Janela(cab, TModoCadastro::Inclusao);
  doPreencheCabecalho(*j);
  EXPECT_EQ(cab.FieldByName("ID_PESSOA")->AsInteger(), 1);
  EXPECT_EQ(cab.FieldByName("CLIENTE_CONSUMIDOR_FINAL")->AsInteger(), 1);
  EXPECT_EQ(cab.FieldByName("DESTINO_OPERACAO")->AsInteger(), 0); // same state as the emitter
  doAdicionaItem(*j, "Granola", "3"); // 432.00
  doAdicionaItem(*j, "Aveia", "2");   // 19.80
  ASSERT_EQ(j->Itens()->RecordCount(), 2) << TfrmWindowsAlert::doHistorico().size();
  EXPECT_DOUBLE_EQ(cab.FieldByName("VL_TOTAL_NF")->AsFloat(), 451.8);
  EXPECT_DOUBLE_EQ(cab.FieldByName("VL_ICMS")->AsFloat(), 77.76);
  EXPECT_EQ(j->findChild<QLabel *>("lblTotalNota")->text(), "R$ 451,80");
  doCaptura(j.get(), "nfe-cadastro");

  ASSERT_TRUE(j->doGravar()) << (TfrmWindowsAlert::doHistorico().isEmpty()
                                     ? std::string()
                                     : TfrmWindowsAlert::doHistorico().last().Mensagem.toStdString());
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE_ITEM").toInt(), 2);
  EXPECT_DOUBLE_EQ(fAmb.Valor("SELECT VL_TOTAL_NF FROM TB_NFE").toDouble(), 451.8);
  EXPECT_DOUBLE_EQ(fAmb.Valor("SELECT SUM(ICMS_VIMPOSTO) FROM TB_NFE_ITEM").toDouble(), 77.76);

  // Reopened from the list: the same header, client and items; saving again changes nothing.
  TTabelaMemoria lista;
  TServiceNfe::doConsultar(QString(), &lista, 100);
  ASSERT_EQ(lista.RecordCount(), 1);
  lista.First();
  lista.Edit();
  auto j2 = Janela(lista, TModoCadastro::Edicao);
  EXPECT_EQ(j2->Itens()->RecordCount(), 2);
  EXPECT_EQ(j2->findChild<QLineEdit *>("edtCliente")->text(),
            "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
  EXPECT_EQ(j2->findChild<QLabel *>("lblTotalNota")->text(), "R$ 451,80");
  ASSERT_TRUE(j2->doGravar());
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE_ITEM").toInt(), 2);
  EXPECT_DOUBLE_EQ(fAmb.Valor("SELECT VL_TOTAL_NF FROM TB_NFE").toDouble(), 451.8);
  EXPECT_EQ(fAmb.Valor("SELECT ID_PESSOA FROM TB_NFE").toInt(), 1);
}

TEST_F(JanelaNfe, ReturnChecksAndAFailingItemWriteNothing) {
  TTabelaMemoria cab;
  doNovaNota(cab);
  auto j = Janela(cab, TModoCadastro::Inclusao);
  doPreencheCabecalho(*j);
  doAdicionaItem(*j, "Granola", "1");
  auto *finalidade = j->findChild<QComboBox *>("cbxFinalidade");
  finalidade->setCurrentIndex(finalidade->findData(4));
  TfrmWindowsAlert::doDefineProximaResposta(1);
  EXPECT_FALSE(j->doGravar());
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Mensagem,
            "Informe as NOTAS REFERENCIADAS para devolução !");
  j->findChild<QPlainTextEdit *>("mmoNfeReferenciada")
      ->setPlainText("35190755773964000164550020001171461928142797");
  TfrmWindowsAlert::doDefineProximaResposta(1);
  EXPECT_FALSE(j->doGravar());
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Mensagem,
            "MEIO DE PAGAMENTO para NF-e de Devolução deve ser \"Sem Pagamento\" !");
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE").toInt(), 0);

  // Back to a normal invoice; a second item with the same number fails on insert: neither
  // the header nor the first item stays written.
  finalidade->setCurrentIndex(finalidade->findData(1));
  doAdicionaItem(*j, "Aveia", "1");
  TTabelaMemoria *itens = j->Itens();
  itens->Last();
  itens->Edit();
  itens->FieldByName("ITEM")->doAtribui(1);
  itens->Post();
  TfrmWindowsAlert::doDefineProximaResposta(1);
  EXPECT_FALSE(j->doGravar());
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE").toInt(), 0);
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE_ITEM").toInt(), 0);
  // Fixed, the same window saves.
  itens->Last();
  itens->Edit();
  itens->FieldByName("ITEM")->doAtribui(2);
  itens->Post();
  EXPECT_TRUE(j->doGravar());
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE_ITEM").toInt(), 2);
}

} // namespace
