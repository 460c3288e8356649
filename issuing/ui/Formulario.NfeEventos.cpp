/*
 * Runs the dialogs that cancel an invoice, correct it by letter, void a range of numbers and list
 * an invoice's events. The button handlers work inside Protegido, which turns a thrown error into
 * a message and leaves the window open; accept() closes a window only after the data module's call
 * has returned. The emitter behind dmNFe() is shared state, so the sending paths reload it through
 * AmbienteEmissor before reading its environment. Typed texts pass through doTextoEvento before
 * they are measured or sent. Printing from a table first moves that table to the row chosen in the
 * grid.
 */
#include "issuing/ui/Formulario.NfeEventos.h"

#include "core/Helper.Excecao.h"
#include "db/Tabela.Memoria.h"
#include "issuing/DataModule.Nfe.h"
#include "issuing/Service.Nfe.h"
#include "issuing/Service.NfeEvento.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"
#include "widgets/Helper.Moldura.h"

#include <QDate>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

// dmNFe() is called only when the check runs, so initializing this static object does not touch
// the data module.
std::function<bool(const QString &)> TDialogosEventoNfe::VerificaSefaz =
    [](const QString &aServico) { return dmNFe().IsSefazAcessivel(aServico); };

// Measures the text as doTextoEvento returns it, not as typed, because the send methods measure
// and pass on that same form. A result of 12 characters reports 3 missing; exactly 15 counts as
// complete, in step with their size() < 15 checks.
QString TDialogosEventoNfe::TextoContador(const QString &aTexto) {
  const int n = int(TdmNFe::doTextoEvento(aTexto).size());
  if (n <= 0) return QStringLiteral("* Faltam 15 caracteres no Motivo");
  if (n >= 15) return QStringLiteral("* Motivo já possui os 15 caracteres obrigatórios");
  return QStringLiteral("* Falta(m) %1 caractere(s) no Motivo").arg(15 - n);
}

namespace {
// Qt does not support exceptions that leave a slot, so handlers run whole inside this wrapper. The
// caller cannot tell a caught error from success, so whatever depends on success, such as
// accept(), has to stand inside aAcao after the call that may throw.
template <class F> void Protegido(F &&aAcao) {
  try {
    aAcao();
  } catch (const std::exception &e) {
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
  }
}

// Cancellations and correction letters both go to the event reception service.
bool TemInternet() {
  // Calling an empty std::function throws, so it is tested first; without a check installed the
  // answer is "no connection".
  if (TDialogosEventoNfe::VerificaSefaz &&
      TDialogosEventoNfe::VerificaSefaz(QStringLiteral("RecepcaoEvento")))
    return true;
  TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"),
                                        QStringLiteral("SEM CONEXÃO COM A INTERNET !"));
  // The user has already been told, so callers simply return and the typed text stays in the
  // dialog.
  return false;
}

QString AmbienteEmissor() {
  // Loads the emitter again on each call, so the environment is not read from whatever an earlier
  // action left in cdsEmissor. Callers stay inside Protegido, where a failed load ends in the
  // error dialog.
  dmNFe().doCarregaEmissor();
  return dmNFe().cdsEmissor->FieldByName(QStringLiteral("WS_TIPO_AMBIENTE"))->AsString();
}

// The parent owns the label, and the object name lets findChild reach it.
QLabel *Rotulo(const QString &aNome, const QString &aTexto, QWidget *aPai) {
  auto *l = new QLabel(aTexto, aPai);
  l->setObjectName(aNome);
  return l;
}

QPushButton *Botao(const QString &aNome, const QString &aTexto, QWidget *aPai) {
  auto *b = new QPushButton(aTexto, aPai);
  b->setObjectName(aNome);
  return b;
}

// Number, key and client of the row.
void Cabecalho(QVBoxLayout *aLayout, const TLinhaNfe &aLinha, QWidget *aPai) {
  auto *form = new QFormLayout;
  // Pads to at least six digits without cutting longer numbers: 123 shows as 000123, 1234567 stays
  // as it is.
  form->addRow(QStringLiteral("Número:"),
               Rotulo(QStringLiteral("lblNumero"),
                      QStringLiteral("%1").arg(aLinha.Numero, 6, 10, QLatin1Char('0')), aPai));
  form->addRow(QStringLiteral("Chave de Acesso:"), Rotulo(QStringLiteral("lblChave"), aLinha.Chave, aPai));
  form->addRow(QStringLiteral("Cliente:"), Rotulo(QStringLiteral("lblCliente"), aLinha.Cliente, aPai));
  aLayout->addLayout(form);
}

