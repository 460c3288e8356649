#include "registers/ui/Cadastro.Comum.h"

#include "widgets/Helper.Vinculo.h"

#include <QFileDialog>

namespace {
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
    rotulo->setObjectName(QStringLiteral("lbl") + aNome.mid(3));
    rotulo->setBuddy(aEditor);
    v->addWidget(rotulo);
  }
  aEditor->setParent(caixa);
  v->addWidget(aEditor);
  aGrade->addWidget(caixa, aLinha, aColuna, 1, aColunas);
  if (!aCampo.isEmpty()) aVinculos.doVincula(aEditor, aCampo);
}

void CadastroUi::doMaiusculas(QLineEdit *aEditor) {
  QObject::connect(aEditor, &QLineEdit::textEdited, aEditor, [aEditor](const QString &t) {
    if (t == t.toUpper()) return;
    const int pos = aEditor->cursorPosition();
    aEditor->setText(t.toUpper());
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
