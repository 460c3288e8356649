// The entry form offscreen on a real database: a client picked by type-ahead, items added
// through the item window, the invoice total in the footer, saved and reopened unchanged; the
// return checks; a failing item insert leaves nothing written.
#include "tests/issuing/ApoioNfe.h"
#include "tests/widgets/AmbienteQt.h"

#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "issuing/Calculo.Totais.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Service.Nfe.h"
#include "issuing/ui/Formulario.NfeCadastro.h"
#include "issuing/ui/Formulario.NfeConsulta.h"
#include "issuing/ui/Formulario.NfeCadastroProduto.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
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

// The whole screen as the clerk sees it (under Xvfb with the xcb platform), with
// VELARIX_CAPTURAS_PASTA set.
void doCapturaTela(const char *aNome) {
  const QString pasta = qEnvironmentVariable("VELARIX_CAPTURAS_PASTA");
  if (pasta.isEmpty()) return;
  QApplication::processEvents();
  if (QScreen *tela = QGuiApplication::primaryScreen())
    tela->grabWindow(0).save(QDir(pasta).filePath(QString::fromLatin1(aNome) + ".png"));
}

class JanelaNfe : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fAmb.Iniciar(fSimulador)) << fAmb.Falha().toStdString();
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
      if (!fDesconto.isEmpty()) {
        auto *desconto = aJanela.findChild<QLineEdit *>("edtVlDesconto");
        desconto->setFocus();
        desconto->selectAll();
        QTest::keyClicks(desconto, fDesconto);
        QTest::keyClick(desconto, Qt::Key_Tab);
      }
      aJanela.doGravar();
    });
  }
  void TearDown() override {
    TfrmPadraoCadastro::doDefineGanchoExibicao({});
    if (TdmNFe::IsCriado()) TdmNFe::doLibera();
    if (Tdm::IsCriado()) Tdm::doLibera();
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

  std::unique_ptr<TfrmNfeCadastro> Janela(TTabelaMemoria &aCab, TModoCadastro aModo, int aCrt = 3) {
    auto j = std::make_unique<TfrmNfeCadastro>();
    j->fCrt = aCrt;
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

  void doAdicionaItem(TfrmNfeCadastro &aJanela, const QString &aProduto, const QString &aQtde,
                      const QString &aDesconto = QString()) {
    fProduto = aProduto;
    fQuantidade = aQtde;
    fDesconto = aDesconto;
    aJanela.doAdicionarItem();
  }

  bool fSimulador = false; // the SEFAZ stand-in too
  TAmbienteNfe fAmb;
  QString fProduto, fQuantidade, fDesconto;
};

// The same, with the SEFAZ stand-in running.
class JanelaNfeSefaz : public JanelaNfe {
protected:
  JanelaNfeSefaz() { fSimulador = true; }
};

// The names of the fields Enter reaches, one press at a time, starting on aInicio.
std::string CaminhoEnter(QWidget *aJanela, QWidget *aInicio, int aPassos) {
  aJanela->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(aJanela));
  aInicio->setFocus(Qt::TabFocusReason);
  QStringList caminho;
  for (int i = 0; i < aPassos; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QWidget *w = QApplication::focusWidget();
    caminho << (!w ? QStringLiteral("(nenhum)")
                   : w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                               : w->objectName());
  }
  return caminho.join(' ').toStdString();
}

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

  // The totals page reads in words and money, not column names and exponents.
  QStringList legendas;
  for (const QLabel *l : j->findChild<QWidget *>("tsTotalizadores")->findChildren<QLabel *>())
    legendas << l->text();
  EXPECT_TRUE(legendas.contains("Valor Total da NF-e")) << legendas.join(" | ").toStdString();
  EXPECT_TRUE(legendas.contains("Base de Cálculo ICMS")) << legendas.join(" | ").toStdString();
  for (const QString &l : legendas)
    EXPECT_FALSE(l.contains('_')) << l.toStdString();
  EXPECT_EQ(j->findChild<QLineEdit *>("edtVL_TOTAL_NF")->text(), "451,80");
  EXPECT_EQ(j->findChild<QLineEdit *>("edtVL_ICMS")->text(), "77,76");
  EXPECT_EQ(j->findChild<QLineEdit *>("edtVL_IPI")->text(), "0,00");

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

