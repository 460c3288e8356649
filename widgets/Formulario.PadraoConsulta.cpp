/*
 * Builds a list window: a header with a search field and buttons above a grid that shows
 * cdsRegistro. The constructor wires the signals of grid, field and buttons to the do... methods,
 * and the first showEvent starts the first search. Searching, editing, deleting and duplicating
 * run inside doExecutaProtegido, which turns exceptions into an alert, and they share the state of
 * cdsRegistro, which has to be back in browse before the next search or positioning. A click or
 * key in a button column arrives in doAoAcionarBotao, which moves the table to that row and then
 * runs the column's action.
 */
#include "widgets/Formulario.PadraoConsulta.h"

#include "core/Helper.Excecao.h"
#include "db/Service.Geral.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Icones.Padrao.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMetaMethod>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>
#include <memory>

namespace {
// Typed letters become upper case (also pasted text).
class TValidadorMaiusculas : public QValidator {
public:
  using QValidator::QValidator;
  // QLineEdit takes over the text a validator writes back through the reference, and as the answer
  // is Acceptable for any text, nothing typed is refused.
  State validate(QString &aTexto, int &) const override {
    aTexto = aTexto.toUpper();
    return Acceptable;
  }
};

const QColor COR_EDITAR(0x29, 0x80, 0xB9);
const QColor COR_EXCLUIR(0xEA, 0x20, 0x27);
const QColor COR_INCLUIR(0x10, 0xAC, 0x84);

// Binds the rules to the button's object name, so aNome has to be the name the button really
// carries or none of them match. The hover colour is the base colour darkened by a factor of 1.12.
QString EstiloBotao(const QString &aNome, const QColor &aCor) {
  return QStringLiteral("QPushButton#%1 { background: %2; color: white; font-weight: bold;"
                        " border: none; border-radius: 4px; padding: 8px 18px; }"
                        "QPushButton#%1:hover { background: %3; }"
                        "QPushButton#%1:focus { border: 2px solid #383838; }")
      .arg(aNome, aCor.name(), aCor.darker(112).name());
}
} // namespace

