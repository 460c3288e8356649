/*
 * Drives the invoice list: it searches invoices into the grid, colours them by status and offers
 * the actions that status allows. Buttons and menu items meet in doAcao, which checks the selected
 * row and passes the work to doExecuta under doExecutaProtegido. Both read cdsRegistro's current
 * record, so the grid selection has to move that record first. The status rules come from
 * TRegrasConsultaNfe, and the fiscal work is done by the shared dmNFe() module and the TServiceNfe
 * classes. After actions that may change an invoice the search is run again. Two dialogs, for the
 * customer e-mail and for the support adjustment, complete the code.
 */
#include "issuing/ui/Formulario.NfeConsulta.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "db/DataModule.Dados.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Email.Nfe.h"
#include "issuing/Service.Nfe.h"
#include "issuing/ui/Formulario.NfeCadastro.h"
#include "issuing/ui/Formulario.NfeEventos.h"
#include "issuing/ui/Formulario.NfeValidacaoOnline.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"
#include "widgets/Helper.Moldura.h"

#include <QAction>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>

// The clock is a replaceable function, so a fixed time can be substituted. New invoices and the
// cancellation deadline both take their time from here; reading the system clock directly
// elsewhere would bypass the substitute.
std::function<QDateTime()> TfrmNfeConsulta::Agora = [] { return QDateTime::currentDateTime(); };
// Replaceable in the same way, so that IsOnline can be exercised without a network. The argument
// is the name of the web service whose reachability is being asked.
std::function<bool(const QString &)> TfrmNfeConsulta::VerificaSefaz = [](const QString &aServico) {
  return dmNFe().IsSefazAcessivel(aServico);
};

