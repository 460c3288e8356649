/*
 * Gives tests a running service simulator and the means to talk to it and judge its answers. The
 * TSimuladorTeste constructor issues certificates into a temporary folder; Iniciar then launches
 * the process with them, waits for its ready line and learns the port, on which Url, Controle and
 * Contagem depend. Requests go through Post, which reports transport failures in its result. The
 * free functions build and sign XML, pick values out of replies and validate them, and those using
 * libxml, curl or xmlsec in this process first pass through one shared initialisation.
 */
#include "tests/tools/sefaz-sim/ApoioSefazSim.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>
#include <xmlsec/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <sys/prctl.h>

namespace {

// These deleters let unique_ptr release the OpenSSL objects on every exit, including when
// doGravarPem throws halfway through GerarCertificados.
struct TLiberaX509 {
  void operator()(X509 *p) const { X509_free(p); }
};
struct TLiberaPKey {
  void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
using TX509 = std::unique_ptr<X509, TLiberaX509>;
using TPKey = std::unique_ptr<EVP_PKEY, TLiberaPKey>;

// Callers may repeat this freely: call_once runs the body once, and if it throws the flag stays
// unset, so the next caller tries again.
void doIniciarBibliotecas() {
  static std::once_flag uma;
  std::call_once(uma, [] {
    xmlInitParser();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (xmlSecInit() < 0 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
      throw std::runtime_error("xmlsec não iniciou");
  });
}

// Builds one extension from its text form and appends it. X509_add_ext stores a copy, so the local
// object is freed here.
void doExtensao(X509 *aCert, X509 *aEmissor, int aNid, const char *aValor) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, aEmissor, aCert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, aNid, aValor);
  X509_add_ext(aCert, ext, -1);
  X509_EXTENSION_free(ext);
}

// With no aEmissor the certificate names itself as issuer and is signed with its own key. aInicio
// and aFim are seconds relative to now, so negative values lie in the past.
TX509 NovoCertificado(const std::string &aNome, EVP_PKEY *aChave, X509 *aEmissor,
                      EVP_PKEY *aChaveEmissor, bool aCA, const char *aSan, long aInicio,
                      long aFim) {
  TX509 cert(X509_new());
  // The field is zero-based: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  // Counts on across calls, so one process does not repeat a serial under the same issuer name:
  // the first set of certificates gets 1001 to 1004.
  static long serie = 1000;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serie);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), aInicio);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), aFim);
  X509_set_pubkey(cert.get(), aChave);
  X509_NAME *nome = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(nome, "C", MBSTRING_ASC, (const unsigned char *)"BR", -1, -1, 0);
  X509_NAME_add_entry_by_txt(nome, "O", MBSTRING_ASC, (const unsigned char *)"Velarix Teste", -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(nome, "CN", MBSTRING_UTF8, (const unsigned char *)aNome.c_str(), -1,
                             -1, 0);
  // Read only after the subject is filled in, because a self-signed certificate copies its own
  // subject as issuer.
  X509 *emissor = aEmissor ? aEmissor : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(emissor));
  doExtensao(cert.get(), emissor, NID_basic_constraints, aCA ? "critical,CA:TRUE" : "CA:FALSE");
  if (aCA)
    doExtensao(cert.get(), emissor, NID_key_usage, "critical,keyCertSign,cRLSign");
  else
    doExtensao(cert.get(), emissor, NID_key_usage,
               "critical,digitalSignature,keyEncipherment,nonRepudiation");
  // "hash" is computed from the public key, so X509_set_pubkey must already have run.
  doExtensao(cert.get(), emissor, NID_subject_key_identifier, "hash");
  if (aSan) doExtensao(cert.get(), emissor, NID_subject_alt_name, aSan);
  // Signing comes last because the signature covers every field and extension set above.
  X509_sign(cert.get(), aChaveEmissor ? aChaveEmissor : aChave, EVP_sha256());
  return cert;
}

