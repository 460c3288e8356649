// Reader -> JSON -> writer on arbitrary bytes: a document is either refused with the engine's
// exception or read, turned into JSON and written again; nothing else may happen (no crash,
// no sanitizer report, no other exception).
#include "engine/base/EOvraNFeException.h"
#include "engine/base/XmlSeguro.h"
#include "engine/model/NFe.Json.h"
#include "engine/xml/NFe.XmlReader.h"
#include "engine/xml/NFe.XmlWriter.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aDados, size_t aTamanho) {
  const QByteArray bytes(reinterpret_cast<const char *>(aDados), static_cast<qsizetype>(aTamanho));
  TNFe nfe;
  try {
    TNFeXmlReader leitor(&nfe);
    leitor.SetArquivo(XmlSeguro::Decodificar(bytes));
    leitor.LerXml();
  } catch (const EOvraNFeException &) {
    return 0;
  }
  (void)QJsonDocument(NFeParaJson(nfe)).toJson(QJsonDocument::Compact);
  try {
    TNFeXmlWriter escritor(nfe);
    escritor.GerarXml();
    (void)escritor.Xml();
  } catch (const EOvraNFeException &) {
  }
  return 0;
}
