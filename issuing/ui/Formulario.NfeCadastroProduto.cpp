/*
 * Builds and runs the window that edits one invoice item, a row of an in-memory table whose
 * columns are bound to the widgets. The constructor creates every page and binding; doAoCarregar
 * then picks the tax regime, fills the lists, drops the bindings of the page not in use and loads
 * the row. From there, leaving a calculating field writes the widgets to the row, runs the rules
 * on it and loads the result back. Picking a product or a tax classification follows the same
 * write, change, load path. The flag fCarregando holds the calculations off during those loads,
 * and saving only checks the row and posts it.
 */
#include "issuing/ui/Formulario.NfeCadastroProduto.h"

#include "core/Helper.Excecao.h"
#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "issuing/ui/Helper.CampoSeguinte.h"
#include "issuing/ui/Helper.ListaFlutuante.h"
#include "registers/Service.CstCClassTrib.h"
#include "registers/Service.Produto.h"
#include "registers/ui/Formulario.CstCClassTribRapida.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The layout is installed on aPai by its constructor, so aPai must not have a layout yet. The
// vertical gap is small because Numero and Lista put each caption in its own grid row right above
// the editor.
QGridLayout *Grade(QWidget *aPai) {
  auto *g = new QGridLayout(aPai);
  g->setContentsMargins(8, 8, 8, 8);
  g->setHorizontalSpacing(10);
  g->setVerticalSpacing(2);
  return g;
}

// The group is a child of aPai but is not placed yet: the caller fills it with its own Grade and
// then adds it to the page's grid.
QGroupBox *Grupo(QWidget *aPai, const QString &aNome, const QString &aTitulo) {
  auto *g = new QGroupBox(aTitulo, aPai);
  g->setObjectName(aNome);
  return g;
}

// Errors end here as a dialog instead of leaving a Qt slot. An exception that IsAbortSilencioso
// recognises is dropped without a message.
void doMostraErro(const std::exception &e) {
  if (!IsAbortSilencioso(e))
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
}

} // namespace

// The two tables are created in the initialiser list because doMonta hands cdsPesquisa to the
// search model. No row is read here; what depends on the item or the regime waits for
// doAoCarregar.
TfrmNfeCadastroProduto::TfrmNfeCadastroProduto(QWidget *aPai)
    : TfrmPadraoCadastro(aPai), cdsPesquisa(std::make_unique<TTabelaMemoria>()),
      cdsProduto(std::make_unique<TTabelaMemoria>()) {
  setObjectName(QStringLiteral("frmNfeCadastroProduto"));
  doDefineTitulo(QStringLiteral("PRODUTO - NOTA FISCAL ELETRÔNICA"));
  doMonta();
}

// Defined here, where TTabelaMemoria is a complete type, as the unique_ptr members need to delete
// their tables.
TfrmNfeCadastroProduto::~TfrmNfeCadastroProduto() = default;

// Adds a captioned, right-aligned editor and binds it to aCampo; an empty aCampo leaves it
// unbound. One logical line takes two grid rows, caption on aLinha * 2 and editor below it: aLinha
// 2 uses rows 4 and 5. Code that adds widgets straight to the grid has to count in those doubled
// rows.
QLineEdit *TfrmNfeCadastroProduto::Numero(QWidget *aPai, QGridLayout *aGrade, const QString &aNome,
                                          const QString &aRotulo, const QString &aCampo,
                                          int aLinha, int aColuna, bool aSomenteLeitura) {
  auto *editor = new QLineEdit(aPai);
  editor->setObjectName(aNome);
  editor->setAlignment(Qt::AlignRight);
  editor->setReadOnly(aSomenteLeitura);
  editor->setMinimumWidth(90);
  auto *rotulo = new QLabel(aRotulo, aPai);
  // The caption's name swaps the first three characters of the editor's name for "lbl": edtSeguro
  // gives lblSeguro. Editor names therefore need a three-letter prefix.
  rotulo->setObjectName(QStringLiteral("lbl") + aNome.mid(3));
  rotulo->setBuddy(editor);
  aGrade->addWidget(rotulo, aLinha * 2, aColuna);
  aGrade->addWidget(editor, aLinha * 2 + 1, aColuna);
  if (!aCampo.isEmpty()) Vinculos().doVincula(editor, aCampo);
  return editor;
}

// Counterpart of Numero for combo boxes, with the same doubled rows; caption and list both span
// aColunas columns. The list is left empty here and gets its entries in doAoCarregar.
QComboBox *TfrmNfeCadastroProduto::Lista(QWidget *aPai, QGridLayout *aGrade, const QString &aNome,
                                         const QString &aRotulo, const QString &aCampo,
                                         int aLinha, int aColuna, int aColunas) {
  auto *lista = new QComboBox(aPai);
  lista->setObjectName(aNome);
  auto *rotulo = new QLabel(aRotulo, aPai);
  rotulo->setObjectName(QStringLiteral("lbl") + aNome.mid(3));
  rotulo->setBuddy(lista);
  aGrade->addWidget(rotulo, aLinha * 2, aColuna, 1, aColunas);
  aGrade->addWidget(lista, aLinha * 2 + 1, aColuna, 1, aColunas);
  if (!aCampo.isEmpty()) Vinculos().doVincula(lista, aCampo);
  return lista;
}

