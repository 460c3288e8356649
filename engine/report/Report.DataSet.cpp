/*
 * Keeps rows as value lists in field order and finds the column through an upper-case index, so
 * writing and reading accept any letter case.
 */
#include "engine/report/Report.DataSet.h"

#include "engine/base/EOvraNFeException.h"

TReportDataSet::TReportDataSet(const QString &aNome, const QStringList &aCampos)
    : fNome(aNome), fCampos(aCampos) {
  for (int i = 0; i < fCampos.size(); ++i)
    fIndice.insert(fCampos[i].toUpper(), i);
}

int TReportDataSet::doNovaLinha() {
  fLinhas.append(QList<QVariant>(fCampos.size()));
  return static_cast<int>(fLinhas.size()) - 1;
}

int TReportDataSet::doIndiceCampo(const QString &aCampo) const {
  auto it = fIndice.constFind(aCampo.toUpper());
  // Writing to an unknown field fails loudly, which exposes a mistyped name in the code that fills
  // the set.
  if (it == fIndice.constEnd())
    throw EOvraNFeException(
        QStringLiteral("Campo \"%1\" não existe no conjunto de dados \"%2\".").arg(aCampo, fNome));
  return it.value();
}

void TReportDataSet::doSetValor(int aLinha, const QString &aCampo, const QVariant &aValor) {
  fLinhas[aLinha][doIndiceCampo(aCampo)] = aValor;
}

TReportDataSet &TReportDataSet::Set(const QString &aCampo, const QVariant &aValor) {
  if (fLinhas.isEmpty()) doNovaLinha();
  doSetValor(Count() - 1, aCampo, aValor);
  return *this;
}

// Reading is lenient, unlike writing: an unknown field or a row out of range gives an invalid
// value, which the caller can test.
QVariant TReportDataSet::Valor(int aLinha, const QString &aCampo) const {
  auto it = fIndice.constFind(aCampo.toUpper());
  if (it == fIndice.constEnd() || aLinha < 0 || aLinha >= Count()) return {};
  return fLinhas[aLinha][it.value()];
}