// Writes whichever of the two objects is not null; callers pass one per file.
void doGravarPem(const QString &aArquivo, X509 *aCert, EVP_PKEY *aChave) {
  FILE *f = std::fopen(aArquivo.toLocal8Bit().constData(), "wb");
  if (!f) throw std::runtime_error("não gravou " + aArquivo.toStdString());
  if (aCert) PEM_write_X509(f, aCert);
  // No cipher is given, so the key is stored unencrypted and Post and AssinarXml can load it
  // without a password.
  if (aChave) PEM_write_PrivateKey(f, aChave, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(f);
}

// Packs key, certificate and CA under aSenha. The stack only borrows aCa: sk_X509_free releases
// the list and leaves the certificate to its owner.
void doGravarP12(const QString &aArquivo, const QString &aSenha, X509 *aCert, EVP_PKEY *aChave,
                 X509 *aCa) {
  STACK_OF(X509) *cadeia = sk_X509_new_null();
  sk_X509_push(cadeia, aCa);
  PKCS12 *p12 =
      PKCS12_create(aSenha.toUtf8().constData(), "cliente", aChave, aCert, cadeia, 0, 0, 0, 0, 0);
  sk_X509_free(cadeia);
  FILE *f = std::fopen(aArquivo.toLocal8Bit().constData(), "wb");
  i2d_PKCS12_fp(f, p12);
  std::fclose(f);
  PKCS12_free(p12);
}

// libcurl write callback. Returning a count other than the one received aborts the transfer, which
// is how a body above 8 MiB (8388608 bytes) is refused; exactly that size still passes.
size_t doReceber(char *aDados, size_t aTam, size_t aN, void *aDestino) {
  auto *s = static_cast<std::string *>(aDestino);
  if (s->size() + aTam * aN > 8 * 1024 * 1024) return 0;
  s->append(aDados, aTam * aN);
  return aTam * aN;
}

} // namespace

// Three key pairs serve four certificates: the CA signs itself and the other three, and the
// expired one reuses the client's key.
TCertificadosTeste GerarCertificados(const QString &aPasta) {
  doIniciarBibliotecas();
  TCertificadosTeste c;
  c.Pasta = aPasta;
  TPKey chaveCa(EVP_RSA_gen(2048)), chaveSrv(EVP_RSA_gen(2048)), chaveCli(EVP_RSA_gen(2048));
  const long dia = 24 * 3600;
  TX509 ca = NovoCertificado("AC Velarix Teste", chaveCa.get(), nullptr, nullptr, true, nullptr,
                             -dia, 365 * dia);
  TX509 srv = NovoCertificado("127.0.0.1", chaveSrv.get(), ca.get(), chaveCa.get(), false,
                              "IP:127.0.0.1,DNS:localhost", -dia, 30 * dia);
  std::string nomeCli = "EMPRESA TESTE LTDA:" + c.Cnpj;
  TX509 cli = NovoCertificado(nomeCli, chaveCli.get(), ca.get(), chaveCa.get(), false, nullptr,
                              -dia, 30 * dia);
  // Valid from 30 days ago until one day ago. Name, key and issuer equal the valid client's, which
  // leaves the dates as the difference that matters.
  TX509 venc = NovoCertificado(nomeCli, chaveCli.get(), ca.get(), chaveCa.get(), false, nullptr,
                               -30 * dia, -dia);
  c.Ca = aPasta + "/ca.pem";
  c.Servidor = aPasta + "/servidor.pem";
  c.ServidorChave = aPasta + "/servidor-chave.pem";
  c.Cliente = aPasta + "/cliente.pem";
  c.ClienteChave = aPasta + "/cliente-chave.pem";
  c.ClienteP12 = aPasta + "/cliente.pfx";
  c.Vencido = aPasta + "/vencido.pem";
  c.VencidoChave = c.ClienteChave;
  c.VencidoP12 = aPasta + "/vencido.pfx";
  doGravarPem(c.Ca, ca.get(), nullptr);
  doGravarPem(c.Servidor, srv.get(), nullptr);
  doGravarPem(c.ServidorChave, nullptr, chaveSrv.get());
  doGravarPem(c.Cliente, cli.get(), nullptr);
  doGravarPem(c.ClienteChave, nullptr, chaveCli.get());
  doGravarPem(c.Vencido, venc.get(), nullptr);
  doGravarP12(c.ClienteP12, c.Senha, cli.get(), chaveCli.get(), ca.get());
  doGravarP12(c.VencidoP12, c.Senha, venc.get(), chaveCli.get(), ca.get());
  return c;
}

