// Clause builders and dialects, placeholder binding order, script splitting, the cutting
// of the upgrade script and the translation of Firebird statements — no database needed.
#include "db/Atualizacao.Banco.h"
#include "db/Banco.Criacao.h"
#include "db/Banco.Dialeto.h"
#include "db/Dataset.Qt.h"
#include "db/ExecDDL.Qt.h"
#include "db/Helper.DataSet.h"
#include "db/Tabela.Memoria.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

// Checks SQL text handling by comparing exact strings: what the query builder writes, how named
// placeholders become positional, how a script splits into statements, how Firebird DDL is
// reworded and which part of the upgrade script is kept. The query builder takes the database type
// from shared state set through Banco::doDefineTipoBanco, so the builder tests set it before they
// build. The translator and the creation script receive the type as an argument instead. The last
// test joins two parts: SQL written by THelperDataSet goes through the placeholder converter, and
// the names must come out in the order of the parameter list.
TEST(Consulta, ConstrutoresDeClausulas) {
  Banco::doDefineTipoBanco(TTipoBanco::tbFirebird);
  auto q = TDatasetQt::New();
  // A blank Where or WhereAdd is dropped without leaving a newline. WhereAdd and SelectAdd put
  // their text in as given, so the caller has to write the AND or the second SELECT.
  q->Select("*")
      ->From("TB_NFE N")
      ->Join("TB_PESSOA P", "P.ID_PESSOA", "N.ID_PESSOA")
      ->LeftJoin("TB_X X", "X.A", "N.A")
      ->RightJoin("TB_Y Y", "Y.B", "N.B")
      ->Where("   ")
      ->Where("N.ID = :ID")
      ->WhereAdd("")
      ->WhereAdd("AND N.SERIE = 1")
      ->Group("N.ID")
      ->Having("COUNT(*) > 1")
      ->OrderAsc("N.NUMERO")
      ->OrderDesc("N.SERIE")
      ->UnionAll()
      ->SelectAdd("SELECT 1");
  // The comparison is exact, down to the two spaces after SELECT and after each JOIN keyword and
  // the newline that closes each clause. A change of spacing in the builder breaks this test even
  // when the SQL means the same.
  EXPECT_EQ(q->TextoSQL(),
            "SELECT  *\nFROM TB_NFE N\nINNER JOIN  TB_PESSOA P ON P.ID_PESSOA = N.ID_PESSOA\n"
            "LEFT JOIN  TB_X X ON X.A = N.A\nRIGHT JOIN  TB_Y Y ON Y.B = N.B\n"
            "WHERE N.ID = :ID\nAND N.SERIE = 1\nGROUP BY N.ID\nHAVING COUNT(*) > 1\n"
            "ORDER BY  N.NUMERO ASC\nORDER BY  N.SERIE DESC\nUNION ALL\nSELECT 1\n")
      << "blank WHERE texts add nothing";
  // Sql replaces the accumulated text instead of adding to it, so an empty argument leaves the
  // builder with nothing.
  q->Sql("");
  EXPECT_TRUE(q->TextoSQL().isEmpty());
}

