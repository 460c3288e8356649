// velarix-api-sim: a stand-in of the makers' service for tests. A small HTTP/1.1 server on
// loopback that answers the four resources the program asks for from files of one folder:
//
//   GET /sistema/current-date            sistema/current-date.txt, or today as dd/MM/yyyy
//   GET /cnpj/find/{cnpj}/{c}/{a}         cnpj/{cnpj}.json, 404 when there is none
//   GET /config/smtp                      config/smtp.json
//   GET /tributacao/cclasstrib            tributacao/cclasstrib.json
//   GET /ws/{cep}/json/  /v1/{cep}        cep/viacep/{cep}.json, cep/opencep/{cep}.json
//
// A file "<answer file>.status" beside an answer holds another status code to send with
// it (500, 204 ...). Any other path is 404, any other method 405.
//
// Usage: velarix-api-sim --dados DIR [--porta N]   (N = 0 or absent: any free port)
// Prints "pronto PORT" once listening and "pedido METHOD PATH" for every request, so a
// test can tell what the program asked for. Runs until terminated.
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QUrl>

namespace {

constexpr qsizetype TAMANHO_MAXIMO_PEDIDO = 64 * 1024;

QTextStream &Saida() {
  static QTextStream saida(stdout);
  return saida;
}

struct TResposta {
  int Status = 404;
  QByteArray Corpo;
  QByteArray Tipo = "application/json; charset=utf-8";
};

QByteArray TextoStatus(int aStatus) {
  switch (aStatus) {
  case 200:
    return "OK";
  case 204:
    return "No Content";
  case 400:
    return "Bad Request";
  case 404:
    return "Not Found";
  case 405:
    return "Method Not Allowed";
  case 431:
    return "Request Header Fields Too Large";
  case 500:
    return "Internal Server Error";
  case 503:
    return "Service Unavailable";
  default:
    return "Status";
  }
}

class TApiSim : public QObject {
public:
  explicit TApiSim(const QString &aDados) : fDados(aDados) {
    connect(&fServidor, &QTcpServer::newConnection, this, &TApiSim::doNovaConexao);
  }

  bool doEscutar(quint16 aPorta) { return fServidor.listen(QHostAddress::LocalHost, aPorta); }
  quint16 Porta() const { return fServidor.serverPort(); }
  QString Erro() const { return fServidor.errorString(); }

private:
  void doNovaConexao() {
    while (QTcpSocket *socket = fServidor.nextPendingConnection()) {
      connect(socket, &QTcpSocket::disconnected, this, [this, socket] { fBuffers.remove(socket); });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { doLer(socket); });
    }
  }

  void doLer(QTcpSocket *aSocket) {
    QByteArray &buffer = fBuffers[aSocket];
    buffer += aSocket->readAll();
    const qsizetype fim = buffer.indexOf("\r\n\r\n");
    if (fim < 0) {
      if (buffer.size() > TAMANHO_MAXIMO_PEDIDO) doResponder(aSocket, TResposta{431, {}, {}});
      return;
    }
    const QByteArray linha = buffer.left(buffer.indexOf("\r\n"));
    fBuffers.remove(aSocket);

    const QList<QByteArray> partes = linha.split(' ');
    if (partes.size() != 3) {
      doResponder(aSocket, TResposta{400, {}, {}});
      return;
    }
    const QByteArray metodo = partes[0];
    QByteArray alvo = partes[1];
    const qsizetype interrogacao = alvo.indexOf('?');
    if (interrogacao >= 0) alvo.truncate(interrogacao);
    Saida() << "pedido " << metodo << ' ' << alvo << Qt::endl;

    if (metodo != "GET") {
      doResponder(aSocket, TResposta{405, {}, {}});
      return;
    }
    doResponder(aSocket, doResponde(alvo));
  }