// Shows only the listed fields of aTabela, in the listed order and with their titles.
void MostraColunas(QTableView *aGrade, TTabelaMemoria *aTabela,
                   const QList<QPair<QString, QString>> &aColunas) {
  // A field that the table lacks is skipped here and again in the ordering below, so the list may
  // name more than the query brought.
  for (const auto &[campo, titulo] : aColunas)
    if (TCampo *c = aTabela->FindField(campo)) c->Titulo = titulo;
  aGrade->setModel(new TModeloTabela(aTabela, aGrade));
  for (int i = 0; i < aTabela->QtdeCampos(); ++i) {
    // The table's names are put in capitals before the comparison, so aColunas must spell its
    // names in capitals too; otherwise the column stays hidden.
    const QString nome = aTabela->Campo(i)->Nome().toUpper();
    bool mostra = false;
    for (const auto &par : aColunas) mostra = mostra || par.first == nome;
    aGrade->setColumnHidden(i, !mostra);
  }
  // Advances only for fields that exist, which leaves no gaps. The visual index is asked again for
  // each move because the previous move shifted the others: with fields A, B, C and the list C, A,
  // moving C from 2 to 0 gives C, A, B, and A is then found at 1.
  int posicao = 0;
  for (const auto &par : aColunas)
    if (TCampo *c = aTabela->FindField(par.first))
      aGrade->horizontalHeader()->moveSection(
          aGrade->horizontalHeader()->visualIndex(c->Indice()), posicao++);
  aGrade->resizeColumnsToContents();
  aGrade->horizontalHeader()->setStretchLastSection(true);
}

QPlainTextEdit *Memo(const QString &aNome, QWidget *aPai) {
  auto *m = new QPlainTextEdit(aPai);
  m->setObjectName(aNome);
  m->setMinimumHeight(90);
  return m;
}
} // namespace

// ------------------------------------------------------------------------------ cancellation

TfrmNfeCancelamento::TfrmNfeCancelamento(const TLinhaNfe &aLinha, const QDateTime &aAberturaEm,
                                         QWidget *aPai)
    : QDialog(aPai), fLinha(aLinha) {
  setObjectName(QStringLiteral("frmNfeCancelamento"));
  setWindowTitle(QStringLiteral("CANCELAMENTO NF-E"));
  setModal(true);
  resize(640, 380);
  auto *layout = Moldura::doMolduraDialogo(this);
  Cabecalho(layout, aLinha, this);
  layout->addWidget(new QLabel(QStringLiteral("Informe o Motivo do Cancelamento"), this));
  mmoMotivo = Memo(QStringLiteral("mmoMotivo"), this);
  layout->addWidget(mmoMotivo);
  // Filled by hand once, since textChanged does not fire until the memo is edited.
  lblContador = Rotulo(QStringLiteral("lblContador"), TDialogosEventoNfe::TextoContador(QString()), this);
  layout->addWidget(lblContador);
  lblAvisoPrazo = Rotulo(QStringLiteral("lblAvisoPrazo"),
                         QStringLiteral("** Cancelamento está fora do prazo legal, cabe ao ESTADO "
                                        "aceitar o cancelamento **"),
                         this);
  lblAvisoPrazo->setStyleSheet(QStringLiteral("color: #C00000; font-weight: bold;"));
  lblAvisoPrazo->setVisible(false);
  layout->addWidget(lblAvisoPrazo);
  auto *botoes = new QHBoxLayout;
  btnCancelarNFe = Botao(QStringLiteral("btnCancelarNFe"), QStringLiteral("CANCELAR NF-E"), this);
  btnImprimir = Botao(QStringLiteral("btnImprimir"), QStringLiteral("IMPRIMIR"), this);
  botoes->addStretch();
  botoes->addWidget(btnImprimir);
  botoes->addWidget(btnCancelarNFe);
  layout->addLayout(botoes);

  // Runs only if the deadline test below starts it; each tick flips the warning, so it shows for
  // one second and hides for the next.
  tmrPisca = new QTimer(this);
  tmrPisca->setObjectName(QStringLiteral("tmrPisca"));
  tmrPisca->setInterval(1000);
  connect(tmrPisca, &QTimer::timeout, this,
          [this] { lblAvisoPrazo->setVisible(!lblAvisoPrazo->isVisible()); });
  // More than 23 whole hours after the authorization: the state decides.
  if (aLinha.DhRecbto.isValid() && aLinha.DhRecbto.secsTo(aAberturaEm) / 3600 > 23) {
    // The integer division drops the started hour: 86,399 seconds give 23 and no warning, 86,400
    // give 24 and the warning. An invoice without a valid receipt time gets none. The test uses
    // the opening time, so a dialog left open does not start warning later.
    lblAvisoPrazo->setVisible(true);
    tmrPisca->start();
  }
  connect(mmoMotivo, &QPlainTextEdit::textChanged, this, [this] {
    lblContador->setText(TDialogosEventoNfe::TextoContador(mmoMotivo->toPlainText()));
  });
  connect(btnCancelarNFe, &QPushButton::clicked, this, [this] { doCancelar(); });
  connect(btnImprimir, &QPushButton::clicked, this, [this] {
    Protegido([this] {
      // The module is configured before it loads the event. The environment is the one carried by
      // the list row, not the emitter's present setting.
      dmNFe().doConfiguraNFe();
      dmNFe().doCarregarXMLEvento(fLinha.Numero, fLinha.Serie, fLinha.Ambiente, QStringLiteral("CANC"));
    });
  });
}

