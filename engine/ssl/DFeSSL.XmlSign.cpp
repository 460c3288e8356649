/*
 * Signs fiscal XML with an enveloped RSA signature, checks such signatures and their signers, and
 * validates documents against XSD schemas, all on libxml2 and OpenSSL. Text is parsed into a tree.
 * Signing and checking send subtrees of it through the same canonicaliser before hashing, so both
 * sides see equal bytes. Integrity, trust in the signer and schema validity are separate
 * questions, each answered by its own method with a false result and a message. Compiled schemas,
 * folder listings and the list of permitted folders are shared by the whole process under mutexes,
 * and libxml2 must be initialised before it parses anything here.
 */
#include "engine/ssl/DFeSSL.XmlSign.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/base/XmlSeguro.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/ssl/DFeSSL.Crypt.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// These URIs are both written into new signatures and compared with those read from received ones,
// so a changed character breaks signing and checking alike.
const char *const kNsDSig = "http://www.w3.org/2000/09/xmldsig#";
const char *const kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
const char *const kC14NComentarios = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
const char *const kExcC14N = "http://www.w3.org/2001/10/xml-exc-c14n#";
const char *const kExcC14NComentarios = "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
const char *const kEnveloped = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";

struct TLiberaDoc {
  void operator()(xmlDoc *p) const { xmlFreeDoc(p); }
};
using TDocPtr = std::unique_ptr<xmlDoc, TLiberaDoc>;

struct TLiberaSchema {
  void operator()(xmlSchema *p) const { xmlSchemaFree(p); }
};
struct TLiberaSchemaParser {
  void operator()(xmlSchemaParserCtxt *p) const { xmlSchemaFreeParserCtxt(p); }
};
struct TLiberaSchemaValid {
  void operator()(xmlSchemaValidCtxt *p) const { xmlSchemaFreeValidCtxt(p); }
};

// Copies the text, so the result outlives the node or buffer it came from; null becomes an empty
// string.
QString Texto(const xmlChar *aTexto) {
  return aTexto ? QString::fromUtf8(reinterpret_cast<const char *>(aTexto)) : QString();
}
const xmlChar *X(const char *aTexto) {
  return reinterpret_cast<const xmlChar *>(aTexto);
}

// Collects libxml2's messages of one operation on this thread.
class TColetorErros {
public:
  // The handler belongs to the thread, not to a document. A second collector takes over from the
  // first, and destroying either one leaves the thread with no handler at all, so overlapping
  // lifetimes need care.
  TColetorErros() { xmlSetStructuredErrorFunc(this, &TColetorErros::doReceber); }
  ~TColetorErros() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
  QString Texto() const { return fLinhas.join(QStringLiteral("\r\n")); }
  bool IsVazio() const { return fLinhas.isEmpty(); }

private:
  // Called by libxml2 once for each message. The trailing line break of a message is trimmed
  // because Texto() joins the lines with its own separator.
  static void doReceber(void *aDados, xmlErrorPtr aErro) {
    auto *self = static_cast<TColetorErros *>(aDados);
    if (aErro && aErro->message) self->fLinhas << QString::fromUtf8(aErro->message).trimmed();
  }
  QStringList fLinhas;
};

// Only the schema loader opens files: while a schema is parsed, its own includes and imports
// are read when their resolved path lies inside the schema's folder; anything else a document
// or a schema points at is refused (no network, no other local file).
xmlExternalEntityLoader gCarregadorPadrao = nullptr;
// Canonical folder of the schema being parsed on this thread, empty at other times. While it is
// set it is the sole folder consulted, and the process-wide list is ignored.
thread_local QString tPastaSchemas;
// Schema folders the engine has worked with (validation, schema look-up): their schemas load
// their own includes wherever in the process a schema is parsed.
std::mutex gMutexPastasPermitidas;
// Canonical paths without duplicates, guarded by gMutexPastasPermitidas. Entries are added by
// doRegistrarPasta and stay when the schema cache is emptied.
QStringList gPastasPermitidas;

// Stores the canonical path because IsPastaPermitida compares it with canonical file paths. A
// folder that does not exist has an empty canonical path and is not registered.
void doRegistrarPasta(const QString &aPasta) {
  const QString pasta = QFileInfo(aPasta).canonicalFilePath();
  if (pasta.isEmpty()) return;
  std::lock_guard<std::mutex> trava(gMutexPastasPermitidas);
  if (!gPastasPermitidas.contains(pasta)) gPastasPermitidas << pasta;
}

// Expects a canonical path. The slash added to the folder keeps neighbours out: with "/x/schemas"
// permitted, "/x/schemas/a.xsd" passes and "/x/schemas2/a.xsd" does not.
bool IsPastaPermitida(const QString &aCaminho) {
  if (!tPastaSchemas.isEmpty()) return aCaminho.startsWith(tPastaSchemas + QLatin1Char('/'));
  std::lock_guard<std::mutex> trava(gMutexPastasPermitidas);
  for (const QString &p : gPastasPermitidas)
    if (aCaminho.startsWith(p + QLatin1Char('/'))) return true;
  return false;
}

// Replaces libxml2's loader for the whole process, so it also decides for parses started
// elsewhere. Returning null refuses the entity. gCarregadorPadrao must have been saved beforehand,
// which InicializarLibXml2 does.
xmlParserInputPtr doCarregarEntidade(const char *aURL, const char *aID, xmlParserCtxtPtr aCtxt) {
  if (!aURL) return nullptr;
  QString url = QString::fromUtf8(aURL);
  if (url.startsWith(QLatin1String("file://"))) url = url.mid(7);
  if (url.contains(QLatin1String("://")) || url.contains(QLatin1Char('%')) ||
      url.contains(QChar(0)) || !url.endsWith(QLatin1String(".xsd"), Qt::CaseInsensitive))
    return nullptr;
  // Links and ".." are resolved before the folder test, so "/x/schemas/../b.xsd" is judged as
  // "/x/b.xsd". The resolved path, not the URL received, is then opened, which keeps the file
  // tested and the file read the same.
  const QString caminho = QFileInfo(url).canonicalFilePath();
  if (caminho.isEmpty() || !IsPastaPermitida(caminho)) return nullptr;
  return gCarregadorPadrao(QFile::encodeName(caminho).constData(), aID, aCtxt);
}

// Opens the schema loader to one folder for the lifetime of the object.
class TPastaPermitida {
public:
  // aPasta must be canonical already. The destructor empties the value instead of restoring an
  // earlier one, so two of these must not be nested on one thread.
  explicit TPastaPermitida(const QString &aPasta) { tPastaSchemas = aPasta; }
  ~TPastaPermitida() { tPastaSchemas.clear(); }
};

// Moves ownership from the pointer type of XmlSeguro to the one used here. The callers take a null
// result as failure and report aErro.
TDocPtr LerDocumento(const QByteArray &aUtf8, QString &aErro) {
  return TDocPtr(XmlSeguro::Ler(aUtf8, aErro).release());
}

QString NomeLocal(xmlNode *aNo) {
  return aNo ? Texto(aNo->name) : QString();
}

// Searches depth first in document order, through aInicio, its descendants and its following
// siblings. Names are compared without regard to namespace. Because siblings are included, a
// search confined to one element must start at its children.
xmlNode *PrimeiroElemento(xmlNode *aInicio, const QString &aNome) {
  for (xmlNode *n = aInicio; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    if (NomeLocal(n) == aNome) return n;
    if (xmlNode *achado = PrimeiroElemento(n->children, aNome)) return achado;
  }
  return nullptr;
}