namespace {

// The field is dereferenced straight away, so use this for columns the table is sure to have.
// Optional ones, such as EMAIL in doExecuta, are tested with FindField first.
QString Texto(TTabelaMemoria *t, const char *aCampo) {
  return t->FieldByName(QString::fromLatin1(aCampo))->AsString();
}
int Inteiro(TTabelaMemoria *t, const char *aCampo) {
  return t->FieldByName(QString::fromLatin1(aCampo))->AsInteger();
}

// Copies the current record into a plain struct, so the event windows that receive it do not
// depend on where the table's cursor stands afterwards.
TLinhaNfe LinhaDe(TTabelaMemoria *t) {
  TLinhaNfe l;
  l.Numero = Inteiro(t, "NUMERO");
  l.Serie = Inteiro(t, "SERIE");
  l.Ambiente = Texto(t, "AMBIENTE");
  l.Chave = Texto(t, "CHAVE_ACESSO");
  l.Cliente = Texto(t, "NOME");
  l.DhRecbto = t->FieldByName(QStringLiteral("DHRECBTO"))->AsDateTime();
  return l;
}

// Reads the status of a given row by its number, while Letra reads the current record. Painting
// and button visibility ask about many rows and must not disturb the selection. A table without
// the SITUACAO column gives an empty letter instead of failing.
QString LetraDaLinha(TTabelaMemoria *t, int aLinha) {
  const TCampo *c = t->FindField(QStringLiteral("SITUACAO"));
  return c ? t->ValorLinha(aLinha, c->Indice()).toString().trimmed().toUpper() : QString();
}

// "Situação" stays in view while the list scrolls sideways to the last columns: a second
// view over the grid's left edge shows that column only, on the same rows and selection.
class TColunaFixa : public QObject {
public:
  // The second view shares the grid's model and selection model, so rows and selection agree
  // without copying anything. The model has to be set before the selection model, because Qt
  // accepts a selection model only when it works on the view's own model. Both this object and the
  // view are children of the grid and die with it. The column is passed as a function because its
  // index is looked up again at each adjustment.
  TColunaFixa(QTableView *aGrade, const QString &aCampo, std::function<int()> aColuna)
      : QObject(aGrade), fGrade(aGrade), fColuna(std::move(aColuna)) {
    fFixa = new QTableView(aGrade);
    fFixa->setObjectName(QStringLiteral("grdColunaFixa"));
    fFixa->setModel(aGrade->model());
    fFixa->setSelectionModel(aGrade->selectionModel());
    fFixa->setFocusPolicy(Qt::NoFocus);
    fFixa->setSelectionBehavior(QAbstractItemView::SelectRows);
    fFixa->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fFixa->verticalHeader()->hide();
    // Row heights must equal the grid's, otherwise the two views would drift apart vertically and
    // a status would appear beside the wrong invoice.
    fFixa->verticalHeader()->setDefaultSectionSize(aGrade->verticalHeader()->defaultSectionSize());
    fFixa->horizontalHeader()->setMinimumHeight(aGrade->horizontalHeader()->minimumHeight());
    fFixa->horizontalHeader()->setHighlightSections(false);
    fFixa->horizontalHeader()->setStretchLastSection(true);
    fFixa->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fFixa->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fFixa->setStyleSheet(aGrade->styleSheet());
    fFixa->setFrameShape(QFrame::NoFrame);
    fFixa->setProperty("campo", aCampo);
    // The vertical scroll bars are tied in both directions, so the wheel works over either view.
    // This does not loop: setValue with the value already held emits no signal.
    connect(aGrade->verticalScrollBar(), &QScrollBar::valueChanged, fFixa->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(fFixa->verticalScrollBar(), &QScrollBar::valueChanged, aGrade->verticalScrollBar(),
            &QScrollBar::setValue);
    // A double click on the fixed column is re-emitted as the grid's own. The index can be passed
    // on unchanged because both views use the same model.
    connect(fFixa, &QTableView::doubleClicked, aGrade,
            [this](const QModelIndex &aIndice) { emit fGrade->doubleClicked(aIndice); });
    // A model reset rebuilds the header sections, which loses the hidden-column setup, and a
    // resized or scrolled grid needs a new width or visibility. Each of these therefore goes
    // through doAjusta.
    connect(aGrade->model(), &QAbstractItemModel::modelReset, this, [this] { doAjusta(); });
    connect(aGrade->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { doAjusta(); });
    connect(aGrade->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { doAjusta(); });
    aGrade->installEventFilter(this);
    doAjusta();
  }
  bool eventFilter(QObject *, QEvent *aEvento) override {
    // The overlay's height comes from the grid's viewport, so it has to be recomputed when the
    // grid is resized or first shown. Returning false lets the grid still handle the event itself.
    if (aEvento->type() == QEvent::Resize || aEvento->type() == QEvent::Show) doAjusta();
    return false;
  }
  QTableView *Fixa() const { return fFixa; }

private:
  // Brings the overlay in line with the grid's present state and can be called at any time. It
  // hides the overlay when there is no model or the column is not found, and otherwise sets
  // columns, visibility, place and scroll position in that order.
  void doAjusta() {
    const int coluna = fColuna();
    QAbstractItemModel *modelo = fGrade->model();
    if (!modelo || coluna < 0) {
      fFixa->hide();
      return;
    }
    for (int c = 0; c < modelo->columnCount(); ++c)
      fFixa->setColumnHidden(c, c != coluna);
    // Only needed once the column has scrolled out of sight.
    const bool rolada = fGrade->horizontalScrollBar()->value() > 0;
    // At scroll position 0 the real column is in view, since the form moves it to the first place,
    // and the overlay would merely duplicate it.
    fFixa->setVisible(rolada);
    if (!rolada) return;
    const int largura = fGrade->columnWidth(coluna);
    // Coordinates are relative to the grid, so the frame width is skipped on both axes. With a
    // frame of 1, a column of 140, a header of 30 and a viewport of 400, the overlay sits at 1,1
    // and measures 140 by 430, which leaves the horizontal scroll bar uncovered.
    fFixa->setGeometry(fGrade->frameWidth(), fGrade->frameWidth(), largura,
                       fGrade->horizontalHeader()->height() + fGrade->viewport()->height());
    fFixa->verticalScrollBar()->setValue(fGrade->verticalScrollBar()->value());
    fFixa->raise();
  }
  QTableView *fGrade;
  QTableView *fFixa;
  std::function<int()> fColuna;
};

const QColor COR_AUTORIZAR(22, 160, 133), COR_CANCELAR(234, 32, 39), COR_DANFE(41, 128, 185),
    COR_EMAIL(20, 58, 116), COR_CLONAR(127, 140, 141);

} // namespace

TfrmNfeConsulta::TfrmNfeConsulta(QWidget *aPai) : TfrmPadraoConsulta(aPai) {
  setObjectName(QStringLiteral("frmNfeConsulta"));
  doDefineTitulo(QStringLiteral("NOTA FISCAL ELETRÔNICA"));
  doDefineDicaPesquisa(QStringLiteral("DIGITE O Nº DA NF-E OU RAZÃO SOCIAL DO CLIENTE"));
  doAdicionaBotao(QStringLiteral("Autorizar"), COR_AUTORIZAR, [this] { doAcao(TAcaoNfe::Autorizar); }, 100);
  doAdicionaBotao(QStringLiteral("Cancelar"), COR_CANCELAR, [this] { doAcao(TAcaoNfe::Cancelar); }, 92);
  doAdicionaBotao(QStringLiteral("DANFE"), COR_DANFE, [this] { doAcao(TAcaoNfe::Danfe); }, 80);
  doAdicionaBotao(QStringLiteral("E-mail"), COR_EMAIL, [this] { doAcao(TAcaoNfe::Email); }, 80);
  doAdicionaBotao(QStringLiteral("Clonar"), COR_CLONAR, [this] { doAcao(TAcaoNfe::Clonar); }, 80);
  // A row shows only the buttons its status allows.
  const struct {
    const char *Botao;
    TAcaoNfe Acao;
  } botoes[] = {{"Editar", TAcaoNfe::Editar},       {"Excluir", TAcaoNfe::Excluir},
                {"Autorizar", TAcaoNfe::Autorizar}, {"Cancelar", TAcaoNfe::Cancelar},
                {"DANFE", TAcaoNfe::Danfe},         {"E-mail", TAcaoNfe::Email},
                {"Clonar", TAcaoNfe::Clonar}};
  // The texts must match the button captions exactly, as they are the key by which a button is
  // found. "Editar" and "Excluir" are not added above, so they have to come from the base form.
  // The action is captured by copy because the array is local to the constructor.
  for (const auto &b : botoes)
    doDefineVisibilidadeBotao(QString::fromLatin1(b.Botao), [acao = b.Acao](TTabelaMemoria *t, int aLinha) {
      return TRegrasConsultaNfe::IsDisponivel(acao, LetraDaLinha(t, aLinha));
    });
  TColunaGrade situacao(QStringLiteral("SITUACAO"), QStringLiteral("Situação"), 140, Qt::AlignCenter);
  // A letter with no known label is shown as it is, so an unexpected status remains visible in the
  // grid instead of turning into a blank cell.
  situacao.Exibicao = [](const QVariant &aValor) {
    const QString letra = aValor.toString().trimmed().toUpper();
    const QString rotulo = RotuloStatusNfe(StatusNfeDaLetra(letra));
    return rotulo.isEmpty() ? letra : rotulo;
  };
  doAdicionaColuna(situacao);
  doAdicionaColuna({QStringLiteral("NUMERO"), QStringLiteral("Número"), 80,
                    Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("000000")});
  doAdicionaColuna({QStringLiteral("NOME"), QStringLiteral("Cliente"), 300});
  doAdicionaColuna({QStringLiteral("VL_TOTAL_NF"), QStringLiteral("Valor Total"), 120,
                    Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("R$ ##,##0.00")});
  doAdicionaColuna({QStringLiteral("DHRECBTO"), QStringLiteral("Data Emissão"), 150});
  doAdicionaColuna({QStringLiteral("CHAVE_ACESSO"), QStringLiteral("Chave de Acesso"), 340});
  // The status colours paint the status cell only.
  Modelo()->doDefineEstiloLinha(
      [](TTabelaMemoria *t, int aLinha) {
        const QString letra = LetraDaLinha(t, aLinha);
        return std::make_pair(TRegrasConsultaNfe::CorFundo(letra), TRegrasConsultaNfe::CorTexto(letra));
      },
      {QStringLiteral("SITUACAO")});
  // "Situação" comes first, before the button columns; the grid is rebuilt on every search.
  auto primeiro = [this] {
    const int coluna = Modelo()->ColunaCampo(QStringLiteral("SITUACAO"));
    QHeaderView *cabecalho = grdRegistro()->horizontalHeader();
    if (coluna >= 0 && cabecalho->visualIndex(coluna) != 0)
      cabecalho->moveSection(cabecalho->visualIndex(coluna), 0);
  };
  primeiro();
  // Connected before TColunaFixa makes its own modelReset connection. Qt calls slots in connection
  // order, so the column is back in first place by the time the overlay is adjusted.
  connect(Modelo(), &QAbstractItemModel::modelReset, this, primeiro);
  new TColunaFixa(grdRegistro(), QStringLiteral("SITUACAO"),
                  [this] { return Modelo()->ColunaCampo(QStringLiteral("SITUACAO")); });

  edtQtdeRegistros = new QSpinBox(this);
  edtQtdeRegistros->setObjectName(QStringLiteral("edtQtdeRegistros"));
  edtQtdeRegistros->setRange(1, 100000);
  // Set before valueChanged is connected, so the initial 100 does not start a search while the
  // form is still being built.
  edtQtdeRegistros->setValue(100);
  edtQtdeRegistros->setPrefix(QStringLiteral("Qtde Registros: "));
  edtQtdeRegistros->setMinimumHeight(38);
  connect(edtQtdeRegistros, &QSpinBox::valueChanged, this, [this] { doPesquisar(); });

  mnuOutrasAcoes = new QMenu(this);
  mnuOutrasAcoes->setObjectName(QStringLiteral("mnuOutrasAcoes"));
  // Builds a menu entry that runs through doAcao, so the row and status checks apply to it even
  // when the entry was left enabled.
  auto item = [this](const char *aNome, const QString &aTexto, TAcaoNfe aAcao) {
    QAction *a = mnuOutrasAcoes->addAction(aTexto);
    a->setObjectName(QString::fromLatin1(aNome));
    connect(a, &QAction::triggered, this, [this, aAcao] { doAcao(aAcao); });
    return a;
  };
  actEnviarCartaCorrecao = item("actEnviarCartaCorrecao", QStringLiteral("Enviar Carta de Correção"), TAcaoNfe::CartaCorrecao);
  actImprimirCartaCorrecao = mnuOutrasAcoes->addAction(QStringLiteral("Imprimir Carta Correção"));
  actImprimirCartaCorrecao->setObjectName(QStringLiteral("actImprimirCartaCorrecao"));
  // Printing the correction letter has no action code of its own: it borrows CartaCorrecao's
  // availability. Since it does not pass through doAcao, it repeats the empty-list and status
  // checks and the doExecutaProtegido wrapper here.
  connect(actImprimirCartaCorrecao, &QAction::triggered, this, [this] {
    if (cdsRegistro->IsVazia() || !TRegrasConsultaNfe::IsDisponivel(TAcaoNfe::CartaCorrecao, Letra())) return;
    doExecutaProtegido([this] {
      dmNFe().doConfiguraNFe();
      dmNFe().doCarregarXMLEvento(Inteiro(cdsRegistro, "NUMERO"), Inteiro(cdsRegistro, "SERIE"),
                                  Texto(cdsRegistro, "AMBIENTE"), QStringLiteral("CCE"));
    });
  });
  mnuOutrasAcoes->addSeparator();
  actConsultarNFe = item("actConsultarNFe", QStringLiteral("Consultar NF-e"), TAcaoNfe::ConsultarNfe);
  actConsultarNFeSefaz = item("actConsultarNFeSefaz", QStringLiteral("Consultar NF-e na SEFAZ"), TAcaoNfe::ConsultarNfeSefaz);
  actConsultarEventos = item("actConsultarEventos", QStringLiteral("Consultar Eventos NF-e"), TAcaoNfe::ConsultarEventos);
  mnuOutrasAcoes->addSeparator();
  actImprimirCancelamento = item("actImprimirCancelamento", QStringLiteral("Imprimir Evento Cancelamento"), TAcaoNfe::ImprimirCancelamento);
  actInutilizar = item("actInutilizar", QStringLiteral("Inutilizar Numeração"), TAcaoNfe::Inutilizar);
  actValidarOnline = item("actValidarOnline", QStringLiteral("Validar NFe Online"), TAcaoNfe::ValidarOnline);
  actExportarXml = item("actExportarXml", QStringLiteral("Exportar XML"), TAcaoNfe::ExportarXml);
  mnuOutrasAcoes->addSeparator();
  actStatusSefaz = item("actStatusSefaz", QStringLiteral("Status SEFAZ"), TAcaoNfe::StatusSefaz);
  actAjusteSuporte = item("actAjusteSuporte", QStringLiteral("Ajuste Suporte Técnico"), TAcaoNfe::AjusteSuporte);
  connect(mnuOutrasAcoes, &QMenu::aboutToShow, this, [this] { doAtualizaAcoes(); });

  btnOutrasAcoes = doAdicionaBotaoCabecalho(QStringLiteral("btnOutrasAcoes"), QStringLiteral("OUTRAS AÇÕES"),
                                            QColor(0x14, 0x3A, 0x74), [this] {
                                              doAtualizaAcoes();
                                              mnuOutrasAcoes->popup(btnOutrasAcoes->mapToGlobal(
                                                  QPoint(0, btnOutrasAcoes->height())));
                                            });
  doAdicionaJuntoPesquisa(edtQtdeRegistros);
  // Moves the table's cursor to the row picked in the grid. Letra, doExecuta and doDanfe read the
  // current record, so without this step an action would hit a different invoice from the
  // highlighted one. An invalid index, with no current row, just refreshes the menu.
  if (grdRegistro()->selectionModel())
    connect(grdRegistro()->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &i) {
              if (i.isValid()) doPosicionaLinha(i.row());
              doAtualizaAcoes();
            });
}