// Row limits come in two forms. Firebird and SQL Server take the limit right after SELECT, and the
// subquery's SELECT receives it too: Limit(10) gives FIRST 10 or TOP 10 in both places. The other
// three types get one LIMIT 10 at the end of the text and the subquery stays as written.
TEST(Consulta, LimitEConcatenarPorTipo) {
  struct {
    const char *nome;
    TTipoBanco tipo;
    const char *limite;
    const char *concatena;
  } casos[] = {
      {"Firebird", TTipoBanco::tbFirebird,
       "SELECT FIRST 10  *\nFROM T\nWHERE A IN (SELECT FIRST 10 B FROM U)\n", "(A||' - '||B) AS R"},
      {"SQL Server", TTipoBanco::tbSQLServer,
       "SELECT TOP 10  *\nFROM T\nWHERE A IN (SELECT TOP 10 B FROM U)\n", "CONCAT(A,' - ',B) AS R"},
      {"PostgreSQL", TTipoBanco::tbPostgreSQL,
       "SELECT  *\nFROM T\nWHERE A IN (SELECT B FROM U)\n LIMIT 10\n", "CONCAT(A,' - ',B) AS R"},
      {"SQLite", TTipoBanco::tbSQLite,
       "SELECT  *\nFROM T\nWHERE A IN (SELECT B FROM U)\n LIMIT 10\n", "(A||' - '||B) AS R"},
      {"MySQL", TTipoBanco::tbMySQL, "SELECT  *\nFROM T\nWHERE A IN (SELECT B FROM U)\n LIMIT 10\n",
       "CONCAT(A,' - ',B) AS R"},
  };
  for (const auto &c : casos) {
    Banco::doDefineTipoBanco(c.tipo);
    auto q = TDatasetQt::New();
    q->Select("*")->From("T")->Where("A IN (SELECT B FROM U)")->Limit(10);
    EXPECT_EQ(q->TextoSQL().toStdString(), c.limite) << c.nome;
    auto z = TDatasetQt::New();
    z->Select("*")->Limit(0)->Limit(-1);
    EXPECT_EQ(z->TextoSQL(), "SELECT  *\n") << c.nome << ": no limit for 0 or less";
    auto k = TDatasetQt::New();
    // The pieces are SQL expressions, not values, so the separator brings its own quotes. The
    // second argument becomes the column alias.
    k->Concatenar({"A", "' - '", "B"}, "R");
    EXPECT_EQ(k->TextoSQL().toStdString(), std::string(c.concatena) + "\n") << c.nome;
  }
  // The type outlives this test. Without this line the tests that follow in the same process would
  // start with MySQL, the last type in the table.
  Banco::doDefineTipoBanco(TTipoBanco::tbFirebird);
}

// The converter swaps each :NAME for a question mark and reports the names twice, with and without
// repeats. For ":B ... :A ... :B" that is three marks, occurrences B, A, B and distinct names B,
// A.
TEST(Consulta, PlaceholdersViramPosicionais) {
  struct {
    const char *nome;
    const char *sql;
    const char *posicional;
    // One entry for each question mark, repeats included, so the entry at position n names the
    // value to bind to mark n.
    QStringList ocorrencias;
    // Each name once, in order of first appearance; this is the list the parameter builders are
    // compared with at the end of the file.
    QStringList distintos;
  } casos[] = {
      {"ordem da primeira aparicao",
       "WHERE B = :B AND A = :A OR B2 = :B",
       "WHERE B = ? AND A = ? OR B2 = ?",
       {"B", "A", "B"},
       {"B", "A"}},
      {"texto entre aspas",
       "SELECT ':X', 'it''s :Y', \":Z\" FROM T WHERE H = '10:30' AND C = :C",
       "SELECT ':X', 'it''s :Y', \":Z\" FROM T WHERE H = '10:30' AND C = ?",
       {"C"},
       {"C"}},
      {"cast do PostgreSQL e comentario",
       "SELECT a::text -- :NAO\nFROM t WHERE x=:X",
       "SELECT a::text -- :NAO\nFROM t WHERE x=?",
       {"X"},
       {"X"}},
      {"dolar do Firebird",
       "WHERE rdb$relation_name = :TABELA",
       "WHERE rdb$relation_name = ?",
       {"TABELA"},
       {"TABELA"}},
  };
  for (const auto &c : casos) {
    // A colon starts a placeholder only in plain SQL. Inside single or double quotes, in a "--"
    // comment or in a "::" cast it is copied through, and the doubled quote in 'it''s :Y' does not
    // end the literal.
    const auto r = TDatasetQt::doConvertePlaceholders(c.sql);
    EXPECT_EQ(r.Sql.toStdString(), c.posicional) << c.nome;
    EXPECT_EQ(r.Ocorrencias, c.ocorrencias) << c.nome;
    EXPECT_EQ(r.Distintos, c.distintos) << c.nome;
  }
}