// Looks at direct children only. A null parent gives null, which lets calls be chained, as in
// KeyInfo, X509Data, X509Certificate, with a single null test at the end.
xmlNode *Filho(xmlNode *aPai, const char *aNome) {
  for (xmlNode *n = aPai ? aPai->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, X(aNome)) == 0) return n;
  return nullptr;
}

// libxml2 returns a fresh copy, which has to be freed here once converted. A missing attribute,
// like an empty one, gives an empty string, and the algorithm look-ups then reject it.
QString Atributo(xmlNode *aNo, const char *aNome) {
  xmlChar *v = xmlGetProp(aNo, X(aNome));
  QString s = Texto(v);
  xmlFree(v);
  return s;
}

QString ConteudoNo(xmlNode *aNo) {
  xmlChar *v = xmlNodeGetContent(aNo);
  QString s = Texto(v);
  xmlFree(v);
  return s;
}

// Node set of a canonicalisation: the subtree of fAlvo without the subtree of fExcluido (the
// enveloped signature).
struct TSubArvore {
  xmlNode *Alvo;
  xmlNode *Excluido;
};

// Walks from the node up to the root and lets the first match decide. The excluded node is tested
// before the target, so if both were the same node it would be hidden. Nodes that meet neither lie
// outside the subtree and are hidden as well.
int doVisivel(void *aDados, xmlNodePtr aNo, xmlNodePtr aPai) {
  const auto *sub = static_cast<const TSubArvore *>(aDados);
  // Namespace and attribute nodes belong to their element (xmlNs shares the type offset).
  xmlNode *dono =
      (aNo && (aNo->type == XML_NAMESPACE_DECL || aNo->type == XML_ATTRIBUTE_NODE)) ? aPai : aNo;
  for (xmlNode *n = dono; n; n = n->parent) {
    if (sub->Excluido && n == sub->Excluido) return 0;
    if (n == sub->Alvo) return 1;
  }
  return 0;
}

// A node counts as inside itself.
bool IsDentro(xmlNode *aNo, xmlNode *aAlvo) {
  for (xmlNode *n = aNo; n; n = n->parent)
    if (n == aAlvo) return true;
  return false;
}

// An ancestor carrying xml:lang, xml:space ... would pass it on to the subtree's apex.
bool IsAncestralComAtributoXml(xmlNode *aAlvo) {
  for (xmlNode *n = aAlvo->parent; n && n->type == XML_ELEMENT_NODE; n = n->parent)
    for (xmlAttr *a = n->properties; a; a = a->next)
      if (a->ns && a->ns->prefix && xmlStrEqual(a->ns->prefix, X("xml"))) return true;
  return false;
}

// Canonical XML 1.0 without comments, written directly, of the subtrees the engine signs and
// checks: elements in the default namespace, attributes without namespace, texts and CDATA.
// Returns false (and the library's canonicaliser does the work) when the subtree or its
// ancestors hold anything else: a prefixed namespace, a namespaced attribute, a processing
// instruction, an entity reference.
class TCanonicoSimples {
public:
  explicit TCanonicoSimples(QByteArray &aSaida) : fSaida(aSaida) {}

  // Walks from the target to the root before writing. The nearest default declaration wins, even
  // an empty one, since xmlns="" cancels those further out. On false the output may be half
  // written, and the caller must throw it away.
  bool Escrever(xmlNode *aAlvo) {
    // The default namespace in scope at the apex; no other namespace may be in scope.
    const xmlChar *padrao = nullptr;
    bool achouPadrao = false;
    for (xmlNode *n = aAlvo; n && n->type == XML_ELEMENT_NODE; n = n->parent)
      for (xmlNs *ns = n->nsDef; ns; ns = ns->next) {
        if (ns->prefix) return false;
        if (!achouPadrao) {
          padrao = ns->href;
          achouPadrao = true;
        }
      }
    fSaida.clear();
    // An empty namespace is turned into null here, so that null is the single form of "no default
    // namespace" in doElemento.
    return doElemento(aAlvo, padrao && *padrao ? padrao : nullptr, true);
  }

private:
  QByteArray &fSaida;

  // Copies unchanged stretches in one piece and inserts a replacement where canonical XML demands
  // one. For the text a<b it appends "a", then "&lt;", and the final append adds "b". Going byte
  // by byte suits UTF-8, because bytes of multi-byte characters never equal these ASCII signs.
  void doTexto(const xmlChar *aTexto, bool aAtributo) {
    if (!aTexto) return;
    const char *inicio = reinterpret_cast<const char *>(aTexto);
    const char *p = inicio;
    for (; *p; ++p) {
      const char *troca = nullptr;
      switch (*p) {
      case '&':
        troca = "&amp;";
        break;
      case '<':
        troca = "&lt;";
        break;
      // Texts and attribute values are escaped differently: '>' only in texts, while quote, tab
      // and line feed only in attribute values. A carriage return is replaced in both. Changing
      // any of these cases changes the digest.
      case '>':
        if (!aAtributo) troca = "&gt;";
        break;
      case '"':
        if (aAtributo) troca = "&quot;";
        break;
      case '\t':
        if (aAtributo) troca = "&#x9;";
        break;
      case '\n':
        if (aAtributo) troca = "&#xA;";
        break;
      case '\r':
        troca = "&#xD;";
        break;
      default:
        break;
      }
      if (!troca) continue;
      fSaida.append(inicio, p - inicio);
      fSaida.append(troca);
      inicio = p + 1;
    }
    fSaida.append(inicio, p - inicio);
  }

  // aPadrao: the default namespace rendered on the nearest output ancestor (null = none).
  bool doElemento(xmlNode *aNo, const xmlChar *aPadrao, bool aApice) {
    if (aNo->ns && aNo->ns->prefix) return false;
    const xmlChar *padrao = aPadrao;
    bool declarar = false;
    // The apex must show the namespace it inherits, even when the declaration stands on an
    // ancestor that is not written. Prefixed declarations on the apex were already ruled out by
    // Escrever.
    if (aApice) {
      declarar = padrao != nullptr;
    } else {
      for (xmlNs *ns = aNo->nsDef; ns; ns = ns->next) {
        if (ns->prefix) return false;
        const xmlChar *href = ns->href && *ns->href ? ns->href : nullptr;
        // A declaration is written only if it changes what the output has in scope. With namespace
        // A in scope, a child repeating A writes nothing, a child naming B writes B, and a child
        // with xmlns="" writes the empty declaration. With none in scope, xmlns="" writes nothing.
        if (href ? !(padrao && xmlStrEqual(padrao, href)) : padrao != nullptr) {
          declarar = true;
          padrao = href;
        }
      }
    }
    fSaida.append('<');
    fSaida.append(reinterpret_cast<const char *>(aNo->name));
    if (declarar) {
      fSaida.append(" xmlns=\"");
      if (padrao) doTexto(padrao, true);
      fSaida.append('"');
    }
    // Attributes by name (all without namespace, so the name alone orders them).
    xmlAttr *atributos[32];
    int quantos = 0;
    for (xmlAttr *a = aNo->properties; a; a = a->next) {
      // The array holds 32 entries, so a 33rd attribute sends the subtree to the library's
      // canonicaliser rather than past the end.
      if (a->ns || quantos == 32) return false;
      // An attribute value must be empty or one single text node. Anything more, such as an entity
      // reference, is left to the library.
      if (a->children && (a->children->next || a->children->type != XML_TEXT_NODE)) return false;
      int i = quantos++;
      // Insertion sort by byte value, which for UTF-8 is also code point order. Upper case comes
      // first: "Id" is placed before "versao" although it may follow it in the document.
      while (i > 0 && xmlStrcmp(atributos[i - 1]->name, a->name) > 0) {
        atributos[i] = atributos[i - 1];
        --i;
      }
      atributos[i] = a;
    }
    for (int i = 0; i < quantos; ++i) {
      fSaida.append(' ');
      fSaida.append(reinterpret_cast<const char *>(atributos[i]->name));
      fSaida.append("=\"");
      if (atributos[i]->children) doTexto(atributos[i]->children->content, true);
      fSaida.append('"');
    }
    // Canonical XML has no short form for empty elements, so a start tag and an end tag are
    // written even without children.
    fSaida.append('>');
    for (xmlNode *f = aNo->children; f; f = f->next) {
      switch (f->type) {
      case XML_ELEMENT_NODE:
        // Children receive padrao, the namespace now in scope, and not the aPadrao of this call.
        // Otherwise each child would be compared with the grandparent's namespace.
        if (!doElemento(f, padrao, false)) return false;
        break;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        doTexto(f->content, false);
        break;
      // Comments are skipped without giving up, because this writer is only used for the form
      // without comments.
      case XML_COMMENT_NODE:
        break;
      default:
        return false;
      }
    }
    fSaida.append("</");
    fSaida.append(reinterpret_cast<const char *>(aNo->name));
    fSaida.append('>');
    return true;
  }
};

