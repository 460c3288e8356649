/*
 * Exercises the report engine from template text to printed page. A layout test loads a template
 * into a TReport, registers datasets and variables, and calls doPrepara to build the pages. It
 * then inspects the prepared items in millimetres, a rendered image, or the text read back from an
 * exported PDF. The order matters, because doPrepara works from the data registered at that moment
 * and the page list, rendering and export are used after it. Expression, condition and
 * template-error tests need no layout and run straight from tables of cases. The tests share the
 * fixture's helpers but no report state.
 */
#include "engine/base/EOvraNFeException.h"
#include "engine/report/Report.Engine.h"
#include "tests/engine/report/Report.TestUtil.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QPainter>
#include <QRegularExpression>

namespace {

// Googletest builds a new fixture object for each test, so files written by one test are not
// visible to the next through fDir.
class ReportEngine : public ::testing::Test {
protected:
  void SetUp() override {
    doGaranteAplicacao();
    // A fatal failure here makes googletest skip the test body, so no test goes on to write into a
    // directory that could not be created.
    ASSERT_TRUE(fDir.isValid());
  }
  // Only joins the name to the temporary directory. Nothing is created, which is why a test can
  // also use it to name a file that must not exist.
  QString Arquivo(const QString &aNome) const { return fDir.filePath(aNome); }

  // Builds rows whose totals are easy to work out: row i is worth i * 1000.5, so n rows sum to
  // 1000.5 * n * (n + 1) / 2. Three rows give 6003 and 150 rows give 11330662.5. Row indexes start
  // at 0 while codes start at 1, so row 0 holds COD0001.
  static TReportDataSetPtr Itens(int aQtde) {
    auto ds =
        std::make_shared<TReportDataSet>("Itens", QStringList{"Codigo", "Descricao", "Valor"});
    for (int i = 1; i <= aQtde; ++i) {
      const int l = ds->doNovaLinha();
      // Padding to four digits keeps the codes the same length, so COD0001 is not found inside
      // COD0010 and a fixed pattern can count them.
      ds->doSetValor(l, "Codigo", QStringLiteral("COD%1").arg(i, 4, 10, QChar('0')));
      ds->doSetValor(l, "Descricao", QStringLiteral("Produto número %1").arg(i));
      ds->doSetValor(l, "Valor", i * 1000.5);
    }
    return ds;
  }

