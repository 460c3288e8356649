// The item window offscreen on a real database: a product found by typing part of its name
// and picked from the grid, the quantity field left, the item's totals and taxes computed;
// the checks' messages; the groups of a Simples Nacional and of a normal-regime emitter.
#include "tests/issuing/ApoioNfe.h"
#include "tests/widgets/AmbienteQt.h"

#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "issuing/Service.Nfe.h"
#include "issuing/ui/Formulario.NfeCadastroProduto.h"
#include "registers/ui/Formulario.CstCClassTribRapida.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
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

class JanelaItem : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fAmb.Iniciar(false)) << fAmb.Falha().toStdString();
    fAmb.doExecuta("UPDATE TB_PRODUTO SET CST = '00', ORIGEM = 0, VENDA_CFOP_DENTRO = '5102', "
                   "ID_CSTPIS = '01', ID_CSTCOFINS = '01', ID_CSTIPI = '53', ICMS_ALIQUOTA = 18, "
                   "PIS_ALIQUOTA = 1.65, COFINS_ALIQUOTA = 7.6 WHERE ID_PRODUTO = 1");
    fAmb.doExecuta("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, CODIGO, DESCRICAO, GTIN, NCM, "
                   "UND, UND_TRIBUTAVEL, VL_UNITARIO, CST, ORIGEM) VALUES (2, 1, 'AV1', 'Aveia em "
                   "flocos 500g', 'SEM GTIN', '11041200', 'UN', 'UN', 9.9, '00', 0)");
    TdmDados::doCria(fAmb.Banco->doNovaConexao());
    dmDados()->fConexao->Conectar();
    dmDados()->fIdEmpresaEmissora = 1;
    dmDados()->doCarregaEmissores();
    TServiceNfeItem::doConsultarItemNfe(1, 1, &fItens, "H", 1);
    TfrmWindowsAlert::doLimpaHistorico();
  }
  void TearDown() override {
    TfrmWindowsAlert::doLimpaGanchos();
    TdmDados::doLibera();
  }

  std::unique_ptr<TfrmNfeCadastroProduto> Janela(int aCrt, int aFinalidade = 0) {
    fItens.Append();
    TRegrasItemNfe::doValoresNovoItem(&fItens, 1, 1, 1, "H");
    auto j = std::make_unique<TfrmNfeCadastroProduto>();
    j->fCrt = aCrt;
    j->fFinalidadeNotaFiscal = aFinalidade;
    j->fPreencheTagsRTC = aCrt == 3;
    j->doVinculaRegistro(&fItens, TModoCadastro::Inclusao);
    j->show();
    QApplication::processEvents();
    return j;
  }
  template <class T> T *Controle(QWidget *aJanela, const char *aNome) {
    T *c = aJanela->findChild<T *>(QString::fromLatin1(aNome));
    EXPECT_NE(c, nullptr) << aNome;
    return c;
  }
  double Valor(const char *aCampo) { return fItens.FieldByName(aCampo)->AsFloat(); }

  TAmbienteNfe fAmb;
  TTabelaMemoria fItens;
};

TEST_F(JanelaItem, TypingPartOfANamePickingAndLeavingTheQuantityComputesTheItem) {
  auto j = Janela(3);
  QLineEdit *descricao = Controle<QLineEdit>(j.get(), "edtDescricao");
  auto *grade = Controle<QTableView>(j.get(), "grdProdutos");
  descricao->setFocus();
  QTest::keyClicks(descricao, "Granola");
  ASSERT_TRUE(grade->isVisible());
  EXPECT_EQ(grade->model()->rowCount(), 1);
  QTest::keyClick(descricao, Qt::Key_Down);
  EXPECT_TRUE(grade->hasFocus());
  QTest::keyClick(grade, Qt::Key_Return);
  EXPECT_FALSE(grade->isVisible());
  EXPECT_EQ(fItens.FieldByName("ID_PRODUTO")->AsInteger(), 1);
  EXPECT_EQ(fItens.FieldByName("DESCRICAO")->AsString(), "Granola Tradicional 1kg");
  EXPECT_EQ(fItens.FieldByName("CFOP")->AsInteger(), 5102);
  EXPECT_EQ(fItens.FieldByName("PIS_CST")->AsString(), "01");
  EXPECT_TRUE(Controle<QGroupBox>(j.get(), "grpIcmsProprio")->isVisible());
  EXPECT_FALSE(Controle<QGroupBox>(j.get(), "grpIcmsSTNormal")->isVisible());

  // Quantity 3 of 144.00: leaving the field runs the full recalculation.
  QLineEdit *quantidade = Controle<QLineEdit>(j.get(), "edtQuantidade");
  quantidade->setFocus();
  quantidade->selectAll();
  QTest::keyClicks(quantidade, "3");
  QTest::keyClick(quantidade, Qt::Key_Tab);
  EXPECT_DOUBLE_EQ(Valor("SUB_TOTAL"), 432);
  EXPECT_DOUBLE_EQ(Valor("VL_TOTAL"), 432);
  EXPECT_DOUBLE_EQ(Valor("ICMS_VIMPOSTO"), 77.76);
  EXPECT_DOUBLE_EQ(Valor("PIS_VIMPOSTO"), 7.12);  // T(7.128)
  EXPECT_DOUBLE_EQ(Valor("COFINS_VIMPOSTO"), 32.83); // T(32.832)
  EXPECT_FALSE(Controle<QLineEdit>(j.get(), "edtVlTotal")->text().isEmpty());
  doCaptura(j.get(), "nfe-item-regime-normal");
  auto *paginas = Controle<QTabWidget>(j.get(), "pgcImpostos");
  paginas->setCurrentWidget(Controle<QWidget>(j.get(), "tsReforma"));
  doCaptura(j.get(), "nfe-item-regime-normal-reforma");

  ASSERT_TRUE(j->doGravar());
  EXPECT_EQ(fItens.RecordCount(), 1);
  EXPECT_EQ(fItens.Estado(), TEstadoTabela::etBrowse);
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty());
}