// Canonical form of the subtree of aAlvo without the subtree of aExcluido. When nothing has to
// be left out inside the subtree, the subtree is canonicalised on its own: for the time of the
// call it stands as the document's only top-level node (its ancestors stay linked, so the
// namespaces in scope are rendered on it as usual), and no node is asked whether it is visible.
// Otherwise every node of the document goes through the visibility callback.
QByteArray Canonizar(xmlDoc *aDoc, xmlNode *aAlvo, xmlNode *aExcluido, int aModo,
                     bool aComentarios) {
  const bool semExcluido = !aExcluido || !IsDentro(aExcluido, aAlvo);
  // The direct writer covers inclusive C14N 1.0 without comments. Both this path and the library's
  // must give the same bytes for the same subtree, since a document may be signed through one and
  // checked through the other.
  if (semExcluido && aModo == XML_C14N_1_0 && !aComentarios && !IsAncestralComAtributoXml(aAlvo)) {
    QByteArray direto;
    direto.reserve(64 * 1024);
    if (TCanonicoSimples(direto).Escrever(aAlvo)) return direto;
  }
  TSubArvore sub{aAlvo, aExcluido};
  xmlOutputBufferPtr saida = xmlAllocOutputBuffer(nullptr);
  if (!saida) throw EOvraNFeException(QStringLiteral("Erro ao aplicar transformação C14N"));
  int r = -1;
  // An inherited xml: attribute needs the callback path: the library copies it to the apex only
  // when it is told that the ancestors are left out.
  if (semExcluido && !IsAncestralComAtributoXml(aAlvo)) {
    // The document's links are changed for the duration of the call, so no other thread may read
    // the tree meanwhile. Clearing prev and next keeps the library from walking on to the
    // siblings. The four saved pointers are put back before the result is examined, so a failed
    // canonicalisation also leaves the tree whole.
    xmlNode *const primeiro = aDoc->children;
    xmlNode *const ultimo = aDoc->last;
    xmlNode *const anterior = aAlvo->prev;
    xmlNode *const proximo = aAlvo->next;
    aDoc->children = aDoc->last = aAlvo;
    aAlvo->prev = aAlvo->next = nullptr;
    r = xmlC14NExecute(aDoc, nullptr, nullptr, aModo, nullptr, aComentarios ? 1 : 0, saida);
    aDoc->children = primeiro;
    aDoc->last = ultimo;
    aAlvo->prev = anterior;
    aAlvo->next = proximo;
  } else {
    r = xmlC14NExecute(aDoc, &doVisivel, &sub, aModo, nullptr, aComentarios ? 1 : 0, saida);
  }
  QByteArray bytes;
  // The bytes are copied before the buffer is closed, because closing frees them. The error is
  // thrown only after the close, so the buffer is released on both outcomes.
  if (r >= 0)
    bytes = QByteArray(reinterpret_cast<const char *>(xmlOutputBufferGetContent(saida)),
                       static_cast<qsizetype>(xmlOutputBufferGetSize(saida)));
  xmlOutputBufferClose(saida);
  if (r < 0) throw EOvraNFeException(QStringLiteral("Erro ao aplicar transformação C14N"));
  return bytes;
}

struct TAlgoritmos {
  const char *Assinatura;
  const char *Digest;
};

// Gives the URIs that announce the algorithms in the signature. They have to match what is really
// computed, because VerificarAssinatura chooses its digests from these texts alone.
TAlgoritmos AlgoritmosDe(TSSLDgst aDigest) {
  switch (aDigest) {
  case TSSLDgst::dgstSHA256:
    return {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
            "http://www.w3.org/2001/04/xmlenc#sha256"};
  case TSSLDgst::dgstSHA512:
    return {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha512",
            "http://www.w3.org/2001/04/xmlenc#sha512"};
  default:
    return {"http://www.w3.org/2000/09/xmldsig#rsa-sha1", "http://www.w3.org/2000/09/xmldsig#sha1"};
  }
}

// Judges by the ending alone, so one function serves digest URIs such as "...xmlenc#sha256" and
// signature URIs such as "...#rsa-sha256". The key type must therefore be checked by the caller.
// aDigest is untouched on false.
bool DigestDoAlgoritmo(const QString &aURI, TSSLDgst &aDigest) {
  if (aURI.endsWith(QLatin1String("sha1")))
    aDigest = TSSLDgst::dgstSHA1;
  else if (aURI.endsWith(QLatin1String("sha256")))
    aDigest = TSSLDgst::dgstSHA256;
  else if (aURI.endsWith(QLatin1String("sha512")))
    aDigest = TSSLDgst::dgstSHA512;
  else
    return false;
  return true;
}

// Compares whole URIs. An unknown or empty one returns false and leaves both outputs as they were,
// so callers have to set their defaults first.
bool ModoC14N(const QString &aURI, int &aModo, bool &aComentarios) {
  const QByteArray u = aURI.toUtf8();
  if (u == kC14N || u == kC14NComentarios)
    aModo = XML_C14N_1_0;
  else if (u == kExcC14N || u == kExcC14NComentarios)
    aModo = XML_C14N_EXCLUSIVE_1_0;
  else
    return false;
  aComentarios = u.endsWith("#WithComments");
  return true;
}

// Appends at the end of aPai, so the order of the calls is the order of the elements in the
// document.
xmlNode *NovoFilho(xmlNode *aPai, xmlNs *aNs, const char *aNome, const char *aAlgoritmo = nullptr) {
  xmlNode *n = xmlNewChild(aPai, aNs, X(aNome), nullptr);
  if (aAlgoritmo) xmlNewProp(n, X("Algorithm"), X(aAlgoritmo));
  return n;
}

// Empties the node and then adds the bytes as literal text. The length is passed explicitly, and
// '&' would not be read as the start of an entity.
void DefinirTexto(xmlNode *aNo, const QByteArray &aTexto) {
  xmlNodeSetContent(aNo, nullptr);
  xmlNodeAddContentLen(aNo, X(aTexto.constData()), static_cast<int>(aTexto.size()));
}