// Gives the status of the current record trimmed and in upper case, so it compares directly with
// literals such as "A". An empty list gives an empty string, which doAtualizaAcoes takes as "no
// row".
QString TfrmNfeConsulta::Letra() const {
  if (cdsRegistro->IsVazia()) return QString();
  return Texto(cdsRegistro, "SITUACAO").trimmed().toUpper();
}

void TfrmNfeConsulta::doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) {
  // The spin box value limits the rows fetched; 100, the box's starting value, stands in while the
  // box does not exist.
  TServiceNfe::doConsultar(aTermo, aCDS, edtQtdeRegistros ? edtQtdeRegistros->value() : 100);
  // Queued so that the menu state is worked out after the running search has returned to the event
  // loop, when the table and its current record have settled.
  QMetaObject::invokeMethod(this, [this] { doAtualizaAcoes(); }, Qt::QueuedConnection);
}

void TfrmNfeConsulta::doExcluirRegistro(TTabelaMemoria *aCDS) {
  // Only an invoice still being typed may go; an authorized or sent one is a fiscal record.
  if (Texto(aCDS, "SITUACAO").trimmed().toUpper() != QLatin1String("A"))
    throw EVelarix(QStringLiteral("Somente NF-e em DIGITAÇÃO pode ser excluída !"));
  // The four key values are copied first, so both deletions work with the same invoice whatever
  // happens to the table's cursor in between.
  const int numero = Inteiro(aCDS, "NUMERO"), serie = Inteiro(aCDS, "SERIE");
  const QString ambiente = Texto(aCDS, "AMBIENTE");
  const int empresa = Inteiro(aCDS, "ID_EMPRESA");
  // Items go before the invoice they belong to. If this call throws, the invoice itself is not
  // touched and the deletion can be tried again.
  TServiceNfeItem::doExcluirItensNFe(numero, serie, ambiente, empresa);
  TServiceNfe::doExcluir(numero, serie, ambiente, empresa);
}

