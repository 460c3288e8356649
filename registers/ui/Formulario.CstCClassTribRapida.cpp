/*
 * Lets the user narrow a list of classifications with four filters and pick one row. Each filter
 * change runs doPesquisar, which refills cdsConsulta; the grid reads that table through a model
 * and a colouring proxy. Moving the selection moves the table's current row, and this shared
 * position is what doConfirmar tests and the caller reads after acceptance. The table belongs to
 * the dialog, so the chosen values must be read before the dialog is destroyed.
 */
#include "registers/ui/Formulario.CstCClassTribRapida.h"

#include "core/Helper.Excecao.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.CstCClassTrib.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// Inactive classifications drawn in light red.
class TModeloInativos : public QIdentityProxyModel {
public:
  using QIdentityProxyModel::QIdentityProxyModel;
  // Not owned. Has to be set before the grid paints; while it is null the proxy adds no colour.
  TTabelaMemoria *Tabela = nullptr;
  // The proxy's row number can be used directly on the table because an identity proxy keeps the
  // order of its source. A sorting or filtering proxy in between would colour the wrong rows.
  QVariant data(const QModelIndex &aIndice, int aPapel) const override {
    if (aPapel == Qt::BackgroundRole && Tabela) {
      const TCampo *status = Tabela->FindField(QStringLiteral("STATUS"));
      if (status && Tabela->ValorLinha(aIndice.row(), status->Indice()).toInt() == 0)
        return QColor(255, 205, 205);
    }
    return QIdentityProxyModel::data(aIndice, aPapel);
  }
};

// Builds one filter box. The upper-case handler listens to textEdited, which setText does not
// emit, so replacing the text inside it does not call it again. setText moves the cursor to the
// end, hence the saved position: typing "x" in the middle of "ABC" leaves the cursor just after
// the new "X".
QLineEdit *Filtro(QWidget *aPai, const QString &aNome, const QString &aDica, bool aMaiusculas) {
  auto *e = new QLineEdit(aPai);
  e->setObjectName(aNome);
  e->setPlaceholderText(aDica);
  if (aMaiusculas)
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString &t) {
      if (t != t.toUpper()) {
        const int pos = e->cursorPosition();
        e->setText(t.toUpper());
        e->setCursorPosition(pos);
      }
    });
  return e;
}

// Field name and heading of the columns left visible. The headings hold accented letters and are
// read as UTF-8 in doPesquisar, whereas the field names are plain Latin-1.
const char *const COLUNAS[][2] = {{"CST", "CST"},
                                  {"DESCRICAO_CST", "Descrição CST"},
                                  {"CCLASSTRIB", "CClasstrib"},
                                  {"NOME_CCLASSTRIB", "Nome CClasstrib"}};
} // namespace

TfrmConsultaRapidaCClasstrib::TfrmConsultaRapidaCClasstrib(QWidget *aPai) : QDialog(aPai) {
  setObjectName(QStringLiteral("frmConsultaRapidaCClasstrib"));
  setWindowTitle(QStringLiteral("Consulta de CST e CClassTrib"));
  setWindowFlag(Qt::FramelessWindowHint);
  setModal(true);
  resize(900, 520);
  cdsConsulta = new TTabelaMemoria(this);

  auto *raiz = new QVBoxLayout(this);
  raiz->setContentsMargins(0, 0, 0, 0);
  auto *topo = new QWidget(this);
  topo->setObjectName(QStringLiteral("pnlTopo"));
  topo->setStyleSheet(QStringLiteral("background:#1e3a5f; color:white;"));
  auto *linhaTopo = new QHBoxLayout(topo);
  auto *titulo = new QLabel(QStringLiteral("Consulta de CST e CClassTrib"), topo);
  titulo->setObjectName(QStringLiteral("lblTitulo"));
  titulo->setStyleSheet(QStringLiteral("font-weight:bold; font-size:14px;"));
  imgFechar = new QLabel(QStringLiteral("✕"), topo);
  imgFechar->setObjectName(QStringLiteral("imgFechar"));
  imgFechar->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so the closing mark is served by eventFilter.
  imgFechar->installEventFilter(this);
  linhaTopo->addWidget(titulo);
  linhaTopo->addStretch();
  linhaTopo->addWidget(imgFechar);
  raiz->addWidget(topo);

  auto *conteudo = new QVBoxLayout;
  conteudo->setContentsMargins(12, 8, 12, 12);
  auto *filtros = new QHBoxLayout;
  edtCst = Filtro(this, QStringLiteral("edtCst"), QStringLiteral("CST"), false);
  edtCClasstrib =
      Filtro(this, QStringLiteral("edtCClasstrib"), QStringLiteral("CClasstrib"), false);
  edtDescricaoCst =
      Filtro(this, QStringLiteral("edtDescricaoCst"), QStringLiteral("Descrição CST"), true);
  edtNomeCClasstrib =
      Filtro(this, QStringLiteral("edtNomeCClasstrib"), QStringLiteral("Nome CClasstrib"), true);
  edtCst->setMaximumWidth(90);
  edtCClasstrib->setMaximumWidth(120);
  for (QLineEdit *e : {edtCst, edtCClasstrib, edtDescricaoCst, edtNomeCClasstrib}) {
    filtros->addWidget(e);
    // textChanged also fires for text set by code, so doDefineCst starts a search too when it
    // changes the text.
    connect(e, &QLineEdit::textChanged, this, [this] { doPesquisar(); });
  }
  conteudo->addLayout(filtros);

  grdConsulta = new QTableView(this);
  grdConsulta->setObjectName(QStringLiteral("grdConsulta"));
  auto *modelo = new TModeloTabela(cdsConsulta, this);
  auto *cores = new TModeloInativos(this);
  cores->Tabela = cdsConsulta;
  cores->setSourceModel(modelo);
  grdConsulta->setModel(cores);
  grdConsulta->setSelectionBehavior(QAbstractItemView::SelectRows);
  grdConsulta->setSelectionMode(QAbstractItemView::SingleSelection);
  grdConsulta->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grdConsulta->verticalHeader()->hide();
  grdConsulta->horizontalHeader()->setStretchLastSection(true);
  connect(grdConsulta, &QTableView::doubleClicked, this, [this] { doConfirmar(); });
  // setModel gives the view a new selection model, so this connection must come after it. It keeps
  // the table on the highlighted row; without it doConfirmar would test, and the caller would
  // read, another row.
  connect(grdConsulta->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex &i) {
            if (i.isValid()) cdsConsulta->doPosiciona(i.row());
          });
  conteudo->addWidget(grdConsulta, 1);

  auto *rodape = new QHBoxLayout;
  rodape->addStretch();
  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setMinimumWidth(110);
  connect(btnOk, &QPushButton::clicked, this, [this] { doConfirmar(); });
  rodape->addWidget(btnOk);
  conteudo->addLayout(rodape);
  raiz->addLayout(conteudo, 1);
}