// Checks the connection first, then the length of the reason, then sends. A missing connection, a
// short reason or an exception from the module skips accept(), so the reason can be corrected and
// sent again.
void TfrmNfeCancelamento::doCancelar() {
  Protegido([this] {
    if (!TemInternet()) return;
    const QString texto = TdmNFe::doTextoEvento(mmoMotivo->toPlainText());
    if (texto.size() < 15)
      throw EVelarix(QStringLiteral("Informe o MOTIVO com 15 caracteres ou mais !"));
    dmNFe().doAutorizarCancelamento(fLinha.Numero, fLinha.Serie, AmbienteEmissor(), texto);
    accept();
  });
}

// ------------------------------------------------------------------------------ correction letter

TfrmNfeCartaCorrecao::TfrmNfeCartaCorrecao(const TLinhaNfe &aLinha, QWidget *aPai)
    : QDialog(aPai), fLinha(aLinha) {
  setObjectName(QStringLiteral("frmNfeCartaCorrecao"));
  setWindowTitle(QStringLiteral("CARTA DE CORREÇÃO"));
  setModal(true);
  resize(720, 480);
  auto *layout = Moldura::doMolduraDialogo(this);
  Cabecalho(layout, aLinha, this);
  layout->addWidget(new QLabel(
      QStringLiteral("Informe o Texto da Correção ( NÃO APAGAR O CONTEÚDO CASO EXISTA )"), this));
  mmoCorrecao = Memo(QStringLiteral("mmoCorrecao"), this);
  layout->addWidget(mmoCorrecao);
  auto *notas = Rotulo(
      QStringLiteral("lblNotas"),
      QStringLiteral("O registro de uma nova Carta de Correção substituiu a Carta de Correção "
                     "anterior, assim a nova Carta de Correção deve conter todas as correções a "
                     "serem consideradas.\n\nA Carta de Correção não pode corrigir: as variáveis "
                     "que determinam o valor do imposto (base de cálculo, alíquota, diferença de "
                     "preço, quantidade, valor da operação ou da prestação); a correção de dados "
                     "cadastrais que implique mudança do remetente ou do destinatário; a data de "
                     "emissão ou de saída."),
      this);
  notas->setWordWrap(true);
  layout->addWidget(notas);
  auto *botoes = new QHBoxLayout;
  btnEnviar = Botao(QStringLiteral("btnEnviar"), QStringLiteral("ENVIAR"), this);
  btnImprimir = Botao(QStringLiteral("btnImprimir"), QStringLiteral("IMPRIMIR"), this);
  botoes->addStretch();
  botoes->addWidget(btnImprimir);
  botoes->addWidget(btnEnviar);
  layout->addLayout(botoes);
  connect(btnEnviar, &QPushButton::clicked, this, [this] { doEnviar(); });
  connect(btnImprimir, &QPushButton::clicked, this, [this] {
    Protegido([this] {
      dmNFe().doConfiguraNFe();
      // Uses the emitter's environment, as the pre-fill and the sending of the letter do, so all
      // three look at letters of the same environment.
      dmNFe().doCarregarXMLEvento(fLinha.Numero, fLinha.Serie, AmbienteEmissor(), QStringLiteral("CCE"));
    });
  });
}

