// What a reader of the printed DANFE notices: codes and names cut, blocks missing, tiny
// captions, a watermark over the headings, a protocol that is not the document's, print-outs
// of events that hide their data. Checked on the PDF's text, on the positions of the words
// on the page (pdftotext -bbox-layout) and on the prepared report's boxes.
#include "engine/base/EOvraNFeException.h"
#include "engine/report/DANFE.Leitura.h"
#include "engine/report/DANFE.Report.h"
#include "tests/engine/report/DANFE.Fixture.h"
#include "tests/engine/report/Report.TestUtil.h"

#include <QFile>
#include <QFontMetricsF>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

const QString kModelos = QStringLiteral(VELARIX_RESOURCES_DIR "/Report/");

class TFonte : public iOvraNFeImpressao {
public:
  QList<TNFe> Notas;
  QList<TEventoImpressao> Eventos;
  std::optional<TInutilizacaoImpressao> Inut;
  int QtdeNFe() const override { return static_cast<int>(Notas.size()); }
  const TNFe &NFe(int i) const override { return Notas.at(i); }
  int QtdeEventos() const override { return static_cast<int>(Eventos.size()); }
  const TEventoImpressao &Evento(int i) const override { return Eventos.at(i); }
  const TInutilizacaoImpressao *Inutilizacao() const override { return Inut ? &*Inut : nullptr; }
};

QString SemEspacos(QString s) {
  return s.remove(QRegularExpression("\\s+"));
}

// A word of the PDF with its box in points, page by page.
struct TPalavra {
  int Pagina;
  QRectF Caixa;
  QString Texto;
};

QList<TPalavra> PalavrasPdf(const QString &aPdf) {
  QList<TPalavra> r;
  const QString html = doExecuta("pdftotext", {"-bbox-layout", aPdf, "-"});
  static const QRegularExpression rePagina("<page "),
      rePalavra("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" "
                "yMax=\"([\\d.]+)\">([^<]*)</word>");
  int pagina = -1;
  for (const QString &linha : html.split('\n')) {
    if (linha.contains(rePagina)) ++pagina;
    auto m = rePalavra.match(linha);
    if (m.hasMatch())
      r << TPalavra{pagina,
                    QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                           QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                    m.captured(5).replace("&amp;", "&")};
  }
  return r;
}

class DanfeImpresso : public ::testing::Test {
protected:
  void SetUp() override {
    doGaranteAplicacao();
    ASSERT_TRUE(fDir.isValid());
    // VELARIX_TESTE_PDF=folder keeps the PDFs there, to look at the pages.
    const QString pasta = qEnvironmentVariable("VELARIX_TESTE_PDF");
    fDanfe.SetPathPDF(pasta.isEmpty() ? fDir.path() : pasta);
    fDanfe.FastFile = kModelos + "DANFeRetrato.vxr";
    fDanfe.FastFileEvento = kModelos + "EVENTOS.vxr";
    fDanfe.FastFileInutilizacao = kModelos + "INUTILIZACAO.vxr";
    fDanfe.SetOvraNFe(&fFonte);
  }
  // Prepared report of one document.
  std::unique_ptr<TReport> Preparado(const TNFe &aNFe) {
    fFonte.Notas = {aNFe};
    return fDanfe.GetPreparedReport();
  }
  QString Pdf(const TNFe &aNFe) {
    fDanfe.ImprimirDANFEPDF(&aNFe);
    EXPECT_FALSE(fDanfe.PArquivoPDF.isEmpty());
    return fDanfe.PArquivoPDF;
  }
  QString Campo(const QString &aDataSet, const QString &aCampo, int aLinha = 0) const {
    return fDanfe.DataSet(aDataSet)->Valor(aLinha, aCampo).toString();
  }

  QTemporaryDir fDir;
  TFonte fFonte;
  TOvraNFeDANFEFR fDanfe;
};

const TReportItem *Item(const TReportPagina &aPagina, const QString &aTexto) {
  for (const auto &i : aPagina.Itens)
    if (i.Texto == aTexto) return &i;
  return nullptr;
}