// Two operators have the same invoice open; the first saves. The second one's save is refused
// in the danger dialog, naming the first operator and the field, and writes nothing; reopened,
// it saves.
TEST_F(JanelaNfe, SecondWindowOnTheSameInvoiceIsRefusedNamingTheOtherOperator) {
  TTabelaMemoria cab;
  doNovaNota(cab);
  auto j = Janela(cab, TModoCadastro::Inclusao);
  doPreencheCabecalho(*j);
  doAdicionaItem(*j, "Granola", "3");
  ASSERT_TRUE(j->doGravar());
  j.reset();

  TTabelaMemoria lista1, lista2;
  TServiceNfe::doConsultar(QString(), &lista1, 100);
  TServiceNfe::doConsultar(QString(), &lista2, 100);
  lista1.First();
  lista1.Edit();
  lista2.First();
  lista2.Edit();
  auto primeira = Janela(lista1, TModoCadastro::Edicao);
  auto segunda = Janela(lista2, TModoCadastro::Edicao);
  qputenv("VELARIX_OPERADOR", "caixa-1");
  auto *obs1 = primeira->findChild<QPlainTextEdit *>("mmoObservacao");
  ASSERT_NE(obs1, nullptr);
  obs1->setPlainText("Entregar pela manhã");
  ASSERT_TRUE(primeira->doGravar());

  qputenv("VELARIX_OPERADOR", "caixa-2");
  segunda->findChild<QPlainTextEdit *>("mmoObservacao")->setPlainText("Entregar à tarde");
  if (qEnvironmentVariableIsEmpty("VELARIX_CAPTURAS_PASTA")) {
    TfrmWindowsAlert::doDefineProximaResposta(1);
  } else {
    // Under Xvfb the dialog is shown as the operator sees it, pictured and closed.
    TfrmWindowsAlert::doDefineGanchoExibicao([](TfrmWindowsAlert &aDialogo) {
      QApplication::processEvents();
      aDialogo.grab().save(QDir(qEnvironmentVariable("VELARIX_CAPTURAS_PASTA"))
                               .filePath("nfe-cadastro-alterada-por-outro-alerta.png"));
      aDialogo.accept();
    });
  }
  EXPECT_FALSE(segunda->doGravar());
  TfrmWindowsAlert::doDefineGanchoExibicao({});
  qunsetenv("VELARIX_OPERADOR");
  ASSERT_FALSE(TfrmWindowsAlert::doHistorico().isEmpty());
  const TAlertaExibido alerta = TfrmWindowsAlert::doHistorico().last();
  EXPECT_EQ(alerta.Titulo, "ERRO");
  EXPECT_TRUE(alerta.Mensagem.contains("foi alterada por caixa-1")) << alerta.Mensagem.toStdString();
  EXPECT_TRUE(alerta.Mensagem.contains("OBSERVACAO")) << alerta.Mensagem.toStdString();
  EXPECT_EQ(fAmb.Valor("SELECT OBSERVACAO FROM TB_NFE").toString(), "Entregar pela manhã");
  doCaptura(segunda.get(), "nfe-cadastro-alterada-por-outro");
}