TEST_F(JanelaItem, ChecksShowTheirMessageAndKeepTheWindowOpen) {
  auto j = Janela(3);
  TfrmWindowsAlert::doDefineProximaResposta(1);
  EXPECT_FALSE(j->doGravar());
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Titulo, "ERRO");
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Mensagem, "Informe a DESCRICAO do Produto !");
  EXPECT_TRUE(fItens.IsInserindo());

  // A description typed without a product: the unit is the next thing missing.
  Controle<QLineEdit>(j.get(), "edtDescricao")->setText("ITEM AVULSO");
  Controle<QComboBox>(j.get(), "cbxUnd")->setCurrentIndex(-1);
  TfrmWindowsAlert::doDefineProximaResposta(1);
  EXPECT_FALSE(j->doGravar());
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Mensagem, "Preencha o campo UND !");
}

TEST_F(JanelaItem, GroupsOfEachRegime) {
  {
    // The code lists follow the emitter's regime: CSOSN for Simples Nacional.
    fAmb.doExecuta("UPDATE TB_EMPRESA SET CRT = 1");
    dmDados()->doCarregaEmissores();
    auto j = Janela(1);
    auto *paginas = Controle<QTabWidget>(j.get(), "pgcImpostos");
    EXPECT_TRUE(paginas->isTabVisible(paginas->indexOf(Controle<QWidget>(j.get(), "tsSimplesNacional"))));
    EXPECT_FALSE(paginas->isTabVisible(paginas->indexOf(Controle<QWidget>(j.get(), "tsRegimeNormal"))));
    EXPECT_FALSE(paginas->isTabVisible(paginas->indexOf(Controle<QWidget>(j.get(), "tsPartilha"))));
    auto *csosn = Controle<QComboBox>(j.get(), "cbxCstSimples");
    const int i900 = csosn->findData("900");
    ASSERT_GE(i900, 0);
    csosn->setCurrentIndex(i900);
    emit csosn->activated(i900);
    for (const char *g : {"grpCsosn900", "grpCreditoSimples", "grpIcmsSTSimples"})
      EXPECT_TRUE(Controle<QGroupBox>(j.get(), g)->isVisibleTo(j.get())) << g;
    EXPECT_TRUE(j->Grupos().DevolucaoIpi);
    doCaptura(j.get(), "nfe-item-simples-nacional");
    j->reject();
    fItens.Cancel();
  }
  {
    // A return of a normal-regime emitter starts with CST 90: own ICMS, ST and returned IPI.
    fAmb.doExecuta("UPDATE TB_EMPRESA SET CRT = 2");
    dmDados()->doCarregaEmissores();
    auto j = Janela(2, 3);
    EXPECT_EQ(fItens.FieldByName("CST")->AsString(), "90");
    EXPECT_TRUE(j->Grupos().IcmsProprio);
    EXPECT_TRUE(j->Grupos().IcmsSTNormal);
    EXPECT_TRUE(j->Grupos().DevolucaoIpi);
    EXPECT_TRUE(j->Grupos().ValoresEditaveis);
    EXPECT_FALSE(Controle<QLineEdit>(j.get(), "edtIcmsValor")->isReadOnly());
  }
}