TEST_F(DanfeImpresso, LongCodesWrapRowsAreClosedAndStopAboveTheAdditionalData) {
  TNFe n = NFeExemplo(60);
  n.Det[3].Prod.cProd = "ABCDEFGHIJ123456";
  n.Det[4].Prod.cProd = "ABCDEFGHIJ123457";
  n.Det[5].Prod.xProd = "PRODUTO COM DESCRICAO LONGA|SEGUNDA LINHA|TERCEIRA LINHA";
  // Read back from the page: the words of the code column, top to bottom, hold both codes
  // whole (the column is the first 15 mm after the 6 mm margin).
  QString colunaCodigo;
  for (const auto &p : PalavrasPdf(Pdf(n)))
    if (p.Pagina == 0 && p.Caixa.right() < 21 * 72 / 25.4) colunaCodigo += p.Texto;
  EXPECT_TRUE(colunaCodigo.contains("ABCDEFGHIJ123456")) << colunaCodigo.toStdString();
  EXPECT_TRUE(colunaCodigo.contains("ABCDEFGHIJ123457")) << colunaCodigo.toStdString();

  auto report = Preparado(n);
  ASSERT_TRUE(report);
  ASSERT_GE(report->Paginas(), 2);
  for (int p = 0; p < report->Paginas(); ++p) {
    SCOPED_TRACE(p + 1);
    const auto &pagina = report->PaginasPreparadas()[p];
    // The item rows: the code cells, in order; each row's box ends where the next begins.
    QList<const TReportItem *> codigos;
    for (const auto &i : pagina.Itens)
      if (i.Estilo.Expressao == "[DadosProdutos.CProd]") codigos << &i;
    ASSERT_FALSE(codigos.isEmpty());
    for (int k = 0; k + 1 < codigos.size(); ++k)
      EXPECT_LE(codigos[k]->Area.bottom(), codigos[k + 1]->Area.top() + 0.01);
    for (const auto *c : codigos)
      EXPECT_TRUE(c->Estilo.Lados.contains('B')) << "each row closed by a line";
    // Column lines stop above the additional data box of the first sheet.
    if (const auto *dados = Item(pagina, "DADOS ADICIONAIS"))
      for (const auto &i : pagina.Itens)
        if (i.Estilo.Expressao.startsWith("[DadosProdutos."))
          EXPECT_LE(i.Area.bottom(), dados->Area.top() + 0.01);
  }
  // The long code wraps inside its own row, which grows for it.
  const auto &p1 = report->PaginasPreparadas()[0];
  const TReportItem *codigo = Item(p1, "ABCDEFGHIJ123456");
  ASSERT_TRUE(codigo);
  EXPECT_GT(codigo->Area.height(), 3.7);
  const TReportItem *descricao = Item(p1, "PRODUTO COM DESCRICAO LONGA\nSEGUNDA LINHA\nTERCEIRA LINHA");
  ASSERT_TRUE(descricao);
  const TReportItem *seguinte = Item(p1, "P0007");
  ASSERT_TRUE(seguinte);
  EXPECT_GE(seguinte->Area.top(), descricao->Area.bottom() - 0.01);
}

TEST_F(DanfeImpresso, LongIssuerNameStaysAboveTheAddress) {
  TNFe n = NFeExemplo();
  n.Emit.xNome = "COMERCIO DE MATERIAIS ELETRICOS E HIDRAULICOS DO PARANA LTDA"; // 60
  ASSERT_EQ(n.Emit.xNome.size(), 60);
  const auto palavras = PalavrasPdf(Pdf(n));
  // The name's last word and the address's first, in the issuer block of the first sheet.
  double fimNome = -1, inicioEndereco = -1;
  double topoBloco = 1e9;
  for (const auto &p : palavras) {
    if (p.Pagina != 0) continue;
    if (p.Texto == "IDENTIFICAÇÃO" && topoBloco > 1e8) topoBloco = p.Caixa.bottom();
    if (p.Texto == "LTDA" && p.Caixa.left() < 230) fimNome = qMax(fimNome, p.Caixa.bottom());
    if (p.Texto == "RUA" && inicioEndereco < 0) inicioEndereco = p.Caixa.top();
  }
  ASSERT_GT(fimNome, 0);
  ASSERT_GT(inicioEndereco, 0);
  EXPECT_LT(fimNome, inicioEndereco) << "the name runs into the address";
  EXPECT_TRUE(SemEspacos(TextoPdf(fDanfe.PArquivoPDF)).contains(SemEspacos(n.Emit.xNome)));
}

TEST_F(DanfeImpresso, ServicesPartitionAndReformTotalsArePrintedFromTheDocument) {
  TNFe n = NFeExemplo();
  n.Emit.IM = "98765";
  auto &serv = n.Det[1];
  serv.Imposto.ICMS = TICMS();
  serv.Imposto.ISSQN.vBC = TDecimal(100.5);
  serv.Imposto.ISSQN.vISSQN = TDecimal(5.03);
  n.Total.ISSQNtot.vServ = TDecimal(100.5);
  n.Total.ISSQNtot.vBC = TDecimal(100.5);
  n.Total.ISSQNtot.vISS = TDecimal(5.03);
  n.Total.ICMSTot.vICMSUFRemet = TDecimal(1.11);
  n.Total.ICMSTot.vFCPUFDest = TDecimal(2.22);
  n.Total.ICMSTot.vICMSUFDest = TDecimal(3.33);
  n.Total.IBSCBSTot.vBCIBSCBS = 201;
  n.Total.IBSCBSTot.gIBS.gIBSUF.vIBSUF = 0.2;
  n.Total.IBSCBSTot.gIBS.gIBSMun.vIBSMun = 0.04;
  n.Total.IBSCBSTot.gIBS.vIBS = 0.24;
  n.Total.IBSCBSTot.gCBS.vCBS = 1.81;
  n.InfAdic.infCpl.clear(); // nothing from the additional text
  const QString texto = TextoPdf(Pdf(n), true);
  for (const char *t : {"CÁLCULO DO ISSQN", "INSCRIÇÃO MUNICIPAL", "98765", "VALOR DO ISSQN", "5,03",
                        "V. ICMS UF REMET.", "1,11", "V. FCP UF DEST.", "2,22",
                        "V. ICMS UF DEST.", "3,33", "IBS / CBS", "V. TOTAL IBS", "0,24",
                        "V. TOTAL CBS", "1,81", "2,05", "201,00"})
    EXPECT_TRUE(texto.contains(QString::fromUtf8(t))) << t;
  // The service item has no ICMS: no origin or CST of its own.
  EXPECT_EQ(Campo("DadosProdutos", "ORIGEM", 1) + Campo("DadosProdutos", "CST", 1), "");
  EXPECT_EQ(Campo("DadosProdutos", "ORIGEM", 0) + Campo("DadosProdutos", "CST", 0), "000");

  // Without them, none of these blocks.
  const QString simples = TextoPdf(Pdf(NFeExemplo()));
  for (const char *t : {"CÁLCULO DO ISSQN", "V. ICMS UF REMET.", "IBS / CBS"})
    EXPECT_FALSE(simples.contains(QString::fromUtf8(t))) << t;
}