// From the invoice list: INCLUIR opens the entry form on a row with the new-invoice defaults
// (next number of the emitter's series and environment); typed and saved, the list shows it;
// Editar reopens it with the same values. An authorized invoice is neither opened nor deleted,
// and an inactive emitter cannot start one.
TEST_F(JanelaNfe, FromTheListIncludeSaveAndReopen) {
  TdmNFe::doCria();
  Tdm::doCria(false);
  dmDados()->doLocalizaEmissor(1);
  // An authorized invoice 7 in the emitter's series: the new one is 8.
  const int autorizada = TServiceNfe::doSalvarNovaNfe(
      fAmb.NfeJson({{"NUMERO", 7}, {"SITUACAO", "E"}, {"CHAVE_ACESSO", QString(44, '3')}}),
      {fAmb.ItemJson()});
  ASSERT_EQ(autorizada, 7);
  const QDateTime agora(QDate(2026, 12, 15), QTime(10, 30));
  const auto relogio = TfrmNfeConsulta::Agora;
  TfrmNfeConsulta::Agora = [agora] { return agora; };

  TfrmNfeConsulta lista;
  lista.show();
  QApplication::processEvents();
  ASSERT_EQ(lista.cdsRegistro->RecordCount(), 1);

  // What the entry form saw when it opened, then what it does.
  QMap<QString, QVariant> visto;
  QStringList itensVistos;
  int aberturas = 0;
  std::function<void(TfrmNfeCadastro &)> acao;
  TfrmPadraoCadastro::doDefineGanchoExibicao([&](TfrmPadraoCadastro &aJanela) {
    auto *j = dynamic_cast<TfrmNfeCadastro *>(&aJanela);
    if (!j) return; // the item windows answer through their own hook
    ++aberturas;
    TTabelaMemoria *cab = j->Registro();
    visto.clear();
    for (const char *c : {"NUMERO", "SERIE", "AMBIENTE", "SITUACAO", "ID_EMPRESA", "TIPO_NFE",
                          "TIPO_EMISSAO", "FINALIDADE", "FORMA_PAGAMENTO", "TIPOFRETE",
                          "DESTINO_OPERACAO", "CODIGO_NUMERICO", "DT_EMISSAO", "DTHR_SAIDA",
                          "VL_TOTAL_NF", "ID_PESSOA", "MEIO_PAGAMENTO", "ID_NATOPERACAO"})
      visto.insert(c, cab->FieldByName(c)->Valor());
    visto.insert("cliente", j->findChild<QLineEdit *>("edtCliente")->text());
    visto.insert("rodape", j->findChild<QLabel *>("lblTotalNota")->text());
    itensVistos.clear();
    TTabelaMemoria *itens = j->Itens();
    for (itens->First(); !itens->Eof(); itens->Next())
      itensVistos << QStringLiteral("%1 %2 x%3 = %4 ICMS %5")
                         .arg(itens->FieldByName("ITEM")->AsInteger())
                         .arg(itens->FieldByName("ID_PRODUTO")->AsInteger())
                         .arg(itens->FieldByName("QUANTIDADE")->AsFloat())
                         .arg(itens->FieldByName("VL_TOTAL")->AsFloat())
                         .arg(itens->FieldByName("ICMS_VIMPOSTO")->AsFloat());
    if (acao) acao(*j);
  });

  // INCLUIR: defaults, then a client and two items typed, GRAVAR.
  acao = [this](TfrmNfeCadastro &j) {
    doPreencheCabecalho(j);
    doAdicionaItem(j, "Granola", "3");
    doAdicionaItem(j, "Aveia", "2");
    EXPECT_TRUE(j.doGravar());
  };
  lista.btnIncluir()->click();
  ASSERT_EQ(aberturas, 1);
  EXPECT_EQ(visto["NUMERO"].toInt(), 8);
  EXPECT_EQ(visto["SERIE"].toInt(), 1);
  EXPECT_EQ(visto["AMBIENTE"].toString(), "H");
  EXPECT_EQ(visto["SITUACAO"].toString(), "A");
  EXPECT_EQ(visto["ID_EMPRESA"].toInt(), 1);
  EXPECT_EQ(visto["TIPOFRETE"].toString(), "1");
  for (const char *c : {"TIPO_NFE", "TIPO_EMISSAO", "FINALIDADE"}) EXPECT_EQ(visto[c].toInt(), 1) << c;
  for (const char *c : {"FORMA_PAGAMENTO", "DESTINO_OPERACAO"}) EXPECT_EQ(visto[c].toInt(), 0) << c;
  EXPECT_EQ(visto["DT_EMISSAO"].toDateTime(), agora);
  EXPECT_EQ(visto["DTHR_SAIDA"].toDateTime(), agora);
  EXPECT_GE(visto["CODIGO_NUMERICO"].toInt(), 0);
  EXPECT_LE(visto["CODIGO_NUMERICO"].toInt(), 99999998);
  EXPECT_TRUE(itensVistos.isEmpty());
  ASSERT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE_ITEM WHERE NUMERO = 8").toInt(), 2)
      << (TfrmWindowsAlert::doHistorico().isEmpty() ? std::string()
                                                    : TfrmWindowsAlert::doHistorico().last().Mensagem.toStdString());

  // The list shows the new row first (newest number first).
  ASSERT_EQ(lista.cdsRegistro->RecordCount(), 2);
  lista.cdsRegistro->First();
  lista.grdRegistro()->setCurrentIndex(lista.Modelo()->index(0, 0));
  EXPECT_EQ(lista.cdsRegistro->FieldByName("NUMERO")->AsInteger(), 8);
  EXPECT_EQ(lista.cdsRegistro->FieldByName("SITUACAO")->AsString(), "A");
  EXPECT_EQ(lista.cdsRegistro->FieldByName("NOME")->AsString(),
            "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
  EXPECT_DOUBLE_EQ(lista.cdsRegistro->FieldByName("VL_TOTAL_NF")->AsFloat(), 451.8);

  // Editar: the same header, client, items and total; closed without saving, nothing changes.
  const QStringList itensGravados = {"1 1 x3 = 432 ICMS 77.76", "2 2 x2 = 19.8 ICMS 0"};
  acao = [](TfrmNfeCadastro &j) { j.reject(); };
  lista.doEditar();
  ASSERT_EQ(aberturas, 2);
  EXPECT_EQ(visto["NUMERO"].toInt(), 8);
  EXPECT_EQ(visto["ID_PESSOA"].toInt(), 1);
  EXPECT_EQ(visto["ID_NATOPERACAO"].toInt(), 1);
  EXPECT_EQ(visto["MEIO_PAGAMENTO"].toString(), "01");
  EXPECT_EQ(visto["DT_EMISSAO"].toDateTime(), agora);
  EXPECT_EQ(visto["cliente"].toString(), "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
  EXPECT_EQ(visto["rodape"].toString(), "R$ 451,80");
  EXPECT_EQ(itensVistos, itensGravados);
  EXPECT_DOUBLE_EQ(fAmb.Valor("SELECT VL_TOTAL_NF FROM TB_NFE WHERE NUMERO = 8").toDouble(), 451.8);

  // Editar again and GRAVAR unchanged: the stored rows stay the same.
  acao = [](TfrmNfeCadastro &j) { EXPECT_TRUE(j.doGravar()); };
  lista.doEditar();
  ASSERT_EQ(aberturas, 3);
  EXPECT_EQ(itensVistos, itensGravados);
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE_ITEM WHERE NUMERO = 8").toInt(), 2);
  EXPECT_DOUBLE_EQ(fAmb.Valor("SELECT SUM(VL_TOTAL) FROM TB_NFE_ITEM WHERE NUMERO = 8").toDouble(), 451.8);

  // The authorized invoice: Editar is refused before any window opens; Excluir keeps it.
  for (lista.cdsRegistro->First(); !lista.cdsRegistro->Eof(); lista.cdsRegistro->Next())
    if (lista.cdsRegistro->FieldByName("NUMERO")->AsInteger() == 7) break;
  ASSERT_EQ(lista.cdsRegistro->FieldByName("NUMERO")->AsInteger(), 7);
  TfrmWindowsAlert::doLimpaHistorico();
  TfrmWindowsAlert::doDefineProximaResposta(1);
  lista.doEditar();
  EXPECT_EQ(aberturas, 3);
  ASSERT_FALSE(TfrmWindowsAlert::doHistorico().isEmpty());
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Mensagem.toStdString(), "Somente NF-e em DIGITAÇÃO pode ser alterada !");
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  TfrmWindowsAlert::doDefineProximaResposta(1);
  lista.doExcluir();
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Mensagem.toStdString(), "Somente NF-e em DIGITAÇÃO pode ser excluída !");
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE_ITEM WHERE NUMERO = 7").toInt(), 1);
  EXPECT_EQ(lista.cdsRegistro->RecordCount(), 2);

  // An inactive emitter: INCLUIR stops at the guard, no window, no row.
  fAmb.doExecuta("UPDATE TB_EMPRESA SET STATUS = 'INATIVO'");
  dmDados()->doCarregaEmissores();
  dmDados()->doLocalizaEmissor(1);
  TfrmWindowsAlert::doLimpaHistorico();
  TfrmWindowsAlert::doDefineProximaResposta(1);
  lista.doIncluir();
  EXPECT_EQ(aberturas, 3);
  ASSERT_FALSE(TfrmWindowsAlert::doHistorico().isEmpty());
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Titulo, "ALERTA !");
  EXPECT_EQ(lista.cdsRegistro->RecordCount(), 2);
  TfrmNfeConsulta::Agora = relogio;
}

