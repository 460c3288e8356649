#include "engine/base/XmlSeguro.h"

#include "engine/base/EOvraNFeException.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <vector>

namespace XmlSeguro {

void TLiberaDoc::operator()(_xmlDoc *aDoc) const {
  xmlFreeDoc(aDoc);
}

QString MensagemDoctype() {
  return QStringLiteral("O documento traz uma declaração DOCTYPE, que um documento fiscal não "
                        "pode ter; o arquivo foi recusado.");
}

QString Decodificar(const QByteArray &aBytes) {
  QByteArray bytes = aBytes;
  if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
  if (bytes.trimmed().isEmpty())
    throw EOvraNFeException(QStringLiteral("O arquivo está vazio: não há documento XML."));
  static const QRegularExpression reCodificacao(
      QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)[\"']"));
  const QString codificacao =
      reCodificacao.match(QString::fromLatin1(bytes.left(200))).captured(1).trimmed().toLower();
  QStringConverter::Encoding tipo = QStringConverter::Utf8;
  if (codificacao.isEmpty() || codificacao == QLatin1String("utf-8") ||
      codificacao == QLatin1String("utf8")) {
    tipo = QStringConverter::Utf8;
  } else if (codificacao == QLatin1String("iso-8859-1") || codificacao == QLatin1String("latin1") ||
             codificacao == QLatin1String("latin-1") || codificacao == QLatin1String("iso8859-1")) {
    tipo = QStringConverter::Latin1;
  } else if (codificacao == QLatin1String("us-ascii") || codificacao == QLatin1String("ascii")) {
    for (const char c : bytes)
      if (static_cast<unsigned char>(c) > 0x7F)
        throw EOvraNFeException(QStringLiteral("O documento declara a codificação %1, mas traz "
                                               "bytes fora dela; o arquivo foi recusado.")
                                    .arg(codificacao.toUpper()));
    return QString::fromLatin1(bytes);
  } else if (codificacao == QLatin1String("windows-1252") ||
             codificacao == QLatin1String("cp1252")) {
    // Windows-1252 differs from Latin-1 only in 0x80-0x9F, which an NF-e never needs.
    for (const char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0x80 && b <= 0x9F)
        throw EOvraNFeException(QStringLiteral("O documento declara a codificação WINDOWS-1252 "
                                               "com caracteres que não são aceitos numa NF-e; o "
                                               "arquivo foi recusado."));
    }
    return QString::fromLatin1(bytes);
  } else {
    throw EOvraNFeException(
        QStringLiteral("Codificação %1 não suportada: salve o documento em UTF-8.")
            .arg(codificacao.toUpper()));
  }
  if (tipo == QStringConverter::Latin1) return QString::fromLatin1(bytes);
  QStringDecoder decodificador(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  const QString texto = decodificador.decode(bytes);
  if (decodificador.hasError())
    throw EOvraNFeException(QStringLiteral("O documento não está em UTF-8 válido (bytes que não "
                                           "correspondem à codificação declarada); o arquivo "
                                           "foi recusado."));
  return texto;
}