  // Deletes the directory and its contents when the fixture is destroyed, so a PDF written here
  // does not survive the test.
  QTemporaryDir fDir;
};

TEST_F(ReportEngine, ResolvesPlaceholdersFormatsAndAggregates) {
  TReport r;
  auto ds = std::make_shared<TReportDataSet>(
      "Nota", QStringList{"Numero", "Valor", "Emissao", "Hora", "Nome", "Zero"});
  ds->Set("Numero", 42).Set("Valor", 1234567.891).Set("Emissao", QDate(2026, 1, 16));
  // The tiny negative value rounds to zero at two decimals, where a plain conversion would print
  // "-0,00". The case below expects the sign to be dropped.
  ds->Set("Hora", QDateTime(QDate(2026, 1, 16), QTime(9, 5, 7)))
      .Set("Nome", "Acme Ltda")
      .Set("Zero", -0.001);
  r.doRegistraDataSet(ds);
  r.doRegistraDataSet(Itens(3));
  r.SetVariavel("titulo", "NOTAS FISCAIS AUTORIZADAS");

  // The cases cover literals, field formats, variables and aggregates. Money uses a dot for
  // thousands and a comma for decimals, so 1234567.891 becomes 1.234.567,89 with n2 and
  // 1.234.567,8910 with n4. An unset variable resolves to empty text, and a bracket that never
  // closes is kept as typed.
  struct Caso {
    const char *nome, *expressao, *esperado;
  } casos[] = {
      {"literal", "sem campos", "sem campos"},
      {"campo", "NF [Nota.Numero]", "NF 42"},
      {"nome de campo sem caixa", "[nota.nome]", "Acme Ltda"},
      {"dinheiro", "R$ [Nota.Valor|n2]", "R$ 1.234.567,89"},
      {"quatro casas", "[Nota.Valor|n4]", "1.234.567,8910"},
      {"double sem formato", "[Nota.Valor]", "1.234.567,89"},
      {"sem menos zero", "[Nota.Zero|n2]", "0,00"},
      {"data", "[Nota.Emissao]", "16/01/2026"},
      {"data-hora", "[Nota.Hora|dt]", "16/01/2026 09:05:07"},
      {"data de data-hora", "[Nota.Hora|d]", "16/01/2026"},
      {"maiusculas", "[Nota.Nome|upper]", "ACME LTDA"},
      {"variavel", "[$titulo]", "NOTAS FISCAIS AUTORIZADAS"},
      {"variavel ausente", "<[$nada]>", "<>"},
      {"soma", "Total Geral: [SUM(Itens.Valor)|n2]", "Total Geral: 6.003,00"},
      {"contagem", "[COUNT(Itens)] itens", "3 itens"},
      {"primeira linha fora da banda", "[Itens.Codigo]", "COD0001"},
      {"colchete sem fechar", "a [b", "a [b"},
  };
  for (const auto &c : casos)
    EXPECT_EQ(r.doResolve(c.expressao), QString::fromUtf8(c.esperado)) << c.nome;

  // Unlike an unset variable, these are errors: an unregistered dataset, an unknown format and an
  // unsupported aggregate. A mistake in a template therefore stops the report instead of printing
  // a blank.
  EXPECT_THROW(r.doResolve("[Faltando.Campo]"), EOvraNFeException);
  EXPECT_THROW(r.doResolve("[Nota.Numero|xyz]"), EOvraNFeException);
  EXPECT_THROW(r.doResolve("[MAX(Itens.Valor)]"), EOvraNFeException);
}

TEST_F(ReportEngine, EvaluatesConditions) {
  TReport r;
  // Vazio is declared but given no value, so it tests a known field that is empty, not an unknown
  // one.
  auto ds =
      std::make_shared<TReportDataSet>("P", QStringList{"Flag", "Zero", "Texto", "Valor", "Vazio"});
  ds->Set("Flag", "S").Set("Zero", 0).Set("Texto", "abc").Set("Valor", 10.5);
  r.doRegistraDataSet(ds);
  // The stored value includes its own single quotes, which is why the matching condition writes
  // ''S'' with one pair inside another.
  r.SetVariavel("PossuiNFe", "'S'");
  // An empty condition is true, so an element without one is shown. A bare field is false when it
  // is empty or zero. The limits are tested at equality: with Valor at 10.5, "> 10.5" is false and
  // ">= 10.5" is true.
  struct Caso {
    const char *condicao;
    bool esperado;
  } casos[] = {
      {"", true},
      {"P.Flag", true},
      {"P.Zero", false},
      {"P.Vazio", false},
      {"!P.Vazio", true},
      {"P.Texto == 'abc'", true},
      {"P.Texto != 'abc'", false},
      {"P.Valor > 9", true},
      {"P.Valor > 10.5", false},
      {"P.Valor >= 10.5", true},
      {"P.Valor < 100", true},
      {"P.Flag == 'N'", false},
      {"$PossuiNFe == ''S''", true},
      {"$PossuiNFe", true},
      {"COUNT(P) == 1", true},
  };
  for (const auto &c : casos)
    EXPECT_EQ(r.IsVerdadeiro(c.condicao), c.esperado) << c.condicao;
}

// The cases range from text that is not XML to valid XML that breaks a template rule. The last two
// show that rest needs both grow and maxh: without a height limit there is no point at which text
// is left over.
TEST_F(ReportEngine, RejectsMalformedTemplatesWithTheLine) {
  struct Caso {
    const char *nome, *texto;
  } casos[] = {
      {"nao e XML", "isto não é um modelo"},
      {"raiz errada", "<relatorio/>"},
      {"elemento desconhecido", "<report>\n<band height='5'><circle/></band></report>"},
      {"numero invalido", "<report>\n<band height='cinco'/></report>"},
      {"data sem dataset", "<report><data><row height='4'/></data></report>"},
      {"data sem row", "<report><data dataset='X'><header height='4'/></data></report>"},
      {"margens incompletas", "<report margins='1 2'/>"},
      {"XML quebrado", "<report><band height='4'><text>abc</band></report>"},
      {"resto sem crescer",
       "<report><band height='4'><text h='4' rest='R'>a</text></band></report>"},
      {"resto sem altura máxima",
       "<report><band height='4'><text h='4' grow='1' rest='R'>a</text></band></report>"},
  };
  for (const auto &c : casos) {
    // Caught by hand instead of with EXPECT_THROW because the message is checked as well as the
    // type.
    try {
      TReportTemplate::doCarregaTexto(QString::fromUtf8(c.texto));
      // Reached only when loading did not throw. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << c.nome << ": aceitou um modelo inválido";
    } catch (const EOvraNFeException &e) {
      // The prefix ends just before the line number, so the test requires a line to be reported
      // but does not fix which one.
      EXPECT_TRUE(e.Mensagem().startsWith("Modelo de relatório inválido (linha"))
          << c.nome << ": " << e.what();
    }
  }
  EXPECT_THROW(TReportTemplate::doCarregaArquivo(Arquivo("nao-existe.xml")), EOvraNFeException);
}

// A long listing: header repeated on every page, page numbers per page, every row printed
// once, summary after the last row, and footer only where the template says.
TEST_F(ReportEngine, PaginatesDataBandsRepeatingTheHeader) {
  TReport r;
  r.doCarregaTexto(R"(<report name="Lista" margins="10 10 10 10" size="9">
    <pageHeader><text x="0" y="0" w="190" h="6" bold="1">LISTAGEM [$titulo]</text></pageHeader>
    <band height="8"><text x="0" y="0" h="6">Somente na primeira</text></band>
    <data dataset="Itens">
      <header height="5"><text x="0" w="30" h="5">CÓDIGO</text><text x="30" w="100" h="5">DESCRIÇÃO</text></header>
      <row height="5"><text x="0" w="30" h="5">[Itens.Codigo]</text><text x="30" w="100" h="5">[Itens.Descricao]</text>
        <text x="130" w="60" h="5" align="right">[Itens.Valor|n2]</text></row>
    </data>
    <summary height="6"><text x="0" w="190" h="6">Total Geral: [SUM(Itens.Valor)|n2]</text></summary>
    <pageFooter height="5"><text x="0" w="190" h="5" align="right">Folha [$Page]/[$TotalPages]</text></pageFooter>
    <pageFooter height="5" pages="first"><text x="0" w="190" h="5">Rodapé da primeira</text></pageFooter>
  </report>)");
  r.doRegistraDataSet(Itens(150));
  r.SetVariavel("titulo", "TESTE");
  r.doPrepara();
  // The 150 rows of 5 mm need 750 mm, and an A4 sheet has 277 mm between these margins. Two sheets
  // give 554 mm, so fewer than three pages would mean lost or overlapping rows.
  ASSERT_GE(r.Paginas(), 3);
  // Setting the environment variable sends the PDF to a fixed path, where it can be opened after
  // the run. The temporary directory is gone by then.
  const QString pdf = qEnvironmentVariableIsSet("VELARIX_MANTER_PDF") ? QString("/tmp/lista.pdf")
                                                                      : Arquivo("lista.pdf");
  r.doExportaPdf(pdf, {});
  const QStringList paginas = PaginasPdf(pdf);
  // Fatal because the loop numbers its pages from the extracted list and would compare against a
  // wrong total if the counts differed.
  ASSERT_EQ(paginas.size(), r.Paginas());
  int linhas = 0;
  for (int i = 0; i < paginas.size(); ++i) {
    const QString &p = paginas[i];
    EXPECT_TRUE(p.contains("LISTAGEM TESTE")) << "página " << i + 1;
    EXPECT_TRUE(p.contains("DESCRIÇÃO")) << "cabeçalho repetido na página " << i + 1;
    EXPECT_TRUE(p.contains(QStringLiteral("Folha %1/%2").arg(i + 1).arg(paginas.size()))) << i + 1;
    // Comparing with i == 0 checks both sides at once: the text is present on the first page and
    // absent from the others.
    EXPECT_EQ(p.contains("Rodapé da primeira"), i == 0);
    EXPECT_EQ(p.contains("Somente na primeira"), i == 0);
    linhas += p.count(QRegularExpression("COD\\d{4}"));
  }
  // A correct count could still hide one row lost and another doubled, so the first, middle and
  // last codes are also looked up.
  EXPECT_EQ(linhas, 150);
  for (int n : {1, 75, 150})
    EXPECT_TRUE(paginas.join("").contains(QStringLiteral("COD%1").arg(n, 4, 10, QChar('0'))));
  // Sum of the 150 rows: 11325 * 1000.5 = 11330662.5. The next check finds the last row's value,
  // 150 * 1000.5, on the same page, so the total is not left alone on a sheet.
  EXPECT_TRUE(paginas.last().contains("Total Geral: 11.330.662,50"));
  EXPECT_TRUE(paginas.last().contains("150.075,00"));
}

TEST_F(ReportEngine, GrowsBandsWithLongTextAndLaysColumns) {
  TReport r;
  r.doCarregaTexto(R"(<report margins="10 10 10 10">
    <data dataset="Itens"><row height="4"><text x="0" w="40" h="4" grow="1" border="0.1">[Itens.Descricao]</text></row></data>
    <data dataset="Dup" columns="3"><row height="6"><text w="0" h="6">[Dup.N]</text></row></data>
  </report>)");
  auto itens = Itens(2);
  // This gives 320 characters for a 40 mm box, enough to wrap over several lines. Row 1 keeps its
  // short text as the control.
  itens->doSetValor(0, "Descricao", QString("palavra ").repeated(40));
  r.doRegistraDataSet(itens);
  auto dup = std::make_shared<TReportDataSet>("Dup", QStringList{"N"});
  for (int i = 1; i <= 4; ++i)
    dup->doSetValor(dup->doNovaLinha(), "N", QStringLiteral("%1/4").arg(i));
  r.doRegistraDataSet(dup);
  r.doPrepara();
  ASSERT_EQ(r.Paginas(), 1);
  QList<QRectF> areas;
  for (const auto &item : r.PaginasPreparadas()[0].Itens)
    areas << item.Area;
  // Items come in layout order: 0 and 1 are the listing rows, 2 to 5 the four column cells. The
  // index checks below depend on this count.
  ASSERT_EQ(areas.size(), 6);
  EXPECT_GT(areas[0].height(), 12.0) << "a caixa cresce com o texto";
  EXPECT_NEAR(areas[1].top(), areas[0].bottom(), 0.01)
      << "a linha seguinte começa abaixo da que cresceu";
  // The growth belongs to one row only; the next returns to the template's 4 mm.
  EXPECT_NEAR(areas[1].height(), 4.0, 0.01);
  // 4 instalments in 3 columns: three side by side, the fourth below the first.
  EXPECT_NEAR(areas[2].top(), areas[4].top(), 0.01);
  // The 190 mm between the margins is split evenly, so neighbouring cells start about 63.33 mm
  // apart.
  EXPECT_NEAR(areas[3].left() - areas[2].left(), 190.0 / 3, 0.01);
  EXPECT_NEAR(areas[5].left(), areas[2].left(), 0.01);
  EXPECT_NEAR(areas[5].top(), areas[2].bottom(), 0.01);
}

TEST_F(ReportEngine, SummaryAtBottomAndAppendedDocumentsNumberTheirOwnPages) {
  TReport r;
  r.doCarregaTexto(R"(<report margins="10 10 10 10">
    <data dataset="Itens"><row height="5"><text w="100" h="5">[Itens.Codigo]</text></row></data>
    <summary height="20" atBottom="1"><text w="100" h="5">FIM</text></summary>
    <pageFooter height="5"><text w="100" h="5">[$Page]/[$TotalPages]</text></pageFooter>
  </report>)");
  r.doRegistraDataSet(Itens(2));
  r.doPrepara();
  // Registering under the same name replaces the data for the next preparation, while the page
  // already prepared keeps its contents. The 60 rows need 300 mm and a page has 272 mm above the
  // footer, hence two pages.
  r.doRegistraDataSet(Itens(60)); // second document: two pages
  // Passing true appends to the prepared pages; without it a new preparation starts over.
  r.doPrepara(true);
  ASSERT_EQ(r.Paginas(), 3);
  const auto &p0 = r.PaginasPreparadas()[0];
  const auto fim = std::find_if(p0.Itens.begin(), p0.Itens.end(),
                                [](const TReportItem &i) { return i.Texto == "FIM"; });
  ASSERT_NE(fim, p0.Itens.end());
  // Worked from the sheet's lower edge: 297 minus margin 10, footer 5 and summary 20 gives 262 mm.
  // With only two short rows above, a summary in normal flow would sit near the top.
  EXPECT_NEAR(fim->Area.top(), 297 - 10 - 5 - 20, 0.01) << "sumário encostado no rodapé";
  const QString pdf = Arquivo("grupos.pdf");
  r.doExportaPdf(pdf, {});
  const auto paginas = PaginasPdf(pdf);
  ASSERT_EQ(paginas.size(), 3);
  // Numbering restarts with each document, so the three sheets read 1/1, 1/2 and 2/2 and not 1/3
  // to 3/3.
  EXPECT_TRUE(paginas[0].contains("1/1"));
  EXPECT_TRUE(paginas[1].contains("1/2"));
  EXPECT_TRUE(paginas[2].contains("2/2"));
}

TEST_F(ReportEngine, DrawsCode128AndWritesPdfInformation) {
  TReport r;
  // With zero margins, template millimetres are also sheet millimetres, so the pixel probes below
  // need no offset.
  r.doCarregaTexto(R"(<report orientation="landscape" margins="0 0 0 0">
    <band height="30"><barcode x="10" y="10" w="80" h="15">[P.Chave]</barcode>
      <barcode x="100" y="10" w="80" h="15">[P.Vazio]</barcode></band>
  </report>)");
  auto p = std::make_shared<TReportDataSet>("P", QStringList{"Chave", "Vazio"});
  p->Set("Chave", "41170706117473000150550010000463201612756527");
  r.doRegistraDataSet(p);
  r.doPrepara();
  // Vazio is never set, so the second barcode produces no item at all, not an empty one.
  ASSERT_EQ(r.PaginasPreparadas()[0].Itens.size(), 1) << "sem conteúdo não há código de barras";
  const auto &barras = r.PaginasPreparadas()[0].Itens[0].Barras;
  // Code C of 44 digits: start + 22 pairs + check + stop = 25 symbols of 3 bars, stop has 4.
  EXPECT_EQ(barras.Barras.size(), 25 * 3 + 1);
  const QImage img = r.doRenderizaPagina(0, 100);
  EXPECT_GT(img.width(), img.height()) << "paisagem";
  // Counts dark pixels along one row of the 100 dpi image. The row is at 17.5 mm, halfway down
  // bars that run from 10 to 25 mm, and lands on pixel 69. For x = 10 and a width of 80 it scans
  // pixels 39 to 353.
  auto escuros = [&](double xmm, double wmm) {
    int n = 0;
    const int y = qRound(17.5 / 25.4 * 100);
    for (int x = qRound(xmm / 25.4 * 100); x < qRound((xmm + wmm) / 25.4 * 100); ++x)
      if (qGray(img.pixel(x, y)) < 128) ++n;
    return n;
  };
  EXPECT_GT(escuros(10, 80), 60);
  EXPECT_EQ(escuros(100, 80), 0);

  const QString pdf = Arquivo("info.pdf");
  r.doExportaPdf(pdf,
                 {"Velarix Sistemas", "Velarix Sistemas", "Velarix Sistemas",
                  "Nota Fiscal Eletrônica", "Nota Fiscal Eletrônica", "Nota Fiscal Eletrônica"});
  // Reads the metadata with an external tool, so the check does not depend on the engine's own
  // view of the file. It needs pdfinfo on the machine.
  const QString info = doExecuta("pdfinfo", {pdf});
  EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Nota Fiscal Eletrônica")))
      << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression("Author:\\s+Velarix Sistemas")));
  EXPECT_TRUE(info.contains(QRegularExpression("Producer:\\s+Velarix Sistemas")));
  EXPECT_TRUE(info.contains(QRegularExpression("Subject:\\s+Nota Fiscal Eletrônica")));
  EXPECT_TRUE(info.contains(QRegularExpression("Keywords:\\s+Nota Fiscal Eletrônica")));
  // A4 on its side in points: 297 mm / 25.4 * 72 is about 842 and 210 mm is about 595.
  EXPECT_TRUE(info.contains(QRegularExpression("Page size:\\s+842 x 595")));
}