// Matches only at the start of the text, with leading white space allowed. The expression is
// compiled once and shared by signing, checking and validation.
const QRegularExpression &ReDeclaracao() {
  static const QRegularExpression re(QStringLiteral("^\\s*<\\?xml[^>]*\\?>"));
  return re;
}

bool IsDeclaracaoUTF8(const QString &aDeclaracao) {
  static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*[\"']utf-8[\"']"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re.match(aDeclaracao).hasMatch();
}

QString SemQuebrasDeLinha(QString aTexto) {
  aTexto.remove(QLatin1Char('\r'));
  aTexto.remove(QLatin1Char('\n'));
  return aTexto;
}

// Guards both gSchemas and gPastas.
std::mutex gMutexSchemas;
// Compiled schema with the modification time its file had when it was parsed. Shared ownership
// lets a running validation keep its schema while the cache drops or replaces the entry.
struct TSchemaEmCache {
  QDateTime Modificado;
  std::shared_ptr<xmlSchema> Schema;
};
// Keyed by the absolute path of the schema file.
std::map<QString, TSchemaEmCache> gSchemas;
// Names of the .xsd files by cleaned folder path. Only listings with at least one file are stored.
QHash<QString, QStringList> gPastas;

} // namespace

// The default loader has to be saved before it is replaced, because doCarregarEntidade hands
// permitted files on to it. Running this twice would save our own loader as the default and make
// it call itself, hence the call_once.
void TDFeSSLXmlSignLibXml2::InicializarLibXml2() {
  static std::once_flag iniciado;
  std::call_once(iniciado, [] {
    xmlInitParser();
    LIBXML_TEST_VERSION;
    gCarregadorPadrao = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(&doCarregarEntidade);
  });
}

namespace {

// Signs aInfElement inside aDoc, under docElement, with the reference URI "#" + uri, and
// writes the signed document out without declaration and line breaks. aTextoIgualArvore tells
// whether that text is exactly the tree written out (the caller may then hand the tree on);
// aGerada receives the values put into the signature.
QString doAssinarDocumento(xmlDoc *aDoc, xmlNode *docElement, const QString &uri,
                           const QString &aInfElement, const QString &aSignatureId,
                           TSSLDgst aDigest, TSSLC14NMode aModo,
                           const TDFeSSLXmlSignLibXml2::TAssinador &aAssinador,
                           const QString &aCertificadoDER64, bool &aTextoIgualArvore,
                           TAssinaturaGerada *aGerada) {
  // The search starts at the children, so docElement itself is never taken as the element to sign.
  xmlNode *infElement = PrimeiroElemento(docElement->children, aInfElement);
  if (!infElement)
    throw EOvraNFeException(QStringLiteral("Erro: Falha ao localizar o nó de Assinatura"));

  // Signatures directly under docElement are removed first, so signing again replaces the old
  // signature instead of adding a second. The next pointer is read before the node is freed.
  for (xmlNode *n = docElement->children; n;) {
    xmlNode *proximo = n->next;
    if (n->type == XML_ELEMENT_NODE && NomeLocal(n) == QLatin1String("Signature")) {
      xmlUnlinkNode(n);
      xmlFreeNode(n);
    }
    n = proximo;
  }

  const bool exclusivo = aModo == TSSLC14NMode::c14nExclusive;
  const int modo = exclusivo ? XML_C14N_EXCLUSIVE_1_0 : XML_C14N_1_0;
  const char *c14n = exclusivo ? kExcC14N : kC14N;
  const TAlgoritmos alg = AlgoritmosDe(aDigest);

  // xmlNewChild with a null namespace takes over the parent's, so the signature namespace is
  // declared and set right after. The descendants receive the same ns, which leaves a single xmlns
  // declaration, on Signature.
  xmlNode *sig = xmlNewChild(docElement, nullptr, X("Signature"), nullptr);
  xmlNs *ns = xmlNewNs(sig, X(kNsDSig), nullptr);
  xmlSetNs(sig, ns);
  if (!aSignatureId.isEmpty()) xmlNewProp(sig, X("Id"), X(aSignatureId.toUtf8().constData()));
  xmlNode *signedInfo = NovoFilho(sig, ns, "SignedInfo");
  NovoFilho(signedInfo, ns, "CanonicalizationMethod", c14n);
  NovoFilho(signedInfo, ns, "SignatureMethod", alg.Assinatura);
  xmlNode *reference = NovoFilho(signedInfo, ns, "Reference");
  xmlNewProp(reference, X("URI"), X((QStringLiteral("#") + uri).toUtf8().constData()));
  xmlNode *transforms = NovoFilho(reference, ns, "Transforms");
  NovoFilho(transforms, ns, "Transform", kEnveloped);
  NovoFilho(transforms, ns, "Transform", c14n);
  NovoFilho(reference, ns, "DigestMethod", alg.Digest);
  xmlNode *digestValue = NovoFilho(reference, ns, "DigestValue");
  xmlNode *signatureValue = NovoFilho(sig, ns, "SignatureValue");
  xmlNode *keyInfo = NovoFilho(sig, ns, "KeyInfo");
  xmlNode *x509Cert = NovoFilho(NovoFilho(keyInfo, ns, "X509Data"), ns, "X509Certificate");

  // The digest covers infElement. The new signature hangs under docElement and normally outside
  // infElement, so nothing has to be cut out of the subtree and the quicker paths of Canonizar
  // apply.
  const QByteArray canonico = Canonizar(aDoc, infElement, sig, modo, false);
  const QByteArray digest = CalcularHash(canonico, aDigest, nullptr).toBase64();
  DefinirTexto(digestValue, digest);
  // DigestValue must be filled in before this line: SignedInfo contains it, and the RSA signature
  // covers SignedInfo. SignatureValue and the certificate lie outside SignedInfo and can be filled
  // in afterwards.
  const QByteArray signedInfoC14N = Canonizar(aDoc, signedInfo, nullptr, modo, false);
  // The callback receives the canonical bytes themselves, not their digest, and returns the raw
  // signature, which is stored as Base64.
  const QByteArray valor = aAssinador(signedInfoC14N).toBase64();
  DefinirTexto(signatureValue, valor);
  const QByteArray certificado = aCertificadoDER64.toLatin1();
  DefinirTexto(x509Cert, certificado);

  xmlBufferPtr buffer = xmlBufferCreate();
  // Without the second option an element with no content would be written as <a/>; with it, it is
  // written as <a></a>.
  xmlSaveCtxtPtr salvar = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY);
  xmlSaveDoc(salvar, aDoc);
  // Closing flushes the writer into the buffer, so the content and its length may be read only
  // after this.
  xmlSaveClose(salvar);
  const char *bytes = reinterpret_cast<const char *>(xmlBufferContent(buffer));
  const int tamanho = std::max(0, xmlBufferLength(buffer));
  // The writer ends the document with a line break. Any other one (a character reference in
  // a text, a comment beside the root) is dropped from the result below, and the text then
  // no longer reads back as this tree.
  int conteudo = tamanho;
  // Leaves out the writer's final line break. For "<a></a>" plus a line feed, tamanho is 8 and
  // conteudo becomes 7, and only the first 7 bytes are searched for further breaks.
  while (conteudo > 0 && bytes[conteudo - 1] == '\n')
    --conteudo;
  const bool textoIgualArvore = !std::memchr(bytes, '\n', static_cast<size_t>(conteudo)) &&
                                !std::memchr(bytes, '\r', static_cast<size_t>(tamanho));
  QString resultado = textoIgualArvore ? QString::fromUtf8(bytes, conteudo)
                                       : SemQuebrasDeLinha(QString::fromUtf8(bytes, tamanho));
  xmlBufferFree(buffer);

