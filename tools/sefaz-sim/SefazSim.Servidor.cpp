// The TLS/HTTP side of the stand-in: one thread per connection, one request per connection.
#include "tools/sefaz-sim/SefazSim.h"

#include <arpa/inet.h>
#include <libxml/parser.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmlsec.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// Tested before a further read, so dados can exceed this by up to one 16 KiB buffer.
const size_t kMaxCabecalho = 64 * 1024;
// Compared with the announced Content-Length before the body is read, so a larger message is
// answered with 413 without being buffered.
const size_t kMaxCorpo = 4 * 1024 * 1024;

std::string Minusculas(std::string s) {
  for (auto &c : s)
    c = (char)std::tolower((unsigned char)c);
  return s;
}

// SSL_write takes an int and may accept fewer bytes than offered, so the loop advances by what was
// written. Empty data returns true without a write.
bool EscreverTudo(SSL *aSsl, const std::string &aDados) {
  size_t enviado = 0;
  while (enviado < aDados.size()) {
    int n = SSL_write(aSsl, aDados.data() + enviado, (int)(aDados.size() - enviado));
    if (n <= 0) return false;
    enviado += (size_t)n;
  }
  return true;
}

const char *Razao(int aStatus) {
  switch (aStatus) {
  case 200:
    return "OK";
  case 400:
    return "Bad Request";
  case 404:
    return "Not Found";
  case 413:
    return "Payload Too Large";
  case 500:
    return "Internal Server Error";
  default:
    return "Status";
  }
}

// Runs on a thread of its own and owns aSocket: each return after the TLS object is created goes
// through fechar, which releases both.
void doAtenderConexao(TSefazSim *aSim, SSL_CTX *aCtx, int aSocket) {
  // After 30 seconds without progress a blocked read or write fails, so a silent client cannot
  // hold the thread forever.
  timeval limite{30, 0};
  setsockopt(aSocket, SOL_SOCKET, SO_RCVTIMEO, &limite, sizeof limite);
  setsockopt(aSocket, SOL_SOCKET, SO_SNDTIMEO, &limite, sizeof limite);
  SSL *ssl = SSL_new(aCtx);
  SSL_set_fd(ssl, aSocket);
  // Must run exactly once per connection. The TLS close notice is sent just after an answer; the
  // failure paths drop the socket without it.
  auto fechar = [&](bool aEducado) {
    if (aEducado) SSL_shutdown(ssl);
    SSL_free(ssl);
    close(aSocket);
  };
  if (SSL_accept(ssl) <= 0) {
    ERR_clear_error();
    fechar(false);
    return;
  }
  std::string dados;
  char buf[16384];
  size_t fimCabecalho = std::string::npos;
  // A read may bring the header in pieces or together with part of the body, so the search is
  // repeated after each append.
  while ((fimCabecalho = dados.find("\r\n\r\n")) == std::string::npos) {
    if (dados.size() > kMaxCabecalho) return fechar(false);
    int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) return fechar(false);
    dados.append(buf, (size_t)n);
  }
  std::string cabecalho = dados.substr(0, fimCabecalho);
  std::string corpo = dados.substr(fimCabecalho + 4);
  std::string metodo, caminho;
  size_t tamanho = 0;
  bool continuar = false;
  size_t pos = 0, linhaN = 0;
  // The last header line has no line break left, so fim becomes the size and pos ends beyond it,
  // which stops the loop.
  while (pos <= cabecalho.size()) {
    size_t fim = cabecalho.find("\r\n", pos);
    if (fim == std::string::npos) fim = cabecalho.size();
    std::string linha = cabecalho.substr(pos, fim - pos);
    if (linhaN++ == 0) {
      auto e1 = linha.find(' '), e2 = linha.find(' ', e1 + 1);
      if (e1 == std::string::npos || e2 == std::string::npos) return fechar(false);
      metodo = linha.substr(0, e1);
      caminho = linha.substr(e1 + 1, e2 - e1 - 1);
    } else {
      auto dp = linha.find(':');
      std::string nome = Minusculas(linha.substr(0, dp));
      std::string valor = dp == std::string::npos ? "" : linha.substr(dp + 1);
      while (!valor.empty() && valor.front() == ' ')
        valor.erase(0, 1);
      // Text that is not a number gives 0, and the body is then taken as empty.
      if (nome == "content-length") tamanho = std::strtoull(valor.c_str(), nullptr, 10);
      if (nome == "expect" && Minusculas(valor) == "100-continue") continuar = true;
    }
    pos = fim + 2;
  }
  TSimResposta r;
  // Decided before 100 Continue is sent, so a client that waits for it is not invited to send an
  // oversized body.
  if (tamanho > kMaxCorpo) {
    r.StatusHttp = 413;
    r.ContentType = "text/plain";
    r.Corpo = "Mensagem muito grande\n";
  } else {
    if (continuar && corpo.size() < tamanho && !EscreverTudo(ssl, "HTTP/1.1 100 Continue\r\n\r\n"))
      return fechar(false);
    while (corpo.size() < tamanho) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return fechar(false);
      corpo.append(buf, (size_t)n);
    }
    // Drops bytes received beyond Content-Length, so the handler sees exactly the announced body.
    corpo.resize(tamanho);
    r = aSim->doAtender(metodo, caminho, corpo);
  }
  // doAtender has already returned and released its lock, so the wait delays this connection
  // alone.
  if (r.EsperaMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(r.EsperaMs));
  if (r.Acao == TSimResposta::raFechar) return fechar(false);
  std::string resposta = "HTTP/1.1 " + std::to_string(r.StatusHttp) + " " + Razao(r.StatusHttp) +
                         "\r\nContent-Type: " + r.ContentType +
                         "\r\nContent-Length: " + std::to_string(r.Corpo.size()) +
                         "\r\nConnection: close\r\n\r\n" + r.Corpo;
  EscreverTudo(ssl, resposta);
  fechar(true);
}

} // namespace

