/*
 * Builds search conditions with bound patterns and attaches them to a statement under
 * construction. The plain path makes one placeholder per column and joins the comparisons with OR;
 * doAplica then adds the text and the parameters in the same order. The normalized path instead
 * rewrites the column expression in SQL and the term in C++, so that both sides meet without
 * accents or case differences. Both paths depend on the database kind, so the kind given must be
 * that of the connection that runs the query.
 */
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
  // The empty condition is what doAplica recognises through IsVazia, leaving the statement
  // untouched. Column names are checked only after this point.
  if (termo.isEmpty() || aColunas.isEmpty()) return condicao;
  QStringList partes;
  for (int i = 0; i < aColunas.size(); ++i) {
    const TColunaPesquisa &coluna = aColunas[i];
    if (coluna.Expressao.trimmed().isEmpty())
      throw EVelarix(QStringLiteral("Coluna de pesquisa sem nome !"));
    // Numbering starts at 1 and follows the column list. Two conditions in one statement need
    // different prefixes, because a repeated name is bound as one and the same placeholder.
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
    // For the term "abc" in mpContem mode the pattern "%abc%" has 5 characters, giving
    // CAST(:PESQUISA_1 AS VARCHAR(5)).
    if (aTipo == TTipoBanco::tbFirebird)
      marcador = QStringLiteral("CAST(%1 AS VARCHAR(%2))").arg(marcador).arg(padrao.size());
    partes << coluna.Expressao + operador + marcador;
    condicao.Parametros << TParametro{nome, TTipoParametro::tpString, padrao};
  }
  // The parentheses keep the OR list together when it follows another condition with AND; without
  // them a match in the second column would bypass the caller's own filter.
  condicao.Sql = '(' + partes.join(QStringLiteral(" OR ")) + ')';
  return condicao;
}

namespace {
// Accented letters and their plain form, lower and upper case: every one the database can
// take, or (SQLite, whose parser takes about 28 nested calls) the letters of Portuguese.
QList<QPair<QString, QChar>> doMontaLetras(bool aSoPortugues) {
  QList<QPair<QString, QChar>> l;
  const QList<QPair<QString, QChar>> grupos =
      aSoPortugues ? QList<QPair<QString, QChar>>{{QStringLiteral("áàâã"), 'A'},
                                                  {QStringLiteral("éê"), 'E'},
                                                  {QStringLiteral("í"), 'I'},
                                                  {QStringLiteral("óôõ"), 'O'},
                                                  {QStringLiteral("úü"), 'U'},
                                                  {QStringLiteral("ç"), 'C'}}
                   : QList<QPair<QString, QChar>>{
                         {QStringLiteral("áàâãä"), 'A'}, {QStringLiteral("éèêë"), 'E'},
                         {QStringLiteral("íìîï"), 'I'},  {QStringLiteral("óòôõö"), 'O'},
                         {QStringLiteral("úùûü"), 'U'},  {QStringLiteral("ç"), 'C'},
                         {QStringLiteral("ñ"), 'N'}};
  for (const auto &[acentuadas, simples] : grupos)
    for (const QChar c : acentuadas) {
      l << qMakePair(QString(c), simples.toLower());
      l << qMakePair(QString(c.toUpper()), simples);
    }
  return l;
}
} // namespace

QString THelperPesquisa::doExpressaoNormalizada(const QString &aExpressao, TTipoBanco aTipo) {
  static const QList<QPair<QString, QChar>> todas = doMontaLetras(false);
  static const QList<QPair<QString, QChar>> portugues = doMontaLetras(true);
  const bool sqlite = aTipo == TTipoBanco::tbSQLite;
  QString expressao = aExpressao;
  // SQL Server needs the N prefix to read a literal as Unicode; without it, accented letters pass
  // through the database's code page.
  const QString prefixo = aTipo == TTipoBanco::tbSQLServer ? QStringLiteral("N") : QString();
  // Each pass wraps the expression built so far. The four values go into one arg() call, so a
  // percent sign inside the expression is not taken for a place marker.
  for (const auto &[acentuada, simples] : sqlite ? portugues : todas)
    expressao = QStringLiteral("REPLACE(%1, %2'%3', '%4')")
                    .arg(expressao, prefixo, acentuada, QString(simples));
  // SQLite's LIKE already ignores the case of ASCII letters (and its UPPER folds no others).
  return sqlite ? expressao : QStringLiteral("UPPER(%1)").arg(expressao);
}

// Decomposition splits an accented letter into its base letter and a combining mark, and the marks
// are then dropped: "ação" becomes "ACAO". Wildcards in the term pass unchanged.
QString THelperPesquisa::doTermoNormalizado(const QString &aTermo) {
  QString r;
  for (const QChar c : aTermo.normalized(QString::NormalizationForm_D))
    if (c.category() != QChar::Mark_NonSpacing) r += c;
  return r.toUpper();
}

QString THelperPesquisa::doCondicaoLikeNormalizada(const QString &aExpressao,
                                                   const QString &aParametro, TTipoBanco aTipo) {
  // The pattern is not known here, so Firebird gets a fixed size instead of the exact one used by
  // doMontaCondicao. aParametro comes without its colon.
  const QString marcador = aTipo == TTipoBanco::tbFirebird
                               ? QStringLiteral("CAST(:%1 AS VARCHAR(1000))").arg(aParametro)
                               : ':' + aParametro;
  return doExpressaoNormalizada(aExpressao, aTipo) + QStringLiteral(" LIKE ") + marcador;
}

// Does not trim or test for an empty term: that gives "%%", which matches every value that is not
// null.
QString THelperPesquisa::doPadraoNormalizado(const QString &aTermo) {
  return '%' + doTermoNormalizado(aTermo) + '%';
}

iDatasetPtr THelperPesquisa::doAplica(const iDatasetPtr &aDataset,
                                      const TCondicaoPesquisa &aCondicao, bool aComWhere) {
  if (aCondicao.IsVazia()) return aDataset;
  if (aComWhere)
    aDataset->Where(aCondicao.Sql);
  else
    aDataset->WhereAdd(QStringLiteral("AND ") + aCondicao.Sql);
  // Runs after the text was added and in placeholder order, as positional binding requires.
  for (const TParametro &p : aCondicao.Parametros)
    aDataset->ParamString(p.Nome, p.Valor.toString());
  return aDataset;
}

iDatasetPtr THelperPesquisa::doAplica(const iDatasetPtr &aDataset,
                                      const QList<TColunaPesquisa> &aColunas, const QString &aTermo,
                                      bool aComWhere) {
  // The program's kind is only the fallback, for a query without a driver or a driver of a kind
  // not listed; otherwise the driver of this query decides the dialect.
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