TSimuladorTeste::TSimuladorTeste() {
  fCerts = GerarCertificados(fPasta.path());
}

// Stops the process before the members go, so the temporary folder is removed after its user has
// ended.
TSimuladorTeste::~TSimuladorTeste() {
  Parar();
}

// Also serves as restart: the old process is stopped while folder and certificates stay. Falha()
// is meaningful only after a false return, since success does not clear an earlier text.
bool TSimuladorTeste::Iniciar(const QString &aEstado) {
  Parar();
  fServicos = fPasta.path() + "/servicos-sim.ini";
  // Removes the previous run's table so that a stale port cannot be read below.
  QFile::remove(fServicos);
  fProcesso = std::make_unique<QProcess>();
  fProcesso->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // A test that dies must not leave the stand-in running (it would also hold our stderr).
  fProcesso->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  // Port 0 leaves the choice to the system, so the real number is known only from the services
  // file.
  QStringList args{
      "--porta",       "0",          "--certificado",
      fCerts.Servidor, "--chave",    fCerts.ServidorChave,
      "--ca-clientes", fCerts.Ca,    "--servicos-saida",
      fServicos,       "--esquemas", QStringLiteral(VELARIX_RESOURCES_DIR "/Schemas/NFe")};
  if (!aEstado.isEmpty()) args << "--estado" << aEstado;
  fProcesso->start(QStringLiteral(VELARIX_PROGRAM_DIR "/velarix-sefaz-sim"), args);
  if (!fProcesso->waitForStarted(10000)) {
    fFalha = "não iniciou: " + fProcesso->errorString();
    return false;
  }
  QByteArray saida;
  // Output may arrive in pieces, such as "pro" then "nto\n", so it is accumulated before
  // searching. The 30 seconds apply to each wait, and a process that exits early also ends it.
  while (!saida.contains("pronto\n")) {
    if (!fProcesso->waitForReadyRead(30000)) {
      fFalha = "sem 'pronto' (veja a saída de erros)";
      return false;
    }
    saida += fProcesso->readAllStandardOutput();
  }
  QSettings ini(fServicos, QSettings::IniFormat);
  QString url = ini.value("NFe_SP_H/NfeStatusServico_4.00").toString();
  QRegularExpression re(":(\\d+)/");
  auto m = re.match(url);
  fPorta = m.hasMatch() ? m.captured(1).toInt() : 0;
  if (!fPorta) fFalha = "tabela de serviços sem porta: " + url;
  return fPorta != 0;
}

// Asks politely, waits five seconds, then kills. Resetting the pointer makes a second call return
// at once.
void TSimuladorTeste::Parar() {
  if (!fProcesso) return;
  if (fProcesso->state() != QProcess::NotRunning) {
    fProcesso->terminate();
    if (!fProcesso->waitForFinished(5000)) {
      fProcesso->kill();
      fProcesso->waitForFinished(5000);
    }
  }
  fProcesso.reset();
}

std::string TSimuladorTeste::Url(const std::string &aAutorizador, const std::string &aAmbiente,
                                 const std::string &aServico) const {
  return "https://127.0.0.1:" + std::to_string(fPorta) + "/" + aAutorizador + "/" + aAmbiente +
         "/" + aServico;
}

