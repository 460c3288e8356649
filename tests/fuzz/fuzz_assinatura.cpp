// Signature check and schema validation on arbitrary bytes: both answer true or false with a
// message; nothing else may happen (no crash, no sanitizer report, no exception).
#include "engine/base/EOvraNFeException.h"
#include "engine/base/XmlSeguro.h"
#include "engine/ssl/DFeSSL.XmlSign.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *aDados, size_t aTamanho) {
  const QByteArray bytes(reinterpret_cast<const char *>(aDados), static_cast<qsizetype>(aTamanho));
  QString texto;
  try {
    texto = XmlSeguro::Decodificar(bytes);
  } catch (const EOvraNFeException &) {
    return 0;
  }
  QString erro;
  for (const char *inf : {"infNFe", "infEvento"})
    TDFeSSLXmlSignLibXml2::VerificarAssinatura(texto, erro, QString::fromLatin1(inf));
  TDFeSSLXmlSignLibXml2::Validar(
      texto, QStringLiteral(VELARIX_RESOURCES_DIR "/Schemas/NFe/nfe_v4.00.xsd"), erro);
  return 0;
}