TfrmPadraoConsulta::TfrmPadraoConsulta(QWidget *aPai) : QWidget(aPai) {
  // This default name also serves as a mark: showEvent replaces it only while it is still
  // unchanged.
  setObjectName(QStringLiteral("frmPadraoConsulta"));
  // A QWidget subclass does not paint a style sheet background without this attribute, so the
  // white background set below depends on it.
  setAttribute(Qt::WA_StyledBackground);
  setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
  cdsRegistro = new TTabelaMemoria(this);
  cdsRegistro->setObjectName(QStringLiteral("cdsRegistro"));

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->setSpacing(8);

  // Header: the title with the buttons on its right, then "PESQUISAR" and the search field
  // across the whole width (with whatever a window puts beside it), so that no number of
  // header buttons can squeeze the field below its hint.
  auto *cabecalho = new QWidget(this);
  cabecalho->setObjectName(QStringLiteral("pnlCabecalho"));
  auto *layoutCabecalho = new QVBoxLayout(cabecalho);
  layoutCabecalho->setContentsMargins(0, 0, 0, 0);
  layoutCabecalho->setSpacing(4);

  auto *linhaTitulo = new QHBoxLayout();
  linhaTitulo->setSpacing(10);
  fLblTitulo = new QLabel(QStringLiteral("CADASTRO DE ..."), cabecalho);
  fLblTitulo->setObjectName(QStringLiteral("lblTitulo"));
  QFont fonteTitulo = fLblTitulo->font();
  fonteTitulo.setBold(true);
  fonteTitulo.setPointSize(16);
  fLblTitulo->setFont(fonteTitulo);
  linhaTitulo->addWidget(fLblTitulo, 1, Qt::AlignLeft | Qt::AlignVCenter);

  fLayoutBotoes = new QHBoxLayout();
  fLayoutBotoes->setSpacing(8);
  // The buttons stand in the order of the calls, so ATUALIZAR is leftmost and FECHAR rightmost.
  auto criaBotao = [this](const QString &aNome, const QString &aTexto, const QColor &aCor,
                          const QPixmap &aIcone) {
    QPushButton *botao = doCriaBotaoCabecalho(aNome, aTexto, aCor);
    botao->setIcon(aIcone);
    fLayoutBotoes->addWidget(botao);
    return botao;
  };
  fBtnAtualizar = criaBotao(QStringLiteral("btnAtualizar"), QStringLiteral("ATUALIZAR"), COR_EDITAR,
                            TIconesPadrao::Atualizar(16, Qt::white));
  fBtnIncluir = criaBotao(QStringLiteral("btnIncluir"), QStringLiteral("INCLUIR"), COR_INCLUIR,
                          TIconesPadrao::Incluir(16, Qt::white));
  fBtnFechar = criaBotao(QStringLiteral("btnFechar"), QStringLiteral("FECHAR"), COR_EXCLUIR,
                         TIconesPadrao::Sair(16, Qt::white));
  fBtnAtualizar->setToolTip(QStringLiteral("Atualizar a lista (F5)"));
  fBtnIncluir->setToolTip(QStringLiteral("Incluir um registro (Insert)"));
  linhaTitulo->addLayout(fLayoutBotoes);
  layoutCabecalho->addLayout(linhaTitulo);

  fLblPesquisar = new QLabel(QStringLiteral("PESQUISAR"), cabecalho);
  fLblPesquisar->setObjectName(QStringLiteral("lblPesquisar"));
  fEdtPesquisar = new QLineEdit(cabecalho);
  fEdtPesquisar->setObjectName(QStringLiteral("edtPesquisar"));
  fEdtPesquisar->setValidator(new TValidadorMaiusculas(fEdtPesquisar));
  fEdtPesquisar->setMinimumHeight(34);
  fEdtPesquisar->setMinimumWidth(420);
  // The right margin of 34 keeps the typed text from running under the image, which eventFilter
  // puts 8 pixels from the right edge.
  fEdtPesquisar->setTextMargins(6, 0, 34, 0);
  fLblPesquisar->setBuddy(fEdtPesquisar);
  // A child of the field itself and in no layout, so its position has to be set by hand on each
  // resize.
  fImgPesquisar = new QLabel(fEdtPesquisar);
  fImgPesquisar->setObjectName(QStringLiteral("imgPesquisar"));
  fImgPesquisar->setPixmap(TIconesPadrao::Pesquisar(20, QColor(0x14, 0x3A, 0x74)));
  fImgPesquisar->setCursor(Qt::ArrowCursor);
  // Lets eventFilter see the field's resizes and key presses before the field does.
  fEdtPesquisar->installEventFilter(this);
  auto *campoPesquisa = new QVBoxLayout();
  campoPesquisa->setSpacing(4);
  // The stretch pushes label and field down, so the field lines up with widgets that
  // doAdicionaJuntoPesquisa aligns to the bottom.
  campoPesquisa->addStretch(1);
  campoPesquisa->addWidget(fLblPesquisar);
  campoPesquisa->addWidget(fEdtPesquisar);
  fLayoutPesquisa = new QHBoxLayout();
  fLayoutPesquisa->setSpacing(10);
  fLayoutPesquisa->addLayout(campoPesquisa, 1);
  layoutCabecalho->addLayout(fLayoutPesquisa);
  layout->addWidget(cabecalho);

  fGrade = new TGradeConsulta(this);
  fGrade->setObjectName(QStringLiteral("grdRegistro"));
  fModelo = new TModeloConsulta(cdsRegistro, this);
  // These become grid columns 0 and 1. The grid's Delete key looks for the name "Excluir", and
  // Enter on a data cell fires column 0, so names and order matter here.
  fBotoes << TColunaBotao{QStringLiteral("Editar"), COR_EDITAR, [this] { doEditar(); }}
          << TColunaBotao{QStringLiteral("Excluir"), COR_EXCLUIR, [this] { doExcluir(); }};
  fModelo->doDefineColunas(fBotoes, fColunas);
  // Has to come before the connection to selectionModel() below, because setModel gives the view a
  // new selection model.
  fGrade->setModel(fModelo);
  if (Tdm::IsCriado()) dm().doAplicaEstiloGrade(fGrade);
  layout->addWidget(fGrade, 1);

  setStyleSheet(QStringLiteral("TfrmPadraoConsulta { background: white; }"
                               "QLabel#lblTitulo { color: #143A74; }"
                               "QLabel#lblPesquisar { color: #383838; font-weight: bold; }"));

  // textChanged also fires for changes made by code, so text forwarded from the grid starts a
  // search as well.
  connect(fEdtPesquisar, &QLineEdit::textChanged, this, [this] { doPesquisar(); });
  connect(fBtnIncluir, &QPushButton::clicked, this, [this] { doIncluir(); });
  connect(fBtnAtualizar, &QPushButton::clicked, this, [this] { doAtualizar(); });
  connect(fBtnFechar, &QPushButton::clicked, this, [this] { doFechar(); });
  connect(fGrade, &TGradeConsulta::BotaoAcionado, this, &TfrmPadraoConsulta::doAoAcionarBotao);
  connect(fGrade, &TGradeConsulta::PedidoIncluir, this, [this] { doIncluir(); });
  connect(fGrade, &TGradeConsulta::PedidoAtualizar, this, [this] { doAtualizar(); });
  connect(fGrade, &TGradeConsulta::PedidoPesquisa, this, [this] {
    fEdtPesquisar->setFocus(Qt::ShortcutFocusReason);
    fEdtPesquisar->selectAll();
  });
  // Focus with the shortcut reason selects the whole field. Without deselect and end, the
  // forwarded character would replace the search text instead of extending it: with "ABC" in the
  // field, a typed "d" gives "ABCD".
  connect(fGrade, &TGradeConsulta::TextoDigitado, this, [this](const QString &aTexto) {
    fEdtPesquisar->setFocus(Qt::ShortcutFocusReason);
    fEdtPesquisar->deselect();
    fEdtPesquisar->end(false);
    // The grid sends the character 0x08 for its Backspace key, which removes the last character
    // here instead of inserting one.
    if (aTexto == QString(QChar(0x08)))
      fEdtPesquisar->backspace();
    else
      fEdtPesquisar->insert(aTexto);
  });
  // Keeps the table's current record on the grid's current row. An invalid index, as after a model
  // reset, leaves the table where it is.
  connect(fGrade->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex &aAtual) {
            if (aAtual.isValid()) doPosicionaLinha(aAtual.row());
          });
  setTabOrder(fEdtPesquisar, fGrade);
}

