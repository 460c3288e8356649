// The in-memory table, its item model and the statement builders that read its marks.
#include "db/Helper.DataSet.h"
#include "db/Tabela.Memoria.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {
// A small register table: key ID, two text fields, a number and a blob.
struct TTabelaUnidade {
  // Public, so the tests drive the table directly and use the struct just to set up its fields.
  TTabelaMemoria t;
  TTabelaUnidade() {
    // The order of these calls fixes the column numbers: row values are given in this order, and
    // FOTO is column 4 in the item model. ID alone is marked as key; the others keep the default
    // marks, under which the statement builders write them.
    t.doAdicionaCampo("ID", QMetaType::Int)->doDefineMarcas(mcChave);
    t.doAdicionaCampo("NOME", QMetaType::QString);
    t.doAdicionaCampo("OBS", QMetaType::QString);
    t.doAdicionaCampo("VALOR", QMetaType::Double);
    t.doAdicionaCampo("FOTO", QMetaType::QByteArray);
  }
  // FOTO is null in rows added this way; tests that need bytes call doAdicionaLinha themselves.
  void doLinha(int id, const QVariant &nome, const QVariant &obs, const QVariant &valor) {
    t.doAdicionaLinha({id, nome, obs, valor, QVariant()});
  }
};
} // namespace

// Walks through the states of a row: Append or Edit opens a pending row, Post stores it, Cancel
// drops it, and a field can be assigned only in between.
TEST(TabelaMemoria, EstadosAppendEditPostCancelDelete) {
  TTabelaUnidade u;
  u.doLinha(1, "UN", QVariant(), 1.5);
  u.doLinha(2, "KG", "quilo", 2.0);
  ASSERT_EQ(u.t.RecordCount(), 2);

  u.t.Append();
  EXPECT_TRUE(u.t.IsInserindo());
  u.t.FieldByName("id")->doAtribui(3); // names ignore letter case
  u.t.FieldByName("NOME")->doAtribui("CX");
  EXPECT_EQ(u.t.RecordCount(), 2) << "an append is not visible before Post";
  u.t.Post();
  EXPECT_EQ(u.t.RecordCount(), 3);
  EXPECT_EQ(u.t.FieldByName("NOME")->AsString(), "CX") << "cursor stays on the new row";
  // A field left unassigned during an append is stored as null.
  EXPECT_TRUE(u.t.FieldByName("OBS")->IsNulo());

  // Locate moves the cursor to the row it finds. The test must stop if it fails, because the Edit
  // and Delete below act on the current row and would hit another one.
  ASSERT_TRUE(u.t.Locate("ID", {2}));
  u.t.Edit();
  u.t.FieldByName("NOME")->doAtribui("KGS");
  u.t.Cancel();
  EXPECT_EQ(u.t.FieldByName("NOME")->AsString(), "KG") << "Cancel drops the edit";

  // The cursor is still on the row with ID 2 after Cancel, so that row goes and the count falls
  // from 3 to 2.
  u.t.Delete();
  EXPECT_EQ(u.t.RecordCount(), 2);
  EXPECT_FALSE(u.t.Locate("ID", {2}));

  // No Edit or Append is open at this point, so the assignment is refused with an exception
  // instead of being ignored.
  EXPECT_THROW(u.t.FieldByName("NOME")->doAtribui("X"), std::exception) << "browse state";
  EXPECT_THROW(u.t.FieldByName("NAO_EXISTE"), std::exception);
}

