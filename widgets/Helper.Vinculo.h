// TVinculoCampos: which editor of an edit window shows which field of the row, by the
// editor's component name. doCarrega fills the editors from the current row, doGrava puts
// what the operator typed back into the row (which must be inserting or editing); a field
// is assigned only when its editor holds something else than the row, so an untouched
// editor never turns a NULL into '', 0 or "N" and never lands in an UPDATE.
//
// Editors: QLineEdit (text or number; numbers read "1.234,56" as well as "1234.56"),
// QComboBox (the item data when items carry data, else the text), QCheckBox (the field's
// "S"/"N", 1/0 or true/false), QDateEdit/QDateTimeEdit (a blank date is NULL),
// QPlainTextEdit/QTextEdit, QSpinBox and QDoubleSpinBox.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

class TCampo;
class TTabelaMemoria;

class TVinculoCampos {
public:
  // An editor with this property set to true is filled by doCarrega and skipped by doGrava
  // (a computed value shown rounded).
  static constexpr const char *PROPRIEDADE_SOMENTE_EXIBE = "velarixSomenteExibe";

  // aEditor must carry its component name. For a QCheckBox, aMarcado/aDesmarcado are the
  // values stored for checked and unchecked (default by field kind: "S"/"N", 1/0, true/false).
  void doVincula(QWidget *aEditor, const QString &aCampo, const QVariant &aMarcado = QVariant(),
                 const QVariant &aDesmarcado = QVariant());
  void doRemove(const QString &aNomeEditor);
  // The editor bound to a field (nullptr when none) and the field of an editor's name.
  QWidget *Editor(const QString &aCampo) const;
  QString Campo(const QString &aNomeEditor) const;
  QStringList NomesEditores() const;

  void doCarrega(TTabelaMemoria *aCDS) const;
  void doGrava(TTabelaMemoria *aCDS) const;

  // One editor's value as the field's kind (null for an empty editor).
  static QVariant doLeEditor(QWidget *aEditor, const TCampo *aCampo,
                             const QVariant &aMarcado = QVariant(),
                             const QVariant &aDesmarcado = QVariant());
  static void doEscreveEditor(QWidget *aEditor, const TCampo *aCampo,
                              const QVariant &aMarcado = QVariant());
  // "1.234,56" and "1234.56" both give 1234.56; empty or unreadable text gives null.
  static QVariant doLeNumero(const QString &aTexto);

private:
  struct TVinculo {
    QPointer<QWidget> Editor;
    QString Nome;
    QString Campo;
    QVariant Marcado, Desmarcado;
  };
  QList<TVinculo> fVinculos;
};