  aTextoIgualArvore = textoIgualArvore;
  if (aGerada) {
    aGerada->URI = QStringLiteral("#") + uri;
    aGerada->DigestValue = QString::fromLatin1(digest);
    aGerada->SignatureValue = QString::fromLatin1(valor);
    aGerada->X509Certificate = QString::fromLatin1(certificado);
    // Clears a tree left from an earlier use. The caller puts the new one in, and only if the text
    // equals the tree.
    aGerada->Arvore.reset();
  }
  return resultado;
}

// The reference URI of a tree: the first Id attribute from the document element on, in
// document order (what the text signer finds after the element's start tag).
bool PrimeiroId(xmlNode *aNo, QString &aId) {
  for (xmlNode *n = aNo; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    for (xmlAttr *a = n->properties; a; a = a->next)
      if (!a->ns && xmlStrEqual(a->name, X("Id"))) {
        // An Id without a value still ends the search and gives an empty string.
        aId = Texto(a->children ? a->children->content : nullptr);
        return true;
      }
    if (PrimeiroId(n->children, aId)) return true;
  }
  return false;
}

} // namespace

QString TDFeSSLXmlSignLibXml2::Assinar(const QString &aXML, const QString &aDocElement,
                                       const QString &aInfElement, const QString &aSignatureId,
                                       TSSLDgst aDigest, TSSLC14NMode aModo,
                                       const TAssinador &aAssinador,
                                       const QString &aCertificadoDER64,
                                       TAssinaturaGerada *aGerada) {
  InicializarLibXml2();

  QString xml = aXML;
  QString declaracaoOriginal;
  const auto decl = ReDeclaracao().match(xml);
  // The text goes to the parser as UTF-8, so a declaration naming another encoding would
  // contradict the bytes; it is taken off first. A UTF-8 declaration is put back as it was
  // written, another one is replaced by the standard UTF-8 line, and a text without one stays
  // without.
  const bool tinhaDeclaracao = decl.hasMatch();
  if (tinhaDeclaracao) {
    if (IsDeclaracaoUTF8(decl.captured())) declaracaoOriginal = decl.captured().trimmed();
    xml.remove(0, decl.capturedLength());
  }
  // Line breaks are dropped before the digest, so that the single-line result still verifies.
  xml = SemQuebrasDeLinha(xml);
  // An empty, broken or hostile text is refused for what it is before anything else.
  QString erroLeitura;
  TDocPtr doc = LerDocumento(xml.toUtf8(), erroLeitura);
  if (!doc) throw EOvraNFeException(erroLeitura);

  // Reference URI: the first Id attribute after the document element's start tag.
  qsizetype inicio = xml.indexOf(QStringLiteral("<") + aDocElement);
  // If the tag is not found literally, for example because it carries a prefix, the search for the
  // Id starts at the beginning of the text.
  if (inicio < 0) inicio = 0;
  // The leading white space keeps longer names that end in Id from matching. In <infNFe
  // versao="4.00" Id="NFe35"> the match ends after the equals sign, the quote follows, and uri
  // becomes NFe35.
  static const QRegularExpression reId(QStringLiteral("\\sId\\s*="));
  const auto mId = reId.match(xml, inicio);
  qsizetype pos = mId.hasMatch() ? mId.capturedEnd() : -1;
  while (pos >= 0 && pos < xml.size() && xml.at(pos).isSpace())
    ++pos;
  if (pos < 0 || pos >= xml.size() ||
      (xml.at(pos) != QLatin1Char('"') && xml.at(pos) != QLatin1Char('\'')))
    throw EOvraNFeException(QStringLiteral("Não encontrei inicio do URI: aspas inicial"));
  // The value ends at the same kind of quote that opened it, so the other kind may occur inside.
  const QChar aspas = xml.at(pos);
  const qsizetype fim = xml.indexOf(aspas, pos + 1);
  if (fim < 0) throw EOvraNFeException(QStringLiteral("Não encontrei inicio do URI: aspas final"));
  const QString uri = xml.mid(pos + 1, fim - pos - 1);

  xmlNode *raiz = xmlDocGetRootElement(doc.get());
  xmlNode *docElement = raiz ? PrimeiroElemento(raiz, aDocElement) : nullptr;
  if (!docElement) throw EOvraNFeException(QStringLiteral("Erro: Falha ao localizar o nó Raiz"));
  bool textoIgualArvore = false;
  const QString resultado =
      doAssinarDocumento(doc.get(), docElement, uri, aInfElement, aSignatureId, aDigest, aModo,
                         aAssinador, aCertificadoDER64, textoIgualArvore, aGerada);
  // Ownership passes from doc to the shared pointer with the same deleter. This happens only when
  // the text reads back as the tree; otherwise the tree is freed here and Arvore stays empty.
  if (aGerada && textoIgualArvore)
    aGerada->Arvore = std::shared_ptr<xmlDoc>(doc.release(), TLiberaDoc());

  if (!declaracaoOriginal.isEmpty()) return declaracaoOriginal + resultado;
  if (tinhaDeclaracao)
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + resultado;
  return resultado;
}

// Signs the caller's tree in place: old signatures under the document element are removed and a
// new one is added, even if a later step throws. Unlike Assinar it does not drop line breaks
// before the digest, so the tree should first pass IsArvoreSemQuebrasDeLinha; otherwise breaks
// removed from the returned text would no longer match the digest. The result has no XML
// declaration.
QString TDFeSSLXmlSignLibXml2::AssinarArvore(const std::shared_ptr<_xmlDoc> &aDoc,
                                             const QString &aDocElement, const QString &aInfElement,
                                             const QString &aSignatureId, TSSLDgst aDigest,
                                             TSSLC14NMode aModo, const TAssinador &aAssinador,
                                             const QString &aCertificadoDER64,
                                             TAssinaturaGerada *aGerada) {
  InicializarLibXml2();
  xmlNode *raiz = aDoc ? xmlDocGetRootElement(aDoc.get()) : nullptr;
  xmlNode *docElement = raiz ? PrimeiroElemento(raiz, aDocElement) : nullptr;
  if (!docElement) throw EOvraNFeException(QStringLiteral("Erro: Falha ao localizar o nó Raiz"));
  QString uri;
  if (!PrimeiroId(docElement, uri))
    throw EOvraNFeException(QStringLiteral("Não encontrei inicio do URI: aspas inicial"));
  bool textoIgualArvore = false;
  const QString resultado =
      doAssinarDocumento(aDoc.get(), docElement, uri, aInfElement, aSignatureId, aDigest, aModo,
                         aAssinador, aCertificadoDER64, textoIgualArvore, aGerada);
  // The record then shares the very tree passed in, not a copy, so later changes to it show in
  // both places.
  if (aGerada && textoIgualArvore) aGerada->Arvore = aDoc;
  return resultado;
}