TEST_F(DanfeImpresso, NumberSeriesAndSheetAreBoldTenPointAndCaptionsReadable) {
  for (const char *modelo : {"DANFeRetrato.vxr", "DANFePaisagem.vxr"}) {
    SCOPED_TRACE(modelo);
    fDanfe.FastFile = kModelos + modelo;
    TNFe n = NFeExemplo(3);
    n.Emit.CRT = crtSimplesNacional;
    auto report = Preparado(n);
    ASSERT_TRUE(report);
    const auto &pagina = report->PaginasPreparadas()[0];
    int numeros = 0;
    bool cabecalhoCst = false;
    for (const auto &i : pagina.Itens) {
      const auto tipo = i.Estilo.Tipo;
      if (tipo != TReportElementoTipo::Texto && tipo != TReportElementoTipo::Celula) continue;
      if (i.Texto.startsWith("Nº ") || i.Texto.startsWith("SÉRIE ") ||
          i.Texto.startsWith("FOLHA ")) {
        ++numeros;
        EXPECT_GE(i.Tamanho, 10) << i.Texto.toStdString();
        EXPECT_TRUE(i.Estilo.Negrito) << i.Texto.toStdString();
      }
      if (i.Texto == "CSOSN / CST") {
        cabecalhoCst = true;
        EXPECT_GE(i.Tamanho, 5);
      }
      if (tipo == TReportElementoTipo::Celula)
        EXPECT_GE(i.Estilo.TamanhoRotulo, 6) << i.Rotulo.toStdString();
      if (i.Estilo.Expressao.startsWith("[Parametros.Sistema]")) continue; // credit line
      EXPECT_GE(i.Tamanho, 5) << i.Texto.toStdString();
      if (i.Estilo.Negrito && i.Texto == i.Texto.toUpper() && !i.Texto.isEmpty())
        EXPECT_GE(i.Tamanho, 6) << i.Texto.toStdString();
    }
    EXPECT_GE(numeros, 5) << "stub and DANFE box";
    EXPECT_TRUE(cabecalhoCst);
  }
}

TEST_F(DanfeImpresso, WatermarkLiesInTheItemAreaUnderTheText) {
  TNFe n = NFeExemplo(3);
  auto report = Preparado(n);
  ASSERT_TRUE(report);
  const auto &pagina = report->PaginasPreparadas()[0];
  int marca = -1, primeiraLinha = -1;
  double topoItens = 1e9, fimItens = 0;
  for (int k = 0; k < pagina.Itens.size(); ++k) {
    const auto &i = pagina.Itens[k];
    if (i.Texto.startsWith("SEM VALOR FISCAL")) marca = k;
    if (i.Estilo.Expressao.startsWith("[DadosProdutos.")) {
      if (primeiraLinha < 0) primeiraLinha = k;
      fimItens = qMax(fimItens, i.Area.bottom());
    }
    if (i.Texto == "DADOS DOS PRODUTOS / SERVIÇOS") topoItens = i.Area.top();
  }
  ASSERT_GE(marca, 0);
  ASSERT_GE(primeiraLinha, 0);
  EXPECT_LT(marca, primeiraLinha) << "drawn before (under) the item rows";
  const QRectF areaMarca = pagina.Itens[marca].Area;
  // Not over the column headings nor the first rows.
  for (const auto &i : pagina.Itens)
    if (i.Estilo.Expressao.startsWith("[DadosProdutos.") || i.Area.top() == topoItens ||
        (i.Area.top() > topoItens && i.Area.top() < topoItens + 10))
      EXPECT_FALSE(areaMarca.intersects(i.Area)) << i.Texto.toStdString();
  EXPECT_GT(areaMarca.top(), topoItens);
}

TEST_F(DanfeImpresso, ProtocolOfAnotherKeyIsNotPrintedAndWarns) {
  TNFe n = NFeExemplo();
  n.ProcNFe.chNFe = "41170706117473000150550010000463211612756520";
  const QString texto = TextoPdf(Pdf(n));
  ASSERT_EQ(fDanfe.Avisos().size(), 1);
  EXPECT_TRUE(fDanfe.Avisos()[0].contains("41170706117473000150550010000463211612756520"));
  EXPECT_FALSE(texto.contains("141170000123456"));
  EXPECT_TRUE(texto.contains("Sem Autorização de Uso da SEFAZ"));

  n.ProcNFe.chNFe = n.infNFe.ID.mid(3);
  const QString certo = TextoPdf(Pdf(n));
  EXPECT_TRUE(fDanfe.Avisos().isEmpty());
  EXPECT_TRUE(certo.contains("141170000123456"));
  EXPECT_FALSE(certo.contains("Sem Autorização de Uso da SEFAZ"));
}

