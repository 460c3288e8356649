/*
 * Builds SQL text for each database kind from the aTipo argument; nothing here connects to a
 * database or keeps state between calls that affects a result. The methods are independent, except
 * that doTraduzComando takes its type names from doExpandeModelo, so the creation script and the
 * translated upgrade statements agree on column types. Table and column names are pasted into the
 * text as given, unquoted, while values travel as named placeholders that the caller binds before
 * running the statement.
 */
#include "db/Banco.Dialeto.h"

#include <QRegularExpression>

// Zero or a negative limit means no limit and returns the statement unchanged. For Firebird and
// SQL Server the search is case-sensitive and touches each upper-case SELECT, subqueries included:
// with 5, "SELECT A FROM T" becomes "SELECT FIRST 5 A FROM T" or "SELECT TOP 5 A FROM T". The
// other kinds get the limit at the very end, so the statement must already carry its ORDER BY and
// have no closing semicolon.
QString TDialeto::doLimita(const QString &aSql, int aLimite, TTipoBanco aTipo) {
  if (aLimite <= 0) return aSql;
  QString sql = aSql;
  switch (aTipo) {
  case TTipoBanco::tbFirebird:
    return sql.replace(QStringLiteral("SELECT"), QStringLiteral("SELECT FIRST %1").arg(aLimite));
  case TTipoBanco::tbSQLServer:
    return sql.replace(QStringLiteral("SELECT"), QStringLiteral("SELECT TOP %1").arg(aLimite));
  default:
    return sql + QStringLiteral(" LIMIT %1\n").arg(aLimite);
  }
}

// PostgreSQL falls in the CONCAT branch here but uses || in doExpressaoConcatenacao. The two
// differ on nulls: PostgreSQL's CONCAT skips a null argument, while || makes the whole result
// null.
QString TDialeto::doConcatenar(const QStringList &aValores, const QString &aApelido,
                               TTipoBanco aTipo) {
  switch (aTipo) {
  case TTipoBanco::tbFirebird:
  case TTipoBanco::tbSQLite:
    return "(" + aValores.join(QStringLiteral("||")) + ") AS " + aApelido;
  default:
    return "CONCAT(" + aValores.join(',') + ") AS " + aApelido;
  }
}

// MySQL needs CONCAT because, in its default mode, it reads || as a logical OR.
QString TDialeto::doExpressaoConcatenacao(const QStringList &aValores, TTipoBanco aTipo) {
  switch (aTipo) {
  case TTipoBanco::tbMySQL:
  case TTipoBanco::tbSQLServer:
    return "CONCAT(" + aValores.join(QStringLiteral(", ")) + ")";
  default:
    return "(" + aValores.join(QStringLiteral(" || ")) + ")";
  }
}

TDialeto::TConsultaCatalogo TDialeto::doConsultaCampoExiste(TTipoBanco aTipo) {
  switch (aTipo) {
  case TTipoBanco::tbFirebird:
    // Firebird stores unquoted names in upper case, so the upper-case parameters are compared
    // directly, without UPPER on the column.
    return {QStringLiteral("rdb$relation_name"), QStringLiteral("rdb$relation_fields"),
            QStringLiteral("rdb$relation_name = :TABELA AND rdb$field_name = :CAMPO")};
  case TTipoBanco::tbSQLite:
    return {QStringLiteral("name"), QStringLiteral("pragma_table_info(:TABELA)"),
            QStringLiteral("UPPER(name) = :CAMPO")};
  case TTipoBanco::tbMySQL:
    // A MySQL server lists the columns of all its databases in this view, so without the
    // DATABASE() filter a table of the same name in another database would count as a match.
    return {QStringLiteral("column_name"), QStringLiteral("information_schema.columns"),
            QStringLiteral("table_schema = DATABASE() AND UPPER(table_name) = :TABELA AND "
                           "UPPER(column_name) = :CAMPO")};
  case TTipoBanco::tbPostgreSQL:
    return {QStringLiteral("column_name"), QStringLiteral("information_schema.columns"),
            QStringLiteral("table_schema = current_schema() AND UPPER(table_name) = :TABELA AND "
                           "UPPER(column_name) = :CAMPO")};
  case TTipoBanco::tbSQLServer:
    return {QStringLiteral("COLUMN_NAME"), QStringLiteral("INFORMATION_SCHEMA.COLUMNS"),
            QStringLiteral("UPPER(TABLE_NAME) = :TABELA AND UPPER(COLUMN_NAME) = :CAMPO")};
  }
  // Reached only for a value outside the enum; the three clauses are then empty strings.
  return {};
}