TEST(TabelaMemoria, ValoresAntigosENovos) {
  TTabelaUnidade u;
  u.doLinha(1, "UN", "velho", 1.0);
  u.t.Edit();
  // The field pointers are fetched once and used through Post and doConfirmaAlteracoes; they
  // belong to the table's columns, not to a row.
  TCampo *nome = u.t.FieldByName("NOME");
  TCampo *obs = u.t.FieldByName("OBS");
  nome->doAtribui("UNI");
  obs->doAtribui(QVariant()); // assigned null
  u.t.Post();
  // Post keeps both the old and the new value. The UPDATE builder needs them afterwards to decide
  // which fields to write.
  EXPECT_EQ(nome->ValorAntigo().toString(), "UN");
  EXPECT_EQ(nome->ValorNovo().toString(), "UNI");
  // A null that was assigned counts as a change. IsModificado is what tells it from a field nobody
  // touched.
  EXPECT_TRUE(obs->IsModificado());
  EXPECT_EQ(obs->ValorAntigo().toString(), "velho");
  EXPECT_FALSE(u.t.FieldByName("VALOR")->IsModificado());
  EXPECT_FALSE(u.t.FieldByName("VALOR")->ValorNovo().isValid()) << "not assigned: no new value";
  // Confirming makes the current values the new baseline: "UNI" becomes the old value and the
  // modified flag is cleared.
  u.t.doConfirmaAlteracoes();
  EXPECT_EQ(nome->ValorAntigo().toString(), "UNI");
  EXPECT_FALSE(nome->IsModificado());
}

TEST(TabelaMemoria, FiltroOrdemLocateEAgregados) {
  TTabelaUnidade u;
  u.doLinha(1, "banana", QVariant(), 10.0);
  u.doLinha(2, "Abacate", QVariant(), QVariant());
  u.doLinha(3, "caju", QVariant(), 30.0);
  u.doLinha(4, "açaí", QVariant(), 5.5);

  // 10 + 30 + 5.5 = 45.5; the null in row 2 adds nothing.
  EXPECT_DOUBLE_EQ(
      THelperDataSet::doRetornaValorAgreggate(&u.t, "VALOR", TAggregateRetorne::tarSomar), 45.5);
  EXPECT_DOUBLE_EQ(
      THelperDataSet::doRetornaValorAgreggate(&u.t, "VALOR", TAggregateRetorne::tarMaxima), 30.0);
  EXPECT_DOUBLE_EQ(
      THelperDataSet::doRetornaValorAgreggate(&u.t, "VALOR", TAggregateRetorne::tarContar), 3)
      << "nulls are not counted";
  // The average divides by the three values present, not by the four rows. The comparison allows a
  // tolerance because the quotient is not exact in binary.
  EXPECT_NEAR(THelperDataSet::doRetornaValorAgreggate(&u.t, "VALOR", TAggregateRetorne::tarMedia),
              45.5 / 3, 1e-9);

  u.t.doFiltra([](const TRegistroMemoria &r) { return r.Valor("VALOR").toDouble() >= 10; });
  EXPECT_EQ(u.t.RecordCount(), 2);
  EXPECT_DOUBLE_EQ(
      THelperDataSet::doRetornaValorAgreggate(&u.t, "VALOR", TAggregateRetorne::tarSomar), 40.0)
      << "aggregates follow the filter";
  EXPECT_FALSE(u.t.Locate("ID", {4})) << "filtered-out rows are not found";
  u.t.doRemoveFiltro();

  // No ID exceeds 100, so the sum runs over an empty set.
  u.t.doFiltra([](const TRegistroMemoria &r) { return r.Valor("ID").toInt() > 100; });
  EXPECT_DOUBLE_EQ(
      THelperDataSet::doRetornaValorAgreggate(&u.t, "VALOR", TAggregateRetorne::tarSomar), 0.0)
      << "a null aggregate gives 0";
  u.t.doRemoveFiltro();

  // Descending by VALOR the IDs run 3, 1, 4, 2, for 30, 10, 5.5 and null.
  u.t.doOrdena("VALOR", true);
  u.t.First();
  EXPECT_EQ(u.t.FieldByName("ID")->AsInteger(), 3);
  u.t.Last();
  EXPECT_EQ(u.t.FieldByName("ID")->AsInteger(), 2) << "nulls sort first, so last when descending";

  // The third argument ignores letter case and the fourth accepts a partial match; "CAJ" needs
  // both to find "caju".
  EXPECT_TRUE(u.t.Locate("NOME", {"CAJ"}, true, true));
  EXPECT_EQ(u.t.FieldByName("ID")->AsInteger(), 3);
  EXPECT_FALSE(u.t.Locate("NOME", {"CAJ"}, false, true)) << "letter case counts unless asked";

  // With the filters removed, the walk from First to Eof visits each of the four rows once, in
  // whatever order the sort left them.
  int visitados = 0;
  for (u.t.First(); !u.t.Eof(); u.t.Next())
    ++visitados;
  EXPECT_EQ(visitados, 4);
}