TEST_F(DanfeImpresso, AddressCaptionsAndCancelledTitle) {
  TNFe n = NFeExemplo();
  n.Emit.enderEmit.fone.clear();
  fDanfe.doCarregaDadosNFe(n);
  EXPECT_FALSE(Campo("Emitente", "DADOS_ENDERECO").contains("Fone")) << "no empty caption";
  // The city never breaks over two lines: its blanks do not break.
  EXPECT_TRUE(Campo("Emitente", "DADOS_ENDERECO")
                  .contains(QString("SAO JOSE DOS PINHAIS").replace(' ', QChar(0x00A0))));

  // Marked cancelled with no event at hand: the authorization protocol keeps its own title.
  fFonte.Notas = {n};
  fDanfe.NFeCancelada = true;
  auto report = fDanfe.GetPreparedReport();
  const QString texto = report->TextoDaPagina(0);
  EXPECT_TRUE(texto.contains("NFE CANCELADA"));
  EXPECT_FALSE(texto.contains("PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO"));
  EXPECT_TRUE(texto.contains("PROTOCOLO DE AUTORIZAÇÃO DE USO"));
}

const char *kEpec = R"(<?xml version="1.0" encoding="UTF-8"?>
<procEventoNFe xmlns="http://www.portalfiscal.inf.br/nfe" versao="1.00">
<evento versao="1.00"><infEvento Id="ID1101404117070611747300015055001000046320461275652701">
<cOrgao>91</cOrgao><tpAmb>2</tpAmb><CNPJ>06117473000150</CNPJ>
<chNFe>41170706117473000150550010000463204612756527</chNFe>
<dhEvento>2017-07-12T10:20:30-03:00</dhEvento><tpEvento>110140</tpEvento><nSeqEvento>1</nSeqEvento>
<verEvento>1.00</verEvento><detEvento versao="1.00"><descEvento>EPEC</descEvento>
<cOrgaoAutor>41</cOrgaoAutor><tpAutor>1</tpAutor><verAplic>1.0</verAplic>
<dhEmi>2017-07-12T10:15:00-03:00</dhEmi><tpNF>1</tpNF><IE>9012345678</IE>
<dest><UF>SP</UF><CNPJ>11222333000181</CNPJ><IE>123456789012</IE></dest>
<vNF>1234.56</vNF><vICMS>222.22</vICMS><vST>33.33</vST></detEvento></infEvento></evento>
<retEvento versao="1.00"><infEvento><tpAmb>2</tpAmb><verAplic>AN</verAplic><cOrgao>91</cOrgao>
<cStat>136</cStat><xMotivo>Evento registrado</xMotivo><chNFe>41170706117473000150550010000463204612756527</chNFe>
<tpEvento>110140</tpEvento><nSeqEvento>1</nSeqEvento><dhRegEvento>2017-07-12T10:20:35-03:00</dhRegEvento>
<nProt>891170000000123</nProt></infEvento></retEvento></procEventoNFe>)";

TEST_F(DanfeImpresso, EpecShowsItsDataAndAnUnansweredVoidingIsRefused) {
  fFonte.Eventos << LerEventoImpressao(QString::fromUtf8(kEpec));
  fDanfe.ImprimirEVENTOPDF();
  const QString texto = TextoPdf(fDanfe.PArquivoPDF, true);
  for (const char *t : {"11.222.333/0001-81", "123456789012", "1.234,56", "222,22", "33,33",
                        "12/07/2017 10:15:00", "1 - SAÍDA", "891170000000123"})
    EXPECT_TRUE(texto.contains(QString::fromUtf8(t))) << t;
  EXPECT_FALSE(texto.contains("JUSTIFICATIVA")) << "EPEC has no justification";

  TInutilizacaoImpressao inut;
  inut.Id = "ID41170611747300015055001000000010000000010";
  inut.nNFIni = 1;
  inut.nNFFin = 10;
  inut.xJust = "Falha no sistema de numeracao";
  fFonte.Inut = inut; // sent, never answered: cStat 0
  try {
    fDanfe.ImprimirINUTILIZACAOPDF();
    ADD_FAILURE() << "printed a voiding SEFAZ never answered";
  } catch (const EOvraNFeException &e) {
    EXPECT_TRUE(e.Mensagem().contains("resposta da SEFAZ")) << e.Mensagem().toStdString();
  }
}