void TfrmNfeCartaCorrecao::showEvent(QShowEvent *aEvento) {
  QDialog::showEvent(aEvento);
  if (fPreenchido) return;
  // Set before the load, so a later show event neither overwrites what the user typed nor retries
  // a load that failed.
  fPreenchido = true;
  Protegido([this] {
    TTabelaMemoria t;
    TServiceNfeEvento::doCapturaHistoricoCCE(fLinha.Numero, fLinha.Serie, &t, AmbienteEmissor());
    t.First();
    // The old text is offered for editing because a new letter replaces the previous one and must
    // repeat its corrections. Without an earlier letter the memo stays empty.
    if (!t.IsVazia()) mmoCorrecao->setPlainText(t.FieldByName(QStringLiteral("OBSERVACAO"))->AsString());
  });
}

// Sends the whole memo, including the earlier corrections left in it. Exactly 15 characters pass,
// since only a size below 15 is refused.
void TfrmNfeCartaCorrecao::doEnviar() {
  Protegido([this] {
    if (!TemInternet()) return;
    const QString texto = TdmNFe::doTextoEvento(mmoCorrecao->toPlainText());
    if (texto.size() < 15)
      throw EVelarix(QStringLiteral("Informe o MOTIVO com mais de 15 caracteres !"));
    dmNFe().doAutorizarCartaCorrecao(fLinha.Numero, fLinha.Serie, AmbienteEmissor(), texto);
    accept();
  });
}

// ------------------------------------------------------------------------------ voiding

TfrmNfeInutilizacao::TfrmNfeInutilizacao(QWidget *aPai)
    : QDialog(aPai), cdsHistorico(new TTabelaMemoria(this)) {
  setObjectName(QStringLiteral("frmNfeInutilizacao"));
  setWindowTitle(QStringLiteral("INUTILIZAR NUMERAÇÃO NF-E"));
  setModal(true);
  resize(760, 460);
  auto *layout = Moldura::doMolduraDialogo(this);
  pgcPaginas = new QTabWidget(this);
  pgcPaginas->setObjectName(QStringLiteral("pgcPaginas"));
  layout->addWidget(pgcPaginas);

  auto *pagina = new QWidget(pgcPaginas);
  pagina->setObjectName(QStringLiteral("tabInutilizacao"));
  auto *form = new QFormLayout(pagina);
  // Zero is allowed as the "not filled in" value, which doEnviar refuses. The upper limit is
  // enforced by the spin box itself, so a series above 999 cannot be entered.
  auto spin = [pagina](const char *aNome, int aMax) {
    auto *s = new QSpinBox(pagina);
    s->setObjectName(QString::fromLatin1(aNome));
    s->setRange(0, aMax);
    return s;
  };
  edtAno = spin("edtAno", 9999);
  edtSerie = spin("edtSerie", 999);
  edtNumInicial = spin("edtNumInicial", 999999999);
  edtNumFinal = spin("edtNumFinal", 999999999);
  mmoMotivo = Memo(QStringLiteral("mmoMotivo"), pagina);
  lblContador = Rotulo(QStringLiteral("lblContador"), TDialogosEventoNfe::TextoContador(QString()), pagina);
  form->addRow(QStringLiteral("Ano:"), edtAno);
  form->addRow(QStringLiteral("Série:"), edtSerie);
  form->addRow(QStringLiteral("Nº Inicial:"), edtNumInicial);
  form->addRow(QStringLiteral("Nº Final:"), edtNumFinal);
  form->addRow(QStringLiteral("Motivo:"), mmoMotivo);
  form->addRow(QString(), lblContador);
  pgcPaginas->addTab(pagina, QStringLiteral("Inutilização"));

  auto *historico = new QWidget(pgcPaginas);
  historico->setObjectName(QStringLiteral("tabHistorico"));
  auto *hl = new QVBoxLayout(historico);
  grdHistorico = new QTableView(historico);
  grdHistorico->setObjectName(QStringLiteral("grdHistorico"));
  grdHistorico->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdHistorico->setEditTriggers(QAbstractItemView::NoEditTriggers);
  hl->addWidget(grdHistorico);
  // Has to remain the second tab: doAtualizaImprimir tests for index 1, and showEvent returns to
  // index 0.
  pgcPaginas->addTab(historico, QStringLiteral("Histórico de Inutilização"));

  auto *botoes = new QHBoxLayout;
  btnImprimir = Botao(QStringLiteral("btnImprimir"), QStringLiteral("IMPRIMIR"), this);
  btnEnviar = Botao(QStringLiteral("btnEnviar"), QStringLiteral("ENVIAR"), this);
  botoes->addStretch();
  botoes->addWidget(btnImprimir);
  botoes->addWidget(btnEnviar);
  layout->addLayout(botoes);

  connect(mmoMotivo, &QPlainTextEdit::textChanged, this, [this] {
    lblContador->setText(TDialogosEventoNfe::TextoContador(mmoMotivo->toPlainText()));
  });
  // Connected only after the tabs and buttons exist. Adding the first tab already emits
  // currentChanged, and doAtualizaImprimir would then use btnImprimir before it is set.
  connect(pgcPaginas, &QTabWidget::currentChanged, this, [this] { doAtualizaImprimir(); });
  connect(btnEnviar, &QPushButton::clicked, this, [this] { doEnviar(); });
  connect(btnImprimir, &QPushButton::clicked, this, [this] {
    Protegido([this] {
      const QModelIndex atual = grdHistorico->currentIndex();
      // The grid row serves directly as the table position, which holds as long as the grid is not
      // sorted on its own. With no current row the first one is printed; the button is hidden
      // while the table is empty.
      cdsHistorico->doPosiciona(atual.isValid() ? atual.row() : 0);
      dmNFe().doImprimeInutilizacao(cdsHistorico->FieldByName(QStringLiteral("XML"))->AsString());
    });
  });
  doAtualizaImprimir();
}

