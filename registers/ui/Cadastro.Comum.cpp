/*
 * Supplies the building blocks that register windows use to pick files, lay out bound editors and
 * normalise typed text. File choices go to a replaceable function when one is set and to the Qt
 * dialogs otherwise. The text helpers attach to a QLineEdit and live as long as it does, so
 * callers have nothing to release.
 */
#include "registers/ui/Cadastro.Comum.h"

#include "widgets/Helper.Vinculo.h"

#include <QFileDialog>
#include <QPointer>
#include <QValidator>

namespace {
// Holds the one replacement function for the whole process, created on first use; it stays in
// force until another, possibly empty, is set.
CadastroUi::TEscolhaArquivos &Escolha() {
  static CadastroUi::TEscolhaArquivos e;
  return e;
}
} // namespace

void CadastroUi::doDefineEscolhaArquivos(TEscolhaArquivos aEscolha) {
  Escolha() = std::move(aEscolha);
}

QStringList CadastroUi::doEscolheArquivos(QWidget *aPai, const QString &aTitulo, const QString &aFiltro,
                                          bool aMultiplos) {
  if (Escolha()) return Escolha()(aTitulo, aFiltro, aMultiplos);
  if (aMultiplos) return QFileDialog::getOpenFileNames(aPai, aTitulo, QString(), aFiltro);
  const QString arquivo = QFileDialog::getOpenFileName(aPai, aTitulo, QString(), aFiltro);
  // A cancelled single choice gives an empty name, turned here into an empty list so that callers
  // test cancellation the same way in both modes.
  return arquivo.isEmpty() ? QStringList() : QStringList{arquivo};
}

void CadastroUi::doPosiciona(QGridLayout *aGrade, TVinculoCampos &aVinculos, QWidget *aEditor,
                             const QString &aNome, const QString &aRotulo, const QString &aCampo, int aLinha,
                             int aColuna, int aColunas) {
  aEditor->setObjectName(aNome);
  auto *caixa = new QWidget(aGrade->parentWidget());
  auto *v = new QVBoxLayout(caixa);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  if (!aRotulo.isEmpty()) {
    auto *rotulo = new QLabel(aRotulo, caixa);
    // Swaps the three-letter prefix of the editor's name, so edtNome gets the label lblNome;
    // windows find labels by that name to change their text.
    rotulo->setObjectName(QStringLiteral("lbl") + aNome.mid(3));
    rotulo->setBuddy(aEditor);
    v->addWidget(rotulo);
  }
  aEditor->setParent(caixa);
  v->addWidget(aEditor);
  aGrade->addWidget(caixa, aLinha, aColuna, 1, aColunas);
  if (!aCampo.isEmpty()) aVinculos.doVincula(aEditor, aCampo);
}

namespace {
class TValidadorDocumento : public QValidator {
public:
  using QValidator::QValidator;
  // Rewrites the text instead of rejecting it, so it can answer Acceptable for any input.
  State validate(QString &aTexto, int &aPosicao) const override {
    QString limpo;
    int posicao = 0;
    for (int i = 0; i < aTexto.size(); ++i) {
      const QChar c = aTexto[i];
      if (!(c.isDigit() || (c.isLetter() && c.unicode() < 128))) continue;
      limpo += c.toUpper();
      // Counts just the kept characters before the cursor: 11.2 with the cursor at 4 becomes 112
      // with the cursor at 3.
      if (i < aPosicao) ++posicao;
    }
    aTexto = limpo.left(14);
    aPosicao = qMin(posicao, int(aTexto.size()));
    return Acceptable;
  }
};
} // namespace

void CadastroUi::doUmaConsultaPorClique(QWidget *aBotao, const std::function<void()> &aConsulta) {
  if (!aBotao->isEnabled()) return;
  // The destructor enables the button again even when aConsulta throws, and QPointer covers a
  // button destroyed during the call.
  struct TReabilita {
    QPointer<QWidget> Botao;
    ~TReabilita() {
      if (Botao) Botao->setEnabled(true);
    }
  } reabilita{aBotao};
  aBotao->setEnabled(false);
  aConsulta();
}

void CadastroUi::doSomenteDocumento(QLineEdit *aEditor) {
  // No length limit of the field itself: it would cut a pasted "11.222.333/0001-81" before
  // the punctuation is dropped; the validator keeps 14 characters.
  aEditor->setValidator(new TValidadorDocumento(aEditor));
}

void CadastroUi::doMaiusculas(QLineEdit *aEditor) {
  // textEdited fires for user edits but not for setText, so the call below does not re-enter this
  // handler; text set by code is not converted either.
  QObject::connect(aEditor, &QLineEdit::textEdited, aEditor, [aEditor](const QString &t) {
    if (t == t.toUpper()) return;
    const int pos = aEditor->cursorPosition();
    aEditor->setText(t.toUpper());
    // setText moves the cursor to the end, which would disturb typing in the middle of the text.
    aEditor->setCursorPosition(pos);
  });
}

void CadastroUi::doMinusculas(QLineEdit *aEditor) {
  QObject::connect(aEditor, &QLineEdit::textEdited, aEditor, [aEditor](const QString &t) {
    if (t == t.toLower()) return;
    const int pos = aEditor->cursorPosition();
    aEditor->setText(t.toLower());
    aEditor->setCursorPosition(pos);
  });
}

QString CadastroUi::Digitos(const QString &aTexto) {
  QString r;
  for (const QChar c : aTexto)
    if (c.isDigit()) r += c;
  return r;
}