TEST(Consulta, LogMascaraSegredos) {
  // The doubled quote belongs to the literal, so the mask must run to the real closing quote;
  // stopping at the first one would leave the tail of the password in the log. The mask is eight
  // asterisks whatever the length of the secret.
  EXPECT_EQ(TDatasetQt::doMascaraSegredos("ALTER USER X PASSWORD 'abc''d' ;"),
            "ALTER USER X PASSWORD '********' ;");
  // Masking depends on the column before the literal: the value given to SMTP_SENHA is hidden,
  // while 'b' in the WHERE stays readable.
  EXPECT_EQ(
      TDatasetQt::doMascaraSegredos("UPDATE TB_EMPRESA SET SMTP_SENHA = 'segredo' WHERE A = 'b'"),
      "UPDATE TB_EMPRESA SET SMTP_SENHA = '********' WHERE A = 'b'");
}

TEST(ScriptDDL, SeparaInstrucoesComSetTerm) {
  // Semicolons appear here in a default value, a line comment, a block comment, an inserted text
  // and a trigger body. None of them may end a statement. The trigger body keeps its semicolon
  // because SET TERM has made ^ the terminator by then.
  const QString script =
      "CREATE TABLE A (X VARCHAR(10) DEFAULT ';'); -- comentario; com ponto e virgula\n"
      "/* bloco; */ INSERT INTO A VALUES ('a;b');\n"
      "SET TERM ^ ;\n"
      "CREATE TRIGGER T FOR A BEFORE INSERT AS BEGIN NEW.X = 'y'; END^\n"
      "SET TERM ; ^\n"
      "DROP TABLE A;\n"
      "   \n";
  const QStringList r = TExecDDLQt::doSeparaInstrucoes(script);
  // The check stops the test on a wrong count, since the lines below index up to r[3]. The two SET
  // TERM lines, the comments and the closing blank line produce no entry.
  ASSERT_EQ(r.size(), 4) << r.join(" | ").toStdString();
  EXPECT_EQ(r[0], "CREATE TABLE A (X VARCHAR(10) DEFAULT ';')");
  EXPECT_EQ(r[1], "INSERT INTO A VALUES ('a;b')");
  EXPECT_EQ(r[2], "CREATE TRIGGER T FOR A BEFORE INSERT AS BEGIN NEW.X = 'y'; END");
  EXPECT_EQ(r[3], "DROP TABLE A");
}

// The translator takes one Firebird statement and returns it for the given type. The closing
// semicolon is removed even when nothing else changes, as the Firebird row shows.
TEST(ScriptDDL, TraduzComandosDoFirebird) {
  struct {
    const char *nome;
    TTipoBanco tipo;
    const char *sql;
    // An empty text means there is nothing to run for that type, as with a column type change on
    // SQLite. On SQL Server TIMESTAMP is a row version and not a date, so it has to become
    // DATETIME2, and the match must work in lower case too.
    const char *esperado;
  } casos[] = {
      {"firebird intacto", TTipoBanco::tbFirebird, "ALTER TABLE T ADD C BLOB SUB_TYPE BINARY;",
       "ALTER TABLE T ADD C BLOB SUB_TYPE BINARY"},
      {"blob no postgres", TTipoBanco::tbPostgreSQL, "ALTER TABLE T ADD C BLOB SUB_TYPE BINARY;",
       "ALTER TABLE T ADD C BYTEA"},
      {"blob no mysql", TTipoBanco::tbMySQL, "ALTER TABLE T ADD C BLOB SUB_TYPE BINARY",
       "ALTER TABLE T ADD C LONGBLOB"},
      {"alter type postgres", TTipoBanco::tbPostgreSQL,
       "ALTER TABLE TB_EMPRESA ALTER SMTP_SENHA TYPE VARCHAR(200);",
       "ALTER TABLE TB_EMPRESA ALTER COLUMN SMTP_SENHA TYPE VARCHAR(200)"},
      {"alter type mysql", TTipoBanco::tbMySQL,
       "ALTER TABLE TB_EMPRESA ALTER SMTP_SENHA TYPE VARCHAR(200);",
       "ALTER TABLE TB_EMPRESA MODIFY SMTP_SENHA VARCHAR(200)"},
      {"alter type sql server", TTipoBanco::tbSQLServer,
       "ALTER TABLE TB_EMPRESA ALTER SMTP_SENHA TYPE VARCHAR(200);",
       "ALTER TABLE TB_EMPRESA ALTER COLUMN SMTP_SENHA VARCHAR(200)"},
      {"alter type sqlite nada a fazer", TTipoBanco::tbSQLite,
       "ALTER TABLE TB_EMPRESA ALTER SMTP_SENHA TYPE VARCHAR(200);", ""},
      {"timestamp no sql server", TTipoBanco::tbSQLServer,
       "CREATE TABLE L(v varchar(5), d timestamp);", "CREATE TABLE L(v varchar(5), d DATETIME2)"},
  };
  for (const auto &c : casos)
    EXPECT_EQ(TDialeto::doTraduzComando(c.sql, c.tipo).toStdString(), c.esperado) << c.nome;
}

