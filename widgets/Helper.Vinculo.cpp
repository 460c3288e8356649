/*
 * Moves values between the editors of a window and the current row of an in-memory table, through
 * a list of bindings. doCarrega passes each live editor and its field to doEscreveEditor; doGrava
 * reads them back with doLeEditor and assigns only values that IsMesmoValor finds different.
 * Reading and writing must mirror each other: a blank date, a check box value or a combo item has
 * to be recognised on the way back in the form it was shown, or an untouched editor would count as
 * changed.
 */
#include "widgets/Helper.Vinculo.h"

#include "core/Helper.Excecao.h"
#include "db/Tabela.Memoria.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <cmath>

namespace {
bool IsNulo(const QVariant &v) {
  return !v.isValid() || v.isNull();
}

bool IsInteiro(const TCampo *aCampo) {
  switch (aCampo->Tipo()) {
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Short:
    return true;
  default:
    return false;
  }
}

// A value given at binding time wins over the defaults. Without one, checked becomes true on a
// Bool field, 1 on a numeric one and "S" on the others.
QVariant ValorMarcado(const TCampo *aCampo, const QVariant &aDefinido, bool aMarcado) {
  if (aDefinido.isValid()) return aDefinido;
  if (aCampo->Tipo() == QMetaType::Bool) return aMarcado;
  if (aCampo->IsNumerico()) return aMarcado ? 1 : 0;
  return aMarcado ? QStringLiteral("S") : QStringLiteral("N");
}

bool IsMarcado(const TCampo *aCampo, const QVariant &aMarcado) {
  if (aCampo->IsNulo()) return false;
  const QVariant marcado = ValorMarcado(aCampo, aMarcado, true);
  // Text is compared trimmed and without case, so a stored "s " still checks a box whose value is
  // "S". A text value given at binding forces this comparison even on a field that is not text.
  if (aCampo->IsTexto() || marcado.metaType().id() == QMetaType::QString)
    return aCampo->AsString().trimmed().compare(marcado.toString(), Qt::CaseInsensitive) == 0;
  if (aCampo->Tipo() == QMetaType::Bool) return aCampo->AsBoolean() == marcado.toBool();
  return aCampo->Valor().toDouble() == marcado.toDouble();
}

// Same value for the row: null and '' count as equal, numbers by value, dates by day.
bool IsMesmoValor(const TCampo *aCampo, const QVariant &aNovo) {
  const QVariant atual = aCampo->Valor();
  const bool nuloAtual =
      IsNulo(atual) || (atual.metaType().id() == QMetaType::QString && atual.toString().isEmpty());
  const bool nuloNovo =
      IsNulo(aNovo) || (aNovo.metaType().id() == QMetaType::QString && aNovo.toString().isEmpty());
  // Once either side is blank the answer is settled: NULL against '' is the same value, NULL
  // against 0 is a change. The comparisons below can therefore count on two real values.
  if (nuloAtual || nuloNovo) return nuloAtual == nuloNovo;
  // The tolerance absorbs floating-point noise, so 0.1 + 0.2 equals 0.3 here.
  if (aCampo->IsNumerico()) return std::fabs(atual.toDouble() - aNovo.toDouble()) < 1e-9;
  switch (aCampo->Tipo()) {
  case QMetaType::QDate:
    // An editor value that carries a time is cut to its day, because the field stores no time.
    return aCampo->AsDate() == (aNovo.metaType().id() == QMetaType::QDateTime
                                    ? aNovo.toDateTime().date()
                                    : aNovo.toDate());
  case QMetaType::QDateTime:
    return aCampo->AsDateTime() == aNovo.toDateTime();
  case QMetaType::Bool:
    return aCampo->AsBoolean() == aNovo.toBool();
  default:
    return aCampo->AsString() == aNovo.toString();
  }
}

void doPreparaData(QDateTimeEdit *aEditor) {
  // A blank date is the minimum date drawn as a blank.
  // Dates as Brazilian users read them, whatever the system's locale (set it again after
  // binding for another format).
  if (!aEditor->displayFormat().startsWith(QStringLiteral("dd/MM/yyyy")))
    aEditor->setDisplayFormat(qobject_cast<QDateEdit *>(aEditor)
                                  ? QStringLiteral("dd/MM/yyyy")
                                  : QStringLiteral("dd/MM/yyyy hh:mm"));
  // A window that sets its own special text keeps it, along with its own minimum date.
  if (aEditor->specialValueText().isEmpty()) {
    // Qt shows the special text only at the minimum, so the minimum date is given up to mean
    // blank. A very early one is raised to 1900, while a later one chosen by the window stays.
    if (aEditor->minimumDate() <= QDate(1753, 1, 1)) aEditor->setMinimumDate(QDate(1900, 1, 1));
    aEditor->setSpecialValueText(QStringLiteral(" "));
  }
}
} // namespace

