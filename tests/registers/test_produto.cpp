// Products: the save checks, the defaults of a new row, the writes, the import of the items
// of real NF-e files, and the reform spreadsheet (export, .xlsx and .xls import, the checks
// that write nothing, cells that are data and never SQL).
#include "core/Helper.Excecao.h"
#include "registers/Importacao.ProdutoXml.h"
#include "registers/Planilha.Produto.h"
#include "registers/Service.Produto.h"
#include "tests/registers/AmbienteRegistros.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <xlsxwriter.h>
#include <zip.h>

namespace {
const QString AMOSTRAS = QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/samples");
const QString PLANILHA_XLS =
    QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/registers/produtos-reforma.xls");

// Turns an exception into its message and a normal return into an empty string, so accepted and
// refused input can be checked with one comparison. Anything not derived from std::exception
// passes through and fails the test.
QString ErroDe(const std::function<void()> &aAcao) {
  try {
    aAcao();
  } catch (const std::exception &e) {
    return MensagemDaExcecao(e);
  }
  return QString();
}

// A product row that passes every check, being appended to a list table.
void NovaLinhaValida(TTabelaMemoria &t) {
  // A search term that no product here contains gives a table with its fields defined and no rows,
  // even when the database already has products.
  TServiceProduto::doConsultar("\x01nada", &t);
  t.Append();
  // The defaults come first and the typed fields after, so the latter win. The fixed date makes
  // the default rates those of 2026, whatever day the test is run.
  TServiceProduto::doValoresPadrao(&t, QDate(2026, 3, 1));
  t.FieldByName("DESCRICAO")->doAtribui("PRODUTO DE TESTE");
  t.FieldByName("NCM")->doAtribui("84714900");
  t.FieldByName("CST")->doAtribui("00");
}

// Writes an .xlsx with the exported header and the given rows (columns from D on).
void PlanilhaXlsx(const QString &aArquivo, const QList<QVariantList> &aLinhas,
                  QStringList aTitulos = TPlanilhaProduto::TITULOS) {
  // libxlsxwriter produces the file in workbook_close, so nothing can be read from the path before
  // the end of this function.
  lxw_workbook *wb = workbook_new(aArquivo.toUtf8().constData());
  lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
  for (int c = 0; c < aTitulos.size(); ++c)
    worksheet_write_string(ws, 0, lxw_col_t(c), aTitulos[c].toUtf8().constData(), nullptr);
  // Row 0 holds the titles, so data row r goes to r + 1. The first value of a list goes to column
  // 0 + 3, which is D, the product ID; the value at index 13 goes to column 16, which is Q.
  for (int r = 0; r < aLinhas.size(); ++r)
    for (int c = 0; c < aLinhas[r].size(); ++c) {
      const QVariant v = aLinhas[r][c];
      // An invalid QVariant leaves the cell out of the sheet.
      if (!v.isValid()) continue;
      // The type is kept: a QString such as "0,9" is written as a text cell, which lets the tests
      // check how the import reads numbers given as text.
      if (v.typeId() == QMetaType::QString)
        worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c + 3),
                               v.toString().toUtf8().constData(), nullptr);
      else
        worksheet_write_number(ws, lxw_row_t(r + 1), lxw_col_t(c + 3), v.toDouble(), nullptr);
    }
  // An ASSERT in a helper returns from the helper alone; the calling test goes on, with the
  // failure recorded.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

// The parameter is the kind of database, so each TEST_P below runs once for each one listed in
// VELARIX_BANCOS_REGISTROS.
class Produto : public ::testing::TestWithParam<TTipoBanco> {
protected:
  // The database has to be activated before the DELETE, which runs on the active one. Each test
  // then starts with no products, so exact counts and keys can be compared.
  void SetUp() override {
    TAmbienteRegistros::Ativa(GetParam());
    TAmbienteRegistros::Exec("DELETE FROM TB_PRODUTO");
  }
  // The condition is appended to the SQL as it stands, so it must be a complete expression; the
  // default counts the whole table.
  static qlonglong Conta(const QString &aWhere = "1 = 1") {
    return TAmbienteRegistros::Inteiro("SELECT COUNT(*) FROM TB_PRODUTO WHERE " + aWhere);
  }
  // Writes directly, without the service and its checks. The CBS rate of 0.5 differs from the 0.9
  // that the 2026 defaults give, so a changed rate can be told from an untouched one, and the
  // reform classification is left out. The description goes between quotes as it is and must not
  // contain one.
  static void Insere(int aId, const QString &aDescricao) {
    TAmbienteRegistros::Exec(QStringLiteral("INSERT INTO TB_PRODUTO (ID_PRODUTO, ID_EMPRESA, "
                                            "DESCRICAO, NCM, CST, REF_ALIQ_CBS) VALUES (%1, %2, "
                                            "'%3', '84714900', '00', 0.5)")
                                 .arg(aId)
                                 .arg(dmDados()->fIdEmpresaEmissora)
                                 .arg(aDescricao));
  }
};
} // namespace

