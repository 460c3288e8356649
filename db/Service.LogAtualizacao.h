// TServiceLogAtualizacao: the table "TB_LOG_VERSAO" of applied upgrade versions. Rows are
// only ever added; the newest by DATA_ATUALIZACAO is the database's current version.
#pragma once

#include "db/Conexao.Interfaces.h"

class TServiceLogAtualizacao {
public:
  static bool IsTabelaExiste(const QString &aTabela, iConexaoPtr aConexao = nullptr);
  static void doCriaTabelaLog(iConexaoPtr aConexao = nullptr);
  // Records aVersao with the server's current time stamp for both columns.
  static void doInsert(const QString &aVersao, iConexaoPtr aConexao = nullptr);
  static bool IsVersaoExiste(const QString &aVersao, iConexaoPtr aConexao = nullptr);
  static QString UltimaVersaoNoBanco(iConexaoPtr aConexao = nullptr);
  // The creation statement as the program has always written it.
  static QString SqlCriaTabelaLog();
};