void TVinculoCampos::doVincula(QWidget *aEditor, const QString &aCampo, const QVariant &aMarcado,
                               const QVariant &aDesmarcado) {
  if (!aEditor || aEditor->objectName().isEmpty())
    throw EVelarix(QStringLiteral("Editor sem nome para o campo %1 !").arg(aCampo));
  // Binding the same name again replaces the earlier binding, so a name has at most one. The name
  // is copied here, and a later rename of the widget is not followed.
  doRemove(aEditor->objectName());
  if (auto *data = qobject_cast<QDateTimeEdit *>(aEditor)) doPreparaData(data);
  fVinculos << TVinculo{aEditor, aEditor->objectName(), aCampo, aMarcado, aDesmarcado};
}

void TVinculoCampos::doRemove(const QString &aNomeEditor) {
  // Runs backwards because removeAt shifts the later items down.
  for (qsizetype i = fVinculos.size() - 1; i >= 0; --i)
    if (fVinculos[i].Nome == aNomeEditor) fVinculos.removeAt(i);
}

// Field names match without case, editor names exactly. If several editors show the field, the
// first one bound is returned; it is nullptr if that widget has been destroyed.
QWidget *TVinculoCampos::Editor(const QString &aCampo) const {
  for (const TVinculo &v : fVinculos)
    if (v.Campo.compare(aCampo, Qt::CaseInsensitive) == 0) return v.Editor;
  return nullptr;
}

QString TVinculoCampos::Campo(const QString &aNomeEditor) const {
  for (const TVinculo &v : fVinculos)
    if (v.Nome == aNomeEditor) return v.Campo;
  return QString();
}

QStringList TVinculoCampos::NomesEditores() const {
  QStringList nomes;
  for (const TVinculo &v : fVinculos)
    nomes << v.Nome;
  return nomes;
}

void TVinculoCampos::doCarrega(TTabelaMemoria *aCDS) const {
  // The QPointer turns null when its widget is destroyed, so a leftover binding is skipped.
  for (const TVinculo &v : fVinculos)
    if (v.Editor) doEscreveEditor(v.Editor, aCDS->FieldByName(v.Campo), v.Marcado);
}

void TVinculoCampos::doGrava(TTabelaMemoria *aCDS) const {
  // A row that is only being browsed is put into edit mode first, even if no field ends up
  // changing.
  if (!aCDS->IsInserindo() && !aCDS->IsEditando()) aCDS->Edit();
  for (const TVinculo &v : fVinculos) {
    if (!v.Editor) continue;
    // An editor that only shows a computed value (rounded for reading) never writes it back.
    if (v.Editor->property(PROPRIEDADE_SOMENTE_EXIBE).toBool()) continue;
    TCampo *campo = aCDS->FieldByName(v.Campo);
    const QVariant valor = doLeEditor(v.Editor, campo, v.Marcado, v.Desmarcado);
    // A spin box or a check box cannot show a blank: its 0 or its unchecked state over a
    // NULL is no change.
    auto *check = qobject_cast<QCheckBox *>(v.Editor);
    const bool zeroSobreNulo =
        campo->IsNulo() && ((check && !check->isChecked()) ||
                            (valor.toDouble() == 0 && (qobject_cast<QSpinBox *>(v.Editor) ||
                                                       qobject_cast<QDoubleSpinBox *>(v.Editor))));
    // Example: a field holding 1234.5 with "1.234,50" in its editor reads back as 1234.5, so
    // nothing is assigned.
    if (!zeroSobreNulo && !IsMesmoValor(campo, valor)) campo->doAtribui(valor);
  }
}

