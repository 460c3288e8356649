#include "registers/Service.Cadastro.h"

#include "core/Helper.Excecao.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Helper.DataSet.h"
#include "db/Service.Geral.h"
#include "db/Tabela.Memoria.h"

#include <QRegularExpression>

iConexaoPtr TServiceCadastro::Conexao(iConexaoPtr aConexao) {
  return aConexao ? aConexao : dmDados()->fConexao;
}

iDatasetPtr TServiceCadastro::Novo(iConexaoPtr aConexao) {
  return TFactoryDataset::New()->Connection(Conexao(aConexao));
}

QString TServiceCadastro::doCondicaoLike(const QString &aColuna, const QString &aParametro,
                                         iConexaoPtr aConexao) {
  if (Conexao(aConexao)->TipoBanco() == TTipoBanco::tbFirebird)
    return aColuna + QStringLiteral(" LIKE CAST(:") + aParametro + QStringLiteral(" AS VARCHAR(1000))");
  return aColuna + QStringLiteral(" LIKE :") + aParametro;
}

QString TServiceCadastro::doPadraoLike(const QString &aTermo) {
  return QStringLiteral("%") + aTermo + QStringLiteral("%");
}

QString TServiceCadastro::Texto(TTabelaMemoria *aCDS, const QString &aCampo) {
  const TCampo *campo = aCDS->FindField(aCampo);
  if (!campo || campo->IsNulo()) return QString();
  return campo->AsString().trimmed();
}

QString TServiceCadastro::Digitos(const QString &aTexto) {
  QString r;
  for (const QChar c : aTexto)
    if (c.isDigit()) r += c;
  return r;
}

void TServiceCadastro::doMarcaChave(TTabelaMemoria *aCDS, const QString &aChave) {
  if (TCampo *campo = aCDS->FindField(aChave)) campo->doDefineMarcas(mcChave);
}

void TServiceCadastro::doCarregaCampos(const QString &aTabela, const QString &aChave,
                                       TTabelaMemoria *aCDS, iConexaoPtr aConexao) {
  Novo(aConexao)->Select(QStringLiteral("*"))->From(aTabela)->Where(QStringLiteral("1<>1"))->OpenSQL(aCDS);
  doMarcaChave(aCDS, aChave);
}

void TServiceCadastro::doCarregaPorChave(const QString &aTabela, const QString &aChave,
                                         const QVariant &aValor, TTabelaMemoria *aCDS,
                                         iConexaoPtr aConexao) {
  auto ds = Novo(aConexao)->Select(QStringLiteral("*"))->From(aTabela)->Where(aChave + " = :CHAVE");
  if (aValor.typeId() == QMetaType::QString)
    ds->ParamString(QStringLiteral("CHAVE"), aValor.toString());
  else
    ds->ParamInteger(QStringLiteral("CHAVE"), aValor.toLongLong());
  ds->OpenSQL(aCDS);
  doMarcaChave(aCDS, aChave);
}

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

namespace {
bool IsEscrito(const TCampo *aCampo, const QStringList &aSomenteLeitura) {
  return aCampo->IsSomenteEscritaWhere() && !aSomenteLeitura.contains(aCampo->Nome(), Qt::CaseInsensitive);
}
} // namespace

QVariant TServiceCadastro::doGravar(TTabelaMemoria *aCDS, const QString &aTabela,
                                    const QString &aChave, TRegraChave aRegra,
                                    const QStringList &aSomenteLeitura, const QStringList &aSempre,
                                    iConexaoPtr aConexao) {
  // The statement is built from the edit buffer; the row is posted only once the database
  // took it, so a refused write leaves the row as it was being typed.
  const iConexaoPtr conexao = Conexao(aConexao);
  TCampo *chave = aCDS->FieldByName(aChave);
  const bool novo = aCDS->IsInserindo();
  if (!novo && !aCDS->IsEditando()) aCDS->Edit();
  QString sql;
  TParametros parametros;
  if (novo) {
    if (aRegra == TRegraChave::rcProximoNumero)
      chave->doAtribui(TServiceGeral::doMaiorValorCampoInteiro(aTabela, aChave, conexao) + 1);
    else if (aRegra == TRegraChave::rcBanco)
      chave->doAtribui(-1);
    QString colunas, valores;
    for (int i = 0; i < aCDS->QtdeCampos(); ++i) {
      const TCampo *campo = aCDS->Campo(i);
      const bool ehChave = campo == chave;
      if (ehChave ? aRegra == TRegraChave::rcBanco : !IsEscrito(campo, aSomenteLeitura)) continue;
      if (campo->IsNulo()) continue;
      colunas += campo->Nome() + ", ";
      valores += ":" + campo->Nome() + ", ";
      parametros << THelperDataSet::doParametroDoCampo(campo);
    }
    colunas.chop(2);
    valores.chop(2);
    sql = "INSERT INTO " + aTabela + "(" + colunas + ")VALUES(" + valores + ")";
  } else {
    QString atribuicoes;
    for (int i = 0; i < aCDS->QtdeCampos(); ++i) {
      TCampo *campo = aCDS->Campo(i);
      if (campo == chave || !IsEscrito(campo, aSomenteLeitura)) continue;
      if (!aSempre.contains(campo->Nome(), Qt::CaseInsensitive) &&
          !THelperDataSet::doUsaCampoNoUpdate(campo))
        continue;
      atribuicoes += campo->Nome() + " = :" + campo->Nome() + ", ";
      TParametro p = THelperDataSet::doParametroDoCampo(campo);
      if (campo->IsNulo()) p.Tipo = TTipoParametro::tpVariant;
      parametros << p;
    }
    if (!atribuicoes.isEmpty()) {
      atribuicoes.chop(2);
      sql = "UPDATE " + aTabela + " SET " + atribuicoes + " WHERE " + aChave + " = :" + aChave;
      TParametro p;
      p.Nome = aChave;
      p.Valor = chave->ValorAntigo().isValid() && !chave->ValorAntigo().isNull() ? chave->ValorAntigo()
                                                                                 : chave->Valor();
      p.Tipo = chave->IsTexto() ? TTipoParametro::tpString : TTipoParametro::tpInteger;
      parametros << p;
    }
  }
  if (!sql.isEmpty()) TFactoryDataset::New()->Connection(conexao)->Sql(sql)->SetParams(parametros)->ExecSQL();
  if (novo && aRegra == TRegraChave::rcBanco)
    chave->doAtribui(TServiceGeral::doMaiorValorCampoInteiro(aTabela, aChave, conexao));
  const QVariant valorChave = chave->Valor();
  aCDS->Post();
  aCDS->doConfirmaAlteracoes();
  return valorChave;
}

void TServiceCadastro::doClonar(TTabelaMemoria *aOrigem, TTabelaMemoria *aDestino) {
  TServiceGeral::doClonarRegistro(aOrigem, aDestino);
}
