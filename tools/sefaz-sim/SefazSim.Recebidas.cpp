// The stand-in's national services for the recipient of an NF-e: the distribution of documents
// of interest (NFeDistribuicaoDFe) and the recipient's manifest on the national event service
// (cOrgao 91).
//
// Distribution: every CNPJ and environment has its own NSU sequence. "distribuir" adds documents
// of three fictitious suppliers, each as a summary (resNFe) at a new NSU; the full document
// (procNFe, signed with the stand-in's own certificate) gets an NSU of its own when the recipient
// first manifests Ciência or Confirmação. distNSU answers at most 50 entries after ultNSU (138),
// or 137 when nothing is left, after which the same CNPJ is refused with 656 for one hour of the
// server clock; consChNFe answers the procNFe of a manifested document, else its summary, and is
// never held back.
//
// Manifest: 210200, 210210, 210220 and 210240 (with xJust of 15 to 255 characters) about a
// distributed document of the CNPJ that signs the event; the rejections are the service's:
// 494 unknown key, 573 duplicate event, 655 Ciência after a final manifest, 215 a malformed
// detail.
#include "tools/sefaz-sim/SefazSim.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>

namespace {

const char *const kNs = "http://www.portalfiscal.inf.br/nfe";
const char *const kNsDist = "http://www.portalfiscal.inf.br/nfe/wsdl/NFeDistribuicaoDFe";
const char *const kSoap = "http://www.w3.org/2003/05/soap-envelope";
const char *const kApl = "SIMSEFAZ_1.0";

// Prices are whole cents kept as text, so the totals are integer arithmetic until Valor2 prints
// them.
struct TFornecedor {
  const char *Base; // first 12 digits of the CNPJ
  const char *Nome;
  const char *IE;
  const char *Produtos[3][4]; // code, description, NCM, unit price in cents
};
// doDistribuir picks suppliers and products with % 3, so a change in the number of rows must be
// made there too.
const TFornecedor kFornecedores[] = {
    {"112223330001",
     "DISTRIBUIDORA ALFA LTDA",
     "110042490114",
     {{"ALF-001", "PARAFUSO SEXTAVADO 8MM", "73181500", "125"},
      {"ALF-002", "PORCA SEXTAVADA 8MM", "73181600", "45"},
      {"ALF-003", "ARRUELA LISA 8MM", "73182200", "12"}}},
    {"447889990001",
     "COMERCIAL BETA S.A.",
     "111222333444",
     {{"B100", "CABO FLEXIVEL 2,5MM 100M", "85444900", "18990"},
      {"B200", "DISJUNTOR 20A", "85362000", "2350"},
      {"B300", "TOMADA 10A", "85366900", "890"}}},
    {"556667770001",
     "INDUSTRIA GAMA LTDA",
     "222333444555",
     {{"G-10", "TINTA ACRILICA 18L", "32091000", "32900"},
      {"G-20", "ROLO DE LA 23CM", "96034090", "2490"},
      {"G-30", "LIXA FERRO 120", "68052000", "190"}}},
};

// Covers element text only; quotes stay as they are, so the result is not meant for attribute
// values.
std::string Esc(const std::string &s) {
  std::string r;
  for (char c : s)
    r += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
  return r;
}
// The value is escaped, so nested markup can't be passed through here; callers join it by hand
// around the T calls.
std::string T(const char *aNome, const std::string &aValor) {
  return std::string("<") + aNome + ">" + Esc(aValor) + "</" + aNome + ">";
}

// Depth-first search in document order over n, its following siblings and their descendants,
// ignoring namespaces; the first match wins. Callers pass n->children to stay inside an element,
// since passing the element itself would also search its siblings.
xmlNodePtr Achar(xmlNodePtr n, const char *aNome) {
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && std::strcmp((const char *)n->name, aNome) == 0) return n;
    if (xmlNodePtr f = Achar(n->children, aNome)) return f;
  }
  return nullptr;
}
// Searches at any depth below n. A null n, a missing element and an empty element all give "".
std::string Txt(xmlNodePtr n, const char *aNome) {
  xmlNodePtr f = n ? Achar(n->children, aNome) : nullptr;
  if (!f) return {};
  xmlChar *t = xmlNodeGetContent(f);
  std::string r = t ? (const char *)t : "";
  xmlFree(t);
  return r;
}