TEST(ScriptAtualizacao, ReduzVersao) {
  EXPECT_EQ(TAtualizacaoBanco::doReduzVersao("-- versão 3.0.0.9"), 3000009);
  EXPECT_EQ(TAtualizacaoBanco::doReduzVersao("-- versao 3.0.0.12"), 3000012);
  EXPECT_EQ(TAtualizacaoBanco::doReduzVersao("1.0.0.1"), 1000001);
  try {
    TAtualizacaoBanco::doReduzVersao("-- cria a tabela");
    FAIL() << "a comment was read as a version";
  } catch (const std::exception &e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Erro: \r\n"));
  }
}

TEST(ScriptAtualizacao, CortaNaVersaoDoPrograma) {
  // The script is handled as lines, not statements, so an UPDATE spread over two lines comes back
  // as two entries.
  const QStringList script = {
      "-- versão 3.0.0.9",
      "ALTER TABLE A ADD X INTEGER;",
      "-- versão 3.0.0.12",
      "ALTER TABLE A ADD Y INTEGER;",
      "UPDATE A SET Y = 0; -- zera",
      "UPDATE A",
      "  SET Y = 1;",
      "-- versao 3.0.1.0",
      "ALTER TABLE A ADD Z INTEGER;",
  };
  using V = TAtualizacaoBanco::TVarianteCorte;
  EXPECT_EQ(TAtualizacaoBanco::doCortaScript(script, "3.0.0.10"),
            QStringList({"ALTER TABLE A ADD Y INTEGER;", "UPDATE A", "  SET Y = 1;",
                         "ALTER TABLE A ADD Z INTEGER;"}))
      << "from the first newer section to the end; lines with a trailing comment never run";
  EXPECT_EQ(TAtualizacaoBanco::doCortaScript(script, "3.0.0.12"),
            QStringList({"ALTER TABLE A ADD Z INTEGER;"}))
      << "3.0.1.0 is newer than 3.0.0.12";
  EXPECT_TRUE(TAtualizacaoBanco::doCortaScript(script, "3.0.1.0").isEmpty());
  // The five lines are the X, Y and Z columns and the two halves of the last UPDATE; the markers
  // and the line ending in "-- zera" are left out.
  EXPECT_EQ(TAtualizacaoBanco::doCortaScript(script, "", V::vcCentralAtualizacao).size(), 5)
      << "update centre without program version takes every section";
  EXPECT_EQ(TAtualizacaoBanco::doCortaScript({"--versão 3.0.0.9", "SELECT 1;"}, "3.0.0.8",
                                             V::vcCentralAtualizacao),
            QStringList({"SELECT 1;"}));
  EXPECT_THROW(
      TAtualizacaoBanco::doCortaScript({"-- versão 3.0.x", "-- versão 9.0.0.0", "X;"}, "1.0.0.0"),
      std::exception)
      << "a version marker before the selected section must read as a version";
  EXPECT_EQ(TAtualizacaoBanco::doCortaScript({"-- cria a tabela A", "-- versão 9.0.0.0", "X;"},
                                             "1.0.0.0"),
            QStringList({"X;"}))
      << "a plain comment is not a version marker";
}

