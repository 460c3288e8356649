#include "db/Helper.Pesquisa.h"

#include "core/Helper.Excecao.h"

#include <QSqlDriver>
#include <QSqlQuery>

TCondicaoPesquisa THelperPesquisa::doMontaCondicao(const QList<TColunaPesquisa> &aColunas,
                                                   const QString &aTermo, const QString &aPrefixo) {
  return doMontaCondicao(aColunas, aTermo, Banco::TipoBanco(), aPrefixo);
}

TCondicaoPesquisa THelperPesquisa::doMontaCondicao(const QList<TColunaPesquisa> &aColunas,
                                                   const QString &aTermo, TTipoBanco aTipo,
                                                   const QString &aPrefixo) {
  TCondicaoPesquisa condicao;
  const QString termo = aTermo.trimmed();
  if (termo.isEmpty() || aColunas.isEmpty()) return condicao;
  QStringList partes;
  for (int i = 0; i < aColunas.size(); ++i) {
    const TColunaPesquisa &coluna = aColunas[i];
    if (coluna.Expressao.trimmed().isEmpty())
      throw EVelarix(QStringLiteral("Coluna de pesquisa sem nome !"));
    const QString nome = QStringLiteral("%1_%2").arg(aPrefixo).arg(i + 1);
    QString padrao;
    QString operador;
    switch (coluna.Modo) {
    case TModoPesquisa::mpContem:
      operador = QStringLiteral(" LIKE ");
      padrao = '%' + termo + '%';
      break;
    case TModoPesquisa::mpPrefixo:
      operador = QStringLiteral(" LIKE ");
      padrao = termo + '%';
      break;
    case TModoPesquisa::mpIgual:
      operador = QStringLiteral(" = ");
      padrao = termo;
      break;
    }
    QString marcador = ':' + nome;
    if (aTipo == TTipoBanco::tbFirebird)
      marcador = QStringLiteral("CAST(%1 AS VARCHAR(%2))").arg(marcador).arg(padrao.size());
    partes << coluna.Expressao + operador + marcador;
    condicao.Parametros << TParametro{nome, TTipoParametro::tpString, padrao};
  }
  condicao.Sql = '(' + partes.join(QStringLiteral(" OR ")) + ')';
  return condicao;
}

iDatasetPtr THelperPesquisa::doAplica(const iDatasetPtr &aDataset,
                                      const TCondicaoPesquisa &aCondicao, bool aComWhere) {
  if (aCondicao.IsVazia()) return aDataset;
  if (aComWhere)
    aDataset->Where(aCondicao.Sql);
  else
    aDataset->WhereAdd(QStringLiteral("AND ") + aCondicao.Sql);
  for (const TParametro &p : aCondicao.Parametros)
    aDataset->ParamString(p.Nome, p.Valor.toString());
  return aDataset;
}

iDatasetPtr THelperPesquisa::doAplica(const iDatasetPtr &aDataset,
                                      const QList<TColunaPesquisa> &aColunas, const QString &aTermo,
                                      bool aComWhere) {
  TTipoBanco tipo = Banco::TipoBanco();
  if (const QSqlDriver *driver = aDataset->Dataset().driver()) {
    switch (driver->dbmsType()) {
    case QSqlDriver::Interbase:
      tipo = TTipoBanco::tbFirebird;
      break;
    case QSqlDriver::PostgreSQL:
      tipo = TTipoBanco::tbPostgreSQL;
      break;
    case QSqlDriver::SQLite:
      tipo = TTipoBanco::tbSQLite;
      break;
    case QSqlDriver::MySqlServer:
      tipo = TTipoBanco::tbMySQL;
      break;
    case QSqlDriver::MSSqlServer:
      tipo = TTipoBanco::tbSQLServer;
      break;
    default:
      break;
    }
  }
  return doAplica(aDataset, doMontaCondicao(aColunas, aTermo, tipo), aComWhere);
}