TEST(TabelaMemoria, ModeloMostraFormatosEGravaEdicoes) {
  TTabelaMemoria t;
  TCampo *numero = t.doAdicionaCampo("NUMERO", QMetaType::Int);
  // Format and title belong to the field, and the model reads them from there for its cells and
  // headers.
  numero->FormatoExibicao = "000000";
  TCampo *valor = t.doAdicionaCampo("VALOR", QMetaType::Double);
  valor->FormatoExibicao = "##,##0.00";
  valor->Titulo = "Valor";
  t.doAdicionaLinha({12, 1234567.891});
  TModeloTabela modelo(&t);
  EXPECT_EQ(modelo.rowCount(), 1);
  EXPECT_EQ(modelo.headerData(1, Qt::Horizontal).toString(), "Valor");
  EXPECT_EQ(modelo.data(modelo.index(0, 0)).toString(), "000012");
  // The display text is rounded to two places, with a point between thousands and a comma before
  // the decimals, so 1234567.891 shows as 1.234.567,89.
  EXPECT_EQ(modelo.data(modelo.index(0, 1)).toString(), "1.234.567,89");

  // A spy records only signals sent after it is created, so it has to exist before the edit.
  QSignalSpy mudou(&modelo, &QAbstractItemModel::dataChanged);
  // No Edit call comes first: setData itself brings the table into the state that accepts the
  // value.
  ASSERT_TRUE(modelo.setData(modelo.index(0, 1), 2.5));
  EXPECT_DOUBLE_EQ(valor->AsFloat(), 2.5);
  EXPECT_TRUE(valor->IsModificado()) << "a grid edit is an edit of the table";
  EXPECT_GE(mudou.count(), 1);

  // A posted new row reaches the views as a model reset, after which indexes taken from the model
  // earlier are no longer valid.
  QSignalSpy reinicio(&modelo, &QAbstractItemModel::modelReset);
  t.Append();
  numero->doAtribui(13);
  t.Post();
  EXPECT_EQ(modelo.rowCount(), 2);
  EXPECT_GE(reinicio.count(), 1);
}

TEST(TabelaMemoria, FormatosNumericos) {
  struct {
    const char *nome;
    double valor;
    // In a mask 0 is a digit that is shown even when zero, # one that is shown only if needed, and
    // a comma asks for thousands grouping. So 2.5 gives "2,5" with 0.## but "-2,50" for its
    // negative with #0.00, and 12345.6789 with 0.000 is rounded to "12345,679" without grouping.
    const char *formato;
    const char *esperado;
  } casos[] = {
      {"milhar e duas casas", 1234.5, "##,##0.00", "1.234,50"},
      {"quatro casas", 0.1, "#0.0000", "0,1000"},
      {"zeros à esquerda", 7, "000000", "000007"},
      {"tres casas sem milhar", 12345.6789, "0.000", "12345,679"},
      {"negativo", -2.5, "#0.00", "-2,50"},
      {"casas opcionais", 2.5, "0.##", "2,5"},
  };
  for (const auto &c : casos)
    EXPECT_EQ(doFormataNumero(c.valor, c.formato).toStdString(), c.esperado) << c.nome;
}

// ---------------------------------------------------------------- statement builders