// Traced: "R$ 1.234,56" loses the symbol and spaces, then the dots, and its comma becomes a point,
// giving "1234.56". Dots are dropped only when a comma is present, so "1234.56" passes unchanged.
QVariant TVinculoCampos::doLeNumero(const QString &aTexto) {
  QString texto = aTexto.trimmed();
  texto.remove(QStringLiteral("R$")).remove(' ');
  if (texto.isEmpty()) return QVariant();
  if (texto.contains(',')) { // Brazilian: "1.234,56"
    texto.remove('.');
    texto.replace(',', '.');
  }
  bool ok = false;
  const double valor = texto.toDouble(&ok);
  return ok ? QVariant(valor) : QVariant();
}

QVariant TVinculoCampos::doLeEditor(QWidget *aEditor, const TCampo *aCampo,
                                    const QVariant &aMarcado, const QVariant &aDesmarcado) {
  QVariant valor;
  if (auto *texto = qobject_cast<QLineEdit *>(aEditor)) {
    if (aCampo->IsNumerico()) {
      valor = doLeNumero(texto->text());
      // doLeNumero returns null for both empty and unreadable text; the text itself tells them
      // apart. Blank stays null, while "abc" raises the error instead of silently clearing the
      // field.
      if (IsNulo(valor) && !texto->text().trimmed().isEmpty())
        throw EVelarix(QStringLiteral("Valor inválido: \"%1\" não é um número !")
                           .arg(texto->text().trimmed()));
    } else {
      valor = texto->text();
    }
  } else if (auto *combo = qobject_cast<QComboBox *>(aEditor)) {
    const int i = combo->currentIndex();
    // In an editable combo the current index can stay on an item after the operator types
    // something else. If "Santos" carries 10 and the text now reads "Santo", the typed text must
    // win over the stale item data.
    const bool textoLivre =
        combo->isEditable() && (i < 0 || combo->currentText() != combo->itemText(i));
    if (!textoLivre && i >= 0 && combo->itemData(i).isValid())
      valor = combo->itemData(i);
    else
      valor = combo->currentText().isEmpty() ? QVariant() : QVariant(combo->currentText());
  } else if (auto *check = qobject_cast<QCheckBox *>(aEditor)) {
    valor = check->isChecked() ? ValorMarcado(aCampo, aMarcado, true)
                               : ValorMarcado(aCampo, aDesmarcado, false);
  } else if (auto *data = qobject_cast<QDateTimeEdit *>(aEditor)) {
    // The counterpart of doPreparaData: the minimum with a special text means blank, and valor
    // stays null. Without a special text the minimum is an ordinary date.
    const bool vazio =
        !data->specialValueText().isEmpty() && data->dateTime() == data->minimumDateTime();
    if (!vazio)
      valor = aCampo->Tipo() == QMetaType::QDateTime ? QVariant(data->dateTime())
                                                     : QVariant(data->date());
  } else if (auto *plano = qobject_cast<QPlainTextEdit *>(aEditor)) {
    valor = plano->toPlainText();
  } else if (auto *rico = qobject_cast<QTextEdit *>(aEditor)) {
    valor = rico->toPlainText();
  } else if (auto *inteiro = qobject_cast<QSpinBox *>(aEditor)) {
    valor = inteiro->value();
  } else if (auto *real = qobject_cast<QDoubleSpinBox *>(aEditor)) {
    valor = real->value();
  } else {
    throw EVelarix(QStringLiteral("Editor %1 de tipo não suportado !").arg(aEditor->objectName()));
  }
  // Brings numbers to the field's kind: an integer field rounds halves away from zero, so 2.5
  // gives 3 and -2.5 gives -3. Nulls pass through untouched, and so do booleans bound as check box
  // values.
  if (!IsNulo(valor) && aCampo->IsNumerico() && valor.metaType().id() != QMetaType::Bool) {
    if (IsInteiro(aCampo)) return QVariant(qlonglong(std::llround(valor.toDouble())));
    return QVariant(valor.toDouble());
  }
  return valor;
}

