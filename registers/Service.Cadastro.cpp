/*
 * Shared database steps for the register services: load a record by key or as an empty structure,
 * save it, delete it and build search conditions. Each operation takes an optional connection, and
 * an empty one falls back to the data module's. Records travel in a TTabelaMemoria supplied by the
 * caller, whose key field is marked after each load. Table and column names become part of the SQL
 * text, so they must come from the program; key values are bound as parameters.
 */
#include "registers/Service.Cadastro.h"

#include "core/Helper.Excecao.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Helper.DataSet.h"
#include "db/Helper.Pesquisa.h"
#include "db/Service.Geral.h"
#include "db/Tabela.Memoria.h"

#include <QRegularExpression>

iConexaoPtr TServiceCadastro::Conexao(iConexaoPtr aConexao) {
  return aConexao ? aConexao : dmDados()->fConexao;
}

// Each call gives a new dataset, so parameters from one statement do not carry over to the next.
iDatasetPtr TServiceCadastro::Novo(iConexaoPtr aConexao) {
  return TFactoryDataset::New()->Connection(Conexao(aConexao));
}

// The condition depends on the type of database behind the connection, so pass the connection on
// which the query will run.
QString TServiceCadastro::doCondicaoLike(const QString &aColuna, const QString &aParametro,
                                         iConexaoPtr aConexao) {
  // Letter case and accents do not matter: "alfa" finds "ALFA", "joao" finds "JOÃO".
  return THelperPesquisa::doCondicaoLikeNormalizada(aColuna, aParametro,
                                                    Conexao(aConexao)->TipoBanco());
}

// Gives the search value that goes with doCondicaoLike; take both from this pair so that column
// and term are normalized alike.
QString TServiceCadastro::doPadraoLike(const QString &aTermo) {
  return THelperPesquisa::doPadraoNormalizado(aTermo);
}

// A missing field, a null and a blank text all give an empty string, so the caller cannot tell
// them apart.
QString TServiceCadastro::Texto(TTabelaMemoria *aCDS, const QString &aCampo) {
  const TCampo *campo = aCDS->FindField(aCampo);
  if (!campo || campo->IsNulo()) return QString();
  return campo->AsString().trimmed();
}

// Keeps the digits in order and drops the rest: "12.345-6" gives "123456", and a text without
// digits gives an empty string.
QString TServiceCadastro::Digitos(const QString &aTexto) {
  QString r;
  for (const QChar c : aTexto)
    if (c.isDigit()) r += c;
  return r;
}

// Does nothing when the table has no such field.
void TServiceCadastro::doMarcaChave(TTabelaMemoria *aCDS, const QString &aChave) {
  if (TCampo *campo = aCDS->FindField(aChave)) campo->doDefineMarcas(mcChave);
}

void TServiceCadastro::doCarregaCampos(const QString &aTabela, const QString &aChave,
                                       TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  // The condition is never true, so no rows come back but the columns do, leaving aCDS ready to
  // receive a new record.
  Novo(aConexao)->Select(QStringLiteral("*"))->From(aTabela)->Where(QStringLiteral("1<>1"))->OpenSQL(aCDS);
  doMarcaChave(aCDS, aChave);
}

void TServiceCadastro::doCarregaPorChave(const QString &aTabela, const QString &aChave,
                                         const QVariant &aValor, TTabelaMemoria *aCDS,
                                         iConexaoPtr aConexao) {
  auto ds = Novo(aConexao)->Select(QStringLiteral("*"))->From(aTabela)->Where(aChave + " = :CHAVE");
  // The type of the QVariant decides the binding, so a text key must arrive as a QString. Other
  // types go through toLongLong, which gives 0 for a value that cannot be converted.
  if (aValor.typeId() == QMetaType::QString)
    ds->ParamString(QStringLiteral("CHAVE"), aValor.toString());
  else
    ds->ParamInteger(QStringLiteral("CHAVE"), aValor.toLongLong());
  ds->OpenSQL(aCDS);
  doMarcaChave(aCDS, aChave);
}

// Binds the key by the same type rule as doCarregaPorChave, but the caller chooses the placeholder
// name. A key that matches nothing deletes no row, and this is not reported.
void TServiceCadastro::doExcluirPorChave(const QString &aTabela, const QString &aChave,
                                         const QString &aParametro, const QVariant &aValor,
                                         iConexaoPtr aConexao) {
  auto ds = Novo(aConexao)->Sql("DELETE FROM " + aTabela + " WHERE " + aChave + " = :" + aParametro);
  if (aValor.typeId() == QMetaType::QString)
    ds->ParamString(aParametro, aValor.toString());
  else
    ds->ParamInteger(aParametro, aValor.toLongLong());
  ds->ExecSQL();
}

QVariant TServiceCadastro::doGravar(TTabelaMemoria *aCDS, const QString &aTabela,
                                    const QString &aChave, TRegraChave aRegra,
                                    const QStringList &aSomenteLeitura, const QStringList &aSempre,
                                    iConexaoPtr aConexao) {
  // A table that is only being browsed is put in edit mode, so callers may assign fields and save
  // or simply save.
  if (!aCDS->IsInserindo() && !aCDS->IsEditando()) aCDS->Edit();
  // Read before the save, because the test after it must know how the record started.
  const bool novo = aCDS->IsInserindo();
  QVariant chave = THelperRegistro::doGravar(aTabela, aCDS, aChave, aRegra, aConexao, aSomenteLeitura, aSempre);
  if (novo && aRegra == TRegraChave::rcBanco) {
    // The database numbered the row: the highest key is ours (one operator per database).
    chave = TServiceGeral::doMaiorValorCampoInteiro(aTabela, aChave, aConexao ? aConexao : Conexao(aConexao));
    TCampo *campo = aCDS->FieldByName(aChave);
    // The key obtained from the database is copied into the row in memory, so the caller can go on
    // editing the same record. If the highest key is 57, both the field and the return value
    // become 57.
    aCDS->Edit();
    campo->doAtribui(chave);
    aCDS->Post();
    aCDS->doConfirmaAlteracoes();
  }
  return chave;
}

// The source comes first and the destination second; swapping them would copy in the wrong
// direction.
void TServiceCadastro::doClonar(TTabelaMemoria *aOrigem, TTabelaMemoria *aDestino) {
  TServiceGeral::doClonarRegistro(aOrigem, aDestino);
}