// Appends the two check digits to 12 digits. Weights run 2 to 9 from the right and start again,
// and the second round includes the first digit. For 112223330001 the sums are 102 and 120, the
// remainders 3 and 10, the digits 8 and 1, giving 11222333000181.
std::string DigitoCnpj(const std::string &a12) {
  std::string c = a12;
  for (int rodada = 0; rodada < 2; ++rodada) {
    int soma = 0, peso = 2;
    for (int i = (int)c.size() - 1; i >= 0; --i) {
      soma += (c[i] - '0') * peso;
      peso = peso == 9 ? 2 : peso + 1;
    }
    // Remainders 0 and 1 would give 11 and 10, which are not single digits, so both become 0.
    int d = soma % 11 < 2 ? 0 : 11 - soma % 11;
    c += char('0' + d);
  }
  return c;
}

// Needs at least 43 digits, as it reads from index 42 down. Weights are those of DigitoCnpj; a
// remainder of 3 gives 8, while 0 and 1 give 0.
int DigitoChave(const std::string &a43) {
  int soma = 0, peso = 2;
  for (int i = 42; i >= 0; --i) {
    soma += (a43[i] - '0') * peso;
    peso = peso == 9 ? 2 : peso + 1;
  }
  int dv = 11 - soma % 11;
  return dv >= 10 ? 0 : dv;
}

