/*
 * Posts one request through libcurl and either returns status and body or throws
 * EOvraNFeException. EnviarHttp uses a fresh handle per call. While curl_easy_perform runs,
 * libcurl calls back into doPrepararSsl, which adds the extra CA certificates and the client
 * certificate to the OpenSSL context, and into doReceber, which fills the reply body. A failed
 * transfer passes through CodigoWindows, DescricaoErroTransporte and TextoErro to become the
 * exception text. Calls share the one-time libcurl initialisation and a mutex-guarded certificate
 * cache.
 */
#include "engine/ws/NFe.Http.h"

#include "engine/base/EOvraNFeException.h"

#include <QFile>
#include <QHash>

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

const qsizetype kMaxResposta = 16 * 1024 * 1024;

struct TLiberaX509 {
  void operator()(X509 *p) const { X509_free(p); }
};
using TX509 = std::unique_ptr<X509, TLiberaX509>;

// Certificates of a PEM bundle, read once per file. Entries OpenSSL cannot use (e.g. a key
// type it does not know) are skipped instead of failing the whole bundle.
const std::vector<TX509> &CertificadosDoArquivo(const QString &aArquivo) {
  // Held for the whole read, so two threads asking for the same file cannot both parse it.
  static std::mutex trava;
  // Entries are not removed or replaced, and each vector sits behind a shared_ptr, so the returned
  // reference stays valid after the lock is released, even if the hash later grows.
  static QHash<QString, std::shared_ptr<std::vector<TX509>>> cache;
  std::lock_guard<std::mutex> guarda(trava);
  auto &lista = cache[aArquivo];
  if (!lista) {
    // Stored before the file is opened: a missing or unreadable file is cached as an empty list
    // and is not tried again while the process runs.
    lista = std::make_shared<std::vector<TX509>>();
    QFile f(aArquivo);
    if (f.open(QIODevice::ReadOnly)) {
      const QByteArray dados = f.readAll();
      const QByteArray inicio = "-----BEGIN CERTIFICATE-----";
      const QByteArray fim = "-----END CERTIFICATE-----";
      qsizetype pos = 0;
      while ((pos = dados.indexOf(inicio, pos)) >= 0) {
        const qsizetype final = dados.indexOf(fim, pos);
        // A begin marker with no end marker after it means a truncated file; the certificates
        // already read are kept.
        if (final < 0) break;
        const QByteArray pem = dados.mid(pos, final + fim.size() - pos) + '\n';
        pos = final + fim.size();
        // The BIO reads straight from pem without copying, so pem must outlive it.
        BIO *bio = BIO_new_mem_buf(pem.constData(), (int)pem.size());
        X509 *cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        if (!cert) continue;
        // A get0 call lends the key, which still belongs to the certificate, so it is not freed
        // here.
        EVP_PKEY *chave = X509_get0_pubkey(cert);
        if (!chave) {
          X509_free(cert);
          continue;
        }
        lista->emplace_back(cert);
      }
    }
  }
  return *lista;
}

// Runs inside curl_easy_perform, on the context libcurl has just prepared, so these certificates
// add to the ones libcurl loaded. aReq is the pointer given as CURLOPT_SSL_CTX_DATA. OpenSSL takes
// its own references to the certificates and the key, so the cache and the caller keep theirs.
CURLcode doPrepararSsl(CURL *, void *aCtx, void *aReq) {
  auto *req = static_cast<const TRequisicaoHttp *>(aReq);
  auto *ctx = static_cast<SSL_CTX *>(aCtx);
  X509_STORE *store = SSL_CTX_get_cert_store(ctx);
  for (const QString &arquivo : {req->ArquivoICPBrasil, req->ArquivoCAExtra}) {
    if (arquivo.isEmpty()) continue;
    for (const auto &cert : CertificadosDoArquivo(arquivo))
      X509_STORE_add_cert(store, cert.get());
  }
  // With only one of the two set, the connection goes ahead without a client certificate. The
  // certificate goes in before the key because OpenSSL then checks that they match; a mismatch
  // aborts the transfer and ends up as 12157.
  if (req->Certificado && req->Chave) {
    if (SSL_CTX_use_certificate(ctx, req->Certificado) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, req->Chave) != 1)
      return CURLE_SSL_CERTPROBLEM;
  }
  return CURLE_OK;
}

