/*
 * Shows a memory table as a grid whose first columns are painted buttons and whose remaining
 * columns are data fields. TModeloConsulta puts the button columns in front of an inner
 * TModeloTabela and maps each data column to a field index. TDelegateBotao recognises a button
 * cell by the colour under PapelBotao, paints it and reports clicks on it. TGradeConsulta turns
 * those clicks and the keys into signals and runs no action itself, so whoever connects to them
 * decides what happens. Column numbers in the signals are view columns, counted with the buttons
 * first.
 */
#include "widgets/Grade.Consulta.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

// ---------------------------------------------------------------- TModeloConsulta

TModeloConsulta::TModeloConsulta(TTabelaMemoria *aTabela, QObject *aPai)
    : QAbstractTableModel(aPai), fTabela(aTabela), fFonte(new TModeloTabela(aTabela, this)) {
  // Passes the inner model's reset on as this model's own; this begin is paired with the
  // endResetModel in the next connection.
  connect(fFonte, &QAbstractItemModel::modelAboutToBeReset, this,
          &TModeloConsulta::beginResetModel);
  // The table may have other fields after the reset, so the map is rebuilt before endResetModel
  // lets views read again.
  connect(fFonte, &QAbstractItemModel::modelReset, this, [this] {
    doMapeiaCampos();
    endResetModel();
  });
  // Inner columns do not match the columns here, so the full width of the changed rows is
  // reported. With no columns there would be no valid index to send.
  connect(fFonte, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex &aInicio, const QModelIndex &aFim) {
            if (columnCount() > 0)
              emit dataChanged(index(aInicio.row(), 0), index(aFim.row(), columnCount() - 1));
          });
}

// Copies both lists, so later changes to the caller's lists have no effect until the next call. It
// resets the model because the number of columns may change.
void TModeloConsulta::doDefineColunas(const QList<TColunaBotao> &aBotoes,
                                      const QList<TColunaGrade> &aColunas) {
  beginResetModel();
  fBotoes = aBotoes;
  fColunas = aColunas;
  doMapeiaCampos();
  endResetModel();
}