// Runs once, from the constructor, and binds each widget as it is created. The Simples and the
// normal page bind the same columns (ORIGEM, CST, ICMS, ST, FCP) to different widgets, so at this
// point two editors stand for one column until doAoCarregar removes one set. Object names matter:
// doAoCarregar finds widgets and removes bindings by them.
void TfrmNfeCadastroProduto::doMonta() {
  QGridLayout *topo = GradeConteudo();
  // Description with its search grid right below it.
  edtDescricao = doAdicionaCampo<QLineEdit>(
      QStringLiteral("edtDescricao"), QStringLiteral("Digite o Código Interno, Descrição do Produto ou GTIN"),
      QStringLiteral("DESCRICAO"), 0, 0, 6);
  grdProdutos = new QTableView(pnlConteudo());
  grdProdutos->setObjectName(QStringLiteral("grdProdutos"));
  grdProdutos->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdProdutos->setSelectionMode(QAbstractItemView::SingleSelection);
  grdProdutos->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdProdutos->verticalHeader()->hide();
  grdProdutos->horizontalHeader()->setStretchLastSection(true);
  // Starts hidden and is not added to the grid layout, so showing it later does not move the other
  // fields.
  grdProdutos->hide();
  fModeloPesquisa = new TModeloTabela(cdsPesquisa.get(), this);
  grdProdutos->setModel(fModeloPesquisa);
  // Floats over the window under the description (the window keeps its size).
  edtDescricao->installEventFilter(this);
  // Both widgets are filtered because eventFilter moves the focus between them: Down or Enter goes
  // into the grid, Up on its first row or Escape goes back.
  grdProdutos->installEventFilter(this);
  // textEdited comes only from typing, not from setText, so loading a row into the description
  // does not start a search. Text of spaces alone counts as empty and closes the list.
  connect(edtDescricao, &QLineEdit::textEdited, this, [this](const QString &aTexto) {
    if (aTexto.trimmed().isEmpty()) {
      grdProdutos->hide();
      return;
    }
    doPesquisaProduto(aTexto);
  });
  // Same path as Enter in the grid, which eventFilter handles.
  connect(grdProdutos, &QTableView::doubleClicked, this, [this] { doCarregaProduto(); });

  QWidget *conteudo = pnlConteudo();
  const auto topoNumero = [&](const char *aNome, const char *aRotulo, const char *aCampo,
                              int aLinha, int aColuna, bool aLeitura = false) {
    return Numero(conteudo, topo, QString::fromLatin1(aNome), QString::fromUtf8(aRotulo),
                  QString::fromLatin1(aCampo), aLinha + 2, aColuna, aLeitura);
  };
  edtQuantidade = topoNumero("edtQuantidade", "Quantidade", "QUANTIDADE", 0, 0);
  // Lista is called directly, without the offset of topoNumero, so the 2 here is already the final
  // line and puts the combo beside edtQuantidade.
  cbxUnd = Lista(conteudo, topo, QStringLiteral("cbxUnd"), QStringLiteral("UND"),
                 QStringLiteral("UND"), 2, 1);
  cbxCfop = Lista(conteudo, topo, QStringLiteral("cbxCfop"), QStringLiteral("CFOP"),
                  QStringLiteral("CFOP"), 2, 2, 2);
  auto *edtVlUnitario = topoNumero("edtVlUnitario", "Valor Unitário", "VL_UNITARIO", 0, 4);
  auto *edtVlDesconto = topoNumero("edtVlDesconto", "Valor Desconto", "VL_DESCONTO", 0, 5);
  auto *edtSeguro = topoNumero("edtSeguro", "Seguro", "VL_SEGURO", 1, 0);
  auto *edtFrete = topoNumero("edtFrete", "Frete", "VL_FRETE", 1, 1);
  auto *edtOutros = topoNumero("edtOutros", "Outros", "VL_OUTROS", 1, 2);
  auto *edtPedido = topoNumero("edtPedido", "Pedido", "PEDIDO", 1, 3);
  edtPedido->setAlignment(Qt::AlignLeft);
  topoNumero("edtItemPedido", "Item Pedido", "ITEM_PEDIDO", 1, 4);
  auto *edtCBenef = topoNumero("edtCBenef", "cBenef (por UF)", "C_BENEF", 1, 5);
  edtCBenef->setAlignment(Qt::AlignLeft);
  edtCBenef->setMaxLength(10);
  // Both totals are read-only and marked as display-only for the binding layer. They show what the
  // calculation puts in SUB_TOTAL and VL_TOTAL.
  for (QLineEdit *e : {topoNumero("edtTotalProduto", "Total Produto", "SUB_TOTAL", 2, 4, true),
                       topoNumero("edtVlTotal", "Total", "VL_TOTAL", 2, 5, true)})
    e->setProperty(TVinculoCampos::PROPRIEDADE_SOMENTE_EXIBE, true);
  // These are the amounts of the top block whose change recalculates the item. Pedido, Item Pedido
  // and cBenef are left out, so leaving them runs no calculation.
  for (QLineEdit *e : {edtQuantidade, edtVlUnitario, edtVlDesconto, edtSeguro, edtFrete, edtOutros})
    doLigaGatilho(e, TGatilhoCalculo::gcValores);

  pgcImpostos = new QTabWidget(conteudo);
  pgcImpostos->setObjectName(QStringLiteral("pgcImpostos"));
  // Row 10 is the first free one: the last line of the top block takes rows 8 and 9. Another line
  // of fields above needs this number raised by 2.
  topo->addWidget(pgcImpostos, 10, 0, 1, 6);

  // Simples Nacional.
  tsSimplesNacional = new QWidget;
  tsSimplesNacional->setObjectName(QStringLiteral("tsSimplesNacional"));
  {
    auto *g = Grade(tsSimplesNacional);
    cbxOrigemSimples = Lista(tsSimplesNacional, g, QStringLiteral("cbxOrigemSimples"),
                             QStringLiteral("Origem"), QStringLiteral("ORIGEM"), 0, 0, 2);
    cbxCstSimples = Lista(tsSimplesNacional, g, QStringLiteral("cbxCstSimples"),
                          QStringLiteral("CSOSN"), QStringLiteral("CST"), 0, 2, 2);
    // Kept as a member because doAvaliaGrupos shows or hides the group according to the chosen
    // CSOSN.
    grpIcmsSTSimples = Grupo(tsSimplesNacional, QStringLiteral("grpIcmsSTSimples"),
                             QStringLiteral("ICMS Substituição Tributária"));
    auto *gs = Grade(grpIcmsSTSimples);
    const QList<QLineEdit *> st = {
        Numero(grpIcmsSTSimples, gs, "edtSTBaseSimples", "B.C. ST", "ICMSST_VBASE", 0, 0),
        Numero(grpIcmsSTSimples, gs, "edtSTMvaSimples", "% MVA", "ICMSST_MVA", 0, 1),
        Numero(grpIcmsSTSimples, gs, "edtSTAliquotaSimples", "% ST", "ICMSST_ALIQUOTA", 0, 2),
        Numero(grpIcmsSTSimples, gs, "edtSTReducaoSimples", "% Red. B.C. ST", "REDUCAO_BC_ICMS_ST", 0, 3)};
    auto *stValor = Numero(grpIcmsSTSimples, gs, "edtSTValorSimples", "Vl. ST", "ICMSST_VIMPOSTO", 0, 4);
    // Base, MVA, rate and reduction recalculate ST when left. The value field has no trigger of
    // its own; what is typed there reaches the row with the next doGrava.
    for (QLineEdit *e : st) doLigaGatilho(e, TGatilhoCalculo::gcIcmsST);
    // fValoresImposto gathers the base and value editors that doAvaliaGrupos locks or unlocks
    // together. The percentages stay out of it and remain editable.
    fValoresImposto << st.first() << stValor;
    g->addWidget(grpIcmsSTSimples, 2, 0, 1, 4);

    auto *grpRepasse = Grupo(tsSimplesNacional, QStringLiteral("grpRepasseSTSimples"),
                             QStringLiteral("Repasse de ICMS ST"));
    auto *gr = Grade(grpRepasse);
    Numero(grpRepasse, gr, "edtRetBaseSimples", "B.C. ST Retido", "ICMSST_RETVALOR_BASE", 0, 0);
    Numero(grpRepasse, gr, "edtRetSubstitutoSimples", "Vl. ICMS Pago", "ICMSSTRET_SUBSTITUTO", 0, 1, true);
    Numero(grpRepasse, gr, "edtRetAliquotaSimples", "% ST Retido", "ICMSSTRET_ALIQUOTA", 0, 2);
    Numero(grpRepasse, gr, "edtRetRetidoSimples", "Vl. ST Retido", "ICMSSTRET_RETIDO_ANTERIORMENTE", 0, 3);
    g->addWidget(grpRepasse, 3, 0, 1, 4);

    auto *grpFcp = Grupo(tsSimplesNacional, QStringLiteral("grpFcpSimples"), QStringLiteral("ICMS FCP"));
    auto *gf = Grade(grpFcp);
    Numero(grpFcp, gf, "edtFcpBaseSimples", "B.C. FCP", "FCP_VBASE", 0, 0, true);
    Numero(grpFcp, gf, "edtFcpAliquotaSimples", "% FCP", "FCP_ALIQUOTA", 0, 1);
    Numero(grpFcp, gf, "edtFcpValorSimples", "Vl. FCP", "FCP_VIMPOSTO", 0, 2, true);
    g->addWidget(grpFcp, 4, 0, 1, 2);

    // Shown or hidden by doAvaliaGrupos. Base and value are read-only, which leaves the percentage
    // as the one field to type here.
    grpCreditoSimples = Grupo(tsSimplesNacional, QStringLiteral("grpCreditoSimples"),
                              QStringLiteral("Créditos ICMS Simples Nacional"));
    auto *gc = Grade(grpCreditoSimples);
    auto *snBase = Numero(grpCreditoSimples, gc, "edtSNBase", "B.C. Crédito", "SN_VBASE", 0, 0, true);
    auto *snAliq = Numero(grpCreditoSimples, gc, "edtSNAliquota", "% Crédito", "SN_ALIQCREDITO", 0, 1);
    Numero(grpCreditoSimples, gc, "edtSNValor", "Vl. Crédito", "SN_VCREDITO", 0, 2, true);
    doLigaGatilho(snBase, TGatilhoCalculo::gcCreditoSimples);
    doLigaGatilho(snAliq, TGatilhoCalculo::gcCreditoSimples);
    g->addWidget(grpCreditoSimples, 4, 2, 1, 2);

    // Binds the same ICMS columns as the own-ICMS group of the normal page, but runs
    // gcIcmsCsosn900 instead of gcIcms. The value field v9 again has no trigger.
    grpCsosn900 = Grupo(tsSimplesNacional, QStringLiteral("grpCsosn900"),
                        QStringLiteral("Destaque Imposto ( CSOSN 900 )"));
    auto *g9 = Grade(grpCsosn900);
    auto *b9 = Numero(grpCsosn900, g9, "edtIcmsBase900", "B.C. ICMS", "ICMS_VBASE", 0, 0);
    auto *a9 = Numero(grpCsosn900, g9, "edtIcmsAliquota900", "% ICMS", "ICMS_ALIQUOTA", 0, 1);
    auto *v9 = Numero(grpCsosn900, g9, "edtIcmsValor900", "Vl. ICMS", "ICMS_VIMPOSTO", 0, 2);
    auto *r9 = Numero(grpCsosn900, g9, "edtIcmsReducao900", "% Red. B.C.", "REDUCAO_BC_ICMS", 0, 3);
    for (QLineEdit *e : {b9, a9, r9}) doLigaGatilho(e, TGatilhoCalculo::gcIcmsCsosn900);
    fValoresImposto << b9 << v9;
    g->addWidget(grpCsosn900, 5, 0, 1, 4);
    g->setRowStretch(6, 1); // hidden groups leave the room below, not between the fields
  }
  // The page was created without a parent and the tab widget takes ownership here. It has to be
  // the first tab added, because doAoCarregar opens it by index 0.
  pgcImpostos->addTab(tsSimplesNacional, QStringLiteral("Simples Nacional"));

  // Normal regime.
  tsRegimeNormal = new QWidget;
  tsRegimeNormal->setObjectName(QStringLiteral("tsRegimeNormal"));
  {
    auto *g = Grade(tsRegimeNormal);
    cbxOrigemNormal = Lista(tsRegimeNormal, g, QStringLiteral("cbxOrigemNormal"),
                            QStringLiteral("Origem"), QStringLiteral("ORIGEM"), 0, 0, 2);
    cbxCstNormal = Lista(tsRegimeNormal, g, QStringLiteral("cbxCstNormal"), QStringLiteral("CST"),
                         QStringLiteral("CST"), 0, 2, 2);
    grpIcmsProprio = Grupo(tsRegimeNormal, QStringLiteral("grpIcmsProprio"), QStringLiteral("ICMS Próprio"));
    auto *gp = Grade(grpIcmsProprio);
    auto *b = Numero(grpIcmsProprio, gp, "edtIcmsBase", "B.C. ICMS", "ICMS_VBASE", 0, 0);
    auto *a = Numero(grpIcmsProprio, gp, "edtIcmsAliquota", "% ICMS", "ICMS_ALIQUOTA", 0, 1);
    auto *v = Numero(grpIcmsProprio, gp, "edtIcmsValor", "Vl. ICMS", "ICMS_VIMPOSTO", 0, 2);
    auto *r = Numero(grpIcmsProprio, gp, "edtIcmsReducao", "% Red. B.C.", "REDUCAO_BC_ICMS", 0, 3);
    // The deferral percentage exists on this page only, and it recalculates with gcIcms like base,
    // rate and reduction. The deferred value next to it is a read-only result.
    auto *d = Numero(grpIcmsProprio, gp, "edtIcmsDiferimento", "% ICMS Dif.", "ALIQUOTA_ICMS_DIFERIMENTO", 0, 4);
    Numero(grpIcmsProprio, gp, "edtIcmsValorDiferido", "Vl. ICMS Dif.", "VIMPOSTO_ICMS_DIFERIMENTO", 0, 5, true);
    for (QLineEdit *e : {b, a, r, d}) doLigaGatilho(e, TGatilhoCalculo::gcIcms);
    fValoresImposto << b << v;
    g->addWidget(grpIcmsProprio, 2, 0, 1, 4);

    grpIcmsSTNormal = Grupo(tsRegimeNormal, QStringLiteral("grpIcmsSTNormal"),
                            QStringLiteral("ICMS Substituição Tributária"));
    auto *gs = Grade(grpIcmsSTNormal);
    const QList<QLineEdit *> st = {
        Numero(grpIcmsSTNormal, gs, "edtSTBase", "B.C. ST", "ICMSST_VBASE", 0, 0),
        Numero(grpIcmsSTNormal, gs, "edtSTMva", "% MVA", "ICMSST_MVA", 0, 1),
        Numero(grpIcmsSTNormal, gs, "edtSTAliquota", "% ST", "ICMSST_ALIQUOTA", 0, 2),
        Numero(grpIcmsSTNormal, gs, "edtSTReducao", "% Red. B.C. ST", "REDUCAO_BC_ICMS_ST", 0, 3)};
    auto *stValor = Numero(grpIcmsSTNormal, gs, "edtSTValor", "Vl. ST", "ICMSST_VIMPOSTO", 0, 4);
    for (QLineEdit *e : st) doLigaGatilho(e, TGatilhoCalculo::gcIcmsST);
    fValoresImposto << st.first() << stValor;
    g->addWidget(grpIcmsSTNormal, 3, 0, 1, 4);

    auto *grpFcp = Grupo(tsRegimeNormal, QStringLiteral("grpFcp"), QStringLiteral("ICMS FCP"));
    auto *gf = Grade(grpFcp);
    Numero(grpFcp, gf, "edtFcpBase", "B.C. FCP", "FCP_VBASE", 0, 0, true);
    Numero(grpFcp, gf, "edtFcpAliquota", "% FCP", "FCP_ALIQUOTA", 0, 1);
    Numero(grpFcp, gf, "edtFcpValor", "Vl. FCP", "FCP_VIMPOSTO", 0, 2, true);
    g->addWidget(grpFcp, 4, 0, 1, 2);

    auto *grpRepasse = Grupo(tsRegimeNormal, QStringLiteral("grpRepasseST"), QStringLiteral("Repasse de ICMS ST"));
    auto *gr = Grade(grpRepasse);
    Numero(grpRepasse, gr, "edtRetBase", "B.C. ST Retido", "ICMSST_RETVALOR_BASE", 0, 0);
    Numero(grpRepasse, gr, "edtRetSubstituto", "Vl. ICMS Pago", "ICMSSTRET_SUBSTITUTO", 0, 1, true);
    Numero(grpRepasse, gr, "edtRetAliquota", "% ST Retido", "ICMSSTRET_ALIQUOTA", 0, 2);
    Numero(grpRepasse, gr, "edtRetRetido", "Vl. ST Retido", "ICMSSTRET_RETIDO_ANTERIORMENTE", 0, 3);
    g->addWidget(grpRepasse, 4, 2, 1, 2);
    g->setRowStretch(5, 1);
  }
  // Second tab, index 1, which doAoCarregar opens for the normal regime. A page inserted before
  // this one would shift both indexes.
  pgcImpostos->addTab(tsRegimeNormal, QStringLiteral("Regime Normal"));

  // IPI.
  {
    auto *ts = new QWidget;
    ts->setObjectName(QStringLiteral("tsIpi"));
    auto *g = Grade(ts);
    Lista(ts, g, QStringLiteral("cbxIpiCst"), QStringLiteral("IPI"), QStringLiteral("IPI_CST"), 0, 0, 4);
    // Kept as a member so that doExecutaGatilho can recognise this editor as the origin and pass
    // its typed text on to the rules.
    edtBaseIpi = Numero(ts, g, "edtIpiBase", "B.C. IPI", "IPI_VBASE", 1, 0);
    auto *a = Numero(ts, g, "edtIpiAliquota", "% IPI", "IPI_ALIQUOTA", 1, 1);
    Numero(ts, g, "edtIpiValor", "Vl. IPI", "IPI_VIMPOSTO", 1, 2, true);
    doLigaGatilho(edtBaseIpi, TGatilhoCalculo::gcIpi);
    doLigaGatilho(a, TGatilhoCalculo::gcIpi);
    int coluna = 0;
    for (auto [n, r, c] : {std::tuple{"edtIpiEnq", "Enq.", "IPI_ENQUADRAMENTO"},
                           std::tuple{"edtIpiClasse", "Classe", "IPI_CLASSE"},
                           std::tuple{"edtIpiSelo", "Selo", "IPI_SELO"},
                           std::tuple{"edtIpiSeloQt", "Qtde Selos", "IPI_SELOQT"},
                           std::tuple{"edtIpiCnpj", "CNPJ Produto", "IPI_CNPJPRODUTO"}}) {
      Numero(ts, g, n, QString::fromUtf8(r), c, 2, coluna++)->setAlignment(Qt::AlignLeft);
    }
    grpDevolucaoIpi = Grupo(ts, QStringLiteral("grpDevolucaoIpi"), QStringLiteral("Destaque de IPI na Devolução"));
    auto *gd = Grade(grpDevolucaoIpi);
    Numero(grpDevolucaoIpi, gd, "edtDevolucaoPorcentagem", "% Devolução", "DEVOLUCAO_PORCENTAGEM", 0, 0);
    Numero(grpDevolucaoIpi, gd, "edtIpiDevolucao", "Vl. IPI Devolução", "IPI_VDEVOLUCAO", 0, 1);
    g->addWidget(grpDevolucaoIpi, 6, 0, 1, 3);
    chkIpiIcms = new QCheckBox(QStringLiteral("IPI integra B.C. do ICMS"), ts);
    chkIpiIcms->setObjectName(QStringLiteral("chkIpiIcms"));
    Vinculos().doVincula(chkIpiIcms, QStringLiteral("INCIDE_IPI_NO_ICMS"), 1, 0);
    // clicked comes from the operator and not from setChecked, so loading a row does not
    // calculate. The trigger is the ICMS one, although the box sits on the IPI page, because it
    // changes the ICMS base.
    connect(chkIpiIcms, &QCheckBox::clicked, this, [this] { doExecutaGatilho(TGatilhoCalculo::gcIcms); });
    g->addWidget(chkIpiIcms, 6, 3, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("* % da B.C. = 0 o sistema considera 100% sobre o Valor Total"), ts), 7, 0, 1, 5);
    g->setRowStretch(8, 1);
    pgcImpostos->addTab(ts, QStringLiteral("IPI"));
  }

  // PIS and COFINS.
  for (const bool pis : {true, false}) {
    auto *ts = new QWidget;
    const QString t = pis ? QStringLiteral("PIS") : QStringLiteral("COFINS");
    const QString n = pis ? QStringLiteral("Pis") : QStringLiteral("Cofins");
    ts->setObjectName(QStringLiteral("ts") + n);
    auto *g = Grade(ts);
    Lista(ts, g, QStringLiteral("cbx") + n + QStringLiteral("Cst"), t, t + QStringLiteral("_CST"), 0, 0, 3);
    auto *b = Numero(ts, g, QStringLiteral("edt") + n + QStringLiteral("Base"), QStringLiteral("B.C. ") + t,
                     t + QStringLiteral("_VBASE"), 1, 0);
    auto *a = Numero(ts, g, QStringLiteral("edt") + n + QStringLiteral("Aliquota"), QStringLiteral("% ") + t,
                     t + QStringLiteral("_ALIQUOTA"), 1, 1);
    auto *v = Numero(ts, g, QStringLiteral("edt") + n + QStringLiteral("Valor"), QStringLiteral("Vl. ") + t,
                     t + QStringLiteral("_VIMPOSTO"), 1, 2);
    // The two pages share gcPisCofins, so leaving a base or rate on either one runs the same
    // calculation. The value editor runs none.
    doLigaGatilho(b, TGatilhoCalculo::gcPisCofins);
    doLigaGatilho(a, TGatilhoCalculo::gcPisCofins);
    fValoresImposto << b << v;
    g->addWidget(new QLabel(QStringLiteral("* % da B.C. = 0 o sistema considera 100% sobre o Valor Total"), ts), 4, 0, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("** Quando FRETE for por conta do Destinatário, o valor não compõe a Base de Cálculo"), ts), 5, 0, 1, 3);
    g->setRowStretch(6, 1);
    pgcImpostos->addTab(ts, t);
  }

  // Additional information, fuel.
  {
    auto *ts = new QWidget;
    ts->setObjectName(QStringLiteral("tsInfAdicionais"));
    // The memo fills its page through a plain box layout, as it needs neither caption nor grid. It
    // is bound by hand because Numero and Lista create other kinds of widget.
    auto *l = new QVBoxLayout(ts);
    auto *memo = new QPlainTextEdit(ts);
    memo->setObjectName(QStringLiteral("mmoInfAdicional"));
    l->addWidget(memo);
    Vinculos().doVincula(memo, QStringLiteral("INF_ADICIONAL"));
    pgcImpostos->addTab(ts, QStringLiteral("Inf. Adicionais"));

    auto *tc = new QWidget;
    tc->setObjectName(QStringLiteral("tsCombustivel"));
    auto *g = Grade(tc);
    // None of the fuel fields has a trigger; they are stored in the row and take part in no
    // recalculation by themselves.
    Numero(tc, g, "edtQtdeTributavel", "Qtde Tributável", "QUANTIDADE_TRIBUTAVEL", 0, 0);
    Lista(tc, g, QStringLiteral("cbxUndTributavel"), QStringLiteral("UND Tributável"),
          QStringLiteral("UND_TRIBUTAVEL"), 0, 1);
    Numero(tc, g, "edtAnp", "Cód. ANP", "ANP", 0, 2)->setAlignment(Qt::AlignLeft);
    g->setRowStretch(2, 1);
    pgcImpostos->addTab(tc, QStringLiteral("Combustível"));
  }

  // Interstate partition.
  tsPartilha = new QWidget;
  tsPartilha->setObjectName(QStringLiteral("tsPartilha"));
  {
    auto *g = Grade(tsPartilha);
    // The four inputs of the partition, each with its grid column in the tuple. Leaving any of
    // them runs gcDifal, which is to fill the two read-only amounts below.
    for (auto [n, r, c, col] :
         {std::tuple{"edtBCUFDest", "Vl. B.C. Destino", "V_BC_UF_DEST", 0},
          std::tuple{"edtPIcmsUFDest", "% ICMS Destino", "P_ICMS_UF_DEST", 1},
          std::tuple{"edtPIcmsInter", "% ICMS Inter.", "P_ICMS_INTER", 2},
          std::tuple{"edtPIcmsInterPart", "% ICMS Partilha", "P_ICMS_INTER_PART", 3}})
      doLigaGatilho(Numero(tsPartilha, g, n, QString::fromUtf8(r), c, 0, col), TGatilhoCalculo::gcDifal);
    Numero(tsPartilha, g, "edtVIcmsUFDest", "Vl. ICMS UF Dest.", "V_ICMS_UF_DEST", 1, 0, true);
    Numero(tsPartilha, g, "edtVIcmsUFRemet", "Vl. ICMS UF Remet.", "V_ICMS_UF_REMET", 1, 1, true);
    auto *btn = new QPushButton(QStringLiteral("Calcular Difal \"Base dupla\""), tsPartilha);
    btn->setObjectName(QStringLiteral("btnDifalBaseDupla"));
    // A separate trigger that runs on request. No editor is passed as origin, so the rules receive
    // no typed IPI base.
    connect(btn, &QPushButton::clicked, this, [this] { doExecutaGatilho(TGatilhoCalculo::gcDifalBaseDupla); });
    g->addWidget(btn, 3, 2, 1, 2);
    g->setRowStretch(4, 1);
  }
  // The page is kept in a member because its tab is shown for the normal regime only.
  pgcImpostos->addTab(tsPartilha, QStringLiteral("Partilha de ICMS"));

  // Tax reform.
  {
    auto *ts = new QWidget;
    ts->setObjectName(QStringLiteral("tsReforma"));
    auto *g = Grade(ts);
    // Read-only, since the code is copied in by doConsultaCClassTrib. That method also reads this
    // editor to know which CST to filter by.
    edtIbsCbsCst = Numero(ts, g, "edtIbsCbsCst", "Cód. CST", "IBSCBS_CST", 0, 0, true);
    edtIbsCbsCst->setMaxLength(3);
    edtIbsCbsCst->setAlignment(Qt::AlignLeft);
    auto *cls = Numero(ts, g, "edtCClassTrib", "Cód. CClassTrib", "CCLASSTRIB", 0, 1, true);
    cls->setMaxLength(6);
    cls->setAlignment(Qt::AlignLeft);
    // A search button beside each code (the codes come only from the quick pick).
    for (auto [editor, nome, porCst] : {std::tuple{edtIbsCbsCst, "btnConsultaCst", false},
                                        std::tuple{cls, "btnConsultaCClassTrib", true}}) {
      auto *caixa = new QWidget(ts);
      auto *linha = new QHBoxLayout(caixa);
      linha->setContentsMargins(0, 0, 0, 0);
      linha->setSpacing(4);
      const int coluna = porCst ? 1 : 0;
      g->removeWidget(editor);
      editor->setParent(caixa);
      linha->addWidget(editor, 1);
      auto *botao = new QToolButton(caixa);
      botao->setObjectName(QString::fromLatin1(nome));
      botao->setText(QStringLiteral("..."));
      botao->setToolTip(QStringLiteral("Consultar CST e CClassTrib"));
      linha->addWidget(botao);
      g->addWidget(caixa, 1, coluna);
      // porCst comes from a structured binding, which C++17 does not let a lambda capture
      // directly; the init-capture makes a copy. The copy also keeps each button's own value after
      // the loop has ended.
      connect(botao, &QToolButton::clicked, this, [this, porCst = porCst] { doConsultaCClassTrib(porCst); });
    }
    const QList<QLineEdit *> valores = {
        Numero(ts, g, "edtIbsCbsBase", "B.C. IBS/CBS", "IBSCBS_V_BC", 0, 2),
        Numero(ts, g, "edtVItem", "Valor Item", "V_ITEM", 0, 3),
        Numero(ts, g, "edtVIbs", "Vl. IBS", "IBSCBS_V_IBS", 1, 0),
        Numero(ts, g, "edtVCbs", "Vl. CBS", "IBSCBS_V_FED", 1, 1)};
    // Base, item value and the IBS and CBS amounts rerun the general calculation when left, not
    // one tied to a single tax.
    for (QLineEdit *e : valores) doLigaGatilho(e, TGatilhoCalculo::gcValores);
    auto *doacao = new QCheckBox(QStringLiteral("Indicador de Doação"), ts);
    doacao->setObjectName(QStringLiteral("chkIndDoacao"));
    Vinculos().doVincula(doacao, QStringLiteral("IND_DOACAO"), 1, 0);
    g->addWidget(doacao, 3, 2);
    auto *btn = new QPushButton(QStringLiteral("RECALCULAR IBS/CBS"), ts);
    btn->setObjectName(QStringLiteral("btnRecalcularIbsCbs"));
    // Runs the IBS/CBS recalculation on request, through the same write, calculate and reload path
    // as the fields.
    connect(btn, &QPushButton::clicked, this, [this] { doExecutaGatilho(TGatilhoCalculo::gcRecalcularIbsCbs); });
    g->addWidget(btn, 3, 3);
    pgcReforma = new QTabWidget(ts);
    pgcReforma->setObjectName(QStringLiteral("pgcReforma"));
    g->addWidget(pgcReforma, 4, 0, 1, 4);
    g->setRowStretch(5, 1);
    // Three equal pages that differ in column suffix, title and trigger. For "MUN" the rate is
    // bound to IBSCBS_P_MUN, the reduction to IBSCBS_P_RED_MUN and the value to IBSCBS_V_MUN. The
    // suffix "FED" belongs to the page titled CBS.
    for (auto [sufixo, titulo, gatilho] :
         {std::tuple{"MUN", "IBS Mun.", TGatilhoCalculo::gcIbsMun},
          std::tuple{"UF", "IBS UF", TGatilhoCalculo::gcIbsUf},
          std::tuple{"FED", "CBS", TGatilhoCalculo::gcCbs}}) {
      auto *p = new QWidget;
      const QString s = QString::fromLatin1(sufixo);
      // Turns the suffix into the ending of the object names: "MUN" becomes "Mun", as in
      // edtAliqMun, and "UF" becomes "Uf".
      const QString nome = s.left(1) + s.mid(1).toLower();
      p->setObjectName(QStringLiteral("tsIbsCbs") + nome);
      auto *gp = Grade(p);
      const QList<QLineEdit *> taxas = {
          Numero(p, gp, "edtAliq" + nome, "% Alíquota", "IBSCBS_P_" + s, 0, 0),
          Numero(p, gp, "edtRed" + nome, "% Redução", "IBSCBS_P_RED_" + s, 0, 1),
          Numero(p, gp, "edtAliqEfet" + nome, "% Alíq. Efetiva", "IBSCBS_P_ALIQ_EFET_" + s, 0, 2),
          Numero(p, gp, "edtDif" + nome, "% Diferimento", "IBSCBS_P_DIF_" + s, 1, 0)};
      Numero(p, gp, "edtValor" + nome, "Valor", "IBSCBS_V_" + s, 0, 3, true);
      auto *vdif = Numero(p, gp, "edtValorDif" + nome, "Vl. Diferido", "IBSCBS_V_DIF_" + s, 1, 1, true);
      gp->setRowStretch(4, 1);
      // The rates of a page run that page's own trigger, so a change to the municipal rate does
      // not ask for the state or CBS calculation.
      for (QLineEdit *e : taxas) doLigaGatilho(e, gatilho);
      if (gatilho == TGatilhoCalculo::gcCbs) doLigaGatilho(vdif, TGatilhoCalculo::gcValores);
      pgcReforma->addTab(p, QString::fromUtf8(titulo));
    }
    auto *ref = new QWidget;
    ref->setObjectName(QStringLiteral("tsItemReferenciado"));
    auto *gr = Grade(ref);
    Numero(ref, gr, "edtNItem", "Nº Item", "N_ITEM", 0, 0)->setMaxLength(7);
    auto *chave = Numero(ref, gr, "edtChaveAcesso", "Chave da NF-e", "CHAVE_ACESSO", 0, 1);
    // An NF-e access key has 44 digits; the minimum width is there so that the long key can be
    // read in the field.
    chave->setMaxLength(44);
    chave->setMinimumWidth(340);
    chave->setAlignment(Qt::AlignLeft);
    gr->setRowStretch(2, 1);
    pgcReforma->addTab(ref, QStringLiteral("Item Referenciado"));
    pgcImpostos->addTab(ts, QStringLiteral("Reforma Tributária"));
  }

  // activated comes from the operator's choice, not from a load, which is why doAoCarregar and
  // doCarregaProduto call doAvaliaGrupos themselves. currentData is the bare code that
  // doPreencheLista stored, not the text shown.
  connect(cbxCstSimples, &QComboBox::activated, this, [this] { doAvaliaGrupos(cbxCstSimples->currentData().toString()); });
  // A change of origin evaluates the groups again with the CSOSN currently selected, since the
  // groups are looked up by that code and not by the origin.
  connect(cbxOrigemSimples, &QComboBox::activated, this, [this] { doAvaliaGrupos(cbxCstSimples->currentData().toString()); });
  connect(cbxCstNormal, &QComboBox::activated, this, [this] { doAvaliaGrupos(cbxCstNormal->currentData().toString()); });
}