bool TDFeSSLXmlSignLibXml2::IsArvoreSemQuebrasDeLinha(_xmlDoc *aDoc) {
  // Texts and attribute values; the walk does not recurse, a tree may be deep.
  xmlNode *n = aDoc ? xmlDocGetRootElement(aDoc) : nullptr;
  const auto temQuebra = [](const xmlChar *aTexto) {
    return aTexto && (std::strchr(reinterpret_cast<const char *>(aTexto), '\n') ||
                      std::strchr(reinterpret_cast<const char *>(aTexto), '\r'));
  };
  while (n) {
    if (n->type == XML_ELEMENT_NODE) {
      // An attribute value is stored as child nodes of the attribute, and each of them is
      // examined.
      for (xmlAttr *a = n->properties; a; a = a->next)
        for (xmlNode *t = a->children; t; t = t->next)
          if (temQuebra(t->content)) return false;
    } else if (temQuebra(n->content)) {
      return false;
    }
    if (n->type == XML_ELEMENT_NODE && n->children) {
      n = n->children;
      continue;
    }
    // With no sibling left, climbs until an ancestor has one. The parent of the root is the
    // document node, which is not an element, so n becomes null there and the walk ends.
    while (n && !n->next) {
      n = n->parent;
      if (n && n->type != XML_ELEMENT_NODE) n = nullptr;
    }
    if (n) n = n->next;
  }
  return true;
}

// Checks structure, reference, digest and RSA signature, in that order, and stops at the first
// failure with a message. Line breaks are kept, because the digest must be taken over the content
// as received. The certificate only supplies the public key here; whether its holder can be
// trusted is the question VerificarAssinante answers.
bool TDFeSSLXmlSignLibXml2::VerificarAssinatura(const QString &aXML, QString &aMsgErro,
                                                const QString &aInfElement) {
  InicializarLibXml2();
  aMsgErro.clear();
  QString xml = aXML;
  const auto decl = ReDeclaracao().match(xml);
  if (decl.hasMatch()) xml.remove(0, decl.capturedLength());

  // Collects libxml2's messages for the rest of the check, so they do not go to its default error
  // output. Their text is not used; aMsgErro is set separately.
  TColetorErros erros;
  TDocPtr doc = LerDocumento(xml.toUtf8(), aMsgErro);
  if (!doc) return false;
  xmlNode *raiz = xmlDocGetRootElement(doc.get());
  xmlNode *inf = PrimeiroElemento(raiz, aInfElement);
  if (!inf) {
    aMsgErro = QStringLiteral("Elemento %1 não encontrado no XML").arg(aInfElement);
    return false;
  }
  // The signature sits beside the signed element (NFe/Signature, evento/Signature ...).
  xmlNode *sig = Filho(inf->parent, "Signature");
  if (!sig) sig = PrimeiroElemento(raiz, QStringLiteral("Signature"));
  if (!sig) {
    aMsgErro = QStringLiteral("Assinatura não encontrada no XML");
    return false;
  }
  xmlNode *signedInfo = Filho(sig, "SignedInfo");
  xmlNode *reference = Filho(signedInfo, "Reference");
  xmlNode *digestValue = Filho(reference, "DigestValue");
  xmlNode *signatureValue = Filho(sig, "SignatureValue");
  xmlNode *x509Cert = Filho(Filho(Filho(sig, "KeyInfo"), "X509Data"), "X509Certificate");
  if (!signedInfo || !reference || !digestValue || !signatureValue || !x509Cert) {
    aMsgErro = QStringLiteral("Assinatura incompleta: SignedInfo, Reference, DigestValue, "
                              "SignatureValue ou X509Certificate não encontrado");
    return false;
  }

  const QString uri = Atributo(reference, "URI");
  const QString id = Atributo(inf, "Id");
  // Ties the signature to the element that is about to be hashed: an Id of NFe35 demands the URI
  // "#NFe35". Without this test a signature made for another element could be compared with this
  // one.
  if (uri != QStringLiteral("#") + id) {
    aMsgErro = QStringLiteral("URI da assinatura (%1) não corresponde ao Id do elemento %2 (%3)")
                   .arg(uri, aInfElement, id);
    return false;
  }

  int modoSignedInfo = XML_C14N_1_0;
  bool comentariosSignedInfo = false;
  const QString metodoC14N = Atributo(Filho(signedInfo, "CanonicalizationMethod"), "Algorithm");
  if (!ModoC14N(metodoC14N, modoSignedInfo, comentariosSignedInfo)) {
    aMsgErro = QStringLiteral("Algoritmo de canonicalização não suportado: ") + metodoC14N;
    return false;
  }
  // Reference transforms: the enveloped signature is always left out; the last C14N named
  // decides the canonical form (C14N 1.0 when none is named).
  int modoReferencia = XML_C14N_1_0;
  bool comentariosReferencia = false;
  // Follows the siblings of the first Transform, so the order in the document counts. The
  // enveloped transform needs no action, because sig is passed to Canonizar as the excluded node.
  for (xmlNode *t = Filho(Filho(reference, "Transforms"), "Transform"); t; t = t->next) {
    if (t->type != XML_ELEMENT_NODE) continue;
    const QString alg = Atributo(t, "Algorithm");
    if (alg == QLatin1String(kEnveloped)) continue;
    if (!ModoC14N(alg, modoReferencia, comentariosReferencia)) {
      aMsgErro = QStringLiteral("Transformação não suportada: ") + alg;
      return false;
    }
  }
  TSSLDgst digestRef;
  const QString metodoDigest = Atributo(Filho(reference, "DigestMethod"), "Algorithm");
  if (!DigestDoAlgoritmo(metodoDigest, digestRef)) {
    aMsgErro = QStringLiteral("Algoritmo de Digest não suportado: ") + metodoDigest;
    return false;
  }
  TSSLDgst digestAss;
  const QString metodoAss = Atributo(Filho(signedInfo, "SignatureMethod"), "Algorithm");
  // DigestDoAlgoritmo looks only at the ending, so "hmac-sha1" would pass it. Requiring "rsa-"
  // limits the method to the kind of key used below.
  if (!metodoAss.contains(QLatin1String("rsa-")) || !DigestDoAlgoritmo(metodoAss, digestAss)) {
    aMsgErro = QStringLiteral("Algoritmo de Assinatura não suportado: ") + metodoAss;
    return false;
  }

  try {
    // Two links make up the proof: the digest shows that the element matches DigestValue, and the
    // signature further down shows that SignedInfo, which holds DigestValue, matches the key.
    // Neither is enough alone.
    const QByteArray canonico =
        Canonizar(doc.get(), inf, sig, modoReferencia, comentariosReferencia);
    const QByteArray digest = CalcularHash(canonico, digestRef, nullptr);
    if (digest != QByteArray::fromBase64(ConteudoNo(digestValue).trimmed().toLatin1())) {
      aMsgErro = QStringLiteral("DigestValue não confere: o conteúdo de %1 foi alterado após a "
                                "assinatura")
                     .arg(aInfElement);
      return false;
    }

    const QByteArray der = QByteArray::fromBase64(ConteudoNo(x509Cert).toLatin1());
    // d2i_X509 moves the pointer it is given, so it gets p and not the array's own pointer.
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    TX509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // The key is borrowed from cert and must be neither freed nor used after cert is gone.
    EVP_PKEY *chavePublica = cert ? X509_get0_pubkey(cert.get()) : nullptr;
    if (!chavePublica) {
      aMsgErro = QStringLiteral("Certificado (X509Certificate) da assinatura inválido");
      return false;
    }
    // SignedInfo has its own canonicalisation method, which may differ from the one of the
    // reference.
    const QByteArray signedInfoC14N =
        Canonizar(doc.get(), signedInfo, nullptr, modoSignedInfo, comentariosSignedInfo);
    const QByteArray valor = QByteArray::fromBase64(ConteudoNo(signatureValue).toLatin1());
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    const EVP_MD *md = digestAss == TSSLDgst::dgstSHA256   ? EVP_sha256()
                       : digestAss == TSSLDgst::dgstSHA512 ? EVP_sha512()
                                                           : EVP_sha1();
    // OpenSSL reports success as exactly 1; zero and negative values both count as failure. The
    // context is freed before the result is looked at, so neither outcome leaks it.
    const bool ok =
        EVP_DigestVerifyInit(ctx, nullptr, md, nullptr, chavePublica) == 1 &&
        EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char *>(valor.constData()),
                         static_cast<size_t>(valor.size()),
                         reinterpret_cast<const unsigned char *>(signedInfoC14N.constData()),
                         static_cast<size_t>(signedInfoC14N.size())) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) {
      aMsgErro = QStringLiteral("SignatureValue não confere com o certificado da assinatura");
      return false;
    }
  } catch (const EOvraNFeException &e) {
    aMsgErro = e.Mensagem();
    return false;
  }
  return true;
}