// An empty aCorpo turns the request into a GET. CodigoCurl 0 means only that the transfer
// completed; the HTTP status must be checked separately and stays 0 when no response arrived.
TRespostaTeste TSimuladorTeste::Post(const std::string &aUrl, const std::string &aCorpo,
                                     long aTimeoutMs, bool aComCertificado) const {
  doIniciarBibliotecas();
  TRespostaTeste r;
  CURL *c = curl_easy_init();
  char erro[CURL_ERROR_SIZE] = {0};
  curl_slist *cab = curl_slist_append(nullptr, "Content-Type: application/soap+xml; charset=utf-8");
  QByteArray ca = fCerts.Ca.toLocal8Bit(), cert = fCerts.Cliente.toLocal8Bit(),
             chave = fCerts.ClienteChave.toLocal8Bit();
  curl_easy_setopt(c, CURLOPT_URL, aUrl.c_str());
  // Peer verification keeps curl's default, so the server certificate must chain to the test CA.
  curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
  if (aComCertificado) {
    curl_easy_setopt(c, CURLOPT_SSLCERT, cert.constData());
    curl_easy_setopt(c, CURLOPT_SSLKEY, chave.constData());
  }
  if (aCorpo.empty())
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  else {
    // curl keeps this pointer without copying, so aCorpo must live until the transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, aCorpo.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, (long)aCorpo.size());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cab);
  }
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, aTimeoutMs);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, doReceber);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.Corpo);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
  r.CodigoCurl = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.StatusHttp);
  r.Erro = erro;
  curl_slist_free_all(cab);
  curl_easy_cleanup(c);
  return r;
}

// Drops the transport result, so a failed call shows up as a body other than the expected one. The
// query is not escaped.
std::string TSimuladorTeste::Controle(const std::string &aConsulta) const {
  return Post("https://127.0.0.1:" + std::to_string(fPorta) + "/controle?" + aConsulta, "").Corpo;
}

// Expects "key=number" lines. In "NFeAutorizacao=2\nNFeRetAutorizacao=3" the second key is found
// at 17, after a newline, and gives 3. A match inside a longer key, or none, gives 0.
int TSimuladorTeste::Contagem(const std::string &aServico) const {
  std::string texto = Controle("acao=contagem");
  auto pos = texto.find(aServico + "=");
  if (pos == std::string::npos || (pos > 0 && texto[pos - 1] != '\n')) return 0;
  return std::atoi(texto.c_str() + pos + aServico.size() + 1);
}

// aMensagem is inserted as it stands, so it must be well-formed and carry no XML declaration,
// which is illegal inside an element.
std::string EnvelopeSoap(const std::string &aWsdl, const std::string &aMensagem) {
  return "<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
         "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>"
         "<nfeDadosMsg xmlns=\"http://www.portalfiscal.inf.br/nfe/wsdl/" +
         aWsdl + "\">" + aMensagem + "</nfeDadosMsg></soap12:Body></soap12:Envelope>";
}

// Adds an empty signature template to the parsed tree, lets xmlsec fill it in, then serialises.
// Throws when the text does not parse, an element is missing or signing fails.
std::string AssinarXml(const std::string &aXml, const std::string &aPai,
                       const std::string &aAssinado, const QString &aChavePem,
                       const QString &aCertPem) {
  doIniciarBibliotecas();
  xmlDocPtr doc = xmlReadMemory(aXml.data(), (int)aXml.size(), nullptr, "UTF-8", XML_PARSE_NONET);
  if (!doc) throw std::runtime_error("XML inválido para assinar");
  // Depth-first search by local name, ignoring namespaces; std::function is what lets the lambda
  // call itself.
  std::function<xmlNodePtr(xmlNodePtr, const std::string &)> achar =
      [&](xmlNodePtr n, const std::string &nome) -> xmlNodePtr {
    for (; n; n = n->next) {
      if (n->type == XML_ELEMENT_NODE && nome == (const char *)n->name) return n;
      if (xmlNodePtr f = achar(n->children, nome)) return f;
    }
    return nullptr;
  };
  xmlNodePtr pai = achar(xmlDocGetRootElement(doc), aPai);
  xmlNodePtr alvo = pai ? achar(pai->children, aAssinado) : nullptr;
  if (!alvo) throw std::runtime_error("elemento a assinar ausente");
  xmlChar *id = xmlGetProp(alvo, (const xmlChar *)"Id");
  // Without a DTD, libxml does not know that Id is an identifier; registering it lets the "#..."
  // reference resolve.
  xmlAddID(nullptr, doc, id, xmlHasProp(alvo, (const xmlChar *)"Id"));
  std::string uri = std::string("#") + (const char *)id;
  xmlFree(id);
  xmlNodePtr sig =
      xmlSecTmplSignatureCreate(doc, xmlSecTransformInclC14NId, xmlSecTransformRsaSha1Id, nullptr);
  xmlAddChild(pai, sig);
  xmlNodePtr ref = xmlSecTmplSignatureAddReference(sig, xmlSecTransformSha1Id, nullptr,
                                                   (const xmlChar *)uri.c_str(), nullptr);
  // Transforms run in this order: the signature is taken out first, then canonicalisation yields
  // the bytes to digest.
  xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId);
  xmlSecTmplReferenceAddTransform(ref, xmlSecTransformInclC14NId);
  xmlNodePtr ki = xmlSecTmplSignatureEnsureKeyInfo(sig, nullptr);
  // Leaves an empty certificate slot that signing fills from the certificate attached to the key.
  xmlSecTmplX509DataAddCertificate(xmlSecTmplKeyInfoAddX509Data(ki));
  xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(nullptr);
  ctx->signKey = xmlSecCryptoAppKeyLoad(aChavePem.toLocal8Bit().constData(), xmlSecKeyDataFormatPem,
                                        nullptr, nullptr, nullptr);
  if (!ctx->signKey ||
      xmlSecCryptoAppKeyCertLoad(ctx->signKey, aCertPem.toLocal8Bit().constData(),
                                 xmlSecKeyDataFormatPem) < 0 ||
      xmlSecDSigCtxSign(ctx, sig) < 0) {
    xmlSecDSigCtxDestroy(ctx);
    xmlFreeDoc(doc);
    throw std::runtime_error("falha ao assinar");
  }
  xmlSecDSigCtxDestroy(ctx);
  xmlBufferPtr buf = xmlBufferCreate();
  // Dumping the root instead of the document omits the declaration, and no indentation is added
  // because new whitespace would break the digest.
  xmlNodeDump(buf, doc, xmlDocGetRootElement(doc), 0, 0);
  std::string r((const char *)xmlBufferContent(buf), xmlBufferLength(buf));
  xmlBufferFree(buf);
  xmlFreeDoc(doc);
  return r;
}