// The order matters: the XML libraries come up before the schemas are parsed, and the socket is
// bound before the services file is written, since its addresses carry the real port.
void TSefazSim::doPreparar() {
  xmlInitParser();
  if (xmlSecInit() < 0 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
    throw std::runtime_error("Falha ao iniciar a biblioteca de assinatura XML");
  doCarregarEsquemas();

  SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
  fSslCtx = ctx;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(ctx, fConfig.Certificado.c_str()) != 1)
    throw std::runtime_error("Certificado do servidor inválido: " + fConfig.Certificado);
  if (SSL_CTX_use_PrivateKey_file(ctx, fConfig.Chave.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1)
    throw std::runtime_error("Chave do servidor inválida: " + fConfig.Chave);
  if (SSL_CTX_load_verify_locations(ctx, fConfig.CaClientes.c_str(), nullptr) != 1)
    throw std::runtime_error("CA dos clientes inválida: " + fConfig.CaClientes);
  // This list is only the hint sent to clients for choosing a certificate; the verification uses
  // the locations loaded above.
  SSL_CTX_set_client_CA_list(ctx, SSL_load_client_CA_file(fConfig.CaClientes.c_str()));
  // Without the second flag a client that presents no certificate would still complete the
  // handshake.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);

  fSocket = socket(AF_INET, SOCK_STREAM, 0);
  int um = 1;
  setsockopt(fSocket, SOL_SOCKET, SO_REUSEADDR, &um, sizeof um);
  sockaddr_in end{};
  end.sin_family = AF_INET;
  end.sin_port = htons((uint16_t)fConfig.Porta);
  end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fSocket, (sockaddr *)&end, sizeof end) != 0 || listen(fSocket, 64) != 0)
    throw std::runtime_error("Não foi possível escutar em 127.0.0.1:" +
                             std::to_string(fConfig.Porta));
  // With a configured port of 0 the system picks a free one, so the real port is read back.
  socklen_t tam = sizeof end;
  getsockname(fSocket, (sockaddr *)&end, &tam);
  fPorta = ntohs(end.sin_port);

  doCarregarEstado();
  doEscreverServicos();
}

void TSefazSim::doExecutar() {
  while (!fParar) {
    // The 200 ms limit lets the loop notice fParar even when no client connects.
    pollfd p{fSocket, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    int cliente = accept(fSocket, nullptr, nullptr);
    if (cliente < 0) continue;
    // The detached thread keeps using this object and its TLS context, so both must outlive the
    // connections.
    std::thread(doAtenderConexao, this, (SSL_CTX *)fSslCtx, cliente).detach();
  }
}