// A refused permission makes doExecutaProtegido return false and nothing opens. While fIncluindo
// is set, doCriaCadastro skips its status test: a new invoice has nothing to do with the row that
// happens to be selected.
void TfrmNfeConsulta::doIncluir() {
  if (Tdm::IsCriado() && !doExecutaProtegido([] { dm().doVerificaPermissao(); })) return;
  fIncluindo = true;
  TfrmPadraoConsulta::doIncluir();
  fIncluindo = false;
}

// Makes the entry window for both inclusion and editing. For editing, the selected invoice must be
// in status "A"; an empty list has an empty letter and is refused in the same way.
TfrmPadraoCadastro *TfrmNfeConsulta::doCriaCadastro() {
  if (!fIncluindo && Letra() != QLatin1String("A")) {
    TfrmWindowsAlert::doExibeDialogWarning(QStringLiteral("ALERTA"),
                                           QStringLiteral("Somente NF-e em DIGITAÇÃO pode ser alterada !"));
    // The user has already been told why, so this exception ends the operation without a second
    // message; IsAbortSilencioso is how handlers recognise it.
    throw EAbortSilencioso();
  }
  TdmNFe &m = dmNFe();
  // The emitter has to be loaded before its CRT is read, since the window needs the tax regime
  // from cdsEmissor before it is shown.
  m.doCarregaEmissor();
  auto *janela = new TfrmNfeCadastro(this);
  janela->fCrt = m.cdsEmissor->FieldByName(QStringLiteral("CRT"))->AsInteger();
  janela->fPreencheTagsRTC = m.IsPreencheTagsRTC();
  return janela;
}

// Fills a blank row with the defaults of a new invoice. The steps depend on each other: the
// environment decides the series, and company, series and environment together decide the number.
void TfrmNfeConsulta::doNovoRegistro(TTabelaMemoria *aCDS) {
  TdmNFe &m = dmNFe();
  m.doCarregaEmissor();
  const auto emissor = [&m](const char *aCampo) { return m.cdsEmissor->FieldByName(QString::fromLatin1(aCampo)); };
  const int empresa = dmDados()->fIdEmpresaEmissora;
  // Anything but production counts as homologation, for the number as for the row.
  const QString ambiente = emissor("WS_TIPO_AMBIENTE")->AsString().trimmed().toUpper() == QLatin1String("P")
                               ? QStringLiteral("P")
                               : QStringLiteral("H");
  const int serie = TServiceNfe::SerieEmissor(ambiente, emissor("SERIE")->AsInteger(),
                                              emissor("SERIE_INICIAL")->AsInteger());
  // The number is counted in the series the invoice is stored under.
  const int numero = TServiceNfe::doGeraNumeroNfe(empresa, serie, ambiente);
  // Read once, so that issue and departure times start out identical.
  const QDateTime agora = Agora();
  const std::pair<const char *, QVariant> valores[] = {
      {"ID_EMPRESA", empresa},        {"SERIE", serie},
      {"NUMERO", numero},             {"AMBIENTE", ambiente},
      {"SITUACAO", QStringLiteral("A")}, {"DT_EMISSAO", agora},
      {"DTHR_SAIDA", agora},          {"TIPO_NFE", 1},
      {"TIPO_EMISSAO", 1},            {"FINALIDADE", 1},
      {"FORMA_PAGAMENTO", 0},         {"TIPOFRETE", QStringLiteral("1")},
      {"DESTINO_OPERACAO", 0},        {"CLIENTE_CONSUMIDOR_FINAL", 0},
      {"VOL_PESOLIQUIDO", 0},         {"USAR_ENDERECO_ENTREGA", 0},
      {"VL_DESCONTO", 0},             {"CODIGO_NUMERICO", NovoCodigoNumerico()}};
  for (const auto &[campo, valor] : valores)
    if (TCampo *c = aCDS->FindField(QString::fromLatin1(campo))) c->doAtribui(valor);
}