// The client type-ahead: part of the name in any letter case finds the client, and the grid
// shows captions, not column names; the item window's product grid likewise.
TEST_F(JanelaNfe, TypeAheadGridsIgnoreCaseAndShowCaptions) {
  TTabelaMemoria cab;
  doNovaNota(cab);
  auto j = Janela(cab, TModoCadastro::Inclusao);
  const auto cabecalhos = [](QTableView *aGrade) {
    QStringList r;
    for (int c = 0; c < aGrade->model()->columnCount(); ++c)
      if (!aGrade->isColumnHidden(c))
        r << aGrade->model()->headerData(c, Qt::Horizontal).toString();
    return r;
  };
  auto *cliente = j->findChild<QLineEdit *>("edtCliente");
  const QRect janelaAntes = j->geometry();
  cliente->setFocus();
  QTest::keyClicks(cliente, "homologacao");
  auto *clientes = j->findChild<QTableView *>("grdClientes");
  ASSERT_TRUE(clientes->isVisible());
  // The grid floats under the field: the window neither grows nor moves.
  EXPECT_EQ(j->geometry(), janelaAntes);
  EXPECT_EQ(clientes->mapToGlobal(QPoint(0, 0)).y(),
            cliente->mapToGlobal(QPoint(0, cliente->height() + 1)).y());
  EXPECT_EQ(clientes->model()->rowCount(), 1);
  EXPECT_EQ(cabecalhos(clientes),
            QStringList({"Código", "Razão Social / Nome", "UF", "CNPJ / CPF"}));
  doCapturaTela("nfe-cadastro-clientes");

  doPreencheCabecalho(*j);
  QStringList produtos;
  int achados = -1;
  TfrmNfeCadastro::doDefineGanchoItem([&](TfrmNfeCadastroProduto &aJanela) {
    aJanela.show();
    QApplication::processEvents();
    auto *descricao = aJanela.findChild<QLineEdit *>("edtDescricao");
    descricao->setFocus();
    const QRect antes = aJanela.geometry();
    QTest::keyClicks(descricao, "granol");
    auto *grade = aJanela.findChild<QTableView *>("grdProdutos");
    EXPECT_TRUE(grade->isVisible());
    EXPECT_EQ(aJanela.geometry(), antes);
    achados = grade->model()->rowCount();
    produtos = cabecalhos(grade);
    doCapturaTela("nfe-item-produtos");
    aJanela.reject();
  });
  j->doAdicionarItem();
  EXPECT_EQ(achados, 1);
  EXPECT_EQ(produtos, QStringList({"Código", "Produto"}));
}

// Escape closes an untouched invoice at once; once something is typed it asks first, and
// "Não" keeps the window and what was typed.
TEST_F(JanelaNfe, EscapeOnATypedInvoiceAsksBeforeDiscardingIt) {
  TTabelaMemoria cab;
  doNovaNota(cab);
  auto j = Janela(cab, TModoCadastro::Inclusao);
  TfrmWindowsAlert::doLimpaHistorico();
  QTest::keyClick(j.get(), Qt::Key_Escape);
  EXPECT_FALSE(j->isVisible());
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty());

  j = Janela(cab, TModoCadastro::Inclusao);
  doPreencheCabecalho(*j);
  TfrmWindowsAlert::doDefineProximaResposta(mrNo);
  QTest::keyClick(j->findChild<QComboBox *>("cbxMeioPagamento"), Qt::Key_Escape);
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Titulo, "CONFIRMAÇÃO");
  EXPECT_TRUE(j->isVisible());
  EXPECT_EQ(j->findChild<QLineEdit *>("edtCliente")->text(),
            "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");

  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  QTest::keyClick(j.get(), Qt::Key_Escape);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().size(), 2);
  EXPECT_FALSE(j->isVisible());
  EXPECT_EQ(j->result(), QDialog::Rejected);
}