std::string Gzip64(const std::string &aXml) {
  z_stream z{};
  // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own format.
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // deflateBound is the worst-case size, so the single deflate call with Z_FINISH below can
  // complete the stream.
  std::string saida(deflateBound(&z, aXml.size()), '\0');
  z.next_in = (Bytef *)aXml.data();
  z.avail_in = (uInt)aXml.size();
  z.next_out = (Bytef *)saida.data();
  z.avail_out = (uInt)saida.size();
  deflate(&z, Z_FINISH);
  saida.resize(z.total_out);
  deflateEnd(&z);
  // Base64 takes 4 characters for each started group of 3 bytes, plus one for the NUL that
  // EVP_EncodeBlock writes: 10 bytes need 16 + 1. The resize to n drops the NUL again.
  std::string b64(4 * ((saida.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock((unsigned char *)b64.data(), (const unsigned char *)saida.data(),
                          (int)saida.size());
  b64.resize(n);
  return b64;
}

// Expects a non-negative amount: 18990 gives "189.90" and 45 gives "0.45".
std::string Valor2(long long aCentavos) {
  char b[40];
  std::snprintf(b, sizeof b, "%lld.%02lld", aCentavos / 100, aCentavos % 100);
  return b;
}

// Returns the raw text after "=", without percent-decoding. The first match wins, and a name
// without "=" gives "" just like a missing one.
std::string Parametro(const std::string &aConsulta, const std::string &aNome) {
  std::stringstream ss(aConsulta);
  std::string par;
  while (std::getline(ss, par, '&')) {
    auto eq = par.find('=');
    if (par.substr(0, eq) == aNome) return eq == std::string::npos ? "" : par.substr(eq + 1);
  }
  return {};
}

bool IsDig(const std::string &s, size_t n) {
  return s.size() == n && std::all_of(s.begin(), s.end(), ::isdigit);
}

// The null return doubles as the test for "not a manifest event". doManifesto also compares these
// texts with descEvento, so they must match exactly, without accents.
const char *DescricaoManifesto(const std::string &aTp) {
  if (aTp == "210200") return "Confirmacao da Operacao";
  if (aTp == "210210") return "Ciencia da Operacao";
  if (aTp == "210220") return "Desconhecimento da Operacao";
  if (aTp == "210240") return "Operacao nao Realizada";
  return nullptr;
}

} // namespace

// Numbers start at 1 and follow the last entry, which keeps the queue in ascending order.
// doDistribuicao depends on that when it takes maxNSU from the back and skips entries up to
// ultNSU.
std::string TSefazSim::NovoNsu(TFilaDistribuicao &aFila, const std::string &aSchema,
                               const std::string &aXml) {
  TNsu n;
  n.NSU = aFila.Documentos.empty() ? 1 : aFila.Documentos.back().NSU + 1;
  n.Schema = aSchema;
  n.Xml = aXml;
  aFila.Documentos.push_back(n);
  return std::to_string(n.NSU);
}

// Enveloped RSA-SHA1 signature of the element aAlvo (by its Id) under aPai, with the stand-in's
// own certificate: the suppliers' documents are signed by "someone else" than the client.
std::string TSefazSim::AssinarNoSimulador(const std::string &aXml, const char *aPai,
                                          const char *aAlvo) {
  // An empty result stands for every failure: XML that doesn't parse, an element not found, a key
  // or certificate that doesn't load, or a signing error.
  xmlDocPtr doc = xmlReadMemory(aXml.data(), (int)aXml.size(), nullptr, "UTF-8", XML_PARSE_NONET);
  if (!doc) return {};
  xmlNodePtr pai = Achar(xmlDocGetRootElement(doc), aPai);
  xmlNodePtr alvo = pai ? Achar(pai->children, aAlvo) : nullptr;
  std::string r;
  if (alvo) {
    xmlChar *id = xmlGetProp(alvo, (const xmlChar *)"Id");
    // Without a DTD the parser doesn't know that Id is an identifier; it must be registered or the
    // "#..." reference would not resolve.
    xmlAddID(nullptr, doc, id, xmlHasProp(alvo, (const xmlChar *)"Id"));
    std::string uri = std::string("#") + (const char *)id;
    xmlFree(id);
    xmlNodePtr sig = xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId,
                                               xmlSecTransformRsaSha1Id, nullptr);
    // The signature becomes the last child of aPai, and the document owns it from here on, so
    // xmlFreeDoc releases it.
    xmlAddChild(pai, sig);
    xmlNodePtr ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha1Id, nullptr,
                                                     (const xmlChar *)uri.c_str(), nullptr);
    // Transforms run in the order they are added: the signature is taken out first, then the
    // canonical form is produced for the digest.
    xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId);
    xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId);
    // Leaves an empty certificate node in the template, which xmlsec fills from the key while
    // signing.
    xmlSecTmplX509DataAddCertificate(
        xmlSecTmplKeyInfoAddX509Data(xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr)));
    xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
    // The context owns the key from here on and frees it in xmlSecDSigCtxDestroy.
    ctx->signKey = xmlSecCryptoAppKeyLoad(fConfig.Chave.c_str(), xmlSecKeyDataFormatPem, nullptr,
                                          nullptr, nullptr);
    // The order matters: the certificate has to be attached to the key before signing, or there
    // would be none to write into the signature.
    if (ctx->signKey &&
        xmlSecCryptoAppKeyCertLoad(ctx->signKey, fConfig.Certificado.c_str(),
                                   xmlSecKeyDataFormatPem) >= 0 &&
        xmlSecDSigCtxSign(ctx, sig) >= 0) {
      xmlBufferPtr buf = xmlBufferCreate();
      // Dumps the root element without an XML declaration, as the text is later embedded in
      // nfeProc, and without indentation, because added white space would change the signed
      // content.
      xmlNodeDump(buf, doc, xmlDocGetRootElement(doc), 0, 0);
      r.assign((const char *)xmlBufferContent(buf), xmlBufferLength(buf));
      xmlBufferFree(buf);
    }
    xmlSecDSigCtxDestroy(ctx);
  }
  xmlFreeDoc(doc);
  return r;
}

