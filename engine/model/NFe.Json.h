// The document as JSON: groups and fields by their model names, money and quantities as
// numbers, codes as their layout texts, dates as "yyyy-MM-ddThh:mm:ss" (empty when not
// informed). Used by the command-line tool and to show field-by-field differences.
#pragma once

#include "engine/model/NFe.Classes.h"

#include <QIODevice>
#include <QJsonObject>
#include <QStringList>

QJsonObject NFeParaJson(const TNFe &aNFe);

// The same document as indented JSON text (byte for byte what QJsonDocument::toJson(Indented)
// makes of NFeParaJson), written to aSaida piece by piece: a document of many thousand items
// is never held as a JSON tree or as one text. False when aSaida refuses a write.
bool EscreverNFeJson(const TNFe &aNFe, QIODevice &aSaida);

// Paths ("Det[0].Prod.vUnCom: 1 <> 2") of the fields that differ between two documents.
QStringList DiferencasEntre(const TNFe &a, const TNFe &b);