TfrmPadraoConsulta::~TfrmPadraoConsulta() = default;

void TfrmPadraoConsulta::doDefineTitulo(const QString &aTitulo) {
  fLblTitulo->setText(aTitulo);
  setWindowTitle(aTitulo);
}

void TfrmPadraoConsulta::doDefineDicaPesquisa(const QString &aDica) {
  fEdtPesquisar->setPlaceholderText(aDica);
  fEdtPesquisar->setToolTip(aDica);
  // The whole hint stays readable: the field never gets narrower than it.
  const QMargins margens = fEdtPesquisar->textMargins();
  // A hint 500 pixels wide gives 500 + 6 + 34 + 24 = 564 as the minimum; one of 300 gives 364, so
  // the floor of 420 applies.
  const int largura = fEdtPesquisar->fontMetrics().horizontalAdvance(aDica) + margens.left() +
                      margens.right() + 24;
  fEdtPesquisar->setMinimumWidth(qMax(420, largura));
}

void TfrmPadraoConsulta::doAdicionaColuna(const TColunaGrade &aColuna) {
  fColunas << aColuna;
  doAplicaColunas();
}

void TfrmPadraoConsulta::doAdicionaBotao(const QString &aNome, const QColor &aCor,
                                         std::function<void()> aAcao, int aLargura) {
  fBotoes << TColunaBotao{aNome, aCor, std::move(aAcao), aLargura};
  doAplicaColunas();
}

// Runs from the end so that removeAt does not shift entries still to be checked. The name is
// compared with case, unlike in TModeloConsulta::ColunaBotao.
void TfrmPadraoConsulta::doRemoveBotao(const QString &aNome) {
  for (qsizetype i = fBotoes.size() - 1; i >= 0; --i)
    if (fBotoes[i].Nome == aNome) fBotoes.removeAt(i);
  doAplicaColunas();
}