TEST_F(DanfeImpresso, LandscapeKeepsTwelveInstalmentsAndTheStubInsideThePage) {
  fDanfe.FastFile = kModelos + "DANFePaisagem.vxr";
  TNFe n = NFeExemplo(21);
  n.Emit.xNome = "COMERCIO DE MATERIAIS ELETRICOS E HIDRAULICOS DO PARANA LTDA";
  n.Dest.xNome = "DISTRIBUIDORA DE PRODUTOS ALIMENTICIOS E BEBIDAS DO SUL LTDA";
  n.Cobr.Dup.Clear();
  for (int i = 1; i <= 12; ++i) {
    auto &dup = n.Cobr.Dup.New();
    dup.nDup = QStringLiteral("%1").arg(i, 3, 10, QChar('0'));
    dup.dVenc = TDataHora::De(QDate(2017, 8, i));
    dup.vDup = TDecimal(10);
  }
  auto report = Preparado(n);
  ASSERT_TRUE(report);
  const auto &p1 = report->PaginasPreparadas()[0];
  const double direita = p1.Tamanho.width() - fDanfe.MargemDireita + 0.01;
  int parcelas = 0;
  for (const auto &i : p1.Itens) {
    EXPECT_LE(i.Area.right(), direita) << i.Texto.toStdString();
    if (i.Texto.startsWith("Num.  ")) ++parcelas;
  }
  EXPECT_EQ(parcelas, 12);
  // The first sheet carries items, not a lone row before the next page.
  int linhas = 0;
  for (const auto &i : p1.Itens)
    if (i.Estilo.Expressao == "[DadosProdutos.CProd]") ++linhas;
  EXPECT_GE(linhas, 4);
  if (const QString pasta = qEnvironmentVariable("VELARIX_TESTE_PDF"); !pasta.isEmpty())
    report->doRenderizaPagina(0, 70).save(pasta + "/paisagem-1.png");
  // The stub's summary, value included, is drawn whole and never below 6 pt: its lines,
  // laid out along the rotated box's length, stack within the box's width.
  const TReportItem *canhoto = nullptr;
  for (const auto &i : p1.Itens)
    if (i.Texto.startsWith("RECEBEMOS DE")) canhoto = &i;
  ASSERT_TRUE(canhoto);
  EXPECT_TRUE(canhoto->Texto.contains("Valor Total: 2.110,50"));
  EXPECT_GE(canhoto->Tamanho, 6);
  constexpr double pxMm = 720 / 25.4; // the engine lays text out at 720 dpi
  QFont fonte("DejaVu Sans");
  fonte.setPixelSize(qRound(canhoto->Tamanho * 10));
  fonte.setLetterSpacing(QFont::AbsoluteSpacing, 1.0 / 32);
  const double comprimento = (canhoto->Area.height() - 1.2) * pxMm;
  const double altura = QFontMetricsF(fonte)
                            .boundingRect(QRectF(0, 0, comprimento, 1e7), Qt::TextWordWrap,
                                          canhoto->Texto)
                            .height() /
                        pxMm;
  EXPECT_LE(altura, canhoto->Area.width() - 0.4) << "the summary's last line is cut";
}


TEST_F(DanfeImpresso, AccessKeyBarcodeReadsBackFromThePrintedPage) {
  if (QStandardPaths::findExecutable("zbarimg").isEmpty()) GTEST_SKIP() << "zbarimg ausente";
  for (const char *modelo : {"DANFeRetrato.vxr", "DANFePaisagem.vxr"}) {
    SCOPED_TRACE(modelo);
    fDanfe.FastFile = kModelos + modelo;
    TNFe n = NFeExemplo(21);
    n.Emit.xNome = "COMERCIO DE MATERIAIS ELETRICOS E HIDRAULICOS DO PARANA LTDA";
    auto report = Preparado(n);
    ASSERT_TRUE(report);
    for (int p = 0; p < report->Paginas(); ++p) {
      const QString png = fDir.filePath(QStringLiteral("pagina-%1.png").arg(p));
      ASSERT_TRUE(report->doRenderizaPagina(p, 300).save(png));
      const QString lido = doExecuta("zbarimg", {"-q", "--raw", "-Scode128.enable", png});
      EXPECT_TRUE(lido.split('\n').contains(n.infNFe.ID.mid(3))) << p + 1 << lido.toStdString();
    }
  }
}

// ------------------------------------------------------------------ long and landscape sheets

constexpr double kMmPorPt = 25.4 / 72;

// Crafted additional text of about aTamanho characters: numbered sentences, so a piece lost
// or printed twice shows.
QString TextoLongo(int aTamanho, const char *aPrefixo) {
  QString t;
  for (int i = 0; t.size() < aTamanho; ++i)
    t += QStringLiteral("%1 %2 com palavras comuns de uma observacao. ")
             .arg(QString::fromUtf8(aPrefixo))
             .arg(i, 4, 10, QChar('0'));
  return t.left(aTamanho).trimmed();
}

struct TCasoLongo {
  const char *Nome;
  const char *Modelo;
  int Tamanho;
  bool ComFisco;
};
void PrintTo(const TCasoLongo &c, std::ostream *os) {
  *os << c.Nome;
}

class DanfeLongo : public DanfeImpresso, public ::testing::WithParamInterface<TCasoLongo> {};

// Top of the first item of aPagina whose text is aTexto (-1 when absent).
double Topo(const TReportPagina &aPagina, const QString &aTexto) {
  const TReportItem *i = Item(aPagina, aTexto);
  return i ? i->Area.top() : -1;
}