TEST(HelperDataSet, InsertUsaSoCamposEscritaWhereNaoNulosEmOrdem) {
  // The INSERT takes a field only if it is marked for writing, is not a key and is not null. The
  // assignments below are out of order on purpose, since the columns must follow the field order.
  TTabelaUnidade u;
  // Without marks OBS stays out of the statement although it receives a value further down.
  u.t.FieldByName("OBS")->doDefineMarcas(mcNenhuma); // display-only column
  u.t.Append();
  u.t.FieldByName("ID")->doAtribui(9);
  u.t.FieldByName("VALOR")->doAtribui(3.25);
  u.t.FieldByName("NOME")->doAtribui("PC");
  u.t.FieldByName("OBS")->doAtribui("ignorado");
  // The length is needed because the first byte is zero; read as a C string the array would be
  // empty.
  u.t.FieldByName("FOTO")->doAtribui(QByteArray("\x00\x01", 2));
  const QString sql = THelperDataSet::doMontaSQLInsert("TB_UNIDADE", &u.t);
  EXPECT_FALSE(u.t.IsInserindo()) << "the builder posts the pending insert";
  EXPECT_EQ(sql, "INSERT INTO TB_UNIDADE(NOME, VALOR, FOTO)VALUES(:NOME, :VALOR, :FOTO)");
  TParametros p;
  p << TParametro{"LIXO", TTipoParametro::tpInteger, 1};
  THelperDataSet::doMontaParametrosInsert(p, &u.t);
  ASSERT_EQ(p.size(), 3) << "cleared first";
  EXPECT_EQ(p[0].Nome, "NOME");
  // The parameter type follows the type the field was declared with.
  EXPECT_EQ(p[0].Tipo, TTipoParametro::tpString);
  EXPECT_EQ(p[1].Tipo, TTipoParametro::tpFloat);
  EXPECT_EQ(p[2].Tipo, TTipoParametro::tpBlob);
  EXPECT_EQ(p[2].Valor.toByteArray(), QByteArray("\x00\x01", 2));

  TTabelaUnidade vazia;
  vazia.t.Append();
  vazia.t.FieldByName("ID")->doAtribui(1); // key only: not written
  // An empty text is the sign that there is nothing to insert, so a caller has to test for it
  // before running the statement.
  EXPECT_TRUE(THelperDataSet::doMontaSQLInsert("TB_UNIDADE", &vazia.t).isEmpty());
}

// The choice amounts to comparing the old value with the new one, an unassigned field counting as
// null. So "A" left unassigned is written, "A" assigned again is not, and null against null is
// not.
TEST(HelperDataSet, UpdateDecideCampoACampo) {
  struct {
    const char *nome;
    QVariant antigo;
    bool atribui;
    QVariant novo;
    // A Tag of 1 forces the field into the UPDATE even when both values are null.
    int tag;
    bool esperado;
  } casos[] = {
      {"nulo sem valor novo", QVariant(), false, QVariant(), 0, false},
      {"nao nulo sem valor novo", "A", false, QVariant(), 0, true},
      {"mudou", "A", true, "B", 0, true},
      {"mesmo valor atribuido", "A", true, "A", 0, false},
      {"anulado", "A", true, QVariant(), 0, true},
      {"nulo passa a ter valor", QVariant(), true, "B", 0, true},
      {"tag 1 sempre", QVariant(), false, QVariant(), 1, true},
  };
  for (const auto &c : casos) {
    TTabelaMemoria t;
    t.doAdicionaCampo("ID", QMetaType::Int)->doDefineMarcas(mcChave);
    TCampo *campo = t.doAdicionaCampo("NOME", QMetaType::QString);
    campo->Tag = c.tag;
    t.doAdicionaLinha({1, c.antigo});
    t.Edit();
    // The assignment is conditional so that a field never touched and a field assigned null are
    // separate cases.
    if (c.atribui) campo->doAtribui(c.novo);
    // The decision is read after Post, which works because the old and new values last until the
    // changes are confirmed.
    t.Post();
    EXPECT_EQ(THelperDataSet::doUsaCampoNoUpdate(campo), c.esperado) << c.nome;
  }

  // Blobs count only when their contents were assigned.
  TTabelaUnidade u;
  // The blob has an old value and no new one. An ordinary field in that state would be written,
  // but a blob is left out and its contents are not sent again.
  u.t.doAdicionaLinha({1, QVariant(), QVariant(), QVariant(), QByteArray("x")});
  u.t.Edit();
  u.t.Post();
  EXPECT_FALSE(THelperDataSet::doUsaCampoNoUpdate(u.t.FieldByName("FOTO")));
  u.t.Edit();
  u.t.FieldByName("FOTO")->doAtribui(QByteArray("y"));
  // Here the field is checked while the edit is still open, so the assignment counts before Post.
  EXPECT_TRUE(THelperDataSet::doUsaCampoNoUpdate(u.t.FieldByName("FOTO")));
}

