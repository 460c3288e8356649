/*
 * Builds and runs the window where an invoice's header, items and totals are typed, checked and
 * saved. The header lives in Registro() and the items in cdsItens. Vinculos() carries values
 * between widgets and header: doGrava towards the record, doCarrega back. Code that changes the
 * record while the operator is typing has to call doGrava first and doCarrega last, or typed
 * values are overwritten. Item changes pass through a child window, and doCalculaTotalItens then
 * refreshes the totals. showEvent takes a snapshot of the fields, which reject compares to decide
 * whether to ask before closing.
 */
#include "issuing/ui/Formulario.NfeCadastro.h"

#include "core/Helper.Excecao.h"
#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "issuing/Calculo.Item.Regras.h"
#include "issuing/Calculo.Nota.h"
#include "issuing/Service.Nfe.h"
#include "issuing/ui/Formulario.NfeCadastroProduto.h"
#include "issuing/ui/Helper.CampoSeguinte.h"
#include "issuing/ui/Helper.ListaFlutuante.h"
#include "registers/Service.Cliente.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Grade.Consulta.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>

namespace {

// One hook for the whole process, not one per window. While it is set, doExibeItem calls it in
// place of the modal loop of the item window.
TfrmNfeCadastro::TGanchoItem gGanchoItem;

// Ends the handling of an error: handlers that call it go on as if the action had stopped, and
// nothing is rethrown. An exception that IsAbortSilencioso recognises shows no dialog.
void doMostraErro(const std::exception &e) {
  if (!IsAbortSilencioso(e))
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
}

// The small vertical spacing keeps each caption close to its field, since Campo puts the two in
// separate grid rows.
QGridLayout *Grade(QWidget *aPai) {
  auto *g = new QGridLayout(aPai);
  g->setContentsMargins(8, 8, 8, 8);
  g->setVerticalSpacing(2);
  return g;
}

// One logical row takes two grid rows, the caption at aLinha * 2 and the field just below: logical
// row 2 uses grid rows 4 and 5. Widgets added straight to the same grid must count in grid rows.
// The object name also matters, because doFotografaCampos writes it into the snapshot.
template <class T>
T *Campo(QWidget *aPai, QGridLayout *aGrade, const QString &aNome, const QString &aRotulo,
         int aLinha, int aColuna, int aColunas = 1) {
  auto *e = new T(aPai);
  e->setObjectName(aNome);
  auto *r = new QLabel(aRotulo, aPai);
  r->setBuddy(e);
  aGrade->addWidget(r, aLinha * 2, aColuna, 1, aColunas);
  aGrade->addWidget(e, aLinha * 2 + 1, aColuna, 1, aColunas);
  return e;
}

// The text is what the operator sees and the value goes into the item's user data, so an entry's
// position need not equal its code.
void doOpcoes(QComboBox *aLista, const QList<std::pair<QString, QVariant>> &aOpcoes) {
  for (const auto &[texto, valor] : aOpcoes) aLista->addItem(texto, valor);
}

} // namespace

namespace {
// The captions of the totals page, in words.
QString LegendaTotal(const QString &aColuna) {
  static const QHash<QString, QString> legendas{
      {QStringLiteral("VL_BASE_ICMS"), QStringLiteral("Base de Cálculo ICMS")},
      {QStringLiteral("VL_ICMS"), QStringLiteral("Valor do ICMS")},
      {QStringLiteral("VL_BASE_ICMS_ST"), QStringLiteral("Base de Cálculo ICMS ST")},
      {QStringLiteral("VL_ICMS_ST"), QStringLiteral("Valor do ICMS ST")},
      {QStringLiteral("VL_PRODUTOS"), QStringLiteral("Valor dos Produtos")},
      {QStringLiteral("VL_FRETE"), QStringLiteral("Valor do Frete")},
      {QStringLiteral("VL_SEGURO"), QStringLiteral("Valor do Seguro")},
      {QStringLiteral("VL_OUTRAS"), QStringLiteral("Outras Despesas")},
      {QStringLiteral("VL_IPI"), QStringLiteral("Valor do IPI")},
      {QStringLiteral("VL_IPI_DEVOLUCAO"), QStringLiteral("IPI Devolvido")},
      {QStringLiteral("VL_PIS"), QStringLiteral("Valor do PIS")},
      {QStringLiteral("VL_COFINS"), QStringLiteral("Valor da COFINS")},
      {QStringLiteral("VL_APROXI_IMPOSTO"), QStringLiteral("Total Lei 12741")},
      {QStringLiteral("V_ICMS_UF_DEST"), QStringLiteral("ICMS UF Destino")},
      {QStringLiteral("V_ICMS_UF_REMET"), QStringLiteral("ICMS UF Remetente")},
      {QStringLiteral("IBSCBS_V_IBS_MUN"), QStringLiteral("IBS Municipal")},
      {QStringLiteral("IBSCBS_V_DIF_MUN"), QStringLiteral("Diferimento IBS Municipal")},
      {QStringLiteral("IBSCBS_V_IBS_UF"), QStringLiteral("IBS Estadual")},
      {QStringLiteral("IBSCBS_V_DIF_UF"), QStringLiteral("Diferimento IBS Estadual")},
      {QStringLiteral("IBSCBS_V_CBS"), QStringLiteral("Valor da CBS")},
      {QStringLiteral("IBSCBS_V_DIF_CBS"), QStringLiteral("Diferimento CBS")},
      {QStringLiteral("IBSCBS_V_NF_TOTAL"), QStringLiteral("Total NF-e (IBS/CBS)")},
      {QStringLiteral("IBSCBS_V_BC"), QStringLiteral("Base de Cálculo IBS/CBS")},
      {QStringLiteral("IBSCBS_V_IBS"), QStringLiteral("Valor do IBS")},
      {QStringLiteral("VL_DESCONTO"), QStringLiteral("Valor do Desconto")},
      {QStringLiteral("VL_TOTAL_NF"), QStringLiteral("Valor Total da NF-e")}};
  // A column without a caption shows its own name, so a total added to TTotaisNfe still gets a
  // label before this table is extended.
  return legendas.value(aColuna, aColuna);
}
} // namespace

// An empty function takes the hook away again and doExibeItem returns to exec().
void TfrmNfeCadastro::doDefineGanchoItem(TGanchoItem aGancho) { gGanchoItem = std::move(aGancho); }

// The three tables are created in the initialiser list because doMonta hands their raw pointers to
// the grid models.
TfrmNfeCadastro::TfrmNfeCadastro(QWidget *aPai)
    : TfrmPadraoCadastro(aPai), cdsItens(std::make_unique<TTabelaMemoria>()),
      cdsClientes(std::make_unique<TTabelaMemoria>()),
      cdsMensagens(std::make_unique<TTabelaMemoria>()) {
  setObjectName(QStringLiteral("frmNfeCadastro"));
  doDefineTitulo(QStringLiteral("NOTA FISCAL ELETRÔNICA"));
  setMinimumWidth(1180);
  doMonta();
}