// Locking sets the box both read-only and disabled; passing false undoes both, so the same dialog
// can be unlocked again.
void TfrmConsultaRapidaCClasstrib::doDefineCst(const QString &aCst, bool aTravar) {
  edtCst->setText(aCst);
  edtCst->setReadOnly(aTravar);
  edtCst->setEnabled(!aTravar);
}

// Reruns the query with the four filter texts and then sets up the grid again. Errors end in a
// dialog here, since the method is called from signal handlers and from showEvent.
void TfrmConsultaRapidaCClasstrib::doPesquisar() {
  try {
    TServiceCstCClassTrib::doConsultaFull(edtCst->text(), edtDescricaoCst->text(), cdsConsulta,
                                          edtNomeCClasstrib->text(), edtCClasstrib->text());
    // All columns are hidden first and only those in COLUNAS shown again. STATUS thus stays in the
    // table for the colouring and for doConfirmar without being displayed, and a listed field
    // absent from the result is skipped.
    for (int c = 0; c < cdsConsulta->QtdeCampos(); ++c)
      grdConsulta->setColumnHidden(c, true);
    for (const auto &coluna : COLUNAS)
      if (TCampo *campo = cdsConsulta->FindField(QString::fromLatin1(coluna[0]))) {
        campo->Titulo = QString::fromUtf8(coluna[1]);
        grdConsulta->setColumnHidden(campo->Indice(), false);
      }
    if (const TCampo *c = cdsConsulta->FindField(QStringLiteral("CST")))
      grdConsulta->setColumnWidth(c->Indice(), 60);
    if (const TCampo *c = cdsConsulta->FindField(QStringLiteral("DESCRICAO_CST")))
      grdConsulta->setColumnWidth(c->Indice(), 260);
    if (const TCampo *c = cdsConsulta->FindField(QStringLiteral("CCLASSTRIB")))
      grdConsulta->setColumnWidth(c->Indice(), 90);
    // First places the table itself on row 0, so its position does not depend on selectRow causing
    // a currentRowChanged signal.
    if (!cdsConsulta->IsVazia()) {
      cdsConsulta->First();
      grdConsulta->selectRow(0);
    }
  } catch (const std::exception &e) {
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
  }
}

// Reached from the button and from a double click. An empty result does nothing and keeps the
// dialog open. A null STATUS, or a result without the field, is accepted; only an explicit 0 is
// refused.
void TfrmConsultaRapidaCClasstrib::doConfirmar() {
  if (cdsConsulta->IsVazia()) return;
  const TCampo *status = cdsConsulta->FindField(QStringLiteral("STATUS"));
  if (status && !status->IsNulo() && status->AsInteger() == 0) {
    TfrmWindowsAlert::doExibeDialogWarning(QStringLiteral("ALERTA !"),
                                           QStringLiteral("Registro está INATIVO."));
    return;
  }
  accept();
}

// Searches at each showing, so the list is filled even when no filter was preset and no
// textChanged came.
void TfrmConsultaRapidaCClasstrib::showEvent(QShowEvent *aEvento) {
  QDialog::showEvent(aEvento);
  doPesquisar();
}

// Releasing the mouse on the closing mark rejects the dialog and consumes the event; everything
// else goes on to QDialog.
bool TfrmConsultaRapidaCClasstrib::eventFilter(QObject *aObjeto, QEvent *aEvento) {
  if (aObjeto == imgFechar && aEvento->type() == QEvent::MouseButtonRelease) {
    reject();
    return true;
  }
  return QDialog::eventFilter(aObjeto, aEvento);
}
