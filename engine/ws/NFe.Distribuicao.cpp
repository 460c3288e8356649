// Distribution of documents of interest (distDFeInt / retDistDFeInt) and the docZip encoding.
#include "engine/ws/NFe.Distribuicao.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Chave.h"
#include "engine/ws/NFe.XmlTexto.h"

#include <zlib.h>

using namespace NFeXmlTexto;

// Cuts the schema name at its first underscore, so "procEventoNFe_v1.00.xsd" gives
// "procEventoNFe". A name without underscore comes back whole from section() and loses only its
// extension: "resNFe.xsd" gives "resNFe".
QString TDocDistribuicao::Tipo() const {
  QString t = Schema.section(QLatin1Char('_'), 0, 0);
  if (t.endsWith(QStringLiteral(".xsd"))) t.chop(4);
  return t;
}

QString DescompactarDocZip(const QByteArray &aBase64, qsizetype aLimite) {
  // AbortOnBase64DecodingErrors refuses stray characters instead of skipping them, hence the trim:
  // line breaks around the element text would otherwise fail the decoding.
  const auto b =
      QByteArray::fromBase64Encoding(aBase64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!b || b.decoded.isEmpty())
    throw EOvraNFeException(QStringLiteral("docZip inválido: conteúdo não está em base64"));
  const QByteArray &zip = b.decoded;
  z_stream z{};
  // Adding 16 to the window bits makes zlib accept a gzip header and trailer only; a bare zlib or
  // deflate stream ends in the last error below.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
    throw EOvraNFeException(QStringLiteral("docZip inválido: falha ao iniciar a descompactação"));
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zip.constData()));
  z.avail_in = static_cast<uInt>(zip.size());
  QByteArray saida;
  char bloco[16384];
  int r = Z_OK;
  while (r != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef *>(bloco);
    z.avail_out = sizeof bloco;
    r = inflate(&z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END) break;
    saida.append(bloco, static_cast<qsizetype>(sizeof bloco - z.avail_out));
    // Tested after each block of at most 16384 bytes, so the buffer passes the limit by less than
    // one block before the refusal. The stream is released first because the throw skips the
    // inflateEnd below.
    if (saida.size() > aLimite) {
      inflateEnd(&z);
      throw EOvraNFeException(QStringLiteral("docZip inválido: documento maior que o permitido"));
    }
    // Input used up with room left in the block means nothing more can come out. Leaving with r
    // still at Z_OK sends a cut-off document to the error below instead of returning half of it.
    if (r == Z_OK && z.avail_in == 0 && z.avail_out != 0) break; // truncated stream
  }
  inflateEnd(&z);
  if (r != Z_STREAM_END)
    throw EOvraNFeException(QStringLiteral("docZip inválido: conteúdo não está compactado (gzip)"));
  return QString::fromUtf8(saida);
}

QByteArray CompactarDocZip(const QString &aXml) {
  const QByteArray dados = aXml.toUtf8();
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size for these settings, which lets a single deflate call
  // with Z_FINISH write the whole stream; total_out then trims the buffer.
  QByteArray saida(static_cast<qsizetype>(deflateBound(&z, static_cast<uLong>(dados.size()))),
                   Qt::Uninitialized);
  z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(dados.constData()));
  z.avail_in = static_cast<uInt>(dados.size());
  z.next_out = reinterpret_cast<Bytef *>(saida.data());
  z.avail_out = static_cast<uInt>(saida.size());
  deflate(&z, Z_FINISH);
  saida.resize(static_cast<qsizetype>(z.total_out));
  deflateEnd(&z);
  return saida.toBase64();
}

QStringList TNFeDistribuicaoDFe::NomesResultado() const {
  return {QStringLiteral("nfeDistDFeInteresseResult"), QStringLiteral("nfeResultMsg")};
}

// The service's WSDL wraps the message in the operation element.
QString TNFeDistribuicaoDFe::CorpoSoap(const QString &aServico) const {
  return QStringLiteral("<nfeDistDFeInteresse xmlns=\"") + aServico +
         QStringLiteral("\"><nfeDadosMsg>") + SemDeclaracao(DadosMsg) +
         QStringLiteral("</nfeDadosMsg></nfeDistDFeInteresse>");
}