size_t doReceber(char *aDados, size_t aTam, size_t aN, void *aDestino) {
  auto *corpo = static_cast<QByteArray *>(aDestino);
  const size_t n = aTam * aN;
  // Returning fewer bytes than were offered makes libcurl stop with a write error. CodigoWindows
  // has no case for that, so an oversized answer is reported as 12175 with libcurl's own text.
  if (corpo->size() + (qsizetype)n > kMaxResposta) return 0;
  corpo->append(aDados, (qsizetype)n);
  return n;
}

int CodigoWindows(CURLcode aCodigo) {
  switch (aCodigo) {
  case CURLE_OPERATION_TIMEDOUT:
    return 12002;
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_RESOLVE_PROXY:
    return 12007;
  case CURLE_COULDNT_CONNECT:
    return 12029;
  case CURLE_PEER_FAILED_VERIFICATION:
    return 12045;
  case CURLE_SSL_CERTPROBLEM:
  case CURLE_SSL_CIPHER:
  case CURLE_SSL_ENGINE_NOTFOUND:
  case CURLE_SSL_ENGINE_SETFAILED:
  case CURLE_SSL_CACERT_BADFILE:
    return 12157;
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR:
  case CURLE_GOT_NOTHING:
    return 12030;
  default:
    return 12175; // "a security error" of the same family: unknown failure
  }
}

// Sets the minimum and the maximum to the same version, which pins the connection to it: with
// LT_TLSv1_2 a server offering only 1.3 is refused. Other values leave the range to libcurl.
long VersaoTls(TSSLType aTipo) {
  switch (aTipo) {
  case TSSLType::LT_TLSv1:
    return (long)CURL_SSLVERSION_TLSv1_0 | (long)CURL_SSLVERSION_MAX_TLSv1_0;
  case TSSLType::LT_TLSv1_1:
    return (long)CURL_SSLVERSION_TLSv1_1 | (long)CURL_SSLVERSION_MAX_TLSv1_1;
  case TSSLType::LT_TLSv1_2:
    return (long)CURL_SSLVERSION_TLSv1_2 | (long)CURL_SSLVERSION_MAX_TLSv1_2;
  case TSSLType::LT_TLSv1_3:
    return (long)CURL_SSLVERSION_TLSv1_3 | (long)CURL_SSLVERSION_MAX_TLSv1_3;
  default:
    return CURL_SSLVERSION_DEFAULT;
  }
}

