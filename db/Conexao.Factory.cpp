/*
 * Turns the settings section into a ready but still closed connection. New reads the kind and
 * engine numbers, checks them, and passes the other values through the chained setters of the Qt
 * connection. On the way a relative database file name is resolved against the folder of the
 * settings file, and doCaminhoParaIni does the reverse when a path is to be stored. Both path
 * methods take that folder from the same THelperIni call, so they must change together.
 */
#include "db/Conexao.Factory.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "db/Conexao.Qt.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

// With a blank server, Firebird "velarix.fdb" has a dot and is joined to the folder,
// "host/3051:/dados/a.fdb" matches the server pattern and stays, and "velarix" has neither slash
// nor dot and stays as a possible alias.
QString TFactoryConexao::doCaminhoBanco(const QString &aDatabase, TTipoBanco aTipo,
                                        const QString &aServidor) {
  const QString banco = aDatabase.trimmed();
  if (banco.isEmpty() || QDir::isAbsolutePath(banco)) return aDatabase;
  if (aTipo != TTipoBanco::tbSQLite && aTipo != TTipoBanco::tbFirebird) return aDatabase;
  if (aTipo == TTipoBanco::tbFirebird) {
    // "host:path" or "host/port:path" reaches a server; a drive letter is one character.
    static const QRegularExpression servidor(QStringLiteral("^[^/\\\\:]{2,}(/\\d+)?:"));
    if (!aServidor.trimmed().isEmpty() || servidor.match(banco).hasMatch()) return aDatabase;
    // A bare name may be an alias of the server's configuration: only a file is taken.
    if (!banco.contains(QLatin1Char('/')) && !banco.contains(QLatin1Char('.'))) return aDatabase;
  }
  return QDir::cleanPath(
      QFileInfo(THelperIni::doCaminhoArquivo(QString())).absoluteDir().filePath(banco));
}

QString TFactoryConexao::doCaminhoParaIni(const QString &aArquivo) {
  const QDir pasta = QFileInfo(THelperIni::doCaminhoArquivo(QString())).absoluteDir();
  const QString relativo = pasta.relativeFilePath(QFileInfo(aArquivo).absoluteFilePath());
  // A leading ".." means the file lies outside the folder, and an absolute result means no
  // relative path exists, as between two Windows drives. With folder /app, /app/dados/a.fdb gives
  // dados/a.fdb, while /srv/a.fdb stays as given.
  if (relativo.startsWith(QStringLiteral("..")) || QDir::isAbsolutePath(relativo)) return aArquivo;
  return relativo;
}

iConexaoPtr TFactoryConexao::New() {
  const QString secao = QStringLiteral("CONEXAO");
  const int tipoBanco = THelperIni::doLeInteger(secao, QStringLiteral("TIPO_BANCO"), 0);
  const int tipoEngine = THelperIni::doLeInteger(secao, QStringLiteral("TIPO_ENGINE"), 0);
  // The range is checked before the cast, so the switches over TTipoBanco further on receive one
  // of its five values.
  if (tipoBanco < 0 || tipoBanco > 4)
    throw EVelarix(QStringLiteral("Tipo de banco de dados %1 não suportado !").arg(tipoBanco));
  Banco::doDefineTipoBanco(static_cast<TTipoBanco>(tipoBanco));
  Banco::doDefineTipoEngine(tipoEngine);
  if (tipoEngine == 3 || tipoEngine == 4)
    throw EVelarix(QStringLiteral("Componente de Acesso RESTDW não implementado !"));
  if (tipoEngine < 0 || tipoEngine > 4)
    throw EVelarix(QStringLiteral("Componente de Acesso %1 não implementado !").arg(tipoEngine));

  // The setters only store values. LerParametros has to stay last in the chain because it copies
  // them to the Qt connection.
  return TConexaoQt::New(static_cast<TTipoBanco>(tipoBanco))
      ->DataBase(doCaminhoBanco(THelperIni::doLeString(secao, QStringLiteral("Database")),
                                static_cast<TTipoBanco>(tipoBanco),
                                THelperIni::doLeString(secao, QStringLiteral("Servidor"))))
      ->User(THelperIni::doLeString(secao, QStringLiteral("User_name")))
      ->Password(THelperIni::doLeString(secao, QStringLiteral("Password")))
      ->Porta(THelperIni::doLeString(secao, QStringLiteral("Porta")))
      ->Server(THelperIni::doLeString(secao, QStringLiteral("Servidor")))
      ->Driver(THelperIni::doLeString(secao, QStringLiteral("Driver")))
      ->LerParametros();
}
