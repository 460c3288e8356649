// TServiceGeral: general database operations shared by every service and register,
// each building its own query object on dmDados()->fConexao (or on the connection given).
#pragma once

#include "db/Conexao.Interfaces.h"

class TTabelaMemoria;

class TServiceGeral {
public:
  // aTabela and aCampo in upper case; the catalogue query of the connection's kind.
  static bool IsCampoExisteNaTabela(const QString &aTabela, const QString &aCampo,
                                    iConexaoPtr aConexao = nullptr);
  static bool IsTabelaExiste(const QString &aTabela, iConexaoPtr aConexao = nullptr);
  static bool IsIndiceExiste(const QString &aIndice, iConexaoPtr aConexao = nullptr);
  static void doCriaCampoTabela(const QString &aSql, iConexaoPtr aConexao = nullptr);
  static void doExecSQL(const QString &aSQL, iConexaoPtr aConexao = nullptr);
  static void doOpenConsulta(const QString &aSQL, TTabelaMemoria *aCDS,
                             iConexaoPtr aConexao = nullptr);
  // COALESCE(MAX(aCampo), 0) over the whole table; aTabela and aCampo are program names.
  static qlonglong doMaiorValorCampoInteiro(const QString &aTabela, const QString &aCampo,
                                            iConexaoPtr aConexao = nullptr);
  // Appends a row to ACDSDestino with every field of ACDSOrigen's current row copied into
  // the field of the same name (fields missing in the destination are skipped).
  static void doClonarRegistro(TTabelaMemoria *ACDSOrigen, TTabelaMemoria *ACDSDestino);
  static bool IsEmpresaSimplesNacional(int aIdEmpresa, iConexaoPtr aConexao = nullptr);
};
