/*
 * Checks the DANFE, event and voiding print-outs at three depths: the values put into the report's
 * data sets, the text of prepared pages, and what poppler's tools read back from written PDFs. A
 * test either loads a note with doCarregaDadosNFe and reads fields through Campo, or calls a
 * printing method that takes its documents from the in-memory source the fixture connects.
 * Settings made on fDanfe last until the end of the test, so later blocks build on earlier ones,
 * while googletest creates a new fixture for each test. The tests that read PDFs need pdftotext
 * and pdfinfo to be installed. The reading of stored XML answers is tested without the fixture.
 */
#include "engine/base/EOvraNFeException.h"
#include "engine/report/DANFE.Leitura.h"
#include "engine/report/DANFE.Report.h"
#include "tests/engine/report/DANFE.Fixture.h"
#include "tests/engine/report/Report.TestUtil.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

namespace {

// The slash at the end is required, since template names are appended directly.
const QString kModelos = QStringLiteral(VELARIX_RESOURCES_DIR "/Report/");

// The engine side of the print-outs: documents, events and a voiding answer held in memory.
class TFonteTeste : public iOvraNFeImpressao {
public:
  // Tests fill these lists after SetOvraNFe has been called; that works because the printer is
  // given the address of this source, not its contents. The getters return references into the
  // lists, so a list must not change while such a reference is in use.
  QList<TNFe> Notas;
  QList<TEventoImpressao> Eventos;
  // Being optional, it separates "no voiding answer" from an empty one: the first reaches the
  // printer as a null pointer and is expected to raise an error, the second counts as present.
  std::optional<TInutilizacaoImpressao> Inut;
  int QtdeNFe() const override { return static_cast<int>(Notas.size()); }
  // Indexes start at 0, and at() requires them to be below QtdeNFe().
  const TNFe &NFe(int i) const override { return Notas.at(i); }
  int QtdeEventos() const override { return static_cast<int>(Eventos.size()); }
  const TEventoImpressao &Evento(int i) const override { return Eventos.at(i); }
  const TInutilizacaoImpressao *Inutilizacao() const override { return Inut ? &*Inut : nullptr; }
};

// Gives each test a new printer set to the portrait, event and voiding templates, an empty source
// and a temporary output folder. Member order matters: members are destroyed in reverse, so fDanfe
// goes before the source it points to, and the folder with its PDFs is removed last.
class Danfe : public ::testing::Test {
protected:
  void SetUp() override {
    // Fonts and painting need a Qt application; the first call creates it and later calls find it
    // in place.
    doGaranteAplicacao();
    // A fatal failure in SetUp makes googletest skip the test body, so nothing is printed without
    // a valid output folder.
    ASSERT_TRUE(fDir.isValid());
    fDanfe.FastFile = kModelos + "DANFeRetrato.vxr";
    fDanfe.FastFileEvento = kModelos + "EVENTOS.vxr";
    fDanfe.FastFileInutilizacao = kModelos + "INUTILIZACAO.vxr";
    fDanfe.SetPathPDF(fDir.path());
    fDanfe.SetOvraNFe(&fFonte);
  }
  // Reads one field as text, from the first row unless aLinha says otherwise. The data set is
  // dereferenced without a check, so aDataSet must name an existing one. A test that needs the
  // typed value, as with dhRecbto, goes to the data set itself.
  QString Campo(const QString &aDataSet, const QString &aCampo, int aLinha = 0) const {
    return fDanfe.DataSet(aDataSet)->Valor(aLinha, aCampo).toString();
  }