TEST_P(DanfeLongo, AdditionalDataFillsItsBoxAndContinuesOnTheNextSheets) {
  const auto &c = GetParam();
  fDanfe.FastFile = kModelos + c.Modelo;
  TNFe n = NFeExemplo(3);
  n.InfAdic.infCpl = TextoLongo(c.Tamanho, "Complementar");
  if (c.ComFisco) n.InfAdic.infAdFisco = TextoLongo(2000, "Fisco");
  auto report = Preparado(n);
  ASSERT_TRUE(report);
  const QString obs = SemEspacos(Campo("InformacoesAdicionais", "OBS"));
  ASSERT_GE(obs.size(), c.Tamanho * 8 / 10);

  // First sheet: the blocks in their order, every item row above the additional data box,
  // and that box inside the sheet.
  const auto &p1 = report->PaginasPreparadas()[0];
  const double calculo = Topo(p1, U("CÁLCULO DO IMPOSTO")),
               transporte = Topo(p1, U("TRANSPORTADOR / VOLUMES TRANSPORTADOS")),
               produtos = Topo(p1, U("DADOS DOS PRODUTOS / SERVIÇOS")),
               adicionais = Topo(p1, U("DADOS ADICIONAIS"));
  ASSERT_GT(calculo, 0);
  EXPECT_LT(calculo, transporte);
  EXPECT_LT(transporte, produtos);
  EXPECT_LT(produtos, adicionais);
  int linhas = 0;
  QString texto; // the additional text as printed, sheet after sheet
  int ultimaPagina = 0;
  for (const auto &i : p1.Itens) {
    if (i.Estilo.Expressao == "[DadosProdutos.CProd]") {
      ++linhas;
      EXPECT_LE(i.Area.bottom(), adicionais + 0.01);
    }
    if (i.Estilo.Expressao.startsWith("[InformacoesAdicionais.OBS")) {
      EXPECT_LE(i.Area.bottom(), p1.Tamanho.height() - fDanfe.MargemInferior + 0.01);
      texto += i.Texto;
    }
  }
  EXPECT_EQ(linhas, 3) << "the items stay on the first sheet";
  // Later sheets: the rest under a "continuação" caption, in order, nothing lost or repeated.
  for (int p = 1; p < report->Paginas(); ++p) {
    const auto &pagina = report->PaginasPreparadas()[p];
    for (const auto &i : pagina.Itens)
      if (i.Estilo.Expressao == "[$OBSContinua]") {
        EXPECT_TRUE(i.Rotulo.contains(U("continuação"))) << p + 1;
        EXPECT_LE(i.Area.bottom(), pagina.Tamanho.height() - fDanfe.MargemInferior + 0.01);
        texto += " " + i.Texto;
        ultimaPagina = p;
      }
  }
  EXPECT_EQ(SemEspacos(texto), obs);
  EXPECT_GE(report->Paginas(), c.Tamanho > 20000 ? 3 : 2)
      << "the text is longer than the first sheet's box";
  EXPECT_EQ(ultimaPagina, report->Paginas() - 1) << "no blank sheet after the text";

  // The PDF reads the same: the first sentence on the first sheet, the last on the last.
  const QStringList paginas = PaginasPdf(Pdf(n));
  ASSERT_EQ(paginas.size(), report->Paginas());
  const QString ultima = n.InfAdic.infCpl.section(QStringLiteral("Complementar "), -1);
  EXPECT_TRUE(
      SemEspacos(paginas.first()).contains(c.ComFisco ? "Fisco0000com" : "Complementar0000com"));
  EXPECT_TRUE(SemEspacos(paginas.last()).contains(SemEspacos(ultima))) << ultima.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Casos, DanfeLongo,
    ::testing::Values(TCasoLongo{"Retrato3000", "DANFeRetrato.vxr", 3000, false},
                      TCasoLongo{"Retrato5000", "DANFeRetrato.vxr", 5000, false},
                      TCasoLongo{"Retrato8000ComFisco", "DANFeRetrato.vxr", 8000, true},
                      TCasoLongo{"Paisagem3000", "DANFePaisagem.vxr", 3000, false},
                      TCasoLongo{"Paisagem5000", "DANFePaisagem.vxr", 5000, false},
                      TCasoLongo{"Paisagem8000ComFisco", "DANFePaisagem.vxr", 8000, true},
                      // Longer than a whole sheet: the continuation runs over several.
                      TCasoLongo{"Paisagem25000", "DANFePaisagem.vxr", 25000, false}),
    [](const auto &aInfo) { return std::string(aInfo.param.Nome); });

TEST_F(DanfeImpresso, ShortAdditionalDataStaysInItsBox) {
  for (const char *modelo : {"DANFeRetrato.vxr", "DANFePaisagem.vxr"}) {
    SCOPED_TRACE(modelo);
    fDanfe.FastFile = kModelos + modelo;
    auto report = Preparado(NFeExemplo(3));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->Paginas(), 1);
    EXPECT_FALSE(report->TextoDaPagina(0).contains(U("continuação")));
  }
}

// Every word of each item's description lies inside that item's row on the PDF page: a line
// the row did not grow for would be drawn under the next row.
TEST_F(DanfeImpresso, DescriptionsNeedingASecondLineAreNotClipped) {
  for (const char *modelo : {"DANFeRetrato.vxr", "DANFePaisagem.vxr"}) {
    SCOPED_TRACE(modelo);
    fDanfe.FastFile = kModelos + modelo;
    // Lengths around the width of the column, one character apart.
    TNFe n = NFeExemplo(40);
    const QString base = QStringLiteral(
        "PARAFUSO SEXTAVADO ACO INOX ROSCA INTEIRA CABECA CHATA FENDA PHILLIPS (20X90 MM) "
        "PARAFUSO SEXTAVADO ACO INOX ROSCA INTEIRA (20X90 MM)");
    for (int i = 0; i < n.Det.Count(); ++i) {
      n.Det[i].Prod.xProd = base.left(30 + 2 * i).trimmed() + " (20X90 MM)";
      n.Det[i].infAdProd.clear();
    }
    auto report = Preparado(n);
    ASSERT_TRUE(report);
    const auto palavras = PalavrasPdf(Pdf(n));
    for (int p = 0; p < report->Paginas(); ++p)
      for (const auto &i : report->PaginasPreparadas()[p].Itens) {
        if (i.Estilo.Expressao != "[DadosProdutos.DescricaoProduto]") continue;
        QString dentro;
        for (const auto &w : palavras) {
          const QPointF centro = w.Caixa.center() * kMmPorPt;
          if (w.Pagina == p && i.Area.contains(centro)) dentro += w.Texto;
        }
        EXPECT_EQ(dentro, SemEspacos(i.Texto)) << "page " << p + 1;
      }
  }
}