// Defined here, where Tabela.Memoria.h is included: a unique_ptr needs the complete type to delete
// what it owns.
TfrmNfeCadastro::~TfrmNfeCadastro() = default;

// Creates and binds the widgets but reads no data. Lists with fixed entries are filled here, while
// those that come from the database wait for doAoCarregar.
void TfrmNfeCadastro::doMonta() {
  QWidget *c = pnlConteudo();
  QGridLayout *g = GradeConteudo();
  cbxNatureza = doAdicionaCampo<QComboBox>("cbxNatureza", "Natureza da Operação", "ID_NATOPERACAO", 0, 0, 3);
  auto *numero = doAdicionaCampo<QLineEdit>("edtNumero", "Número", "NUMERO", 0, 3);
  numero->setReadOnly(true);
  auto *serie = doAdicionaCampo<QLineEdit>("edtSerie", "Série", "SERIE", 0, 4);
  serie->setReadOnly(true);
  edtEmissao = doAdicionaCampo<QDateTimeEdit>("edtEmissao", "Emissão", "DT_EMISSAO", 0, 5);
  edtEmissao->setCalendarPopup(true);
  edtEmissao->setMinimumWidth(170);
  auto *saida = doAdicionaCampo<QDateTimeEdit>("edtSaida", "Saída", "DTHR_SAIDA", 0, 6);
  saida->setCalendarPopup(true);
  saida->setMinimumWidth(170);
  // Given no column name, so its text is set by hand: doAoCarregar takes it from NOME and
  // doSelecionaCliente from the chosen row.
  edtCliente = doAdicionaCampo<QLineEdit>("edtCliente", "Digite a Razão Social do Cliente", "", 1, 0, 4);
  cbxMeioPagamento = doAdicionaCampo<QComboBox>("cbxMeioPagamento", "Meio de Pagamento", "MEIO_PAGAMENTO", 1, 4, 2);
  doAdicionaCampo<QLineEdit>("edtPedido", "Nº Pedido (opcional)", "PEDIDO", 1, 6);
  grdClientes = new QTableView(c);
  grdClientes->setObjectName(QStringLiteral("grdClientes"));
  grdClientes->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdClientes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdClientes->verticalHeader()->hide();
  grdClientes->horizontalHeader()->setStretchLastSection(true);
  grdClientes->hide();
  // The model sits directly on the table, with no sorting proxy between. doSelecionaCliente relies
  // on this when it uses the view's row number as the record position.
  fModeloClientes = new TModeloTabela(cdsClientes.get(), this);
  grdClientes->setModel(fModeloClientes);
  // The result grid floats over the form under the client field: the window keeps its size
  // (and its GRAVAR button on a 1366x768 screen) while the grid is open.
  edtCliente->installEventFilter(this);
  grdClientes->installEventFilter(this);
  // textEdited comes only from typing, not from setText, so putting the chosen customer's name in
  // the field does not start another search.
  connect(edtCliente, &QLineEdit::textEdited, this, [this](const QString &aTexto) {
    if (aTexto.trimmed().isEmpty()) grdClientes->hide();
    else doPesquisaCliente(aTexto);
  });
  connect(grdClientes, &QTableView::doubleClicked, this, [this] { doSelecionaCliente(); });

  cbxTipo = doAdicionaCampo<QComboBox>("cbxTipo", "Tipo", "TIPO_NFE", 3, 0);
  doOpcoes(cbxTipo, {{"Entrada", 0}, {"Saída", 1}});
  cbxDestino = doAdicionaCampo<QComboBox>("cbxDestino", "Destino da Operação", "DESTINO_OPERACAO", 3, 1);
  doOpcoes(cbxDestino, {{"Dentro do Estado", 0}, {"Fora do Estado", 1}});
  cbxFinalidade = doAdicionaCampo<QComboBox>("cbxFinalidade", "Finalidade", "FINALIDADE", 3, 2);
  doOpcoes(cbxFinalidade, {{"Normal", 1}, {"Complementar", 2}, {"Ajuste", 3}, {"Devolução", 4}});
  auto *forma = doAdicionaCampo<QComboBox>("cbxFormaPagamento", "Forma de Pagamento", "FORMA_PAGAMENTO", 3, 3);
  doOpcoes(forma, {{"À Vista", 0}, {"À Prazo", 1}});
  auto *consumidor = new QCheckBox(QStringLiteral("Consumidor Final"), c);
  consumidor->setObjectName(QStringLiteral("chkConsumidorFinal"));
  Vinculos().doVincula(consumidor, QStringLiteral("CLIENTE_CONSUMIDOR_FINAL"), 1, 0);
  g->addWidget(consumidor, 7, 4, 1, 2);
  auto *entrega = new QCheckBox(QStringLiteral("Usar Endereço de Entrega"), c);
  entrega->setObjectName(QStringLiteral("chkEnderecoEntrega"));
  Vinculos().doVincula(entrega, QStringLiteral("USAR_ENDERECO_ENTREGA"), 1, 0);
  g->addWidget(entrega, 7, 6);

  pgcNfe = new QTabWidget(c);
  pgcNfe->setObjectName(QStringLiteral("pgcNfe"));
  g->addWidget(pgcNfe, 10, 0, 1, 7);

  // Items.
  {
    auto *ts = new QWidget;
    ts->setObjectName(QStringLiteral("tsProdutos"));
    auto *l = new QVBoxLayout(ts);
    auto *botoes = new QHBoxLayout;
    auto *adicionar = new QPushButton(QStringLiteral("ADICIONAR ITEM"), ts);
    adicionar->setObjectName(QStringLiteral("btnAdicionarItem"));
    botoes->addWidget(adicionar);
    botoes->addStretch();
    l->addLayout(botoes);
    // The items as the list windows show rows: "Editar" and "Excluir" on each line (Enter and
    // Delete in the grid too, Insert adds an item), then the item's columns.
    grdItens = new TGradeConsulta(ts);
    grdItens->setObjectName(QStringLiteral("grdItens"));
    grdItens->setMinimumHeight(220);
    fModeloItens = new TModeloConsulta(cdsItens.get(), this);
    const Qt::Alignment direita = Qt::AlignRight | Qt::AlignVCenter;
    // The two button columns come before the data columns, so "Editar" is column 0 and "Excluir"
    // column 1. The BotaoAcionado handler below tests these numbers and must change with the order
    // here.
    fModeloItens->doDefineColunas(
        {TColunaBotao{QStringLiteral("Editar"), QColor(0x29, 0x80, 0xB9), [this] { doEditarItem(); }},
         TColunaBotao{QStringLiteral("Excluir"), QColor(0xEA, 0x20, 0x27), [this] { doExcluirItem(); }}},
        {TColunaGrade(QStringLiteral("ID_PRODUTO"), QStringLiteral("Código"), 70, direita, QStringLiteral("000")),
         TColunaGrade(QStringLiteral("DESCRICAO"), QStringLiteral("Produto"), 330),
         TColunaGrade(QStringLiteral("CFOP"), QStringLiteral("CFOP"), 60, Qt::AlignCenter),
         TColunaGrade(QStringLiteral("QUANTIDADE"), QStringLiteral("Qtde"), 90, direita, QStringLiteral("#0.0000")),
         TColunaGrade(QStringLiteral("VL_UNITARIO"), QStringLiteral("Vl. Unit."), 130, direita,
                      QStringLiteral("R$ ##,##0.0000")),
         TColunaGrade(QStringLiteral("VL_DESCONTO"), QStringLiteral("Vl. Desc."), 110, direita,
                      QStringLiteral("R$ ##,##0.00")),
         TColunaGrade(QStringLiteral("VL_TOTAL"), QStringLiteral("Vl. Total"), 120, direita,
                      QStringLiteral("R$ ##,##0.00"))});
    grdItens->setModel(fModeloItens);
    grdItens->doAjustaColunas();
    l->addWidget(grdItens);
    connect(adicionar, &QPushButton::clicked, this, [this] { doAdicionarItem(); });
    connect(grdItens, &TGradeConsulta::PedidoIncluir, this, [this] { doAdicionarItem(); });
    connect(grdItens, &TGradeConsulta::BotaoAcionado, this, [this](int aColuna, int aLinha) {
      if (aLinha < 0 || aLinha >= cdsItens->RecordCount()) return;
      // The clicked row must become the current one first, because doEditarItem and doExcluirItem
      // take their record from the grid's current index.
      grdItens->setCurrentIndex(fModeloItens->index(aLinha, aColuna));
      if (aColuna == 0) doEditarItem();
      else if (aColuna == 1) doExcluirItem();
    });
    // Button columns are left out, so a double click on "Excluir" does not open the editor as
    // well.
    connect(grdItens, &QTableView::doubleClicked, this, [this](const QModelIndex &aIndice) {
      if (!fModeloItens->IsColunaBotao(aIndice.column())) doEditarItem();
    });
    pgcNfe->addTab(ts, QStringLiteral("Produtos"));
  }
  // Carrier and volumes.
  {
    auto *ts = new QWidget;
    ts->setObjectName(QStringLiteral("tsTransportadora"));
    auto *gt = Grade(ts);
    cbxFrete = Campo<QComboBox>(ts, gt, "cbxFrete", "Frete por Conta", 0, 0);
    // The codes are texts and skip from "2" to "9": "Sem Frete" is entry 3 but has the value "9".
    // The list index must not be used as the code.
    doOpcoes(cbxFrete, {{"Emitente", "0"}, {"Destinatário", "1"}, {"Terceiros", "2"}, {"Sem Frete", "9"}});
    Vinculos().doVincula(cbxFrete, QStringLiteral("TIPOFRETE"));
    cbxTransportadora = Campo<QComboBox>(ts, gt, "cbxTransportadora", "Transportadora", 0, 1, 3);
    Vinculos().doVincula(cbxTransportadora, QStringLiteral("ID_TRANSPORTADORA"));
    int col = 0;
    // Six fields wrap after the fourth. With col = 4, "Peso Bruto" gets logical row 1 + 4 / 4 = 2
    // and column 4 % 4 = 0, under "Espécie".
    for (auto [n, r, f] : {std::tuple{"edtEspecie", "Espécie", "VOL_ESPECIE"},
                           std::tuple{"edtMarca", "Marca", "VOL_MARCA"},
                           std::tuple{"edtNumeroVolume", "Número", "VOL_NUMERO"},
                           std::tuple{"edtQuantidadeVolume", "Quantidade", "VOL_QUANTIDADE"},
                           std::tuple{"edtPesoBruto", "Peso Bruto", "VOL_PESOBRUTO"},
                           std::tuple{"edtPesoLiquido", "Peso Líquido", "VOL_PESOLIQUIDO"}}) {
      auto *e = Campo<QLineEdit>(ts, gt, n, QString::fromUtf8(r), 1 + col / 4, col % 4);
      Vinculos().doVincula(e, QString::fromLatin1(f));
      ++col;
    }
    // The fields end at grid row 5 (logical row 2), so row 6 takes the spare height and keeps them
    // together at the top.
    gt->setRowStretch(6, 1);
    pgcNfe->addTab(ts, QStringLiteral("Transportadora"));
  }
  // Complementary information.
  {
    auto *ts = new QWidget;
    ts->setObjectName(QStringLiteral("tsInfComplementar"));
    auto *gi = Grade(ts);
    cbxMensagem = Campo<QComboBox>(ts, gi, "cbxMensagem", "Selecione uma mensagem pré-cadastrada", 0, 0);
    mmoObservacao = new QPlainTextEdit(ts);
    mmoObservacao->setObjectName(QStringLiteral("mmoObservacao"));
    Vinculos().doVincula(mmoObservacao, QStringLiteral("OBSERVACAO"));
    // Grid row 2 comes straight after the caption (row 0) and the list (row 1) that Campo placed.
    gi->addWidget(mmoObservacao, 2, 0);
    // activated is sent when the operator chooses an entry, not when code fills the list, so
    // loading the messages adds nothing to the text. Entry 0 is the blank one. The visible text is
    // cut to 80 characters, so the whole message is read from the item data.
    connect(cbxMensagem, &QComboBox::activated, this, [this](int aIndice) {
      if (aIndice <= 0) return;
      // Two line breaks before the message, also when the text is still empty.
      mmoObservacao->setPlainText(mmoObservacao->toPlainText() + QStringLiteral("\n\n") +
                                  cbxMensagem->itemData(aIndice).toString());
      mmoObservacao->moveCursor(QTextCursor::End);
    });
    pgcNfe->addTab(ts, QStringLiteral("Inf. Complementar"));
  }
  // Referenced invoices.
  {
    auto *ts = new QWidget;
    ts->setObjectName(QStringLiteral("tsNfeReferenciada"));
    auto *gr = Grade(ts);
    auto *r = new QLabel(QStringLiteral("Chave de Acesso NF-e Referenciada separadas por \",\" vírgula. (Casos de NF-e "
                                        "Complementar ou NF-e de Devolução ou SAT CF-e Referenciado)"), ts);
    r->setWordWrap(true);
    gr->addWidget(r, 0, 0);
    auto *m = new QPlainTextEdit(ts);
    m->setObjectName(QStringLiteral("mmoNfeReferenciada"));
    Vinculos().doVincula(m, QStringLiteral("NFE_REFERENCIADA"));
    gr->addWidget(m, 1, 0);
    pgcNfe->addTab(ts, QStringLiteral("NF-e Referênciada"));
  }
  // Totals.
  {
    auto *ts = new QWidget;
    ts->setObjectName(QStringLiteral("tsTotalizadores"));
    auto *gt = Grade(ts);
    int i = 0;
    // The page follows the columns of TTotaisNfe in their own order, so a new total gets a field
    // here without another line of code.
    for (int t = 0; t < TTotaisNfe::QtdeColunas; ++t) {
      const QString coluna = TTotaisNfe::NomeColuna(TTotaisNfe::TColuna(t));
      // Six totals per logical row: the eighth one has i = 7, which gives row 7 / 6 = 1 and column
      // 7 % 6 = 1.
      auto *e = Campo<QLineEdit>(ts, gt, QStringLiteral("edt") + coluna, LegendaTotal(coluna),
                                 i / 6, i % 6);
      e->setReadOnly(true);
      e->setAlignment(Qt::AlignRight);
      e->setProperty(TVinculoCampos::PROPRIEDADE_SOMENTE_EXIBE, true);
      Vinculos().doVincula(e, coluna);
      ++i;
    }
    auto *rec = new QPushButton(QStringLiteral("RECALCULAR TOTALIZADOR"), ts);
    rec->setObjectName(QStringLiteral("btnRecalcularTotalizador"));
    auto *zera = new QPushButton(QStringLiteral("ZERAR DESCONTOS NOS ITENS"), ts);
    zera->setObjectName(QStringLiteral("btnZerarDescontos"));
    // The buttons sit at grid row 12, the first one free after six logical rows of totals (grid
    // rows 0 to 11). That leaves room for 36 totals; more would need the buttons moved down.
    gt->addWidget(rec, 12, 0, 1, 2);
    gt->addWidget(zera, 12, 2, 1, 2);
    connect(rec, &QPushButton::clicked, this, [this] { doCalculaTotalItens(true); });
    connect(zera, &QPushButton::clicked, this, [this] { doZerarDescontos(); });
    pgcNfe->addTab(ts, QStringLiteral("Totalizadores"));
  }
  // Other information.
  {
    auto *ts = new QWidget;
    ts->setObjectName(QStringLiteral("tsOutrasInformacoes"));
    auto *go = Grade(ts);
    // Not bound through Vinculos(). The entry's index is itself the stored TIPO_ATENDIMENTO, read
    // in doAoCarregar and written in doGravaNotaEItens, so the entries must keep their order.
    cbxTipoAtendimento = Campo<QComboBox>(ts, go, "cbxTipoAtendimento", "Tipo de Atendimento", 0, 0, 2);
    cbxTipoAtendimento->addItems({"0 - Não se aplica", "1 - Operação Presencial",
                                  "2 - Operação NÂO Presencial, pela INTERNET",
                                  "3 - Operação NÂO Presencial, pela TELEATENDIMENTO",
                                  "4 - Operação NÂO Presencial, OUTROS"});
    edtPrevisaoEntrega = Campo<QDateEdit>(ts, go, "edtPrevisaoEntrega", "Data Previsão Entrega", 1, 0);
    edtPrevisaoEntrega->setCalendarPopup(true);
    Vinculos().doVincula(edtPrevisaoEntrega, QStringLiteral("D_PREV_ENTREGA"));
    // The filter sees the field take the focus and uses that moment to install itself on the
    // calendar as well.
    edtPrevisaoEntrega->installEventFilter(this);
    // Grid row 3 is the field row of logical row 1, which puts the note beside the delivery date
    // and not beside its caption.
    go->addWidget(new QLabel(QStringLiteral("* Deve ser maior ou igual a Data de Emissão"), ts), 3, 1);
    // Stored by index in TP_GUIA, without a binding. Inserting an entry in the middle would change
    // the meaning of saved invoices.
    cbxTipoGuia = Campo<QComboBox>(ts, go, "cbxTipoGuia", "Tipo de Guia", 2, 0);
    cbxTipoGuia->addItems({"tpgNenhum", "tpgGTA", "tpgTTA", "tpgDTA", "tpgATV", "tpgPTV", "tpgGTV", "tpgGuiaFlorestal"});
    for (auto [n, r, f, tam, col] : {std::tuple{"edtUfGuia", "UF Guia", "UF_GUIA", 2, 1},
                                     std::tuple{"edtSerieGuia", "Série da Guia", "SERIE_GUIA", 9, 2},
                                     std::tuple{"edtNGuia", "Nº da Guia", "N_GUIA", 9, 3}}) {
      auto *e = Campo<QLineEdit>(ts, go, n, QString::fromUtf8(r), 2, col);
      e->setMaxLength(tam);
      Vinculos().doVincula(e, QString::fromLatin1(f));
    }
    go->setRowStretch(8, 1);
    pgcNfe->addTab(ts, QStringLiteral("Outras Informações"));
  }
  lblTotalNota = new QLabel(pnlRodape());
  lblTotalNota->setObjectName(QStringLiteral("lblTotalNota"));
  QFont f = lblTotalNota->font();
  f.setBold(true);
  f.setPointSize(14);
  lblTotalNota->setFont(f);
  // Position 0 puts the total ahead of what the footer already holds. With a footer layout that is
  // not a box layout, the label is created but not placed.
  if (auto *l = qobject_cast<QBoxLayout *>(pnlRodape()->layout())) l->insertWidget(0, lblTotalNota);
}