// Passing an empty function shows the button on all rows again. An unknown name changes nothing.
void TfrmPadraoConsulta::doDefineVisibilidadeBotao(
    const QString &aNome, std::function<bool(TTabelaMemoria *, int aLinha)> aVisivel) {
  for (TColunaBotao &b : fBotoes)
    if (b.Nome == aNome) b.Visivel = aVisivel;
  doAplicaColunas();
}

QPushButton *TfrmPadraoConsulta::doCriaBotaoCabecalho(const QString &aNome, const QString &aTexto,
                                                      const QColor &aCor) {
  auto *botao = new QPushButton(aTexto, this);
  botao->setObjectName(aNome);
  botao->setCursor(Qt::PointingHandCursor);
  botao->setMinimumHeight(38);
  botao->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  botao->setStyleSheet(EstiloBotao(aNome, aCor));
  return botao;
}

// The action is moved into the connection's lambda, so it lives as long as the connection and the
// caller need not keep it.
QPushButton *TfrmPadraoConsulta::doCriaBotaoAcao(const QString &aNome, const QString &aTexto,
                                                 const QColor &aCor, std::function<void()> aAcao) {
  QPushButton *botao = doCriaBotaoCabecalho(aNome, aTexto, aCor);
  connect(botao, &QPushButton::clicked, this,
          [this, acao = std::move(aAcao)] { doExecutaProtegido(acao); });
  return botao;
}

QPushButton *TfrmPadraoConsulta::doAdicionaBotaoCabecalho(const QString &aNome,
                                                          const QString &aTexto, const QColor &aCor,
                                                          std::function<void()> aAcao) {
  QPushButton *botao = doCriaBotaoAcao(aNome, aTexto, aCor, std::move(aAcao));
  // Inserting at 0 puts a later button left of an earlier one: adding A and then B gives B, A,
  // ATUALIZAR.
  fLayoutBotoes->insertWidget(0, botao);
  return botao;
}

void TfrmPadraoConsulta::doAdicionaJuntoPesquisa(QWidget *aWidget) {
  aWidget->setParent(this);
  fLayoutPesquisa->addWidget(aWidget, 0, Qt::AlignBottom);
}

// The model works on its own copies of both lists, so a change to fBotoes or fColunas shows in the
// grid only after this call.
void TfrmPadraoConsulta::doAplicaColunas() {
  fModelo->doDefineColunas(fBotoes, fColunas);
  fGrade->doAjustaColunas();
}

// Returns false for a silent abort too, though nothing is shown. An early return inside aAcao
// counts as success, so an action that must stop its caller has to throw. Exceptions not derived
// from std::exception pass through.
bool TfrmPadraoConsulta::doExecutaProtegido(const std::function<void()> &aAcao) {
  try {
    aAcao();
    return true;
  } catch (const std::exception &e) {
    if (!IsAbortSilencioso(e))
      TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
    return false;
  }
}

// Rows count from 0, as RecNo does here. Outside browse the table holds an unsaved record, so it
// must not move.
void TfrmPadraoConsulta::doPosicionaLinha(int aLinha) {
  if (cdsRegistro->Estado() != TEstadoTabela::etBrowse) return;
  if (aLinha >= 0 && aLinha < cdsRegistro->RecordCount() && aLinha != cdsRegistro->RecNo())
    cdsRegistro->doPosiciona(aLinha);
}

// Keeps the cursor near its old place across the search. If doConsultar throws, the positioning is
// skipped and the alert shows the error.
void TfrmPadraoConsulta::doPesquisar() {
  doExecutaProtegido([this] {
    // Read before the search, since a model reset clears the current index; with no current row,
    // row() is -1 and becomes 0.
    const int linha = qMax(0, fGrade->currentIndex().row());
    if (cdsRegistro->Estado() != TEstadoTabela::etBrowse) cdsRegistro->Cancel();
    doConsultar(fEdtPesquisar->text(), cdsRegistro);
    if (cdsRegistro->RecordCount() > 0) {
      // With row 7 current before and 3 records found now, the target is row 2, the last one.
      const int alvo = qMin(linha, cdsRegistro->RecordCount() - 1);
      // Prefers the first data column, so that Enter afterwards fires the first button and not one
      // that happened to have the focus. Without data columns it falls back to 0.
      const int coluna = fModelo->QtdeBotoes() < fModelo->columnCount() ? fModelo->QtdeBotoes() : 0;
      fGrade->setCurrentIndex(fModelo->index(alvo, coluna));
      // The selection signal moves the table only when the grid's current row changes; this call
      // covers the case where it did not.
      doPosicionaLinha(alvo);
    }
  });
}