struct TLiberaCurl {
  void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct TLiberaLista {
  void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

// The first three lines have a fixed layout because callers search them. A time-out before any
// answer starts "Erro Interno: 12002", then "Erro HTTP: 0". The description and the body are
// appended outside the format string, so a percent sign in them has no effect.
QString TextoErro(int aInterno, long aHttp, const QString &aURL, const QString &aDescricao,
                  const QByteArray &aCorpo) {
  return QString::asprintf("Erro Interno: %d\r\nErro HTTP: %ld\r\nURL: %s", aInterno, aHttp,
                           aURL.toUtf8().constData()) +
         QStringLiteral("\r\n") + aDescricao + QStringLiteral("\r\n") + QString::fromUtf8(aCorpo);
}

} // namespace

// Has no text for 12175, the catch-all of CodigoWindows; EnviarHttp relies on that empty result to
// fall back to libcurl's message.
QString DescricaoErroTransporte(int aCodigo) {
  switch (aCodigo) {
  case 12002:
    return QStringLiteral("TimeOut de Requisição");
  case 12007:
    return QStringLiteral("O nome do servidor não pode ser resolvido");
  case 12029:
    return QStringLiteral("Conexão com o Servidor falhou");
  case 12030:
    return QStringLiteral("A conexão com o servidor foi redefinida ou encerrada, ou um protocolo "
                          "SSL incompatível foi encontrado");
  case 12031:
    return QStringLiteral("A conexão com o servidor foi redefinida");
  case 12045:
    return QStringLiteral("Certificado raiz não é confiável pelo provedor de confiança");
  case 12057:
    return QStringLiteral("Revogação do Certificado não pode ser verificada porque o servidor de "
                          "revogação está offline");
  case 12157:
    return QStringLiteral("Erro relacionado ao Canal Seguro");
  default:
    return {};
  }
}

TRespostaHttp EnviarHttp(const TRequisicaoHttp &aReq) {
  static std::once_flag inicio;
  // curl_global_init must finish before the first handle is created; call_once makes concurrent
  // first calls wait for it.
  std::call_once(inicio, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, TLiberaCurl> curl(curl_easy_init());
  if (!curl) throw EOvraNFeException(QStringLiteral("Erro ao iniciar o cliente HTTP"));
  CURL *c = curl.get();
  TRespostaHttp r;
  char erro[CURL_ERROR_SIZE] = {0};
  const QByteArray url = aReq.URL.toUtf8();
  curl_slist *cab = nullptr;
  cab = curl_slist_append(cab, ("Content-Type: " + aReq.ContentType.toUtf8()).constData());
  if (!aReq.SoapAction.isEmpty())
    cab = curl_slist_append(cab, ("SOAPAction: \"" + aReq.SoapAction.toUtf8() + "\"").constData());
  // A header name with no value removes the header. Otherwise libcurl may send "Expect:
  // 100-continue" with larger bodies and pause for the server's go-ahead.
  cab = curl_slist_append(cab, "Expect:");
  std::unique_ptr<curl_slist, TLiberaLista> cabecalhos(cab);

  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying the body, so aReq.Corpo must stay unchanged until
  // the transfer ends. The explicit size below spares it from searching for a terminating zero.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, aReq.Corpo.constData());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t)aReq.Corpo.size());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, cab);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The time-out the user sets is the longest the whole exchange may take: connecting,
  // sending and waiting for the answer together.
  const long timeout = aReq.TimeOut > 0 ? aReq.TimeOut : 5000;
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, VersaoTls(aReq.SSLType));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, doPrepararSsl);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &aReq);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, doReceber);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.Corpo);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
  QByteArray proxy, proxyUser;
  if (!aReq.ProxyHost.isEmpty()) {
    proxy = (aReq.ProxyHost +
             (aReq.ProxyPort.isEmpty() ? QString() : QLatin1Char(':') + aReq.ProxyPort))
                .toUtf8();
    curl_easy_setopt(c, CURLOPT_PROXY, proxy.constData());
    if (!aReq.ProxyUser.isEmpty()) {
      proxyUser = (aReq.ProxyUser + QLatin1Char(':') + aReq.ProxyPass).toUtf8();
      curl_easy_setopt(c, CURLOPT_PROXYUSERPWD, proxyUser.constData());
    }
  }
  const CURLcode codigo = curl_easy_perform(c);
  // Read before the error check so that the exception can show a status that arrived before the
  // failure; it is 0 when none did.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.StatusHttp);
  if (codigo != CURLE_OK) {
    const int interno = CodigoWindows(codigo);
    QString descricao = DescricaoErroTransporte(interno);
    if (descricao.isEmpty())
      descricao = QString::fromUtf8(erro[0] ? erro : curl_easy_strerror(codigo));
    throw EOvraNFeException(TextoErro(interno, r.StatusHttp, aReq.URL, descricao, r.Corpo));
  }
  // Redirects are not followed, so a 302 also ends up here. Internal code 0 tells the reader that
  // the transport itself worked.
  if (aReq.VerificarStatus && (r.StatusHttp < 200 || r.StatusHttp > 202))
    throw EOvraNFeException(TextoErro(0, r.StatusHttp, aReq.URL, QString(), r.Corpo));
  return r;
}
