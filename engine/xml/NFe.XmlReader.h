// The NF-e reader: turns a stored or received NF-e XML text (a bare NFe, or the processed
// nfeProc with the authority's protocol) back into the in-memory document. Groups and tags are
// found by local name, so any namespace prefix is accepted; every field is read by the kind
// the writer uses for it, and a value that does not convert reads as 0 or empty, never fails.
// The field list comes from the model's Campos(); only the protocol and the ICMS group name
// need code of their own here.
#pragma once

#include "engine/model/NFe.Classes.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

// Field kinds shared by the engine's writer and reader.
enum TOvraTipoCampo {
  tcStr,
  tcInt,
  tcInt64,
  tcDat,
  tcDatHor,
  tcEsp,
  tcDe1,
  tcDe2,
  tcDe3,
  tcDe4,
  tcDe5,
  tcDe6,
  tcDe7,
  tcDe8,
  tcDe10,
  tcHor,
  tcDatCFe,
  tcHorCFe,
  tcDatVcto,
  tcDatHorCFe,
  tcBool,
  tcStrOrig,
  tcNumStr,
  tcDatUSA,
  tcBoolStr,
  tcDatBol
};

// Value of a text by field kind, as the reader reads it (the text is trimmed first; an empty
// text gives the kind's empty value). Dates come back as TDataHora, decimals as double.
// Raises "Node <aNomeNo> com conteúdo inválido. " + text for a kind that has no reading.
QVariant ObterConteudo(const QString &aTexto, TOvraTipoCampo aTipo,
                       const QString &aNomeNo = QString());

// Decimal rule: "." and "," are both separators, the last one counts (1.234,56 = 1234.56);
// text that does not convert gives 0.
double LerDecimal(const QString &aTexto);
// Date rule: "2025-03-14T10:20:30.123-03:00", "2025-03-14", "20250314", "2025-03" ...; the
// UTC offset is kept apart and does not shift the clock time read.
TDataHora LerDataHora(const QString &aTexto);

class TNFeXmlReader {
public:
  explicit TNFeXmlReader(TNFe *aNFe = nullptr) : fNFe(aNFe) {}

  void SetNFe(TNFe *aNFe) { fNFe = aNFe; }
  TNFe *NFe() const { return fNFe; }
  void SetArquivo(const QString &aXml) {
    fArquivo = aXml;
    fArquivoUtf8.clear();
  }
  // The same text as UTF-8 bytes, for a large document (no second copy of it is made).
  void SetArquivoUtf8(const QByteArray &aXml) {
    fArquivoUtf8 = aXml;
    fArquivo.clear();
  }
  const QString &Arquivo() const { return fArquivo; }

  // Reads the held text into the bound document; raises EOvraNFeException on failure.
  bool LerXml();

private:
  TNFe *fNFe = nullptr;
  QString fArquivo;
  QByteArray fArquivoUtf8;
};