// Runs the edit window modally on cdsRegistro and searches again only after an accepted dialog.
// For Duplicacao the table has to be inserting already, because neither Append nor Edit is called
// for that mode.
void TfrmPadraoConsulta::doAbreCadastro(TModoCadastro aModo) {
  // Declared outside the protected block, so the window still exists while a pending record is
  // cancelled below, even after an exception.
  std::unique_ptr<TfrmPadraoCadastro> cadastro;
  bool gravou = false;
  const bool protegido = doExecutaProtegido([&] {
    cadastro.reset(doCriaCadastro());
    if (!cadastro) {
      // Without an edit window, the row that doDuplicar appended has to go again.
      if (cdsRegistro->IsInserindo()) cdsRegistro->Cancel();
      return;
    }
    if (aModo == TModoCadastro::Inclusao) {
      // The row has to exist before doNovoRegistro, whose defaults are written into it; the window
      // is bound only after that.
      cdsRegistro->Append();
      doNovoRegistro(cdsRegistro);
    } else if (aModo == TModoCadastro::Edicao) {
      cdsRegistro->Edit();
    }
    cadastro->doVinculaRegistro(cdsRegistro, aModo);
    gravou = cadastro->exec() == QDialog::Accepted;
  });
  // Whatever happened, the table leaves the window's state and the window goes.
  if (cdsRegistro->Estado() != TEstadoTabela::etBrowse) cdsRegistro->Cancel();
  cadastro.reset();
  if (protegido && gravou) doPesquisar();
  fGrade->setFocus(Qt::OtherFocusReason);
}

void TfrmPadraoConsulta::doIncluir() {
  doAbreCadastro(TModoCadastro::Inclusao);
}

void TfrmPadraoConsulta::doEditar() {
  if (cdsRegistro->IsVazia()) return;
  doAbreCadastro(TModoCadastro::Edicao);
}

// Base behaviour for registers that cannot be deleted. The exception leaves doExcluir before its
// Delete, so the row stays in the list.
void TfrmPadraoConsulta::doExcluirRegistro(TTabelaMemoria *) {
  throw EVelarix(QStringLiteral("Este cadastro não permite excluir registros."));
}

void TfrmPadraoConsulta::doExcluir() {
  doExecutaProtegido([this] {
    if (cdsRegistro->IsVazia()) return;
    if (TfrmWindowsAlert::doExibeConfirmation(QStringLiteral("CONFIRMAÇÃO"),
                                              QStringLiteral("Deseja Excluir esse Registro ?")) !=
        mrYes)
      return;
    // The service goes first: if it throws, the row is still shown. After success the row is
    // dropped from memory without a new search.
    doExcluirRegistro(cdsRegistro);
    cdsRegistro->Delete();
  });
}

void TfrmPadraoConsulta::doAtualizar() {
  doPesquisar();
}

// Works in two stages: a protected one that asks, reads and copies, then the edit window on the
// copy.
void TfrmPadraoConsulta::doDuplicar(const QString &aPergunta,
                                    const std::function<void(TTabelaMemoria *)> &aLeRegistro) {
  const bool pronto = doExecutaProtegido([&] {
    // Throws instead of returning, because a plain return would make pronto true and open the edit
    // window.
    if (cdsRegistro->IsVazia()) throw EAbortSilencioso();
    if (TfrmWindowsAlert::doExibeConfirmation(QStringLiteral("CONFIRMAÇÃO"), aPergunta) != mrYes)
      throw EAbortSilencioso();
    TTabelaMemoria origem;
    aLeRegistro(&origem);
    if (origem.IsVazia()) throw EVelarix(QStringLiteral("Registro não encontrado !"));
    TServiceGeral::doClonarRegistro(&origem, cdsRegistro);
  });
  if (!pronto) {
    // A failure may come after the copy was started, so a half-filled new row is cancelled.
    if (cdsRegistro->IsInserindo()) cdsRegistro->Cancel();
    return;
  }
  doAbreCadastro(TModoCadastro::Duplicacao);
}