// editingFinished comes on Enter or when the focus leaves, so half-typed numbers are not
// calculated. The editor goes along as origin, which lets doExecutaGatilho treat the IPI base
// differently.
void TfrmNfeCadastroProduto::doLigaGatilho(QLineEdit *aEditor, TGatilhoCalculo aGatilho) {
  connect(aEditor, &QLineEdit::editingFinished, this,
          [this, aEditor, aGatilho] { doExecutaGatilho(aGatilho, aEditor); });
}

// Built anew on every call, so it carries the current state of the window. fEnquadramentoEmpresa
// is zero-based while Crt is the real code: for CRT 3 the member holds 2 and this returns 3.
TContextoItemNfe TfrmNfeCadastroProduto::ContextoItem() const {
  TContextoItemNfe c;
  c.Finalidade = fFinalidadeNotaFiscal;
  c.Destino = fDestinoOperacao;
  c.Crt = fEnquadramentoEmpresa + 1;
  c.AliquotaSN = fAliquotaSN;
  c.PreencheTagsRTC = fPreencheTagsRTC;
  return c;
}

// Unlike ContextoItem, this hands over the zero-based regime as it is: CRT 3 goes out as 2. Keep
// the two apart when passing a regime to the rules.
TContextoCalculo TfrmNfeCadastroProduto::ContextoCalculo() const {
  TContextoCalculo c;
  c.fFinalidadeNotaFiscal = fFinalidadeNotaFiscal;
  c.fModalidadeFrete = fModalidadeFrete;
  c.fEnquadramentoEmpresa = fEnquadramentoEmpresa;
  c.fPreencheTagsRTC = fPreencheTagsRTC;
  return c;
}

