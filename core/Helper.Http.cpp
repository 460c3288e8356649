/*
 * Runs one blocking HTTP(S) transfer on a libcurl handle that is created for the call and freed at
 * its end, so no setting carries over between requests. Executar copies the request into handle
 * options, and curl_easy_perform then calls doRecebe for body data and doProgresso for progress.
 * Both reach the request and the answer through one TContexto on Executar's stack. Transport
 * errors are thrown, while an HTTP error such as 404 comes back as a normal answer in Status.
 */
#include "core/Helper.Http.h"

#include "core/Helper.Excecao.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {
struct TContexto {
  THttpResposta *Resposta = nullptr;
  const THttpRequisicao *Requisicao = nullptr;
  // Tells a body over the size cap apart from other failures, since libcurl reports just a generic
  // write error.
  bool Excedeu = false;
};

// Checks the cap before appending, so Corpo cannot grow past TamanhoMaximo: with a cap of 100 and
// 90 bytes held, 10 more fit and 11 do not. Returning fewer bytes than were offered makes libcurl
// stop the transfer.
size_t doRecebe(char *aDados, size_t aTamanho, size_t aN, void *aUser) {
  auto *ctx = static_cast<TContexto *>(aUser);
  const size_t n = aTamanho * aN;
  if (ctx->Resposta->Corpo.size() + qint64(n) > ctx->Requisicao->TamanhoMaximo) {
    ctx->Excedeu = true;
    return 0;
  }
  ctx->Resposta->Corpo.append(aDados, qsizetype(n));
  return n;
}

// A nonzero result makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK, which Executar
// reports as a cancellation.
int doProgresso(void *aUser, curl_off_t aTotal, curl_off_t aRecebido, curl_off_t, curl_off_t) {
  auto *ctx = static_cast<TContexto *>(aUser);
  if (ctx->Requisicao->Progresso && !ctx->Requisicao->Progresso(aRecebido, aTotal)) return 1;
  return 0;
}

void doIniciaCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using ListaPtr = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
} // namespace

THttpResposta THttpCliente::Executar(const THttpRequisicao &aRequisicao) {
  doIniciaCurl();
  CurlPtr curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) throw EVelarix(QStringLiteral("Não foi possível iniciar o cliente HTTP."));
  THttpResposta resposta;
  TContexto ctx{&resposta, &aRequisicao, false};
  const QByteArray url = aRequisicao.Url.toUtf8();
  // libcurl keeps only a pointer to this list, so it must live until the transfer ends.
  ListaPtr cabecalhos(nullptr, &curl_slist_free_all);
  for (const auto &c : aRequisicao.Cabecalhos) {
    const QByteArray linha = c.first + ": " + c.second;
    cabecalhos.reset(curl_slist_append(cabecalhos.release(), linha.constData()));
  }
  char erro[CURL_ERROR_SIZE] = {0};
  CURL *h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erro);
  // Keeps libcurl from using signals for time-outs, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  const QByteArray ca = aRequisicao.ArquivoCA.toUtf8();
  if (!ca.isEmpty()) curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
  // Every request ends: the caller's time-out, or a five-minute cap when none is given.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                   long(aRequisicao.TimeoutMs > 0 ? aRequisicao.TimeoutMs : 300000));
  // Connecting gets the caller's limit but at most 30 seconds: 5000 stays 5000, while 120000 and 0
  // both give 30000.
  curl_easy_setopt(
      h, CURLOPT_CONNECTTIMEOUT_MS,
      long(aRequisicao.TimeoutMs > 0 ? std::min(aRequisicao.TimeoutMs, 30000) : 30000));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &doRecebe);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &doProgresso);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, aRequisicao.Progresso ? 0L : 1L);
  if (cabecalhos) curl_easy_setopt(h, CURLOPT_HTTPHEADER, cabecalhos.get());
  const QByteArray metodo = aRequisicao.Metodo.toUpper().toLatin1();
  if (metodo == "POST" || !aRequisicao.Corpo.isEmpty()) {
    // The body is not copied; it stays valid because aRequisicao outlives the call. The explicit
    // size below lets it contain zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, aRequisicao.Corpo.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(aRequisicao.Corpo.size()));
  }
  // Changes only the verb, so a PUT with a body still uses the POST fields set above.
  if (metodo != "GET" && metodo != "POST")
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, metodo.constData());

  const CURLcode rc = curl_easy_perform(h);
  // Must come before the rc test, which would report the refused chunk as an ordinary failure.
  if (ctx.Excedeu)
    throw EVelarix(QStringLiteral("A resposta de %1 excede o tamanho máximo de %2 bytes.")
                       .arg(aRequisicao.Url)
                       .arg(aRequisicao.TamanhoMaximo));
  if (rc != CURLE_OK) {
    const QString detalhe =
        erro[0] ? QString::fromUtf8(erro) : QString::fromUtf8(curl_easy_strerror(rc));
    if (rc == CURLE_OPERATION_TIMEDOUT)
      throw EVelarix(
          QStringLiteral("Tempo esgotado ao acessar %1: %2").arg(aRequisicao.Url, detalhe));
    if (rc == CURLE_ABORTED_BY_CALLBACK)
      throw EVelarix(QStringLiteral("Transferência cancelada: %1").arg(aRequisicao.Url));
    throw EVelarix(QStringLiteral("Falha ao acessar %1: %2").arg(aRequisicao.Url, detalhe));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  resposta.Status = int(status);
  // The text belongs to the handle, so it is copied before the handle is freed.
  char *tipo = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &tipo) == CURLE_OK && tipo)
    resposta.TipoConteudo = QString::fromLatin1(tipo);
  return resposta;
}

THttpResposta THttpCliente::Get(const QString &aUrl, int aTimeoutMs) {
  THttpRequisicao req;
  req.Url = aUrl;
  req.TimeoutMs = aTimeoutMs;
  return Executar(req);
}