TEST_P(Produto, ChecagensDoGravarNaOrdem) {
  // One field of an otherwise valid row is replaced in each case. An empty message means that the
  // row must be accepted, so several refused values are paired with a similar valid one, such as
  // NCM "8471" with "84".
  const struct {
    const char *Campo;
    QVariant Valor;
    const char *Mensagem;
  } casos[] = {
      {"ESCALA_RELEVANTE", "NAO", "Informe o CNPJ do FABRICANTE"},
      {"ESCALA_RELEVANTE", "SIM", ""},
      {"GTIN", "", "Informe o GTIN do Produto"},
      {"GTIN", "7891000315508", "Informe o GTIN do Produto"}, // wrong check digit
      {"GTIN", "7891000315507", ""},
      {"DESCRICAO", "", "Informe a DESCRIÇÃO do Produto"},
      {"NCM", "", "Informe o NCM do Produto"},
      {"NCM", "8471", "NCM deve conter 2 ou 8 dígitos"},
      {"NCM", "84", ""},
      {"CEST", "123456", "CEST deve conter 7 dígitos"},
      {"CEST", "", ""},
      {"QUANTIDADE_TRIBUTAVEL", 0.0, "Informe a QUANTIDADE TRIBUTÁVEL do Produto"},
      {"ORIGEM", QVariant(), "Informe a ORIGEM do Produto"},
      {"CST", "", "Informe o CST/CSOSN do Produto"},
      {"REF_CST", "123", "Informe um CST válido ou deixe o campo vazio."},
      {"REF_CCLASSTRIB", "000001", "Informe primeiro o CST."},
  };
  for (const auto &c : casos) {
    // A new table for each case, so that a value set by one case cannot influence the next.
    TTabelaMemoria t;
    NovaLinhaValida(t);
    t.FieldByName(c.Campo)->doAtribui(c.Valor);
    EXPECT_EQ(ErroDe([&] { TServiceProduto::doValidar(&t); }), QString::fromUtf8(c.Mensagem))
        << c.Campo << " = " << c.Valor.toString().toStdString();
  }
  // The reform pair: the prefix is compared before any look-up.
  const auto reforma = [](const QString &cst, const QString &cc) {
    // The check returns a pointer-like result that is empty when the pair is accepted. Title and
    // message are joined so that one comparison covers both.
    const auto f = TServiceProduto::doVerificaReforma(cst, cc);
    return f ? f->Titulo + " | " + f->Mensagem : QString();
  };
  // "200" is compared with the first three digits of "000001", which are "000", so the pair is
  // refused as incompatible.
  EXPECT_EQ(reforma("200", "000001"),
            "ALERTA ! | CST \"200\" incompatível com CClasstrib \"000001\".");
  EXPECT_EQ(
      reforma("000", "000999"),
      "CClasstrib Inválido \"000999\" ! | Informe um CClasstrib válido ou deixe o campo vazio.");
  // With no classification there is no prefix to compare, and the CST itself is looked up.
  EXPECT_EQ(reforma("999", ""),
            "CST Inválido \"999\" ! | Informe um CST válido ou deixe o campo vazio.");
  EXPECT_EQ(reforma("000", "000001"), "");
  // Both fields empty is valid: the reform data is optional.
  EXPECT_EQ(reforma("", ""), "");
}