TEST(HelperDataSet, UpdateComChavesParametrosNaOrdemDosPlaceholders) {
  TTabelaMemoria t;
  // The keys are the first and third fields, so the expected order XML, SITUACAO, NUMERO, SERIE
  // can come only from SET fields first and keys last.
  t.doAdicionaCampo("NUMERO", QMetaType::Int)->doDefineMarcas(mcChave);
  t.doAdicionaCampo("XML", QMetaType::QString);
  t.doAdicionaCampo("SERIE", QMetaType::Int)->doDefineMarcas(mcChave);
  t.doAdicionaCampo("SITUACAO", QMetaType::QString);
  t.doAdicionaCampo("NOME", QMetaType::QString)->doDefineMarcas(mcNenhuma);
  t.doAdicionaLinha({10, "<a/>", 1, "A", "cliente"});
  t.Edit();
  t.FieldByName("XML")->doAtribui(QVariant());
  t.FieldByName("SITUACAO")->doAtribui("E");
  const QString sql = THelperDataSet::doMontaSQLUpdate("TB_NFE", &t);
  // NOME carries no marks and is left out although its value is not null. The space after the last
  // key is part of the expected text.
  EXPECT_EQ(sql, "UPDATE TB_NFE SET XML = :XML, SITUACAO = :SITUACAO WHERE NUMERO = :NUMERO AND "
                 "SERIE = :SERIE ");
  TParametros p;
  THelperDataSet::doMontaParametrosUpdate(p, &t);
  QStringList nomes;
  for (const auto &x : p)
    nomes << x.Nome;
  EXPECT_EQ(nomes, QStringList({"XML", "SITUACAO", "NUMERO", "SERIE"}));
  EXPECT_EQ(p[0].Tipo, TTipoParametro::tpVariant) << "a null becomes a variant null";
  // Qt binds an invalid QVariant as SQL NULL, so the column is cleared.
  EXPECT_FALSE(p[0].Valor.isValid());
  EXPECT_EQ(p[2].Valor.toInt(), 10);

  // No key field: refused before any database is reached.
  TTabelaMemoria semChave;
  semChave.doAdicionaCampo("NOME", QMetaType::QString);
  semChave.doAdicionaLinha({"x"});
  semChave.Edit();
  // The change gives the SET part something to write, so the missing key is the sole reason for
  // the refusal.
  semChave.FieldByName("NOME")->doAtribui("y");
  try {
    THelperDataSet::doMontaSQLUpdate("T", &semChave);
    FAIL() << "UPDATE without WHERE accepted";
  } catch (const std::exception &e) {
    EXPECT_STREQ(e.what(), "Erro [ESCRITA SQL UPDATE]: Instrução UPDATE sem cláusula WHERE !");
  }

  // Edited without any change and every old value null: nothing to write.
  TTabelaMemoria nula;
  nula.doAdicionaCampo("ID", QMetaType::Int)->doDefineMarcas(mcChave);
  nula.doAdicionaCampo("A", QMetaType::QString);
  nula.doAdicionaCampo("B", QMetaType::Double);
  nula.doAdicionaLinha({1, QVariant(), QVariant()});
  nula.Edit();
  // Neither A nor B qualifies and ID is a key, so the result is an empty text and not an
  // exception.
  EXPECT_TRUE(THelperDataSet::doMontaSQLUpdate("T", &nula).isEmpty());
}

