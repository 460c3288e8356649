// A small blocking HTTP(S) client over libcurl for the makers' service, downloads and the
// updater: GET with a time-out, TLS verification always on (TLS 1.2 or newer), a size cap
// on the answer. Transport failures raise EVelarix with a Portuguese text.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

struct THttpResposta {
  int Status = 0;
  QByteArray Corpo;
  QString TipoConteudo;
};

struct THttpRequisicao {
  QString Url;
  QString Metodo = QStringLiteral("GET");
  QByteArray Corpo;
  QList<QPair<QByteArray, QByteArray>> Cabecalhos;
  int TimeoutMs = 30000;             // 0 = no limit set by the caller (a 5-minute cap still applies)
  qint64 TamanhoMaximo = 64 << 20;   // answers larger than this fail
  QString ArquivoCA;                 // extra trusted CA bundle (tests, private servers)
  // Progress of a download: received bytes, total (0 when unknown). Return false to abort.
  std::function<bool(qint64, qint64)> Progresso;
};

class THttpCliente {
public:
  static THttpResposta Executar(const THttpRequisicao &aRequisicao);
  static THttpResposta Get(const QString &aUrl, int aTimeoutMs = 30000);
};