// Answers with plain text. The number after "ok" is the length of the whole queue, earlier entries
// included. A signing failure ends the loop and leaves the documents already added in place.
std::string TSefazSim::doDistribuir(const std::string &aConsulta) {
  const std::string cnpj = Parametro(aConsulta, "cnpj");
  const int quantidade = std::atoi(Parametro(aConsulta, "quantidade").c_str());
  std::string amb = Parametro(aConsulta, "ambiente");
  if (amb.empty()) amb = "2";
  // atoi gives 0 for a missing or non-numeric quantity, so the lower bound refuses those too.
  if (!IsDig(cnpj, 14) || quantidade < 1 || quantidade > 1000 || (amb != "1" && amb != "2"))
    return "uso: acao=distribuir&cnpj=14 digitos&quantidade=1..1000[&ambiente=1|2]\n";
  // The key "CNPJ|environment" is built the same way in doDistribuicao and doManifesto; all three
  // must agree to reach the same queue.
  TFilaDistribuicao &fila = fDistribuicao[cnpj + "|" + amb];
  std::time_t agora = (std::time_t)Agora();
  std::tm tm{};
  gmtime_r(&agora, &tm);
  char aamm[32];
  // tm_year counts from 1900 and tm_mon from 0: January 2026 is 126 and 0 and gives "2601".
  std::snprintf(aamm, sizeof aamm, "%02d%02d", tm.tm_year % 100, tm.tm_mon + 1);
  for (int i = 0; i < quantidade; ++i) {
    // One counter serves all recipients, so the same number, and with it the same key, is not
    // handed out twice.
    const long long numero = ++fNumeroRecebida;
    const TFornecedor &f = kFornecedores[numero % 3];
    const std::string emit = DigitoCnpj(f.Base);
    char cnf[32], nnf[32];
    // Derived from the number, so a run can be repeated: number 1 gives 7932, written as 00007932.
    // The modulo keeps it within eight digits.
    std::snprintf(cnf, sizeof cnf, "%08lld", (numero * 7919 + 13) % 100000000);
    std::snprintf(nnf, sizeof nnf, "%09lld", numero);
    // The parts add up to 2+4+14+2+3+9+1+8 = 43 digits, the length DigitoChave expects; its digit
    // makes 44 and is read back below as cDV.
    std::string chave = std::string("35") + aamm + emit + "55" + "001" + nnf + "1" + cnf;
    chave += char('0' + DigitoChave(chave));
    const std::string dhEmi = DataHora(Agora() - 3600);
    // Two items of the supplier's catalogue, quantities 1..5.
    std::string dets;
    long long total = 0;
    for (int item = 0; item < 2; ++item) {
      // Neighbouring indexes modulo 3 make the two items differ. Number 4 takes the second
      // supplier, B200 five times at 23.50 and B300 once at 8.90, for a total of 126.40.
      const auto &p = f.Produtos[(numero + item) % 3];
      const long long q = 1 + (numero + item) % 5, preco = std::atoll(p[3]);
      const long long v = q * preco;
      total += v;
      dets += "<det nItem=\"" + std::to_string(item + 1) + "\"><prod>" + T("cProd", p[0]) +
              T("cEAN", "SEM GTIN") + T("xProd", p[1]) + T("NCM", p[2]) + T("CFOP", "5102") +
              T("uCom", "UN") + T("qCom", std::to_string(q) + ".0000") +
              T("vUnCom", Valor2(preco) + "00000000") + T("vProd", Valor2(v)) +
              T("cEANTrib", "SEM GTIN") + T("uTrib", "UN") +
              T("qTrib", std::to_string(q) + ".0000") + T("vUnTrib", Valor2(preco) + "00000000") +
              T("indTot", "1") + "</prod><imposto><ICMS><ICMS00>" + T("orig", "0") +
              T("CST", "00") + T("modBC", "3") + T("vBC", Valor2(v)) + T("pICMS", "18.00") +
              T("vICMS", Valor2(v * 18 / 100)) +
              "</ICMS00></ICMS><PIS><PISNT><CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>07"
              "</CST></COFINSNT></COFINS></imposto></det>";
    }
    // The Id must be "NFe" plus the key, as the signature's reference is built from it. dets is
    // joined without T because it is already markup.
    const std::string nfe =
        std::string("<NFe xmlns=\"") + kNs + "\"><infNFe versao=\"4.00\" Id=\"NFe" + chave +
        "\"><ide>" + T("cUF", "35") + T("cNF", cnf) + T("natOp", "VENDA DE MERCADORIA") +
        T("mod", "55") + T("serie", "1") + T("nNF", std::to_string(numero)) + T("dhEmi", dhEmi) +
        T("tpNF", "1") + T("idDest", "1") + T("cMunFG", "3550308") + T("tpImp", "1") +
        T("tpEmis", "1") + T("cDV", chave.substr(43)) + T("tpAmb", amb) + T("finNFe", "1") +
        T("indFinal", "0") + T("indPres", "9") + T("procEmi", "0") + T("verProc", kApl) +
        "</ide><emit>" + T("CNPJ", emit) + T("xNome", f.Nome) + "<enderEmit>" +
        T("xLgr", "RUA DAS INDUSTRIAS") + T("nro", std::to_string(100 + numero % 3)) +
        T("xBairro", "CENTRO") + T("cMun", "3550308") + T("xMun", "SAO PAULO") + T("UF", "SP") +
        T("CEP", "01001000") + T("cPais", "1058") + T("xPais", "BRASIL") + "</enderEmit>" +
        T("IE", f.IE) + T("CRT", "3") + "</emit><dest>" + T("CNPJ", cnpj) +
        T("xNome", "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL") +
        T("indIEDest", "9") + "</dest>" + dets + "<total><ICMSTot>" + T("vBC", Valor2(total)) +
        T("vICMS", Valor2(total * 18 / 100)) + T("vICMSDeson", "0.00") + T("vFCP", "0.00") +
        T("vBCST", "0.00") + T("vST", "0.00") + T("vFCPST", "0.00") + T("vFCPSTRet", "0.00") +
        T("vProd", Valor2(total)) + T("vFrete", "0.00") + T("vSeg", "0.00") + T("vDesc", "0.00") +
        T("vII", "0.00") + T("vIPI", "0.00") + T("vIPIDevol", "0.00") + T("vPIS", "0.00") +
        T("vCOFINS", "0.00") + T("vOutro", "0.00") + T("vNF", Valor2(total)) +
        "</ICMSTot></total><transp><modFrete>9</modFrete></transp><pag><detPag>" + T("tPag", "90") +
        T("vPag", "0.00") + "</detPag></pag></infNFe></NFe>";
    // Signing comes before wrapping, so the signed text goes into nfeProc byte for byte.
    const std::string assinada = AssinarNoSimulador(nfe, "NFe", "infNFe");
    if (assinada.empty()) return "falha ao assinar o documento do fornecedor\n";
    // 13 is the length of "<DigestValue>". The digest is repeated in the protocol and in the
    // summary, so all three agree.
    const auto ini = assinada.find("<DigestValue>"), fim = assinada.find("</DigestValue>");
    const std::string digVal = assinada.substr(ini + 13, fim - ini - 13);
    // Received 3500 seconds ago against 3600 for the emission, so the receipt falls 100 seconds
    // after it and both lie in the past.
    const std::string prot = NovoProtocolo("35"), dhRec = DataHora(Agora() - 3500);
    TRecebida r;
    r.Chave = chave;
    r.Destinatario = cnpj;
    r.TpAmb = amb;
    r.ProcNFe = std::string("<nfeProc xmlns=\"") + kNs + "\" versao=\"4.00\">" + assinada +
                "<protNFe versao=\"4.00\"><infProt>" + T("tpAmb", amb) + T("verAplic", kApl) +
                T("chNFe", chave) + T("dhRecbto", dhRec) + T("nProt", prot) + T("digVal", digVal) +
                T("cStat", "100") + T("xMotivo", "Autorizado o uso da NF-e") +
                "</infProt></protNFe></nfeProc>";
    r.ResNFe = std::string("<resNFe xmlns=\"") + kNs + "\" versao=\"1.01\">" + T("chNFe", chave) +
               T("CNPJ", emit) + T("xNome", f.Nome) + T("IE", f.IE) + T("dhEmi", dhEmi) +
               T("tpNF", "1") + T("vNF", Valor2(total)) + T("digVal", digVal) +
               T("dhRecbto", dhRec) + T("nProt", prot) + T("cSitNFe", "1") + "</resNFe>";
    // Only the summary enters the queue; the full text waits in fRecebidas until doManifesto
    // releases it.
    NovoNsu(fila, "resNFe_v1.01.xsd", r.ResNFe);
    fRecebidas[chave] = r;
  }
  return "ok " + std::to_string(fila.Documentos.size()) + "\n";
}