// Enter walks the fields in the order the operator reads them, passing over the read-only
// ones (number, series, totals, computed taxes); the client and product fields keep Enter
// while there is nothing to pick.
TEST_F(JanelaNfe, EnterWalksTheFieldsInOrder) {
  TTabelaMemoria cab;
  doNovaNota(cab);
  auto j = Janela(cab, TModoCadastro::Inclusao);
  const auto campo = [&](const char *aNome) { return j->findChild<QWidget *>(aNome); };
  EXPECT_EQ(CaminhoEnter(j.get(), campo("cbxNatureza"), 4),
            "edtEmissao edtSaida edtCliente edtCliente");
  EXPECT_EQ(CaminhoEnter(j.get(), campo("cbxMeioPagamento"), 9),
            "edtPedido cbxTipo cbxDestino cbxFinalidade cbxFormaPagamento chkConsumidorFinal "
            "chkEnderecoEntrega qt_tabwidget_tabbar btnAdicionarItem");

  // The item window of a normal-regime emitter with a product picked (CST 00: "ICMS Próprio").
  doPreencheCabecalho(*j);
  std::string caminhoItem, caminhoPagina;
  TfrmNfeCadastro::doDefineGanchoItem([&](TfrmNfeCadastroProduto &aJanela) {
    aJanela.show();
    QApplication::processEvents();
    auto *descricao = aJanela.findChild<QLineEdit *>("edtDescricao");
    EXPECT_EQ(CaminhoEnter(&aJanela, descricao, 1), "edtDescricao");
    QTest::keyClicks(descricao, "Granola");
    QTest::keyClick(descricao, Qt::Key_Return);
    QTest::keyClick(aJanela.findChild<QTableView *>("grdProdutos"), Qt::Key_Return);
    caminhoItem = CaminhoEnter(&aJanela, aJanela.findChild<QWidget *>("edtQuantidade"), 12);
    caminhoPagina = CaminhoEnter(&aJanela, aJanela.findChild<QWidget *>("cbxCstNormal"), 4);
    aJanela.reject();
  });
  j->doAdicionarItem();
  EXPECT_EQ(caminhoItem, "cbxUnd cbxCfop edtVlUnitario edtVlDesconto edtSeguro edtFrete edtOutros "
                         "edtPedido edtItemPedido edtCBenef qt_tabwidget_tabbar cbxOrigemNormal");
  EXPECT_EQ(caminhoPagina, "edtIcmsAliquota edtIcmsReducao edtIcmsDiferimento edtFcpAliquota");
  EXPECT_EQ(j->Itens()->RecordCount(), 0);
}

// "ZERAR DESCONTOS NOS ITENS" asks first; confirmed, every item total takes its discount back
// and the header totals and the footer follow.
TEST_F(JanelaNfe, ZeroingTheItemDiscountsAsksAndRecomputesTheTotals) {
  TTabelaMemoria cab;
  doNovaNota(cab);
  auto j = Janela(cab, TModoCadastro::Inclusao);
  doPreencheCabecalho(*j);
  doAdicionaItem(*j, "Granola", "3", "32"); // 432.00 - 32.00
  doAdicionaItem(*j, "Aveia", "2", "1,8");  // 19.80 - 1.80
  ASSERT_EQ(j->Itens()->RecordCount(), 2);
  EXPECT_DOUBLE_EQ(cab.FieldByName("VL_DESCONTO")->AsFloat(), 33.8);
  EXPECT_DOUBLE_EQ(cab.FieldByName("VL_TOTAL_NF")->AsFloat(), 418);
  auto *zerar = j->findChild<QPushButton *>("btnZerarDescontos");
  const struct {
    int Resposta;
    double Desconto, Total;
    const char *Rodape;
  } casos[] = {{mrNo, 33.8, 418, "R$ 418,00"}, {mrYes, 0, 451.8, "R$ 451,80"}};
  for (const auto &c : casos) {
    TfrmWindowsAlert::doLimpaHistorico();
    TfrmWindowsAlert::doDefineProximaResposta(c.Resposta);
    zerar->click();
    ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
    EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Titulo.toStdString(), "CONFIRMAÇÃO");
    EXPECT_DOUBLE_EQ(cab.FieldByName("VL_DESCONTO")->AsFloat(), c.Desconto) << c.Resposta;
    EXPECT_DOUBLE_EQ(cab.FieldByName("VL_TOTAL_NF")->AsFloat(), c.Total) << c.Resposta;
    EXPECT_EQ(j->findChild<QLabel *>("lblTotalNota")->text(), c.Rodape);
  }
  TTabelaMemoria *itens = j->Itens();
  itens->First();
  EXPECT_DOUBLE_EQ(itens->FieldByName("VL_TOTAL")->AsFloat(), 432);
  EXPECT_DOUBLE_EQ(itens->FieldByName("VL_DESCONTO")->AsFloat(), 0);
  ASSERT_TRUE(j->doGravar());
  EXPECT_DOUBLE_EQ(fAmb.Valor("SELECT SUM(VL_DESCONTO) FROM TB_NFE_ITEM").toDouble(), 0);
  EXPECT_DOUBLE_EQ(fAmb.Valor("SELECT VL_TOTAL_NF FROM TB_NFE").toDouble(), 451.8);
}