// The buttons beside the reform codes: the classification needs a CST first; a row picked in
// the quick pick gives the item its CST, classification and reductions (nothing recalculated);
// the classification search comes with the item's CST locked.
TEST_F(JanelaItem, ReformCodesFromTheQuickPick) {
  // The shipped table has the rows; these reductions make the copy visible.
  fAmb.doExecuta("UPDATE TB_REF_CCLASSTRIB_IBS_CBS SET P_RED_IBS = 60, P_RED_CBS = 60, IND_NFE = 1 "
                 "WHERE CCLASSTRIB = '200003'");
  ASSERT_EQ(fAmb.Valor("SELECT CST FROM TB_REF_CCLASSTRIB_IBS_CBS WHERE CCLASSTRIB = '200003'").toString(), "200");
  // The product carries its reform codes and rates: picked, the item takes them and the
  // quantity left computes IBS and CBS (the picture of the page with the groups filled).
  fAmb.doExecuta("UPDATE TB_PRODUTO SET REF_CST = '000', REF_CCLASSTRIB = '000001', "
                 "REF_ALIQ_IBS_MUN = 0.1, REF_ALIQ_IBS_UF = 0.1, REF_ALIQ_CBS = 0.9 WHERE ID_PRODUTO = 1");
  auto j = Janela(3);
  QLineEdit *descricao = Controle<QLineEdit>(j.get(), "edtDescricao");
  descricao->setFocus();
  QTest::keyClicks(descricao, "Granola");
  QTest::keyClick(descricao, Qt::Key_Down);
  QTest::keyClick(Controle<QTableView>(j.get(), "grdProdutos"), Qt::Key_Return);
  QLineEdit *quantidade = Controle<QLineEdit>(j.get(), "edtQuantidade");
  quantidade->setFocus();
  quantidade->selectAll();
  QTest::keyClicks(quantidade, "3");
  QTest::keyClick(quantidade, Qt::Key_Tab);
  EXPECT_EQ(fItens.FieldByName("CCLASSTRIB")->AsString(), "000001");
  EXPECT_DOUBLE_EQ(Valor("IBSCBS_V_BC"), 432);
  EXPECT_GT(Valor("IBSCBS_V_FED"), 0);
  auto *paginas = Controle<QTabWidget>(j.get(), "pgcImpostos");
  paginas->setCurrentWidget(Controle<QWidget>(j.get(), "tsReforma"));
  doCaptura(j.get(), "nfe-item-reforma-codigos");
  TfrmWindowsAlert::doLimpaHistorico();
  // The codes cleared again: the classification button needs a CST first.
  fItens.FieldByName("IBSCBS_CST")->doLimpaValor();
  fItens.FieldByName("CCLASSTRIB")->doLimpaValor();
  Controle<QLineEdit>(j.get(), "edtIbsCbsCst")->clear();
  Controle<QLineEdit>(j.get(), "edtCClassTrib")->clear();
  int aberturas = 0;
  QString cstDaConsulta;
  bool cstTravado = false;
  QString escolha; // the classification picked; empty: the pick is closed without OK
  TfrmNfeCadastroProduto::ExecutaConsultaRapida = [&](TfrmConsultaRapidaCClasstrib &aJanela) {
    ++aberturas;
    cstDaConsulta = aJanela.edtCst->text();
    cstTravado = !aJanela.edtCst->isEnabled();
    if (escolha.isEmpty()) return int(QDialog::Rejected);
    aJanela.edtCClasstrib->setText(escolha);
    aJanela.doPesquisar();
    aJanela.cdsConsulta->First();
    return int(QDialog::Accepted);
  };

  TfrmWindowsAlert::doDefineProximaResposta(1);
  Controle<QToolButton>(j.get(), "btnConsultaCClassTrib")->click();
  EXPECT_EQ(aberturas, 0);
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Titulo.toStdString(), "ALERTA !");
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Mensagem.toStdString(), "Informe primeiro o CST.");

  escolha = "200003";
  Controle<QToolButton>(j.get(), "btnConsultaCst")->click();
  EXPECT_EQ(aberturas, 1);
  EXPECT_FALSE(cstTravado);
  EXPECT_EQ(fItens.FieldByName("IBSCBS_CST")->AsString(), "200");
  EXPECT_EQ(fItens.FieldByName("CCLASSTRIB")->AsString(), "200003");
  for (const char *c : {"IBSCBS_P_RED_MUN", "IBSCBS_P_RED_UF", "IBSCBS_P_RED_FED"})
    EXPECT_DOUBLE_EQ(Valor(c), 60) << c;
  EXPECT_EQ(Controle<QLineEdit>(j.get(), "edtCClassTrib")->text(), "200003");
  EXPECT_EQ(Controle<QLineEdit>(j.get(), "edtRedMun")->text(), "60,0000");

  escolha.clear();
  Controle<QToolButton>(j.get(), "btnConsultaCClassTrib")->click();
  EXPECT_EQ(aberturas, 2);
  EXPECT_EQ(cstDaConsulta, "200");
  EXPECT_TRUE(cstTravado);
  EXPECT_EQ(fItens.FieldByName("CCLASSTRIB")->AsString(), "200003");
  TfrmNfeCadastroProduto::ExecutaConsultaRapida = [](TfrmConsultaRapidaCClasstrib &aJanela) {
    return aJanela.exec();
  };
}

} // namespace
