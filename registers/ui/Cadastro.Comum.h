// What the register windows share beyond the base windows: the file choice (which tests
// answer without a dialog), label + editor pairs in a page of their own, upper- and
// lower-case fields and the status line texts.
#pragma once

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <functional>

class TVinculoCampos;

namespace CadastroUi {
// Tests: answers the file choices in place of the dialog (an empty list = cancelled).
using TEscolhaArquivos =
    std::function<QStringList(const QString &aTitulo, const QString &aFiltro, bool aMultiplos)>;
void doDefineEscolhaArquivos(TEscolhaArquivos aEscolha);
QStringList doEscolheArquivos(QWidget *aPai, const QString &aTitulo, const QString &aFiltro,
                              bool aMultiplos = false);

// Label above editor at (aLinha, aColuna) of aGrade, the editor named aNome and bound to
// aCampo (none when empty).
template <class TEditor>
TEditor *doCampo(QGridLayout *aGrade, TVinculoCampos &aVinculos, const QString &aNome, const QString &aRotulo,
                 const QString &aCampo, int aLinha, int aColuna, int aColunas = 1);
void doPosiciona(QGridLayout *aGrade, TVinculoCampos &aVinculos, QWidget *aEditor, const QString &aNome,
                 const QString &aRotulo, const QString &aCampo, int aLinha, int aColuna, int aColunas);

// Typed letters become upper (or lower) case, as the registers keep them.
void doMaiusculas(QLineEdit *aEditor);
void doMinusculas(QLineEdit *aEditor);
// A CNPJ/CPF field: typed or pasted punctuation and blanks are dropped, letters (of an
// alphanumeric CNPJ) become upper case; at most 14 characters.
void doSomenteDocumento(QLineEdit *aEditor);
// Runs a look-up with its button disabled: the window keeps painting while it waits, and a
// second click then would start a second request.
void doUmaConsultaPorClique(QWidget *aBotao, const std::function<void()> &aConsulta);
QString Digitos(const QString &aTexto);
} // namespace CadastroUi

template <class TEditor>
TEditor *CadastroUi::doCampo(QGridLayout *aGrade, TVinculoCampos &aVinculos, const QString &aNome,
                             const QString &aRotulo, const QString &aCampo, int aLinha, int aColuna,
                             int aColunas) {
  auto *editor = new TEditor(aGrade->parentWidget());
  doPosiciona(aGrade, aVinculos, editor, aNome, aRotulo, aCampo, aLinha, aColuna, aColunas);
  return editor;
}