// Needs at least 43 digits. Weights run 2 to 9 from the right and repeat. If only the last digit
// is nonzero and it is 1, the sum is 2 and the result 9; if it is 6, 12 leaves 1, giving 10 and so
// 0.
int DigitoChave(const std::string &a43) {
  int soma = 0, peso = 2;
  for (int i = 42; i >= 0; --i) {
    soma += (a43[i] - '0') * peso;
    peso = peso == 9 ? 2 : peso + 1;
  }
  int dv = 11 - soma % 11;
  return dv >= 10 ? 0 : dv;
}

// Rewrites the sample's key and the fields that repeat it, then signs, since any later edit would
// invalidate the digest. Keep aSerie within 3 digits, aNumero within 9 and aCodigo within 8,
// because the padding does not truncate.
std::string NFeTeste(const TCertificadosTeste &aCerts, int aNumero, int aCodigo,
                     std::string *aChave, int aSerie, bool aAssinar) {
  QFile f(QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/samples/nfe.xml"));
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("amostra nfe.xml ausente");
  QString xml = QString::fromUtf8(f.readAll());
  // The declaration could not sit inside a batch, and the old signature would not match the edited
  // content.
  xml.remove(QRegularExpression("<\\?xml[^>]*\\?>"));
  xml.remove(QRegularExpression("<Signature[\\s\\S]*</Signature>"));
  char base[64];
  std::snprintf(base, sizeof base, "352601%s55%03d%09d1%08d", aCerts.Cnpj.c_str(), aSerie, aNumero,
                aCodigo);
  // For number 101, code 11110101 and series 1 the weighted sum is 457; 457 mod 11 is 6, so the
  // digit is 5.
  int dv = DigitoChave(base);
  std::string chave = std::string(base) + std::to_string(dv);
  xml.replace(QRegularExpression("Id=\"NFe\\d{44}\""), QString("Id=\"NFe%1\"").arg(chave.c_str()));
  xml.replace(QRegularExpression("<nNF>\\d+</nNF>"), QString("<nNF>%1</nNF>").arg(aNumero));
  xml.replace(QRegularExpression("<serie>\\d+</serie>"), QString("<serie>%1</serie>").arg(aSerie));
  xml.replace(QRegularExpression("<cNF>\\d+</cNF>"),
              QString("<cNF>%1</cNF>").arg(aCodigo, 8, 10, QChar('0')));
  xml.replace(QRegularExpression("<cDV>\\d</cDV>"), QString("<cDV>%1</cDV>").arg(dv));
  if (aChave) *aChave = chave;
  if (!aAssinar) return xml.trimmed().toStdString();
  return AssinarXml(xml.toStdString(), "NFe", "infNFe", aCerts.ClienteChave, aCerts.Cliente);
}

// Accepts any prefix and attributes and returns the raw inner markup of the first match, so calls
// can be nested: first protNFe, then the cStat inside it.
std::string ValorTag(const std::string &aXml, const std::string &aNome) {
  QRegularExpression re(QString("<(?:\\w+:)?%1(?:\\s[^>]*)?>([\\s\\S]*?)</(?:\\w+:)?%1>")
                            .arg(QString::fromStdString(aNome)));
  auto m = re.match(QString::fromStdString(aXml));
  return m.hasMatch() ? m.captured(1).toStdString() : std::string();
}

// Returns text for each kind of failure, including a missing element or an unloadable schema, so
// only "" means valid.
std::string ErrosEsquema(const std::string &aXml, const std::string &aRaiz,
                         const std::string &aArquivoXsd) {
  doIniciarBibliotecas();
  xmlDocPtr doc = xmlReadMemory(aXml.data(), (int)aXml.size(), nullptr, "UTF-8", XML_PARSE_NONET);
  if (!doc) return "XML malformado";
  std::function<xmlNodePtr(xmlNodePtr)> achar = [&](xmlNodePtr n) -> xmlNodePtr {
    for (; n; n = n->next) {
      if (n->type == XML_ELEMENT_NODE && aRaiz == (const char *)n->name) return n;
      if (xmlNodePtr f = achar(n->children)) return f;
    }
    return nullptr;
  };
  xmlNodePtr no = achar(xmlDocGetRootElement(doc));
  if (!no) {
    xmlFreeDoc(doc);
    return "elemento " + aRaiz + " ausente";
  }
  // Validation starts at a document's root, so the element is copied out of its SOAP envelope;
  // reconciling then declares the namespaces it had inherited.
  xmlDocPtr iso = xmlNewDoc((const xmlChar *)"1.0");
  xmlNodePtr copia = xmlDocCopyNode(no, iso, 1);
  xmlDocSetRootElement(iso, copia);
  xmlReconciliateNs(iso, copia);
  std::string caminho = std::string(VELARIX_RESOURCES_DIR "/Schemas/NFe/") + aArquivoXsd;
  xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt(caminho.c_str());
  xmlSchemaPtr s = xmlSchemaParse(p);
  xmlSchemaFreeParserCtxt(p);
  std::string erros;
  if (!s)
    erros = "schema " + aArquivoXsd + " não carregou";
  else {
    xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
    xmlSchemaSetValidStructuredErrors(
        v,
        [](void *d, xmlErrorPtr e) {
          if (e && e->message) *static_cast<std::string *>(d) += e->message;
        },
        &erros);
    // Nonzero covers invalid content and internal errors; the fallback text keeps a silent failure
    // from looking valid.
    if (xmlSchemaValidateDoc(v, iso) != 0 && erros.empty()) erros = "inválido";
    xmlSchemaFreeValidCtxt(v);
    xmlSchemaFree(s);
  }
  xmlFreeDoc(iso);
  xmlFreeDoc(doc);
  return erros;
}

// Verifies with the separate xmlsec1 program. If it cannot run or exceeds 30 seconds the result is
// false and aSaida is left untouched.
bool IsAssinaturaValidaXmlsec1(const QString &aArquivo, const QString &aElementoId,
                               const QString &aCaPem, QString *aSaida) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("xmlsec1"),
          {QStringLiteral("--verify"), QStringLiteral("--trusted-pem"), aCaPem,
           QStringLiteral("--id-attr:Id"), aElementoId, aArquivo});
  if (!p.waitForFinished(30000)) return false;
  if (aSaida) *aSaida = QString::fromUtf8(p.readAll());
  // Both checks are needed, as the exit code means nothing after a crash.
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