QString TDialeto::doConsultaTabelaExiste(TTipoBanco aTipo) {
  switch (aTipo) {
  case TTipoBanco::tbFirebird:
    // Views share this catalogue with tables; a null RDB$VIEW_BLR keeps only the tables.
    return QStringLiteral(" SELECT RDB$RELATION_NAME    FROM RDB$RELATIONS          WHERE "
                          "RDB$VIEW_BLR IS NULL    AND RDB$RELATION_NAME = :TABELA");
  case TTipoBanco::tbSQLite:
    return QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                          "UPPER(name) = :TABELA");
  case TTipoBanco::tbPostgreSQL:
    return QStringLiteral("SELECT table_name FROM information_schema.tables WHERE "
                          "table_schema = current_schema() AND table_type = 'BASE TABLE' AND "
                          "UPPER(table_name) = :TABELA");
  case TTipoBanco::tbMySQL:
    return QStringLiteral("SELECT table_name FROM information_schema.tables WHERE "
                          "table_schema = DATABASE() AND table_type = 'BASE TABLE' AND "
                          "UPPER(table_name) = :TABELA");
  case TTipoBanco::tbSQLServer:
    return QStringLiteral("SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES WHERE "
                          "TABLE_TYPE = 'BASE TABLE' AND UPPER(TABLE_NAME) = :TABELA");
  }
  return QString();
}

QString TDialeto::doConsultaIndiceExiste(TTipoBanco aTipo) {
  switch (aTipo) {
  case TTipoBanco::tbFirebird:
    return QStringLiteral("SELECT RDB$INDEX_NAME FROM RDB$INDICES WHERE RDB$INDEX_NAME = :INDICE");
  case TTipoBanco::tbSQLite:
    return QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND "
                          "UPPER(name) = :INDICE");
  case TTipoBanco::tbPostgreSQL:
    return QStringLiteral("SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() "
                          "AND UPPER(indexname) = :INDICE");
  case TTipoBanco::tbMySQL:
    // This view holds one row per indexed column, so an index over three columns returns three
    // rows; test for the presence of a row, not for exactly one.
    return QStringLiteral("SELECT index_name FROM information_schema.statistics WHERE "
                          "table_schema = DATABASE() AND UPPER(index_name) = :INDICE");
  case TTipoBanco::tbSQLServer:
    return QStringLiteral("SELECT name FROM sys.indexes WHERE UPPER(name) = :INDICE");
  }
  return QString();
}