// Footer messages: a new invoice starts with the default one; choosing another appends it
// after two line breaks; what the operator leaves in the text is what is saved, and reopening
// adds nothing.
TEST_F(JanelaNfe, FooterMessagesAppendAndWhatIsLeftIsSaved) {
  fAmb.doExecuta("INSERT INTO TB_MENSAGEM_ADICIONAL (ID_MENSAGEM, DESCRICAO, MENSAGEM_PADRAO) "
                 "VALUES (1, 'DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL', 1)");
  fAmb.doExecuta("INSERT INTO TB_MENSAGEM_ADICIONAL (ID_MENSAGEM, DESCRICAO, MENSAGEM_PADRAO) "
                 "VALUES (2, 'ENTREGA AGENDADA', 0)");
  const QString padrao = "DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL";
  TTabelaMemoria cab;
  doNovaNota(cab);
  auto j = Janela(cab, TModoCadastro::Inclusao);
  auto *texto = j->findChild<QPlainTextEdit *>("mmoObservacao");
  EXPECT_EQ(texto->toPlainText().toStdString(), padrao.toStdString());
  doPreencheCabecalho(*j);
  doAdicionaItem(*j, "Aveia", "1");

  // Chosen from the list with the keyboard, as the operator does.
  auto *mensagens = j->findChild<QComboBox *>("cbxMensagem");
  mensagens->setFocus();
  QTest::keyClicks(mensagens, "E");
  EXPECT_EQ(mensagens->currentIndex(), mensagens->findData("ENTREGA AGENDADA"));
  EXPECT_EQ(texto->toPlainText().toStdString(), (padrao + "\n\nENTREGA AGENDADA").toStdString());
  // The operator takes the default message out again.
  texto->setPlainText(texto->toPlainText().mid(padrao.size() + 2));
  ASSERT_TRUE(j->doGravar());
  EXPECT_EQ(fAmb.Valor("SELECT OBSERVACAO FROM TB_NFE").toString().toStdString(), "ENTREGA AGENDADA");

  TTabelaMemoria lista;
  TServiceNfe::doConsultar(QString(), &lista, 100);
  lista.First();
  lista.Edit();
  auto j2 = Janela(lista, TModoCadastro::Edicao);
  EXPECT_EQ(j2->findChild<QPlainTextEdit *>("mmoObservacao")->toPlainText().toStdString(), "ENTREGA AGENDADA");
}

// The delivery date: the calendar starts at the issue date, a day before it is refused on
// save, the issue day itself is stored (not taken for "no date").
TEST_F(JanelaNfe, DeliveryDateNotBeforeTheIssueDate) {
  TTabelaMemoria cab;
  doNovaNota(cab);
  const QDate emissao = cab.FieldByName("DT_EMISSAO")->AsDateTime().date();
  auto j = Janela(cab, TModoCadastro::Inclusao);
  doPreencheCabecalho(*j);
  doAdicionaItem(*j, "Aveia", "1");
  auto *entrega = j->findChild<QDateEdit *>("edtPrevisaoEntrega");
  j->findChild<QTabWidget *>("pgcNfe")->setCurrentWidget(j->findChild<QWidget *>("tsOutrasInformacoes"));
  j->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(j.get()));
  entrega->setFocus();
  QApplication::processEvents();
  ASSERT_NE(entrega->calendarWidget(), nullptr);
  // The calendar opens from the arrow at the right.
  QTest::mouseClick(entrega, Qt::LeftButton, {}, QPoint(entrega->width() - 8, entrega->height() / 2));
  QApplication::processEvents();
  EXPECT_TRUE(entrega->calendarWidget()->isVisible());
  EXPECT_EQ(entrega->calendarWidget()->minimumDate().toString().toStdString(), emissao.toString().toStdString());
  QTest::keyClick(entrega->calendarWidget(), Qt::Key_Escape);
  QApplication::processEvents();

  const struct {
    int Dias;
    const char *Mensagem;
  } casos[] = {{-1, "A DATA PREVISÃO ENTREGA deve ser maior ou igual a Data de Emissão !"}, {0, ""}};
  for (const auto &c : casos) {
    TfrmWindowsAlert::doLimpaHistorico();
    entrega->setDate(emissao.addDays(c.Dias));
    if (*c.Mensagem) TfrmWindowsAlert::doDefineProximaResposta(1);
    const bool gravou = j->doGravar();
    EXPECT_EQ(gravou, *c.Mensagem == 0) << c.Dias;
    if (!gravou) {
      ASSERT_FALSE(TfrmWindowsAlert::doHistorico().isEmpty());
      EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Mensagem.toStdString(), c.Mensagem);
    }
  }
  EXPECT_EQ(fAmb.Valor("SELECT D_PREV_ENTREGA FROM TB_NFE").toDate(), emissao);
}

// A Simples Nacional emitter: an outbound normal invoice needs its complementary text; with the
// footer message it saves (and the picture of the form for this regime).
TEST_F(JanelaNfe, SimplesNacionalNeedsTheComplementaryText) {
  fAmb.doExecuta("UPDATE TB_EMPRESA SET CRT = 1");
  fAmb.doExecuta("UPDATE TB_PRODUTO SET CST = '102'");
  dmDados()->doCarregaEmissores();
  TTabelaMemoria cab;
  doNovaNota(cab);
  auto j = Janela(cab, TModoCadastro::Inclusao, 1);
  doPreencheCabecalho(*j);
  doAdicionaItem(*j, "Granola", "2");
  doAdicionaItem(*j, "Aveia", "4");
  ASSERT_EQ(j->Itens()->RecordCount(), 2);
  doCaptura(j.get(), "nfe-cadastro-simples-nacional");
  TfrmWindowsAlert::doDefineProximaResposta(1);
  EXPECT_FALSE(j->doGravar());
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Mensagem.toStdString(),
            "Informe o texto obrigatório nas INFORMAÇÕES COMPLEMENTARES !");
  j->findChild<QPlainTextEdit *>("mmoObservacao")
      ->setPlainText("DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL");
  EXPECT_TRUE(j->doGravar());
  EXPECT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE_ITEM").toInt(), 2);
}

