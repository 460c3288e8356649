// Runs the makers' service stand-in (velarix-api-sim) as a child process for a test:
// answers from tests/fixtures/api (or another folder) on a free loopback port. Tests of
// other folders may include it; their target needs the compile definition VELARIX_API_SIM
// with $<TARGET_FILE:velarix-api-sim> and a dependency on that target.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

class TApiSim {
public:
  // Starts the stand-in and waits for its "pronto PORT" line. Failures go to Erro().
  bool doIniciar(const QString &aDados = QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/api")) {
    fProcesso.start(
        QStringLiteral(VELARIX_API_SIM),
        {QStringLiteral("--dados"), aDados, QStringLiteral("--porta"), QStringLiteral("0")});
    if (!fProcesso.waitForStarted(10000)) {
      fErro = fProcesso.errorString();
      return false;
    }
    const QString pronto = doLinha();
    if (!pronto.startsWith(QStringLiteral("pronto "))) {
      fErro = pronto + QString::fromUtf8(fProcesso.readAllStandardError());
      return false;
    }
    fUrl = QStringLiteral("http://127.0.0.1:") + pronto.mid(7);
    return true;
  }

  ~TApiSim() {
    if (fProcesso.state() == QProcess::NotRunning) return;
    fProcesso.terminate();
    if (!fProcesso.waitForFinished(10000)) {
      fProcesso.kill();
      fProcesso.waitForFinished(5000);
    }
  }

  // Base address to put in PARAMETROS/URL_API.
  const QString &Url() const { return fUrl; }
  const QString &Erro() const { return fErro; }

  // The next line the stand-in printed, such as "pedido GET /config/smtp". The stand-in
  // prints a request before it answers, so after a finished request its line is there.
  QString doLinha() {
    while (!fProcesso.canReadLine()) {
      if (!fProcesso.waitForReadyRead(10000)) return QStringLiteral("<sem linha>");
    }
    return QString::fromUtf8(fProcesso.readLine()).trimmed();
  }

private:
  QProcess fProcesso;
  QString fUrl;
  QString fErro;
};
