// Helpers of the XML tests: a complete, schema-valid document to vary, and validation of a
// text against the shipped NF-e schemas with libxml2.
#pragma once

#include "engine/model/NFe.Classes.h"

#include <QString>
#include <QStringList>
#include <ostream>

// A one-item sale (CRT 3, ICMS 00, PIS/COFINS 01) in production, with every mandatory group.
TNFe NFeDeExemplo();

// Adds an item numbered after the last one, copying the first item's product and taxes.
TDetCollectionItem &NovoItem(TNFe &aNFe);

// The schema's errors for a document text whose root is NFe or nfeProc (empty = valid).
QStringList ErrosDeSchema(const QString &aXml);

// Readable failure output for Qt texts.
inline void PrintTo(const QString &aTexto, std::ostream *aSaida) {
  *aSaida << aTexto.toStdString();
}
inline void PrintTo(const QStringList &aLista, std::ostream *aSaida) {
  *aSaida << "\n  " << aLista.join(QStringLiteral("\n  ")).toStdString() << "\n";
}