// Rows put in the order of a binary collation: code points (upper case before lower case,
// accented letters after both), nulls first, equal texts in their load order; the rows
// themselves move (filters and later reads see the new order).
TEST(TabelaMemoria, OrdenaLinhasPorTextoComoColacaoBinaria) {
  TTabelaUnidade u;
  const QList<QPair<int, QVariant>> carga = {
      {1, "banana"}, {2, "Ábaco"}, {3, QVariant()}, {4, "Banana"}, {5, "banana"},
      {6, "BANANA"}, {7, "abacate"}, {8, ""},       {9, "Banana "}};
  for (const auto &[id, nome] : carga)
    u.doLinha(id, nome, QVariant(), id * 1.5);
  u.t.doOrdenaLinhasPorTexto("NOME");
  QList<int> ids;
  for (u.t.First(); !u.t.Eof(); u.t.Next())
    ids << u.t.FieldByName("ID")->AsInteger();
  // Null and the empty text lead. BANANA precedes Banana because "A" (65) is below "a" (97), and
  // Banana precedes the same word with a trailing space because it is its prefix. IDs 1 and 5 hold
  // equal texts and keep their load order, and Á (193) falls after the plain letters.
  EXPECT_EQ(ids, QList<int>({3, 8, 6, 4, 9, 7, 1, 5, 2}));
  u.t.First();
  EXPECT_TRUE(u.t.FieldByName("NOME")->IsNulo());
  EXPECT_DOUBLE_EQ(u.t.FieldByName("VALOR")->AsFloat(), 4.5) << "the whole row moved";

  // The test is case-sensitive and a null reads as an empty text, so just the two rows with
  // "banana" pass, still in sorted order.
  u.t.doFiltra([](const TRegistroMemoria &r) { return r.Valor("NOME").toString().startsWith('b'); });
  ids.clear();
  for (u.t.First(); !u.t.Eof(); u.t.Next())
    ids << u.t.FieldByName("ID")->AsInteger();
  EXPECT_EQ(ids, QList<int>({1, 5}));
}

// A long-text column some drivers deliver as bytes reads as its text in grids and in the
// display text; binary data stays "(BLOB)".
TEST(TabelaMemoria, BytesDeTextoLongoAparecemComoTexto) {
  const struct {
    QByteArray Bytes;
    QString Exibido;
  } casos[] = {
      {QByteArray("Art. 125. Ficam reduzidas a zero\r\nas al\xC3\xADquotas"),
       QString::fromUtf8("Art. 125. Ficam reduzidas a zero as alíquotas")},
      {QByteArray("\x30\x82\x05\x0a\x02\x01\x03", 7), "(BLOB)"}, // a certificate's first bytes
      {QByteArray("texto\xFF", 6), "(BLOB)"},                    // not UTF-8
  };
  for (const auto &c : casos) {
    TTabelaUnidade u;
    u.t.doAdicionaLinha({1, "UN", QVariant(), 1.0, c.Bytes});
    TModeloTabela modelo(&u.t);
    // The line break in the first case is shown as a single space, which keeps a grid cell on one
    // line.
    EXPECT_EQ(modelo.data(modelo.index(0, 4)).toString(), c.Exibido);
    EXPECT_EQ(u.t.FieldByName("FOTO")->TextoExibicao(), c.Exibido);
    // The edit role returns the stored bytes, line break included, so the shortened display text
    // never takes the place of the value.
    EXPECT_EQ(modelo.data(modelo.index(0, 4), Qt::EditRole).toByteArray(), c.Bytes)
        << "the value itself is untouched";
  }
}