namespace {

struct TEstado {
  bool Doctype = false;
  // The first error says what went wrong; later ones are its echoes.
  bool TemErro = false;
  bool Cortado = false;
  // The parser gave up on a text, attribute, comment or name past its size limits (10 MB of
  // text without XML_PARSE_HUGE): the document is too big, not malformed.
  bool Limite = false;
  int Codigo = 0, Linha = 0, Coluna = 0;
  QString Nome;
};

void doSubconjunto(void *aCtx, const xmlChar *, const xmlChar *, const xmlChar *) {
  auto *ctxt = static_cast<xmlParserCtxtPtr>(aCtx);
  static_cast<TEstado *>(ctxt->_private)->Doctype = true;
  xmlStopParser(ctxt);
}

QString Nome(const TEstado *aErro) {
  return aErro->Nome;
}

QString Traduzir(const TEstado *aErro) {
  if (!aErro->TemErro) return QStringLiteral("O arquivo não é um documento XML válido.");
  // The tree and the stream readers stop at different lines here: no line is given.
  if (aErro->Limite)
    return QStringLiteral("O documento tem um texto ou atributo maior que o limite de "
                          "10.000.000 de caracteres do leitor de XML; um documento fiscal não "
                          "tem conteúdo desse tamanho, e o arquivo foi recusado.");
  const QString linha =
      aErro->Linha > 0 ? QStringLiteral(" (linha %1)").arg(aErro->Linha) : QString();
  switch (aErro->Codigo) {
  // An empty text is told apart before parsing: here "empty" means no element at all.
  case XML_ERR_DOCUMENT_EMPTY:
  case XML_ERR_DOCUMENT_START:
    return QStringLiteral("O arquivo não é um documento XML: não começa por um elemento.");
  case XML_ERR_DOCUMENT_END:
    return QStringLiteral("Há conteúdo depois do fim do documento") + linha + QLatin1Char('.');
  case XML_ERR_TAG_NOT_FINISHED:
    return QStringLiteral("O documento termina antes de fechar o elemento <%1>: o arquivo está "
                          "incompleto.")
        .arg(Nome(aErro));
  case XML_ERR_TAG_NAME_MISMATCH:
    return QStringLiteral("O elemento <%1> é fechado por outra marca").arg(Nome(aErro)) + linha +
           QLatin1Char('.');
  case XML_ERR_UNDECLARED_ENTITY:
  case XML_WAR_UNDECLARED_ENTITY:
    return QStringLiteral("O documento usa a entidade &%1; que não existe").arg(Nome(aErro)) +
           linha + QLatin1Char('.');
  case XML_ERR_INVALID_CHAR:
  case XML_ERR_INVALID_ENCODING:
  case XML_ERR_UNKNOWN_ENCODING:
  case XML_ERR_UNSUPPORTED_ENCODING:
    return QStringLiteral("O documento tem caracteres inválidos") + linha + QLatin1Char('.');
  case XML_ERR_ATTRIBUTE_REDEFINED:
    return QStringLiteral("Um atributo aparece duas vezes no mesmo elemento") + linha +
           QLatin1Char('.');
  case XML_ERR_LT_IN_ATTRIBUTE:
  case XML_ERR_ATTRIBUTE_NOT_FINISHED:
  case XML_ERR_ATTRIBUTE_NOT_STARTED:
  case XML_ERR_ATTRIBUTE_WITHOUT_VALUE:
    return QStringLiteral("O valor de um atributo não está entre aspas ou não foi fechado") +
           linha + QLatin1Char('.');
  case XML_ERR_GT_REQUIRED:
  case XML_ERR_LTSLASH_REQUIRED:
  case XML_ERR_NAME_REQUIRED:
  case XML_ERR_SPACE_REQUIRED:
    return QStringLiteral("Marca de elemento incompleta ou mal escrita") + linha + QLatin1Char('.');
  case XML_ERR_RESERVED_XML_NAME:
  case XML_ERR_XMLDECL_NOT_FINISHED:
  case XML_ERR_XMLDECL_NOT_STARTED:
    return QStringLiteral("A declaração <?xml ...?> está mal escrita ou fora do início do "
                          "arquivo") +
           linha + QLatin1Char('.');
  default:
    break;
  }
  return QStringLiteral("XML mal formado") + linha +
         (aErro->Coluna > 0 ? QStringLiteral(", coluna %1").arg(aErro->Coluna) : QString()) +
         QStringLiteral(" (erro %1 do leitor de XML).").arg(aErro->Codigo);
}

void doGuardarPrimeiro(void *aEstado, xmlErrorPtr aErro) {
  auto *estado = static_cast<TEstado *>(aEstado);
  if (!aErro || aErro->level < XML_ERR_ERROR) return;
  // A text that ends inside an element is a cut file, whatever broke first at its end.
  // (A mismatched end tag is the cause itself: the elements left open follow from it.)
  if (aErro->code == XML_ERR_TAG_NOT_FINISHED && !estado->Cortado && !estado->Limite &&
      estado->Codigo != XML_ERR_TAG_NAME_MISMATCH) {
    estado->Cortado = true;
    estado->TemErro = false;
  }
  if (estado->TemErro) return;
  estado->TemErro = true;
  estado->Codigo = aErro->code;
  estado->Linha = aErro->line;
  estado->Coluna = aErro->int2;
  estado->Nome = aErro->str1 ? QString::fromUtf8(aErro->str1) : QString();
  // libxml2 tells its size limits apart only in the message ("Huge input lookup", "huge text
  // node", "AttValue length too long", "Comment too big", "Name too long").
  const QByteArray mensagem = aErro->message ? QByteArray(aErro->message).toLower() : QByteArray();
  estado->Limite =
      mensagem.contains("huge") || mensagem.contains("too long") || mensagem.contains("too big");
}

} // namespace