// Runs in full at each showing, so the history is queried again and year and series return to
// their defaults.
void TfrmNfeInutilizacao::showEvent(QShowEvent *aEvento) {
  QDialog::showEvent(aEvento);
  pgcPaginas->setCurrentIndex(0);
  Protegido([this] {
    dmNFe().doCarregaEmissor();
    TServiceNfeInutilizacao::doConsultaInutilizacao(cdsHistorico);
    // The year is kept with two digits (as the request carries it); the history shows it whole.
    if (TCampo *ano = cdsHistorico->FindField(QStringLiteral("ANO"))) {
      for (int i = 0; i < cdsHistorico->RecordCount(); ++i) {
        cdsHistorico->doPosiciona(i);
        // Null years stay null, and values from 100 up are taken as whole already. A stored 24
        // becomes 2024, the reverse of the % 100 in doEnviar.
        if (ano->IsNulo() || ano->AsInteger() >= 100) continue;
        cdsHistorico->Edit();
        ano->doAtribui(2000 + ano->AsInteger());
        cdsHistorico->Post();
      }
      cdsHistorico->doConfirmaAlteracoes();
      // The loop leaves the table on its last row, so it is moved back to the first.
      if (!cdsHistorico->IsVazia()) cdsHistorico->First();
    }
    static const QList<QPair<QString, QString>> colunas = {
        {"DTHRRECBTO", "Data/Hora"}, {"ANO", "Ano"},     {"NUM_INICIAL", "Nº Inicial"},
        {"NUM_FINAL", "Nº Final"},   {"SERIE", "Série"}, {"PROTOCOLO", "Protocolo"},
        {"JUSTIFICATIVA1", "Motivo"}};
    MostraColunas(grdHistorico, cdsHistorico, colunas);
    // Stands after the query in the same guarded block: if the query throws, year and series keep
    // their previous values, which are 0 at the first showing.
    edtAno->setValue(QDate::currentDate().year());
    // The series the emitter's invoices are issued under in its environment.
    TTabelaMemoria *emissor = dmNFe().cdsEmissor;
    edtSerie->setValue(TServiceNfe::SerieEmissor(
        emissor->FieldByName(QStringLiteral("WS_TIPO_AMBIENTE"))->AsString(),
        emissor->FieldByName(QStringLiteral("SERIE"))->AsInteger(),
        emissor->FieldByName(QStringLiteral("SERIE_INICIAL"))->AsInteger()));
  });
  // Needed even when the tab did not change, because the query may have filled or emptied the
  // history. It stands outside Protegido so that it also runs after a failed load.
  doAtualizaImprimir();
}

void TfrmNfeInutilizacao::doAtualizaImprimir() {
  // Printing takes its XML from a history row, so the button needs both the history page and at
  // least one row.
  btnImprimir->setVisible(pgcPaginas->currentIndex() == 1 && !cdsHistorico->IsVazia());
}