// Follows rows through their whole life in one table: defaults, insertion, a save that fails, a
// change, searches and deletion. The steps build on each other, since the keys 41, 42 and 43 are
// used to the end.
TEST_P(Produto, NovaLinhaGravaAlteraEExclui) {
  TTabelaMemoria t;
  TServiceProduto::doConsultar(QString(), &t);
  t.Append();
  // The date passed in chooses the rates: in 2026 they are 0.1 for IBS UF and 0.9 for CBS, while
  // the date in 2027 further down gives 0 for both.
  TServiceProduto::doValoresPadrao(&t, QDate(2026, 6, 1));
  EXPECT_DOUBLE_EQ(t.FieldByName("REF_ALIQ_IBS_UF")->AsFloat(), 0.1);
  EXPECT_DOUBLE_EQ(t.FieldByName("REF_ALIQ_CBS")->AsFloat(), 0.9);
  EXPECT_EQ(t.FieldByName("GTIN")->AsString(), "SEM GTIN");
  EXPECT_EQ(t.FieldByName("MODALIDADE_ICMS_ST")->AsInteger(), 6);
  // IPI CST 53 needs a legal framework code: "999" (normal taxation) unless one is typed.
  EXPECT_EQ(t.FieldByName("ID_CSTIPI")->AsString(), "53");
  EXPECT_EQ(t.FieldByName("IPI_ENQUADRAMENTO")->AsString(), "999");
  // Discards the row being appended, so the next Append starts from a clean one.
  t.Cancel();
  t.Append();
  TServiceProduto::doValoresPadrao(&t, QDate(2027, 1, 2));
  EXPECT_DOUBLE_EQ(t.FieldByName("REF_ALIQ_IBS_UF")->AsFloat(), 0);
  EXPECT_DOUBLE_EQ(t.FieldByName("REF_ALIQ_CBS")->AsFloat(), 0);
  t.Cancel();

  // Two new rows get consecutive keys.
  Insere(41, "JA EXISTE");
  // The highest key is 41, so the two saves must take 42 and 43.
  for (const char *d : {"PRIMEIRO", "SEGUNDO"}) {
    NovaLinhaValida(t);
    t.FieldByName("DESCRICAO")->doAtribui(d);
    TServiceProduto::doGravar(&t);
  }
  EXPECT_EQ(
      TAmbienteRegistros::Inteiro("SELECT ID_PRODUTO FROM TB_PRODUTO WHERE DESCRICAO = 'PRIMEIRO'"),
      42);
  EXPECT_EQ(
      TAmbienteRegistros::Inteiro("SELECT ID_PRODUTO FROM TB_PRODUTO WHERE DESCRICAO = 'SEGUNDO'"),
      43);
  // The 0.9 comes from the 2026 defaults set by NovaLinhaValida, so this proves that defaults are
  // stored and not just shown.
  EXPECT_DOUBLE_EQ(
      TAmbienteRegistros::Numero("SELECT REF_ALIQ_CBS FROM TB_PRODUTO WHERE ID_PRODUTO = 43"), 0.9);

  // A failing save leaves the row being inserted with what was typed.
  NovaLinhaValida(t);
  t.FieldByName("DESCRICAO")->doAtribui(QString(200, 'X')); // longer than the column
  // The check is for some error, not for its text, because the test is repeated for each database
  // in the suite.
  EXPECT_FALSE(ErroDe([&] { TServiceProduto::doGravar(&t); }).isEmpty());
  // The row must still be in insertion, with its 200 characters, so that a user could correct it
  // and save again.
  EXPECT_TRUE(t.IsInserindo());
  EXPECT_EQ(t.FieldByName("DESCRICAO")->AsString().size(), 200);
  t.Cancel();
  // The three rows are 41, 42 and 43; the failed save added nothing.
  EXPECT_EQ(Conta(), 3);

  // Editing only the description still writes the three reform rates of the row.
  TServiceProduto::doConsultar("SEGUNDO", &t);
  ASSERT_EQ(t.RecordCount(), 1);
  // Changes the rate behind the back of the loaded table, which still holds 0.9. If the save wrote
  // just the edited field, the 7 would remain; the 0.9 found afterwards shows that the rates of
  // the loaded row are written too.
  TAmbienteRegistros::Exec("UPDATE TB_PRODUTO SET REF_ALIQ_CBS = 7 WHERE ID_PRODUTO = 43");
  t.Edit();
  t.FieldByName("DESCRICAO")->doAtribui("SEGUNDO ALTERADO");
  TServiceProduto::doGravar(&t);
  EXPECT_EQ(TAmbienteRegistros::Texto("SELECT DESCRICAO FROM TB_PRODUTO WHERE ID_PRODUTO = 43"),
            "SEGUNDO ALTERADO");
  EXPECT_DOUBLE_EQ(
      TAmbienteRegistros::Numero("SELECT REF_ALIQ_CBS FROM TB_PRODUTO WHERE ID_PRODUTO = 43"), 0.9);

  // Search, type-ahead, existence checks and delete; a quote in the term is data.
  TServiceProduto::doConsultar("ALTERADO", &t);
  EXPECT_EQ(t.RecordCount(), 1);
  // If the term were pasted into the SQL, its OR part would be true for every row and all three
  // products would return. Zero rows shows that it is compared as text.
  TServiceProduto::doConsultar("x' OR '1'='1", &t);
  EXPECT_EQ(t.RecordCount(), 0);
  // An empty term does not filter: the three products return, in a table reduced to four fields.
  TServiceProduto::doPesquisaAutoComplete("", &t);
  EXPECT_EQ(t.RecordCount(), 3);
  EXPECT_EQ(t.QtdeCampos(), 4);
  // The stored text is in upper case, so the comparison has to ignore case.
  EXPECT_TRUE(TServiceProduto::IsDescricaoJaExiste("segundo alterado"));
  // Rows with "SEM GTIN" are in the table at this point and still do not count as a repeated GTIN,
  // since products without one share this text. An empty code is treated in the same way.
  EXPECT_FALSE(TServiceProduto::IsGtinJaExiste("SEM GTIN"));
  EXPECT_FALSE(TServiceProduto::IsCodigoJaExiste(""));
  TServiceProduto::doExcluir(43);
  EXPECT_EQ(Conta(), 2);
}