namespace {

void IniciarParser() {
  static const bool iniciado = [] {
    xmlInitParser();
    return true;
  }();
  Q_UNUSED(iniciado);
}

// Entity substitution, DTD loading and validation, XInclude, recovery and huge texts are never
// switched on, whatever the caller asks.
int OpcoesSeguras(int aOpcoes) {
  return (aOpcoes & ~(XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR |
                      XML_PARSE_DTDVALID | XML_PARSE_XINCLUDE | XML_PARSE_RECOVER |
                      XML_PARSE_HUGE)) |
         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
}

struct TLiberaLeitor {
  void operator()(xmlTextReaderPtr aLeitor) const { xmlFreeTextReader(aLeitor); }
};

void doAnexar(xmlDocPtr aDoc, xmlNodePtr aPai, xmlNodePtr aCopia) {
  if (aPai) {
    xmlAddChild(aPai, aCopia);
  } else if (!xmlDocGetRootElement(aDoc)) {
    xmlDocSetRootElement(aDoc, aCopia);
  } else {
    xmlFreeNode(aCopia);
  }
}

} // namespace

TDoc LerEmFluxo(const QByteArray &aUtf8, QString &aErro, int aOpcoes,
                const TPoliticaFluxo &aPolitica, const TConsumidorFluxo &aConsumidor) {
  // The text is UTF-8 whatever its declaration says (it was decoded by its declared encoding
  // before): the stream parser would otherwise switch to the declared one half-way.
  aErro.clear();
  IniciarParser();
  if (aUtf8.trimmed().isEmpty()) {
    aErro = QStringLiteral("O arquivo está vazio: não há documento XML.");
    return nullptr;
  }
  TEstado estado;
  std::unique_ptr<xmlTextReader, TLiberaLeitor> leitor(
      xmlReaderForMemory(aUtf8.constData(), static_cast<int>(aUtf8.size()), nullptr, "UTF-8",
                         OpcoesSeguras(aOpcoes) | XML_PARSE_IGNORE_ENC));
  TDoc copia(xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0")));
  if (!leitor || !copia) {
    aErro = QStringLiteral("Memória insuficiente para ler o documento.");
    return nullptr;
  }
  xmlTextReaderSetStructuredErrorHandler(leitor.get(), &doGuardarPrimeiro, &estado);
  // Copied elements that are still open, with their depth in the stream.
  std::vector<std::pair<int, xmlNodePtr>> abertos;
  int r = xmlTextReaderRead(leitor.get());
  while (r == 1) {
    const int tipo = xmlTextReaderNodeType(leitor.get());
    if (tipo == XML_READER_TYPE_DOCUMENT_TYPE) {
      estado.Doctype = true;
      break;
    }
    if (tipo != XML_READER_TYPE_ELEMENT) {
      r = xmlTextReaderRead(leitor.get());
      continue;
    }
    // (xmlTextReaderCurrentDoc would make the reader keep its tree: the node's own document.)
    xmlNodePtr no = xmlTextReaderCurrentNode(leitor.get());
    if (!no || (no->doc && no->doc->intSubset)) {
      estado.Doctype = no != nullptr;
      if (!no) r = -1;
      break;
    }
    const int profundidade = xmlTextReaderDepth(leitor.get());
    while (!abertos.empty() && abertos.back().first >= profundidade)
      abertos.pop_back();
    xmlNodePtr pai = abertos.empty() ? nullptr : abertos.back().second;
    const TAcaoFluxo acao = aPolitica(no, pai);
    if (acao == TAcaoFluxo::Descer) {
      xmlNodePtr elemento = xmlDocCopyNode(no, copia.get(), 2);
      if (!elemento) break;
      doAnexar(copia.get(), pai, elemento);
      if (!xmlTextReaderIsEmptyElement(leitor.get())) abertos.emplace_back(profundidade, elemento);
      r = xmlTextReaderRead(leitor.get());
      continue;
    }
    if (acao != TAcaoFluxo::Ignorar) {
      xmlNodePtr inteiro = xmlTextReaderExpand(leitor.get());
      if (!inteiro) {
        r = -1;
        break;
      }
      if (acao == TAcaoFluxo::Copiar) {
        if (xmlNodePtr elemento = xmlDocCopyNode(inteiro, copia.get(), 1))
          doAnexar(copia.get(), pai, elemento);
      } else {
        aConsumidor(inteiro);
      }
    }
    r = xmlTextReaderNext(leitor.get());
  }
  if (estado.Doctype) {
    aErro = MensagemDoctype();
    return nullptr;
  }
  // As with the whole tree: only what breaks well-formedness refuses the text. A stream sees
  // some faults in another order (a cut text is "content after the end" to it), so a refused
  // text is parsed once more as a tree for the same message as every other reader gives.
  if (r != 0 || !xmlDocGetRootElement(copia.get())) {
    leitor.reset();
    copia.reset();
    QString erro;
    aErro = Ler(aUtf8, erro, aOpcoes) ? Traduzir(&estado) : erro;
    return nullptr;
  }
  return copia;
}

TDoc LerEmFluxoOuFalhar(const QByteArray &aUtf8, int aOpcoes, const TPoliticaFluxo &aPolitica,
                        const TConsumidorFluxo &aConsumidor) {
  QString erro;
  TDoc doc = LerEmFluxo(aUtf8, erro, aOpcoes, aPolitica, aConsumidor);
  if (!doc) throw EOvraNFeException(erro);
  return doc;
}

TDoc Ler(const QByteArray &aUtf8, QString &aErro, int aOpcoes) {
  aErro.clear();
  IniciarParser();
  if (aUtf8.trimmed().isEmpty()) {
    aErro = QStringLiteral("O arquivo está vazio: não há documento XML.");
    return nullptr;
  }
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) {
    aErro = QStringLiteral("Memória insuficiente para ler o documento.");
    return nullptr;
  }
  TEstado estado;
  ctxt->_private = &estado;
  ctxt->sax->internalSubset = &doSubconjunto;
  // The messages are translated below; a collector set by the caller gets them back afterwards.
  void *contextoAnterior = xmlStructuredErrorContext;
  xmlStructuredErrorFunc anterior = xmlStructuredError;
  xmlSetStructuredErrorFunc(&estado, &doGuardarPrimeiro);
  const int opcoes = OpcoesSeguras(aOpcoes);
  TDoc doc(xmlCtxtReadMemory(ctxt, aUtf8.constData(), static_cast<int>(aUtf8.size()), nullptr,
                             "UTF-8", opcoes));
  if (estado.Doctype) {
    doc.reset();
    aErro = MensagemDoctype();
  } else if (!doc || !ctxt->wellFormed) {
    doc.reset();
    aErro = Traduzir(&estado);
  }
  xmlSetStructuredErrorFunc(contextoAnterior, anterior);
  xmlFreeParserCtxt(ctxt);
  return doc;
}

TDoc LerOuFalhar(const QByteArray &aUtf8, int aOpcoes) {
  QString erro;
  TDoc doc = Ler(aUtf8, erro, aOpcoes);
  if (!doc) throw EOvraNFeException(erro);
  return doc;
}

} // namespace XmlSeguro