void TfrmPadraoConsulta::doFechar() {
  // The hosting main window removes its tab by this window's component name.
  for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
    // Finds the host through its meta-object, so this class needs no header of it. The signature
    // has to match exactly, and the host must declare the method as a slot or invokable.
    if (w->metaObject()->indexOfMethod("doRemoveFormulario(QString)") >= 0) {
      // The direct call runs at once, and no member of this window is used after it.
      QMetaObject::invokeMethod(w, "doRemoveFormulario", Qt::DirectConnection,
                                Q_ARG(QString, objectName()));
      return;
    }
  }
  close();
}

void TfrmPadraoConsulta::doAoAcionarBotao(int aColuna, int aLinha) {
  // Data columns have indexes from fBotoes.size() upwards and carry no action.
  if (aColuna < 0 || aColuna >= fBotoes.size()) return;
  // A key on a row whose status hides the button does nothing, as a click there does.
  if (!fModelo->IsBotaoVisivel(aColuna, aLinha)) return;
  // The action reads the current record, so the table has to move first.
  doPosicionaLinha(aLinha);
  // A copy, so the function stays alive even if the action changes fBotoes while it runs.
  const auto acao = fBotoes[aColuna].Acao;
  if (acao) doExecutaProtegido(acao);
}

// The first search waits for the first show because doConsultar is pure virtual and cannot be
// called from the base constructor. Showing the window again does not repeat it.
void TfrmPadraoConsulta::showEvent(QShowEvent *aEvento) {
  QWidget::showEvent(aEvento);
  if (fPesquisouAoExibir) return;
  fPesquisouAoExibir = true;
  // With the default name still in place, a class TfrmClientes is named "frmClientes". The
  // subclass needs Q_OBJECT, else className() returns the base's name and nothing changes.
  if (objectName() == QStringLiteral("frmPadraoConsulta")) {
    const QString classe = QString::fromLatin1(metaObject()->className());
    if (classe.startsWith('T') && classe != QStringLiteral("TfrmPadraoConsulta"))
      setObjectName(classe.mid(1));
  }
  doPesquisar();
  fEdtPesquisar->setFocus(Qt::OtherFocusReason);
}

// Returning true keeps a handled key from the field; everything else goes on to it.
bool TfrmPadraoConsulta::eventFilter(QObject *aObjeto, QEvent *aEvento) {
  if (aObjeto == fEdtPesquisar) {
    if (aEvento->type() == QEvent::Resize) {
      // In a field of 420 by 34, an image of 20 by 20 lands at x = 420 - 20 - 8 = 392 and y = 7.
      const QSize tamanho = fImgPesquisar->sizeHint();
      fImgPesquisar->move(fEdtPesquisar->width() - tamanho.width() - 8,
                          (fEdtPesquisar->height() - tamanho.height()) / 2);
    } else if (aEvento->type() == QEvent::KeyPress) {
      auto *tecla = static_cast<QKeyEvent *>(aEvento);
      switch (tecla->key()) {
      case Qt::Key_Down:
      case Qt::Key_Return:
      case Qt::Key_Enter:
        fGrade->setFocus(Qt::ShortcutFocusReason);
        // With 2 buttons and 3 data columns this picks column 2, the first data column; without
        // data columns it picks column 1, the last button.
        if (!fGrade->currentIndex().isValid() && fModelo->rowCount() > 0)
          fGrade->setCurrentIndex(
              fModelo->index(0, qMin(fModelo->QtdeBotoes(), fModelo->columnCount() - 1)));
        return true;
      case Qt::Key_Insert:
        doIncluir();
        return true;
      case Qt::Key_F5:
        doAtualizar();
        return true;
      default:
        break;
      }
    }
  }
  return QWidget::eventFilter(aObjeto, aEvento);
}