TEST(ScriptCriacao, MesmasInstrucoesEmTodoTipoSemMarcadoresSobrando) {
  // SQL Server has no test server here: its script is at least checked for shape.
  const QStringList firebird = TExecDDLQt::doSeparaInstrucoes(
      TCriacaoBanco::doScriptCriacao(VELARIX_RESOURCES_DIR, TTipoBanco::tbFirebird));
  // The pattern is anchored, so it counts statements that begin with CREATE TABLE and not those
  // that merely contain it.
  EXPECT_EQ(firebird.filter(QRegularExpression("^CREATE TABLE")).size(),
            TCriacaoBanco::Tabelas().size() - 1)
      << "every table but TB_LOG_VERSAO, which has its own statement";
  for (TTipoBanco tipo : {TTipoBanco::tbFirebird, TTipoBanco::tbPostgreSQL, TTipoBanco::tbSQLite,
                          TTipoBanco::tbSQLServer, TTipoBanco::tbMySQL}) {
    const QString script = TCriacaoBanco::doScriptCriacao(VELARIX_RESOURCES_DIR, tipo);
    const QStringList instrucoes = TExecDDLQt::doSeparaInstrucoes(script);
    // A "${" left in the text is a template marker that received no value for this type.
    EXPECT_FALSE(instrucoes.join('\n').contains("${")) << Banco::NomeTipoBanco(tipo).toStdString();
    // Equal counts show that no type gains or loses a statement against Firebird; the wording may
    // differ.
    EXPECT_EQ(instrucoes.size(), firebird.size());
  }
  EXPECT_TRUE(TCriacaoBanco::doScriptCriacao(VELARIX_RESOURCES_DIR, TTipoBanco::tbSQLServer)
                  .contains("ID_EMPRESA INTEGER IDENTITY(1,1) NOT NULL PRIMARY KEY"));
}

TEST(Consulta, ParametrosDosMontadoresSeguemOsPlaceholders) {
  // A key stands first and another between ordinary fields, so field order differs from
  // placeholder order: the UPDATE names its SET fields before the keys of its WHERE.
  TTabelaMemoria t;
  t.doAdicionaCampo("SERIE", QMetaType::Int)->doDefineMarcas(mcChave);
  t.doAdicionaCampo("XML", QMetaType::QString);
  t.doAdicionaCampo("NUMERO", QMetaType::Int)->doDefineMarcas(mcChave);
  t.doAdicionaCampo("CSTAT", QMetaType::Int);
  t.doAdicionaCampo("DHRECBTO", QMetaType::QDateTime);
  t.doAdicionaLinha({1, "<a/>", 5, 100, QDateTime(QDate(2026, 1, 2), QTime(3, 4))});
  t.Edit();
  t.FieldByName("CSTAT")->doAtribui(135);
  auto nomes = [](const TParametros &p) {
    QStringList r;
    for (const auto &x : p)
      r << x.Nome;
    return r;
  };
  TParametros p;
  const QString update = THelperDataSet::doMontaSQLUpdate("TB_NFE", &t);
  // The SQL and the parameters are built by separate calls over the same table, so both must
  // choose the same fields in the same order or values would go to the wrong columns.
  THelperDataSet::doMontaParametrosUpdate(p, &t);
  EXPECT_EQ(TDatasetQt::doConvertePlaceholders(update).Distintos, nomes(p)) << update.toStdString();

  t.Append();
  // SERIE is a key and stays out of the INSERT, and the unassigned NUMERO and CSTAT are null.
  // DHRECBTO is assigned before XML, yet the list reads XML, DHRECBTO: field order counts, not
  // assignment order.
  t.FieldByName("SERIE")->doAtribui(2);
  t.FieldByName("DHRECBTO")->doAtribui(QDateTime::currentDateTime());
  t.FieldByName("XML")->doAtribui("<b/>");
  const QString insert = THelperDataSet::doMontaSQLInsert("TB_NFE", &t);
  // The list still holds the UPDATE parameters here, so the builder has to clear it before filling
  // it.
  THelperDataSet::doMontaParametrosInsert(p, &t);
  EXPECT_EQ(TDatasetQt::doConvertePlaceholders(insert).Distintos, nomes(p)) << insert.toStdString();
  EXPECT_EQ(nomes(p), QStringList({"XML", "DHRECBTO"}));
  EXPECT_EQ(p[1].Tipo, TTipoParametro::tpDateTime);
}