  QTemporaryDir fDir;
  TFonteTeste fFonte;
  TOvraNFeDANFEFR fDanfe;
};

// The message is built from up to three parts in a fixed order: the homologation warning, then the
// note's status, then the user's extra mark. An authorized production note without an extra mark
// gets an empty text. Both 101 and 135 count as cancelled, and NFeCancelada gives the same result
// on a note whose own status is 100.
TEST_F(Danfe, WatermarkLinesFollowEnvironmentStatusAndSettings) {
  struct Caso {
    const char *nome;
    TpcnTipoAmbiente amb;
    int cStat;
    bool semProtocolo, forcaCancelada;
    const char *marca, *esperado;
  } casos[] = {
      {"produção autorizada", taProducao, 100, false, false, "", ""},
      {"homologação", taHomologacao, 100, false, false, "", "SEM VALOR FISCAL"},
      {"cancelada em homologação", taHomologacao, 101, false, false, "",
       "SEM VALOR FISCAL\r\nNFE CANCELADA"},
      {"cancelamento por evento", taProducao, 135, false, false, "", "NFE CANCELADA"},
      {"cancelada pelo ajuste", taProducao, 100, false, true, "", "NFE CANCELADA"},
      {"denegada", taProducao, 302, false, false, "", "NFe DENEGADA pelo Fisco"},
      {"sem protocolo", taProducao, 0, true, false, "", "Sem Autorização de Uso da SEFAZ"},
      {"marca extra", taHomologacao, 100, false, false, "CÓPIA", "SEM VALOR FISCAL\n\rCÓPIA"},
      {"só a marca extra", taProducao, 100, false, false, "CÓPIA", "CÓPIA"},
  };
  for (const auto &c : casos) {
    // A new note for each case keeps a protocol cleared in one case from being missing in the
    // next.
    TNFe n = NFeExemplo();
    n.Ide.tpAmb = c.amb;
    n.ProcNFe.cStat = c.cStat;
    if (c.semProtocolo) n.ProcNFe.nProt.clear();
    // Both settings are assigned in each case, defaults included, because fDanfe is shared by the
    // whole loop.
    fDanfe.NFeCancelada = c.forcaCancelada;
    fDanfe.MarcaDaguaMSG = QString::fromUtf8(c.marca);
    fDanfe.doCarregaDadosNFe(n);
    EXPECT_EQ(Campo("Parametros", "Mensagem0"), QString::fromUtf8(c.esperado)) << c.nome;
  }
}

// Caption and value depend on the emission form, the status and whether the note has a protocol.
// For teNormal the status picks the caption: 101 gives cancellation, 110 denial. For teEPEC the
// registration number appears only while there is no protocol; once there is one, the box looks
// like that of a normal note.
TEST_F(Danfe, ProtocolBoxFollowsEmissionForm) {
  struct Caso {
    const char *nome;
    TpcnTipoEmissao tpEmis;
    int cStat;
    bool comProtocolo;
    const char *protocoloConfig, *descricao, *valor;
  } casos[] = {
      {"normal", teNormal, 100, true, "", "PROTOCOLO DE AUTORIZAÇÃO DE USO",
       "141170000123456 12/07/2017 10:21:00"},
      {"normal cancelada", teNormal, 101, true, "", "PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO",
       "141170000123456 12/07/2017 10:21:00"},
      {"normal denegada", teNormal, 110, true, "", "PROTOCOLO DE DENEGAÇÃO DE USO",
       "141170000123456 12/07/2017 10:21:00"},
      {"sem protocolo", teNormal, 0, false, "", "PROTOCOLO DE AUTORIZAÇÃO DE USO",
       "NFe sem Autorização de Uso da SEFAZ"},
      {"protocolo da configuração", teNormal, 0, false, "999888777 - 01/02/2020 03:04:05",
       "PROTOCOLO DE AUTORIZAÇÃO DE USO", "999888777 - 01/02/2020 03:04:05"},
      {"DPEC sem protocolo", teEPEC, 0, false, "DPEC-123", "NÚMERO DE REGISTRO DPEC", "DPEC-123"},
      {"DPEC com protocolo", teEPEC, 100, true, "", "PROTOCOLO DE AUTORIZAÇÃO DE USO",
       "141170000123456 12/07/2017 10:21:00"},
      {"offline", teOffLine, 100, true, "", "PROTOCOLO DE AUTORIZAÇÃO DE USO",
       "141170000123456 12/07/2017 10:21:00"},
  };
  for (const auto &c : casos) {
    TNFe n = NFeExemplo();
    n.Ide.tpEmis = c.tpEmis;
    n.ProcNFe.cStat = c.cStat;
    if (!c.comProtocolo) n.ProcNFe.nProt.clear();
    // Assigned even when empty, so that the protocol configured for one case does not fill the box
    // of the next. The text only matters when the note has no protocol of its own.
    fDanfe.ProtocoloNFe = QString::fromUtf8(c.protocoloConfig);
    fDanfe.doCarregaDadosNFe(n);
    EXPECT_EQ(Campo("Parametros", "Contingencia_Descricao"), QString::fromUtf8(c.descricao))
        << c.nome;
    EXPECT_EQ(Campo("Parametros", "Contingencia_Valor"), QString::fromUtf8(c.valor)) << c.nome;
    EXPECT_EQ(Campo("Parametros", "ChaveAcesso_Descricao"), "CHAVE DE ACESSO") << c.nome;
    EXPECT_FALSE(Campo("Parametros", "ConsultaAutenticidade").isEmpty()) << c.nome;
  }
  // The configured text is also split into its parts: what precedes " - " becomes nProt and the
  // rest becomes dhRecbto.
  fDanfe.ProtocoloNFe = "999888777 - 01/02/2020 03:04:05";
  TNFe n = NFeExemplo();
  n.ProcNFe.nProt.clear();
  fDanfe.doCarregaDadosNFe(n);
  EXPECT_EQ(Campo("Parametros", "nProt"), "999888777");
  // Compared as a QDateTime to prove that the day is read first: 01/02/2020 must become 1
  // February, not 2 January.
  EXPECT_EQ(fDanfe.DataSet("Parametros")->Valor(0, "dhRecbto").toDateTime(),
            QDateTime(QDate(2020, 2, 1), QTime(3, 4, 5)));
}

// With teFSDA the protocol box carries a numeric code computed from the note, in place of a
// protocol, and the additional data must open the contingency to the reader.
TEST_F(Danfe, SecurityFormContingencyPrintsTheDocumentDataCode) {
  TNFe n = NFeExemplo();
  n.Ide.tpEmis = teFSDA;
  fDanfe.doCarregaDadosNFe(n);
  const QString id = Campo("Parametros", "Contingencia_ID");
  // cUF, form, recipient CNPJ, vNF in cents, ICMS own / ST flags, day, check digit.
  ASSERT_EQ(id.size(), 36);
  // These parts make 35 characters (2 + 1 + 14 + 14 + 1 + 1 + 2), which leaves the last of the 36
  // for the check digit. The value comes from 201.00, that is 20100 cents filled with zeros to 14
  // places; the flags are 1 because the note has ICMS and 2 because it has no ST; 12 is the day of
  // issue.
  EXPECT_TRUE(id.startsWith("41"
                            "5"
                            "11222333000181"
                            "00000000020100"
                            "1"
                            "2"
                            "12"))
      << id.toStdString();
  EXPECT_EQ(Campo("Parametros", "Contingencia_Descricao"), "DADOS DA NF-E");
  // The box shows the code with blanks between its digits, so they are removed before comparing
  // with the plain form.
  EXPECT_EQ(Campo("Parametros", "Contingencia_Valor").remove(' '), id);
  // The other emission forms, tested above, must fill this text; here it has to stay empty.
  EXPECT_TRUE(Campo("Parametros", "ConsultaAutenticidade").isEmpty());
  EXPECT_TRUE(
      Campo("InformacoesAdicionais", "OBS")
          .contains("DANFE EM CONTINGÊNCIA, IMPRESSO EM DECORRÊNCIA DE PROBLEMAS TÉCNICOS"));
}

// Loads the same note twice, first with default settings and then with settings and note fields
// that switch to the alternative forms.
TEST_F(Danfe, IdentificationIssuerAndRecipientFormatting) {
  fDanfe.Site = "www.teste.com.br";
  fDanfe.doCarregaDadosNFe(NFeExemplo());
  // The key without its "NFe" prefix, cut into eleven groups of four digits.
  EXPECT_EQ(Campo("Identificacao", "Chave"),
            "4117 0706 1174 7300 0150 5500 1000 0463 2016 1275 6527");
  EXPECT_EQ(Campo("Identificacao", "Id"), "41170706117473000150550010000463201612756527");
  // The number is filled to nine digits before the dots go in: 46320 becomes 000046320 and then
  // 000.046.320.
  EXPECT_EQ(Campo("Identificacao", "NNF"), "000.046.320");
  EXPECT_EQ(Campo("Identificacao", "DEmi"), "12/07/2017");
  EXPECT_EQ(Campo("Identificacao", "DSaiEnt"), "13/07/2017");
  EXPECT_EQ(Campo("Identificacao", "HoraSaida"), "08:00:05");
  EXPECT_EQ(Campo("Identificacao", "TpNF"), "1");
  EXPECT_EQ(Campo("Emitente", "CNPJ"), "06.117.473/0001-50");
  EXPECT_EQ(Campo("Emitente", "CEP"), "83005-000");
  EXPECT_EQ(Campo("Emitente", "XMun"), "SAO JOSE DOS PINHAIS");
  EXPECT_EQ(Campo("Emitente", "DESCR_CST"), "CST");
  // The blanks inside the city name are expected as U+00A0, which keeps the name from being broken
  // across lines. The phone is taken from its own field, so this comparison does not depend on how
  // phones are formatted.
  EXPECT_EQ(Campo("Emitente", "DADOS_ENDERECO"),
            "RUA DAS FLORES, 100 - CENTRO - " +
                QString("SAO JOSE DOS PINHAIS").replace(' ', QChar(0x00A0)) +
                " - PR - CEP: 83005-000\r Fone: " + Campo("Emitente", "Fone") +
                "\rwww.teste.com.br");
  // Needed beside the comparison above, which would also hold if the phone were empty in both
  // places.
  EXPECT_FALSE(Campo("Emitente", "Fone").isEmpty());
  EXPECT_EQ(Campo("Destinatario", "CNPJCPF"), "11.222.333/0001-81");
  EXPECT_EQ(Campo("Parametros", "ResumoCanhoto"),
            "Emissão: 12/07/2017  Dest/Reme: CLIENTE DESTINATARIO S/A  Valor Total: 201,00");

  fDanfe.FormatarNumeroDocumento = false;
  fDanfe.ImprimeNomeFantasia = true;
  TNFe n = NFeExemplo();
  n.Emit.CRT = crtSimplesNacional;
  // The note still has its CNPJ, so this shows that a foreign identification takes precedence over
  // it.
  n.Dest.idEstrangeiro = "AR-99887766";
  fDanfe.doCarregaDadosNFe(n);
  EXPECT_EQ(Campo("Identificacao", "NNF"), "46320");
  EXPECT_EQ(Campo("Emitente", "XNome"), "LOJA TESTE");
  EXPECT_EQ(Campo("Emitente", "DESCR_CST"), "CSOSN / CST");
  EXPECT_EQ(Campo("Destinatario", "CNPJCPF"), "AR-99887766");
}

// Apostrophes and ASCII hyphens are kept, since they belong to names, while full stops, brackets
// and # are dropped without leaving a blank. Thus "S. Paulo" gives "S PAULO" with only the blank
// it already had.
TEST_F(Danfe, MunicipalityNamesLoseAccentsAndPunctuation) {
  struct Caso {
    const char *entrada, *esperado;
  } casos[] = {
      {"São José dos Pinhais", "SAO JOSE DOS PINHAIS"},
      {"SANT'ANA DO LIVRAMENTO", "SANT'ANA DO LIVRAMENTO"},
      {"ÁGUA BOA D'OESTE", "AGUA BOA D'OESTE"},
      {"Embu-Guaçu", "EMBU-GUACU"},
      {"S. Paulo", "S PAULO"},
      {"Cidade (Distrito) #1", "CIDADE DISTRITO 1"},
      {"Mogi–Mirim", "MOGI MIRIM"}, // a dash above ASCII becomes a blank
  };
  for (const auto &c : casos)
    EXPECT_EQ(DANFE::NormalizarMunicipio(QString::fromUtf8(c.entrada)),
              QString::fromUtf8(c.esperado))
        << c.entrada;
}

// The tributable figures are chosen to give the same total as the commercial ones: 7.5 x 13.40 =
// 100.50 = 2 x 50.25. In ivAmbos mode each field holds both values, commercial first, on separate
// lines.
TEST_F(Danfe, ItemUnitQuantityAndValueFollowImprimeValor) {
  TNFe n = NFeExemplo(1);
  // A reference into n, so changes made through p are seen by the next doCarregaDadosNFe(n).
  auto &p = n.Det[0].Prod;
  p.uTrib = "KG";
  p.qTrib = TDecimal(7.5);
  p.vUnTrib = 13.4;
  struct Caso {
    const char *nome;
    TImprimeValor modo;
    bool unidadesIguais;
    const char *unidade, *quantidade, *valor;
  } casos[] = {
      {"comercial", ivComercial, false, "UN", "2,00", "50,25"},
      {"tributável", ivTributavel, false, "KG", "7,50", "13,40"},
      {"ambos", ivAmbos, false, "UN\r\nKG", "2,00\r\n7,50", "50,25\r\n13,40"},
      {"ambos com unidades iguais", ivAmbos, true, "UN", "2,00", "50,25"},
  };
  for (const auto &c : casos) {
    // Only the unit text changes; qTrib stays 7.5 and vUnTrib 13.4. The last case therefore shows
    // that equal units alone are enough to leave out the second line.
    p.uTrib = c.unidadesIguais ? "UN" : "KG";
    fDanfe.ImprimeValor = c.modo;
    fDanfe.doCarregaDadosNFe(n);
    EXPECT_EQ(Campo("DadosProdutos", "Unidade"), c.unidade) << c.nome;
    EXPECT_EQ(Campo("DadosProdutos", "Quantidade"), c.quantidade) << c.nome;
    EXPECT_EQ(Campo("DadosProdutos", "ValorUnitario"), c.valor) << c.nome;
  }
  fDanfe.ImprimeValor = ivComercial;
  // The settings act as the least number of decimals, so 2 is filled out to 2,0000 and 50.25 to
  // 50,250.
  fDanfe.CasasDecimais.SetqCom(4);
  fDanfe.CasasDecimais.SetvUnCom(3);
  fDanfe.doCarregaDadosNFe(n);
  EXPECT_EQ(Campo("DadosProdutos", "Quantidade"), "2,0000");
  EXPECT_EQ(Campo("DadosProdutos", "ValorUnitario"), "50,250");
}

// Works on one item of 100.50 and reloads it as settings change. The first load turns on the extra
// details; the second shortens the description and prints the net total; the last ones cover the
// zero price and the choice between CST and CSOSN.
TEST_F(Danfe, ItemDiscountsValuesCodeAndDescription) {
  TNFe n = NFeExemplo(1);
  auto &det = n.Det[0];
  det.Prod.vDesc = TDecimal(10.05);
  det.Prod.vFrete = TDecimal(5);
  det.Prod.vOutro = TDecimal(1);
  det.Prod.cEAN = "7891234567895";
  det.Prod.xProd = "CAMISA|TAM M";
  det.Prod.xPed = "PED-9";
  det.Prod.nItemPed = "3";
  // Counts as a discount only because ExibeICMSDesoneradoComoDesconto is switched on below.
  det.Imposto.ICMS.vICMSDeson = TDecimal(2);
  det.Imposto.vTotTrib = TDecimal(20.1);
  auto &lote = det.Prod.Rastro.New();
  lote.nLote = "L123";
  lote.qLote = TDecimal(2);
  det.Prod.comb.cProdANP = 320102001;
  det.Prod.comb.descANP = "GASOLINA C COMUM";

  fDanfe.ImprimeDescPorPercentual = true;
  fDanfe.ExibeICMSDesoneradoComoDesconto = true;
  fDanfe.ImprimeCodigoEan = true;
  fDanfe.ImprimeXPedNItemPed = true;
  fDanfe.ExibeTotalTributosItem = true;
  fDanfe.doCarregaDadosNFe(n);
  EXPECT_EQ(Campo("DadosProdutos", "vDesc"), "10,00"); // 10.05 of 2 x 50.25
  // 10.05 of discount plus 2.00 of relieved ICMS.
  EXPECT_EQ(Campo("DadosProdutos", "ValorDescontos"), "12,05");
  // 5.00 of freight plus 1.00 of other costs.
  EXPECT_EQ(Campo("DadosProdutos", "ValorAcrescimos"), "6,00");
  // 100.50 - 12.05 + 6.00 = 94.45.
  EXPECT_EQ(Campo("DadosProdutos", "ValorLiquido"), "94,45");
  // The EAN takes the place of the code P0001. The fixture's "SEM GTIN" had to be replaced by a
  // number for this.
  EXPECT_EQ(Campo("DadosProdutos", "CProd"), "7891234567895");
  EXPECT_EQ(Campo("DadosProdutos", "XProd"), "CAMISA\rTAM M");
  EXPECT_EQ(Campo("DadosProdutos", "CST"), "00");
  EXPECT_EQ(Campo("DadosProdutos", "VTotTrib"), "20,10");
  EXPECT_EQ(Campo("Parametros", "Desconto"), "%");
  // Fixes the order of the parts: description, approximate taxes, the item's own information, lot,
  // ANP data and purchase order. A "|" inside the description becomes a lone \r, while the parts
  // are joined by \r\n. The tax share is 20.10 / 100.50 = 20%.
  EXPECT_EQ(Campo("DadosProdutos", "DescricaoProduto"),
            U("CAMISA\rTAM M\r\nVal Aprox Tributos: 20,10 (20,00%)\r\nGarantia de 12 "
              "meses\r\nLOTE: L123\r\nQTDADE: "
              "2,000\r\nCÓD. PRODUTO ANP: 320102001\r\nDESCRIÇÃO ANP: GASOLINA C COMUM\r\nN.Pedido "
              "= PED-9  N.Item = 3"));

  // Without line breaks the parts are joined by " - ". The next two settings take out the lot and
  // ANP lines and the tax line, leaving three parts.
  fDanfe.QuebraLinhaEmDetalhamentos = false;
  fDanfe.ImprimeDetalhamentoEspecifico = false;
  fDanfe.ExibeTotalTributosItem = false;
  fDanfe.ImprimeTotalLiquido = true;
  fDanfe.ImprimeDescPorPercentual = false;
  det.Prod.vUnCom = 0; // a percentage over nothing is 0, never a division by zero
  fDanfe.doCarregaDadosNFe(n);
  EXPECT_EQ(Campo("DadosProdutos", "DescricaoProduto"),
            "CAMISA\rTAM M - Garantia de 12 meses - N.Pedido = PED-9  N.Item = 3");
  // The net total subtracts only vDesc: 100.50 - 10.05 = 90.45. The relieved ICMS and the
  // additions, both still on the item, do not enter. The base is the item's vProd, as the unit
  // price is now 0.
  EXPECT_EQ(Campo("DadosProdutos", "VProd"), "90,45");
  EXPECT_EQ(Campo("DadosProdutos", "vDesc"), "10,05");
  EXPECT_EQ(Campo("Parametros", "TotalLiquido"), "LÍQUIDO");
  // vUnCom is still 0 here, so the percentage has nothing to be taken from.
  fDanfe.ImprimeDescPorPercentual = true;
  fDanfe.doCarregaDadosNFe(n);
  EXPECT_EQ(Campo("DadosProdutos", "vDesc"), "0,00");

  // Simples Nacional prints the CSOSN, except for the CSTs that only exist as CST.
  n.Emit.CRT = crtSimplesNacional;
  det.Imposto.ICMS.CSOSN = csosn101;
  fDanfe.doCarregaDadosNFe(n);
  EXPECT_EQ(Campo("DadosProdutos", "CST"), "101");
  // CSOSN stays at csosn101, so the expected 61 shows that this CST wins over it.
  det.Imposto.ICMS.CST = cst61;
  fDanfe.doCarregaDadosNFe(n);
  EXPECT_EQ(Campo("DadosProdutos", "CST"), "61");
}

// The first half puts as much as possible into the additional data and checks the order; the
// second half switches parts off and moves the payment into its own data set.
TEST_F(Danfe, InvoiceInstalmentsAndAdditionalData) {
  TNFe n = NFeExemplo();
  auto &ref = n.Ide.NFref.New();
  ref.refNFe = "41170706117473000150550010000463191612756520";
  n.Dest.ISUF = "123456789";
  n.InfAdic.infAdFisco = "FISCO DIZ";
  auto &obs = n.InfAdic.obsCont.New();
  obs.xCampo = "VENDEDOR";
  obs.xTexto = "JOÃO";
  auto &proc = n.InfAdic.procRef.New();
  proc.nProc = "PROC-1";
  proc.indProc = ipJusticaFederal;
  auto &pag = n.pag.New();
  pag.tPag = fpBoletoBancario;
  pag.vPag = TDecimal(201);
  // Sends the payments to the additional data, which is why the Pagamento data set must be empty
  // further down.
  fDanfe.ExibeCampoDePagamento = eipAdicionais;
  fDanfe.doCarregaDadosNFe(n);
  // Compared whole, since the order is part of the result: referenced note, payments, SUFRAMA, tax
  // office text, process, issuer's fields and finally infCpl, whose "|" becomes a line break. Each
  // part ends with its own line break, the last one included.
  EXPECT_EQ(
      Campo("InformacoesAdicionais", "OBS"),
      U("NFe Ref.: 4117 0706 1174 7300 0150 5500 1000 0463 1916 1275 6520\r\n"
        "Pagamento(s): (Boleto Bancário R$201,00)\r\nINSCRIÇÃO SUFRAMA: 123456789\r\nFISCO DIZ\r\n"
        "PROCESSO OU ATO CONCESSÓRIO Nº: PROC-1 - ORIGEM: JUSTIÇA FEDERAL\r\nVENDEDOR: JOÃO\r\n"
        "Pedido 123\r\nTotal aproximado de tributos: R$ 10,00\r\n"));
  EXPECT_EQ(Campo("InformacoesAdicionais", "LinhasOBS"), "1");
  EXPECT_EQ(Campo("Fatura", "Pagamento"), "DADOS DA FATURA");
  EXPECT_EQ(Campo("Fatura", "vLiq"), "201,00");
  ASSERT_EQ(fDanfe.DataSet("Duplicatas")->Count(), 2);
  // Row 1 is the second instalment, due two months after July.
  EXPECT_EQ(Campo("Duplicatas", "DVenc", 1), "12/09/2017");
  EXPECT_TRUE(fDanfe.DataSet("Pagamento")->IsVazio())
      << "pagamentos nos dados adicionais, não em quadro";

  // Leaves out the issuer's own fields (obsCont), here the VENDEDOR line.
  fDanfe.ImprimeInfContr = false;
  fDanfe.ExibeDadosDocReferenciados = false;
  fDanfe.ExibeCampoDuplicata = false;
  fDanfe.ExibeCampoDePagamento = eipQuadro;
  // Only the number is cleared; the invoice values stay. In layout 4.00 the missing number alone
  // is enough to leave the Fatura data set empty.
  n.Cobr.Fat.nFat.clear();
  n.Ide.tpEmis = teSVCAN;
  n.Ide.xJust = "FALHA NO SERVIDOR";
  fDanfe.doCarregaDadosNFe(n);
  const QString obsTexto = Campo("InformacoesAdicionais", "OBS");
  // The contingency notice must come before the other texts. The note has no contingency time, so
  // its place in the sentence is empty and two blanks meet there.
  EXPECT_TRUE(obsTexto.startsWith(
      "<b>CONTINGÊNCIA SVC-AN Entrada em contingência em:  com justificativa: FALHA NO "
      "SERVIDOR.</b>\r\n"));
  EXPECT_FALSE(obsTexto.contains("VENDEDOR"));
  EXPECT_FALSE(obsTexto.contains("NFe Ref.:"));
  EXPECT_TRUE(fDanfe.DataSet("Fatura")->IsVazio()) << "layout 4.00 sem número de fatura";
  // The note still has both instalments; ExibeCampoDuplicata keeps them out.
  EXPECT_TRUE(fDanfe.DataSet("Duplicatas")->IsVazio());
  ASSERT_EQ(fDanfe.DataSet("Pagamento")->Count(), 1);
  EXPECT_EQ(Campo("Pagamento", "tPag"), "Boleto Bancário");
}

// Runs the same two checks for the three template settings, then covers a template given as text
// and the calls that must fail for want of a source or a print window.
TEST_F(Danfe, TemplateSettingsAreCheckedWithTheirMessages) {
  struct Caso {
    const char *nome;
    // A pointer to member lets one loop body set whichever template the case is about.
    QString TOvraNFeDANFEFR::*campo;
    std::function<void(TOvraNFeDANFEFR &)> imprime;
    const char *rotulo;
  } casos[] = {
      {"DANFE", &TOvraNFeDANFEFR::FastFile, [](TOvraNFeDANFEFR &d) { d.ImprimirDANFEPDF(); },
       "do DANFE"},
      {"evento", &TOvraNFeDANFEFR::FastFileEvento,
       [](TOvraNFeDANFEFR &d) { d.ImprimirEVENTOPDF(); }, "do EVENTO"},
      {"inutilização", &TOvraNFeDANFEFR::FastFileInutilizacao,
       [](TOvraNFeDANFEFR &d) { d.ImprimirINUTILIZACAOPDF(); }, "de INUTILIZAÇÃO"},
  };
  // One document of each kind is loaded so that the template setting is the only thing left to
  // complain about.
  fFonte.Notas << NFeExemplo();
  fFonte.Eventos << TEventoImpressao{};
  fFonte.Inut = TInutilizacaoImpressao{};
  for (const auto &c : casos) {
    // A separate printer, because the one in the fixture already has valid templates.
    TOvraNFeDANFEFR d;
    d.SetOvraNFe(&fFonte);
    d.SetPathPDF(fDir.path());
    // Blanks alone must count as not set, giving the first message and not the one about an
    // invalid path.
    d.*(c.campo) = "   ";
    try {
      c.imprime(d);
      // Reached only when no exception was thrown; without it the case would pass silently.
      ADD_FAILURE() << c.nome;
    } catch (const EOvraNFeException &e) {
      EXPECT_EQ(e.Mensagem(), QStringLiteral("Caminho do arquivo de impressão %1 não assinalado.")
                                  .arg(QString::fromUtf8(c.rotulo)));
    }
    // The mixed-case suffix shows that upper and lower case do not matter when a setting is
    // recognised as a file name. Otherwise the path would be taken for the text of a template.
    const QString faltando = fDir.filePath("nao-existe.Vxr");
    d.*(c.campo) = faltando;
    try {
      c.imprime(d);
      ADD_FAILURE() << c.nome;
    } catch (const EOvraNFeException &e) {
      EXPECT_EQ(e.Mensagem(), QStringLiteral("Caminho do arquivo de impressão %1 \"%2\" inválido.")
                                  .arg(QString::fromUtf8(c.rotulo), faltando));
    }
  }
  // A setting that does not end in the suffix is the template itself.
  fDanfe.FastFile =
      R"(<report><band height="10"><text w="100" h="5">NOTA [Identificacao.NNF] DE [Emitente.XNome]</text></band></report>)";
  QByteArray pdf;
  // This form hands the PDF back in memory; the test writes the file itself so that pdftotext can
  // read it.
  fDanfe.ImprimirDANFEPDF(pdf, &fFonte.Notas[0]);
  const QString arquivo = fDir.filePath("texto.pdf");
  QFile f(arquivo);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(pdf);
  // Closing flushes the buffered bytes, which pdftotext, a separate process, would otherwise not
  // see.
  f.close();
  EXPECT_TRUE(TextoPdf(arquivo).contains("NOTA 000.046.320 DE EMITENTE DE TESTE LTDA"));

  // Has a usable template but no source, and the call passes no note, so there is nowhere to take
  // a document from.
  TOvraNFeDANFEFR semEngine;
  semEngine.FastFile = fDanfe.FastFile;
  try {
    semEngine.ImprimirDANFEPDF();
    ADD_FAILURE();
  } catch (const EOvraNFeException &e) {
    EXPECT_EQ(e.Mensagem(), "Propriedade OvraNFe não assinalada.");
  }
  // No SetImpressora call was made on fDanfe, and printing to a window needs one.
  EXPECT_THROW(fDanfe.ImprimirDANFE(&fFonte.Notas[0]), EOvraNFeException)
      << "sem janela de impressão instalada";
  EXPECT_THROW(doFalhaSemDANFE(), EOvraNFeException);
}

// A one-band template keeps each note to one page, so pages and notes can be matched by index.
TEST_F(Danfe, SeveralLoadedDocumentsPrintInListOrderOrOneByIndex) {
  fDanfe.FastFile =
      R"(<report><band height="10"><text w="100" h="5">NOTA [Identificacao.NNF]</text></band>
    <pageFooter><text w="100" h="5">[$Page]/[$TotalPages]</text></pageFooter></report>)";
  for (int n : {7, 8, 9}) {
    TNFe nfe = NFeExemplo(1);
    nfe.Ide.nNF = n;
    // Each note needs its own key, because PDF files are named after it. The 25 digits up to the
    // series are followed by the number filled to nine places, nine constant digits and n, 44 in
    // all.
    nfe.infNFe.ID = "NFe4117070611747300015055001" + QString::number(n).rightJustified(9, '0') +
                    "161275652" + QString::number(n);
    fFonte.Notas << nfe;
  }
  auto report = fDanfe.GetPreparedReport();
  ASSERT_TRUE(report);
  ASSERT_EQ(report->Paginas(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(report->TextoDaPagina(i).contains(QStringLiteral("NOTA 000.000.00%1").arg(7 + i)));
    // In prepared text the page number and the page total appear as the characters \x01 and \x02,
    // not as digits, so those are what the check looks for.
    EXPECT_TRUE(report->TextoDaPagina(i).contains("\x01/\x02")) << "cada nota numera suas folhas";
  }
  // This index counts from 1: the value 2 selects the second note, number 8.
  fDanfe.IndexImpressaoIndividual = 2;
  report = fDanfe.GetPreparedReport();
  ASSERT_EQ(report->Paginas(), 1);
  EXPECT_TRUE(report->TextoDaPagina(0).contains("NOTA 000.000.008"));

  // One PDF per loaded document, named by the key; a document name replaces it.
  fDanfe.ImprimirDANFEPDF();
  // The index is still 2 here, yet a file is expected for all three notes. mid(3) drops the "NFe"
  // prefix.
  for (const auto &n : fFonte.Notas)
    EXPECT_TRUE(QFile::exists(fDir.filePath(n.infNFe.ID.mid(3) + "-nfe.pdf")))
        << n.infNFe.ID.toStdString();
  // After several files PArquivoPDF holds the path of the last one.
  EXPECT_EQ(fDanfe.PArquivoPDF, fDir.filePath(fFonte.Notas[2].infNFe.ID.mid(3) + "-nfe.pdf"));
  // The two folders do not exist yet, so printing has to create them, and it also has to add the
  // missing ".pdf".
  fDanfe.NomeDocumento = fDir.filePath("sub/pasta/minha-nota");
  fDanfe.ImprimirDANFEPDF(&fFonte.Notas[0]);
  EXPECT_EQ(fDanfe.PArquivoPDF, fDir.filePath("sub/pasta/minha-nota.pdf"));
  EXPECT_TRUE(QFile::exists(fDanfe.PArquivoPDF));
  EXPECT_FALSE(fDanfe.NFeCancelada);

  // A PDF folder setting that names a file keeps the folder and names the document.
  fDanfe.NomeDocumento.clear();
  fDanfe.SetPathPDF(fDir.filePath("saida/nota-7.pdf"));
  EXPECT_EQ(fDanfe.PathPDF(), fDir.filePath("saida") + "/");
  // This name already ends in ".pdf", so the path expected below has the suffix only once.
  EXPECT_EQ(fDanfe.NomeDocumento, "nota-7.pdf");
  fDanfe.ImprimirDANFEPDF(&fFonte.Notas[0]);
  EXPECT_EQ(fDanfe.PArquivoPDF, fDir.filePath("saida/nota-7.pdf"));
  EXPECT_TRUE(QFile::exists(fDanfe.PArquivoPDF));
}

// Prints 300 items to a real file and checks the text as a reader would find it, page by page and
// as a whole.
TEST_F(Danfe, PortraitPdfCarriesTheDocumentAndContinuesItemsOverPages) {
  TNFe n = NFeExemplo(300);
  fDanfe.ImprimirDANFEPDF(&n);
  const QString pdf = fDanfe.PArquivoPDF;
  ASSERT_EQ(pdf, fDir.filePath("41170706117473000150550010000463201612756527-nfe.pdf"));
  const QStringList paginas = PaginasPdf(pdf);
  // At least four sheets, so that there are middle pages between the first and the last. The exact
  // number is left open, as it depends on the layout.
  ASSERT_GE(paginas.size(), 4);
  const QString tudo = paginas.join("\n");
  // 30.150,00 is the total of 300 items at 100.50.
  for (const char *t :
       {"4117 0706 1174 7300 0150 5500 1000 0463 2016 1275 6527", "EMITENTE DE TESTE LTDA",
        "CLIENTE DESTINATARIO S/A", "30.150,00", "PROTOCOLO DE AUTORIZAÇÃO DE USO",
        "141170000123456 12/07/2017 10:21:00", "SEM VALOR FISCAL", "000.046.320"})
    EXPECT_TRUE(tudo.contains(QString::fromUtf8(t))) << t;
  for (int i = 0; i < paginas.size(); ++i) {
    EXPECT_TRUE(paginas[i].contains("DESCRIÇÃO DO PRODUTO"))
        << "cabeçalho dos itens na folha " << i + 1;
    // Sheets are numbered from 1, and the total must match the pages pdftotext really found.
    EXPECT_TRUE(paginas[i].contains(QStringLiteral("FOLHA %1/%2").arg(i + 1).arg(paginas.size())))
        << i + 1;
    EXPECT_TRUE(paginas[i].contains("SEM VALOR FISCAL")) << i + 1;
  }
  EXPECT_TRUE(paginas[0].contains("DADOS ADICIONAIS"));
  EXPECT_TRUE(paginas[0].contains("RECEBEMOS DE EMITENTE DE TESTE LTDA"));
  // A count of exactly 1 catches both an item lost at a page break and one printed on two sheets.
  // The word boundaries keep a code from matching inside a longer run of letters or digits.
  for (int i = 1; i <= 300; ++i) {
    const QString codigo = QStringLiteral("P%1").arg(i, 4, 10, QChar('0'));
    EXPECT_EQ(tudo.count(QRegularExpression("\\b" + codigo + "\\b")), 1) << codigo.toStdString();
  }
  const QString info = doExecuta("pdfinfo", {pdf});
  EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Nota Fiscal Eletrônica")));
  EXPECT_TRUE(info.contains(QRegularExpression("Author:\\s+" + TOvraNFeDANFEFR::SistemaPadrao())));
}

// Covers three things in turn: a cancelled note shown through the print window in landscape, the
// same note afterwards as an ordinary PDF, and the position of the receipt stub in portrait.
TEST_F(Danfe, LandscapeAndCancelledPrintOuts) {
  fDanfe.FastFile = kModelos + "DANFePaisagem.vxr";
  TNFe n = NFeExemplo();
  // In production the homologation warning is absent, which the PDF check below relies on.
  n.Ide.tpAmb = taProducao;
  // The cancellation event at hand gives the protocol printed under the cancellation title.
  TEventoImpressao canc;
  // The event is matched to the note by this key, which has no "NFe" prefix.
  canc.chNFe = n.infNFe.ID.mid(3);
  canc.tpEvento = "110111";
  canc.cStat = 135;
  canc.nProt = "141170000999888";
  canc.dhRegEvento = QDateTime(QDate(2017, 7, 14), QTime(9, 30, 0));
  fFonte.Eventos << canc;
  // Installed in place of a real print window; it is called from within ImprimirDANFECancelado,
  // while the cancelled mark is still set. It captures local variables by reference, so it must
  // not be called after this test ends.
  fDanfe.SetImpressora([&](const TReport &r, const TOvraNFeDANFEFR &d, bool preview) {
    EXPECT_TRUE(preview);
    EXPECT_TRUE(d.NFeCancelada);
    const QString texto = r.TextoDaPagina(0);
    EXPECT_TRUE(texto.contains("NFE CANCELADA"));
    EXPECT_TRUE(texto.contains("PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO"));
    EXPECT_TRUE(texto.contains("141170000999888 14/07/2017 09:30:00"));
    EXPECT_FALSE(texto.contains("141170000123456")) << "not the authorization protocol";
    // An A4 sheet on its side is 297 mm wide, upright only 210. The same turn gives the 842 x 595
    // points checked in the PDF.
    EXPECT_GT(r.PaginasPreparadas()[0].Tamanho.width(), 290);
  });
  fDanfe.ImprimirDANFECancelado(&n);
  EXPECT_FALSE(fDanfe.NFeCancelada) << "a marca de cancelada vale só para a chamada";
  fDanfe.ImprimirDANFEPDF(&n);
  const QString texto = TextoPdf(fDanfe.PArquivoPDF);
  EXPECT_TRUE(texto.contains("CLIENTE DESTINATARIO S/A"));
  EXPECT_FALSE(texto.contains("SEM VALOR FISCAL"));
  EXPECT_TRUE(doExecuta("pdfinfo", {fDanfe.PArquivoPDF})
                  .contains(QRegularExpression("Page size:\\s+842 x 595")));

  // The receipt stub goes to the foot of the first sheet when asked.
  fDanfe.FastFile = kModelos + "DANFeRetrato.vxr";
  // GetPreparedReport has no note as argument and takes it from the source, so the note must be
  // loaded there.
  fFonte.Notas << n;
  for (auto pos : {prCabecalho, prRodape}) {
    fDanfe.PosCanhoto = pos;
    auto report = fDanfe.GetPreparedReport();
    ASSERT_TRUE(report);
    // A reference into the prepared report, valid only while the local report pointer keeps it
    // alive.
    const auto &itens = report->PaginasPreparadas()[0].Itens;
    const auto canhoto = std::find_if(itens.begin(), itens.end(), [](const TReportItem &i) {
      return i.Texto.startsWith("RECEBEMOS DE");
    });
    // Has to be fatal, since canhoto is dereferenced next and end() points to no item.
    ASSERT_NE(canhoto, itens.end());
    if (pos == prCabecalho) {
      EXPECT_LT(canhoto->Area.top(), 20);
    } else {
      // Near the foot of an upright A4 sheet, which is 297 mm high; at the head the stub must
      // start within the first 20 mm.
      EXPECT_GT(canhoto->Area.top(), 250);
    }
  }
}

// Follows one correction letter whose note is loaded, one cancellation whose note is not, the
// errors for missing documents and finally a voiding. Each step replaces what the source holds
// before it prints.
TEST_F(Danfe, EventAndVoidingPrintOuts) {
  TEventoImpressao cce;
  // "ID", the event type 110110, the 44-digit key and the sequence 01. The file name expected
  // below is this value without "ID".
  cce.Id = "ID1101104117070611747300015055001000046320161275652701";
  cce.chNFe = "41170706117473000150550010000463201612756527";
  cce.tpEvento = "110110";
  cce.nSeqEvento = 1;
  cce.cOrgao = 41;
  cce.tpAmb = taHomologacao;
  cce.descEvento = "Carta de Correcao";
  cce.xCorrecao = "Onde se lê X|leia-se Y";
  cce.xCondUso =
      "A Carta de Correcao e disciplinada pelo paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de "
      "dezembro de 1970 e pode ser utilizada para regularizacao de erro ocorrido na emissao de "
      "documento "
      "fiscal, desde que o erro nao esteja relacionado com: I - as variaveis que determinam o "
      "valor do "
      "imposto";
  cce.cStat = 135;
  cce.xMotivo = "Evento registrado e vinculado a NF-e";
  cce.nProt = "141170000999999";
  cce.dhEvento = QDateTime(QDate(2017, 7, 14), QTime(9, 0, 0));
  cce.dhRegEvento = QDateTime(QDate(2017, 7, 14), QTime(9, 0, 5));
  fFonte.Eventos << cce;
  // Its key equals the event's chNFe, which is what lets the issuer and recipient appear on the
  // event sheet.
  fFonte.Notas << NFeExemplo();

  fDanfe.ImprimirEVENTOPDF();
  EXPECT_EQ(fDanfe.IndexImpressaoEventosIndividual, 0);
  EXPECT_EQ(
      fDanfe.PArquivoPDF,
      fDir.filePath("1101104117070611747300015055001000046320161275652701-procEventoNFe.pdf"));
  // These four values match the digits of the key: 55, then 001, then 000046320, with 1707 turned
  // round to 07/17. Unlike on the DANFE, the number has no dots.
  EXPECT_EQ(Campo("Eventos", "Modelo"), "55");
  EXPECT_EQ(Campo("Eventos", "Serie"), "001");
  EXPECT_EQ(Campo("Eventos", "Numero"), "000046320");
  EXPECT_EQ(Campo("Eventos", "MesAno"), "07/17");
  EXPECT_EQ(Campo("Eventos", "xCorrecao"), "Onde se lê X\rleia-se Y");
  // A line break is put in after "com:", so that the numbered conditions start on a line of their
  // own.
  EXPECT_TRUE(Campo("Eventos", "xCondUso")
                  .endsWith("com:\r I - as variaveis que determinam o valor do imposto"));
  // The quotes are part of the value.
  EXPECT_EQ(fDanfe.Variavel("PossuiNFe").toString(), "'S'") << "a nota do evento estava carregada";
  const QString texto = TextoPdf(fDanfe.PArquivoPDF);
  for (const char *t :
       {"CARTA DE CORREÇÃO ELETRÔNICA", "4117 0706 1174 7300 0150 5500 1000 0463 2016 1275 6527",
        "141170000999999", "leia-se Y", "HOMOLOGAÇÃO - SEM VALOR FISCAL", "CONDIÇÕES DE USO",
        "EMITENTE DE TESTE LTDA", "CLIENTE DESTINATARIO S/A"})
    EXPECT_TRUE(texto.contains(QString::fromUtf8(t))) << t;
  EXPECT_TRUE(
      doExecuta("pdfinfo", {fDanfe.PArquivoPDF}).contains("Eventos Nota Fiscal Eletrônica"));

  // A cancellation of a document that is not loaded: justification, no document boxes.
  TEventoImpressao canc = cce;
  canc.tpEvento = "110111";
  canc.chNFe = "35111253420477000192550550000033071213028272";
  canc.Id = "ID110111" + canc.chNFe + "01";
  canc.xJust = "Desistência do comprador";
  // The note of the first event is still loaded but has another key, so the missing issuer shows
  // that notes are matched by key and not simply taken from the list. The copied xCondUso is also
  // still there, and a cancellation must not print it.
  fFonte.Eventos = {canc};
  fDanfe.ImprimirEVENTOPDF();
  const QString textoCanc = TextoPdf(fDanfe.PArquivoPDF);
  EXPECT_TRUE(textoCanc.contains("CANCELAMENTO"));
  EXPECT_TRUE(textoCanc.contains("Desistência do comprador"));
  EXPECT_FALSE(textoCanc.contains("CONDIÇÕES DE USO"));
  EXPECT_FALSE(textoCanc.contains("EMITENTE DE TESTE LTDA"));
  // The previous print set this variable; it must be gone now, or the sheet would show boxes for a
  // note it does not have.
  EXPECT_FALSE(fDanfe.Variavel("PossuiNFe").isValid());

  fFonte.Eventos.clear();
  try {
    fDanfe.ImprimirEVENTOPDF();
    ADD_FAILURE();
  } catch (const EOvraNFeException &e) {
    EXPECT_EQ(e.Mensagem(), "Evento não foi assinalado.");
  }
  try {
    fDanfe.ImprimirINUTILIZACAOPDF();
    ADD_FAILURE();
  } catch (const EOvraNFeException &e) {
    // fFonte.Inut has not been filled yet, so the source returns a null pointer.
    EXPECT_EQ(e.Mensagem(), U("INUTILIZAÇÃO não foi assinalada."));
  }
  TInutilizacaoImpressao inut;
  inut.Id = "ID41170611747300015055001000000010000000020";
  inut.CNPJ = "06117473000150";
  inut.cUF = 41;
  inut.Ano = 17;
  inut.Serie = 1;
  inut.nNFIni = 1;
  inut.nNFFin = 20;
  inut.nProt = "141170000555555";
  inut.cStat = 102;
  inut.xMotivo = "Inutilizacao de numero homologado";
  inut.xJust = "Falha de sistema na numeração";
  inut.tpAmb = taProducao;
  inut.dhRecbto = QDateTime(QDate(2017, 7, 20), QTime(15, 30, 0));
  fFonte.Inut = inut;
  fDanfe.ImprimirINUTILIZACAOPDF();
  // As with events, the file is named by the Id without "ID", here with the voiding suffix.
  EXPECT_EQ(fDanfe.PArquivoPDF,
            fDir.filePath("41170611747300015055001000000010000000020-procInutNFe.pdf"));
  // The numeric state code 41 is printed as its abbreviation.
  EXPECT_EQ(Campo("Inutilizacao", "cUF"), "PR");
  EXPECT_EQ(Campo("Inutilizacao", "CNPJ"), "06.117.473/0001-50");
  const QString textoInut = TextoPdf(fDanfe.PArquivoPDF);
  for (const char *t : {"INUTILIZAÇÃO", "141170000555555", "Falha de sistema na numeração",
                        "20/07/2017 15:30:00", "06.117.473/0001-50", "PRODUÇÃO"})
    EXPECT_TRUE(textoInut.contains(QString::fromUtf8(t))) << t;
  EXPECT_TRUE(doExecuta("pdfinfo", {fDanfe.PArquivoPDF}).contains("Inutilização de Numeração"));
}

} // namespace

