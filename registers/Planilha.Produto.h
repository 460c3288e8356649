// The product spreadsheet: export of the listed products with the 21 columns of the list grid
// (.xlsx), and the update of the reform columns from a sheet of that layout (.xlsx, or the
// Excel 97-2003 .xls files the Windows program wrote). Every cell is checked before anything
// is written; the values reach the database as bound parameters, in one transaction.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class TTabelaMemoria;

// The first worksheet of a workbook: rows of cells (numbers as double, texts as QString,
// empty cells invalid).
struct TPlanilha {
  QVector<QVector<QVariant>> Linhas;
  QVariant Celula(int aLinha, int aColuna) const; // 0-based
  int QtdeColunas() const;
};

class TPlanilhaProduto {
public:
  // Captions of the 21 columns, in grid order.
  static const QStringList TITULOS;
  // Columns of the list table behind each caption (empty for the button columns).
  static const QStringList CAMPOS;

  static TPlanilha doLerXls(const QString &aArquivo);
  static TPlanilha doLerXlsx(const QString &aArquivo);
  // By the file's contents (an OLE2 .xls or a zip .xlsx), whatever its suffix.
  static TPlanilha doLer(const QString &aArquivo);

  // Writes the rows of aTabela (the product list) as an .xlsx workbook.
  static void doExportar(const QString &aArquivo, TTabelaMemoria *aTabela);

  // The REF_ columns of each data row, checked: "Linha N, coluna X (caption): ..." at the
  // first problem. Then one UPDATE per row with a filled reform cell, all in one
  // transaction. Returns the products updated.
  static int doImportar(const QString &aArquivo,
                        const std::function<void(const QString &)> &aEtapa = {});
};