  TResposta doResponde(const QByteArray &aAlvo) const {
    // Split before decoding, so an encoded "/" inside the CNPJ stays inside its segment.
    const QList<QByteArray> segmentos = aAlvo.split('/');
    QStringList caminho;
    for (const QByteArray &s : segmentos)
      caminho << QUrl::fromPercentEncoding(s);

    if (caminho == QStringList{QString(), "sistema", "current-date"}) {
      const QString arquivo = fDados + QStringLiteral("/sistema/current-date.txt");
      if (QFileInfo::exists(arquivo)) return doArquivo(arquivo);
      return TResposta{200, QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toUtf8(),
                       "text/plain; charset=utf-8"};
    }
    if (caminho == QStringList{QString(), "config", "smtp"})
      return doArquivo(fDados + QStringLiteral("/config/smtp.json"));
    if (caminho == QStringList{QString(), "tributacao", "cclasstrib"})
      return doArquivo(fDados + QStringLiteral("/tributacao/cclasstrib.json"));
    // The public postal-code services, for the CEP look-up tests:
    //   GET /ws/{cep}/json/   cep/viacep/{cep}.json     (ViaCEP)
    //   GET /v1/{cep}         cep/opencep/{cep}.json    (OpenCEP)
    static const QRegularExpression cepValido(QStringLiteral("^[0-9]{8}$"));
    if (caminho.size() == 5 && caminho[1] == u"ws" && caminho[3] == u"json" &&
        caminho[4].isEmpty()) {
      if (!cepValido.match(caminho[2]).hasMatch()) return TResposta{400, {}, {}};
      return doArquivo(fDados + QStringLiteral("/cep/viacep/") + caminho[2] + QStringLiteral(".json"));
    }
    if (caminho.size() == 3 && caminho[1] == u"v1") {
      if (!cepValido.match(caminho[2]).hasMatch()) return TResposta{};
      return doArquivo(fDados + QStringLiteral("/cep/opencep/") + caminho[2] + QStringLiteral(".json"));
    }
    if (caminho.size() == 6 && caminho[1] == u"cnpj" && caminho[2] == u"find") {
      // Only letters and digits name a file: anything else is an unknown company.
      static const QRegularExpression cnpjValido(QStringLiteral("^[0-9A-Za-z]{1,20}$"));
      if (!cnpjValido.match(caminho[3]).hasMatch()) return TResposta{};
      return doArquivo(fDados + QStringLiteral("/cnpj/") + caminho[3] + QStringLiteral(".json"));
    }
    return TResposta{};
  }

  static TResposta doArquivo(const QString &aArquivo) {
    QFile arquivo(aArquivo);
    if (!arquivo.open(QIODevice::ReadOnly)) return TResposta{};
    TResposta resposta;
    resposta.Status = 200;
    resposta.Corpo = arquivo.readAll();
    if (!aArquivo.endsWith(QStringLiteral(".json"))) resposta.Tipo = "text/plain; charset=utf-8";

    QFile status(aArquivo + QStringLiteral(".status"));
    if (status.open(QIODevice::ReadOnly)) {
      bool ok = false;
      const int codigo = status.readAll().trimmed().toInt(&ok);
      if (ok && codigo >= 100 && codigo <= 599) resposta.Status = codigo;
    }
    return resposta;
  }

  void doResponder(QTcpSocket *aSocket, const TResposta &aResposta) {
    fBuffers.remove(aSocket);
    QByteArray texto = "HTTP/1.1 " + QByteArray::number(aResposta.Status) + ' ' +
                       TextoStatus(aResposta.Status) + "\r\n";
    if (!aResposta.Tipo.isEmpty()) texto += "Content-Type: " + aResposta.Tipo + "\r\n";
    texto += "Content-Length: " + QByteArray::number(aResposta.Corpo.size()) + "\r\n";
    texto += "Connection: close\r\n\r\n";
    texto += aResposta.Corpo;
    aSocket->write(texto);
    aSocket->disconnectFromHost();
  }

  QString fDados;
  QTcpServer fServidor;
  QHash<QTcpSocket *, QByteArray> fBuffers;
};

QString ValorOpcao(const QStringList &aArgs, const QString &aNome, const QString &aPadrao) {
  const qsizetype i = aArgs.indexOf(aNome);
  return i >= 0 && i + 1 < aArgs.size() ? aArgs[i + 1] : aPadrao;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  QTextStream erro(stderr);

  const QString dados = ValorOpcao(args, QStringLiteral("--dados"), QString());
  if (dados.isEmpty() || !QFileInfo(dados).isDir()) {
    erro << "uso: velarix-api-sim --dados PASTA [--porta N]" << Qt::endl;
    return 2;
  }
  bool ok = false;
  const int porta = ValorOpcao(args, QStringLiteral("--porta"), QStringLiteral("0")).toInt(&ok);
  if (!ok || porta < 0 || porta > 65535) {
    erro << "porta inválida" << Qt::endl;
    return 2;
  }

  TApiSim servidor(QDir(dados).absolutePath());
  if (!servidor.doEscutar(static_cast<quint16>(porta))) {
    erro << "não foi possível escutar: " << servidor.Erro() << Qt::endl;
    return 1;
  }
  Saida() << "pronto " << servidor.Porta() << Qt::endl;
  return app.exec();
}