// Imports the sample folder twice and then one altered document. The first run checks counts and
// single products, the second that nothing is inserted again, the third the rules for returns.
TEST_P(Produto, ImportaItensDasNotasReais) {
  QStringList arquivos;
  QDirIterator it(AMOSTRAS, {"*.xml"});
  while (it.hasNext())
    arquivos << it.next();
  // QDirIterator promises no order. When two documents bring the same code the first one read
  // wins, so the names are sorted to give the same products on each run.
  arquivos.sort();
  QStringList etapas;
  TAcompanhamentoImportacaoXml a;
  a.Etapa = [&](const QString &t) { etapas << t; };
  const TResultadoImportacaoXml r1 = TImportacaoProdutoXml::doImportarArquivos(arquivos, 0, a);
  EXPECT_EQ(r1.Arquivos, arquivos.size());
  EXPECT_GT(r1.Inseridos, 25);
  // The table started empty, so the reported number of insertions must equal the rows found.
  EXPECT_EQ(Conta(), r1.Inseridos);
  EXPECT_TRUE(etapas.contains(QString("Lendo 1 de %1 XMLs ...").arg(arquivos.size())));
  EXPECT_TRUE(etapas.contains("Lendo Produto 29 de 29 ..."));

  // Importing again inserts nothing: every item is a duplicate now.
  const TResultadoImportacaoXml r2 = TImportacaoProdutoXml::doImportarArquivos(arquivos);
  EXPECT_EQ(r2.Inseridos, 0);
  // Items that were inserted or were duplicates in the first run are all duplicates in the second,
  // so the two earlier counts add up to this one.
  EXPECT_EQ(r2.Duplicados, r1.Inseridos + r1.Duplicados);

  // Simples Nacional, interstate sale: CSOSN and only the outside CFOP.
  const QString onde = "CODIGO = '01042'";
  EXPECT_EQ(TAmbienteRegistros::Texto("SELECT CST FROM TB_PRODUTO WHERE " + onde), "101");
  EXPECT_EQ(TAmbienteRegistros::Inteiro("SELECT VENDA_CFOP_FORA FROM TB_PRODUTO WHERE " + onde),
            6101);
  // The inside CFOP has to stay null, not zero, when the document shows just an interstate sale.
  EXPECT_EQ(Conta(onde + " AND VENDA_CFOP_DENTRO IS NULL"), 1);
  EXPECT_EQ(TAmbienteRegistros::Texto("SELECT UND FROM TB_PRODUTO WHERE " + onde), "LU");
  // Fuel: ANP code and description; a sale inside the state.
  EXPECT_EQ(TAmbienteRegistros::Texto("SELECT ANP FROM TB_PRODUTO WHERE CODIGO = '00012'"),
            "420102004");
  EXPECT_EQ(
      TAmbienteRegistros::Texto("SELECT DESCRICAO_ANP FROM TB_PRODUTO WHERE CODIGO = '00012'"),
      "OLEO DIESEL A S500");
  EXPECT_EQ(TAmbienteRegistros::Inteiro(
                "SELECT VENDA_CFOP_DENTRO FROM TB_PRODUTO WHERE CODIGO = '00012'"),
            5656);
  EXPECT_EQ(TAmbienteRegistros::Texto("SELECT CST FROM TB_PRODUTO WHERE CODIGO = '00012'"), "60");
  // nfe.xml's item has code "1", which an earlier document already brought: a duplicate.
  EXPECT_EQ(Conta("CODIGO = '1'"), 1);
  EXPECT_EQ(Conta("DESCRICAO = 'GRANOLA TRADICIONAL 1KG'"), 0);

  // A return document of another item: no sale CFOP; taxable units per sale unit from
  // qTrib/qCom.
  QFile f(AMOSTRAS + "/nfe.xml");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QString xml = QString::fromUtf8(f.readAll());
  // finNFe 4 marks a return. The new code and description keep the item from being taken for a
  // duplicate. The taxable quantity goes from 3 to 12 while the sale quantity stays at 3, which
  // gives 12 / 3 = 4 taxable units in each sale unit.
  xml.replace("<finNFe>1</finNFe>", "<finNFe>4</finNFe>")
      .replace("<cProd>1</cProd>", "<cProd>DEV-1</cProd>")
      .replace("Granola Tradicional 1kg", "Granola devolvida")
      .replace("<uTrib>UN</uTrib>", "<uTrib>kg</uTrib>")
      .replace("<qTrib>3.0000</qTrib>", "<qTrib>12.0000</qTrib>");
  const QString devolucao = QDir(PastaPrograma().path()).filePath("devolucao.xml");
  QFile d(devolucao);
  ASSERT_TRUE(d.open(QIODevice::WriteOnly | QIODevice::Truncate));
  d.write(xml.toUtf8());
  // Closed explicitly, because the importer opens the file by name and needs the bytes on disk.
  d.close();
  const TResultadoImportacaoXml r3 = TImportacaoProdutoXml::doImportarArquivos({devolucao});
  // The importer collects its errors instead of throwing them, so they are printed when the count
  // is wrong.
  EXPECT_EQ(r3.Inseridos, 1) << r3.Erros.join("\n").toStdString();
  EXPECT_EQ(Conta("CODIGO = 'DEV-1' AND VENDA_CFOP_DENTRO IS NULL AND VENDA_CFOP_FORA IS NULL"), 1);
  EXPECT_DOUBLE_EQ(TAmbienteRegistros::Numero(
                       "SELECT QUANTIDADE_TRIBUTAVEL FROM TB_PRODUTO WHERE CODIGO = 'DEV-1'"),
                   4);
  // The document says "kg", so the unit is stored in upper case.
  EXPECT_EQ(
      TAmbienteRegistros::Texto("SELECT UND_TRIBUTAVEL FROM TB_PRODUTO WHERE CODIGO = 'DEV-1'"),
      "KG");
  // The arguments are the sale quantity and then the taxable one. Equal quantities give 1, a sale
  // quantity of zero gives 1 instead of a division by zero, and 1 / 3 is rounded to four decimals,
  // 0.3333.
  EXPECT_DOUBLE_EQ(TImportacaoProdutoXml::doQuantidadeTributavel(3, 3), 1);
  EXPECT_DOUBLE_EQ(TImportacaoProdutoXml::doQuantidadeTributavel(0, 5), 1);
  EXPECT_DOUBLE_EQ(TImportacaoProdutoXml::doQuantidadeTributavel(3, 1), 0.3333);
}