// The single way into the calculation for fields, buttons and the IPI check box. It writes all
// bound widgets to the row, lets the rules change the row and loads it back. It does nothing
// without a row or while a load is running. After an error the message is shown and the widgets
// are still reloaded, so they match what the row holds.
void TfrmNfeCadastroProduto::doExecutaGatilho(TGatilhoCalculo aGatilho, QLineEdit *aOrigem) {
  if (fCarregando || !Registro()) return;
  try {
    Vinculos().doGrava(Registro());
    // The text typed in the IPI base is passed only when that editor started the calculation;
    // other origins, buttons included, send an empty string.
    TRegrasItemNfe::doExecutaGatilho(Registro(), fProdutoCalculo, ContextoCalculo(), fFontes,
                                     aGatilho, aOrigem == edtBaseIpi ? edtBaseIpi->text() : QString());
  } catch (const std::exception &e) {
    doMostraErro(e);
  }
  // Loading changes the widgets; the flag makes any trigger that fires meanwhile return at once
  // instead of starting a nested calculation.
  fCarregando = true;
  Vinculos().doCarrega(Registro());
  fCarregando = false;
}

// A static, replaceable function shared by all item windows. By default it runs the pick window
// modally; another function can fill in and answer the window without showing it, as long as it
// returns a QDialog result code.
std::function<int(TfrmConsultaRapidaCClasstrib &)> TfrmNfeCadastroProduto::ExecutaConsultaRapida =
    [](TfrmConsultaRapidaCClasstrib &aJanela) { return aJanela.exec(); };