void TfrmNfeInutilizacao::doEnviar() {
  Protegido([this] {
    if (edtAno->value() <= 0) throw EVelarix(QStringLiteral("Informe o ANO !"));
    if (edtSerie->value() <= 0) throw EVelarix(QStringLiteral("Informe a SÉRIE !"));
    if (edtNumInicial->value() <= 0) throw EVelarix(QStringLiteral("Informe o NÚMERO INICIAL !"));
    if (edtNumFinal->value() <= 0) throw EVelarix(QStringLiteral("Informe o NÚMERO FINAL !"));
    // Equal ends pass, so a single number can be voided, such as 57 to 57.
    if (edtNumInicial->value() > edtNumFinal->value())
      throw EVelarix(QStringLiteral("NÚMERO INICIAL deve ser menor que o NÚMERO FINAL !"));
    const QString texto = TdmNFe::doTextoEvento(mmoMotivo->toPlainText());
    if (texto.size() < 15)
      throw EVelarix(QStringLiteral("Informe o MOTIVO com mais de 15 caracteres !"));
    // The year goes out with two digits, 2024 as 24. The final number is passed before the initial
    // one; both are plain integers, so swapping them would still compile.
    dmNFe().doAutorizarInutilizacao(edtSerie->value(), edtAno->value() % 100, texto, AmbienteEmissor(),
                                    edtNumFinal->value(), edtNumInicial->value());
    accept();
  });
}

// ------------------------------------------------------------------------------ event history

TfrmNfeHistoricoEventos::TfrmNfeHistoricoEventos(const TLinhaNfe &aLinha, QWidget *aPai)
    : QDialog(aPai), cdsEventos(new TTabelaMemoria(this)), fLinha(aLinha) {
  setObjectName(QStringLiteral("frmNfeHistoricoEventos"));
  setWindowTitle(QStringLiteral("HISTÓRICO DE EVENTOS NF-E"));
  setModal(true);
  resize(760, 420);
  auto *layout = Moldura::doMolduraDialogo(this);
  Cabecalho(layout, aLinha, this);
  grdEventos = new QTableView(this);
  grdEventos->setObjectName(QStringLiteral("grdEventos"));
  grdEventos->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdEventos->setEditTriggers(QAbstractItemView::NoEditTriggers);
  layout->addWidget(grdEventos);
  auto *botoes = new QHBoxLayout;
  btnImprimir = Botao(QStringLiteral("btnImprimir"), QStringLiteral("IMPRIMIR"), this);
  botoes->addStretch();
  botoes->addWidget(btnImprimir);
  layout->addLayout(botoes);
  // Loaded in the constructor, so an error message appears before the dialog itself does.
  // Protegido returns normally after it, and the print button below is still connected.
  Protegido([this] {
    TServiceNfeEvento::doConsultarEventosNfe(fLinha.Numero, fLinha.Serie, cdsEventos, fLinha.Ambiente);
    static const QList<QPair<QString, QString>> colunas = {{"DESCRICAO", "Tipo de Evento"},
                                                           {"SEQUENCIA", "Sequência"},
                                                           {"PROTOCOLO", "Protocolo"},
                                                           {"DTHRRECBTO", "Data Recibo"},
                                                           {"OBSERVACAO1", "Observação"}};
    MostraColunas(grdEventos, cdsEventos, colunas);
  });
  connect(btnImprimir, &QPushButton::clicked, this, [this] {
    Protegido([this] {
      QString tipo;
      if (!cdsEventos->IsVazia()) {
        // The table must stand on the chosen row before TIPO is read, because the type decides
        // which event is loaded. Without a current row the first event is used.
        const QModelIndex atual = grdEventos->currentIndex();
        cdsEventos->doPosiciona(atual.isValid() ? atual.row() : 0);
        tipo = cdsEventos->FieldByName(QStringLiteral("TIPO"))->AsString();
      }
      dmNFe().doConfiguraNFe();
      dmNFe().doCarregarXMLEvento(fLinha.Numero, fLinha.Serie, fLinha.Ambiente, tipo);
    });
  });
}

// Registers the voiding dialog under its class name, with the given owner as its parent. It can be
// built from a parent alone, whereas the other dialogs here need an invoice row.
VELARIX_FORMULARIO("TfrmNfeInutilizacao", [](QWidget *aDono) -> QWidget * {
  return new TfrmNfeInutilizacao(aDono);
});
