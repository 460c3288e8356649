/*
 * Answers the SOAP 1.2 requests of the electronic invoice services from state held in memory, with
 * faults that a test can arm through /controle. A request enters at doAtender, which resolves the
 * path, spends any armed fault, cuts the message out of the envelope, validates it against its
 * schema and passes it to a handler that returns the answer XML for wrapping. Handlers share the
 * maps of documents, numbers, events, batches and voided ranges, and rely on doAtender holding
 * fTrava. The schemas must be loaded before the first request. Accepted changes are written to the
 * state file, which is read back at startup.
 */
#include "tools/sefaz-sim/SefazSim.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <openssl/evp.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace {

const char *const kNsNFe = "http://www.portalfiscal.inf.br/nfe";
const char *const kNsWsdl = "http://www.portalfiscal.inf.br/nfe/wsdl/";
const char *const kNsSoap12 = "http://www.w3.org/2003/05/soap-envelope";
const char *const kNsDsig = "http://www.w3.org/2000/09/xmldsig#";
const char *const kVerAplic = "SIMSEFAZ_1.0";

// Lets TDoc free the whole tree. Node pointers taken from a document are borrowed and die with its
// TDoc.
struct TLiberaDoc {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
using TDoc = std::unique_ptr<xmlDoc, TLiberaDoc>;

// The services of the endpoint table: key name, WSDL service, message root, answer root.
struct TServico {
  const char *Chave;
  const char *Wsdl;
  const char *Mensagem;
  const char *Resposta;
};
// Chave is matched without regard to case against the last part of the path and also names the
// entry in the services file. Mensagem is the key into fEsquemas and selects the handler.
const TServico kServicos[] = {
    {"NfeStatusServico", "NFeStatusServico4", "consStatServ", "retConsStatServ"},
    {"NFeAutorizacao", "NFeAutorizacao4", "enviNFe", "retEnviNFe"},
    {"NFeRetAutorizacao", "NFeRetAutorizacao4", "consReciNFe", "retConsReciNFe"},
    {"NfeConsultaProtocolo", "NFeConsultaProtocolo4", "consSitNFe", "retConsSitNFe"},
    {"NfeInutilizacao", "NFeInutilizacao4", "inutNFe", "retInutNFe"},
    {"RecepcaoEvento", "NFeRecepcaoEvento4", "envEvento", "retEnvEvento"},
    {"NfeConsultaCadastro", "CadConsultaCadastro4", "ConsCad", "retConsCad"},
};

// State initials and the two-digit code used as cUF. The initials are also the first path segment
// and part of the section names in the services file.
const std::pair<const char *, const char *> kEstados[] = {
    {"AC", "12"}, {"AL", "27"}, {"AM", "13"}, {"AP", "16"}, {"BA", "29"}, {"CE", "23"},
    {"DF", "53"}, {"ES", "32"}, {"GO", "52"}, {"MA", "21"}, {"MG", "31"}, {"MS", "50"},
    {"MT", "51"}, {"PA", "15"}, {"PB", "25"}, {"PE", "26"}, {"PI", "22"}, {"PR", "41"},
    {"RJ", "33"}, {"RN", "24"}, {"RO", "11"}, {"RR", "14"}, {"RS", "43"}, {"SC", "42"},
    {"SE", "28"}, {"SP", "35"}, {"TO", "17"}};
// Authorizers that are not states. They have no code here, so doAtender derives cUF for them from
// the name or from the message.
const char *const kAutorizadores[] = {"SVAN", "SVRS", "SVC-AN", "SVC-RS", "AN"};

std::string Minusculas(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Works character by character on the input and not on the result, so the ampersands it writes are
// not escaped again.
std::string Esc(const std::string &s) {
  std::string r;
  for (char c : s) {
    switch (c) {
    case '&':
      r += "&amp;";
      break;
    case '<':
      r += "&lt;";
      break;
    case '>':
      r += "&gt;";
      break;
    case '"':
      r += "&quot;";
      break;
    default:
      r += c;
    }
  }
  return r;
}

// Without aNs the namespace is ignored; with it, an element that has no namespace does not match.
bool IsNome(xmlNodePtr n, const char *aNome, const char *aNs = nullptr) {
  if (!n || n->type != XML_ELEMENT_NODE || std::strcmp((const char *)n->name, aNome) != 0)
    return false;
  if (!aNs) return true;
  return n->ns && n->ns->href && std::strcmp((const char *)n->ns->href, aNs) == 0;
}

// Looks at direct children and returns the first match. A null parent gives null, so calls can be
// nested without testing each level.
xmlNodePtr Filho(xmlNodePtr n, const char *aNome, const char *aNs = nullptr) {
  if (!n) return nullptr;
  for (xmlNodePtr c = n->children; c; c = c->next)
    if (IsNome(c, aNome, aNs)) return c;
  return nullptr;
}

// Keeps document order, which doEvento relies on to pair a node with its text in the original
// message. The pointers belong to the document.
std::vector<xmlNodePtr> Filhos(xmlNodePtr n, const char *aNome) {
  std::vector<xmlNodePtr> r;
  if (!n) return r;
  for (xmlNodePtr c = n->children; c; c = c->next)
    if (IsNome(c, aNome)) r.push_back(c);
  return r;
}

xmlNodePtr PrimeiroElemento(xmlNodePtr n) {
  for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

// Joins the text of the node and its descendants. A null node and an empty element both give an
// empty string.
std::string Texto(xmlNodePtr n) {
  if (!n) return {};
  xmlChar *t = xmlNodeGetContent(n);
  std::string r = t ? (const char *)t : "";
  xmlFree(t);
  return r;
}

// Text of a descendant reached by a slash-separated path of local names.
std::string Valor(xmlNodePtr n, const std::string &aCaminho) {
  std::stringstream ss(aCaminho);
  std::string parte;
  // Each level takes the first child with that name and does not try later siblings. For ide/cUF
  // it enters the first ide, then the first cUF; a missing step makes n null and the result empty.
  while (n && std::getline(ss, parte, '/'))
    n = Filho(n, parte.c_str());
  return n ? Texto(n) : std::string();
}

// A missing attribute and an empty one look the same to the caller; IsAssinaturaValida uses
// xmlHasProp where the difference matters.
std::string Atributo(xmlNodePtr n, const char *aNome) {
  xmlChar *v = n ? xmlGetProp(n, (const xmlChar *)aNome) : nullptr;
  std::string r = v ? (const char *)v : "";
  xmlFree(v);
  return r;
}

// Dumps with formatting off, so no indentation is added to the element.
std::string Serializar(xmlNodePtr n) {
  xmlBufferPtr buf = xmlBufferCreate();
  xmlNodeDump(buf, n->doc, n, 0, 0);
  std::string r((const char *)xmlBufferContent(buf), xmlBufferLength(buf));
  xmlBufferFree(buf);
  return r;
}

// A copy of aNo as the root of a new document, with the namespaces it uses declared on it.
TDoc Isolar(xmlNodePtr aNo) {
  TDoc doc(xmlNewDoc((const xmlChar *)"1.0"));
  xmlNodePtr copia = xmlDocCopyNode(aNo, doc.get(), 1);
  xmlDocSetRootElement(doc.get(), copia);
  xmlReconciliateNs(doc.get(), copia);
  return doc;
}

// The length must match exactly, so callers may then cut the text at fixed positions or turn its
// characters into digits.
bool IsDigitos(const std::string &s, size_t aTam) {
  return s.size() == aTam && std::all_of(s.begin(), s.end(), ::isdigit);
}

// Checks the modulo 11 digit at index 43 over the 43 digits before it. If only the digit at index
// 42 is nonzero and it is 1, soma is 2 and the check digit is 11 - 2 = 9. If it is 6, soma is 12,
// the remainder is 1, and the resulting 10 becomes 0.
bool IsChaveValida(const std::string &aChave) {
  if (!IsDigitos(aChave, 44)) return false;
  int soma = 0, peso = 2;
  for (int i = 42; i >= 0; --i) {
    soma += (aChave[i] - '0') * peso;
    // Weights run from 2 to 9 from right to left and start over: index 42 has weight 2, index 35
    // has 9 and index 34 has 2 again.
    peso = peso == 9 ? 2 : peso + 1;
  }
  int dv = 11 - soma % 11;
  if (dv >= 10) dv = 0;
  return dv == aChave[43] - '0';
}

// Returns an empty string for empty or malformed input, so callers cannot tell the two apart.
// Whitespace is removed first because certificates in XML are often broken into lines.
std::string Base64Decodificar(const std::string &aTexto) {
  std::string limpo;
  for (char c : aTexto)
    if (!std::isspace((unsigned char)c)) limpo += c;
  if (limpo.empty() || limpo.size() % 4 != 0) return {};
  std::string saida(limpo.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock((unsigned char *)saida.data(), (const unsigned char *)limpo.data(),
                          (int)limpo.size());
  if (n < 0) return {};
  size_t pad = 0;
  // EVP_DecodeBlock counts padding as zero bytes, so they are cut off here. TWE= decodes to 3
  // bytes, pad is 1, and the result is the two bytes Ma.
  if (limpo.back() == '=') pad = limpo[limpo.size() - 2] == '=' ? 2 : 1;
  saida.resize(n - pad);
  return saida;
}

std::string Base64(const std::string &aDados) {
  // The extra byte is for the terminating NUL that EVP_EncodeBlock writes; the resize below
  // removes it. For 20 bytes the text takes 4 * 7 = 28 characters and the buffer 29.
  std::string saida(4 * ((aDados.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock((unsigned char *)saida.data(), (const unsigned char *)aDados.data(),
                          (int)aDados.size());
  saida.resize(n);
  return saida;
}

// Verifies the enveloped signature of aPai (the element that holds the signed element named
// aAssinado and a ds:Signature), with the key of the certificate carried in KeyInfo. Only the
// signature is judged here; who signed is not.
bool IsAssinaturaValida(xmlNodePtr aPai, const char *aAssinado, std::string *aDigest) {
  xmlNodePtr assinado = Filho(aPai, aAssinado);
  xmlNodePtr sig = Filho(aPai, "Signature", kNsDsig);
  if (!assinado || !sig) return false;
  xmlAttrPtr id = xmlHasProp(assinado, (const xmlChar *)"Id");
  if (!id) return false;
  std::string valorId = Atributo(assinado, "Id");
  // Without a DTD libxml2 does not treat an attribute called Id as an identifier, so the reference
  // in the signature would not resolve. The lookup first matters because ProcessarNFe runs this
  // again on a document whose Id is already registered.
  if (!xmlGetID(aPai->doc, (const xmlChar *)valorId.c_str()))
    xmlAddID(nullptr, aPai->doc, (const xmlChar *)valorId.c_str(), id);
  xmlNodePtr ref = Filho(Filho(sig, "SignedInfo", kNsDsig), "Reference", kNsDsig);
  // The reference must name the very element the caller asked about; otherwise a signature over
  // some other part of the document would count for it.
  if (!ref || Atributo(ref, "URI") != "#" + valorId) return false;
  // Filled before the cryptographic check, so a digest in aDigest does not by itself mean that the
  // signature holds.
  if (aDigest) *aDigest = Texto(Filho(ref, "DigestValue", kNsDsig));
  std::string der = Base64Decodificar(Valor(sig, "KeyInfo/X509Data/X509Certificate"));
  if (der.empty()) return false;
  xmlSecKeyPtr chave =
      xmlSecCryptoAppKeyLoadMemory((const xmlSecByte *)der.data(), der.size(),
                                   xmlSecKeyDataFormatCertDer, nullptr, nullptr, nullptr);
  if (!chave) return false;
  xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
  // The context takes ownership of the key, and destroying the context frees it too.
  ctx->signKey = chave;
  // Limits references to the same document, so verification does not fetch files or network
  // addresses.
  ctx->enabledReferenceUris = (xmlSecTransformUriType)(xmlSecTransformUriTypeSameDocument);
  // A zero return says only that the processing ran to its end; the status tells whether the
  // signature matched.
  bool ok = xmlSecDSigCtxVerify(ctx, sig) == 0 && ctx->status == xmlSecDSigStatusSucceeded;
  xmlSecDSigCtxDestroy(ctx);
  return ok;
}

// Stops at the first bad signature. With no evento at all it returns true, so it relies on the
// schema check done before it in doAtender.
bool IsEventosAssinados(xmlNodePtr aEnvEvento) {
  for (xmlNodePtr ev : Filhos(aEnvEvento, "evento"))
    if (!IsAssinaturaValida(ev, "infEvento", nullptr)) return false;
  return true;
}

// Callback for libxml2; aDestino must be the std::string registered along with it. Messages are
// appended one after another.
void ColetarErro(void *aDestino, xmlErrorPtr aErro) {
  auto *erros = static_cast<std::string *>(aDestino);
  if (aErro && aErro->message) *erros += aErro->message;
}

// aEsquema is an xmlSchemaPtr held as void pointer. Validation returns 0 for a valid document, a
// positive code for an invalid one and a negative one for an internal error; the last two both
// give false.
bool IsValidoPorEsquema(void *aEsquema, xmlDocPtr aDoc, std::string &aErros) {
  if (!aEsquema) {
    aErros = "esquema não carregado";
    return false;
  }
  xmlSchemaValidCtxtPtr ctx = xmlSchemaNewValidCtxt((xmlSchemaPtr)aEsquema);
  xmlSchemaSetValidStructuredErrors(ctx, ColetarErro, &aErros);
  int r = xmlSchemaValidateDoc(ctx, aDoc);
  xmlSchemaFreeValidCtxt(ctx);
  return r == 0;
}

// aRet goes in as it is, so it must already be well-formed XML with its values escaped.
std::string Envelope(const std::string &aWsdl, const std::string &aRet) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                     "<soap:Envelope xmlns:soap=\"") +
         kNsSoap12 +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body><nfeResultMsg xmlns=\"" +
         kNsWsdl + aWsdl + "\">" + aRet + "</nfeResultMsg></soap:Body></soap:Envelope>";
}

// Unlike Envelope, this takes plain text and escapes it.
std::string Fault(const std::string &aTexto) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") +
         kNsSoap12 +
         "\"><soap:Body><soap:Fault><soap:Code><soap:Value>soap:Receiver</soap:Value>"
         "</soap:Code><soap:Reason><soap:Text xml:lang=\"pt-BR\">" +
         Esc(aTexto) + "</soap:Text></soap:Reason></soap:Fault></soap:Body></soap:Envelope>";
}

// The value is escaped, so this is for leaf elements; nested XML has to be joined by concatenation
// as the handlers do.
std::string Tag(const char *aNome, const std::string &aValor) {
  return std::string("<") + aNome + ">" + Esc(aValor) + "</" + aNome + ">";
}

// Takes the first parameter with that name, without percent-decoding. A missing name, a name
// without an equals sign and an empty value all give an empty string.
std::string Parametro(const std::string &aConsulta, const std::string &aNome) {
  std::stringstream ss(aConsulta);
  std::string par;
  while (std::getline(ss, par, '&')) {
    auto eq = par.find('=');
    if (par.substr(0, eq) == aNome) return eq == std::string::npos ? "" : par.substr(eq + 1);
  }
  return {};
}

} // namespace

// Everything the handlers need to know about one request. It lives on the stack of doAtender, so
// nothing in it may be kept after the answer is built.
struct TSefazSim::TContexto {
  const TServico *Servico = nullptr;
  std::string Autorizador; // state initials or authorizer from the path
  std::string TpAmb;       // "1" production, "2" homologation
  std::string CUF;
  TDoc Mensagem;
  // Points into Mensagem and is valid while that document lives.
  xmlNodePtr Raiz = nullptr;
  // Bytes of the message serialized again by libxml2, not the bytes received; used for the batch
  // size limit.
  size_t Tamanho = 0;
  std::string Texto; // the message exactly as the client wrote it
};

TSefazSim::TSefazSim(const TSimConfig &aConfig) : fConfig(aConfig) {
  // Zero point for the arrival times in contagem. The steady clock is used, so neither relogio nor
  // a change of system time affects them.
  fInicioMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now().time_since_epoch())
                  .count();
}

TSefazSim::~TSefazSim() {
  // The map holds the schemas as void pointers, so they need this explicit release.
  for (auto &[nome, esquema] : fEsquemas)
    xmlSchemaFree((xmlSchemaPtr)esquema);
}

void TSefazSim::doCarregarEsquemas() {
  // The first six keys are message root names, looked up through Mensagem. The last two are the
  // letter e plus the event type and validate the detEvento of each event in doEvento.
  const std::pair<const char *, const char *> arquivos[] = {
      {"consStatServ", "consStatServ_v4.00.xsd"}, {"enviNFe", "enviNFe_v4.00.xsd"},
      {"consReciNFe", "consReciNFe_v4.00.xsd"},   {"consSitNFe", "consSitNFe_v4.00.xsd"},
      {"inutNFe", "inutNFe_v4.00.xsd"},           {"envEvento", "envEvento_v1.00.xsd"},
      {"e110110", "e110110_v1.00.xsd"},           {"e110111", "e110111_v1.00.xsd"}};
  for (auto &[nome, arquivo] : arquivos) {
    std::string caminho = fConfig.Esquemas + "/" + arquivo;
    xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt(caminho.c_str());
    xmlSchemaPtr s = p ? xmlSchemaParse(p) : nullptr;
    if (p) xmlSchemaFreeParserCtxt(p);
    // A schema that is absent or does not parse stops the startup here, so it does not surface
    // later as a rejected message.
    if (!s) throw std::runtime_error("Não foi possível carregar o schema " + caminho);
    fEsquemas[nome] = s;
  }
}

// Writes the addresses clients should use. It needs the final fPorta, so it must run after the
// socket is bound.
void TSefazSim::doEscreverServicos() {
  std::ofstream ini(fConfig.ServicosSaida, std::ios::trunc);
  if (!ini) throw std::runtime_error("Não foi possível gravar " + fConfig.ServicosSaida);
  ini << ";;;;;;;;;;;;;; ENDERECOS DA NFe ;;;;;;;;;;;;;;;;\n";
  ini << "; velarix-sefaz-sim em 127.0.0.1:" << fPorta << "\n";
  std::vector<std::string> chaves;
  for (auto &[uf, codigo] : kEstados)
    chaves.push_back(uf);
  for (auto *a : kAutorizadores)
    chaves.push_back(a);
  // Produces 2 models times 32 keys times 2 environments, 128 sections. For NFe, SP and H the
  // section is NFe_SP_H and its paths begin with /SP/H/, the form that doAtender splits.
  for (const char *modelo : {"NFe", "NFCe"})
    for (const auto &chave : chaves)
      for (const char *amb : {"P", "H"}) {
        ini << "\n[" << modelo << "_" << chave << "_" << amb << "]\n";
        for (const auto &s : kServicos)
          ini << s.Chave << "_4.00=https://127.0.0.1:" << fPorta << "/" << chave << "/" << amb
              << "/" << s.Chave << "\n";
        // Distribution is listed under AN alone. Its path is not in kServicos; doAtender
        // recognizes it separately.
        if (chave == "AN")
          ini << "NFeDistribuicaoDFe_1.00=https://127.0.0.1:" << fPorta << "/AN/" << amb
              << "/NFeDistribuicaoDFe\n";
      }
  // Buffered write errors, such as a full disk, may show only at the flush.
  if (!ini.flush()) throw std::runtime_error("Não foi possível gravar " + fConfig.ServicosSaida);
}

// Simulated time in Unix seconds. Dates in answers and the cancellation deadline use it, so
// relogio moves them together.
int64_t TSefazSim::Agora() const {
  return (int64_t)std::time(nullptr) + fDeslocamento;
}

// Brasília time (UTC-3, no daylight saving since 2019).
std::string TSefazSim::DataHora(int64_t aSegundos) const {
  // Shifts the instant by three hours, formats it as if it were UTC and adds the fixed offset as
  // text. For example 1700000000 is 22:13:20 UTC on 2023-11-14 and comes out as
  // 2023-11-14T19:13:20-03:00.
  std::time_t t = (std::time_t)(aSegundos - 3 * 3600);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S-03:00", &tm);
  return buf;
}

// Builds 15 digits: 1, two of the state code, two of the year and ten of the sequence. Code 35 in
// 2024 with sequence 7 gives 135240000000007. The counter is shared with the batch receipts and is
// not locked here, so the caller must hold fTrava.
std::string TSefazSim::NovoProtocolo(const std::string &aCUF) {
  std::time_t t = (std::time_t)Agora();
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "1%2.2s%02d%010lld", aCUF.c_str(), tm.tm_year % 100, ++fSequencia);
  return buf;
}

// Asking also spends one use, so call it only at the point where the fault takes effect. A counter
// at zero or below counts as not armed.
bool TSefazSim::IsConsumirFalha(const std::string &aNome) {
  auto it = fFalhas.find(aNome);
  if (it == fFalhas.end() || it->second <= 0) return false;
  --it->second;
  return true;
}

TSimResposta TSefazSim::doControle(const std::string &aConsulta) {
  // doAtender calls this before taking the same lock itself; locking a std::mutex twice on one
  // thread would be undefined behavior.
  std::lock_guard<std::mutex> trava(fTrava);
  TSimResposta r;
  r.ContentType = "text/plain; charset=utf-8";
  std::string acao = Parametro(aConsulta, "acao");
  std::string vezes = Parametro(aConsulta, "vezes");
  int n = vezes.empty() ? 1 : std::atoi(vezes.c_str());
  static const char *const falhas[] = {"processando", "sincrono-103", "timeout",
                                       "fechar",      "http500",      "consumo-indevido",
                                       "paralisado",  "nao-xml",      "digval-errado",
                                       "atrasar"};
  const std::string autorizador = Parametro(aConsulta, "autorizador");
  // Must come before the list of general faults, because paralisado is in both: with an authorizer
  // it affects that one alone, without it the next requests to whichever authorizer.
  if ((acao == "fora" || acao == "paralisado") && !autorizador.empty()) {
    // Without vezes the authorizer stays out until limpar.
    (acao == "fora" ? fForaAutorizador : fParalisadoAutorizador)[autorizador] =
        vezes.empty() ? -1 : std::max(0, n);
    r.Corpo = "ok\n";
  } else if (acao == "fora") {
    r.StatusHttp = 400;
    r.Corpo = "informe autorizador=UF\n";
  } else if (std::find_if(std::begin(falhas), std::end(falhas),
                          [&](const char *f) { return acao == f; }) != std::end(falhas)) {
    // Replaces the remaining count and does not add to it, so vezes=0 disarms the fault.
    fFalhas[acao] = n;
    if (acao == "timeout") {
      std::string espera = Parametro(aConsulta, "espera");
      // Milliseconds, 15 seconds by default and at most two minutes. Text that is not a number
      // counts as 0.
      fEsperaTimeout = espera.empty() ? 15000 : std::clamp(std::atoi(espera.c_str()), 0, 120000);
    } else if (acao == "atrasar") {
      std::string espera = Parametro(aConsulta, "espera");
      fEsperaAtraso = espera.empty() ? 15000 : std::clamp(std::atoi(espera.c_str()), 0, 120000);
    }
    r.Corpo = "ok\n";
  } else if (acao == "relogio") {
    // Shifts add up: horas=25 sent twice moves the clock 50 hours. Going past 24 hours makes
    // doEvento treat a cancellation as late; negative values move back.
    fDeslocamento += (int64_t)std::atoll(Parametro(aConsulta, "horas").c_str()) * 3600;
    r.Corpo = "ok\n";
  } else if (acao == "limpar" || acao == "zerar") {
    // limpar ends here, with documents and events kept. zerar also drops those, but leaves
    // fSequencia running so protocols and receipts are not reused.
    fFalhas.clear();
    fForaAutorizador.clear();
    fParalisadoAutorizador.clear();
    fChegadas.clear();
    fDeslocamento = 0;
    if (acao == "zerar") {
      fDocumentos.clear();
      fNumeros.clear();
      fEventos.clear();
      fLotes.clear();
      fLotesCUF.clear();
      fFaixas.clear();
      fRecebidas.clear();
      fDistribuicao.clear();
      // Without this, the erased records would return from the state file at the next start.
      doGravarEstado();
    }
    r.Corpo = "ok\n";
  } else if (acao == "distribuir") {
    r.Corpo = doDistribuir(aConsulta);
    // doDistribuir reports success by a text that starts with ok; other text is returned as an
    // error with status 400.
    if (r.Corpo.rfind("ok", 0) != 0) r.StatusHttp = 400;
  } else if (acao == "contagem") {
    // Two lines per service: the number of arrivals, then their times in milliseconds since the
    // simulator started. Arrivals at 15 and 340 give a count of 2 and the list 15,340.
    for (auto &[servico, tempos] : fChegadas) {
      r.Corpo += servico + "=" + std::to_string(tempos.size()) + "\n" + servico + ".ms=";
      for (size_t i = 0; i < tempos.size(); ++i)
        r.Corpo += (i ? "," : "") + std::to_string(tempos[i]);
      r.Corpo += "\n";
    }
  } else {
    r.StatusHttp = 400;
    r.Corpo = "acao desconhecida\n";
  }
  return r;
}

TSimResposta TSefazSim::doAtender(const std::string &aMetodo, const std::string &aCaminho,
                                  const std::string &aCorpo) {
  // Without a question mark the position is npos, and the substr below takes the whole path.
  auto interrogacao = aCaminho.find('?');
  std::string caminho = aCaminho.substr(0, interrogacao);
  if (caminho == "/controle")
    return doControle(interrogacao == std::string::npos ? "" : aCaminho.substr(interrogacao + 1));

  TSimResposta r;
  // /<authorizer>/<P|H>/<service>
  std::vector<std::string> partes;
  std::stringstream ss(caminho);
  // Empty parts are skipped, so the leading slash and doubled slashes do not shift the three
  // expected segments.
  for (std::string p; std::getline(ss, p, '/');)
    if (!p.empty()) partes.push_back(p);
  TContexto ctx;
  // The distribution service has an envelope of its own (the message inside the operation).
  if (partes.size() == 3 && (partes[1] == "P" || partes[1] == "H") &&
      Minusculas(partes[2]) == "nfedistribuicaodfe" && aMetodo == "POST")
    return doDistribuicao(partes[1] == "P" ? "1" : "2", aCorpo);
  if (partes.size() == 3 && (partes[1] == "P" || partes[1] == "H"))
    for (const auto &s : kServicos)
      if (Minusculas(s.Chave) == Minusculas(partes[2])) ctx.Servico = &s;
  if (!ctx.Servico || aMetodo != "POST") {
    r.StatusHttp = 404;
    r.ContentType = "text/plain; charset=utf-8";
    r.Corpo = "Servico nao encontrado\n";
    return r;
  }
  ctx.Autorizador = partes[0];
  ctx.TpAmb = partes[1] == "P" ? "1" : "2";
  for (auto &[uf, codigo] : kEstados)
    if (ctx.Autorizador == uf) ctx.CUF = codigo;
  // SVRS and SVC-RS contain RS and get 43. Other names that are not states, such as SVAN or AN,
  // get 91, which the message may replace further down.
  if (ctx.CUF.empty()) ctx.CUF = ctx.Autorizador.find("RS") != std::string::npos ? "43" : "91";

  // Held until the answer is built, so requests are processed one at a time and the handlers can
  // use the shared maps without locking. Waits are only recorded in EsperaMs and happen after this
  // is released.
  std::lock_guard<std::mutex> trava(fTrava);
  long long agoraMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  // Recorded before the faults are applied, so attempts that are dropped or refused still appear
  // in contagem. Unknown services have already left with 404.
  fChegadas[ctx.Servico->Chave].push_back(agoraMs - fInicioMs);

  // An authorizer taken out closes every connection before reading the message.
  if (IsConsumirFalhaAutorizador(fForaAutorizador, ctx.Autorizador)) {
    r.Acao = TSimResposta::raFechar;
    return r;
  }
  // Closes after the wait without having looked at the message, so nothing is recorded; atrasar,
  // by contrast, processes it and delays the answer.
  if (IsConsumirFalha("timeout")) {
    r.Acao = TSimResposta::raFechar;
    r.EsperaMs = fEsperaTimeout;
    return r;
  }
  if (IsConsumirFalha("fechar")) {
    r.Acao = TSimResposta::raFechar;
    return r;
  }
  if (IsConsumirFalha("http500")) {
    r.StatusHttp = 500;
    r.Corpo = Fault("Erro interno do servidor");
    return r;
  }
  // Plays an intermediate server that answers with a web page. The HTML is left open on purpose of
  // the fault, so it does not parse as XML either.
  if (IsConsumirFalha("nao-xml")) {
    r.ContentType = "text/html; charset=utf-8";
    r.Corpo = "<html><body>Servico temporariamente indisponivel";
    return r;
  }

  // NONET keeps the parser off the network; the other two flags silence its messages, and a broken
  // envelope shows as a null document.
  TDoc soap(xmlReadMemory(aCorpo.data(), (int)aCorpo.size(), nullptr, nullptr,
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  xmlNodePtr env = soap ? xmlDocGetRootElement(soap.get()) : nullptr;
  // The namespace must be that of the service in the path, so a message sent to the wrong address
  // ends in the Fault below.
  xmlNodePtr dados = Filho(Filho(env, "Body", kNsSoap12), "nfeDadosMsg",
                           (std::string(kNsWsdl) + ctx.Servico->Wsdl).c_str());
  if (!IsNome(env, "Envelope", kNsSoap12) || !dados || !PrimeiroElemento(dados)) {
    r.StatusHttp = 500;
    r.Corpo = Fault("Envelope SOAP 1.2 invalido ou nfeDadosMsg ausente para o servico " +
                    std::string(ctx.Servico->Wsdl));
    return r;
  }
  // The message is judged as the text the client put inside nfeDadosMsg, parsed on its own:
  // its signatures were made over that text, not over the envelope's namespace context.
  auto abre = aCorpo.find("nfeDadosMsg");
  // Moves from the element name to the end of its opening tag, past attributes such as the
  // namespace declaration.
  abre = abre == std::string::npos ? abre : aCorpo.find('>', abre);
  auto fecha = aCorpo.rfind("</");
  // Walks back from the last closing tag until nfeDadosMsg is found at or after it. In a usual
  // envelope that passes the closing tags of Envelope and Body and stops at the third, whatever
  // prefix the client chose.
  while (fecha != std::string::npos && fecha > 0 && aCorpo.compare(fecha, 2, "</") == 0 &&
         aCorpo.find("nfeDadosMsg>", fecha) == std::string::npos)
    fecha = aCorpo.rfind("</", fecha - 1);
  if (abre != std::string::npos && fecha != std::string::npos && fecha > abre) {
    ctx.Texto = aCorpo.substr(abre + 1, fecha - abre - 1);
    ctx.Mensagem.reset(xmlReadMemory(aCorpo.data() + abre + 1, (int)(fecha - abre - 1), nullptr,
                                     "UTF-8",
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  }
  // Null when the text could not be cut out or cannot be parsed on its own.
  if (!ctx.Mensagem) {
    r.StatusHttp = 500;
    r.Corpo = Fault("Conteudo de nfeDadosMsg nao e um documento XML independente");
    return r;
  }
  ctx.Raiz = xmlDocGetRootElement(ctx.Mensagem.get());
  xmlChar *mem = nullptr;
  int tam = 0;
  // The serialized text is needed just for its length and is freed at once.
  xmlDocDumpMemory(ctx.Mensagem.get(), &mem, &tam);
  xmlFree(mem);
  ctx.Tamanho = (size_t)tam;
  std::string cufMsg = Valor(ctx.Raiz, "cUF");
  // 91 stands for an authorizer without a state of its own, so the state named in the message
  // takes its place when there is one.
  if (ctx.CUF == "91" && !cufMsg.empty()) ctx.CUF = cufMsg;
  // A contingency authorizer answers with the state code of the documents it received.
  if (ctx.Autorizador.rfind("SVC-", 0) == 0) {
    // Batches carry the code inside the invoice; consultations have only the access key, whose
    // first two digits are the state.
    std::string cufDoc = Valor(ctx.Raiz, "NFe/infNFe/ide/cUF");
    if (cufDoc.empty()) cufDoc = Valor(ctx.Raiz, "chNFe").substr(0, 2);
    if (IsDigitos(cufDoc, 2)) ctx.CUF = cufDoc;
  }

  std::string ret;
  if (IsConsumirFalha("consumo-indevido"))
    ret = RespostaSimples(ctx, 656, "Rejeição: Consumo Indevido");
  else if (IsConsumirFalha("paralisado") ||
           IsConsumirFalhaAutorizador(fParalisadoAutorizador, ctx.Autorizador))
    ret = RespostaSimples(ctx, 108, "Serviço Paralisado Momentaneamente (curto prazo)");
  else if (!IsNome(ctx.Raiz, ctx.Servico->Mensagem, kNsNFe) ||
           !fEsquemas.count(ctx.Servico->Mensagem))
    ret = RespostaSimples(ctx, 215, "Rejeição: Falha no schema XML");
  else {
    std::string erros;
    // Tested before the schema, so an oversized batch gets 214 whether or not it is valid.
    if (ctx.Servico->Mensagem == std::string("enviNFe") && ctx.Tamanho > 512000)
      ret =
          RespostaSimples(ctx, 214, "Rejeição: Tamanho da mensagem excedeu o limite estabelecido");
    else if (!IsValidoPorEsquema(fEsquemas[ctx.Servico->Mensagem], ctx.Mensagem.get(), erros))
      ret = ctx.Servico->Mensagem == std::string("enviNFe")
                ? RespostaSimples(ctx, 225, "Rejeição: Falha no Schema XML do lote de NFe")
                : RespostaSimples(ctx, 215, "Rejeição: Falha no schema XML");
    else {
      // Both kinds of event share the envEvento root, so IsManifesto is asked before the general
      // case. The signatures of a manifesto are checked here, whereas doEvento checks its own.
      std::string m = ctx.Servico->Mensagem;
      if (m == "consStatServ")
        ret = doStatus(ctx);
      else if (m == "enviNFe")
        ret = doAutorizar(ctx);
      else if (m == "consReciNFe")
        ret = doRetAutorizacao(ctx);
      else if (m == "consSitNFe")
        ret = doConsultar(ctx);
      else if (m == "inutNFe")
        ret = doInutilizar(ctx);
      else if (m == "envEvento" && IsManifesto(ctx.Raiz))
        ret = IsEventosAssinados(ctx.Raiz)
                  ? doManifesto(ctx.Raiz, ctx.TpAmb)
                  : RespostaSimples(ctx, 297, "Rejeição: Assinatura difere do calculado");
      else if (m == "envEvento")
        ret = doEvento(ctx);
    }
  }
  r.Corpo = Envelope(ctx.Servico->Wsdl, ret);
  // The request has been processed (and its effects kept); only the answer is held back.
  if (IsConsumirFalha("atrasar")) r.EsperaMs = fEsperaAtraso;
  return r;
}

// The answer layout of the service with only the mandatory fields, for rejections of the
// whole message.
std::string TSefazSim::RespostaSimples(TContexto &aCtx, int aCStat, const std::string &aXMotivo) {
  // Field order differs between layouts, so base and fim are reused only where the tail comes
  // straight after xMotivo. Nothing is recorded here, and a root that matches none of the tests
  // gets the event layout at the end.
  std::string m = aCtx.Servico->Mensagem;
  std::string base = Tag("tpAmb", aCtx.TpAmb) + Tag("verAplic", kVerAplic) +
                     Tag("cStat", std::to_string(aCStat)) + Tag("xMotivo", aXMotivo);
  std::string fim = Tag("cUF", aCtx.CUF) + Tag("dhRecbto", DataHora(Agora()));
  std::string ns = std::string(" xmlns=\"") + kNsNFe + "\"";
  if (m == "consStatServ")
    return "<retConsStatServ" + ns + " versao=\"4.00\">" + base + fim + "</retConsStatServ>";
  if (m == "enviNFe")
    return "<retEnviNFe" + ns + " versao=\"4.00\">" + base + fim + "</retEnviNFe>";
  if (m == "consReciNFe") {
    std::string rec = Valor(aCtx.Raiz, "nRec");
    // The message may have been refused before schema validation, so an unusable receipt is
    // replaced by 15 zeros to keep the field well formed.
    if (!IsDigitos(rec, 15)) rec = "000000000000000";
    return "<retConsReciNFe" + ns + " versao=\"4.00\">" + Tag("tpAmb", aCtx.TpAmb) +
           Tag("verAplic", kVerAplic) + Tag("nRec", rec) + Tag("cStat", std::to_string(aCStat)) +
           Tag("xMotivo", aXMotivo) + fim + "</retConsReciNFe>";
  }
  if (m == "consSitNFe") {
    std::string chave = Valor(aCtx.Raiz, "chNFe");
    // Same reason as for the receipt: the key may be missing or malformed at this point, and the
    // field needs 44 digits.
    if (!IsDigitos(chave, 44)) chave = std::string(44, '0');
    return "<retConsSitNFe" + ns + " versao=\"4.00\">" + base + fim + Tag("chNFe", chave) +
           "</retConsSitNFe>";
  }
  if (m == "inutNFe")
    return "<retInutNFe" + ns + " versao=\"4.00\"><infInut>" + base + fim +
           "</infInut></retInutNFe>";
  std::string lote = Valor(aCtx.Raiz, "idLote");
  // The batch number may have up to 15 digits; other text is answered as 0.
  if (lote.empty() || lote.size() > 15 || !std::all_of(lote.begin(), lote.end(), ::isdigit))
    lote = "0";
  return "<retEnvEvento" + ns + " versao=\"1.00\">" + Tag("idLote", lote) +
         Tag("tpAmb", aCtx.TpAmb) + Tag("verAplic", kVerAplic) + Tag("cOrgao", aCtx.CUF) +
         Tag("cStat", std::to_string(aCStat)) + Tag("xMotivo", aXMotivo) + "</retEnvEvento>";
}

std::string TSefazSim::doStatus(TContexto &aCtx) {
  // The environment in the message must agree with the P or H of the path, already turned into 1
  // or 2 in TpAmb.
  if (Valor(aCtx.Raiz, "tpAmb") != aCtx.TpAmb)
    return RespostaSimples(aCtx, 252,
                           "Rejeição: Ambiente informado diverge do Ambiente de recebimento");
  return "<retConsStatServ xmlns=\"" + std::string(kNsNFe) + "\" versao=\"4.00\">" +
         Tag("tpAmb", aCtx.TpAmb) + Tag("verAplic", kVerAplic) + Tag("cStat", "107") +
         Tag("xMotivo", "Serviço em Operação") + Tag("cUF", aCtx.CUF) +
         Tag("dhRecbto", DataHora(Agora())) + Tag("tMed", "1") + "</retConsStatServ>";
}

// Decides one document of a batch, records it when authorized and returns its protNFe.
std::string TSefazSim::ProcessarNFe(TContexto &aCtx, void *aNFe, const std::string &aRecibo,
                                    bool aDigValErrado) {
  xmlNodePtr nfe = (xmlNodePtr)aNFe;
  xmlNodePtr inf = Filho(nfe, "infNFe");
  // The Id is the prefix NFe followed by the key. substr throws for an Id shorter than three
  // characters, so the schema check must have come first.
  std::string chave = Atributo(inf, "Id").substr(3);
  std::string digest;
  // Called here for the digest alone; doAutorizar has already refused the batch if a signature was
  // bad.
  IsAssinaturaValida(nfe, "infNFe", &digest);
  int cStat = 100;
  std::string xMotivo = "Autorizado o uso da NF-e";
  // Identifies an invoice by issuer, model, series, number and environment, without the key. Model
  // 55, series 1, number 10 in homologation ends in |55|1|10|2 after the CNPJ or CPF, of which the
  // absent one adds nothing.
  std::string numero = Valor(inf, "emit/CNPJ") + Valor(inf, "emit/CPF") + "|" +
                       Valor(inf, "ide/mod") + "|" + Valor(inf, "ide/serie") + "|" +
                       Valor(inf, "ide/nNF") + "|" + Valor(inf, "ide/tpAmb");
  std::string motivoForma;
  // Zero means no objection; another value is the cStat of the rejection, with its text in
  // motivoForma. It is computed first but applied after the environment test.
  const int regraForma = doRegraFormaEmissao(aCtx.Autorizador, inf, motivoForma);
  if (Valor(inf, "ide/tpAmb") != aCtx.TpAmb) {
    cStat = 252;
    xMotivo = "Rejeição: Ambiente informado diverge do Ambiente de recebimento";
  } else if (regraForma != 0) {
    cStat = regraForma;
    xMotivo = motivoForma;
  } else if (!IsChaveValida(chave)) {
    cStat = 236;
    xMotivo = "Rejeição: Chave de Acesso com dígito verificador inválido";
  } else if (fDocumentos.count(chave)) {
    // The same key again is 204 and returns the earlier protocol. The same number under another
    // key falls to the next test, 539, and cites the key already on record.
    cStat = 204;
    xMotivo = "Rejeição: Duplicidade de NF-e [nProt:" + fDocumentos[chave].Protocolo + "]";
  } else if (fNumeros.count(numero)) {
    cStat = 539;
    xMotivo = "Rejeição: Duplicidade de NF-e, com diferença na Chave de Acesso [chNFe: " +
              fNumeros[numero] + "][nRec:" + aRecibo + "]";
  } else {
    std::string emitente = Valor(inf, "emit/CNPJ") + Valor(inf, "emit/CPF");
    int serie = std::atoi(Valor(inf, "ide/serie").c_str());
    long long n = std::atoll(Valor(inf, "ide/nNF").c_str());
    // Both ends of a voided range are included. Series are compared as numbers, so 1 and 001 are
    // the same series.
    for (const auto &f : fFaixas)
      if (f.Cnpj == emitente && f.Modelo == Valor(inf, "ide/mod") &&
          std::atoi(f.Serie.c_str()) == serie && f.TpAmb == aCtx.TpAmb && n >= f.Inicial &&
          n <= f.Final) {
        cStat = 206;
        xMotivo = "Rejeição: NF-e já está inutilizada na Base de dados da SEFAZ";
      }
  }
  std::string dh = DataHora(Agora());
  std::string prot;
  std::string infProt;
  if (cStat == 100) {
    TDocumento doc;
    doc.Chave = chave;
    // Uses the state from the key, not from the authorizer, so an invoice taken in contingency
    // still gets the number of its own state.
    doc.Protocolo = NovoProtocolo(chave.substr(0, 2));
    // The forced wrong value is 20 fixed bytes, the length of a SHA-1 digest, so it looks well
    // formed but does not match the signed one. It is stored too, so later consultations repeat
    // it.
    doc.DigVal = aDigValErrado ? Base64(std::string(20, '\x5a')) : digest;
    doc.Autorizacao = Agora();
    doc.ChaveNumero = numero;
    infProt = "<infProt Id=\"ID" + doc.Protocolo + "\">" + Tag("tpAmb", aCtx.TpAmb) +
              Tag("verAplic", kVerAplic) + Tag("chNFe", chave) + Tag("dhRecbto", dh) +
              Tag("nProt", doc.Protocolo) + Tag("digVal", doc.DigVal) + Tag("cStat", "100") +
              Tag("xMotivo", xMotivo) + "</infProt>";
    // The finished XML is kept so that doConsultar returns the very protocol given at
    // authorization.
    doc.ProtNFe = "<protNFe versao=\"4.00\">" + infProt + "</protNFe>";
    prot = doc.ProtNFe;
    // The two maps must change together: the number index leads to a key that the other map holds.
    fNumeros[numero] = chave;
    fDocumentos[chave] = doc;
  } else {
    // A rejected document gets no protocol number or Id and leaves no record, so the same number
    // can be sent again once corrected.
    if (!IsDigitos(chave, 44)) chave = std::string(44, '0');
    prot = "<protNFe versao=\"4.00\"><infProt>" + Tag("tpAmb", aCtx.TpAmb) +
           Tag("verAplic", kVerAplic) + Tag("chNFe", chave) + Tag("dhRecbto", dh) +
           Tag("cStat", std::to_string(cStat)) + Tag("xMotivo", xMotivo) + "</infProt></protNFe>";
  }
  return prot;
}

std::string TSefazSim::doAutorizar(TContexto &aCtx) {
  auto notas = Filhos(aCtx.Raiz, "NFe");
  bool sincrono = Valor(aCtx.Raiz, "indSinc") == "1";
  // The whole batch is checked before the first document is processed, so one bad signature
  // refuses it without recording the others.
  for (xmlNodePtr nfe : notas)
    if (!IsAssinaturaValida(nfe, "infNFe", nullptr))
      return RespostaSimples(aCtx, 297, "Rejeição: Assinatura difere do calculado");
  // Together with the next test this ties the mode to the size: one invoice must be synchronous,
  // several must be asynchronous.
  if (!sincrono && notas.size() == 1)
    return RespostaSimples(
        aCtx, 452, "Rejeição: Solicitada resposta assíncrona para Lote com somente 1 (uma) NF-e");
  if (sincrono && notas.size() > 1)
    return RespostaSimples(
        aCtx, 452,
        "Rejeição: Solicitada resposta síncrona para Lote com mais de uma NF-e (indSinc=1)");
  char rec[32];
  // 15 digits: state code, a fixed 1 and twelve of the shared sequence. State 35 with sequence 42
  // gives 351000000000042.
  std::snprintf(rec, sizeof rec, "%2.2s1%012lld", aCtx.CUF.c_str(), ++fSequencia);
  std::string recibo = rec;
  std::string prots;
  // The fault is asked once per invoice, so with vezes=1 just the first of a batch gets the wrong
  // digest, and it is spent even if that invoice is rejected.
  for (xmlNodePtr nfe : notas)
    prots += ProcessarNFe(aCtx, nfe, recibo, IsConsumirFalha("digval-errado"));
  std::string cabeca = "<retEnviNFe xmlns=\"" + std::string(kNsNFe) + "\" versao=\"4.00\">" +
                       Tag("tpAmb", aCtx.TpAmb) + Tag("verAplic", kVerAplic);
  std::string fim = Tag("cUF", aCtx.CUF) + Tag("dhRecbto", DataHora(Agora()));
  // The armed sincrono-103 makes a synchronous request end with a receipt, as if it were
  // asynchronous. An asynchronous batch does not spend it, because sincrono is tested first.
  if (sincrono && !IsConsumirFalha("sincrono-103")) {
    doGravarEstado();
    return cabeca + Tag("cStat", "104") + Tag("xMotivo", "Lote processado") + fim + prots +
           "</retEnviNFe>";
  }
  // The invoices are already decided at this point; the receipt merely holds back the results
  // until doRetAutorizacao delivers them.
  fLotes[recibo] = prots;
  fLotesCUF[recibo] = aCtx.CUF;
  doGravarEstado();
  return cabeca + Tag("cStat", "103") + Tag("xMotivo", "Lote recebido com sucesso") + fim +
         "<infRec>" + Tag("nRec", recibo) + Tag("tMed", "1") + "</infRec></retEnviNFe>";
}

std::string TSefazSim::doRetAutorizacao(TContexto &aCtx) {
  std::string recibo = Valor(aCtx.Raiz, "nRec");
  if (Valor(aCtx.Raiz, "tpAmb") != aCtx.TpAmb)
    return RespostaSimples(aCtx, 252,
                           "Rejeição: Ambiente informado diverge do Ambiente de recebimento");
  std::string cabeca = "<retConsReciNFe xmlns=\"" + std::string(kNsNFe) + "\" versao=\"4.00\">" +
                       Tag("tpAmb", aCtx.TpAmb) + Tag("verAplic", kVerAplic) + Tag("nRec", recibo);
  std::string fim = Tag("cUF", aCtx.CUF) + Tag("dhRecbto", DataHora(Agora()));
  auto it = fLotes.find(recibo);
  // Tested before processando, so a query for an unknown receipt does not use up that fault.
  if (it == fLotes.end())
    return cabeca + Tag("cStat", "106") + Tag("xMotivo", "Rejeição: Lote não localizado") + fim +
           "</retConsReciNFe>";
  if (IsConsumirFalha("processando"))
    return cabeca + Tag("cStat", "105") + Tag("xMotivo", "Lote em processamento") + fim +
           "</retConsReciNFe>";
  // The batch stays stored after delivery, so the same receipt can be queried again with the same
  // result.
  return cabeca + Tag("cStat", "104") + Tag("xMotivo", "Lote processado") + fim + it->second +
         "</retConsReciNFe>";
}

std::string TSefazSim::doConsultar(TContexto &aCtx) {
  std::string chave = Valor(aCtx.Raiz, "chNFe");
  if (Valor(aCtx.Raiz, "tpAmb") != aCtx.TpAmb)
    return RespostaSimples(aCtx, 252,
                           "Rejeição: Ambiente informado diverge do Ambiente de recebimento");
  // A mistyped key is told apart from an unknown one: 236 for a wrong check digit, 217 for a valid
  // key that is not on record.
  if (!IsChaveValida(chave))
    return RespostaSimples(aCtx, 236, "Rejeição: Chave de Acesso com dígito verificador inválido");
  auto it = fDocumentos.find(chave);
  if (it == fDocumentos.end())
    return RespostaSimples(aCtx, 217, "Rejeição: NF-e não consta na base de dados da SEFAZ");
  const TDocumento &doc = it->second;
  // Situacao starts as authorized and is changed by doEvento: 101 for a cancellation in time, 155
  // for a late one.
  std::string xMotivo = doc.Situacao == 100   ? "Autorizado o uso da NF-e"
                        : doc.Situacao == 101 ? "Cancelamento de NF-e homologado"
                                              : "Cancelamento homologado fora de prazo";
  std::string eventos;
  // Events come out in the order they were registered, each as the complete procEventoNFe.
  for (const auto &e : fEventos)
    if (e.Chave == chave) eventos += e.ProcEvento;
  return "<retConsSitNFe xmlns=\"" + std::string(kNsNFe) + "\" versao=\"4.00\">" +
         Tag("tpAmb", aCtx.TpAmb) + Tag("verAplic", kVerAplic) +
         Tag("cStat", std::to_string(doc.Situacao)) + Tag("xMotivo", xMotivo) +
         Tag("cUF", chave.substr(0, 2)) + Tag("dhRecbto", DataHora(Agora())) + Tag("chNFe", chave) +
         doc.ProtNFe + eventos + "</retConsSitNFe>";
}

// Works in three passes: the signatures of the batch, the detail schema of the two known types,
// then a decision per event. The first two refuse the whole message before anything changes; in
// the third a rejected event does not stop the others.
std::string TSefazSim::doEvento(TContexto &aCtx) {
  auto eventos = Filhos(aCtx.Raiz, "evento");
  for (xmlNodePtr ev : eventos)
    if (!IsAssinaturaValida(ev, "infEvento", nullptr))
      return RespostaSimples(aCtx, 297, "Rejeição: Assinatura difere do calculado");
  for (xmlNodePtr ev : eventos) {
    xmlNodePtr det = Filho(Filho(ev, "infEvento"), "detEvento");
    std::string tp = Valor(ev, "infEvento/tpEvento");
    if ((tp == "110110" || tp == "110111") && det) {
      // The detail schemas have detEvento as their root, so it must be validated as a document of
      // its own.
      TDoc detDoc = Isolar(det);
      std::string erros;
      if (!IsValidoPorEsquema(fEsquemas["e" + tp], detDoc.get(), erros))
        return RespostaSimples(aCtx, 215, "Rejeição: Falha no schema XML");
    }
  }
  std::string rets;
  for (size_t indice = 0; indice < eventos.size(); ++indice) {
    xmlNodePtr ev = eventos[indice];
    xmlNodePtr inf = Filho(ev, "infEvento");
    std::string chave = Valor(inf, "chNFe"), tp = Valor(inf, "tpEvento");
    int seq = std::atoi(Valor(inf, "nSeqEvento").c_str());
    char idEsperado[80];
    // The expected Id is ID, the six digits of the type, the 44 of the key and two of the
    // sequence. Type 110111 with sequence 1 therefore starts with ID110111 and ends in 01.
    std::snprintf(idEsperado, sizeof idEsperado, "ID%s%s%02d", tp.c_str(), chave.c_str(), seq);
    int cStat = 135;
    std::string xMotivo = "Evento registrado e vinculado a NF-e";
    std::string xEvento = Valor(inf, "detEvento/descEvento");
    auto doc = fDocumentos.find(chave);
    if (Valor(inf, "tpAmb") != aCtx.TpAmb) {
      cStat = 252;
      xMotivo = "Rejeição: Ambiente informado diverge do Ambiente de recebimento";
    } else if (!IsChaveValida(chave)) {
      cStat = 236;
      xMotivo = "Rejeição: Chave de Acesso com dígito verificador inválido";
    } else if (Atributo(inf, "Id") != idEsperado) {
      cStat = 215;
      xMotivo = "Rejeição: Falha no schema XML";
    } else if (tp != "110110" && tp != "110111") {
      cStat = 491;
      xMotivo = "Rejeição: O tpEvento informado inválido";
    } else if (doc == fDocumentos.end()) {
      cStat = 494;
      xMotivo = "Rejeição: Chave de Acesso inexistente";
    } else if (std::any_of(fEventos.begin(), fEventos.end(), [&](const TEventoReg &e) {
                 return e.Chave == chave && e.TpEvento == tp && e.Sequencia == seq;
               })) {
      // Key, type and sequence together identify an event, so a further correction of the same
      // invoice needs a new nSeqEvento. Events accepted earlier in this batch count as well.
      cStat = 573;
      xMotivo = "Rejeição: Duplicidade de Evento";
    } else if (doc->second.Situacao != 100) {
      cStat = 218;
      xMotivo = "Rejeição: NF-e já está cancelada na base de dados da SEFAZ";
    } else if (tp == "110111" && Valor(inf, "detEvento/nProt") != doc->second.Protocolo) {
      cStat = 222;
      xMotivo = "Rejeição: Protocolo de Autorização de Uso difere do cadastrado";
    } else if (tp == "110111" && Agora() - doc->second.Autorizacao > 24 * 3600) {
      // Still an acceptance: like 135 it earns a protocol and is recorded. The age is measured
      // with Agora, so relogio can bring it about, and exactly 24 hours is still in time.
      cStat = 155;
      xMotivo = "Cancelamento homologado fora de prazo";
    }
    std::string protocolo;
    if (cStat == 135 || cStat == 155) protocolo = NovoProtocolo(aCtx.CUF);
    // Done after the last lookup, so it shapes just the answer; an accepted event has already
    // shown a valid key.
    if (!IsDigitos(chave, 44)) chave = std::string(44, '0');
    std::string orgao = Valor(inf, "cOrgao");
    // Optional fields whose value would not fit the answer layout are left out, so a rejection of
    // odd input still gives a plausible document.
    std::string infRet = std::string("<infEvento") +
                         (protocolo.empty() ? "" : " Id=\"ID" + protocolo + "\"") + ">" +
                         Tag("tpAmb", aCtx.TpAmb) + Tag("verAplic", kVerAplic) +
                         Tag("cOrgao", orgao.empty() ? aCtx.CUF : orgao) +
                         Tag("cStat", std::to_string(cStat)) + Tag("xMotivo", xMotivo) +
                         Tag("chNFe", chave) + (tp.size() == 6 ? Tag("tpEvento", tp) : "") +
                         (xEvento.size() >= 5 ? Tag("xEvento", xEvento) : "") +
                         (seq >= 1 && seq <= 99 ? Tag("nSeqEvento", std::to_string(seq)) : "") +
                         Tag("dhRegEvento", DataHora(Agora())) +
                         (protocolo.empty() ? "" : Tag("nProt", protocolo)) + "</infEvento>";
    std::string ret = "<retEvento versao=\"1.00\">" + infRet + "</retEvento>";
    rets += ret;
    if (!protocolo.empty()) {
      TEventoReg reg;
      reg.Chave = chave;
      reg.TpEvento = tp;
      reg.Sequencia = seq;
      // The stored copy is the client's own text of this evento (so its signature stays
      // valid), re-rooted under procEventoNFe, which declares the namespace.
      std::string evento;
      size_t pos = 0;
      // Counts occurrences from the start of the text up to indice, which matches the document
      // order of Filhos. The 9 is the length of the closing tag of evento.
      for (size_t n = 0; n <= indice; ++n) {
        size_t inicio = aCtx.Texto.find("<evento", pos);
        size_t fim = aCtx.Texto.find("</evento>", inicio);
        if (inicio == std::string::npos || fim == std::string::npos) break;
        evento = aCtx.Texto.substr(inicio, fim + 9 - inicio);
        pos = fim + 9;
      }
      // Reached when the text search found nothing, for example because the client used a prefix
      // on its tags.
      if (evento.empty()) evento = Serializar(ev);
      auto fimTag = evento.find('>');
      std::string abertura = evento.substr(0, fimTag);
      // Looks in the opening tag alone. The length removed is the namespace plus 9: eight
      // characters up to the opening quote and one for the closing quote.
      auto posNs = abertura.find(std::string(" xmlns=\"") + kNsNFe + "\"");
      if (posNs != std::string::npos) evento.erase(posNs, std::strlen(kNsNFe) + 9);
      reg.ProcEvento = "<procEventoNFe versao=\"1.00\" xmlns=\"" + std::string(kNsNFe) + "\">" +
                       evento + ret + "</procEventoNFe>";
      fEventos.push_back(reg);
      // From here on further events for this invoice are refused with 218. A correction, 110110,
      // leaves the status alone.
      if (tp == "110111") doc->second.Situacao = cStat == 135 ? 101 : 155;
    }
  }
  // One write for the batch, after all its events are decided.
  doGravarEstado();
  std::string lote = Valor(aCtx.Raiz, "idLote");
  return "<retEnvEvento xmlns=\"" + std::string(kNsNFe) + "\" versao=\"1.00\">" +
         Tag("idLote", lote) + Tag("tpAmb", aCtx.TpAmb) + Tag("verAplic", kVerAplic) +
         Tag("cOrgao", aCtx.CUF) + Tag("cStat", "128") +
         Tag("xMotivo", "Lote de Evento Processado") + rets + "</retEnvEvento>";
}

std::string TSefazSim::doInutilizar(TContexto &aCtx) {
  xmlNodePtr inf = Filho(aCtx.Raiz, "infInut");
  if (!IsAssinaturaValida(aCtx.Raiz, "infInut", nullptr))
    return RespostaSimples(aCtx, 297, "Rejeição: Assinatura difere do calculado");
  TFaixa f;
  // The issuer has one of the two, so the missing one adds an empty string. ProcessarNFe joins
  // them the same way, which lets it compare the range with an invoice.
  f.Cnpj = Valor(inf, "CNPJ") + Valor(inf, "CPF");
  f.Modelo = Valor(inf, "mod");
  f.Serie = Valor(inf, "serie");
  f.TpAmb = Valor(inf, "tpAmb");
  f.Inicial = std::atoll(Valor(inf, "nNFIni").c_str());
  f.Final = std::atoll(Valor(inf, "nNFFin").c_str());
  std::string cUF = Valor(inf, "cUF"), ano = Valor(inf, "ano");
  char id[80];
  // Rebuilds the Id from the fields with zero padding: 14 digits for the issuer, 3 for the series
  // and 9 for each number. Series 1 from 10 to 12 ends in 001000000010000000012.
  std::snprintf(id, sizeof id, "ID%s%s%014lld%s%03d%09lld%09lld", cUF.c_str(), ano.c_str(),
                std::atoll(f.Cnpj.c_str()), f.Modelo.c_str(), std::atoi(f.Serie.c_str()), f.Inicial,
                f.Final);
  int cStat = 102;
  std::string xMotivo = "Inutilização de número homologado";
  if (f.TpAmb != aCtx.TpAmb) {
    cStat = 252;
    xMotivo = "Rejeição: Ambiente informado diverge do Ambiente de recebimento";
  } else if (Atributo(inf, "Id") != id) {
    cStat = 215;
    xMotivo = "Rejeição: Falha no schema XML";
  } else if (f.Inicial > f.Final) {
    cStat = 242;
    xMotivo = "Rejeição: Número inicial maior que o número final";
  } else if (std::any_of(fFaixas.begin(), fFaixas.end(), [&](const TFaixa &g) {
               // Two ranges overlap when each starts no later than the other ends. A stored 10 to
               // 20 and a new 20 to 30 collide at 20, while 21 to 30 would pass.
               return g.Cnpj == f.Cnpj && g.Modelo == f.Modelo &&
                      std::atoi(g.Serie.c_str()) == std::atoi(f.Serie.c_str()) &&
                      g.TpAmb == f.TpAmb && g.Inicial <= f.Final && f.Inicial <= g.Final;
             })) {
    cStat = 563;
    xMotivo = "Rejeição: Já existe pedido de Inutilização com a mesma faixa de inutilização";
  }
  std::string protocolo;
  // From the moment it is stored, ProcessarNFe refuses the numbers of this range with 206.
  if (cStat == 102) {
    protocolo = NovoProtocolo(cUF);
    fFaixas.push_back(f);
    doGravarEstado();
  }
  return "<retInutNFe xmlns=\"" + std::string(kNsNFe) + "\" versao=\"4.00\"><infInut" +
         (protocolo.empty() ? "" : " Id=\"ID" + protocolo + "\"") + ">" + Tag("tpAmb", aCtx.TpAmb) +
         Tag("verAplic", kVerAplic) + Tag("cStat", std::to_string(cStat)) +
         Tag("xMotivo", xMotivo) + Tag("cUF", cUF) + Tag("ano", ano) +
         Tag("CNPJ", Valor(inf, "CNPJ").empty() ? std::string(14, '0') : f.Cnpj) +
         Tag("mod", f.Modelo) + Tag("serie", f.Serie) + Tag("nNFIni", std::to_string(f.Inicial)) +
         Tag("nNFFin", std::to_string(f.Final)) + Tag("dhRecbto", DataHora(Agora())) +
         (protocolo.empty() ? "" : Tag("nProt", protocolo)) + "</infInut></retInutNFe>";
}

// State file: one record per line, tab-separated, XML texts in Base64.
void TSefazSim::doGravarEstado() {
  // Without a configured file the simulator keeps its state in memory alone.
  if (fConfig.Estado.empty()) return;
  // The records go to a temporary file that then replaces the old one by rename, so an
  // interruption during the write leaves the previous state in place.
  std::string temp = fConfig.Estado + ".tmp";
  {
    // The inner block closes the stream, and so flushes it, before the rename below.
    std::ofstream f(temp, std::ios::trunc);
    f << "SEQ\t" << fSequencia << "\n";
    // The number index has no record of its own, because ChaveNumero in each NFE line is enough to
    // rebuild it. A change in the column order here must be repeated in doCarregarEstado.
    for (auto &[chave, d] : fDocumentos)
      f << "NFE\t" << d.Chave << "\t" << d.Protocolo << "\t" << d.DigVal << "\t" << d.ChaveNumero
        << "\t" << d.Autorizacao << "\t" << d.Situacao << "\t" << Base64(d.ProtNFe) << "\n";
    for (const auto &e : fEventos)
      f << "EVE\t" << e.Chave << "\t" << e.TpEvento << "\t" << e.Sequencia << "\t"
        << Base64(e.ProcEvento) << "\n";
    for (auto &[rec, prots] : fLotes)
      f << "LOT\t" << rec << "\t" << fLotesCUF[rec] << "\t" << Base64(prots) << "\n";
    for (const auto &g : fFaixas)
      f << "INU\t" << g.Cnpj << "\t" << g.Modelo << "\t" << g.Serie << "\t" << g.TpAmb << "\t"
        << g.Inicial << "\t" << g.Final << "\n";
  }
  std::rename(temp.c_str(), fConfig.Estado.c_str());
}

// Meant for startup, before requests are served: it takes no lock and adds to what is already in
// memory. A file that does not exist yet reads as no lines, so the state starts empty.
void TSefazSim::doCarregarEstado() {
  if (fConfig.Estado.empty()) return;
  std::ifstream f(fConfig.Estado);
  for (std::string linha; std::getline(f, linha);) {
    std::vector<std::string> c;
    std::stringstream ss(linha);
    for (std::string campo; std::getline(ss, campo, '\t');)
      c.push_back(campo);
    // Blank lines, unknown record names and lines with too few columns are skipped without an
    // error.
    if (c.empty()) continue;
    if (c[0] == "SEQ" && c.size() >= 2)
      fSequencia = std::atoll(c[1].c_str());
    else if (c[0] == "NFE" && c.size() >= 8) {
      // The columns are not in the order of the fields: the Base64 protocol is column 7 but the
      // fifth field, so date and status are set separately below.
      TDocumento d{c[1], c[2], c[3], c[4], Base64Decodificar(c[7])};
      d.Autorizacao = std::atoll(c[5].c_str());
      d.Situacao = std::atoi(c[6].c_str());
      fDocumentos[d.Chave] = d;
      // Restores the index that detects a reused number under another key.
      fNumeros[d.ChaveNumero] = d.Chave;
    } else if (c[0] == "EVE" && c.size() >= 5)
      fEventos.push_back({c[1], c[2], Base64Decodificar(c[4]), std::atoi(c[3].c_str())});
    else if (c[0] == "LOT" && c.size() >= 4) {
      // Brings back the results with their receipt, so a client can still collect a batch after a
      // restart.
      fLotes[c[1]] = Base64Decodificar(c[3]);
      fLotesCUF[c[1]] = c[2];
    } else if (c[0] == "INU" && c.size() >= 7)
      fFaixas.push_back(
          {c[1], c[2], c[3], c[4], std::atoll(c[5].c_str()), std::atoll(c[6].c_str())});
  }
}