// The invoice typed in the window and the same inputs given to `velarix nfe salvar
// --calcular` (every computed column blanked) are stored alike: every item column and every
// header total.
TEST_F(JanelaNfe, TheCommandStoresTheInvoiceTheWindowStores) {
  TTabelaMemoria cab;
  doNovaNota(cab);
  auto j = Janela(cab, TModoCadastro::Inclusao);
  doPreencheCabecalho(*j);
  doAdicionaItem(*j, "Granola", "3", "12,5");
  doAdicionaItem(*j, "Aveia", "7");
  ASSERT_TRUE(j->doGravar());
  j.reset();

  // The window's rows as the command's input, without what the calculation produces.
  const QStringList calculadas = {"SUB_TOTAL", "VL_TOTAL", "ICMS_VBASE", "ICMS_VIMPOSTO",
                                  "PIS_VBASE", "PIS_VIMPOSTO", "COFINS_VBASE", "COFINS_VIMPOSTO",
                                  "IPI_VBASE", "IPI_VIMPOSTO", "VAPROXI_IMPOSTO", "V_ITEM"};
  const auto json = [](TTabelaMemoria &t, const QStringList &aFora, const QStringList &aZeros) {
    QJsonObject o;
    for (int i = 0; i < t.QtdeCampos(); ++i) {
      const TCampo *c = t.Campo(i);
      const QString n = c->Nome().toUpper();
      if (aFora.contains(n) || c->IsNulo()) continue;
      o.insert(n, aZeros.contains(n) ? QJsonValue(0) : QJsonValue::fromVariant(c->Valor()));
    }
    return o;
  };
  TTabelaMemoria nota, itens;
  TServiceNfe::doConsultarNfe(1, 1, "H", &nota);
  TServiceNfeItem::doConsultarItemNfe(1, 1, &itens, "H", 1);
  ASSERT_EQ(itens.RecordCount(), 2);
  nota.First();
  QStringList totais;
  for (int t = 0; t < TTotaisNfe::QtdeColunas; ++t) totais << TTotaisNfe::NomeColuna(TTotaisNfe::TColuna(t));
  const QJsonObject nfe = json(nota, {"NUMERO", "XML"}, totais);
  QJsonArray linhas;
  for (itens.First(); !itens.Eof(); itens.Next())
    linhas << json(itens, {"NUMERO", "DESCRICAO", "NCM_TEMP", "STATUS"}, calculadas);
  TdmDados::doLibera(); // the command opens the database file itself

  const QString arquivo = fAmb.Pasta.filePath("janela.json");
  QFile f(arquivo);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QJsonDocument(QJsonObject{{"nfe", nfe}, {"itens", linhas}}).toJson());
  f.close();
  QProcess p;
  p.setWorkingDirectory(fAmb.Pasta.path());
  p.start(QStringLiteral(VELARIX_CLI), {"nfe", "salvar", arquivo, "--calcular"});
  ASSERT_TRUE(p.waitForFinished(120000));
  const TResultadoCli r = LerResultado(p);
  ASSERT_EQ(r.Codigo, 0) << r.Texto();
  ASSERT_EQ(r.Campos.value("Número").toInt(), 2) << r.Texto();

  TdmDados::doCria(fAmb.Banco->doNovaConexao());
  dmDados()->fConexao->Conectar();
  dmDados()->fIdEmpresaEmissora = 1;
  TTabelaMemoria nota2, itens2;
  TServiceNfe::doConsultarNfe(2, 1, "H", &nota2);
  TServiceNfeItem::doConsultarItemNfe(2, 1, &itens2, "H", 1);
  ASSERT_EQ(nota2.RecordCount(), 1);
  ASSERT_EQ(itens2.RecordCount(), 2);
  nota2.First();
  for (const QString &t : totais)
    EXPECT_EQ(nota2.FieldByName(t)->AsString().toStdString(), nota.FieldByName(t)->AsString().toStdString())
        << t.toStdString();
  EXPECT_GT(nota2.FieldByName("VL_ICMS")->AsFloat(), 0);
  EXPECT_GT(nota2.FieldByName("VL_DESCONTO")->AsFloat(), 0);
  for (int i = 0; i < itens.QtdeCampos(); ++i) {
    const QString n = itens.Campo(i)->Nome().toUpper();
    if (n == "NUMERO") continue;
    const TCampo *c2 = itens2.FindField(n);
    ASSERT_NE(c2, nullptr) << n.toStdString();
    for (int l = 0; l < 2; ++l)
      EXPECT_EQ(itens2.ValorLinha(l, c2->Indice()).toString().toStdString(),
                itens.ValorLinha(l, i).toString().toStdString())
          << n.toStdString() << " item " << l + 1;
  }
}