// Opens the quick pick and copies the chosen rule's codes and reductions into the item. With
// aPorCst the list is limited to the item's CST, which must be filled in first.
void TfrmNfeCadastroProduto::doConsultaCClassTrib(bool aPorCst) {
  if (!Registro()) return;
  try {
    const QString cst = edtIbsCbsCst->text().trimmed();
    if (aPorCst && cst.isEmpty()) {
      TfrmWindowsAlert::doExibeDialogWarning(QStringLiteral("ALERTA !"), QStringLiteral("Informe primeiro o CST."));
      edtIbsCbsCst->setFocus();
      return;
    }
    TfrmConsultaRapidaCClasstrib janela(this);
    if (aPorCst) janela.doDefineCst(cst, true);
    // Cancelling or an empty result leaves here, before anything is written, so the item stays as
    // it was.
    if (ExecutaConsultaRapida(janela) != QDialog::Accepted || janela.cdsConsulta->IsVazia()) return;
    TTabelaMemoria *item = Registro();
    TTabelaMemoria *regra = janela.cdsConsulta;
    // What was typed is saved to the row first; otherwise the doCarrega below would replace it
    // with the row's older values.
    Vinculos().doGrava(item);
    // Copies one column from the rule to the item. An item table without the target column skips
    // that copy.
    const auto copia = [&](const char *aItem, const char *aRegra) {
      if (TCampo *c = item->FindField(QString::fromLatin1(aItem)))
        c->doAtribui(regra->FieldByName(QString::fromLatin1(aRegra))->Valor());
    };
    copia("IBSCBS_CST", "CST");
    copia("CCLASSTRIB", "CCLASSTRIB");
    // The rule has one IBS reduction for two item columns: a P_RED_IBS of 60 becomes 60 in both
    // the municipal and the state reduction. The CBS reduction comes from P_RED_CBS.
    copia("IBSCBS_P_RED_MUN", "P_RED_IBS");
    copia("IBSCBS_P_RED_UF", "P_RED_IBS");
    copia("IBSCBS_P_RED_FED", "P_RED_CBS");
    // Nothing is recalculated until a field that calculates is left.
    fCarregando = true;
    Vinculos().doCarrega(item);
    fCarregando = false;
  } catch (const std::exception &e) {
    // The exception may come while the flag is set. Left on, it would make doExecutaGatilho return
    // early for the rest of the window's life.
    fCarregando = false;
    doMostraErro(e);
  }
}

