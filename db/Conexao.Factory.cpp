#include "db/Conexao.Factory.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "db/Conexao.Qt.h"

iConexaoPtr TFactoryConexao::New() {
  const QString secao = QStringLiteral("CONEXAO");
  const int tipoBanco = THelperIni::doLeInteger(secao, QStringLiteral("TIPO_BANCO"), 0);
  const int tipoEngine = THelperIni::doLeInteger(secao, QStringLiteral("TIPO_ENGINE"), 0);
  if (tipoBanco < 0 || tipoBanco > 4)
    throw EVelarix(QStringLiteral("Tipo de banco de dados %1 não suportado !").arg(tipoBanco));
  Banco::doDefineTipoBanco(static_cast<TTipoBanco>(tipoBanco));
  Banco::doDefineTipoEngine(tipoEngine);
  if (tipoEngine == 3 || tipoEngine == 4)
    throw EVelarix(QStringLiteral("Componente de Acesso RESTDW não implementado !"));
  if (tipoEngine < 0 || tipoEngine > 4)
    throw EVelarix(QStringLiteral("Componente de Acesso %1 não implementado !").arg(tipoEngine));

  return TConexaoQt::New(static_cast<TTipoBanco>(tipoBanco))
      ->DataBase(THelperIni::doLeString(secao, QStringLiteral("Database")))
      ->User(THelperIni::doLeString(secao, QStringLiteral("User_name")))
      ->Password(THelperIni::doLeString(secao, QStringLiteral("Password")))
      ->Porta(THelperIni::doLeString(secao, QStringLiteral("Porta")))
      ->Server(THelperIni::doLeString(secao, QStringLiteral("Servidor")))
      ->Driver(THelperIni::doLeString(secao, QStringLiteral("Driver")))
      ->LerParametros();
}