// Exports three products, reads the file back, imports a changed sheet and then a series of
// refused ones. The same path is reused, each new workbook replacing the one before it.
TEST_P(Produto, PlanilhaIdaEVolta) {
  Insere(901, "PRODUTO UM");
  Insere(902, "PRODUTO DOIS");
  Insere(903, "PRODUTO TRES");
  TTabelaMemoria lista;
  TServiceProduto::doConsultar(QString(), &lista);
  const QString arquivo = QDir(PastaPrograma().path()).filePath("PRODUTOS.xlsx");
  TPlanilhaProduto::doExportar(arquivo, &lista);

  // The export reads back with the captions and the values of the grid.
  TPlanilha p = TPlanilhaProduto::doLerXlsx(arquivo);
  // One title row and three products.
  ASSERT_EQ(p.Linhas.size(), 4);
  for (int c = 0; c < 21; ++c)
    EXPECT_EQ(p.Celula(0, c).toString(), TPlanilhaProduto::TITULOS[c]);
  EXPECT_EQ(p.Celula(1, 5).toString(), "PRODUTO DOIS"); // ordered by description
  // Column 3 is D, the product ID, and column 16 is Q, the CBS rate, counted from zero.
  EXPECT_DOUBLE_EQ(p.Celula(1, 3).toDouble(), 902);
  EXPECT_DOUBLE_EQ(p.Celula(1, 16).toDouble(), 0.5);

  // Change one rate of one row in the sheet and import it: only that row changes.
  const QList<QVariantList> linhas = {
      {902.0, "X", "PRODUTO DOIS", "UN", "84714900", QVariant(), "00", "", "", QVariant(),
       QVariant(), QVariant(), QVariant(), "0,9"},
      {903.0, "Y", "'; DROP TABLE TB_PRODUTO; --"},
  };
  PlanilhaXlsx(arquivo, linhas);
  // The return value counts changed products. The row of 902 has "0,9" in column Q, text with a
  // decimal comma, and is counted. The row of 903 has no reform data, so it is not.
  EXPECT_EQ(TPlanilhaProduto::doImportar(arquivo), 1);
  EXPECT_DOUBLE_EQ(
      TAmbienteRegistros::Numero("SELECT REF_ALIQ_CBS FROM TB_PRODUTO WHERE ID_PRODUTO = 902"),
      0.9);
  EXPECT_DOUBLE_EQ(
      TAmbienteRegistros::Numero("SELECT REF_ALIQ_CBS FROM TB_PRODUTO WHERE ID_PRODUTO = 901"),
      0.5);
  // The description column of the sheet is not written back, so the SQL text placed there has no
  // effect on the product.
  EXPECT_EQ(TAmbienteRegistros::Texto("SELECT DESCRICAO FROM TB_PRODUTO WHERE ID_PRODUTO = 903"),
            "PRODUTO TRES");
  EXPECT_EQ(Conta("REF_CST IS NULL"), 3);

  // Sheets that write nothing and say where the problem is.
  const QString injecao = "'; DROP TABLE TB_PRODUTO; --";
  const struct {
    QList<QVariantList> Linhas;
    QString Erro;
  } ruins[] = {
      {{{901.0, "", "", "", "", QVariant(), "", "", "", "200", "200003", 1.0},
        {902.0, "", "", "", "", QVariant(), "", "", "", injecao}},
       "Linha 3, coluna M (CST): \"" + injecao + "\" deve ter 3 dígitos"},
      {{{901.0, "", "", "", "", QVariant(), "", "", "", "", "", "", "abc"}},
       "Linha 2, coluna P (% IBS UF): \"abc\" não é um número"},
      {{{"901x", "", "", "", "", QVariant(), "", "", "", "", "", "1"}},
       "Linha 2, coluna D (ID Produto): \"901x\" não é um número inteiro"},
      {{{777.0, "", "", "", "", QVariant(), "", "", "", "", "", "1"}},
       "Linha 2, coluna D (ID Produto): produto 777 não encontrado"},
      {{{901.0, "", "", "", "", QVariant(), "", "", "", "200", "000001"}},
       "Linha 2, coluna N (CClassTrib): CST \"200\" incompatível com CClasstrib \"000001\"."},
  };
  for (const auto &r : ruins) {
    PlanilhaXlsx(arquivo, r.Linhas);
    EXPECT_EQ(ErroDe([&] { TPlanilhaProduto::doImportar(arquivo); }), r.Erro);
  }
  // Keeping 20 of the 21 titles removes the last one, index 20, which is column U.
  QStringList semColuna = TPlanilhaProduto::TITULOS.mid(0, 20);
  PlanilhaXlsx(arquivo, {{901.0}}, semColuna);
  EXPECT_EQ(ErroDe([&] { TPlanilhaProduto::doImportar(arquivo); }),
            "Linha 1, coluna U (% Difer. CBS): coluna ausente");
  QStringList trocada = TPlanilhaProduto::TITULOS;
  // Swaps the IBS UF and CBS titles, columns P and Q. Both hold plain percentages, so the titles
  // are what reveals that the columns changed places.
  trocada.swapItemsAt(15, 16);
  PlanilhaXlsx(arquivo, {{901.0}}, trocada);
  EXPECT_EQ(ErroDe([&] { TPlanilhaProduto::doImportar(arquivo); }),
            "Linha 1, coluna P (% IBS UF): cabeçalho \"% CBS\" diferente do esperado \"% IBS UF\"");
  // Checked after the whole series of refused sheets: three products, none with a CST, and 901
  // still at 0.5, so no refused import left part of its rows behind.
  EXPECT_EQ(Conta(), 3);
  EXPECT_EQ(Conta("REF_CST IS NULL"), 3)
      << "row 2 of the first sheet was valid but nothing is written";
  EXPECT_DOUBLE_EQ(
      TAmbienteRegistros::Numero("SELECT REF_ALIQ_CBS FROM TB_PRODUTO WHERE ID_PRODUTO = 901"),
      0.5);
}