// A one-item document whose upper blocks are tall keeps its item on the first and only
// sheet. Portrait: two places, twelve instalments, the ICMS partition and IBS/CBS; landscape,
// a shorter sheet: one place, six instalments, the partition and IBS/CBS.
TEST_F(DanfeImpresso, OneItemDocumentWithTallUpperBlocksFitsOneSheet) {
  auto documento = [](bool aRetirada, int aParcelas) {
    TNFe n = NFeExemplo(1);
    n.Det[0].Prod.xProd = "PRODUTO DE TESTE COM DESCRICAO LONGA|SEGUNDA LINHA DA DESCRICAO";
    n.Det[0].infAdProd.clear();
    QList<TLocal *> locais{&n.Entrega};
    if (aRetirada) locais << &n.Retirada;
    for (TLocal *l : locais) {
      l->CNPJCPF = "11222333000181";
      l->xNome = "DEPOSITO CENTRAL";
      l->xLgr = "RUA DO PORTO";
      l->nro = "10";
      l->xBairro = "CENTRO";
      l->xMun = "CURITIBA";
      l->UF = "PR";
    }
    n.Cobr.Dup.Clear();
    for (int i = 1; i <= aParcelas; ++i) {
      auto &dup = n.Cobr.Dup.New();
      dup.nDup = QStringLiteral("%1").arg(i, 3, 10, QChar('0'));
      dup.dVenc = TDataHora::De(QDate(2017, 8, i));
      dup.vDup = TDecimal(8.375);
    }
    n.Total.ICMSTot.vICMSUFDest = TDecimal(3.33);
    n.Total.IBSCBSTot.vBCIBSCBS = 100.5;
    n.Total.IBSCBSTot.gCBS.vCBS = 0.9;
    n.Total.vNFTot = 101.4;
    return n;
  };
  for (const auto &[modelo, n] : {std::pair{"DANFeRetrato.vxr", documento(true, 12)},
                                  std::pair{"DANFePaisagem.vxr", documento(false, 6)}}) {
    SCOPED_TRACE(modelo);
    fDanfe.FastFile = kModelos + modelo;
    auto report = Preparado(n);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->Paginas(), 1);
    const auto &p1 = report->PaginasPreparadas()[0];
    EXPECT_TRUE(Item(p1, "P0001")) << "the item row";
    for (const char *bloco : {"INFORMAÇÕES DO LOCAL DE ENTREGA", "FATURA / DUPLICATA",
                              "CÁLCULO DO IMPOSTO", "IBS / CBS", "DADOS ADICIONAIS"})
      EXPECT_TRUE(Item(p1, U(bloco))) << bloco;
  }
}

// However tall the blocks above it, the volumes row goes with the carrier block and its
// title: instalment rows are added one by one so that the page break falls everywhere.
TEST_F(DanfeImpresso, VolumesRowStaysWithTheCarrierBlock) {
  for (const char *modelo : {"DANFeRetrato.vxr", "DANFePaisagem.vxr"}) {
    SCOPED_TRACE(modelo);
    fDanfe.FastFile = kModelos + modelo;
    for (int parcelas = 6; parcelas <= 150; parcelas += 6) {
      TNFe n = NFeExemplo(2);
      n.Cobr.Dup.Clear();
      for (int i = 1; i <= parcelas; ++i) {
        auto &dup = n.Cobr.Dup.New();
        dup.nDup = QString::number(i);
        dup.vDup = TDecimal(1);
      }
      auto report = Preparado(n);
      ASSERT_TRUE(report);
      int paginaTitulo = -1, paginaVolumes = -1;
      for (int p = 0; p < report->Paginas(); ++p)
        for (const auto &i : report->PaginasPreparadas()[p].Itens) {
          if (i.Texto == U("TRANSPORTADOR / VOLUMES TRANSPORTADOS")) paginaTitulo = p;
          if (i.Estilo.Expressao == "[Volumes.Esp]") paginaVolumes = p;
        }
      ASSERT_GE(paginaTitulo, 0);
      EXPECT_EQ(paginaTitulo, paginaVolumes) << parcelas << " parcelas";
    }
  }
}