namespace {
// The schema file must be named and present before any document is read against it.
bool SchemaAusente(const QString &aArqSchema, QString &aMsgErro) {
  // Returns true when the schema cannot be used, with the reason in aMsgErro.
  if (aArqSchema.trimmed().isEmpty()) {
    aMsgErro = QStringLiteral("Arquivo de Schema não especificado");
    return true;
  }
  if (!QFileInfo::exists(aArqSchema)) {
    aMsgErro = QStringLiteral("Arquivo \r\n") + aArqSchema + QStringLiteral("\r\nNão encontrado");
    return true;
  }
  return false;
}
} // namespace

bool TDFeSSLXmlSignLibXml2::Validar(const QString &aXML, const QString &aArqSchema,
                                    QString &aMsgErro) {
  InicializarLibXml2();
  aMsgErro.clear();
  if (SchemaAusente(aArqSchema, aMsgErro)) return false;

  QString xml = aXML;
  const auto decl = ReDeclaracao().match(xml);
  if (decl.hasMatch()) xml.remove(0, decl.capturedLength());
  TDocPtr doc;
  {
    // This collector must be gone before ValidarArvore creates its own, because its destructor
    // would remove the handler of the thread.
    TColetorErros erros;
    doc = LerDocumento(xml.toUtf8(), aMsgErro);
  }
  if (!doc) return false;
  return ValidarArvore(doc.get(), aArqSchema, aMsgErro);
}

// Takes the compiled schema from the cache or parses it, then validates the tree, which stays the
// caller's. Failed parses are not cached, so a corrected file is tried again on the next call.
bool TDFeSSLXmlSignLibXml2::ValidarArvore(xmlDoc *aDoc, const QString &aArqSchema,
                                          QString &aMsgErro) {
  InicializarLibXml2();
  aMsgErro.clear();
  if (SchemaAusente(aArqSchema, aMsgErro)) return false;
  const QFileInfo info(aArqSchema);
  TColetorErros erros;
  std::shared_ptr<xmlSchema> schema;
  {
    const QString chave = info.absoluteFilePath();
    // The lock is held while parsing, so threads that need the same schema wait and then find it
    // in the cache instead of compiling it twice.
    std::lock_guard<std::mutex> trava(gMutexSchemas);
    auto it = gSchemas.find(chave);
    // A changed date on the main file forces a new parse. Included files are not compared; after
    // changing one of those, LimparCacheSchemas has to be called.
    if (it != gSchemas.end() && it->second.Modificado == info.lastModified()) {
      schema = it->second.Schema;
    } else {
      // Opens the folder only until the parse is over. The canonical path is required because the
      // loader compares it with canonical file paths.
      const TPastaPermitida pastaPermitida(QFileInfo(chave).canonicalPath());
      doRegistrarPasta(QFileInfo(chave).canonicalPath());
      std::unique_ptr<xmlSchemaParserCtxt, TLiberaSchemaParser> parser(
          xmlSchemaNewParserCtxt(QFile::encodeName(info.canonicalFilePath()).constData()));
      if (!parser) {
        aMsgErro =
            QStringLiteral("Error: não foi possivel criar um contexto de validação para o Schema");
        return false;
      }
      schema.reset(xmlSchemaParse(parser.get()), TLiberaSchema());
      if (!schema) {
        aMsgErro = QStringLiteral("Erro: Schema inválido");
        if (!erros.IsVazio()) aMsgErro += QStringLiteral("\r\n") + erros.Texto();
        return false;
      }
      gSchemas[chave] = {info.lastModified(), schema};
    }
  }

  // Validation runs outside the lock: threads share the compiled schema, and each has its own
  // validation context.
  std::unique_ptr<xmlSchemaValidCtxt, TLiberaSchemaValid> valid(
      xmlSchemaNewValidCtxt(schema.get()));
  if (!valid) {
    aMsgErro = QStringLiteral("Erro: Não foi possivel criar um contexto para o Schema");
    return false;
  }
  // Takes over from erros, so that only messages about the document reach the result.
  TColetorErros errosValidacao;
  // With no handler of its own, the context reports to the thread's handler, which is
  // errosValidacao.
  xmlSchemaSetValidStructuredErrors(valid.get(), nullptr, nullptr);
  const int r = xmlSchemaValidateDoc(valid.get(), aDoc);
  // Zero means valid. Positive codes and the negative internal error both end in false, and the
  // fallback text covers a failure that left no message.
  if (r == 0) return true;
  aMsgErro = errosValidacao.IsVazio()
                 ? QStringLiteral("Erro indefinido, ao validar o Documento com o Schema")
                 : errosValidacao.Texto();
  return false;
}