// Locks fTrava itself, so a caller must not hold it already. A broken envelope gets HTTP 500 with
// a SOAP fault; other refusals travel as cStat inside a normal answer.
TSimResposta TSefazSim::doDistribuicao(const std::string &aTpAmb, const std::string &aCorpo) {
  TSimResposta r;
  std::lock_guard<std::mutex> trava(fTrava);
  const long long agoraMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
  // Recorded before parsing, so malformed requests count as arrivals too. The time comes from the
  // steady clock, which adjustments of the system clock don't affect.
  fChegadas["NFeDistribuicaoDFe"].push_back(agoraMs - fInicioMs);

  xmlDocPtr doc = xmlReadMemory(aCorpo.data(), (int)aCorpo.size(), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // Each step passes null on, so a body that doesn't parse or lacks an element ends in the fault
  // below.
  xmlNodePtr env = doc ? xmlDocGetRootElement(doc) : nullptr;
  xmlNodePtr op = env ? Achar(env->children, "nfeDistDFeInteresse") : nullptr;
  xmlNodePtr dados = op ? Achar(op->children, "nfeDadosMsg") : nullptr;
  xmlNodePtr dist = dados ? Achar(dados->children, "distDFeInt") : nullptr;
  // Compares namespace addresses, not prefixes, so a client may use whatever prefix it likes.
  const bool soapOk = env && env->ns && std::strcmp((const char *)env->ns->href, kSoap) == 0 &&
                      op && op->ns && std::strcmp((const char *)op->ns->href, kNsDist) == 0;
  if (!soapOk || !dist) {
    if (doc) xmlFreeDoc(doc);
    r.StatusHttp = 500;
    r.Corpo = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                          "xmlns:soap=\"") +
              kSoap +
              "\"><soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value>"
              "</soap:Code><soap:Reason><soap:Text xml:lang=\"pt-BR\">Envelope invalido para "
              "nfeDistDFeInteresse</soap:Text></soap:Reason></soap:Fault></soap:Body>"
              "</soap:Envelope>";
    return r;
  }
  const std::string tpAmb = Txt(dist, "tpAmb");
  const std::string cnpj = Txt(dist, "CNPJ");
  const std::string ultNSU = Txt(dist, "ultNSU"), chNFe = Txt(dist, "chNFe");
  const bool porChave = Achar(dist->children, "consChNFe") != nullptr;
  // dist points into this document, so everything needed from it has been copied into strings by
  // now.
  xmlFreeDoc(doc);

  // A CNPJ not seen before gets an empty queue here, which leads to maxNSU 0 and 137.
  TFilaDistribuicao &fila = fDistribuicao[cnpj + "|" + aTpAmb];
  const long long maxNSU = fila.Documentos.empty() ? 0 : fila.Documentos.back().NSU;
  int cStat = 138;
  std::string xMotivo = "Documento localizado", lote;
  // A missing ultNSU counts as 0 and reads from the start of the queue.
  long long ultimo = std::atoll(ultNSU.c_str());
  // Pads the NSU to 15 digits: 7 becomes fourteen zeros and a 7. The min keeps the unsigned
  // subtraction from wrapping on longer numbers.
  auto docZip = [](const TNsu &n) {
    return "<docZip NSU=\"" +
           std::string(15 - std::min<size_t>(15, std::to_string(n.NSU).size()), '0') +
           std::to_string(n.NSU) + "\" schema=\"" + n.Schema + "\">" + Gzip64(n.Xml) + "</docZip>";
  };
  // The first matching branch decides. The query by key stands before the Bloqueio test, which is
  // why the hold doesn't reach it.
  if (tpAmb != aTpAmb) {
    cStat = 252;
    xMotivo = "Rejeição: Ambiente informado diverge do Ambiente de recebimento";
  } else if (!IsDig(cnpj, 14)) {
    cStat = 215;
    xMotivo = "Rejeição: Falha no schema XML";
  } else if (porChave) {
    auto it = fRecebidas.find(chNFe);
    // A key of another recipient or environment is answered just like an unknown one.
    if (it == fRecebidas.end() || it->second.Destinatario != cnpj || it->second.TpAmb != aTpAmb) {
      cStat = 137;
      xMotivo = "Nenhum documento localizado";
    } else {
      TNsu n;
      n.Schema = it->second.Liberada ? "procNFe_v4.00.xsd" : "resNFe_v1.01.xsd";
      n.Xml = it->second.Liberada ? it->second.ProcNFe : it->second.ResNFe;
      lote = docZip(n);
    }
  } else if (Agora() < fila.Bloqueio) {
    // A refused query leaves Bloqueio as it was, so asking again doesn't lengthen the wait.
    cStat = 656;
    xMotivo = "Rejeição: Consumo Indevido (Deverá ser aguardado 1 hora para efetuar nova "
              "solicitação caso não existam mais documentos a serem pesquisados. Tente após 1 "
              "hora)";
  } else {
    int n = 0;
    for (const TNsu &d : fila.Documentos) {
      if (d.NSU <= ultimo) continue;
      lote += docZip(d);
      // ultimo follows the last entry packed, so the client can go on from the ultNSU it receives.
      // With 120 entries, calls from 0 return 50, 100 and 120, each with maxNSU 120.
      ultimo = d.NSU;
      if (++n == 50) break;
    }
    // The hold starts when a query finds nothing, not when the last entries are delivered: in that
    // example the fourth call gets 137 and a fifth within the hour 656.
    if (n == 0) {
      cStat = 137;
      xMotivo = "Nenhum documento localizado";
      fila.Bloqueio = Agora() + 3600;
    }
  }
  char nsu[2][20];
  std::snprintf(nsu[0], sizeof nsu[0], "%015lld", ultimo);
  std::snprintf(nsu[1], sizeof nsu[1], "%015lld", maxNSU);
  // Refusals and 137 echo the client's own ultNSU. The batch element is left out when there is
  // nothing to put in it.
  const std::string ret =
      std::string("<retDistDFeInt xmlns=\"") + kNs + "\" versao=\"1.01\">" + T("tpAmb", aTpAmb) +
      T("verAplic", kApl) + T("cStat", std::to_string(cStat)) + T("xMotivo", xMotivo) +
      T("dhResp", DataHora(Agora())) + T("ultNSU", nsu[0]) + T("maxNSU", nsu[1]) +
      (lote.empty() ? "" : "<loteDistDFeInt>" + lote + "</loteDistDFeInt>") + "</retDistDFeInt>";
  r.Corpo = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") +
            kSoap + "\"><soap:Body><nfeDistDFeInteresseResponse xmlns=\"" + kNsDist +
            "\"><nfeDistDFeInteresseResult>" + ret +
            "</nfeDistDFeInteresseResult></nfeDistDFeInteresseResponse></soap:Body>"
            "</soap:Envelope>";
  return r;
}