// Until the emitter's CRT has been read, fCrt is 0 and the answer is 3, which doValidar does not
// count as Simples Nacional (it takes 1 and 4).
int TfrmNfeCadastro::Crt() const { return fCrt > 0 ? fCrt : 3; }

// The order matters: lists first, then the default message and the items, and only then
// Vinculos().doCarrega, so that each bound list already has the entries to choose from. An error
// is shown and ends the loading at that point, so the later steps do not run.
void TfrmNfeCadastro::doAoCarregar() {
  TTabelaMemoria *cab = Registro();
  try {
    // Totals read as money, never in exponent notation.
    for (int t = 0; t < TTotaisNfe::QtdeColunas; ++t)
      if (TCampo *c = cab->FindField(TTotaisNfe::NomeColuna(TTotaisNfe::TColuna(t))))
        if (c->FormatoExibicao.isEmpty()) c->FormatoExibicao = QStringLiteral("##,##0.00");
    // Read only while fCrt is still 0, so once a value is found later loads of the same window
    // keep it.
    if (fCrt == 0 && dmDados()->doLocalizaEmissor(dmDados()->fIdEmpresaEmissora))
      fCrt = dmDados()->cdsEmissores->FieldByName(QStringLiteral("CRT"))->AsInteger();
    // One scratch table serves the naturezas, payment and carrier lists. Each load replaces the
    // last, so its rows must be copied into the list before the next call.
    TTabelaMemoria t;
    TServiceNfe::doCarregaListaCadastro(TListaCadastroNfe::lcNaturezas, &t);
    cbxNatureza->clear();
    for (t.First(); !t.Eof(); t.Next())
      cbxNatureza->addItem(t.FieldByName("DESCRICAO")->AsString(), t.FieldByName("ID_NATOPERACAO")->Valor());
    TServiceNfe::doCarregaListaCadastro(TListaCadastroNfe::lcMeiosPagamento, &t);
    cbxMeioPagamento->clear();
    for (t.First(); !t.Eof(); t.Next())
      cbxMeioPagamento->addItem(t.FieldByName("CODIGO")->AsString() + QStringLiteral(" - ") + t.FieldByName("DESCRICAO")->AsString(),
                                t.FieldByName("CODIGO")->AsString());
    // Kept in a member and not in the scratch table, because the rows are gone through again below
    // to find the default message.
    TServiceNfe::doCarregaListaCadastro(TListaCadastroNfe::lcMensagens, cdsMensagens.get());
    cbxMensagem->clear();
    cbxMensagem->addItem(QString());
    for (cdsMensagens->First(); !cdsMensagens->Eof(); cdsMensagens->Next())
      cbxMensagem->addItem(cdsMensagens->FieldByName("DESCRICAO")->AsString().left(80),
                           cdsMensagens->FieldByName("DESCRICAO")->AsString());
    TServiceNfe::doCarregaListaCadastro(TListaCadastroNfe::lcTransportadoras, &t);
    cbxTransportadora->clear();
    // Holds an empty QVariant instead of an ID, so "no carrier" cannot be mistaken for a
    // registered one.
    cbxTransportadora->addItem(QStringLiteral("NENHUMA"), QVariant());
    for (t.First(); !t.Eof(); t.Next())
      cbxTransportadora->addItem(t.FieldByName("RAZAO_SOCIAL")->AsString(), t.FieldByName("ID_TRANSPORTADORA")->Valor());

    // A new invoice takes the first default footer message.
    if (cab->IsInserindo() && cab->FieldByName("OBSERVACAO")->AsString().isEmpty())
      for (cdsMensagens->First(); !cdsMensagens->Eof(); cdsMensagens->Next())
        if (cdsMensagens->FieldByName("MENSAGEM_PADRAO")->AsInteger() == 1) {
          // Written to the record and not to the text box: the doCarrega further down brings it to
          // the screen.
          cab->FieldByName("OBSERVACAO")->doAtribui(cdsMensagens->FieldByName("DESCRICAO")->AsString());
          // Stops at the first match, so with several messages marked as default only one is used.
          break;
        }
    // Items of the number and series shown, for the emitter's current environment.
    QString ambiente = cab->FieldByName("AMBIENTE")->AsString();
    // The emitter's setting wins over the AMBIENTE kept in the header. "P" stays "P" and any other
    // content becomes "H"; the header's own value is used only when the emitter or the column is
    // not found.
    if (dmDados()->doLocalizaEmissor(dmDados()->fIdEmpresaEmissora))
      if (const TCampo *a = dmDados()->cdsEmissores->FindField("WS_TIPO_AMBIENTE"))
        ambiente = a->AsString() == QLatin1String("P") ? QStringLiteral("P") : QStringLiteral("H");
    TServiceNfeItem::doConsultarItemNfe(cab->FieldByName("NUMERO")->AsInteger(), cab->FieldByName("SERIE")->AsInteger(),
                                        cdsItens.get(), ambiente, dmDados()->fIdEmpresaEmissora);
    Vinculos().doCarrega(cab);
    if (const TCampo *nome = cab->FindField("NOME")) edtCliente->setText(nome->AsString());
    // A negative index would leave the list with nothing selected, so it becomes entry 0.
    cbxTipoAtendimento->setCurrentIndex(qMax(0, cab->FieldByName("TIPO_ATENDIMENTO")->AsInteger()));
    // A new invoice starts at entry 0 whatever TP_GUIA holds.
    cbxTipoGuia->setCurrentIndex(cab->IsInserindo() ? 0 : qMax(0, cab->FieldByName("TP_GUIA")->AsInteger()));
    pgcNfe->setCurrentIndex(0);
    doAtualizaRodape();
  } catch (const std::exception &e) {
    doMostraErro(e);
  }
  // These two are outside the try, so a failed load resets them too. Clearing fFotografado makes
  // the next showEvent take a new snapshot for the record just loaded.
  fItensAlterados = false;
  fFotografado = false;
}

