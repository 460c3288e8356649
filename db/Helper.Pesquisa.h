// THelperPesquisa: the condition a register's search builds from the term typed in its list
// window. The term never becomes part of the statement text: each column gets its own
// placeholder, and the pattern ('%' + term + '%', or term + '%' for a prefix) is bound as
// a string parameter, so quotes, semicolons or comment marks in a term are just letters.
// '%' and '_' typed by the operator stay wildcards, as they always were in these searches.
//
//   const TCondicaoPesquisa c = THelperPesquisa::doMontaCondicao(
//       {{"RAZAO_SOCIAL"}, {"CNPJ", TModoPesquisa::mpPrefixo}}, aTermo);
//   auto ds = TFactoryDataset::New()->Connection(con)->Select("*")->From("TB_PESSOA")
//                 ->Where("ID_EMPRESA = :ID_EMPRESA")->ParamInteger("ID_EMPRESA", id);
//   THelperPesquisa::doAplica(ds, c, /*aComWhere=*/false); // appends "AND (...)"
// or, in the dialect of ds's own connection:
//   THelperPesquisa::doAplica(ds, {{"RAZAO_SOCIAL"}, {"CNPJ", TModoPesquisa::mpPrefixo}}, aTermo);
//   ds->OrderAsc("RAZAO_SOCIAL")->OpenSQL(aCDS);
#pragma once

#include "db/Dataset.Interfaces.h"

#include <QList>
#include <QString>

enum class TModoPesquisa {
  mpContem,  // LIKE '%term%'
  mpPrefixo, // LIKE 'term%' (code columns)
  mpIgual    // = term
};

struct TColunaPesquisa {
  TColunaPesquisa(const QString &aExpressao, TModoPesquisa aModo = TModoPesquisa::mpContem)
      : Expressao(aExpressao), Modo(aModo) {}
  TColunaPesquisa(const char *aExpressao, TModoPesquisa aModo = TModoPesquisa::mpContem)
      : Expressao(QString::fromUtf8(aExpressao)), Modo(aModo) {}
  QString Expressao; // a column or an expression over columns ("UPPER(EMAIL)")
  TModoPesquisa Modo = TModoPesquisa::mpContem;
};

struct TCondicaoPesquisa {
  QString Sql;            // "(COL1 LIKE :PESQUISA_1 OR COL2 LIKE :PESQUISA_2)", empty for no term
  TParametros Parametros; // one string parameter per column, in placeholder order
  bool IsVazia() const { return Sql.isEmpty(); }
};

class THelperPesquisa {
public:
  // Empty (no condition) when the term is empty after trimming blanks, so that clearing
  // the search field lists every row. aPrefixo names the placeholders (PESQUISA_1 ...).
  // Firebird gives a parameter compared with a column that column's size, and a longer
  // pattern then fails while the rows are fetched; there the placeholder is cast to the
  // pattern's own size. aTipo defaults to the program's database kind.
  static TCondicaoPesquisa doMontaCondicao(const QList<TColunaPesquisa> &aColunas,
                                           const QString &aTermo,
                                           const QString &aPrefixo = QStringLiteral("PESQUISA"));
  static TCondicaoPesquisa doMontaCondicao(const QList<TColunaPesquisa> &aColunas,
                                           const QString &aTermo, TTipoBanco aTipo,
                                           const QString &aPrefixo = QStringLiteral("PESQUISA"));
  // Adds the condition to a statement being built: "WHERE (...)" when aComWhere, otherwise
  // "AND (...)" after the caller's own WHERE; then its parameters. Parameters the caller
  // adds later must belong to placeholders that come after this condition in the text.
  static iDatasetPtr doAplica(const iDatasetPtr &aDataset, const TCondicaoPesquisa &aCondicao,
                              bool aComWhere = true);
  // Searches that ignore letter case and accents ("alfa" finds "ALFA", "acao" finds
  // "AÇÃO"): the column side goes through doExpressaoNormalizada, the bound term through
  // doTermoNormalizado. Portable over every database kind: accented letters of either case
  // are replaced one by one, then UPPER (on SQLite, whose UPPER and LIKE fold ASCII letters
  // only and whose parser takes few nested calls: the Portuguese letters, and LIKE's own
  // folding).
  static QString doExpressaoNormalizada(const QString &aExpressao, TTipoBanco aTipo);
  static QString doTermoNormalizado(const QString &aTermo);
  // "EXPR LIKE :PARAM" with both sides normalized (Firebird: the parameter cast to a size
  // it can take); the pattern to bind is doPadraoNormalizado(term) ('%' + term + '%').
  static QString doCondicaoLikeNormalizada(const QString &aExpressao, const QString &aParametro,
                                           TTipoBanco aTipo);
  static QString doPadraoNormalizado(const QString &aTermo);
  // The same in one step, in the dialect of the database the query is attached to.
  static iDatasetPtr doAplica(const iDatasetPtr &aDataset, const QList<TColunaPesquisa> &aColunas,
                              const QString &aTermo, bool aComWhere = true);
};