// Enables the menu entries that depend on the row's status. StatusSefaz, Inutilizar and
// ValidarOnline need no row and stay enabled; for the remaining entries doAcao makes the check
// when they are clicked.
void TfrmNfeConsulta::doAtualizaAcoes() {
  const QString l = Letra();
  const bool linha = !l.isEmpty();
  actEnviarCartaCorrecao->setEnabled(linha && TRegrasConsultaNfe::IsDisponivel(TAcaoNfe::CartaCorrecao, l));
  actImprimirCartaCorrecao->setEnabled(actEnviarCartaCorrecao->isEnabled());
  actConsultarNFe->setEnabled(linha && TRegrasConsultaNfe::IsDisponivel(TAcaoNfe::ConsultarNfe, l));
  actConsultarNFeSefaz->setEnabled(linha && TRegrasConsultaNfe::IsDisponivel(TAcaoNfe::ConsultarNfeSefaz, l));
  actConsultarEventos->setEnabled(linha && TRegrasConsultaNfe::IsDisponivel(TAcaoNfe::ConsultarEventos, l));
  actImprimirCancelamento->setEnabled(linha && TRegrasConsultaNfe::IsDisponivel(TAcaoNfe::ImprimirCancelamento, l));
}

bool TfrmNfeConsulta::IsOnline(const QString &aServico) {
  // An empty function counts as offline; calling it would throw std::bad_function_call. Callers
  // return at once on false, as the user has already seen the message.
  if (VerificaSefaz && VerificaSefaz(aServico)) return true;
  TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), QStringLiteral("SEM CONEXÃO COM A INTERNET !"));
  return false;
}

bool TfrmNfeConsulta::event(QEvent *aEvento) {
  const bool r = TfrmPadraoConsulta::event(aEvento);
  // Notices are shown when the user comes back to this window. The call is queued so that the
  // modal warning opens after the event has been handled, not from inside it. Closing the warning
  // activates the window again and brings one more call, which shows nothing if no notices are
  // waiting.
  if (aEvento->type() == QEvent::WindowActivate || aEvento->type() == QEvent::Show)
    QMetaObject::invokeMethod(this, [this] { doMostraAvisosEmail(); }, Qt::QueuedConnection);
  return r;
}

void TfrmNfeConsulta::doMostraAvisosEmail() {
  const QStringList avisos = TFilaEmailNfe::doRetiraAvisos();
  if (!avisos.isEmpty())
    TfrmWindowsAlert::doExibeDialogWarning(QStringLiteral("E-MAIL NÃO ENVIADO"),
                                           avisos.join(QStringLiteral("\r\n\r\n")));
}

// Single entry point for buttons and menu items. Four actions can run without a selected invoice;
// the others end silently when the list is empty or the status forbids them. The check is repeated
// here because the button or menu state may be older than the current record.
void TfrmNfeConsulta::doAcao(TAcaoNfe aAcao) {
  const bool semLinha = aAcao == TAcaoNfe::Incluir || aAcao == TAcaoNfe::StatusSefaz ||
                        aAcao == TAcaoNfe::Inutilizar || aAcao == TAcaoNfe::ValidarOnline;
  if (!semLinha && cdsRegistro->IsVazia()) return;
  if (!semLinha && !TRegrasConsultaNfe::IsDisponivel(aAcao, Letra())) return;
  doExecutaProtegido([this, aAcao] { doExecuta(aAcao); });
}

