/*
 * Keeps one program-wide table from window name to maker function, which modules fill through
 * doRegistrar and doCriar uses to make and name a window.
 */
#include "widgets/Formulario.Registro.h"

#include "core/Helper.Excecao.h"

#include <QMap>
#include <QWidget>

namespace {
// Built on first use: registrations run from static objects of other files.
QMap<QString, TFabricaFormulario> &doTabela() {
  static QMap<QString, TFabricaFormulario> tabela;
  return tabela;
}
} // namespace

// A second registration of a name replaces the first. The constant result lets a static variable's
// initializer make the call.
bool TRegistroFormularios::doRegistrar(const QString &aNome, TFabricaFormulario aFabrica) {
  doTabela().insert(aNome, std::move(aFabrica));
  return true;
}

void TRegistroFormularios::doRemover(const QString &aNome) {
  doTabela().remove(aNome);
}

bool TRegistroFormularios::IsRegistrado(const QString &aNome) {
  return doTabela().contains(aNome);
}

QStringList TRegistroFormularios::doNomes() {
  return doTabela().keys();
}

QWidget *TRegistroFormularios::doCriar(const QString &aNome, QWidget *aDono) {
  const auto it = doTabela().constFind(aNome);
  // An entry that holds an empty function counts as unknown.
  if (it == doTabela().constEnd() || !*it)
    throw EVelarix(QStringLiteral("Janela \"%1\" não está disponível nesta versão.").arg(aNome));
  QWidget *janela = (*it)(aDono);
  if (!janela) throw EVelarix(QStringLiteral("Não foi possível criar a janela \"%1\".").arg(aNome));
  janela->setObjectName(aNome);
  return janela;
}