// Judges the signer: validity at the signing time, chain up to one of the given authorities, and
// the company number. It does not compute the digest or the signature value, so it complements
// VerificarAssinatura and does not replace it.
bool TDFeSSLXmlSignLibXml2::VerificarAssinante(const QString &aXML, const QString &aInfElement,
                                               const QStringList &aArquivosCA,
                                               const QDateTime &aDataAssinatura,
                                               const QString &aCNPJEmitente, QString &aMsgErro) {
  InicializarLibXml2();
  aMsgErro.clear();
  QString xml = aXML;
  const auto decl = ReDeclaracao().match(xml);
  if (decl.hasMatch()) xml.remove(0, decl.capturedLength());
  TDocPtr doc = LerDocumento(xml.toUtf8(), aMsgErro);
  if (!doc) return false;
  xmlNode *raiz = xmlDocGetRootElement(doc.get());
  xmlNode *inf = PrimeiroElemento(raiz, aInfElement);
  xmlNode *sig = inf ? Filho(inf->parent, "Signature") : nullptr;
  xmlNode *dados = Filho(Filho(sig, "KeyInfo"), "X509Data");
  // The first certificate is the signer's; any others help build its chain.
  std::vector<TX509Ptr> certificados;
  for (xmlNode *n = dados ? dados->children : nullptr; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || NomeLocal(n) != QLatin1String("X509Certificate")) continue;
    const QByteArray der = QByteArray::fromBase64(ConteudoNo(n).toLatin1());
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    TX509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (cert) certificados.push_back(std::move(cert));
  }
  if (certificados.empty()) {
    aMsgErro = QStringLiteral("Certificado (X509Certificate) da assinatura não encontrado ou "
                              "inválido");
    return false;
  }
  // Borrowed from the vector, which has to live until the chain has been verified.
  X509 *assinante = certificados.front().get();
  const TDadosCertificado dadosCert = LerDadosCertificado(assinante, 1);
  // Without a valid signing date the current time is used, and a certificate that has since
  // expired is then refused.
  const QDateTime quando =
      aDataAssinatura.isValid() ? aDataAssinatura : QDateTime::currentDateTime();
  const QString formato = QStringLiteral("dd/MM/yyyy HH:mm");

  // Validity at the signing time, told apart from the chain's own faults.
  const time_t instante = static_cast<time_t>(quando.toSecsSinceEpoch());
  // The first comparison is positive when the validity starts after the signing time, the second
  // negative when it ended before it.
  if (X509_cmp_time(X509_get0_notBefore(assinante), const_cast<time_t *>(&instante)) > 0 ||
      X509_cmp_time(X509_get0_notAfter(assinante), const_cast<time_t *>(&instante)) < 0) {
    aMsgErro = QStringLiteral("Certificado da assinatura não era válido na data da assinatura "
                              "(%1): válido de %2 até %3")
                   .arg(quando.toString(formato), dadosCert.DataInicioValidade.toString(formato),
                        dadosCert.DataVenc.toString(formato));
    return false;
  }

  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> loja(X509_STORE_new(), &X509_STORE_free);
  int carregados = 0;
  for (const QString &arquivo : aArquivosCA) {
    // Missing files are passed over, and one that loads is enough. With none loaded the check
    // fails instead of accepting the certificate unchecked.
    if (arquivo.isEmpty() || !QFileInfo::exists(arquivo)) continue;
    if (X509_STORE_load_file(loja.get(), QFile::encodeName(arquivo).constData()) == 1) ++carregados;
  }
  if (carregados == 0) {
    aMsgErro = QStringLiteral("Nenhuma cadeia de certificação confiável (ICP-Brasil) encontrada "
                              "para conferir o certificado da assinatura");
    return false;
  }
  // The stack holds borrowed pointers, so only the stack itself is freed. Freeing its elements too
  // would release certificates that the vector still owns.
  std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509) *)> intermediarios(
      sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_free(s); });
  for (size_t i = 1; i < certificados.size(); ++i)
    sk_X509_push(intermediarios.get(), certificados[i].get());
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                      &X509_STORE_CTX_free);
  // The extra certificates from the document only help to build the path; trust has to come from
  // the store filled from aArquivosCA.
  X509_STORE_CTX_init(ctx.get(), loja.get(), assinante, intermediarios.get());
  // The chain is judged at the signing time, so an old document still verifies after its
  // certificate has expired.
  X509_STORE_CTX_set_time(ctx.get(), 0, instante);
  if (X509_verify_cert(ctx.get()) != 1) {
    const int codigo = X509_STORE_CTX_get_error(ctx.get());
    aMsgErro =
        QStringLiteral("Certificado da assinatura não pertence a uma cadeia confiável "
                       "(ICP-Brasil): %1 (emissor: %2)")
            .arg(QString::fromUtf8(X509_verify_cert_error_string(codigo)), dadosCert.IssuerName());
    return false;
  }

  const QString emitente = DigitosDoDocumento(aCNPJEmitente);
  // The comparison is made only for a 14-digit issuer number and covers its first 8 digits, which
  // head office and branches share: 11222333000181 and 11222333000262 match. A certificate without
  // a 14-digit number is refused in this case.
  if (emitente.size() == 14) {
    const QString doCertificado = DigitosDoDocumento(dadosCert.CNPJ);
    if (doCertificado.size() != 14 || doCertificado.left(8) != emitente.left(8)) {
      aMsgErro =
          QStringLiteral("O documento foi assinado com o certificado de outra empresa: "
                         "CNPJ do emitente %1, CNPJ do certificado %2")
              .arg(emitente, doCertificado.isEmpty() ? QStringLiteral("(nenhum)") : doCertificado);
      return false;
    }
  }
  return true;
}

// Needed after schema files are added to a folder already listed, because listings carry no date.
// Validations in progress keep their schema through their shared pointer.
void TDFeSSLXmlSignLibXml2::LimparCacheSchemas() {
  std::lock_guard<std::mutex> trava(gMutexSchemas);
  gSchemas.clear();
  gPastas.clear();
}

// Chooses the schema file for a base name and version: the exact version if present, otherwise the
// highest one below it. It also registers the folder, so that its schemas may load their includes.
// Throws when the folder holds no .xsd file.
QString NomeArquivoSchema(const QString &aPastaSchemas, const QString &aBase, double aVersao,
                          double *aVersaoEscolhida) {
  const QString pasta = QDir::cleanPath(aPastaSchemas);
  doRegistrarPasta(pasta);
  QStringList nomes;
  {
    std::lock_guard<std::mutex> trava(gMutexSchemas);
    auto it = gPastas.find(pasta);
    if (it == gPastas.end()) {
      QStringList lidos = QDir(pasta).entryList({QStringLiteral("*.xsd")}, QDir::Files, QDir::Name);
      lidos.sort(Qt::CaseInsensitive);
      // An empty listing is not stored, so a folder filled later is found without emptying the
      // cache.
      if (!lidos.isEmpty()) it = gPastas.insert(pasta, lidos);
      nomes = lidos;
    } else {
      nomes = *it;
    }
  }
  if (nomes.isEmpty())
    throw EOvraNFeException(QStringLiteral("Nenhum arquivo de Schema encontrado na pasta: \r\n") +
                            pasta);

  // Zero or a negative version asks for the file without a version suffix. Its presence is not
  // checked here.
  if (aVersao <= 0) {
    if (aVersaoEscolhida) *aVersaoEscolhida = 0;
    return pasta + QLatin1Char('/') + aBase + QStringLiteral(".xsd");
  }

  const QString prefixo = aBase + QStringLiteral("_v");
  // The version is written with two decimals: base "nfe" and version 4 give "nfe_v4.00.xsd".
  const QString desejado = prefixo + QString::number(aVersao, 'f', 2) + QStringLiteral(".xsd");
  QString escolhido;
  double versaoEscolhida = 0;
  for (const QString &nome : nomes)
    if (nome.compare(desejado, Qt::CaseInsensitive) == 0) {
      escolhido = nome;
      versaoEscolhida = aVersao;
    }
  if (escolhido.isEmpty()) {
    for (const QString &nome : nomes) {
      if (!nome.startsWith(prefixo, Qt::CaseInsensitive)) continue;
      bool ok = false;
      // Takes what lies between the prefix and the four characters of ".xsd": "nfe_v3.10.xsd" has
      // 13 characters, the prefix 5, which leaves 4, "3.10". Names with anything but a number
      // there are ignored.
      const double v = nome.mid(prefixo.size(), nome.size() - prefixo.size() - 4).toDouble(&ok);
      // The small margin absorbs rounding in the binary fractions. With 3.10 and 4.00 present, a
      // request for 4.01 gives 4.00 and one for 3.50 gives 3.10.
      if (ok && v <= aVersao + 1e-9 && v > versaoEscolhida) {
        versaoEscolhida = v;
        escolhido = nome;
      }
    }
  }
  // With nothing suitable the wanted name is returned anyway, and validation then reports that
  // file as not found.
  if (escolhido.isEmpty()) {
    escolhido = desejado;
    versaoEscolhida = aVersao;
  }
  if (aVersaoEscolhida) *aVersaoEscolhida = versaoEscolhida;
  return pasta + QLatin1Char('/') + escolhido;
}
