// Reading the web services' answers and composing their messages, shared by the engine
// object and the event/voiding services: libxml2 for fields (elements found by name, any
// letter case, so "ProcInutNFe" and "procInutNFe" both match), raw text for the parts that
// are copied byte for byte into the processed files.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <libxml/tree.h>

#include <memory>

namespace NFeXmlTexto {

inline const QString kNsNFe = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
inline const QString kCRLF = QStringLiteral("\r\n");
inline const QString kAspas = QStringLiteral("\"");
inline const QString kDeclaracao = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

struct TLiberaDoc {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using TDocXml = std::unique_ptr<xmlDoc, TLiberaDoc>;

class TLeitor {
public:
  explicit TLeitor(const QString &aXml) : fDoc(Ler(aXml)) {}
  bool IsValido() const { return fDoc != nullptr; }
  xmlNodePtr Raiz() const { return fDoc ? xmlDocGetRootElement(fDoc.get()) : nullptr; }

  // Parses without network access and without error output; null when not XML.
  static TDocXml Ler(const QString &aXml);
  // First element named aNome at or below n and its following siblings (depth first).
  static xmlNodePtr Achar(xmlNodePtr n, const char *aNome);
  static xmlNodePtr Filho(xmlNodePtr n, const char *aNome);
  static QString Texto(xmlNodePtr n, const char *aFilho);
  static int Inteiro(xmlNodePtr n, const char *aFilho) { return Texto(n, aFilho).toInt(); }
  static QString Atributo(xmlNodePtr n, const char *aNome);

private:
  TDocXml fDoc;
};

QDateTime LerDataHora(const QString &aTexto);

// Outer text of the element aNome (any prefix) at or after aDe; its end in *aFim.
QString ElementoTexto(const QString &aXml, const QString &aNome, qsizetype aDe = 0,
                      qsizetype *aFim = nullptr);
// Inner text of an element's outer text.
QString Conteudo(const QString &aElemento);
// Inner text of the first element aNome (any prefix).
QString ConteudoTexto(const QString &aXml, const QString &aNome);
QStringList TodosElementos(const QString &aXml, const QString &aNome);
QString SemDeclaracao(QString aXml);
QString Escapar(const QString &aTexto);
// Accent removal of the writer (events are written with it on).
QString SemAcentos(const QString &aTexto);
QString Tag(const QString &aNome, const QString &aValor);
QString TagSemAcentos(const QString &aNome, const QString &aValor);

} // namespace NFeXmlTexto