// The base class goes first, so anything it changes on showing belongs to the starting point. The
// flag keeps a later show, such as after the window was hidden, from taking half-typed values as
// the new starting point.
void TfrmNfeCadastro::showEvent(QShowEvent *aEvento) {
  TfrmPadraoCadastro::showEvent(aEvento);
  // What the operator sees when the window opens is the starting point of "typed".
  if (!fFotografado) {
    fCamposCarregados = doFotografaCampos();
    fFotografado = true;
  }
}

// Gives one "name=value" text per input. The two lists are compared as a whole, so one differing
// entry is enough to count as changed. The items grid is not covered, which is why fItensAlterados
// exists.
QStringList TfrmNfeCadastro::doFotografaCampos() const {
  QStringList valores;
  // The inner editor of an editable list is passed over, since the list is already recorded by its
  // index.
  for (const QLineEdit *e : findChildren<QLineEdit *>())
    if (!qobject_cast<const QComboBox *>(e->parentWidget()))
      valores << e->objectName() + '=' + e->text();
  for (const QComboBox *c : findChildren<QComboBox *>())
    valores << c->objectName() + '=' + QString::number(c->currentIndex());
  // This also finds the QDateEdit fields, because QDateEdit derives from QDateTimeEdit.
  for (const QDateTimeEdit *d : findChildren<QDateTimeEdit *>())
    valores << d->objectName() + '=' + d->dateTime().toString(Qt::ISODate);
  for (const QPlainTextEdit *m : findChildren<QPlainTextEdit *>())
    valores << m->objectName() + '=' + m->toPlainText();
  // Push buttons have no state to compare; only checkable ones such as the check boxes are
  // recorded.
  for (const QAbstractButton *b : findChildren<QAbstractButton *>())
    if (b->isCheckable()) valores << b->objectName() + '=' + QString::number(b->isChecked());
  return valores;
}