// Shows aCampoRotulo and stores aCampoCodigo as the entry's data, which is what the rest of the
// window reads. Without the label column the code is shown instead; without the code column, or
// with a null or empty table, the list ends up empty.
void TfrmNfeCadastroProduto::doPreencheLista(QComboBox *aLista, TTabelaMemoria *aTabela,
                                             const QString &aCampoCodigo,
                                             const QString &aCampoRotulo) {
  // Cleared before the checks, so filling again does not double the entries and a missing table
  // leaves no old ones.
  aLista->clear();
  if (!aTabela || aTabela->IsVazia()) return;
  const TCampo *codigo = aTabela->FindField(aCampoCodigo);
  const TCampo *rotulo = aTabela->FindField(aCampoRotulo);
  if (!codigo) return;
  for (int l = 0; l < aTabela->RecordCount(); ++l)
    aLista->addItem(aTabela->ValorLinha(l, rotulo ? rotulo->Indice() : codigo->Indice()).toString(),
                    aTabela->ValorLinha(l, codigo->Indice()));
}

void TfrmNfeCadastroProduto::doAjustaCfop() {
  // Only the CFOPs of the invoice's direction and destination.
  TTabelaMemoria *cfop = dmDados()->cdsCfop;
  cbxCfop->clear();
  // Note that "E" has two meanings here: entry in TIPO and the third destination in OPERACAO. An
  // invoice with type 1 and destination 1 keeps the rows with TIPO "S" and OPERACAO "F"; type 0
  // with destination 2 keeps "E" and "E".
  const QString tipo = fTipoNotaFiscal == 0 ? QStringLiteral("E") : QStringLiteral("S");
  const QString operacao = fDestinoOperacao == 0   ? QStringLiteral("D")
                           : fDestinoOperacao == 1 ? QStringLiteral("F")
                                                   : QStringLiteral("E");
  const TCampo *c = cfop->FindField(QStringLiteral("CFOP"));
  const TCampo *d = cfop->FindField(QStringLiteral("DESCRICAO"));
  const TCampo *t = cfop->FindField(QStringLiteral("TIPO"));
  const TCampo *o = cfop->FindField(QStringLiteral("OPERACAO"));
  if (!c) return;
  for (int l = 0; l < cfop->RecordCount(); ++l) {
    // Each filter applies only if its column exists. A table without TIPO or OPERACAO is not
    // narrowed by that criterion.
    if (t && cfop->ValorLinha(l, t->Indice()).toString() != tipo) continue;
    if (o && cfop->ValorLinha(l, o->Indice()).toString() != operacao) continue;
    const QString codigo = cfop->ValorLinha(l, c->Indice()).toString();
    // The description is for the eye only; the entry's data stays the plain CFOP value.
    cbxCfop->addItem(d ? codigo + QStringLiteral(" - ") + cfop->ValorLinha(l, d->Indice()).toString() : codigo,
                     cfop->ValorLinha(l, c->Indice()));
  }
}

// Asks the rules which groups suit the tax code and applies the answer to the widgets of both
// regime pages. The previous fGrupos goes in as well, so the answer may build on it; callers that
// change to another item or product reset it to {} first.
void TfrmNfeCadastroProduto::doAvaliaGrupos(const QString &aCodigo) {
  fGrupos = TRegrasItemNfe::doGrupos(ContextoItem(), aCodigo, fGrupos);
  grpIcmsProprio->setVisible(fGrupos.IcmsProprio);
  grpIcmsSTNormal->setVisible(fGrupos.IcmsSTNormal);
  grpDevolucaoIpi->setVisible(fGrupos.DevolucaoIpi);
  grpCreditoSimples->setVisible(fGrupos.CreditoSimples);
  grpIcmsSTSimples->setVisible(fGrupos.IcmsSTSimples);
  grpCsosn900->setVisible(fGrupos.Csosn900);
  // Locks or frees the bases and values of ICMS, ST, PIS and COFINS in one go. The IPI editors are
  // not in this list.
  for (QLineEdit *e : fValoresImposto) e->setReadOnly(!fGrupos.ValoresEditaveis);
}