// Resets the answer only. The question fields keep their values, and doTratarResposta appends to
// Documentos, so a list not emptied here would mix two answers.
void TNFeDistribuicaoDFe::doLimpar() {
  TWebServiceNFe::doLimpar();
  UltNSURetorno = MaxNSU = 0;
  dhResp = QDateTime();
  Documentos.clear();
}

void TNFeDistribuicaoDFe::doDefinirDadosMsg() {
  const QString doc = DigitosDoDocumento(CNPJCPF);
  if (doc.size() != 14 && doc.size() != 11)
    throw EOvraNFeException(QStringLiteral("CNPJ/CPF do interessado inválido: ") + CNPJCPF);
  QString pedido;
  // The key wins over NSU, and NSU over UltNSU. With neither key nor NSU the request is always
  // distNSU, where the default UltNSU of -1 is raised to 0 and sent as fifteen zeros; an NSU of 42
  // goes as 000000000000042.
  if (!ChNFe.isEmpty()) {
    const QString chave = DigitosDoDocumento(ChNFe);
    if (!ChaveAcessoValida(chave))
      throw EOvraNFeException(QStringLiteral("Chave ") + kAspas + ChNFe + kAspas +
                              QStringLiteral(" inválida."));
    pedido = QStringLiteral("<consChNFe>") + Tag("chNFe", chave) + QStringLiteral("</consChNFe>");
  } else if (NSU >= 0) {
    pedido = QStringLiteral("<consNSU>") +
             Tag("NSU", QStringLiteral("%1").arg(NSU, 15, 10, QLatin1Char('0'))) +
             QStringLiteral("</consNSU>");
  } else {
    pedido =
        QStringLiteral("<distNSU>") +
        Tag("ultNSU", QStringLiteral("%1").arg(qMax<qint64>(UltNSU, 0), 15, 10, QLatin1Char('0'))) +
        QStringLiteral("</distNSU>");
  }
  // cUFAutor is left out when it is 0, and the length of the document picks the tag: 14 digits for
  // CNPJ, 11 for CPF.
  DadosMsg = QStringLiteral("<distDFeInt xmlns=\"") + kNsNFe + QStringLiteral("\" versao=\"") +
             VersaoTexto() + QStringLiteral("\">") +
             Tag("tpAmb", QString::number(fOwner.Configuracoes.WebServices.CodigoAmbiente())) +
             (cUFAutor > 0 ? Tag("cUFAutor", QString::number(cUFAutor)) : QString()) +
             Tag(doc.size() == 14 ? QStringLiteral("CNPJ") : QStringLiteral("CPF"), doc) + pedido +
             QStringLiteral("</distDFeInt>");
}

bool TNFeDistribuicaoDFe::doTratarResposta() {
  TLeitor l(RetWS);
  xmlNodePtr r = RaizResposta(l, "retDistDFeInt");
  doLerCabecalho(r);
  dhResp = LerDataHora(TLeitor::Texto(r, "dhResp"));
  UltNSURetorno = TLeitor::Texto(r, "ultNSU").toLongLong();
  MaxNSU = TLeitor::Texto(r, "maxNSU").toLongLong();
  xmlNodePtr lote = TLeitor::Filho(r, "loteDistDFeInt");
  for (xmlNodePtr n = lote ? lote->children : nullptr; n; n = n->next) {
    // Whitespace between the entries also shows up as child nodes, hence the type test before the
    // name.
    if (n->type != XML_ELEMENT_NODE || xmlStrcmp(n->name, BAD_CAST "docZip") != 0) continue;
    TDocDistribuicao d;
    d.NSU = TLeitor::Atributo(n, "NSU").toLongLong();
    d.Schema = TLeitor::Atributo(n, "schema");
    xmlChar *conteudo = xmlNodeGetContent(n);
    const QByteArray base64(conteudo ? reinterpret_cast<const char *>(conteudo) : "");
    // The bytes were copied into base64, so the libxml2 buffer can go before the decoding, which
    // may throw.
    xmlFree(conteudo);
    // One unreadable entry ends the whole reading with an exception; the entries before it are
    // already in Documentos.
    d.Xml = DescompactarDocZip(base64);
    Documentos << d;
  }
  // Both codes count as success, so an answer with no documents is not an error; a refusal such as
  // 656 returns false.
  return cStat == 137 || cStat == 138;
}