// The instalment boxes, the sixth column included, end inside the frame of the blocks.
TEST_F(DanfeImpresso, SixthInstalmentStaysInsideTheFrame) {
  for (const auto &[modelo, largura] :
       {std::pair{"DANFeRetrato.vxr", 198.0}, std::pair{"DANFePaisagem.vxr", 285.0}}) {
    SCOPED_TRACE(modelo);
    fDanfe.FastFile = kModelos + modelo;
    TNFe n = NFeExemplo(2);
    n.Cobr.Dup.Clear();
    for (int i = 1; i <= 6; ++i) {
      auto &dup = n.Cobr.Dup.New();
      dup.nDup = QString::number(i);
      dup.vDup = TDecimal(1);
    }
    auto report = Preparado(n);
    ASSERT_TRUE(report);
    const double moldura = fDanfe.MargemEsquerda + largura + 0.01;
    int caixas = 0;
    for (const auto &i : report->PaginasPreparadas()[0].Itens)
      if (i.Estilo.Tipo == TReportElementoTipo::Caixa && i.Area.height() > 9 &&
          i.Area.height() < 10) {
        ++caixas;
        EXPECT_LE(i.Area.right(), moldura);
      }
    EXPECT_EQ(caixas, 6);
  }
}

// On a continuation sheet whose rows end early the watermark lies in the blank space below
// them, not over the last row.
TEST_F(DanfeImpresso, WatermarkOfAContinuationSheetLeavesTheLastRowClear) {
  for (const char *modelo : {"DANFeRetrato.vxr", "DANFePaisagem.vxr"}) {
    SCOPED_TRACE(modelo);
    fDanfe.FastFile = kModelos + modelo;
    for (int itens : {25, 35, 45, 55, 70, 85}) {
      auto report = Preparado(NFeExemplo(itens));
      ASSERT_TRUE(report);
      ASSERT_GE(report->Paginas(), 2);
      const auto &pagina = report->PaginasPreparadas().last();
      QRectF marca, ultima;
      for (const auto &i : pagina.Itens) {
        if (i.Texto.startsWith("SEM VALOR FISCAL")) marca = i.Area;
        if (i.Estilo.Expressao == "[DadosProdutos.DescricaoProduto]") ultima = i.Area;
      }
      ASSERT_FALSE(marca.isNull());
      ASSERT_FALSE(ultima.isNull());
      EXPECT_FALSE(marca.intersects(ultima)) << itens << " itens";
    }
  }
}

// The other ICMS totals are printed when the document has them; the IBS/CBS block whenever
// the document carries the reform's group, zeros included, with the total including them.
TEST_F(DanfeImpresso, OtherTotalsAndTheReformBlockFollowTheDocument) {
  struct TCaso {
    const char *Nome, *Rotulo;
    TDecimal TICMSTot::*Campo;
  } casos[] = {{"FCP ST", "V. FCP ST", &TICMSTot::vFCPST},
               {"FCP ST retido", "V. FCP ST RETIDO", &TICMSTot::vFCPSTRet},
               {"ICMS desonerado", "V. ICMS DESONERADO", &TICMSTot::vICMSDeson},
               {"IPI devolvido", "V. IPI DEVOLVIDO", &TICMSTot::vIPIDevol}};
  for (const char *modelo : {"DANFeRetrato.vxr", "DANFePaisagem.vxr"}) {
    fDanfe.FastFile = kModelos + modelo;
    for (const auto &c : casos) {
      SCOPED_TRACE(std::string(modelo) + " " + c.Nome);
      TNFe n = NFeExemplo(1);
      n.Total.ICMSTot.*c.Campo = TDecimal(12.34);
      auto report = Preparado(n);
      ASSERT_TRUE(report);
      const QString texto = report->TextoDaPagina(0);
      EXPECT_TRUE(texto.contains(QString::fromUtf8(c.Rotulo) + "\n12,34")) << texto.toStdString();
      EXPECT_FALSE(texto.contains("IBS / CBS"));
    }
    SCOPED_TRACE(modelo);
    auto semTotais = Preparado(NFeExemplo(1));
    for (const auto &c : casos)
      EXPECT_FALSE(semTotais->TextoDaPagina(0).contains(QString::fromUtf8(c.Rotulo))) << c.Nome;

    // Items under the reform with every IBS/CBS value zero, and the total with IBS/CBS.
    TNFe n = NFeExemplo(1);
    n.Det[0].Imposto.IBSCBS.CST = cst000;
    n.Det[0].Imposto.IBSCBS.cClassTrib = "000001";
    n.Total.vNFTot = 100.5;
    const QString texto = Preparado(n)->TextoDaPagina(0);
    EXPECT_TRUE(texto.contains("IBS / CBS"));
    EXPECT_TRUE(texto.contains(U("V. TOTAL IBS + CBS\n0,00")));
    EXPECT_TRUE(texto.contains(U("V. TOTAL NF-e C/ IBS/CBS\n100,50")));
  }
}

TEST_F(DanfeImpresso, AnEventOfAnotherDocumentIsRefusedNamingBothKeys) {
  const TNFe n = NFeExemplo(1);
  TEventoImpressao evento = LerEventoImpressao(QString::fromUtf8(kEpec));
  try {
    DANFE::doConfereEventoDaNFe(evento, n);
    ADD_FAILURE() << "accepted an event of another document";
  } catch (const EOvraNFeException &e) {
    EXPECT_TRUE(e.Mensagem().contains("41170706117473000150550010000463204612756527"));
    EXPECT_TRUE(e.Mensagem().contains("41170706117473000150550010000463201612756527"));
  }
  evento.chNFe = n.infNFe.ID.mid(3);
  EXPECT_NO_THROW(DANFE::doConfereEventoDaNFe(evento, n));
}

} // namespace