// Looks at the first evento only to tell whether the batch is a manifest; doManifesto then checks
// the type of each event. A null root gives false.
bool TSefazSim::IsManifesto(void *aEnvEvento) {
  xmlNodePtr raiz = (xmlNodePtr)aEnvEvento;
  xmlNodePtr ev = raiz ? Achar(raiz->children, "evento") : nullptr;
  return ev && DescricaoManifesto(Txt(ev, "tpEvento")) != nullptr;
}

// Needs a non-null root. Each evento gets its own retEvento in the order received, and a rejected
// one doesn't stop those after it.
std::string TSefazSim::doManifesto(void *aEnvEvento, const std::string &aTpAmb) {
  xmlNodePtr raiz = (xmlNodePtr)aEnvEvento;
  std::string rets;
  for (xmlNodePtr ev = raiz->children; ev; ev = ev->next) {
    if (ev->type != XML_ELEMENT_NODE || std::strcmp((const char *)ev->name, "evento") != 0)
      continue;
    xmlNodePtr inf = Achar(ev->children, "infEvento");
    const std::string chave = Txt(inf, "chNFe"), tp = Txt(inf, "tpEvento");
    const std::string cnpj = Txt(inf, "CNPJ"), orgao = Txt(inf, "cOrgao");
    const int seq = std::atoi(Txt(inf, "nSeqEvento").c_str());
    const std::string xJust = Txt(inf, "xJust");
    int cStat = 135;
    std::string xMotivo = "Evento registrado e vinculado a NF-e";
    auto doc = fRecebidas.find(chave);
    // A sequence of 0 matches any. fEventos grows inside this loop, so events accepted earlier in
    // the same batch count as well.
    auto registrado = [&](const std::string &aTp, int aSeq) {
      return std::any_of(fEventos.begin(), fEventos.end(), [&](const TEventoReg &e) {
        return e.Chave == chave && e.TpEvento == aTp && (aSeq == 0 || e.Sequencia == aSeq);
      });
    };
    const bool finalFeito =
        registrado("210200", 0) || registrado("210220", 0) || registrado("210240", 0);
    if (Txt(inf, "tpAmb") != aTpAmb) {
      cStat = 252;
      xMotivo = "Rejeição: Ambiente informado diverge do Ambiente de recebimento";
    } else if (orgao != "91") {
      cStat = 489;
      xMotivo = "Rejeição: Código do órgão diverge do órgão autorizador";
    } else if (!DescricaoManifesto(tp) || Txt(inf, "descEvento") != DescricaoManifesto(tp) ||
               (tp == "210240" && (xJust.size() < 15 || xJust.size() > 255)) ||
               (tp != "210240" && !xJust.empty())) {
      // The unknown type is tested first, so the description is not compared when it is null. A
      // justification on any type but 210240 also ends here.
      cStat = 215;
      xMotivo = "Rejeição: Falha no schema XML";
    } else if (doc == fRecebidas.end() || doc->second.Destinatario != cnpj) {
      cStat = 494;
      xMotivo = "Rejeição: Chave de Acesso inexistente";
    } else if (registrado(tp, seq)) {
      // Type and sequence must both match: 210200 with sequence 2 is accepted after sequence 1.
      // This test comes before the next one, so a repeated Ciência gets 573 even after a final
      // manifest.
      cStat = 573;
      xMotivo = "Rejeição: Duplicidade de Evento";
    } else if (tp == "210210" && finalFeito) {
      cStat = 655;
      xMotivo = "Rejeição: Evento de Ciência da Operação informado após a manifestação final do "
                "destinatário";
    }
    std::string protocolo;
    // From here on an empty protocolo marks a rejected event: it gets no Id or nProt and is not
    // registered.
    if (cStat == 135) protocolo = NovoProtocolo("91");
    // Client values are echoed only when they fit the format: a malformed key becomes 44 zeros,
    // and a sequence outside 1 to 99 is left out.
    const std::string infRet =
        std::string("<infEvento") + (protocolo.empty() ? "" : " Id=\"ID" + protocolo + "\"") + ">" +
        T("tpAmb", aTpAmb) + T("verAplic", kApl) + T("cOrgao", "91") +
        T("cStat", std::to_string(cStat)) + T("xMotivo", xMotivo) +
        T("chNFe", IsDig(chave, 44) ? chave : std::string(44, '0')) +
        (tp.size() == 6 ? T("tpEvento", tp) : "") +
        (DescricaoManifesto(tp) ? T("xEvento", DescricaoManifesto(tp)) : "") +
        (seq >= 1 && seq <= 99 ? T("nSeqEvento", std::to_string(seq)) : "") +
        T("dhRegEvento", DataHora(Agora())) + (protocolo.empty() ? "" : T("nProt", protocolo)) +
        "</infEvento>";
    const std::string ret = "<retEvento versao=\"1.00\">" + infRet + "</retEvento>";
    rets += ret;
    if (protocolo.empty()) continue;
    TEventoReg reg;
    reg.Chave = chave;
    reg.TpEvento = tp;
    reg.Sequencia = seq;
    reg.ProcEvento = ret;
    fEventos.push_back(reg);
    // Ciência or Confirmação releases the full document to the recipient.
    if ((tp == "210210" || tp == "210200") && !doc->second.Liberada) {
      doc->second.Liberada = true;
      // The new NSU is above all others in the queue, so a recipient who had already read to the
      // end still receives it. A running hold is not lifted by this.
      NovoNsu(fDistribuicao[cnpj + "|" + aTpAmb], "procNFe_v4.00.xsd", doc->second.ProcNFe);
    }
  }
  // Called once per batch, after all events and releases are in place.
  doGravarEstado();
  // 128 speaks for the batch and is sent even if every event was rejected; the outcome of each is
  // in its own retEvento. A missing idLote is answered as 0.
  return std::string("<retEnvEvento xmlns=\"") + kNs + "\" versao=\"1.00\">" +
         T("idLote", Txt(raiz, "idLote").empty() ? "0" : Txt(raiz, "idLote")) + T("tpAmb", aTpAmb) +
         T("verAplic", kApl) + T("cOrgao", "91") + T("cStat", "128") +
         T("xMotivo", "Lote de Evento Processado") + rets + "</retEnvEvento>";
}