// Runs the action already admitted by doAcao. Errors are left to propagate to the
// doExecutaProtegido there, so a throw inside a case also skips what follows it, such as the
// refresh.
void TfrmNfeConsulta::doExecuta(TAcaoNfe aAcao) {
  TdmNFe &m = dmNFe();
  // Actions without a row do reach this point, hence 0, 0 and an empty environment for an empty
  // list. The keys are copied up front because doPesquisar reloads the table they come from.
  const int numero = cdsRegistro->IsVazia() ? 0 : Inteiro(cdsRegistro, "NUMERO");
  const int serie = cdsRegistro->IsVazia() ? 0 : Inteiro(cdsRegistro, "SERIE");
  const QString ambiente = cdsRegistro->IsVazia() ? QString() : Texto(cdsRegistro, "AMBIENTE");
  // The check returns nothing that is used here, so it stops an action by throwing. It therefore
  // has to be the first step of a case, before any question, window or transmission.
  auto gate = [] { dm().doVerificaPermissao(); };
  switch (aAcao) {
  case TAcaoNfe::Autorizar: {
    gate();
    if (!IsOnline(QStringLiteral("NFeAutorizacao"))) return;
    if (TfrmWindowsAlert::doExibeConfirmation(QStringLiteral("CONFIRMAÇÃO"),
                                              QStringLiteral("DESEJA AUTORIZAR ESSA NF-E ?")) != mrYes)
      return;
    try {
      // An invoice in "A" is prepared and sent. One in a different status that still allows this
      // action is looked up at SEFAZ instead, so that it is not sent a second time.
      if (Letra() == QLatin1String("A"))
        m.doPreparaAutorizaNFe(numero, serie, ambiente, Inteiro(cdsRegistro, "ID_PESSOA"));
      else
        m.doConsultaNFeTimeout(numero, serie, ambiente);
    } catch (...) {
      // A failed authorization may still have changed the stored status, so the list is refreshed
      // before the error goes on to be shown.
      doPesquisar();
      throw;
    }
    doPesquisar();
    return;
  }
  case TAcaoNfe::Cancelar: {
    gate();
    const QDateTime agora = Agora();
    const QDateTime dh = cdsRegistro->FieldByName(QStringLiteral("DHRECBTO"))->AsDateTime();
    // A passed deadline brings a warning but does not end the action: the cancellation window
    // opens all the same, with the same reading of the clock that was used for the test.
    if (TRegrasConsultaNfe::IsPrazoCancelamentoVencido(dh, agora))
      TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ATENÇÃO !"),
                                            TRegrasConsultaNfe::TextoPrazoCancelamento());
    TfrmNfeCancelamento janela(LinhaDe(cdsRegistro), agora, this);
    janela.exec();
    doPesquisar();
    return;
  }
  case TAcaoNfe::Danfe:
    doDanfe();
    return;
  case TAcaoNfe::Email: {
    gate();
    // EMAIL is optional in the list's table. Without it the window gets an empty address and falls
    // back to the emitter's.
    TfrmNfeEmailCliente janela(numero, serie, Texto(cdsRegistro, "NOME"),
                               cdsRegistro->FindField(QStringLiteral("EMAIL")) ? Texto(cdsRegistro, "EMAIL") : QString(),
                               this);
    janela.exec();
    return;
  }
  case TAcaoNfe::Clonar: {
    gate();
    if (TfrmWindowsAlert::doExibeConfirmation(
            QStringLiteral("CONFIRMAÇÃO"),
            QStringLiteral("DESEJA CLONAR A NF-e %1 ?").arg(numero, 6, 10, QLatin1Char('0'))) != mrYes)
      return;
    const int novo = TServiceNfe::doClonarNFe(numero, serie, ambiente);
    TfrmWindowsAlert::doExibeDialogSuccess(
        QStringLiteral("AVISO"),
        QStringLiteral("NF-E %1 GERADA COM SUCESSO !").arg(novo, 6, 10, QLatin1Char('0')));
    doPesquisar();
    return;
  }
  case TAcaoNfe::CartaCorrecao: {
    gate();
    TfrmNfeCartaCorrecao janela(LinhaDe(cdsRegistro), this);
    if (janela.exec() == QDialog::Accepted) doPesquisar();
    return;
  }
  case TAcaoNfe::ConsultarNfe:
    if (!IsOnline(QStringLiteral("NfeConsultaProtocolo"))) return;
    if (Texto(cdsRegistro, "CHAVE_ACESSO").trimmed().isEmpty())
      throw EVelarix(QStringLiteral("Essa NF-e ainda não possui CHAVE DE ACESSO !"));
    m.doConsultaStatusNFe(Texto(cdsRegistro, "CHAVE_ACESSO").trimmed());
    return;
  case TAcaoNfe::ConsultarNfeSefaz:
    if (!IsOnline(QStringLiteral("NfeConsultaProtocolo"))) return;
    // Unlike the query by access key above, this one works from number, series and environment,
    // and the list is reloaded after it so that a changed status shows.
    m.doConsultaNFeTimeout(numero, serie, ambiente);
    doPesquisar();
    return;
  case TAcaoNfe::ConsultarEventos: {
    TfrmNfeHistoricoEventos janela(LinhaDe(cdsRegistro), this);
    janela.exec();
    return;
  }
  case TAcaoNfe::ImprimirCancelamento:
    m.doConfiguraNFe();
    m.doCarregarXMLEvento(numero, serie, ambiente, QStringLiteral("CANC"));
    return;
  case TAcaoNfe::Inutilizar: {
    gate();
    TfrmNfeInutilizacao janela(this);
    janela.exec();
    return;
  }
  case TAcaoNfe::ValidarOnline: {
    const QString endereco = TValidacaoOnlineNfe::Endereco();
    QString motivo;
    // The browser is tested before the row: without it the user can still open the page, which
    // needs no invoice. Past this point the XML is required, so an empty list is an error here
    // even though doAcao let the action through.
    if (!TfrmNfeValidacaoOnline::IsNavegadorDisponivel(&motivo)) {
      // No embedded browser here: say why and offer the page in the system browser.
      if (TfrmWindowsAlert::doExibeConfirmation(
              QStringLiteral("VALIDAÇÃO ONLINE"),
              motivo + QStringLiteral("\r\n\r\nDeseja abrir a página do validador no navegador "
                                      "do sistema ?\r\n") +
                  endereco) == mrYes)
        QDesktopServices::openUrl(QUrl(endereco));
      return;
    }
    if (cdsRegistro->IsVazia()) throw EVelarix(QStringLiteral("Selecione a NF-e a validar !"));
    const QString xml = TValidacaoOnlineNfe::doXMLParaValidacao(
        numero, serie, ambiente, Inteiro(cdsRegistro, "ID_PESSOA"));
    TfrmNfeValidacaoOnline janela(xml, endereco, this);
    janela.exec();
    return;
  }
  case TAcaoNfe::ExportarXml: {
    const QString arquivo = QFileDialog::getSaveFileName(
        this, QStringLiteral("Exportar XML"),
        QStringLiteral("%1.xml").arg(numero, 6, 10, QLatin1Char('0')), QStringLiteral("XML (*.xml)"));
    // An empty name means the save dialog was cancelled, which is not an error.
    if (arquivo.isEmpty()) return;
    m.doExportarXMLNFe(numero, serie, Inteiro(cdsRegistro, "ID_PESSOA"), ambiente, arquivo, Letra());
    return;
  }
  case TAcaoNfe::StatusSefaz:
    if (!IsOnline(QStringLiteral("NfeStatusServico"))) return;
    m.doConsultaStatusSEFAZ();
    return;
  case TAcaoNfe::AjusteSuporte: {
    TfrmAjusteSuporteTecnico janela(cdsRegistro, this);
    if (janela.exec() == QDialog::Accepted) doPesquisar();
    return;
  }
  // Incluir, Editar and Excluir have no case here; the form handles them through doIncluir,
  // doCriaCadastro and doExcluirRegistro.
  default:
    return;
  }
}