// Prepares the window for its row, and the order matters: regime, lists, bindings, calculation
// sources, defaults of a new item, then the load and the groups. The lists come before the load so
// that a combo already has the entry for the row's code.
void TfrmNfeCadastroProduto::doAoCarregar() {
  // With fCrt still 0, the regime and the Simples rate come from the current emitter. A caller
  // that sets fCrt skips this block, so fAliquotaSN keeps the value it already had.
  if (fCrt == 0 && dmDados() && !dmDados()->cdsEmissores->IsVazia() &&
      dmDados()->doLocalizaEmissor(dmDados()->fIdEmpresaEmissora)) {
    fCrt = dmDados()->cdsEmissores->FieldByName(QStringLiteral("CRT"))->AsInteger();
    if (const TCampo *sn = dmDados()->cdsEmissores->FindField(QStringLiteral("ALIQUOTA_SN")))
      fAliquotaSN = sn->AsFloat();
  }
  // Stores the regime zero-based: CRT 1 gives 0 and CRT 3 gives 2. An unknown regime (0) is
  // treated as CRT 3.
  fEnquadramentoEmpresa = (fCrt > 0 ? fCrt : 3) - 1;
  // The computed product and item totals are money: two decimals.
  if (TTabelaMemoria *r = Registro())
    for (const char *c : {"SUB_TOTAL", "VL_TOTAL"})
      if (TCampo *campo = r->FindField(QString::fromLatin1(c)))
        if (campo->FormatoExibicao.isEmpty()) campo->FormatoExibicao = QStringLiteral("##,##0.00");
  // IsPaginaSimples expects the real CRT, hence the + 1.
  const bool simples = TRegrasItemNfe::IsPaginaSimples(fEnquadramentoEmpresa + 1);

  // Stays on until the end of the method, because filling lists and loading the row change widgets
  // that have triggers.
  fCarregando = true;
  // Comes before the lists below, which are filled from the tables of the data module.
  dmDados()->doCarregaCodigosFiscais();
  doPreencheLista(cbxUnd, dmDados()->cdsUnidade, QStringLiteral("ID_UNIDADE"), QStringLiteral("ID_UNIDADE"));
  doPreencheLista(findChild<QComboBox *>(QStringLiteral("cbxUndTributavel")), dmDados()->cdsUnidadeTributavel,
                  QStringLiteral("ID_UNIDADE"), QStringLiteral("ID_UNIDADE"));
  doPreencheLista(cbxOrigemSimples, dmDados()->cdsOrigem, QStringLiteral("ID_ORIGEM"), QStringLiteral("ROTULO"));
  doPreencheLista(cbxOrigemNormal, dmDados()->cdsOrigem, QStringLiteral("ID_ORIGEM"), QStringLiteral("ROTULO"));
  // Both CST combos get the same table; the one on the hidden page is unbound further down and
  // does not write to the row.
  doPreencheLista(cbxCstSimples, dmDados()->cdsCstCsosn, QStringLiteral("ID_CST"), QStringLiteral("ROTULO"));
  doPreencheLista(cbxCstNormal, dmDados()->cdsCstCsosn, QStringLiteral("ID_CST"), QStringLiteral("ROTULO"));
  doPreencheLista(findChild<QComboBox *>(QStringLiteral("cbxPisCst")), dmDados()->cdsPis, QStringLiteral("ID_CSTPIS"), QStringLiteral("ROTULO"));
  doPreencheLista(findChild<QComboBox *>(QStringLiteral("cbxCofinsCst")), dmDados()->cdsCofins, QStringLiteral("ID_CSTCOFINS"), QStringLiteral("ROTULO"));
  doPreencheLista(findChild<QComboBox *>(QStringLiteral("cbxIpiCst")), dmDados()->cdsIpi, QStringLiteral("ID_CSTIPI"), QStringLiteral("ROTULO"));
  doAjustaCfop();

  // Only the regime's page is bound: the other page's copies of ORIGEM, CST, ICMS and ST
  // would write their stale values back into the row.
  const QStringList outraPagina =
      simples ? QStringList{"cbxOrigemNormal", "cbxCstNormal", "edtIcmsBase", "edtIcmsAliquota",
                            "edtIcmsValor", "edtIcmsReducao", "edtIcmsDiferimento",
                            "edtIcmsValorDiferido", "edtSTBase", "edtSTMva", "edtSTAliquota",
                            "edtSTReducao", "edtSTValor", "edtFcpBase", "edtFcpAliquota",
                            "edtFcpValor", "edtRetBase", "edtRetSubstituto", "edtRetAliquota",
                            "edtRetRetido"}
              : QStringList{"cbxOrigemSimples", "cbxCstSimples", "edtIcmsBase900",
                            "edtIcmsAliquota900", "edtIcmsValor900", "edtIcmsReducao900",
                            "edtSTBaseSimples", "edtSTMvaSimples", "edtSTAliquotaSimples",
                            "edtSTReducaoSimples", "edtSTValorSimples", "edtFcpBaseSimples",
                            "edtFcpAliquotaSimples", "edtFcpValorSimples", "edtRetBaseSimples",
                            "edtRetSubstitutoSimples", "edtRetAliquotaSimples",
                            "edtRetRetidoSimples", "edtSNBase", "edtSNAliquota", "edtSNValor"};
  // Removal goes by object name, so these lists must follow doMonta: a new bound field on either
  // regime page has to be added to the list of the other regime, or its hidden copy stays bound.
  for (const QString &nome : outraPagina) Vinculos().doRemove(nome);
  pgcImpostos->setTabVisible(pgcImpostos->indexOf(tsSimplesNacional), simples);
  pgcImpostos->setTabVisible(pgcImpostos->indexOf(tsRegimeNormal), !simples);
  pgcImpostos->setTabVisible(pgcImpostos->indexOf(tsPartilha), !simples);
  // A hidden tab keeps its index, so 0 and 1 still mean the first two pages added in doMonta.
  // Visibility is set first so that the chosen page can be shown.
  pgcImpostos->setCurrentIndex(simples ? 0 : 1);
  pgcReforma->setCurrentIndex(0);
  edtDescricao->setReadOnly(false);

  // IBPT and the cClassTrib rule of the calculation.
  fIbpt = TTabelaIbptCalculo();
  // Fills the table just reset above, so no entries of an earlier load remain.
  TRegrasItemNfe::doCarregaIbpt(*dmDados()->cdsIBPT, fIbpt);
  // The source is called later, from doExecutaGatilho, and reads the member through this; it is
  // valid as long as the window exists.
  fFontes.fLocalizaIbpt = [this](const QString &aNcm) { return fIbpt.doLocaliza(aNcm); };
  // Returns no value for an empty code or one without a rule, which lets the calculation tell
  // "unknown" from an indicator of 0. The table is local, so nothing is carried from one lookup to
  // the next.
  fFontes.fIndicadorIbsCbs = [](const QString &aCClassTrib) -> std::optional<int> {
    if (aCClassTrib.isEmpty()) return std::nullopt;
    TTabelaMemoria regra;
    TServiceCstCClassTrib::doConsultarCClasstrib(aCClassTrib, &regra);
    if (regra.IsVazia()) return std::nullopt;
    regra.First();
    return regra.FieldByName(QStringLiteral("IND_GIBS_CBS"))->AsInteger();
  };

  TTabelaMemoria *item = Registro();
  // For purpose 3 a new item starts with the tax code that CodigoDevolucao gives for the regime.
  // An item opened for change keeps its own code.
  if (item && fFinalidadeNotaFiscal == 3 && item->IsInserindo())
    item->FieldByName(QStringLiteral("CST"))->doAtribui(TRegrasItemNfe::CodigoDevolucao(fEnquadramentoEmpresa + 1));
  // New items inherit the invoice's order number, if the table has the column. It is set before
  // doCarrega so that the field shows it.
  if (item && item->IsInserindo() && item->FindField(QStringLiteral("PEDIDO")))
    item->FieldByName(QStringLiteral("PEDIDO"))->doAtribui(fPedido);
  if (item && !item->IsInserindo()) {
    // An item opened for change works with its product's register row.
    const int id = item->FieldByName(QStringLiteral("ID_PRODUTO"))->AsInteger();
    // An item without a register product (id 0) skips the lookup. Otherwise fProdutoCalculo must
    // be filled here, because the triggers calculate with it and no product is picked in this
    // case.
    if (id > 0) {
      TServiceProduto::doConsultarPorId(id, cdsProduto.get());
      if (!cdsProduto->IsVazia()) {
        cdsProduto->First();
        fProdutoCalculo = TRegrasItemNfe::ProdutoCalculo([this](const QString &c) {
          // A column the register row lacks reads as an empty QVariant instead of failing.
          const TCampo *f = cdsProduto->FindField(c);
          return f ? f->Valor() : QVariant();
        });
      }
    }
  }
  // Comes after the defaults above and after the bindings were removed, so each shared column goes
  // to the visible page only.
  if (item) Vinculos().doCarrega(item);
  // Evaluation starts from blank groups, and the code is taken from the row because the load does
  // not emit activated. Without a row the code is empty.
  fGrupos = {};
  doAvaliaGrupos(item ? item->FieldByName(QStringLiteral("CST"))->AsString() : QString());
  fCarregando = false;
}