// A new user's invoice: the entry form opened by INCLUIR on the list's new row, a client and two
// products picked, quantities and a discount typed; and `velarix nfe salvar --calcular` given
// only the client, nature, payment means and per item the product, quantity and discount. Both
// are stored alike (every item column, every header column but the number, the random code and
// the issue time) and both are authorized by the stand-in.
TEST_F(JanelaNfeSefaz, AMinimalCommandInvoiceIsStoredAsTheWindowsAndBothAuthorize) {
  // The IPI code 53 of the products needs the legal framework code the document carries.
  fAmb.doExecuta("UPDATE TB_PRODUTO SET IPI_ENQUADRAMENTO = '999'");
  TdmNFe::doCria();
  Tdm::doCria(false);
  dmDados()->doLocalizaEmissor(1);
  {
    TfrmNfeConsulta lista;
    lista.show();
    QApplication::processEvents();
    int aberturas = 0;
    TfrmPadraoCadastro::doDefineGanchoExibicao([&](TfrmPadraoCadastro &aJanela) {
      auto *j = dynamic_cast<TfrmNfeCadastro *>(&aJanela);
      if (!j) return;
      ++aberturas;
      doPreencheCabecalho(*j);
      doAdicionaItem(*j, "Granola", "3", "12,5");
      doAdicionaItem(*j, "Aveia", "7");
      EXPECT_TRUE(j->doGravar()) << (TfrmWindowsAlert::doHistorico().isEmpty()
                                         ? std::string()
                                         : TfrmWindowsAlert::doHistorico().last().Mensagem.toStdString());
    });
    lista.btnIncluir()->click();
    ASSERT_EQ(aberturas, 1);
    TfrmPadraoCadastro::doDefineGanchoExibicao({});
  }
  ASSERT_EQ(fAmb.Valor("SELECT COUNT(*) FROM TB_NFE_ITEM WHERE NUMERO = 1").toInt(), 2);
  TdmNFe::doLibera();
  Tdm::doLibera();
  TdmDados::doLibera(); // the command opens the database file itself

  const QJsonObject minima{
      {"nfe", QJsonObject{{"ID_PESSOA", 1}, {"ID_NATOPERACAO", 1}, {"MEIO_PAGAMENTO", "01"}}},
      {"itens", QJsonArray{QJsonObject{{"ID_PRODUTO", 1}, {"QUANTIDADE", 3}, {"VL_DESCONTO", 12.5}},
                           QJsonObject{{"ID_PRODUTO", 2}, {"QUANTIDADE", 7}}}}};
  const QString arquivo = fAmb.Pasta.filePath("minima.json");
  QFile f(arquivo);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QJsonDocument(minima).toJson());
  f.close();
  const TResultadoCli salvo = fAmb.Nfe({"salvar", arquivo, "--calcular"});
  ASSERT_EQ(salvo.Codigo, 0) << salvo.Texto();
  ASSERT_EQ(salvo.Campos.value("Número").toInt(), 2) << salvo.Texto();

  TdmDados::doCria(fAmb.Banco->doNovaConexao());
  dmDados()->fConexao->Conectar();
  dmDados()->fIdEmpresaEmissora = 1;
  TTabelaMemoria nota1, nota2, itens1, itens2;
  TServiceNfe::doConsultarNfe(1, 1, "H", &nota1);
  TServiceNfe::doConsultarNfe(2, 1, "H", &nota2);
  TServiceNfeItem::doConsultarItemNfe(1, 1, &itens1, "H", 1);
  TServiceNfeItem::doConsultarItemNfe(2, 1, &itens2, "H", 1);
  ASSERT_EQ(nota1.RecordCount(), 1);
  ASSERT_EQ(nota2.RecordCount(), 1);
  ASSERT_EQ(itens1.RecordCount(), 2);
  ASSERT_EQ(itens2.RecordCount(), 2);
  nota1.First();
  nota2.First();
  const QStringList proprias = {"NUMERO", "CODIGO_NUMERICO", "DT_EMISSAO", "DTHR_SAIDA"};
  for (int i = 0; i < nota1.QtdeCampos(); ++i) {
    const QString n = nota1.Campo(i)->Nome().toUpper();
    if (proprias.contains(n)) continue;
    EXPECT_EQ(nota2.FieldByName(n)->AsString().toStdString(), nota1.Campo(i)->AsString().toStdString())
        << n.toStdString();
  }
  for (const char *c : {"DT_EMISSAO", "DTHR_SAIDA"})
    EXPECT_LE(qAbs(nota2.FieldByName(c)->AsDateTime().secsTo(nota1.FieldByName(c)->AsDateTime())), 600) << c;
  EXPECT_NEAR(nota1.FieldByName("VL_ICMS")->AsFloat(), 77.76 - 2.25, 0.001); // 18 % of 432 - 12.50
  for (int i = 0; i < itens1.QtdeCampos(); ++i) {
    const QString n = itens1.Campo(i)->Nome().toUpper();
    if (n == "NUMERO") continue;
    const TCampo *c2 = itens2.FindField(n);
    ASSERT_NE(c2, nullptr) << n.toStdString();
    for (int l = 0; l < 2; ++l)
      EXPECT_EQ(itens2.ValorLinha(l, c2->Indice()).toString().toStdString(),
                itens1.ValorLinha(l, i).toString().toStdString())
          << n.toStdString() << " item " << l + 1;
  }
  TdmDados::doLibera();

  for (const char *numero : {"1", "2"}) {
    const TResultadoCli r = fAmb.Nfe({"autorizar", "--numero", numero, "--serie", "1"});
    EXPECT_EQ(r.Codigo, 0) << "NF-e " << numero << ": " << r.Texto();
    EXPECT_EQ(r.Campos.value("Situação"), "E") << "NF-e " << numero << ": " << r.Texto();
  }
}

} // namespace