// Without a snapshot the window closes with no question. The tests run from left to right, so the
// dialog appears only when something differs, and any answer other than mrYes keeps the window
// open.
void TfrmNfeCadastro::reject() {
  if (fFotografado && (fItensAlterados || doFotografaCampos() != fCamposCarregados) &&
      TfrmWindowsAlert::doExibeConfirmationWarning(
          QStringLiteral("CONFIRMAÇÃO"),
          QStringLiteral("A nota fiscal possui dados não gravados.\r\nDeseja sair sem gravar ?")) !=
          mrYes)
    return;
  TfrmPadraoCadastro::reject();
}

// Reads VL_TOTAL_NF from the record, not from the field on the totals page, so call it after the
// record has been updated. The Brazilian locale writes 1234.5 as "R$ 1.234,50"; without a record
// it shows zero.
void TfrmNfeCadastro::doAtualizaRodape() {
  lblTotalNota->setText(QStringLiteral("R$ ") +
                        QLocale(QLocale::Portuguese, QLocale::Brazil)
                            .toString(Registro() ? Registro()->FieldByName("VL_TOTAL_NF")->AsFloat() : 0.0, 'f', 2));
}

// Runs at each edit of the customer field that leaves text in it, and with an empty text when the
// field is double-clicked. The focus stays in the field, so typing goes on while the list is open.
void TfrmNfeCadastro::doPesquisaCliente(const QString &aTexto) {
  try {
    TServiceCliente::doPesquisaAutoComplete(aTexto.trimmed(), cdsClientes.get());
    // The columns shown, with captions instead of column names.
    static const QHash<QString, QString> legendas{
        {QStringLiteral("ID_PESSOA"), QStringLiteral("Código")},
        {QStringLiteral("NOME"), QStringLiteral("Razão Social / Nome")},
        {QStringLiteral("UF"), QStringLiteral("UF")},
        {QStringLiteral("CNPJ_CPF"), QStringLiteral("CNPJ / CPF")}};
    for (int i = 0; i < cdsClientes->QtdeCampos(); ++i) {
      TCampo *campo = cdsClientes->Campo(i);
      const QString nome = campo->Nome().toUpper();
      // Hidden columns are still needed: doSelecionaCliente reads CONSUMIDOR_FINAL from the same
      // table, so the search must keep returning it.
      grdClientes->setColumnHidden(i, !legendas.contains(nome));
      if (legendas.contains(nome)) campo->Titulo = legendas.value(nome);
      // The name takes the room; the code, state and document their own width.
      grdClientes->horizontalHeader()->setSectionResizeMode(
          i, nome == QLatin1String("NOME") ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    if (!cdsClientes->IsVazia()) {
      ListaFlutuante::doPosiciona(grdClientes, edtCliente, 180);
      grdClientes->show();
      grdClientes->raise();
      // With the first row current, Enter pressed in the grid has a customer to take without
      // further movement.
      grdClientes->selectRow(0);
    } else {
      grdClientes->hide();
    }
  } catch (const std::exception &e) {
    doMostraErro(e);
  }
}

// Copies the chosen customer into the header. Both the double click and Enter in the result grid
// end here.
void TfrmNfeCadastro::doSelecionaCliente() {
  const QModelIndex atual = grdClientes->currentIndex();
  if (!atual.isValid() || cdsClientes->IsVazia()) return;
  try {
    cdsClientes->doPosiciona(atual.row());
    TTabelaMemoria *cab = Registro();
    // Saves what has been typed so far into the record. The doCarrega below rewrites the widgets
    // from the record and would otherwise bring back the old values.
    Vinculos().doGrava(cab);
    QString ufEmissor;
    if (dmDados()->doLocalizaEmissor(dmDados()->fIdEmpresaEmissora))
      ufEmissor = dmDados()->cdsEmissores->FieldByName("UF")->AsString();
    // The destination follows from the two states: an emitter in SP with a customer in SP gives 0
    // ("Dentro do Estado"), with a customer in MG 1 ("Fora do Estado"). The operator can still
    // change it in the list afterwards.
    cab->FieldByName("DESTINO_OPERACAO")->doAtribui(cdsClientes->FieldByName("UF")->AsString() == ufEmissor ? 0 : 1);
    cab->FieldByName("ID_PESSOA")->doAtribui(cdsClientes->FieldByName("ID_PESSOA")->Valor());
    cab->FieldByName("CLIENTE_CONSUMIDOR_FINAL")->doAtribui(cdsClientes->FieldByName("CONSUMIDOR_FINAL")->AsInteger());
    Vinculos().doCarrega(cab);
    edtCliente->setText(cdsClientes->FieldByName("NOME")->AsString());
    grdClientes->hide();
    cbxMeioPagamento->setFocus();
  } catch (const std::exception &e) {
    doMostraErro(e);
  }
}

// Answering true swallows the event, so it reaches neither the widget nor the base class. The
// cases for single widgets come before the general handling of Enter at the end, and so take
// precedence over it.
bool TfrmNfeCadastro::eventFilter(QObject *aObjeto, QEvent *aEvento) {
  if (aEvento->type() == QEvent::KeyPress && (aObjeto == edtCliente || aObjeto == grdClientes)) {
    const int k = static_cast<QKeyEvent *>(aEvento)->key();
    const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
    if (aObjeto == edtCliente) {
      // Down or Enter moves into the open result list; choosing a customer takes a second Enter,
      // there.
      if ((k == Qt::Key_Down || enter) && grdClientes->isVisible()) {
        grdClientes->setFocus();
        return true;
      }
      // With the list closed, Enter stops here, so it neither moves to the next field nor reaches
      // the window.
      if (enter) return true;
    } else {
      if (enter) {
        doSelecionaCliente();
        return true;
      }
      // Up on the first row returns to the text with the list still open, while Escape closes the
      // list too. Swallowing Escape keeps it from also closing the window. A grid with no current
      // row has row() = -1 and counts as the first row.
      if (k == Qt::Key_Escape || (k == Qt::Key_Up && grdClientes->currentIndex().row() <= 0)) {
        if (k == Qt::Key_Escape) grdClientes->hide();
        edtCliente->setFocus();
        return true;
      }
    }
  }
  // A double click works as a switch: it closes an open list, or searches with no text to open
  // one.
  if (aEvento->type() == QEvent::MouseButtonDblClick && aObjeto == edtCliente) {
    if (grdClientes->isVisible()) grdClientes->hide();
    else doPesquisaCliente(QString());
    return true;
  }
  if (aEvento->type() == QEvent::KeyPress && aObjeto == grdItens) {
    const int k = static_cast<QKeyEvent *>(aEvento)->key();
    if (k == Qt::Key_Return || k == Qt::Key_Enter) {
      doEditarItem();
      return true;
    }
  }
  if (aEvento->type() == QEvent::FocusIn && aObjeto == edtPrevisaoEntrega && edtPrevisaoEntrega->calendarWidget())
    edtPrevisaoEntrega->calendarWidget()->installEventFilter(this); // once: the same filter is not added twice
  if (aEvento->type() == QEvent::Show && aObjeto == edtPrevisaoEntrega->calendarWidget()) doAjustaPrevisaoEntrega();
  // Must stay after the cases above, which give Enter another meaning in the customer field and
  // the grids.
  if (CampoSeguinte::doTrataEnter(this, aObjeto, aEvento)) return true;
  return TfrmPadraoCadastro::eventFilter(aObjeto, aEvento);
}

// True only when the item window was accepted; callers then recalculate, and otherwise undo the
// pending row.
bool TfrmNfeCadastro::doExibeItem(TfrmNfeCadastroProduto &aJanela) {
  if (gGanchoItem) {
    // A hook has to accept or reject the window itself, because only result() is read afterwards.
    gGanchoItem(aJanela);
    return aJanela.result() == QDialog::Accepted;
  }
  return aJanela.exec() == QDialog::Accepted;
}

void TfrmNfeCadastro::doAdicionarItem() {
  try {
    TTabelaMemoria *cab = Registro();
    // The checks below read the record, so the typed values must be there first.
    Vinculos().doGrava(cab);
    if (cab->FieldByName("ID_NATOPERACAO")->AsInteger() <= 0)
      throw EVelarix(QStringLiteral("Informe a NATUREZA DA OPERAÇÃO !"));
    if (edtCliente->text().trimmed().isEmpty())
      throw EVelarix(QStringLiteral("Informe a RAZÃO SOCIAL do cliente !"));
    if (cab->FieldByName("MEIO_PAGAMENTO")->AsString().trimmed().isEmpty())
      throw EVelarix(QStringLiteral("Informe o MEIO DE PAGAMENTO !"));
    TfrmNfeCadastroProduto janela(this);
    // Turns the codes 1 to 4 of the list into 0 to 3: "Devolução" (4) becomes 3. An empty header
    // value of 0 would give -1 and is held at 0.
    janela.fFinalidadeNotaFiscal = qBound(0, cab->FieldByName("FINALIDADE")->AsInteger() - 1, 3);
    janela.fDestinoOperacao = cab->FieldByName("DESTINO_OPERACAO")->AsInteger();
    janela.fTipoNotaFiscal = cab->FieldByName("TIPO_NFE")->AsInteger();
    janela.fModalidadeFrete = TCalculoNota::ModalidadeFrete(cab->FieldByName("TIPOFRETE")->Valor());
    janela.fPedido = cab->FieldByName("PEDIDO")->AsString();
    janela.fCrt = Crt();
    janela.fPreencheTagsRTC = fPreencheTagsRTC;
    // The new row exists in the table while the item window is open, so every way out without
    // acceptance has to cancel it or an unfinished item stays in the grid.
    cdsItens->Append();
    // A new header receives its ID_EMPRESA only in doGravaNotaEItens, so until then the current
    // emitter's ID is used for the item.
    TRegrasItemNfe::doValoresNovoItem(cdsItens.get(), cab->FieldByName("ID_EMPRESA")->AsInteger() > 0
                                                          ? cab->FieldByName("ID_EMPRESA")->AsInteger()
                                                          : dmDados()->fIdEmpresaEmissora,
                                      cab->FieldByName("NUMERO")->AsInteger(), cab->FieldByName("SERIE")->AsInteger(),
                                      cab->FieldByName("AMBIENTE")->AsString());
    janela.doVinculaRegistro(cdsItens.get(), TModoCadastro::Inclusao);
    if (doExibeItem(janela)) {
      fItensAlterados = true;
      doCalculaTotalItens(true);
    } else if (cdsItens->IsInserindo()) {
      cdsItens->Cancel();
    }
  } catch (const std::exception &e) {
    // Undone before the message is shown, so the grid behind the dialog no longer has the
    // unfinished row. The state is tested because the error may come before Append or after the
    // row was posted.
    if (cdsItens->IsInserindo()) cdsItens->Cancel();
    doMostraErro(e);
  }
}

// Follows the same pattern as doAdicionarItem, on an existing row: Edit opens it, and Cancel gives
// back its old values if the window is not accepted.
void TfrmNfeCadastro::doEditarItem() {
  try {
    if (cdsItens->IsVazia()) return;
    const QModelIndex atual = grdItens->currentIndex();
    // The grid's current row is also the record position. With no current row, the record the
    // table already stands on is used.
    if (atual.isValid()) cdsItens->doPosiciona(atual.row());
    TTabelaMemoria *cab = Registro();
    TfrmNfeCadastroProduto janela(this);
    janela.fFinalidadeNotaFiscal = qBound(0, cab->FieldByName("FINALIDADE")->AsInteger() - 1, 3);
    janela.fDestinoOperacao = cab->FieldByName("DESTINO_OPERACAO")->AsInteger();
    janela.fTipoNotaFiscal = cab->FieldByName("TIPO_NFE")->AsInteger();
    janela.fCrt = Crt();
    janela.fPreencheTagsRTC = fPreencheTagsRTC;
    cdsItens->Edit();
    janela.doVinculaRegistro(cdsItens.get(), TModoCadastro::Edicao);
    if (doExibeItem(janela)) {
      fItensAlterados = true;
      doCalculaTotalItens(true);
    } else if (cdsItens->IsEditando()) {
      cdsItens->Cancel();
    }
  } catch (const std::exception &e) {
    if (cdsItens->IsEditando()) cdsItens->Cancel();
    doMostraErro(e);
  }
}

void TfrmNfeCadastro::doExcluirItem() {
  try {
    if (cdsItens->IsVazia()) return;
    const QModelIndex atual = grdItens->currentIndex();
    if (atual.isValid()) cdsItens->doPosiciona(atual.row());
    if (TfrmWindowsAlert::doExibeConfirmation(QStringLiteral("CONFIRMAÇÃO"), QStringLiteral("Deseja Excluir esse Registro ?")) != mrYes)
      return;
    // STATUS "E" marks an item already written by doGravaNotaEItens. Its database row is removed
    // at once, without waiting for the invoice to be saved; other items exist only in memory. The
    // database comes first, so if that call raises, the item stays in the grid.
    if (cdsItens->FieldByName("STATUS")->AsString() == QLatin1String("E"))
      TServiceNfeItem::doExcluir(cdsItens->FieldByName("NUMERO")->AsInteger(), cdsItens->FieldByName("SERIE")->AsInteger(),
                                 cdsItens->FieldByName("AMBIENTE")->AsString(), cdsItens->FieldByName("ITEM")->AsInteger(),
                                 cdsItens->FieldByName("ID_EMPRESA")->AsInteger());
    cdsItens->Delete();
    doCalculaTotalItens(false);
  } catch (const std::exception &e) {
    doMostraErro(e);
  }
}

// Adds up cdsItens and writes the results into the header. The typed fields go to the record
// before and come back after, so a recalculation loses no typing. Errors are shown here, so
// callers cannot tell that the calculation failed.
void TfrmNfeCadastro::doCalculaTotalItens(bool aComDesconto) {
  TTabelaMemoria *cab = Registro();
  if (!cab) return;
  try {
    Vinculos().doGrava(cab);
    const TTotaisNfe totais = TCalculoTotais::doCalculaTotalItens(*cdsItens, aComDesconto);
    // FindField lets a total without a column in the header be passed over, where a required
    // lookup would stop the whole update.
    totais.doGravar([cab](const QString &aColuna, const QVariant &aValor) {
      if (TCampo *c = cab->FindField(aColuna)) c->doAtribui(aValor);
    });
    Vinculos().doCarrega(cab);
    doAtualizaRodape();
  } catch (const std::exception &e) {
    doMostraErro(e);
  }
}

void TfrmNfeCadastro::doAjustaPrevisaoEntrega() {
  // The calendar offers no day before the issue date. The editor's own minimum stays the blank
  // date (moving it would make a delivery on the issue day read as "no date"); the editor sets
  // the calendar's range each time it opens, so the issue date is applied when it is shown.
  QCalendarWidget *calendario = edtPrevisaoEntrega->calendarWidget();
  if (!Registro() || !calendario) return;
  const QDate emissao = edtEmissao->date();
  if (!emissao.isValid()) return;
  const QSignalBlocker bloqueio(calendario); // the typed date stays as it is
  // The calendar moves a selected day that falls before the new minimum and would signal the
  // change; the blocker above keeps that signal from the editor.
  calendario->setMinimumDate(emissao);
}

void TfrmNfeCadastro::doZerarDescontos() {
  if (cdsItens->IsVazia()) return;
  if (TfrmWindowsAlert::doExibeConfirmation(QStringLiteral("CONFIRMAÇÃO"),
                                            QStringLiteral("Deseja ZERAR OS DESCONTOS de todos os itens ?")) != mrYes)
    return;
  for (int i = 0; i < cdsItens->RecordCount(); ++i) {
    cdsItens->doPosiciona(i);
    cdsItens->Edit();
    // VL_TOTAL has to be worked out while VL_DESCONTO still holds the old discount; clearing the
    // discount first would lose the amount needed here.
    cdsItens->FieldByName("VL_TOTAL")->doAtribui(TCalculoTotais::doZeraDescontoItem(
        cdsItens->FieldByName("VL_TOTAL")->AsFloat(), cdsItens->FieldByName("VL_DESCONTO")->AsFloat()));
    cdsItens->FieldByName("VL_DESCONTO")->doAtribui(0.0);
    cdsItens->Post();
  }
  // The grid is not part of the field snapshot, so this flag is what makes reject ask before the
  // change is dropped.
  fItensAlterados = true;
  doCalculaTotalItens(true);
}

// Gathers the values and leaves the rules to doVerificaGravacaoNfe. All but the customer's name
// and the tax regime come from the record, so typed values must have been written to it before
// this runs.
void TfrmNfeCadastro::doValidar() {
  TTabelaMemoria *cab = Registro();
  TDadosVerificacaoNfe d;
  d.IdNatOperacao = cab->FieldByName("ID_NATOPERACAO")->AsInteger();
  d.NomeCliente = edtCliente->text();
  d.MeioPagamento = cab->FieldByName("MEIO_PAGAMENTO")->AsString();
  d.TipoNfe = cab->FieldByName("TIPO_NFE")->AsInteger();
  d.Finalidade = cab->FieldByName("FINALIDADE")->AsInteger();
  d.Observacao = cab->FieldByName("OBSERVACAO")->AsString();
  d.NfeReferenciada = cab->FieldByName("NFE_REFERENCIADA")->AsString();
  d.EmissorSimplesNacional = Crt() == 1 || Crt() == 4;
  d.DataEmissao = cab->FieldByName("DT_EMISSAO")->AsDateTime().date();
  // An empty date is left unset in the structure, so "no delivery date" stays distinct from a real
  // one.
  if (!cab->FieldByName("D_PREV_ENTREGA")->IsNulo()) d.PrevisaoEntrega = cab->FieldByName("D_PREV_ENTREGA")->AsDate();
  doVerificaGravacaoNfe(d);
}

// A failure can come after the header was posted, when the record no longer accepts changes. It is
// then put back into editing.
void TfrmNfeCadastro::doGravarRegistro() {
  TTabelaMemoria *cab = Registro();
  try {
    doGravaNotaEItens();
  } catch (...) {
    // The typed invoice stays in the window for another try.
    if (!cab->IsInserindo() && !cab->IsEditando()) cab->Edit();
    // The exception goes on to the caller, so a failed save is not taken for a finished one.
    throw;
  }
}

void TfrmNfeCadastro::doGravaNotaEItens() {
  TTabelaMemoria *cab = Registro();
  // fGravada covers a second try: if the database accepted the invoice but a later step failed,
  // IsNovoRegistro() may still be true, and saving as new would insert the same invoice twice.
  const bool novo = IsNovoRegistro() && !fGravada;
  // These two lists have no binding, so their indexes are copied by hand and must be in the record
  // before doGravarNfe reads it.
  cab->FieldByName("TIPO_ATENDIMENTO")->doAtribui(cbxTipoAtendimento->currentIndex());
  cab->FieldByName("TP_GUIA")->doAtribui(cbxTipoGuia->currentIndex());
  if (novo) cab->FieldByName("ID_EMPRESA")->doAtribui(dmDados()->fIdEmpresaEmissora);
  // Header and items together: a failing statement leaves nothing written.
  TServiceNfe::doGravarNfe(cab, cdsItens.get(), novo);
  // Set right after the database call and before anything else can fail, so that the next try
  // updates the stored invoice.
  fGravada = true;
  // The memory tables are settled only after the database has accepted the invoice; if doGravarNfe
  // raises, the header keeps its editing state.
  if (cab->IsInserindo() || cab->IsEditando()) cab->Post();
  cab->doConfirmaAlteracoes();
  // Marks each item as stored, which tells doExcluirItem that removing it must also delete it from
  // the database.
  for (int i = 0; i < cdsItens->RecordCount(); ++i) {
    cdsItens->doPosiciona(i);
    cdsItens->Edit();
    cdsItens->FieldByName("STATUS")->doAtribui(QStringLiteral("E"));
    cdsItens->Post();
  }
  // Called after the loop, so that the STATUS changes just made are included.
  cdsItens->doConfirmaAlteracoes();
}