// Searches for the trimmed text and shows the result under the description with its first row
// selected; no match hides the list. Empty text is allowed here: the double click on the
// description uses it.
void TfrmNfeCadastroProduto::doPesquisaProduto(const QString &aTexto) {
  try {
    TServiceProduto::doPesquisaAutoComplete(aTexto.trimmed(), cdsPesquisa.get());
    for (int c = 0; c < cdsPesquisa->QtdeCampos(); ++c) {
      TCampo *campo = cdsPesquisa->Campo(c);
      const QString nome = campo->Nome().toUpper();
      // Set again after each search, since the columns are those of the result just received.
      // Every column except ID_PRODUTO and DESCRICAO is hidden, but stays readable for
      // doCarregaProduto.
      grdProdutos->setColumnHidden(c, nome != QLatin1String("ID_PRODUTO") && nome != QLatin1String("DESCRICAO"));
      // Captions instead of column names.
      if (nome == QLatin1String("ID_PRODUTO")) campo->Titulo = QStringLiteral("Código");
      if (nome == QLatin1String("DESCRICAO")) campo->Titulo = QStringLiteral("Produto");
    }
    if (!cdsPesquisa->IsVazia()) {
      ListaFlutuante::doPosiciona(grdProdutos, edtDescricao, 200);
      grdProdutos->show();
      // With a row already selected, Enter in the grid can load it straight away.
      grdProdutos->selectRow(0);
    } else {
      grdProdutos->hide();
    }
  } catch (const std::exception &e) {
    doMostraErro(e);
  }
}

// Takes the selected product into the item: reads its full register row, saves what was typed,
// copies the product's data over the row, then reloads widgets and groups. A missing selection or
// product throws before the item is touched, and the catch below shows the message.
void TfrmNfeCadastroProduto::doCarregaProduto() {
  try {
    const QModelIndex atual = grdProdutos->currentIndex();
    if (cdsPesquisa->IsVazia() || !atual.isValid())
      throw EVelarix(QStringLiteral("Seleciona um PRODUTO na grade !"));
    const TCampo *id = cdsPesquisa->FieldByName(QStringLiteral("ID_PRODUTO"));
    TTabelaMemoria produto;
    // The grid row is used as the line number in cdsPesquisa, so the model must keep the table's
    // order. The search result supplies only the id; the data comes from the register.
    TServiceProduto::doConsultarPorId(cdsPesquisa->ValorLinha(atual.row(), id->Indice()).toInt(), &produto);
    if (produto.IsVazia()) throw EVelarix(QStringLiteral("PRODUTO não encontrado !"));
    produto.First();
    // Quantities and prices typed before the product was picked are put in the row first, or the
    // reload below would lose them.
    Vinculos().doGrava(Registro());
    // One reader serves both the copy and the calculation data. It refers to the local table, so
    // it is valid only inside this method.
    const auto lerProduto = [&produto](const QString &c) {
      const TCampo *f = produto.FindField(c);
      return f ? f->Valor() : QVariant();
    };
    TTabelaMemoria *item = Registro();
    // The rules see the tables only through the three functions: read product, read item, write
    // item. Missing columns read as empty, and writes to columns the item lacks are skipped.
    TRegrasItemNfe::doCopiaProduto(
        lerProduto,
        [item](const QString &c) {
          const TCampo *f = item->FindField(c);
          return f ? f->Valor() : QVariant();
        },
        [item](const QString &c, const QVariant &v) {
          if (TCampo *f = item->FindField(c)) f->doAtribui(v);
        },
        ContextoItem());
    // Must change together with the item: the triggers calculate with this data and would
    // otherwise go on using the previous product.
    fProdutoCalculo = TRegrasItemNfe::ProdutoCalculo(lerProduto);
    grdProdutos->hide();
    fCarregando = true;
    Vinculos().doCarrega(item);
    fCarregando = false;
    // The groups of the former product must not influence the new one, so evaluation starts from
    // blank.
    fGrupos = {};
    doAvaliaGrupos(item->FieldByName(QStringLiteral("CST"))->AsString());
    cbxUnd->setFocus();
  } catch (const std::exception &e) {
    fCarregando = false;
    doMostraErro(e);
  }
}

// Handles the keys of the product search first, then Enter as a step to the next field, then the
// base class. Returning true stops the event, so the order decides who gets Enter.
bool TfrmNfeCadastroProduto::eventFilter(QObject *aObjeto, QEvent *aEvento) {
  if (aEvento->type() == QEvent::KeyPress && (aObjeto == edtDescricao || aObjeto == grdProdutos)) {
    auto *tecla = static_cast<QKeyEvent *>(aEvento);
    const int k = tecla->key();
    const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
    if (aObjeto == edtDescricao) {
      // Enter here only moves into the open list; the product is loaded by a second Enter, inside
      // the grid.
      if ((k == Qt::Key_Down || enter) && grdProdutos->isVisible()) {
        grdProdutos->setFocus();
        if (!grdProdutos->currentIndex().isValid()) grdProdutos->selectRow(0);
        return true;
      }
      if (enter) return true; // stays in the field while there is nothing to pick
    } else {
      if (enter) {
        doCarregaProduto();
        return true;
      }
      // The event is consumed so that Escape closes just the list and not the whole window.
      if (k == Qt::Key_Escape) {
        grdProdutos->hide();
        edtDescricao->setFocus();
        return true;
      }
      // On the first row there is nothing above, so Up returns to the description. The comparison
      // also covers a grid without a current row, where row() is -1.
      if (k == Qt::Key_Up && grdProdutos->currentIndex().row() <= 0) {
        edtDescricao->setFocus();
        return true;
      }
    }
  }
  // A double click on the description opens and closes the list; opening searches with empty text,
  // whatever the field contains.
  if (aEvento->type() == QEvent::MouseButtonDblClick && aObjeto == edtDescricao) {
    if (grdProdutos->isVisible())
      grdProdutos->hide();
    else
      doPesquisaProduto(QString());
    return true;
  }
  if (CampoSeguinte::doTrataEnter(this, aObjeto, aEvento)) return true;
  return TfrmPadraoCadastro::eventFilter(aObjeto, aEvento);
}

// The checks read the row and not the widgets, so typed values count only once they have been
// written to it. A column missing from the table reaches the rules as an empty value.
void TfrmNfeCadastroProduto::doValidar() {
  TTabelaMemoria *item = Registro();
  TRegrasItemNfe::doVerificaGravacao(
      [item](const QString &c) {
        const TCampo *f = item->FindField(c);
        return f ? f->Valor() : QVariant();
      },
      ContextoItem());
}

// IND_DOACAO is looked up with FindField, so a table without that column is posted all the same.
void TfrmNfeCadastroProduto::doGravarRegistro() {
  // The entry form writes the items with the invoice; here the row is only posted.
  if (TCampo *doacao = Registro()->FindField(QStringLiteral("IND_DOACAO")))
    doacao->Tag = 1;
  Registro()->Post();
}
