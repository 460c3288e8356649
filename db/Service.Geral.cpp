/*
 * Static shortcuts over the query builder: except for row cloning, a call resolves its connection,
 * fills a new dataset object and runs it at once, keeping no state between calls. The existence
 * checks turn the row count of a catalogue query into a boolean. Commands pass through the dialect
 * translation before they run, while a query opened into a table is sent as written. Row cloning
 * works on memory tables alone and leaves the new row pending.
 */
#include "db/Service.Geral.h"

#include "db/Banco.Dialeto.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"

namespace {
// dmDados() is called only when no connection was given, so a caller that passes its own does not
// touch the data module.
iConexaoPtr Conexao(const iConexaoPtr &aConexao) {
  return aConexao ? aConexao : dmDados()->fConexao;
}
} // namespace

bool TServiceGeral::IsCampoExisteNaTabela(const QString &aTabela, const QString &aCampo,
                                          iConexaoPtr aConexao) {
  const iConexaoPtr conexao = Conexao(aConexao);
  // The dialect gives separate clauses here, not a whole statement, and both names are bound
  // exactly as received, without the toUpper() of the two checks below.
  const auto consulta = TDialeto::doConsultaCampoExiste(conexao->TipoBanco());
  return TFactoryDataset::New()
             ->Connection(conexao)
             ->Select(consulta.Select)
             ->From(consulta.From)
             ->Where(consulta.Where)
             ->ParamString(QStringLiteral("TABELA"), aTabela)
             ->ParamString(QStringLiteral("CAMPO"), aCampo)
             ->ToCount() > 0;
}

bool TServiceGeral::IsTabelaExiste(const QString &aTabela, iConexaoPtr aConexao) {
  const iConexaoPtr conexao = Conexao(aConexao);
  return TFactoryDataset::New()
             ->Connection(conexao)
             ->Sql(TDialeto::doConsultaTabelaExiste(conexao->TipoBanco()))
             ->ParamString(QStringLiteral("TABELA"), aTabela.toUpper())
             ->ToCount() > 0;
}

bool TServiceGeral::IsIndiceExiste(const QString &aIndice, iConexaoPtr aConexao) {
  const iConexaoPtr conexao = Conexao(aConexao);
  return TFactoryDataset::New()
             ->Connection(conexao)
             ->Sql(TDialeto::doConsultaIndiceExiste(conexao->TipoBanco()))
             ->ParamString(QStringLiteral("INDICE"), aIndice.toUpper())
             ->ToCount() > 0;
}

// Whether the column is already there is not tested here; IsCampoExisteNaTabela answers that
// beforehand.
void TServiceGeral::doCriaCampoTabela(const QString &aSql, iConexaoPtr aConexao) {
  doExecSQL(aSql, aConexao);
}

void TServiceGeral::doExecSQL(const QString &aSQL, iConexaoPtr aConexao) {
  const iConexaoPtr conexao = Conexao(aConexao);
  // Translation depends on the kind of database that will run the command, so the connection is
  // resolved first.
  const QString sql = TDialeto::doTraduzComando(aSQL, conexao->TipoBanco());
  TFactoryDataset::New()->Connection(conexao)->Sql(sql)->ExecSQL();
}

void TServiceGeral::doOpenConsulta(const QString &aSQL, TTabelaMemoria *aCDS,
                                   iConexaoPtr aConexao) {
  TFactoryDataset::New()->Connection(Conexao(aConexao))->Sql(aSQL)->OpenSQL(aCDS);
}

// The names are joined into the text because identifiers cannot be bound as parameters. COALESCE
// turns the null MAX of an empty table into 0.
qlonglong TServiceGeral::doMaiorValorCampoInteiro(const QString &aTabela, const QString &aCampo,
                                                  iConexaoPtr aConexao) {
  return TFactoryDataset::New()
      ->Connection(Conexao(aConexao))
      ->Select("COALESCE(MAX(" + aCampo + "), 0)")
      ->From(aTabela)
      ->ToResultInteger();
}

void TServiceGeral::doClonarRegistro(TTabelaMemoria *ACDSOrigen, TTabelaMemoria *ACDSDestino) {
  // Append posts any row still pending in the destination. The new row is left in insert state, so
  // the caller must Post or Cancel it, and every copied field counts as assigned, nulls included.
  ACDSDestino->Append();
  for (int i = 0; i < ACDSOrigen->QtdeCampos(); ++i) {
    const TCampo *origem = ACDSOrigen->Campo(i);
    if (TCampo *destino = ACDSDestino->FindField(origem->Nome()))
      destino->doAtribui(origem->Valor());
  }
}

bool TServiceGeral::IsEmpresaSimplesNacional(int aIdEmpresa, iConexaoPtr aConexao) {
  const qlonglong crt = TFactoryDataset::New()
                            ->Connection(Conexao(aConexao))
                            ->Select(QStringLiteral("CRT"))
                            ->From(QStringLiteral("TB_EMPRESA"))
                            ->Where(QStringLiteral("ID_EMPRESA = :ID"))
                            ->ParamInteger(QStringLiteral("ID"), aIdEmpresa)
                            ->ToResultInteger();
  // Codes 1 and 4 both count; any other value, 0 included, gives false.
  return crt == 1 || crt == 4;
}