TEST_F(ReportEngine, ShrinksTextAndLoadsImagesFromBytesOrFiles) {
  // The picture is twice as wide as it is high, like the 20 x 10 mm boxes, so it fills them
  // without distortion or empty bands.
  QImage logo(40, 20, QImage::Format_RGB32);
  logo.fill(Qt::blue);
  const QString arquivoLogo = Arquivo("logo.png");
  ASSERT_TRUE(logo.save(arquivoLogo));
  QByteArray bytes;
  {
    // Encodes the PNG straight into bytes. The inner scope destroys the buffer before the array is
    // handed to the dataset.
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    logo.save(&b, "PNG");
  }
  TReport r;
  r.doCarregaTexto(R"(<report margins="0 0 0 0" size="10">
    <band height="40"><text x="0" y="0" w="20" h="5" shrink="1">[P.Nome]</text>
      <image x="0" y="10" w="20" h="10" source="[P.Logo]"/><image x="30" y="10" w="20" h="10" source="[P.Arquivo]"/>
      <image x="60" y="10" w="20" h="10" source="[P.Ausente]"/></band></report>)");
  auto p = std::make_shared<TReportDataSet>("P", QStringList{"Nome", "Logo", "Arquivo", "Ausente"});
  // One field holds encoded bytes, one a path to a real file, and one a path that is never
  // created.
  p->Set("Nome", "DISTRIBUIDORA DE ALIMENTOS")
      .Set("Logo", bytes)
      .Set("Arquivo", arquivoLogo)
      .Set("Ausente", Arquivo("x.png"));
  r.doRegistraDataSet(p);
  r.doPrepara();
  const auto &itens = r.PaginasPreparadas()[0].Itens;
  // One text plus two images; the picture that cannot be loaded is left out without failing the
  // report.
  ASSERT_EQ(itens.size(), 3) << "imagem que não carrega é omitida";
  // The size must drop from the template's 10 for the name to fit 20 mm, but not below 5.
  EXPECT_LT(itens[0].Tamanho, 10.0);
  EXPECT_GE(itens[0].Tamanho, 5.0);
  EXPECT_FALSE(itens[1].Imagem.isNull());
  EXPECT_FALSE(itens[2].Imagem.isNull());
  const QImage img = r.doRenderizaPagina(0, 100);
  // The probes hit the box centres, (10, 15) and (40, 15) mm, away from edges where smoothing
  // could change the colour.
  EXPECT_EQ(img.pixelColor(qRound(10 / 25.4 * 100), qRound(15 / 25.4 * 100)), QColor(Qt::blue));
  EXPECT_EQ(img.pixelColor(qRound(40 / 25.4 * 100), qRound(15 / 25.4 * 100)), QColor(Qt::blue));
}

} // namespace

