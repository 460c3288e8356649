// Named tables of rows that feed report templates. A plain in-engine type: the print-outs
// fill them from documents, the accountant listings from query results; templates refer to
// them as "DataSet.Field". Field names are matched without regard to case, as the templates
// were written by hand.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class TReportDataSet {
public:
  TReportDataSet(const QString &aNome, const QStringList &aCampos);

  const QString &Nome() const { return fNome; }
  const QStringList &Campos() const { return fCampos; }
  int Count() const { return static_cast<int>(fLinhas.size()); }
  bool IsVazio() const { return fLinhas.isEmpty(); }

  void doLimpa() { fLinhas.clear(); }
  // Appends an empty row and returns its index; fields are then set with doSetValor.
  int doNovaLinha();
  void doSetValor(int aLinha, const QString &aCampo, const QVariant &aValor);
  // Sets a field of the last row (appending one when the set is empty).
  TReportDataSet &Set(const QString &aCampo, const QVariant &aValor);

  bool IsCampo(const QString &aCampo) const { return fIndice.contains(aCampo.toUpper()); }
  QVariant Valor(int aLinha, const QString &aCampo) const;

private:
  int doIndiceCampo(const QString &aCampo) const;

  QString fNome;
  QStringList fCampos;
  QHash<QString, int> fIndice;
  QList<QList<QVariant>> fLinhas;
};

using TReportDataSetPtr = std::shared_ptr<TReportDataSet>;