// Reads a stored .xls directly first and then through the import, so that a failure can be placed
// in the reader or in the writing.
TEST_P(Produto, PlanilhaXlsDoProgramaAntigo) {
  Insere(901, "PRODUTO UM");
  Insere(902, "PRODUTO DOIS");
  Insere(903, "PRODUTO TRES");
  const TPlanilha p = TPlanilhaProduto::doLerXls(PLANILHA_XLS);
  ASSERT_EQ(p.Linhas.size(), 4);
  EXPECT_EQ(p.QtdeColunas(), 21);
  EXPECT_EQ(p.Celula(0, 4).toString(), "Cód. Interno");
  QStringList etapas;
  // Two of the three products change, 901 and 902; 903 is checked below to have kept its 0.5.
  EXPECT_EQ(TPlanilhaProduto::doImportar(PLANILHA_XLS, [&](const QString &t) { etapas << t; }), 2);
  EXPECT_EQ(etapas.value(0), "Carregano Planilha ...");
  // The progress counts sheet lines, the title line included, so three products end at 4 of 4.
  EXPECT_TRUE(etapas.contains("Processando linha 4 de 4 ..."));
  EXPECT_EQ(TAmbienteRegistros::Texto("SELECT REF_CST FROM TB_PRODUTO WHERE ID_PRODUTO = 901"),
            "200");
  EXPECT_EQ(
      TAmbienteRegistros::Texto("SELECT REF_CCLASSTRIB FROM TB_PRODUTO WHERE ID_PRODUTO = 901"),
      "200003");
  EXPECT_DOUBLE_EQ(
      TAmbienteRegistros::Numero("SELECT REF_RED_IBS FROM TB_PRODUTO WHERE ID_PRODUTO = 901"), 60);
  EXPECT_DOUBLE_EQ(
      TAmbienteRegistros::Numero("SELECT REF_ALIQ_IBS_UF FROM TB_PRODUTO WHERE ID_PRODUTO = 901"),
      0.1);
  EXPECT_DOUBLE_EQ(
      TAmbienteRegistros::Numero("SELECT REF_ALIQ_CBS FROM TB_PRODUTO WHERE ID_PRODUTO = 902"),
      0.9);
  // A row can bring a rate alone: 902 receives 0.9 while its CST stays null.
  EXPECT_EQ(Conta("ID_PRODUTO = 902 AND REF_CST IS NULL"), 1);
  EXPECT_DOUBLE_EQ(
      TAmbienteRegistros::Numero("SELECT REF_ALIQ_CBS FROM TB_PRODUTO WHERE ID_PRODUTO = 903"),
      0.5);
  // The joined texts of the classification reach the list.
  TTabelaMemoria lista;
  TServiceProduto::doConsultar("PRODUTO UM", &lista);
  EXPECT_FALSE(lista.FieldByName("NOME_CCLASSTRIB")->AsString().isEmpty());
  EXPECT_EQ(lista.FieldByName("NOME_CCLASSTRIB")->Marcas, int(mcNenhuma));
}