// Prints according to the status. "D" is refused with a message, "A" is built from the data typed
// so far, "E" and "C" are printed from the stored XML, and other letters do nothing.
void TfrmNfeConsulta::doDanfe() {
  TdmNFe &m = dmNFe();
  const QString l = Letra();
  const int numero = Inteiro(cdsRegistro, "NUMERO"), serie = Inteiro(cdsRegistro, "SERIE");
  const QString ambiente = Texto(cdsRegistro, "AMBIENTE");
  if (l == QLatin1String("D"))
    throw EVelarix(QStringLiteral("NOTA FISCAL DENEGADA NÃO PODE SER IMPRESSA !"));
  if (l == QLatin1String("A")) {
    // A draft has no stored XML to print, so the document is put together on the spot. The order
    // matters: configure, load the data, fill the document, sign and validate it, then print.
    dm().doVerificaPermissao();
    m.doConfiguraNFe();
    m.doCarregaDadosPreenchimentoNFe(numero, serie, ambiente, Inteiro(cdsRegistro, "ID_PESSOA"));
    m.doPreencherDadosNFe();
    m.doAssinaValidaPreenchimentoNFe();
    m.OvraNFeDANFEFR.MostraPreview = true;
    m.OvraNFeDANFEFR.ImprimirDANFE();
    return;
  }
  if (l != QLatin1String("E") && l != QLatin1String("C")) return;
  m.doConfiguraNFe();
  // The report object belongs to the shared module and keeps its watermark between calls. It is
  // therefore cleared after printing, on success and on error alike; otherwise the next valid
  // invoice would come out marked as cancelled.
  if (l == QLatin1String("C")) m.OvraNFeDANFEFR.MarcaDaguaMSG = QStringLiteral("NOTA FISCAL\r\nCANCELADA");
  // The list of loaded invoices is shared too. Without clearing it, invoices left from an earlier
  // operation would stay beside this one.
  m.OvraNFe.NotasFiscais.Clear();
  m.OvraNFe.NotasFiscais.LoadFromString(
      TServiceNfe::doRetornaXMLNFePorChave(Texto(cdsRegistro, "CHAVE_ACESSO").trimmed()));
  m.OvraNFeDANFEFR.MostraPreview = true;
  try {
    m.OvraNFeDANFEFR.ImprimirDANFE();
  } catch (...) {
    m.OvraNFeDANFEFR.MarcaDaguaMSG.clear();
    throw;
  }
  m.OvraNFeDANFEFR.MarcaDaguaMSG.clear();
  // For a cancelled invoice the cancellation event follows the DANFE, through the same call that
  // the ImprimirCancelamento action makes.
  if (l == QLatin1String("C")) m.doCarregarXMLEvento(numero, serie, ambiente, QStringLiteral("CANC"));
}

// ------------------------------------------------------------------------------ client e-mail

TfrmNfeEmailCliente::TfrmNfeEmailCliente(int aNumero, int aSerie, const QString &aCliente,
                                         const QString &aEmailCliente, QWidget *aPai)
    : QDialog(aPai), fNumero(aNumero), fSerie(aSerie) {
  setObjectName(QStringLiteral("frmNfeEmailCliente"));
  setWindowTitle(QStringLiteral("ENVIAR NF-E VIA E-MAIL"));
  // The title shows in the frame's bar.
  auto *layout = Moldura::doMolduraDialogo(this);
  auto *form = new QFormLayout();
  auto *lblNumero = new QLabel(QStringLiteral("%1").arg(aNumero, 6, 10, QLatin1Char('0')), this);
  lblNumero->setObjectName(QStringLiteral("lblNumero"));
  auto *lblCliente = new QLabel(aCliente, this);
  lblCliente->setObjectName(QStringLiteral("lblCliente"));
  form->addRow(QStringLiteral("Nº NF-e"), lblNumero);
  form->addRow(QStringLiteral("Cliente"), lblCliente);
  edtDestinatario = new QLineEdit(this);
  edtDestinatario->setObjectName(QStringLiteral("edtDestinatario"));
  edtCopia = new QLineEdit(this);
  edtCopia->setObjectName(QStringLiteral("edtCopia"));
  edtDestinatario->setMinimumWidth(420);
  form->addRow(QStringLiteral("E-mail do Destinatário"), edtDestinatario);
  form->addRow(QStringLiteral("E-mail Cópia ( mais emails, separar com \";\" )"), edtCopia);
  layout->addLayout(form);
  auto *nota = new QLabel(QStringLiteral("1 - O e-mail será enviado com 2 anexos (DANFE em PDF e o XML)\r\n"
                                         "2 - Se existirem PDFs de Cartas de Correção ou Cancelamento também serão enviados"),
                          this);
  nota->setObjectName(QStringLiteral("lblNota"));
  layout->addWidget(nota);
  btnEnviar = new QPushButton(QStringLiteral("ENVIAR"), this);
  btnEnviar->setObjectName(QStringLiteral("btnEnviar"));
  btnEnviar->setMinimumHeight(36);
  btnEnviar->setStyleSheet(QStringLiteral("background: #10AC84; color: white; font-weight: bold;"));
  layout->addWidget(btnEnviar);
  connect(btnEnviar, &QPushButton::clicked, this, [this] { doEnviar(); });

  dmNFe().doCarregaEmissor();
  const QString emailEmissor = dmNFe().cdsEmissor->FieldByName(QStringLiteral("EMAIL"))->AsString().trimmed();
  // With a customer address the message goes to the customer and the emitter gets the copy.
  // Without one it is addressed to the emitter and the copy stays blank. A value made up of spaces
  // counts as no address. Both fields remain editable.
  if (!aEmailCliente.trimmed().isEmpty()) {
    edtDestinatario->setText(aEmailCliente.trimmed());
    edtCopia->setText(emailEmissor);
  } else {
    edtDestinatario->setText(emailEmissor);
  }
}

// Errors are caught here because this runs from a button's signal, and exceptions must not travel
// through Qt's event loop. The window closes on success alone, so after an error the typed
// addresses are still there for another try.
void TfrmNfeEmailCliente::doEnviar() {
  try {
    if (edtDestinatario->text().trimmed().isEmpty())
      throw EVelarix(QStringLiteral("Informe o E-mail do DESTINATÁRIO !"));
    TdmNFe &m = dmNFe();
    m.doCarregaEmissor();
    m.doEnviarEmailAutomatico(fNumero, fSerie,
                              m.cdsEmissor->FieldByName(QStringLiteral("WS_TIPO_AMBIENTE"))->AsString(),
                              QString(), edtCopia->text(), edtDestinatario->text());
    TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("AVISO"), QStringLiteral("E-mail enviado com sucesso !"));
    accept();
  } catch (const std::exception &e) {
    if (IsAbortSilencioso(e)) return;
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
  }
}

// ------------------------------------------------------------------------------ support