namespace {

// The accountant's period listings, fed by the period queries' columns.
TEST_F(ReportEngine, AccountantListingsPrintRowsAndGrandTotal) {
  TReport nfe;
  // Loads the template from the resources directory instead of inline text, so renaming a column
  // or label there can break this test.
  nfe.doCarregaArquivo(VELARIX_RESOURCES_DIR "/Report/RelatorioNFe.vxr");
  auto notas = std::make_shared<TReportDataSet>(
      "NFe", QStringList{"NUMERO", "SERIE", "CHAVE_ACESSO", "AMBIENTE", "DHRECBTO", "VL_TOTAL_NF",
                         "NOME"});
  // The second note arrives one minute before midnight on the last day of the month, so even a
  // small forward shift in time would print the wrong date. The totals add up to 1234.5 + 10 =
  // 1244.5.
  const struct {
    int numero;
    const char *chave;
    QDateTime recebimento;
    double total;
  } linhas[] = {{7, "41260106117473000150550010000000071000000071",
                 QDateTime(QDate(2026, 1, 16), QTime(9, 0)), 1234.5},
                {8, "41260106117473000150550010000000081000000088",
                 QDateTime(QDate(2026, 1, 31), QTime(23, 59)), 10}};
  for (const auto &l : linhas) {
    // SERIE, AMBIENTE and NOME stay empty in these rows, and the listing must still print.
    const int i = notas->doNovaLinha();
    notas->doSetValor(i, "NUMERO", l.numero);
    notas->doSetValor(i, "CHAVE_ACESSO", l.chave);
    notas->doSetValor(i, "DHRECBTO", l.recebimento);
    notas->doSetValor(i, "VL_TOTAL_NF", l.total);
  }
  nfe.doRegistraDataSet(notas);
  nfe.SetVariavel("titulo", "NOTAS FISCAIS AUTORIZADAS");
  nfe.SetVariavel("empresa", "EMITENTE DE TESTE LTDA");
  nfe.doPrepara();
  const QString pdf = Arquivo("autorizadas.pdf");
  nfe.doExportaPdf(pdf, {});
  const QString texto = TextoPdf(pdf);
  for (const char *t : {"NOTAS FISCAIS AUTORIZADAS", "EMITENTE DE TESTE LTDA", "Data Emissão",
                        "N° NF-e", "Chave de Acesso NF-e", "Valor Total", "16/01/2026",
                        "31/01/2026", "41260106117473000150550010000000071000000071", "1.234,50",
                        "10,00", "Total Geral", "1.244,50", "Página 1/1"})
    EXPECT_TRUE(texto.contains(U(t))) << t;

  TReport inut;
  inut.doCarregaArquivo(VELARIX_RESOURCES_DIR "/Report/RelatorioInutilizacao.vxr");
  auto faixas = std::make_shared<TReportDataSet>(
      "Inutilizacoes", QStringList{"DTHRRECBTO", "NUM_INICIAL", "NUM_FINAL", "SERIE", "PROTOCOLO",
                                   "JUSTIFICATIVA1"});
  // Set fills a single record without a call to doNovaLinha first, which suits a listing of one
  // row.
  faixas->Set("DTHRRECBTO", QDateTime(QDate(2026, 1, 20), QTime(15, 30)))
      .Set("NUM_INICIAL", 10)
      .Set("NUM_FINAL", 15)
      .Set("SERIE", 1)
      .Set("PROTOCOLO", "141260000555555")
      .Set("JUSTIFICATIVA1", "Falha na sequência de numeração do sistema");
  inut.doRegistraDataSet(faixas);
  inut.SetVariavel("titulo", "INUTILIZAÇÕES - JANEIRO / 2026");
  inut.doPrepara();
  const QString pdfInut = Arquivo("inutilizacoes.pdf");
  inut.doExportaPdf(pdfInut, {});
  const QString textoInut = TextoPdf(pdfInut);
  for (const char *t :
       {"INUTILIZAÇÕES - JANEIRO / 2026", "N° Inicial", "N° Final", "Série", "Protocolo", "Motivo",
        "20/01/2026", "141260000555555", "Falha na sequência de numeração do sistema"})
    EXPECT_TRUE(textoInut.contains(U(t))) << t;
}

} // namespace

