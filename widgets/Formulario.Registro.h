// TRegistroFormularios: windows that the main window can open, by component name. Each
// window module registers a maker for its name (VELARIX_FORMULARIO in its .cpp); the main
// window shows a menu entry only when the window behind it is registered, and opens every
// window through this table, so tests register their own windows the same way.
// The program links the window libraries velarix_<pasta>_ui whole (app/CMakeLists.txt),
// so a registration in a file that nothing else references is still kept.
// A hosted window's close button calls
// TfrmPrincipal::doLocaliza(this)->doRemoveFormulario(objectName()).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// Makes the window with aDono as its owner. A window opened in a tab is any widget; a
// window opened modally must be a QDialog.
using TFabricaFormulario = std::function<QWidget *(QWidget *aDono)>;

class TRegistroFormularios {
public:
  static bool doRegistrar(const QString &aNome, TFabricaFormulario aFabrica);
  static void doRemover(const QString &aNome);
  static bool IsRegistrado(const QString &aNome);
  static QStringList doNomes();
  // Makes the window and gives it aNome as component name. Raises EVelarix when the name
  // is unknown or the maker returns nothing.
  static QWidget *doCriar(const QString &aNome, QWidget *aDono);
};

#define VELARIX_FORMULARIO_CONCAT_(a, b) a##b
#define VELARIX_FORMULARIO_CONCAT(a, b) VELARIX_FORMULARIO_CONCAT_(a, b)
#define VELARIX_FORMULARIO(nome, fabrica)                                                          \
  static const bool VELARIX_FORMULARIO_CONCAT(fRegistroFormulario_, __LINE__) =                    \
      TRegistroFormularios::doRegistrar(QStringLiteral(nome), fabrica)