// With aCampos empty the style covers the whole row, button cells included; otherwise only the
// cells of the named fields.
void TModeloConsulta::doDefineEstiloLinha(TEstiloLinha aEstilo, const QStringList &aCampos) {
  fEstiloLinha = std::move(aEstilo);
  fCamposEstilo = aCampos;
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// Holds one entry per data column, in the order of fColunas. A field the table does not have gets
// -1, and data() then shows an empty cell.
void TModeloConsulta::doMapeiaCampos() {
  fIndiceCampo.clear();
  for (const TColunaGrade &c : std::as_const(fColunas)) {
    const TCampo *campo = fTabela->FindField(c.Campo);
    fIndiceCampo << (campo ? campo->Indice() : -1);
  }
}

int TModeloConsulta::ColunaBotao(const QString &aNome) const {
  for (int i = 0; i < fBotoes.size(); ++i)
    if (fBotoes[i].Nome.compare(aNome, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

// Returns the view column, not the position among the fields: with 2 buttons, the second field is
// column 3.
int TModeloConsulta::ColunaCampo(const QString &aCampo) const {
  for (int i = 0; i < fColunas.size(); ++i)
    if (fColunas[i].Campo.compare(aCampo, Qt::CaseInsensitive) == 0) return QtdeBotoes() + i;
  return -1;
}

// A button without a condition is visible on all rows. The condition receives the row number
// because the table need not be positioned on that row.
bool TModeloConsulta::IsBotaoVisivel(int aColuna, int aLinha) const {
  if (!IsColunaBotao(aColuna)) return false;
  const TColunaBotao &botao = fBotoes[aColuna];
  return !botao.Visivel || (aLinha >= 0 && aLinha < rowCount() && botao.Visivel(fTabela, aLinha));
}

int TModeloConsulta::rowCount(const QModelIndex &aPai) const {
  return aPai.isValid() ? 0 : fFonte->rowCount();
}

int TModeloConsulta::columnCount(const QModelIndex &aPai) const {
  return aPai.isValid() ? 0 : int(fBotoes.size() + fColunas.size());
}

// The order of the checks matters: row colours come first and so also reach button cells, then the
// button cells return, and from there on the column is known to be a data column.
QVariant TModeloConsulta::data(const QModelIndex &aIndice, int aPapel) const {
  if (!aIndice.isValid() || aIndice.row() >= rowCount()) return QVariant();
  // fColunas is indexed only once a button column is ruled out, as the subtraction would go
  // negative for one.
  const bool celulaEstilo =
      fCamposEstilo.isEmpty() ||
      (!IsColunaBotao(aIndice.column()) &&
       fCamposEstilo.contains(fColunas[aIndice.column() - QtdeBotoes()].Campo, Qt::CaseInsensitive));
  // An invalid colour from the style function means the view's default. The function runs for each
  // cell and colour role asked for, so it should stay cheap.
  if ((aPapel == Qt::BackgroundRole || aPapel == Qt::ForegroundRole) && fEstiloLinha &&
      celulaEstilo) {
    const auto [fundo, texto] = fEstiloLinha(fTabela, aIndice.row());
    const QColor &cor = aPapel == Qt::BackgroundRole ? fundo : texto;
    return cor.isValid() ? QVariant(cor) : QVariant();
  }
  // True only for cells coloured through named fields. A style for whole rows gives false, so the
  // selection still shows on them.
  if (aPapel == PapelCorFixa)
    return fEstiloLinha && !fCamposEstilo.isEmpty() && celulaEstilo &&
           fEstiloLinha(fTabela, aIndice.row()).first.isValid();
  if (IsColunaBotao(aIndice.column())) {
    const TColunaBotao &botao = fBotoes[aIndice.column()];
    // A hidden button returns nothing for PapelBotao either, so the delegate paints an empty cell
    // and ignores clicks on it.
    if (!IsBotaoVisivel(aIndice.column(), aIndice.row())) return QVariant();
    switch (aPapel) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return botao.Nome;
    case PapelBotao:
      return botao.Cor;
    case Qt::TextAlignmentRole:
      return int(Qt::AlignCenter);
    default:
      return QVariant();
    }
  }
  const int coluna = aIndice.column() - QtdeBotoes();
  const TColunaGrade &definicao = fColunas[coluna];
  // The default of -1 also covers a column with no map entry.
  const int campo = fIndiceCampo.value(coluna, -1);
  if (aPapel == Qt::TextAlignmentRole) return int(definicao.Alinhamento);
  if (campo < 0) return QVariant();
  const QModelIndex fonte = fFonte->index(aIndice.row(), campo);
  // Formats from the raw value: null gives an empty text, the text "12.5" is formatted as a
  // number, and "abc" falls through to the cases below.
  if (aPapel == Qt::DisplayRole && !definicao.Formato.isEmpty()) {
    // Also numbers a driver hands over as text (SQLite's DOUBLE PRECISION, NUMERIC).
    const QVariant valor = fFonte->data(fonte, Qt::EditRole);
    if (!valor.isValid() || valor.isNull()) return QString();
    bool numero = false;
    const double d = valor.toDouble(&numero);
    if (numero) return doFormataNumero(d, definicao.Formato);
  }
  // Reached when there is no number format or the value was not numeric; the function gets the raw
  // value, not the display text.
  if (aPapel == Qt::DisplayRole && definicao.Exibicao)
    return definicao.Exibicao(fFonte->data(fonte, Qt::EditRole));
  if (aPapel == Qt::DisplayRole || aPapel == Qt::EditRole) return fFonte->data(fonte, aPapel);
  // Offers the full text as a hint only when it is longer than 40 characters, where a column is
  // likely to cut it off.
  if (aPapel == Qt::ToolTipRole) {
    const QString texto = fFonte->data(fonte, Qt::DisplayRole).toString();
    return texto.size() > 40 ? QVariant(texto) : QVariant();
  }
  return QVariant();
}

// A column without a title shows its field name.
QVariant TModeloConsulta::headerData(int aSecao, Qt::Orientation aOrientacao, int aPapel) const {
  if (aOrientacao != Qt::Horizontal) return QVariant();
  if (aSecao < 0 || aSecao >= columnCount()) return QVariant();
  if (aPapel == Qt::TextAlignmentRole)
    return IsColunaBotao(aSecao) ? int(Qt::AlignCenter)
                                 : int(fColunas[aSecao - QtdeBotoes()].Alinhamento);
  if (aPapel != Qt::DisplayRole) return QVariant();
  if (IsColunaBotao(aSecao)) return fBotoes[aSecao].Nome;
  const TColunaGrade &c = fColunas[aSecao - QtdeBotoes()];
  return c.Titulo.isEmpty() ? c.Campo : c.Titulo;
}

Qt::ItemFlags TModeloConsulta::flags(const QModelIndex &aIndice) const {
  if (!aIndice.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// ---------------------------------------------------------------- TDelegateBotao

QRect TDelegateBotao::RetanguloBotao(const QRect &aCelula) {
  // Painting and the click test share this rectangle, so they cannot drift apart. A cell of 78 by
  // 32 gives a button of 66 by 24.
  return aCelula.adjusted(6, 4, -6, -4);
}

// A cell without a PapelBotao value is painted as an ordinary cell, except that a selected cell
// with a fixed colour keeps that colour. Button cells are drawn by hand over the row's background.
void TDelegateBotao::paint(QPainter *aPintor, const QStyleOptionViewItem &aOpcao,
                           const QModelIndex &aIndice) const {
  const QVariant cor = aIndice.data(TModeloConsulta::PapelBotao);
  if (!cor.isValid()) {
    if ((aOpcao.state & QStyle::State_Selected) &&
        aIndice.data(TModeloConsulta::PapelCorFixa).toBool()) {
      // A status cell tells the row's state: the selection does not cover its colour.
      QStyleOptionViewItem propria = aOpcao;
      propria.state &= ~QStyle::State_Selected;
      QStyledItemDelegate::paint(aPintor, propria, aIndice);
      return;
    }
    QStyledItemDelegate::paint(aPintor, aOpcao, aIndice);
    return;
  }
  // The row's background (zebra, selection) behind the button.
  QStyleOptionViewItem fundo = aOpcao;
  initStyleOption(&fundo, aIndice);
  fundo.text.clear();
  QStyledItemDelegate::paint(aPintor, fundo, QModelIndex());
  // Paired with restore below, so the bold font, white pen and antialiasing do not carry over to
  // the next cell.
  aPintor->save();
  aPintor->setRenderHint(QPainter::Antialiasing);
  const QRect r = RetanguloBotao(aOpcao.rect);
  QPainterPath caminho;
  caminho.addRoundedRect(QRectF(r), 4, 4);
  QColor base = cor.value<QColor>();
  // The variant can be valid while the colour inside it is not, as for a button defined without
  // one; the default blue is used then.
  if (!base.isValid()) base = QColor(0x29, 0x80, 0xB9);
  // Only the cell with the focus is darkened, which shows which button Enter will fire within the
  // selected row.
  if (aOpcao.state & QStyle::State_HasFocus) base = base.darker(125);
  aPintor->fillPath(caminho, base);
  QFont fonte = aOpcao.font;
  fonte.setBold(true);
  aPintor->setFont(fonte);
  aPintor->setPen(Qt::white);
  aPintor->drawText(r, Qt::AlignCenter, aIndice.data(Qt::DisplayRole).toString());
  if (aOpcao.state & QStyle::State_HasFocus) {
    aPintor->setPen(QPen(QColor(0x38, 0x38, 0x38), 1, Qt::DotLine));
    aPintor->drawRoundedRect(QRectF(r).adjusted(-2, -2, 2, 2), 5, 5);
  }
  aPintor->restore();
}

QSize TDelegateBotao::sizeHint(const QStyleOptionViewItem &aOpcao,
                               const QModelIndex &aIndice) const {
  QSize tamanho = QStyledItemDelegate::sizeHint(aOpcao, aIndice);
  return tamanho.expandedTo(QSize(70, 30));
}

// Fires on the release of the left button inside the painted rectangle, so the margin around the
// button does not count. Returning true marks the event as handled.
bool TDelegateBotao::editorEvent(QEvent *aEvento, QAbstractItemModel *aModelo,
                                 const QStyleOptionViewItem &aOpcao, const QModelIndex &aIndice) {
  if (aIndice.data(TModeloConsulta::PapelBotao).isValid() &&
      aEvento->type() == QEvent::MouseButtonRelease) {
    auto *mouse = static_cast<QMouseEvent *>(aEvento);
    if (mouse->button() == Qt::LeftButton &&
        RetanguloBotao(aOpcao.rect).contains(mouse->position().toPoint())) {
      emit Clicado(aIndice);
      return true;
    }
  }
  return QStyledItemDelegate::editorEvent(aEvento, aModelo, aOpcao, aIndice);
}

// ---------------------------------------------------------------- TGradeConsulta

TGradeConsulta::TGradeConsulta(QWidget *aPai) : QTableView(aPai) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the grid for the next widget instead of walking from cell to cell.
  setTabKeyNavigation(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  verticalHeader()->setVisible(false);
  verticalHeader()->setDefaultSectionSize(32);
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setMinimumHeight(32);
  fDelegate = new TDelegateBotao(this);
  setItemDelegate(fDelegate);
  // Makes the clicked cell current before the signal goes out, so listeners to the selection have
  // already followed when the action starts.
  connect(fDelegate, &TDelegateBotao::Clicado, this, [this](const QModelIndex &aIndice) {
    setCurrentIndex(aIndice);
    emit BotaoAcionado(aIndice.column(), aIndice.row());
  });

  // Lies on the viewport above the rows and in no layout, so doAtualizaVazio and resizeEvent set
  // its size.
  fLblVazio = new QLabel(QStringLiteral("Não existem registros"), viewport());
  fLblVazio->setObjectName(QStringLiteral("lblSemRegistros"));
  fLblVazio->setAlignment(Qt::AlignCenter);
  // Lets clicks and the wheel reach the grid under the label.
  fLblVazio->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont fonte = fLblVazio->font();
  fonte.setPointSize(fonte.pointSize() + 2);
  fLblVazio->setFont(fonte);
  fLblVazio->setStyleSheet(QStringLiteral("color: #7F8C8D; background: transparent;"));
  fLblVazio->hide();
}

// Null when no model is set or it is of another class, so callers test the result.
TModeloConsulta *TGradeConsulta::Modelo() const {
  return qobject_cast<TModeloConsulta *>(model());
}

// The base call comes first because the two methods called at the end read model(). A reset later
// runs both again, and rows coming or going update only the empty label.
void TGradeConsulta::setModel(QAbstractItemModel *aModelo) {
  QTableView::setModel(aModelo);
  if (!aModelo) return;
  connect(aModelo, &QAbstractItemModel::modelReset, this, &TGradeConsulta::doAtualizaVazio);
  connect(aModelo, &QAbstractItemModel::layoutChanged, this, &TGradeConsulta::doAtualizaVazio);
  connect(aModelo, &QAbstractItemModel::rowsInserted, this, &TGradeConsulta::doAtualizaVazio);
  connect(aModelo, &QAbstractItemModel::rowsRemoved, this, &TGradeConsulta::doAtualizaVazio);
  connect(aModelo, &QAbstractItemModel::modelReset, this, &TGradeConsulta::doAjustaColunas);
  doAjustaColunas();
  doAtualizaVazio();
}

// Button columns get a fixed width, while the user can drag data columns until the next reset puts
// the defined widths back. The last column stretches over the remaining space whatever its width
// here.
void TGradeConsulta::doAjustaColunas() {
  TModeloConsulta *modelo = Modelo();
  if (!modelo) return;
  for (int i = 0; i < modelo->QtdeBotoes(); ++i) {
    setColumnWidth(i, modelo->Botoes()[i].Largura);
    horizontalHeader()->setSectionResizeMode(i, QHeaderView::Fixed);
  }
  for (int i = 0; i < modelo->Colunas().size(); ++i)
    setColumnWidth(modelo->QtdeBotoes() + i, modelo->Colunas()[i].Largura);
}

// A grid without a model counts as empty.
void TGradeConsulta::doAtualizaVazio() {
  const bool vazio = !model() || model()->rowCount() == 0;
  fLblVazio->setGeometry(viewport()->rect());
  fLblVazio->setVisible(vazio);
}

void TGradeConsulta::resizeEvent(QResizeEvent *aEvento) {
  QTableView::resizeEvent(aEvento);
  fLblVazio->setGeometry(viewport()->rect());
}

// Keys with a meaning of their own are handled in the switch, printable text is forwarded to the
// search, and the rest, such as the arrows, stays with QTableView. Whether a button is visible on
// the row is left to the receiver of the signal.
void TGradeConsulta::keyPressEvent(QKeyEvent *aEvento) {
  TModeloConsulta *modelo = Modelo();
  const QModelIndex atual = currentIndex();
  const int linha = atual.isValid() ? atual.row() : -1;
  switch (aEvento->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Space:
    // On a button cell that button; elsewhere the first button ("Editar").
    if (modelo && linha >= 0 && modelo->QtdeBotoes() > 0) {
      const int coluna = modelo->IsColunaBotao(atual.column()) ? atual.column() : 0;
      emit BotaoAcionado(coluna, linha);
    }
    // Accepted even without a current row, so the key does not travel on to a parent widget.
    aEvento->accept();
    return;
  case Qt::Key_Delete:
    if (modelo && linha >= 0) {
      // Looked up by name, so the key works wherever the column stands and does nothing once that
      // button is removed.
      const int coluna = modelo->ColunaBotao(QStringLiteral("Excluir"));
      if (coluna >= 0) emit BotaoAcionado(coluna, linha);
    }
    aEvento->accept();
    return;
  case Qt::Key_Insert:
    emit PedidoIncluir();
    aEvento->accept();
    return;
  case Qt::Key_F5:
    emit PedidoAtualizar();
    aEvento->accept();
    return;
  case Qt::Key_Escape:
    emit PedidoPesquisa();
    aEvento->accept();
    return;
  case Qt::Key_Backspace:
    // Sent as the character 0x08, which is not printable, so the receiver can tell it from typed
    // text.
    emit TextoDigitado(QString(QChar(0x08)));
    aEvento->accept();
    return;
  default:
    break;
  }
  const QString texto = aEvento->text();
  // Combinations with Ctrl or Alt are shortcuts and must not end up in the search text.
  const bool atalho = aEvento->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
  if (!atalho && !texto.isEmpty() && texto.at(0).isPrint()) {
    emit TextoDigitado(texto);
    aEvento->accept();
    return;
  }
  QTableView::keyPressEvent(aEvento);
}