void TVinculoCampos::doEscreveEditor(QWidget *aEditor, const TCampo *aCampo,
                                     const QVariant &aMarcado) {
  const bool nulo = aCampo->IsNulo();
  if (auto *texto = qobject_cast<QLineEdit *>(aEditor)) {
    texto->setText(nulo                   ? QString()
                   : aCampo->IsNumerico() ? aCampo->TextoExibicao()
                                          : aCampo->AsString());
    // setText leaves the cursor at the end, which would scroll a long text out of view; this shows
    // its beginning.
    texto->setCursorPosition(0);
  } else if (auto *combo = qobject_cast<QComboBox *>(aEditor)) {
    if (nulo) {
      combo->setCurrentIndex(-1);
      // Clearing the index is not enough in an editable combo, where text from the previous row
      // could remain.
      if (combo->isEditable()) combo->setEditText(QString());
      return;
    }
    int indice = -1;
    for (int i = 0; i < combo->count() && indice < 0; ++i) {
      const QVariant dado = combo->itemData(i);
      // Item data takes priority over captions and is compared as text, so an integer 1 matches a
      // field that reads "1". The loop ends at the first match.
      if (dado.isValid() && dado.toString() == aCampo->AsString()) indice = i;
    }
    if (indice < 0) indice = combo->findText(aCampo->AsString());
    combo->setCurrentIndex(indice);
    // A value outside the list is still shown as free text, which doLeEditor then reads back as
    // typed.
    if (indice < 0 && combo->isEditable()) combo->setEditText(aCampo->AsString());
  } else if (auto *check = qobject_cast<QCheckBox *>(aEditor)) {
    check->setChecked(IsMarcado(aCampo, aMarcado));
  } else if (auto *data = qobject_cast<QDateTimeEdit *>(aEditor)) {
    // NULL is shown as the minimum, which doPreparaData draws as a blank and doLeEditor reads back
    // as null.
    if (nulo)
      data->setDateTime(data->minimumDateTime());
    else if (aCampo->Tipo() == QMetaType::QDateTime)
      data->setDateTime(aCampo->AsDateTime());
    else
      data->setDate(aCampo->AsDate());
  } else if (auto *plano = qobject_cast<QPlainTextEdit *>(aEditor)) {
    plano->setPlainText(aCampo->AsString());
  } else if (auto *rico = qobject_cast<QTextEdit *>(aEditor)) {
    rico->setPlainText(aCampo->AsString());
  } else if (auto *inteiro = qobject_cast<QSpinBox *>(aEditor)) {
    // A spin box has no blank, so NULL appears as 0; doGrava recognises that 0 and leaves the
    // field NULL.
    inteiro->setValue(nulo ? 0 : aCampo->AsInteger());
  } else if (auto *real = qobject_cast<QDoubleSpinBox *>(aEditor)) {
    real->setValue(nulo ? 0.0 : aCampo->AsFloat());
  } else {
    throw EVelarix(QStringLiteral("Editor %1 de tipo não suportado !").arg(aEditor->objectName()));
  }
}
