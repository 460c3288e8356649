/*
 * Creates, fills and reads the log table of applied versions. The table has to exist before a
 * version is inserted or looked up, so IsTabelaExiste and doCriaTabelaLog come first. Those two go
 * through TServiceGeral and get its upper-casing and dialect translation; the insert and the
 * lookups send their own SQL directly.
 */
#include "db/Service.LogAtualizacao.h"

#include "db/Banco.Dialeto.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Service.Geral.h"

namespace {
iConexaoPtr Conexao(const iConexaoPtr &aConexao) {
  return aConexao ? aConexao : dmDados()->fConexao;
}
} // namespace

QString TServiceLogAtualizacao::SqlCriaTabelaLog() {
  // The table has no key or unique constraint, so a repeated version is not refused;
  // IsVersaoExiste tells beforehand whether it is logged.
  return QStringLiteral(" CREATE TABLE TB_LOG_VERSAO(   versao varchar(50),          "
                        "data_lancamento timestamp,   data_atualizacao timestamp );");
}

bool TServiceLogAtualizacao::IsTabelaExiste(const QString &aTabela, iConexaoPtr aConexao) {
  return TServiceGeral::IsTabelaExiste(aTabela, Conexao(aConexao));
}

void TServiceLogAtualizacao::doCriaTabelaLog(iConexaoPtr aConexao) {
  TServiceGeral::doExecSQL(SqlCriaTabelaLog(), Conexao(aConexao));
}

void TServiceLogAtualizacao::doInsert(const QString &aVersao, iConexaoPtr aConexao) {
  // The version is bound, not spliced, so a quote in it cannot change the statement.
  TFactoryDataset::New()
      ->Connection(Conexao(aConexao))
      ->Sql(QStringLiteral("INSERT INTO TB_LOG_VERSAO (VERSAO, DATA_LANCAMENTO, DATA_ATUALIZACAO) "
                           "VALUES (:VERSAO, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)"))
      ->ParamString(QStringLiteral("VERSAO"), aVersao)
      ->ExecSQL();
}

bool TServiceLogAtualizacao::IsVersaoExiste(const QString &aVersao, iConexaoPtr aConexao) {
  // An empty version is answered without a query or a connection.
  if (aVersao.isEmpty()) return false;
  return TFactoryDataset::New()
             ->Connection(Conexao(aConexao))
             ->Sql(QStringLiteral("SELECT VERSAO FROM TB_LOG_VERSAO WHERE VERSAO = :VERSAO"))
             ->ParamString(QStringLiteral("VERSAO"), aVersao)
             ->ToCount() > 0;
}

// Ordering goes by the time of the upgrade, not by the version text: if 1.9 is logged after 1.10,
// the result is 1.9. A null version is read as empty text.
QString TServiceLogAtualizacao::UltimaVersaoNoBanco(iConexaoPtr aConexao) {
  return TFactoryDataset::New()
      ->Connection(Conexao(aConexao))
      ->Select(
          QStringLiteral("COALESCE(VERSAO, '') FROM TB_LOG_VERSAO ORDER BY DATA_ATUALIZACAO DESC"))
      ->Limit(1)
      ->ToResultString();
}
