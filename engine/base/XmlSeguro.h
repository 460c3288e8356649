// Reading documents that come from outside (files, streams, answers): the bytes are decoded
// by their declared encoding, strictly, and parsed without entity substitution, DTD loading or
// network access. A document with a DOCTYPE is refused: an NF-e never carries one, and its
// entities are the way to smuggle a local file into a signed document. libxml2's English
// messages become Portuguese ones that say what is wrong with the document.
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct _xmlDoc;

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

// The message shown for a DOCTYPE.
QString MensagemDoctype();

} // namespace XmlSeguro