// Writes one row, inserting or updating by aChaves. With columns ID and NOME and key ID, SQLite
// and PostgreSQL get "INSERT INTO T (ID, NOME) VALUES (:ID, :NOME) ON CONFLICT (ID) DO UPDATE SET
// NOME = EXCLUDED.NOME". Key columns are left out of the update list, compared without regard to
// case. aChaves must not be empty.
QString TDialeto::doUpsert(const QString &aTabela, const QStringList &aColunas,
                           const QStringList &aChaves, TTipoBanco aTipo) {
  QStringList valores, atribuicoes;
  for (const QString &c : aColunas)
    valores << ":" + c;
  const QString colunas = aColunas.join(QStringLiteral(", "));
  switch (aTipo) {
  case TTipoBanco::tbFirebird:
    return QStringLiteral("UPDATE OR INSERT INTO %1 (%2) VALUES (%3) MATCHING (%4)")
        .arg(aTabela, colunas, valores.join(QStringLiteral(", ")),
             aChaves.join(QStringLiteral(", ")));
  case TTipoBanco::tbPostgreSQL:
  case TTipoBanco::tbSQLite: {
    for (const QString &c : aColunas)
      if (!aChaves.contains(c, Qt::CaseInsensitive)) atribuicoes << c + " = EXCLUDED." + c;
    // When every column is a key there is nothing to update, and an empty SET list would be a
    // syntax error. ON CONFLICT also requires a unique constraint or index on exactly the key
    // columns.
    const QString acao = atribuicoes.isEmpty()
                             ? QStringLiteral("DO NOTHING")
                             : "DO UPDATE SET " + atribuicoes.join(QStringLiteral(", "));
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (%4) %5")
        .arg(aTabela, colunas, valores.join(QStringLiteral(", ")),
             aChaves.join(QStringLiteral(", ")), acao);
  }
  case TTipoBanco::tbMySQL: {
    for (const QString &c : aColunas)
      if (!aChaves.contains(c, Qt::CaseInsensitive)) atribuicoes << c + " = VALUES(" + c + ")";
    // MySQL has no "do nothing" form of this clause, so a key assigned to itself serves as the
    // update that changes nothing.
    if (atribuicoes.isEmpty()) atribuicoes << aChaves.first() + " = " + aChaves.first();
    // The clause takes no key list: a clash on any unique index of the table triggers the update,
    // so aChaves only decides which columns stay untouched.
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON DUPLICATE KEY UPDATE %4")
        .arg(aTabela, colunas, valores.join(QStringLiteral(", ")),
             atribuicoes.join(QStringLiteral(", ")));
  }
  case TTipoBanco::tbSQLServer: {
    QStringList origem, condicao;
    // Each placeholder appears once, in the source row O; the later clauses refer to O's columns,
    // so no value has to be bound twice.
    for (const QString &c : aColunas)
      origem << ":" + c + " AS " + c;
    for (const QString &k : aChaves)
      condicao << "D." + k + " = O." + k;
    for (const QString &c : aColunas)
      if (!aChaves.contains(c, Qt::CaseInsensitive)) atribuicoes << "D." + c + " = O." + c;
    QStringList insercao;
    for (const QString &c : aColunas)
      insercao << "O." + c;
    QString sql = QStringLiteral("MERGE INTO %1 AS D USING (SELECT %2) AS O ON (%3)")
                      .arg(aTabela, origem.join(QStringLiteral(", ")),
                           condicao.join(QStringLiteral(" AND ")));
    if (!atribuicoes.isEmpty())
      sql += " WHEN MATCHED THEN UPDATE SET " + atribuicoes.join(QStringLiteral(", "));
    // SQL Server requires the semicolon that ends a MERGE, so it must survive until execution. The
    // arg call applies only to this last piece, not to the text already in sql.
    return sql + QStringLiteral(" WHEN NOT MATCHED THEN INSERT (%1) VALUES (%2);")
                     .arg(colunas, insercao.join(QStringLiteral(", ")));
  }
  }
  return QString();
}

QString TDialeto::doExpandeModelo(const QString &aModelo, TTipoBanco aTipo) {
  QString textoLongo, binario, dataHora, chaveAuto;
  // Firebird walks an index in one direction only: a list read newest first needs a
  // descending one. The other kinds read an ordinary index backwards.
  QString indiceDecrescente = QStringLiteral("INDEX");
  switch (aTipo) {
  case TTipoBanco::tbFirebird:
    indiceDecrescente = QStringLiteral("DESCENDING INDEX");
    textoLongo = "BLOB SUB_TYPE TEXT";
    binario = "BLOB SUB_TYPE BINARY";
    dataHora = "TIMESTAMP";
    chaveAuto = "INTEGER GENERATED BY DEFAULT AS IDENTITY NOT NULL PRIMARY KEY";
    break;
  case TTipoBanco::tbPostgreSQL:
    textoLongo = "TEXT";
    binario = "BYTEA";
    dataHora = "TIMESTAMP";
    chaveAuto = "INTEGER GENERATED BY DEFAULT AS IDENTITY NOT NULL PRIMARY KEY";
    break;
  case TTipoBanco::tbSQLite:
    textoLongo = "TEXT";
    binario = "BLOB";
    dataHora = "TIMESTAMP";
    chaveAuto = "INTEGER PRIMARY KEY AUTOINCREMENT";
    break;
  case TTipoBanco::tbMySQL:
    // MySQL's plain TEXT stops at 64 KB and its TIMESTAMP covers only 1970 to 2038, limits that
    // LONGTEXT and DATETIME avoid.
    textoLongo = "LONGTEXT";
    binario = "LONGBLOB";
    dataHora = "DATETIME";
    chaveAuto = "INTEGER NOT NULL AUTO_INCREMENT PRIMARY KEY";
    break;
  case TTipoBanco::tbSQLServer:
    textoLongo = "VARCHAR(MAX)";
    binario = "VARBINARY(MAX)";
    // In SQL Server, TIMESTAMP is a row version number and not a date, hence DATETIME2.
    dataHora = "DATETIME2";
    chaveAuto = "INTEGER IDENTITY(1,1) NOT NULL PRIMARY KEY";
    break;
  }
  QString texto = aModelo;
  // A marker not listed here stays in the text as it is, so a new one in the script needs a
  // replacement here and a value for each kind.
  texto.replace(QStringLiteral("${TEXTO_LONGO}"), textoLongo)
      .replace(QStringLiteral("${BINARIO}"), binario)
      .replace(QStringLiteral("${DATA_HORA}"), dataHora)
      .replace(QStringLiteral("${CHAVE_AUTO}"), chaveAuto)
      .replace(QStringLiteral("${INDICE_DECRESCENTE}"), indiceDecrescente);
  return texto;
}

