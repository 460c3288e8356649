// TDialeto: every difference between the database kinds lives here — row limits,
// concatenation, the catalogue queries behind "does this table/column exist", upsert,
// the types of the creation script and the translation of the Firebird statements the
// upgrades were written in. Callers never test the kind themselves.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QStringList>

class TDialeto {
public:
  // Row limit over a statement built so far: Firebird puts FIRST n after every SELECT,
  // SQL Server TOP n, the others append a " LIMIT n" line.
  static QString doLimita(const QString &aSql, int aLimite, TTipoBanco aTipo);
  // "(a||b) AS alias" or "CONCAT(a,b) AS alias".
  static QString doConcatenar(const QStringList &aValores, const QString &aApelido,
                              TTipoBanco aTipo);
  // A concatenation expression without alias: "(a || b)" or "CONCAT(a, b)".
  static QString doExpressaoConcatenacao(const QStringList &aValores, TTipoBanco aTipo);

  // The three clauses of the column-existence query (parameters :TABELA and :CAMPO, both
  // upper case); a row comes back when the column exists.
  struct TConsultaCatalogo {
    QString Select, From, Where;
  };
  static TConsultaCatalogo doConsultaCampoExiste(TTipoBanco aTipo);
  // Full statement with :TABELA that returns a row when a user table of that name exists.
  static QString doConsultaTabelaExiste(TTipoBanco aTipo);
  // The catalogue query that finds an index by name (parameter :INDICE, upper case).
  static QString doConsultaIndiceExiste(TTipoBanco aTipo);

  // UPDATE OR INSERT ... MATCHING in the kind's dialect, with ":COLUMN" placeholders in
  // the order of aColunas.
  static QString doUpsert(const QString &aTabela, const QStringList &aColunas,
                          const QStringList &aChaves, TTipoBanco aTipo);

  // The creation script of the kind: replaces the ${...} type markers.
  static QString doExpandeModelo(const QString &aModelo, TTipoBanco aTipo);
  // A statement written for Firebird, in the kind's dialect; empty when the kind has no
  // equivalent and nothing needs doing (SQLite does not enforce column sizes). The final
  // ";" is dropped.
  static QString doTraduzComando(const QString &aSql, TTipoBanco aTipo);
  // PostgreSQL answers unquoted names in lower case; result columns are upper-cased so
  // the program reads the same names on every kind.
  static bool IsNomesMinusculos(TTipoBanco aTipo) { return aTipo == TTipoBanco::tbPostgreSQL; }
  // Ask the server its product and version.
  static QString doConsultaVersao(TTipoBanco aTipo);
};