namespace {

TEST_F(ReportEngine, RotatedTextRunsAlongTheBoxHeight) {
  TReport r;
  // The header is declared 0.1 mm high but holds a 150 mm text, so the strip runs down beside the
  // body instead of pushing it down.
  r.doCarregaTexto(R"(<report margins="0 0 0 0"><pageHeader height="0.1">
    <text x="0" y="0" w="8" h="150" size="12" rotate="90" align="center" valign="middle">RECEBEMOS DE TESTE LTDA OS PRODUTOS</text>
    </pageHeader><band height="10"><text x="20" y="0" w="50" h="5">CORPO</text></band></report>)");
  r.doPrepara();
  const auto &itens = r.PaginasPreparadas()[0].Itens;
  ASSERT_EQ(itens.size(), 2);
  EXPECT_NEAR(itens[1].Area.top(), 0.1, 0.001)
      << "a altura dada da banda vale, mesmo com elementos além dela";
  const QImage img = r.doRenderizaPagina(0, 100);
  // Counts dark pixels inside a rectangle given in millimetres, converted at the same 100 dpi as
  // the image.
  auto escuros = [&](double x0, double y0, double x1, double y1) {
    int n = 0;
    for (int y = qRound(y0 / 25.4 * 100); y < qRound(y1 / 25.4 * 100); ++y)
      for (int x = qRound(x0 / 25.4 * 100); x < qRound(x1 / 25.4 * 100); ++x)
        if (qGray(img.pixel(x, y)) < 128) ++n;
    return n;
  };
  // The text is centred on a 150 mm box, so its middle is at 75 mm and ink must appear both above
  // and below it. Text that was not turned would not spread over both halves.
  EXPECT_GT(escuros(0, 20, 8, 75), 50) << "metade de cima da faixa";
  EXPECT_GT(escuros(0, 75, 8, 130), 50) << "metade de baixo da faixa";
  // The strip stops at 18 mm because the body text starts at 20 mm and would be counted.
  EXPECT_EQ(escuros(8, 20, 18, 130), 0) << "nada ao lado da faixa";
  const QString pdf = Arquivo("girado.pdf");
  r.doExportaPdf(pdf, {});
  EXPECT_TRUE(TextoPdf(pdf).contains("RECEBEMOS DE TESTE LTDA OS PRODUTOS"));
  // An angle of 45 is refused when the template is loaded, before any layout.
  EXPECT_THROW(
      TReportTemplate::doCarregaTexto("<report><band><text rotate=\"45\">x</text></band></report>"),
      EOvraNFeException);
}

// A box with a height limit keeps the lines that fit and leaves the rest to a band that
// starts on a new sheet and continues over as many as it needs; nothing is lost, repeated or
// followed by a blank sheet.
TEST_F(ReportEngine, TextBeyondItsBoxContinuesOnTheNextSheets) {
  TReport r;
  // The first-page footer prints what fits in 30 mm and puts the remainder in Resto. The band
  // written before it shows only if Resto has text, so its visibility depends on the footer having
  // been laid out.
  r.doCarregaTexto(R"(<report page="A5" margins="10 10 10 10" size="9">
    <band height="10"><text x="0" w="128" h="10">CORPO</text></band>
    <band newPage="1" split="1" visible="$Resto">
      <text x="0" y="0" w="128" h="5" bold="1">CONTINUAÇÃO</text>
      <text x="0" y="5" w="128" h="5" grow="1">[$Resto]</text>
    </band>
    <pageFooter pages="first">
      <text x="0" y="0" w="128" h="10" grow="1" maxh="30" rest="Resto">[Nota.Texto]</text>
    </pageFooter>
  </report>)");
  auto ds = std::make_shared<TReportDataSet>("Nota", QStringList{"Texto"});
  QString texto;
  // Each word carries its own number, so a lost, repeated or reordered word changes the final
  // comparison.
  for (int i = 0; i < 600; ++i)
    texto += QStringLiteral("frase%1 ").arg(i, 4, 10, QChar('0'));
  ds->Set("Texto", texto.trimmed());
  r.doRegistraDataSet(ds);
  for (int vez = 0; vez < 2; ++vez) { // a second preparation starts without the last rest
    SCOPED_TRACE(vez);
    r.doPrepara();
    ASSERT_GE(r.Paginas(), 3);
    QString impresso;
    for (int p = 0; p < r.Paginas(); ++p) {
      bool continua = false;
      for (const auto &i : r.PaginasPreparadas()[p].Itens) {
        // Pieces are recognised by their template expression, because the printed text differs
        // from sheet to sheet.
        if (i.Estilo.Expressao == "[Nota.Texto]") {
          EXPECT_EQ(p, 0);
          EXPECT_LE(i.Area.height(), 30.01);
          // A split can fall on a space, so one is added between pieces. The comparison later
          // collapses any doubles.
          impresso += i.Texto + " ";
        }
        // An A5 sheet is 210 mm high, so the 10 mm margin puts the limit at 200 mm.
        if (i.Estilo.Expressao == "[$Resto]") {
          continua = true;
          EXPECT_LE(i.Area.bottom(), 200.01) << "inside the sheet";
          impresso += i.Texto + " ";
        }
      }
      // The continuation must appear on each sheet after the first, which also rules out a blank
      // one at the end.
      EXPECT_EQ(continua, p > 0) << "sheet " << p + 1;
    }
    EXPECT_EQ(impresso.simplified(), texto.simplified());
  }
  // A text that fits leaves no rest and no continuation sheet.
  ds->Set("Texto", "curto");
  r.doPrepara();
  EXPECT_EQ(r.Paginas(), 1);
}

} // namespace