TfrmAjusteSuporteTecnico::TfrmAjusteSuporteTecnico(TTabelaMemoria *aLinha, QWidget *aPai)
    : QDialog(aPai) {
  setObjectName(QStringLiteral("frmAjusteSuporteTecnico"));
  setWindowTitle(QStringLiteral("[SUPORTE TÉCNICO] - AJUSTE INTERNO PARA NF-e COM ERRO"));
  // Number, series, status, return code and key are kept as they were when the window opened.
  // doGravar passes them along with the edited values, so the stored invoice can still be
  // identified after its key has been changed in the editor.
  fNumero = Inteiro(aLinha, "NUMERO");
  fSerie = Inteiro(aLinha, "SERIE");
  fCStat = Inteiro(aLinha, "CSTAT");
  fSituacao = Texto(aLinha, "SITUACAO").trimmed().toUpper();
  fChaveAtual = Texto(aLinha, "CHAVE_ACESSO");
  auto *layout = Moldura::doMolduraDialogo(this);
  auto *form = new QFormLayout();
  const QString amarelo = QStringLiteral("background: #FFF9C4;");
  auto campo = [this, form](const char *aNome, const QString &aRotulo, bool aSomenteLeitura) {
    auto *e = new QLineEdit(this);
    e->setObjectName(QString::fromLatin1(aNome));
    e->setReadOnly(aSomenteLeitura);
    form->addRow(aRotulo, e);
    return e;
  };
  edtNumero = campo("edtNumero", QStringLiteral("Nº NF-e"), true);
  edtChaveAtual = campo("edtChaveAtual", QStringLiteral("Chave de Acesso Atual"), true);
  cbxStatusSefaz = new QComboBox(this);
  cbxStatusSefaz->setObjectName(QStringLiteral("cbxStatusSefaz"));
  // Editable, so the three entries are suggestions. It also lets setCurrentText below show a code
  // outside the list, such as 204; a fixed list would ignore it.
  cbxStatusSefaz->setEditable(true);
  cbxStatusSefaz->addItems({QStringLiteral("0"), QStringLiteral("100"), QStringLiteral("302")});
  cbxStatusSefaz->setStyleSheet(amarelo);
  form->addRow(QStringLiteral("Status SEFAZ"), cbxStatusSefaz);
  edtChave = campo("edtChave", QStringLiteral("Chave de Acesso"), false);
  edtChave->setStyleSheet(amarelo);
  cbxSituacao = new QComboBox(this);
  cbxSituacao->setObjectName(QStringLiteral("cbxSituacao"));
  cbxSituacao->addItems(TAjusteSuporteNfe::Situacoes());
  cbxSituacao->setStyleSheet(amarelo);
  form->addRow(QStringLiteral("Situação"), cbxSituacao);
  mmoXML = new QPlainTextEdit(this);
  mmoXML->setObjectName(QStringLiteral("mmoXML"));
  mmoXML->setStyleSheet(amarelo);
  mmoXML->setMinimumSize(560, 160);
  form->addRow(QStringLiteral("XML"), mmoXML);
  edtSenha = campo("edtSenha", QStringLiteral("Senha Suporte Técnico"), false);
  edtSenha->setEchoMode(QLineEdit::Password);
  edtSenha->setStyleSheet(amarelo);
  layout->addLayout(form);
  layout->addWidget(new QLabel(QStringLiteral("- Todos os campos são Obrigatórios\r\n- Preencha os campos em Amarelo"), this));
  btnGravar = new QPushButton(QStringLiteral("GRAVAR"), this);
  btnGravar->setObjectName(QStringLiteral("btnGravar"));
  btnGravar->setMinimumHeight(36);
  btnGravar->setStyleSheet(QStringLiteral("background: #10AC84; color: white; font-weight: bold;"));
  layout->addWidget(btnGravar);
  connect(btnGravar, &QPushButton::clicked, this, [this] { doGravar(); });

  edtNumero->setText(QStringLiteral("%1").arg(fNumero, 6, 10, QLatin1Char('0')));
  edtChaveAtual->setText(fChaveAtual);
  edtChave->setText(fChaveAtual);
  cbxStatusSefaz->setCurrentText(QString::number(fCStat));
  // Works by position, so the entries must stay in the order Situacoes() returns them; doGravar
  // hands back the index and not the text.
  cbxSituacao->setCurrentIndex(TAjusteSuporteNfe::IndiceDaLetra(fSituacao));
  try {
    const QString xml = TServiceNfe::doRetornaXMLNFePorChave(fChaveAtual);
    // Raised and caught within this same block, so a missing XML and a failed query are reported
    // alike. Neither stops the window from opening: the XML box is just left blank for the text to
    // be pasted in.
    if (xml.trimmed().isEmpty()) throw EVelarix(QStringLiteral("XML não encontrado !"));
    mmoXML->setPlainText(xml);
  } catch (const std::exception &e) {
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"),
                                          QStringLiteral("[CONSULTAR XML NF-E POR CHAVE] ") +
                                              MensagemDaExcecao(e));
  }
}

// Passes the values from opening time first, then the password and the edited ones. Nothing is
// validated here; a refusal arrives as an exception and leaves the window open with its contents.
void TfrmAjusteSuporteTecnico::doGravar() {
  try {
    TAjusteSuporteNfe::doGravar(fNumero, fSerie, fSituacao, fCStat, fChaveAtual, edtSenha->text(),
                                cbxSituacao->currentIndex(), cbxStatusSefaz->currentText(),
                                edtChave->text(), mmoXML->toPlainText());
    accept();
  } catch (const std::exception &e) {
    const QString msg = MensagemDaExcecao(e);
    // An error text may carry its own dialog title before a bar: "AVISO|Texto" has the bar at 5
    // and shows "Texto" under "AVISO". With no bar, or with one in first position, the whole
    // message appears under "ERRO".
    const int p = msg.indexOf(QLatin1Char('|'));
    TfrmWindowsAlert::doExibeDialogDanger(p > 0 ? msg.left(p) : QStringLiteral("ERRO"),
                                          p > 0 ? msg.mid(p + 1) : msg);
  }
}

// Ties the form's name to a function that creates it, so the list can be opened by name. The name
// is the same as the objectName set in the constructor, and the new window belongs to the parent
// it is given.
VELARIX_FORMULARIO("frmNfeConsulta", [](QWidget *d) -> QWidget * { return new TfrmNfeConsulta(d); });