QString TDialeto::doTraduzComando(const QString &aSql, TTipoBanco aTipo) {
  QString sql = aSql.trimmed();
  // Loops because several semicolons may be separated by blanks: "X; ;" ends as "X".
  while (sql.endsWith(';'))
    sql = sql.chopped(1).trimmed();
  if (aTipo == TTipoBanco::tbFirebird) return sql;

  static const QRegularExpression blobBinario(QStringLiteral("BLOB\\s+SUB_TYPE\\s+(BINARY|0)\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression blobTexto(QStringLiteral("BLOB\\s+SUB_TYPE\\s+(TEXT|1)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
  // The word boundaries leave CURRENT_TIMESTAMP alone, since the underscore counts as a word
  // character; only the bare type name matches.
  static const QRegularExpression timestampSimples(QStringLiteral("\\btimestamp\\b"),
                                                   QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression alteraTipo(
      QStringLiteral(
          "^ALTER\\s+TABLE\\s+(\\S+)\\s+ALTER\\s+(?:COLUMN\\s+)?(\\S+)\\s+TYPE\\s+(.+)$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);

  const QString modelo =
      doExpandeModelo(QStringLiteral("${BINARIO}|${TEXTO_LONGO}|${DATA_HORA}"), aTipo);
  // The positions follow the order of the markers above: binary, long text, date and time. No type
  // name may contain the separator "|".
  const QStringList tipos = modelo.split('|');
  sql.replace(blobBinario, tipos[0]);
  sql.replace(blobTexto, tipos[1]);
  if (aTipo == TTipoBanco::tbSQLServer || aTipo == TTipoBanco::tbMySQL)
    sql.replace(timestampSimples, tipos[2]);

  // Matched after the type replacements, so the captured type is already in the target dialect.
  // The pattern is anchored at the start, which relies on the trimming above. "ALTER TABLE T ALTER
  // C TYPE VARCHAR(60)" becomes "ALTER TABLE T MODIFY C VARCHAR(60)" on MySQL.
  const QRegularExpressionMatch m = alteraTipo.match(sql);
  if (m.hasMatch()) {
    const QString tabela = m.captured(1), coluna = m.captured(2), tipo = m.captured(3).trimmed();
    switch (aTipo) {
    case TTipoBanco::tbPostgreSQL:
      return QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE %3").arg(tabela, coluna, tipo);
    case TTipoBanco::tbMySQL:
      return QStringLiteral("ALTER TABLE %1 MODIFY %2 %3").arg(tabela, coluna, tipo);
    case TTipoBanco::tbSQLServer:
      return QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 %3").arg(tabela, coluna, tipo);
    case TTipoBanco::tbSQLite:
      return QString(); // column types are not enforced: nothing to widen
    case TTipoBanco::tbFirebird:
      break;
    }
  }
  return sql;
}

QString TDialeto::doConsultaVersao(TTipoBanco aTipo) {
  switch (aTipo) {
  case TTipoBanco::tbFirebird:
    // RDB$DATABASE always holds exactly one row, which makes it the usual source for selecting a
    // single expression in Firebird.
    return QStringLiteral("SELECT rdb$get_context('SYSTEM', 'ENGINE_VERSION') FROM rdb$database");
  case TTipoBanco::tbSQLite:
    return QStringLiteral("SELECT sqlite_version()");
  case TTipoBanco::tbSQLServer:
    return QStringLiteral("SELECT @@VERSION");
  default:
    return QStringLiteral("SELECT version()");
  }
}