namespace {

// Print input read from stored answers: the request fills what the answer leaves out, the
// answer wins where both speak, and clock times are kept as written.
TEST(DanfeLeitura, ReadsEventAndVoidingAnswers) {
  const QString pasta = QStringLiteral(VELARIX_SOURCE_DIR "/tests/");
  QFile f(pasta +
          "engine/report/fixtures/procInutNFe-41170611747300015055001000000010000000020.xml");
  // Fatal, because the checks below would say nothing useful about a file that was not read.
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const auto inut = LerInutilizacaoImpressao(QString::fromUtf8(f.readAll()));
  EXPECT_EQ(inut.Id, "ID41170611747300015055001000000010000000020");
  EXPECT_EQ(inut.cStat, 102);
  EXPECT_EQ(inut.nProt, "141170000555555");
  EXPECT_EQ(inut.xJust, "Falha de sistema na numeracao das notas");
  EXPECT_EQ(inut.verAplic, "PR-v4_5_1");
  EXPECT_EQ(inut.versao, "4.00");
  EXPECT_EQ(inut.nNFIni, 10);
  EXPECT_EQ(inut.nNFFin, 20);
  EXPECT_EQ(inut.tpAmb, taProducao);
  EXPECT_EQ(inut.dhRecbto, QDateTime(QDate(2017, 7, 20), QTime(15, 30)));

  QFile cce(pasta +
            "fixtures/samples/35111253420477000192550550000033071213028272_01-procEventoNFe.xml");
  ASSERT_TRUE(cce.open(QIODevice::ReadOnly));
  const auto ev = LerEventoImpressao(QString::fromUtf8(cce.readAll()));
  EXPECT_EQ(ev.chNFe, "35111253420477000192550550000033071213028272");
  EXPECT_EQ(ev.tpEvento, "110110");
  EXPECT_EQ(ev.nSeqEvento, 1);
  EXPECT_EQ(ev.cStat, 135);
  EXPECT_EQ(ev.nProt, "135110010340539");
  EXPECT_EQ(ev.dhRegEvento, QDateTime(QDate(2011, 12, 20), QTime(17, 8, 44)));
  EXPECT_TRUE(ev.xCorrecao.startsWith("Sao Paulo, 30 de junho de 2011"));
  EXPECT_TRUE(ev.xCondUso.startsWith("A Carta de Correcao e disciplinada"));

  // Three kinds of bad input must raise the same exception type: a well-formed document with the
  // wrong root, XML that is cut off, and text that is not XML at all.
  EXPECT_THROW(LerEventoImpressao("<nfeProc/>"), EOvraNFeException);
  EXPECT_THROW(LerInutilizacaoImpressao("<retInutNFe><infInut>"), EOvraNFeException);
  EXPECT_THROW(LerInutilizacaoImpressao("não é XML"), EOvraNFeException);
}

// qCom, vUnCom and vProd go into the item, ConfigQ and ConfigV are the decimals the settings ask
// for, and the last two are the expected texts.
struct TCasoCasas {
  const char *Nome;
  double qCom, vUnCom, vProd;
  int ConfigQ, ConfigV;
  const char *Quantidade, *Valor;
};
void PrintTo(const TCasoCasas &c, std::ostream *os) {
  *os << c.Nome;
}

// Quantities and unit values print every decimal the item carries (quantity up to 4, unit
// value up to 10), never fewer than the settings ask, so that quantity x unit value gives
// the item's total as printed.
TEST_F(Danfe, QuantitiesAndUnitValuesKeepTheDecimalsTheItemCarries) {
  // In the second case cutting the quantity to two decimals would give 1.23 x 3.50 = 4.305 against
  // an item total of 4.32; with all four it is 4.32075, which rounds to 4.32. In the fourth the
  // settings ask for more than the values carry, so zeros are added.
  const TCasoCasas casos[] = {
      {"duas casas", 2, 50.25, 100.5, 2, 2, "2,00", "50,25"},
      {"quatro casas de quantidade", 1.2345, 3.5, 4.32, 2, 2, "1,2345", "3,50"},
      {"dez casas de valor", 3, 0.8299444444, 2.49, 2, 2, "3,00", "0,8299444444"},
      {"três casas num valor de quatro", 240, 1.326, 318.24, 3, 4, "240,000", "1,3260"},
      {"configuração pede mais", 2, 50.25, 100.5, 3, 4, "2,000", "50,2500"},
  };
  // Needed to turn printed numbers such as "0,8299444444" back into doubles, as the decimal mark
  // is a comma.
  static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
  for (const auto &c : casos) {
    SCOPED_TRACE(c.Nome);
    TNFe n = NFeExemplo(2);
    // Only the second item is changed; the first keeps 50.25, so the loop can show that decimals
    // are chosen item by item.
    auto &p = n.Det[1].Prod;
    p.qCom = p.qTrib = TDecimal(c.qCom);
    p.vUnCom = p.vUnTrib = c.vUnCom;
    p.vProd = TDecimal(c.vProd);
    fDanfe.CasasDecimais.SetqCom(c.ConfigQ);
    fDanfe.CasasDecimais.SetvUnCom(c.ConfigV);
    fDanfe.doCarregaDadosNFe(n);
    EXPECT_EQ(Campo("DadosProdutos", "Quantidade", 1), c.Quantidade);
    EXPECT_EQ(Campo("DadosProdutos", "ValorUnitario", 1), c.Valor);
    const double produto = br.toDouble(Campo("DadosProdutos", "Quantidade", 1)) *
                           br.toDouble(Campo("DadosProdutos", "ValorUnitario", 1));
    // Multiplies what is printed, not the stored values, since that is the sum a reader would
    // check: 3 x 0.8299444444 = 2.4898, printed as 2,49.
    EXPECT_EQ(FormataNumeroBR(produto, 2), Campo("DadosProdutos", "VProd", 1));
    // The other item keeps the settings' decimals.
    EXPECT_EQ(Campo("DadosProdutos", "ValorUnitario", 0),
              FormataNumeroBR(50.25, qMax(2, c.ConfigV)));
  }
}

// Each caption starts with the freight code itself, which jumps from 4 to 9. The same note is
// reloaded for each case, and row 0 must show the latest load.
TEST_F(Danfe, FreightCaptionsOfTheCurrentLayout) {
  const std::pair<TpcnModalidadeFrete, const char *> casos[] = {
      {mfContaEmitente, "0 - Contratação do Frete por conta do Remetente (CIF)"},
      {mfContaDestinatario, "1 - Contratação do Frete por conta do Destinatário (FOB)"},
      {mfContaTerceiros, "2 - Contratação do Frete por conta de Terceiros"},
      {mfProprioRemetente, "3 - Transporte Próprio por conta do Remetente"},
      {mfProprioDestinatario, "4 - Transporte Próprio por conta do Destinatário"},
      {mfSemFrete, "9 - Sem Ocorrência de Transporte"},
  };
  TNFe n = NFeExemplo(1);
  for (const auto &[modalidade, texto] : casos) {
    n.Transp.modFrete = modalidade;
    fDanfe.doCarregaDadosNFe(n);
    EXPECT_EQ(Campo("Transportador", "ModFrete"), U(texto));
  }
}

// One row of the payment table: whether the note has an invoice, the two settings that decide, and
// whether the block must appear.
struct TCasoPagamento {
  const char *Nome;
  bool ComFatura;
  TExibeCampoDePagamento Modo;
  bool Quadro; // the DANFE setting
  bool Esperado;
};
void PrintTo(const TCasoPagamento &c, std::ostream *os) {
  *os << c.Nome;
}

// Without fatura/duplicatas the means of payment is printed in a block of its own, unless
// the setting keeps it out or the payments go to the additional data.
TEST_F(Danfe, PaymentBlockStandsInForTheMissingFatura) {
  // The last row shows that eipQuadro prints the block in spite of an invoice and with
  // QuadroPagamentoSemFatura off; that setting only matters for eipNunca without an invoice. With
  // eipAdicionais the block stays out even when it is on.
  const TCasoPagamento casos[] = {
      {"sem fatura", false, eipNunca, true, true},
      {"sem fatura, ajuste desligado", false, eipNunca, false, false},
      {"com fatura", true, eipNunca, true, false},
      {"nos dados adicionais", false, eipAdicionais, true, false},
      {"quadro pedido, com fatura", true, eipQuadro, false, true},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.Nome);
    TNFe n = NFeExemplo(2);
    if (!c.ComFatura) {
      // Invoice and instalments both have to go, as the fixture fills both.
      n.Cobr.Fat = TFat();
      n.Cobr.Dup.Clear();
    }
    auto &pag = n.pag.New();
    pag.tPag = fpPagamentoInstantaneo;
    pag.vPag = TDecimal(201);
    fDanfe.ExibeCampoDePagamento = c.Modo;
    fDanfe.QuadroPagamentoSemFatura = c.Quadro;
    // Assigning a new list, not appending, leaves one note in the source, so page 0 belongs to
    // this case.
    fFonte.Notas = {n};
    auto report = fDanfe.GetPreparedReport();
    ASSERT_TRUE(report);
    const QString texto = report->TextoDaPagina(0);
    EXPECT_EQ(texto.contains(U("Pagamento Instantâneo (PIX)\nR$ 201,00")), c.Esperado)
        << texto.toStdString();
    // The line breaks on both sides demand a line made of this word alone, so longer captions that
    // contain it do not count.
    EXPECT_EQ(texto.contains("\nPAGAMENTO\n"), c.Esperado);
  }
}

} // namespace
