// Scratch program folder + update-server stand-in for the updater tests: the stand-in
// (tools/update-sim/servidor.py) serves a temporary folder on 127.0.0.1; descriptors are
// signed with the stand-in's test key through its signing script.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class TSistemaAtualizacao;

struct TAmbienteAtualizacao {
  QTemporaryDir Pasta;    // program folder
  QTemporaryDir Servidor; // served folder
  std::unique_ptr<QProcess> Processo;
  QString Url;            // http://127.0.0.1:port/
  QStringList Relatorio;  // report lines of the last engine
  QStringList Mensagens;  // progress texts
  QString Reiniciado;     // program the engine restarted

  TAmbienteAtualizacao();
  ~TAmbienteAtualizacao();

  // Folder of this program on the server.
  QString PastaSistema() const;
  // Writes a file under the program's server folder.
  void doPublica(const QString &aNome, const QByteArray &aDados) const;
  // Writes the descriptor and signs it (aChave: private key, default the test key).
  void doPublicaDescritor(const QString &aTexto, const QString &aChave = QString()) const;
  // A file of the program folder.
  QString Arquivo(const QString &aNome) const;
  QByteArray Le(const QString &aArquivo) const;
  void Grava(const QString &aArquivo, const QByteArray &aDados) const;
  // An engine for product aSistema on this folder and server, hooks recording here.
  std::shared_ptr<TSistemaAtualizacao> doMotor(const QString &aSistema = QStringLiteral("Orvento"));

  static QString ChaveTeste();
  static QString ChavePublicaTeste();
  static QString Sha256(const QByteArray &aDados);
  // A zip of aEntradas (name -> content); aLinks lists names stored as symbolic links.
  static QByteArray doZip(const QMap<QString, QByteArray> &aEntradas,
                          const QStringList &aLinks = {});
};