INSTANTIATE_TEST_SUITE_P(Bancos, Produto, VELARIX_BANCOS_REGISTROS);

// A workbook made by hand: the workbook part and the first sheet with the given rows, each
// part stored uncompressed. aTamanhoDeclarado, when given, replaces the sheet's uncompressed
// size in the zip's central directory (what the reader is told before it allocates).
namespace {
// Builds the zip part by part, since a normal writer could not be made to produce the broken
// references and sizes these tests need. The declared size is patched afterwards, in the finished
// file.
void XlsxManual(const QString &aArquivo, const QByteArray &aLinhas, quint32 aTamanhoDeclarado = 0) {
  // libzip does not copy the buffers given to zip_source_buffer; it reads them in zip_close. Both
  // parts therefore have to live until then, and the final 0 in that call tells it not to free
  // them.
  static const QByteArray workbook =
      "<workbook xmlns:r=\"urn:r\"><sheets><sheet name=\"P\" sheetId=\"1\" r:id=\"rId1\"/>"
      "</sheets></workbook>";
  const QByteArray folha = "<worksheet><sheetData>" + aLinhas + "</sheetData></worksheet>";
  int erro = 0;
  zip_t *z = zip_open(QFile::encodeName(aArquivo).constData(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
  ASSERT_NE(z, nullptr);
  for (const auto &[nome, dados] :
       {std::pair{"xl/workbook.xml", &workbook}, std::pair{"xl/worksheets/sheet1.xml", &folha}}) {
    zip_source_t *fonte = zip_source_buffer(z, dados->constData(), zip_uint64_t(dados->size()), 0);
    const zip_int64_t indice = zip_file_add(z, nome, fonte, ZIP_FL_OVERWRITE);
    ASSERT_GE(indice, 0);
    zip_set_file_compression(z, zip_uint64_t(indice), ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(z), 0);
  // Zero means that the true size written by libzip is kept.
  if (!aTamanhoDeclarado) return;
  QFile f(aArquivo);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  QByteArray bytes = f.readAll();
  // Central directory header: signature, ..., uncompressed size at 24, name at 46.
  qsizetype i = bytes.indexOf(QByteArray("PK\x01\x02", 4));
  // Looks through the central directory entries for the sheet. The name is 24 bytes long and
  // starts 46 bytes after the signature; the search resumes 4 bytes further on, just past the
  // signature that did not match.
  while (i >= 0 && bytes.mid(i + 46, 24) != "xl/worksheets/sheet1.xml")
    i = bytes.indexOf(QByteArray("PK\x01\x02", 4), i + 4);
  ASSERT_GE(i, 0);
  // Zip numbers are little-endian, so the lowest byte goes first: 0x7FFFFFF0 is stored as F0 FF FF
  // 7F.
  for (int k = 0; k < 4; ++k)
    bytes[i + 24 + k] = char((aTamanhoDeclarado >> (8 * k)) & 0xFF);
  // The length did not change, so writing from the start replaces the whole content and leaves no
  // old bytes at the end.
  f.seek(0);
  f.write(bytes);
}

// One refused workbook: the XML of its rows, the size to declare for the sheet, or 0 for the true
// one, and the beginning of the expected message. The name becomes part of the test's name, so it
// must be unique and hold just letters, digits and underscores.
struct TCasoPlanilhaRecusada {
  const char *nome;
  QByteArray linhas;
  quint32 tamanhoDeclarado;
  const char *erro;
};

class PlanilhaRecusada : public ::testing::TestWithParam<TCasoPlanilhaRecusada> {};

// What the file claims is bounded before anything is allocated for it.
TEST_P(PlanilhaRecusada, AntesDeAlocarOQueOArquivoDiz) {
  QTemporaryDir pasta;
  const QString arquivo = pasta.filePath("recusada.xlsx");
  XlsxManual(arquivo, GetParam().linhas, GetParam().tamanhoDeclarado);
  const QString erro = ErroDe([&] { TPlanilhaProduto::doLer(arquivo); });
  // Compares the beginning of the message, so a case may give just the part that matters to it.
  EXPECT_TRUE(erro.startsWith(QString::fromUtf8(GetParam().erro))) << erro.toStdString();
}

// Gives each row a single cell, in XFD, the 16384th column. The file stays small while the grid it
// describes is large: 250 rows make 250 x 16384 = 4096000 cells, above the limit of 4000000,
// although 250 cells are present.
QByteArray LinhasLargas(int aQuantas) {
  QByteArray r;
  for (int i = 1; i <= aQuantas; ++i)
    r += QStringLiteral("<row r=\"%1\"><c r=\"XFD%1\"><v>1</v></c></row>").arg(i).toUtf8();
  return r;
}

// The cases stand on both sides of number and column handling: a row that fits an int but exceeds
// 1048576, one that does not fit an int, a negative one, a reference with too many letters, and
// XFE, the first column after XFD. The last one declares 0x7FFFFFF0 = 2147483632 bytes for a sheet
// of a few dozen.
INSTANTIATE_TEST_SUITE_P(
    Casos, PlanilhaRecusada,
    ::testing::Values(
        TCasoPlanilhaRecusada{"linha_duzentos_milhoes",
                              "<row r=\"200000000\"><c r=\"A200000000\"><v>1</v></c></row>", 0,
                              "Planilha recusada: linha 200000000, além do limite de 1048576 "
                              "linhas."},
        TCasoPlanilhaRecusada{"linha_alem_do_int", "<row r=\"99999999999\"><c><v>1</v></c></row>",
                              0, "Planilha recusada: linha 99999999999"},
        TCasoPlanilhaRecusada{"linha_negativa", "<row r=\"-5\"><c><v>1</v></c></row>", 0,
                              "Planilha recusada: número de linha inválido \"-5\"."},
        TCasoPlanilhaRecusada{"coluna_de_sete_letras",
                              "<row r=\"1\"><c r=\"ZZZZZZZ1\"><v>1</v></c></row>", 0,
                              "Planilha recusada: referência de célula \"ZZZZZZZ1\" fora das "
                              "16384 colunas (A a XFD)."},
        TCasoPlanilhaRecusada{"coluna_depois_de_xfd",
                              "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>", 0,
                              "Planilha recusada: referência de célula \"XFE1\""},
        TCasoPlanilhaRecusada{"celulas_demais", LinhasLargas(250), 0,
                              "Planilha recusada: mais de 4000000 células"},
        TCasoPlanilhaRecusada{"parte_declarando_dois_giga",
                              "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", 0x7FFFFFF0u,
                              "Planilha recusada: a parte xl/worksheets/sheet1.xml declara "
                              "2147483632 bytes descompactados, além do limite de 64 MB."}),
    [](const auto &info) { return std::string(info.param.nome); });

// The same hand-made workbook within the limits is read: the bounds refuse only what exceeds.
TEST(PlanilhaManual, DentroDosLimitesELida) {
  QTemporaryDir pasta;
  const QString arquivo = pasta.filePath("boa.xlsx");
  // The first row is number 3, with cells in B and in the last allowed column, XFD. The second row
  // and its cell carry no reference, so their place has to follow from the order in the file: row
  // 4, column A.
  XlsxManual(arquivo, "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>x</t></is></c>"
                      "<c r=\"XFD3\"><v>7</v></c></row><row><c><v>2</v></c></row>");
  const TPlanilha p = TPlanilhaProduto::doLer(arquivo);
  // Rows 1 and 2 are not in the file but still take their places, so the list has four rows and
  // positions match the sheet.
  ASSERT_EQ(p.Linhas.size(), 4);
  EXPECT_EQ(p.Celula(2, 1).toString(), "x");
  // Indexes count from zero, so XFD, the 16384th column, is 16383.
  EXPECT_EQ(p.Celula(2, 16383).toDouble(), 7);
  EXPECT_EQ(p.Celula(3, 0).toDouble(), 2);
}
} // namespace
