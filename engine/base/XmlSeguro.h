// Reading documents that come from outside (files, streams, answers): the bytes are decoded
// by their declared encoding, strictly, and parsed without entity substitution, DTD loading or
// network access. A document with a DOCTYPE is refused: an NF-e never carries one, and its
// entities are the way to smuggle a local file into a signed document. libxml2's English
// messages become Portuguese ones that say what is wrong with the document.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

struct _xmlDoc;
struct _xmlNode;

namespace XmlSeguro {

struct TLiberaDoc {
  void operator()(_xmlDoc *aDoc) const;
};
using TDoc = std::unique_ptr<_xmlDoc, TLiberaDoc>;

// Text of a document's bytes: a UTF-8 byte-order mark is dropped; the declared encoding
// (UTF-8 when none; ISO-8859-1, Latin-1, US-ASCII and windows-1252 also read) must hold for
// every byte. Raises EOvraNFeException with the reason otherwise (an empty file included).
QString Decodificar(const QByteArray &aBytes);

// Parses a UTF-8 text safely; nullptr with a Portuguese aErro when it is empty, not XML,
// malformed or carries a DOCTYPE. aOpcoes adds libxml2 parse options (XML_PARSE_NOBLANKS ...);
// entity substitution and DTD loading are never switched on.
TDoc Ler(const QByteArray &aUtf8, QString &aErro, int aOpcoes = 0);
// The same, raising EOvraNFeException(aErro).
TDoc LerOuFalhar(const QByteArray &aUtf8, int aOpcoes = 0);

// Reading a large document without holding its whole tree: the text is parsed as a stream
// with the same checks and messages as Ler. At each element start, with its parent already
// copied (null for the root), aPolitica tells what to do with it:
//   Descer   copy the element alone and go on into its children;
//   Copiar   copy it with its whole subtree;
//   Consumir hand its whole subtree to aConsumidor, which reads it then and there (the subtree
//            is freed as the stream moves on, so a long list of such elements costs the memory
//            of one);
//   Ignorar  skip it and its subtree.
// The result is a document with the copied elements only. An exception raised by aConsumidor
// leaves through this call.
enum class TAcaoFluxo { Descer, Copiar, Consumir, Ignorar };
using TPoliticaFluxo = std::function<TAcaoFluxo(_xmlNode *aNo, _xmlNode *aPaiCopiado)>;
using TConsumidorFluxo = std::function<void(_xmlNode *aNo)>;
TDoc LerEmFluxo(const QByteArray &aUtf8, QString &aErro, int aOpcoes,
                const TPoliticaFluxo &aPolitica, const TConsumidorFluxo &aConsumidor);
// The same, raising EOvraNFeException(aErro).
TDoc LerEmFluxoOuFalhar(const QByteArray &aUtf8, int aOpcoes, const TPoliticaFluxo &aPolitica,
                        const TConsumidorFluxo &aConsumidor);

// The message shown for a DOCTYPE.
QString MensagemDoctype();

} // namespace XmlSeguro
