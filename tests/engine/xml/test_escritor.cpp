/*
 * Runs the NF-e XML writer over an example document, changes a few fields per case and checks the
 * XML text, the alert list and the values the writer puts back into the document. The usual path
 * is NFeDeExemplo, then field changes, then Gerar or GerarAssinada, then comparisons against exact
 * fragments. ErrosDeSchema is consulted where the document has been given signature values,
 * because the schema requires that element. Groups chosen by a tax code are covered by
 * parameterized suites, whose case tables pair the input codes with the expected fragment. The
 * date-time test also changes the TZ variable of the whole process, so it saves the old value
 * first.
 */
#include "engine/xml/NFe.XmlReader.h"
#include "engine/xml/NFe.XmlWriter.h"
#include "tests/engine/xml/Fixtura.h"

#include <QTimeZone>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <time.h>

namespace {

// The official schema requires the XML-DSig Signature element, and these documents are not
// signed: they get a syntactically valid stand-in (base64 texts) so that the schema check
// covers everything else. The writer emits it because all three values are filled.
void AssinaturaFicticia(TNFe &aNFe) {
  // The digest is 28 base64 characters, which decode to 20 bytes, the length of a SHA-1 result.
  // The other two texts need just be well-formed base64, since nothing here verifies the
  // signature.
  aNFe.Signature.DigestValue = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  aNFe.Signature.SignatureValue = QStringLiteral("AAAA");
  aNFe.Signature.X509Certificate = QStringLiteral("AAAA");
}

// Holds copies of what the writer produced, so the result can still be read after the writer local
// to Gerar is gone.
struct TResultado {
  QString xml;
  QStringList alertas;
};

// The document is taken by non-const reference because generation writes into it: the Id, cDV, a
// drawn cNF, the homologation name and the GTIN texts are read back from it by the tests. A second
// call on the same document therefore starts from those changed values. The optional aAjuste
// configures the writer before generation.
TResultado Gerar(TNFe &aNFe, std::function<void(TNFeXmlWriter &)> aAjuste = {}) {
  TNFeXmlWriter w(aNFe);
  // With the state table the offset follows the issuer's state, so the expected date-times hold on
  // a machine in any zone. It is set before aAjuste runs, which lets a test replace it with
  // another mode.
  w.Fuso().Modo = fhTabelaUF;
  if (aAjuste) aAjuste(w);
  w.GerarXml();
  return {w.Xml(), w.ListaDeAlertas()};
}

// Fills the signature fields in the caller's document and leaves them there, so a later plain
// Gerar on the same document still has them.
TResultado GerarAssinada(TNFe &aNFe) {
  AssinaturaFicticia(aNFe);
  return Gerar(aNFe);
}

// Pins the composed Id, the returned fields and the opening of the XML for the unchanged example.
// Other tests alter one aspect of this same document, so a failure here usually explains failures
// further down.
TEST(Escritor, DocumentoCompletoPassaNoSchemaSemAlertas) {
  TNFe nfe = NFeDeExemplo();
  const TResultado r = GerarAssinada(nfe);
  EXPECT_EQ(r.alertas, QStringList());
  EXPECT_EQ(ErrosDeSchema(r.xml), QStringList());
  // Id, cDV and cNF follow from the composed key; a cNF given by the caller stays.
  EXPECT_EQ(nfe.infNFe.ID, QStringLiteral("NFe35250312345678000195550010000001231123456799"));
  // After the NFe prefix the key reads 35 (state), 2503 (year and month), the 14 CNPJ digits, 55
  // (model), 001 (series), 000000123 (number), 1 (emission type), 12345679 (cNF) and 9 (cDV), 44
  // digits in total.
  EXPECT_EQ(nfe.Ide.cNF, 12345679);
  EXPECT_EQ(nfe.Ide.cDV, 9);
  EXPECT_TRUE(r.xml.startsWith(QStringLiteral(
      "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe "
      "Id=\"NFe35250312345678000195550010000001231123456799\" versao=\"4.00\"><ide><cUF>35</cUF>"
      "<cNF>12345679</cNF>")));
  // The offset comes from the table entry for state 35, São Paulo, selected by the mode that Gerar
  // sets.
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<dhEmi>2025-03-14T10:20:30-03:00</dhEmi>")));
  EXPECT_FALSE(r.xml.contains(QStringLiteral("<?xml")));
  EXPECT_FALSE(r.xml.contains(QStringLiteral("/>"))); // never self-closing
}

// A cNF of zero means "not given": the writer draws one, and must store the same number in the
// document and in the key. Since the number is random, the test compares the two places instead of
// expecting a fixed value.
TEST(Escritor, CodigoNumericoZeroESorteadoEGravadoNoDocumento) {
  TNFe nfe = NFeDeExemplo();
  nfe.Ide.cNF = 0;
  Gerar(nfe);
  EXPECT_NE(nfe.Ide.cNF, 0);
  // The cNF starts at position 38: 3 letters of the prefix plus 35 digits for state, date, CNPJ,
  // model, series, number and emission type. A number with fewer than 8 digits is padded with
  // zeros on the left, so 1234 would be 00001234.
  EXPECT_EQ(nfe.infNFe.ID.mid(38, 8),
            QString::number(nfe.Ide.cNF).rightJustified(8, QLatin1Char('0')));
}

// ---------------------------------------------------------------- ICMS groups

struct TCasoICMS {
  // Also becomes the test name through the lambda at the end of the suite, so it must be unique
  // within the table and valid as part of an identifier.
  const char *nome;
  TpcnCRT crt;
  TpcnCSTIcms cst;
  TpcnCSOSNIcms csosn;
  const char *grupo;
  const char *codigo; // CST or CSOSN text inside the group
};

// CST and CSOSN are left out on purpose, as the caller sets them per case. The amounts agree with
// each other where they are related, starting from a value of 100 reduced by 10% to a base of 90.
void PreencherICMS(TICMS &c) {
  // Every value set: the writer must pick only the tags of the chosen group.
  c.modBC = dbiValorOperacao;
  c.pRedBC = TDecimal(10);
  c.vBC = TDecimal(90);
  c.pICMS = TDecimal(18);
  // 90 at 18% gives 16.20. The later vICMSOp and vICMSEfet repeat it, and a deferral of 33.33% of
  // it rounds to the 5.40 in vICMSDif.
  c.vICMS = TDecimal(16.2);
  c.modBCST = dbisMargemValorAgregado;
  c.pMVAST = TDecimal(40);
  c.pRedBCST = TDecimal(5);
  // 100 plus the 40% margin is 140, and the 5% reduction brings it to 133. At 18% that is 23.94,
  // and taking off the 16.20 of the own operation leaves the 7.74 of vICMSST.
  c.vBCST = TDecimal(133);
  c.pICMSST = TDecimal(18);
  c.vICMSST = TDecimal(7.74);
  c.UFST = QStringLiteral("SP");
  c.pBCOp = TDecimal(100);
  c.vBCSTRet = TDecimal(80);
  c.pST = TDecimal(18);
  c.vICMSSubstituto = TDecimal(3);
  c.vICMSSTRet = TDecimal(14.4);
  c.pCredSN = TDecimal(2.5);
  c.vCredICMSSN = TDecimal(2.5);
  c.vBCSTDest = TDecimal(80);
  c.vICMSSTDest = TDecimal(5);
  c.vICMSDeson = TDecimal(1);
  c.motDesICMS = mdiOutros;
  c.vICMSOp = TDecimal(16.2);
  c.pDif = TDecimal(33.33);
  c.vICMSDif = TDecimal(5.4);
  // The FCP values use 2% on each base: 1.80 on 90, 2.66 on 133 and 1.60 on 80. Deferring 10% of
  // the 1.80 gives vFCPDif 0.18 and leaves 1.62 for vFCPEfet.
  c.vBCFCP = TDecimal(90);
  c.pFCP = TDecimal(2);
  c.vFCP = TDecimal(1.8);
  c.vBCFCPST = TDecimal(133);
  c.pFCPST = TDecimal(2);
  c.vFCPST = TDecimal(2.66);
  c.vBCFCPSTRet = TDecimal(80);
  c.pFCPSTRet = TDecimal(2);
  c.vFCPSTRet = TDecimal(1.6);
  c.pRedBCEfet = TDecimal(10);
  c.vBCEfet = TDecimal(90);
  c.pICMSEfet = TDecimal(18);
  c.vICMSEfet = TDecimal(16.2);
  c.vICMSSTDeson = TDecimal(1);
  c.motDesICMSST = mdiOutros;
  c.pFCPDif = TDecimal(10);
  c.vFCPDif = TDecimal(0.18);
  c.vFCPEfet = TDecimal(1.62);
  // The single-phase groups multiply a quantity by a fixed amount per unit, not by a percentage:
  // 100 units at 1.22 give 122.
  c.qBCMono = TDecimal(100);
  c.adRemICMS = TDecimal(1.22);
  c.vICMSMono = TDecimal(122);
  c.qBCMonoReten = TDecimal(100);
  c.adRemICMSReten = TDecimal(1.22);
  c.vICMSMonoReten = TDecimal(122);
  c.qBCMonoRet = TDecimal(100);
  c.adRemICMSRet = TDecimal(1.22);
  c.vICMSMonoRet = TDecimal(122);
  c.vICMSMonoOp = TDecimal(122);
  c.vICMSMonoDif = TDecimal(40);
}

// googletest finds this overload by argument-dependent lookup when it prints the parameter.
// Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const TCasoICMS &aCaso, std::ostream *aSaida) { *aSaida << aCaso.nome; }

class GrupoICMS : public testing::TestWithParam<TCasoICMS> {};

// With every amount filled, the group must follow from CRT, CST and CSOSN alone. A tag that leaks
// in from another group breaks the schema check, and one that is wrongly left out either breaks it
// too or raises an alert.
TEST_P(GrupoICMS, EscolheOGrupoPeloCSTouCSOSNEPassaNoSchema) {
  const TCasoICMS &c = GetParam();
  TNFe nfe = NFeDeExemplo();
  nfe.Emit.CRT = c.crt;
  TICMS &icms = nfe.Det[0].Imposto.ICMS;
  PreencherICMS(icms);
  icms.CST = c.cst;
  icms.CSOSN = c.csosn;
  const TResultado r = GerarAssinada(nfe);
  EXPECT_EQ(r.alertas, QStringList());
  EXPECT_EQ(ErrosDeSchema(r.xml), QStringList());
  const QString grupo = QString::fromLatin1(c.grupo);
  // Groups of the Simples Nacional regime identify the situation with a CSOSN tag and the others
  // with CST. The group name decides it, not the CRT, because monofasico_no_simples is a Simples
  // issuer whose group is ICMS61.
  const QString tagCodigo =
      grupo.startsWith(QStringLiteral("ICMSSN")) ? QStringLiteral("CSOSN") : QStringLiteral("CST");
  // The fragment ties the group to its code, which matters where several codes share a group:
  // cst41 must give ICMS40 with CST 41, and csosn300 must give ICMSSN102 with CSOSN 300.
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<ICMS><%1><orig>0</orig><%2>%3</%2>")
                                 .arg(grupo, tagCodigo, QString::fromLatin1(c.codigo))))
      << r.xml.toStdString();

  // The reader maps the group back to the same situation.
  TNFe lida;
  // The reader fills the object it is given by pointer, so lida has to outlive it. SetArquivo
  // receives the XML text itself here and must come before LerXml.
  TNFeXmlReader leitor(&lida);
  leitor.SetArquivo(r.xml);
  leitor.LerXml();
  // Just one of the two codes is present in the XML, so the other must come back empty. In
  // monofasico_no_simples the document was written with csosn102 set as well, yet it reads back as
  // cst61 and csosnVazio.
  EXPECT_EQ(lida.Det[0].Imposto.ICMS.CST,
            grupo.startsWith(QStringLiteral("ICMSSN")) ? cstVazio : c.cst);
  EXPECT_EQ(lida.Det[0].Imposto.ICMS.CSOSN,
            grupo.startsWith(QStringLiteral("ICMSSN")) ? c.csosn : csosnVazio);
}

// Codes that share a group have a case each, such as 40, 41 and 50 in ICMS40. The partition and
// transfer situations reuse the codes 10, 90, 41 and 60 under ICMSPart and ICMSST, so the code
// text alone does not identify the group. The cst60 case uses the Simples issuer above the revenue
// limit, who is expected to get CST groups like a normal one.
INSTANTIATE_TEST_SUITE_P(
    Casos, GrupoICMS,
    testing::Values(
        TCasoICMS{"cst00", crtRegimeNormal, cst00, csosnVazio, "ICMS00", "00"},
        TCasoICMS{"cst02", crtRegimeNormal, cst02, csosnVazio, "ICMS02", "02"},
        TCasoICMS{"cst10", crtRegimeNormal, cst10, csosnVazio, "ICMS10", "10"},
        TCasoICMS{"cst15", crtRegimeNormal, cst15, csosnVazio, "ICMS15", "15"},
        TCasoICMS{"cst20", crtRegimeNormal, cst20, csosnVazio, "ICMS20", "20"},
        TCasoICMS{"cst30", crtRegimeNormal, cst30, csosnVazio, "ICMS30", "30"},
        TCasoICMS{"cst40", crtRegimeNormal, cst40, csosnVazio, "ICMS40", "40"},
        TCasoICMS{"cst41", crtRegimeNormal, cst41, csosnVazio, "ICMS40", "41"},
        TCasoICMS{"cst50", crtRegimeNormal, cst50, csosnVazio, "ICMS40", "50"},
        TCasoICMS{"cst51", crtRegimeNormal, cst51, csosnVazio, "ICMS51", "51"},
        TCasoICMS{"cst53", crtRegimeNormal, cst53, csosnVazio, "ICMS53", "53"},
        TCasoICMS{"cst60", crtSimplesExcessoReceita, cst60, csosnVazio, "ICMS60", "60"},
        TCasoICMS{"cst61", crtRegimeNormal, cst61, csosnVazio, "ICMS61", "61"},
        TCasoICMS{"cst70", crtRegimeNormal, cst70, csosnVazio, "ICMS70", "70"},
        TCasoICMS{"cst90", crtRegimeNormal, cst90, csosnVazio, "ICMS90", "90"},
        TCasoICMS{"partilha10", crtRegimeNormal, cstPart10, csosnVazio, "ICMSPart", "10"},
        TCasoICMS{"partilha90", crtRegimeNormal, cstPart90, csosnVazio, "ICMSPart", "90"},
        TCasoICMS{"repasse41", crtRegimeNormal, cstRep41, csosnVazio, "ICMSST", "41"},
        TCasoICMS{"repasse60", crtRegimeNormal, cstRep60, csosnVazio, "ICMSST", "60"},
        TCasoICMS{"monofasico_no_simples", crtSimplesNacional, cst61, csosn102, "ICMS61", "61"},
        TCasoICMS{"csosn101", crtSimplesNacional, cstVazio, csosn101, "ICMSSN101", "101"},
        TCasoICMS{"csosn102", crtSimplesNacional, cstVazio, csosn102, "ICMSSN102", "102"},
        TCasoICMS{"csosn103", crtMEI, cstVazio, csosn103, "ICMSSN102", "103"},
        TCasoICMS{"csosn300", crtSimplesNacional, cstVazio, csosn300, "ICMSSN102", "300"},
        TCasoICMS{"csosn400", crtSimplesNacional, cstVazio, csosn400, "ICMSSN102", "400"},
        TCasoICMS{"csosn201", crtSimplesNacional, cstVazio, csosn201, "ICMSSN201", "201"},
        TCasoICMS{"csosn202", crtSimplesNacional, cstVazio, csosn202, "ICMSSN202", "202"},
        TCasoICMS{"csosn203", crtSimplesNacional, cstVazio, csosn203, "ICMSSN202", "203"},
        TCasoICMS{"csosn500", crtSimplesNacional, cstVazio, csosn500, "ICMSSN500", "500"},
        TCasoICMS{"csosn900", crtSimplesNacional, cstVazio, csosn900, "ICMSSN900", "900"}),
    [](const auto &info) { return std::string(info.param.nome); });

// The same document is generated twice, first with the FCP fields as the example leaves them and
// then filled. The second fragment also fixes their place, after vICMS and at the end of ICMS00,
// and their formats: four decimals for the rate, two for the amount.
TEST(Escritor, TagsOpcionaisDeFCPSoComValor) {
  TNFe nfe = NFeDeExemplo();
  TResultado r = Gerar(nfe);
  EXPECT_FALSE(r.xml.contains(QStringLiteral("<pFCP>")));
  nfe.Det[0].Imposto.ICMS.pFCP = TDecimal(2);
  nfe.Det[0].Imposto.ICMS.vFCP = TDecimal(2);
  r = Gerar(nfe);
  EXPECT_TRUE(r.xml.contains(
      QStringLiteral("<vICMS>18.00</vICMS><pFCP>2.0000</pFCP><vFCP>2.00</vFCP></ICMS00>")));
}

// ---------------------------------------------------------------- IPI, PIS, COFINS

struct TCasoTributo {
  const char *nome;
  // Changes just the tax block of the first item. The rest of the example stays as it is, so a
  // schema error points at the group under test.
  std::function<void(TImposto &)> ajuste;
  // A piece of the expected XML, not the whole tax block. Parts it does not mention, such as the
  // COFINSST values in the last case, are covered by the schema and alert checks alone.
  const char *trecho;
};

void PrintTo(const TCasoTributo &aCaso, std::ostream *aSaida) { *aSaida << aCaso.nome; }

class GruposIPIPISCOFINS : public testing::TestWithParam<TCasoTributo> {};

TEST_P(GruposIPIPISCOFINS, GrupoPorCSTPassaNoSchema) {
  TNFe nfe = NFeDeExemplo();
  GetParam().ajuste(nfe.Det[0].Imposto);
  const TResultado r = GerarAssinada(nfe);
  EXPECT_EQ(r.alertas, QStringList());
  EXPECT_EQ(ErrosDeSchema(r.xml), QStringList());
  EXPECT_TRUE(r.xml.contains(QString::fromLatin1(GetParam().trecho))) << r.xml.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Casos, GruposIPIPISCOFINS,
    testing::Values(
        TCasoTributo{"ipi_aliquota",
                     [](TImposto &i) {
                       // The percentage form: 100 at 5% gives 5.00. The rate is written with four
                       // decimals and the amounts with two.
                       i.IPI.CST = ipi50;
                       i.IPI.cEnq = QStringLiteral("999");
                       i.IPI.vBC = TDecimal(100);
                       i.IPI.pIPI = TDecimal(5);
                       i.IPI.vIPI = TDecimal(5);
                     },
                     "<IPI><cEnq>999</cEnq><IPITrib><CST>50</CST><vBC>100.00</vBC><pIPI>5.0000</"
                     "pIPI><vIPI>5.00</vIPI></IPITrib></IPI>"},
        TCasoTributo{"ipi_por_unidade",
                     [](TImposto &i) {
                       i.IPI.CST = ipi99;
                       i.IPI.cEnq = QStringLiteral("999");
                       // Filling quantity and unit value selects the per-unit form: 2 units at
                       // 1.50 give 3.00, and qUnid follows CST directly, with no vBC or pIPI
                       // between them.
                       i.IPI.qUnid = TDecimal(2);
                       i.IPI.vUnid = TDecimal(1.5);
                       i.IPI.vIPI = TDecimal(3);
                     },
                     "<IPITrib><CST>99</CST><qUnid>2.0000</qUnid><vUnid>1.5000</vUnid><vIPI>3.00</"
                     "vIPI></IPITrib>"},
        TCasoTributo{"ipi_nao_tributado",
                     [](TImposto &i) {
                       // A non-taxed code moves the CST into IPINT and no amounts follow, while
                       // cEnq is still written in front of it.
                       i.IPI.CST = ipi53;
                       i.IPI.cEnq = QStringLiteral("999");
                     },
                     "<IPI><cEnq>999</cEnq><IPINT><CST>53</CST></IPINT></IPI>"},
        TCasoTributo{"pis_cofins_quantidade",
                     [](TImposto &i) {
                       i.PIS = TPIS{pis03, {}, {}, TDecimal(1), TDecimal(2), TDecimal(0.5)};
                       i.COFINS = TCOFINS{cof03, {}, {}, TDecimal(2), TDecimal(2), TDecimal(1)};
                     },
                     "<PIS><PISQtde><CST>03</CST><qBCProd>2.0000</qBCProd><vAliqProd>0.5000</"
                     "vAliqProd><vPIS>1.00</vPIS></PISQtde></PIS><COFINS><COFINSQtde>"},
        TCasoTributo{"pis_cofins_nao_tributados",
                     [](TImposto &i) {
                       i.PIS = TPIS{pis07, {}, {}, {}, {}, {}};
                       i.COFINS = TCOFINS{cof08, {}, {}, {}, {}, {}};
                     },
                     "<PIS><PISNT><CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>08</CST></"
                     "COFINSNT></COFINS>"},
        TCasoTributo{"pis_cofins_outros_e_st",
                     [](TImposto &i) {
                       // Codes 99 and 49 use the percentage form here, with base, rate and amount
                       // filled and the quantity fields left empty: 100 at 1% and at 3%.
                       i.PIS = TPIS{pis99, TDecimal(100), TDecimal(1), TDecimal(1), {}, {}};
                       i.COFINS = TCOFINS{cof49, TDecimal(100), TDecimal(3), TDecimal(3), {}, {}};
                       i.PISST.vBc = TDecimal(100);
                       i.PISST.pPis = TDecimal(1);
                       i.PISST.vPIS = TDecimal(1);
                       // The value tieNao must appear as an explicit 0, so this tag is not dropped
                       // the way optional zero amounts are.
                       i.PISST.indSomaPISST = tieNao;
                       i.COFINSST.vBC = TDecimal(100);
                       i.COFINSST.pCOFINS = TDecimal(3);
                       i.COFINSST.vCOFINS = TDecimal(3);
                     },
                     "<PISST><vBC>100.00</vBC><pPIS>1.0000</pPIS><vPIS>1.00</vPIS><indSomaPISST>0</"
                     "indSomaPISST></PISST>"}),
    [](const auto &info) { return std::string(info.param.nome); });

// ---------------------------------------------------------------- IBS / CBS

struct TCasoReforma {
  const char *nome;
  TCSTIBSCBS cst;
  // In each case of the table the first three digits repeat the CST, as in 200 and 200001. Keep
  // the pair consistent when adding a case.
  const char *cClassTrib;
  const char *grupo; // value group expected inside IBSCBS ("" = none)
};

// Fills the normal, single-phase, credit-transfer and adjustment groups together, so that the CST
// has to decide which one is written. CST and cClassTrib are left to the caller.
void PreencherReforma(TIBSCBS &t) {
  TgIBSCBS &g = t.gIBSCBS;
  g.vBC = 100;
  // Rates are percentages: 0.1% of 100 is 0.10 for the state share, the municipal share is zero,
  // and so vIBS is also 0.10.
  g.gIBSUF.pIBSUF = 0.1;
  g.gIBSUF.vIBSUF = 0.1;
  g.gIBSMun.pIBSMun = 0;
  g.gIBSMun.vIBSMun = 0;
  g.vIBS = 0.1;
  g.gCBS.pCBS = 0.9;
  g.gCBS.vCBS = 0.9;
  // A reduction of 60% on the 0.9% rate leaves 0.9 × 0.4 = 0.36% as the effective rate.
  g.gCBS.gRed.pRedAliq = 60;
  g.gCBS.gRed.pAliqEfet = 0.36;
  TgIBSCBSMono &m = t.gIBSCBSMono;
  // Amounts per unit again: 100 × 0.5 gives 50 of IBS and 100 × 0.7 gives 70 of CBS, which the
  // item totals below repeat.
  m.gMonoPadrao.qBCMono = 100;
  m.gMonoPadrao.adRemIBS = 0.5;
  m.gMonoPadrao.adRemCBS = 0.7;
  m.gMonoPadrao.vIBSMono = 50;
  m.gMonoPadrao.vCBSMono = 70;
  m.vTotIBSMonoItem = 50;
  m.vTotCBSMonoItem = 70;
  t.gTransfCred.vIBS = 1;
  t.gTransfCred.vCBS = 2;
  t.gAjusteCompet.competApur = QStringLiteral("2026-01");
  t.gAjusteCompet.vIBS = 1;
  t.gAjusteCompet.vCBS = 2;
}

void PrintTo(const TCasoReforma &aCaso, std::ostream *aSaida) { *aSaida << aCaso.nome; }

class GruposReforma : public testing::TestWithParam<TCasoReforma> {};

// Checks that the expected group comes right after cClassTrib. For cst410 the IBSCBS element must
// close there instead, although the amounts of the other groups are filled in the document.
TEST_P(GruposReforma, IBSCBSPorCSTComTotaisPassaNoSchema) {
  const TCasoReforma &c = GetParam();
  TNFe nfe = NFeDeExemplo();
  TIBSCBS &t = nfe.Det[0].Imposto.IBSCBS;
  PreencherReforma(t);
  t.CST = c.cst;
  t.cClassTrib = QString::fromLatin1(c.cClassTrib);
  // The base of the totals is set by hand to match the single item, and the last check expects it
  // as 100.00 inside IBSCBSTot.
  nfe.Total.IBSCBSTot.vBCIBSCBS = 100;
  const TResultado r = GerarAssinada(nfe);
  EXPECT_EQ(r.alertas, QStringList());
  EXPECT_EQ(ErrosDeSchema(r.xml), QStringList());
  const QString inicio = QStringLiteral("<IBSCBS><CST>%1</CST><cClassTrib>%2</cClassTrib>")
                             .arg(CodigoDe(c.cst), QString::fromLatin1(c.cClassTrib));
  const QString grupo = QString::fromLatin1(c.grupo);
  if (grupo.isEmpty())
    EXPECT_TRUE(r.xml.contains(inicio + QStringLiteral("</IBSCBS>"))) << r.xml.toStdString();
  else
    EXPECT_TRUE(r.xml.contains(inicio + QLatin1Char('<') + grupo + QLatin1Char('>')))
        << r.xml.toStdString();
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<IBSCBSTot><vBCIBSCBS>100.00</vBCIBSCBS>")));
}

INSTANTIATE_TEST_SUITE_P(Casos, GruposReforma,
                         testing::Values(TCasoReforma{"cst000", cst000, "000001", "gIBSCBS"},
                                         TCasoReforma{"cst200", cst200, "200001", "gIBSCBS"},
                                         TCasoReforma{"cst410", cst410, "410001", ""},
                                         TCasoReforma{"cst510", cst510, "510001", "gIBSCBS"},
                                         TCasoReforma{"cst550", cst550, "550001", "gIBSCBS"},
                                         TCasoReforma{"cst620", cst620, "620001", "gIBSCBSMono"},
                                         TCasoReforma{"cst800", cst800, "800001", "gTransfCred"},
                                         TCasoReforma{"cst811", cst811, "811001", "gAjusteCompet"}),
                         [](const auto &info) { return std::string(info.param.nome); });

// The single-phase deferral (gMonoDif) of the earlier reform layout has no place in the
// current schema: kept in the document, never written, and the document stays valid.
TEST(Escritor, DiferimentoMonofasicoNaoEEscrito) {
  // The deferral values are added to an otherwise valid cst620 item. The final check reads one of
  // them back to show that leaving them out of the XML does not erase them from the document.
  TNFe nfe = NFeDeExemplo();
  TIBSCBS &t = nfe.Det[0].Imposto.IBSCBS;
  PreencherReforma(t);
  t.CST = cst620;
  t.cClassTrib = QStringLiteral("620001");
  t.gIBSCBSMono.gMonoDif.pDifIBS = 10;
  t.gIBSCBSMono.gMonoDif.vIBSMonoDif = 5;
  nfe.Total.IBSCBSTot.vBCIBSCBS = 100;
  const TResultado r = GerarAssinada(nfe);
  EXPECT_EQ(r.alertas, QStringList());
  EXPECT_EQ(ErrosDeSchema(r.xml), QStringList());
  EXPECT_FALSE(r.xml.contains(QStringLiteral("MonoDif")));
  EXPECT_EQ(nfe.Det[0].Imposto.IBSCBS.gIBSCBSMono.gMonoDif.pDifIBS, 10);
}

// CNPJPag and UFPag: each is written when filled. The layout asks for both together, so one
// without the other is reported as an alert on the missing one instead of being dropped.
TEST(Escritor, CNPJPagEUFPagCadaUmQuandoPreenchido) {
  struct {
    // An empty trecho means that neither tag may appear, and an empty faltando means that no alert
    // is expected. The document itself is made fresh for each row, so one case cannot influence
    // the next.
    const char *nome, *cnpj, *uf, *trecho, *faltando;
  } casos[] = {
      {"ambos", "11222333000181", "SP", "<CNPJPag>11222333000181</CNPJPag><UFPag>SP</UFPag>", ""},
      {"so_cnpj", "11222333000181", "", "<CNPJPag>11222333000181</CNPJPag>", "UFPag"},
      {"so_uf", "", "RJ", "<UFPag>RJ</UFPag>", "CNPJPag"},
      {"nenhum", "", "", "", ""},
  };
  for (const auto &c : casos) {
    TNFe nfe = NFeDeExemplo();
    nfe.pag[0].CNPJPag = QString::fromLatin1(c.cnpj);
    nfe.pag[0].UFPag = QString::fromLatin1(c.uf);
    const TResultado r = GerarAssinada(nfe);
    const QString faltando = QString::fromLatin1(c.faltando);
    // Tests the first character of the C string, which is the terminating zero when the string is
    // empty.
    if (*c.trecho)
      EXPECT_TRUE(r.xml.contains(QString::fromLatin1(c.trecho))) << c.nome;
    else
      EXPECT_FALSE(r.xml.contains(QStringLiteral("CNPJPag")) || r.xml.contains(QStringLiteral("UFPag")))
          << c.nome;
    if (faltando.isEmpty()) {
      EXPECT_EQ(r.alertas, QStringList()) << c.nome;
      EXPECT_EQ(ErrosDeSchema(r.xml), QStringList()) << c.nome;
    } else {
      // Stops the test here when the count is not one, because the next lines index the first
      // alert and would read past the end of an empty list.
      ASSERT_EQ(r.alertas.size(), 1) << c.nome << r.alertas.join('\n').toStdString();
      EXPECT_TRUE(r.alertas[0].contains(faltando)) << c.nome;
      EXPECT_TRUE(r.alertas[0].contains(QStringLiteral("Nenhum valor informado"))) << c.nome;
    }
  }
}

// A moment of the machine's clock becomes a document date-time through the offset setting
// (TFusoHorario::DataHora, as the composition does); what is written is then that true
// instant, on a machine in any zone. The key's year and month follow the written date.
TEST(Escritor, DataHoraEOInstanteNoFusoEscolhido) {
  // TZ belongs to the whole process, so its previous value is kept for the end of the test.
  const QByteArray tzAntes = qgetenv("TZ");
  // 2026-04-01 01:30 UTC is still 31 March in Brazil.
  const QDateTime instante(QDate(2026, 4, 1), QTime(1, 30, 0), Qt::UTC);
  struct {
    const char *tz;
    int offset; // of the zone itself in April 2026, to know the switch took effect
  } zonas[] = {{"Asia/Tokyo", 9 * 3600}, {"UTC", 0}, {"America/Sao_Paulo", -3 * 3600}};
  struct {
    TModoFusoHorario modo;
    const char *fixo;
    const char *dhEmi, *dhSaiEnt;
  } modos[] = {
      {fhTabelaUF, "", "2026-03-31T22:30:00-03:00", "2026-03-31T23:30:00-03:00"},
      {fhFixo, "-05:00", "2026-03-31T20:30:00-05:00", "2026-03-31T21:30:00-05:00"},
      {fhSistema, "", "", ""},
  };
  // Nine combinations: three machine zones times three offset modes, all starting from the same
  // instant.
  for (const auto &z : zonas) {
    // The variable alone may not be enough, since the C library can keep the zone it read earlier.
    // The tzset call makes it read TZ again.
    qputenv("TZ", z.tz);
    tzset();
    // If the zone did not take effect, the cases below could pass while running under another
    // offset, so this stops the test first.
    ASSERT_EQ(QDateTime(QDate(2026, 4, 1), QTime(12, 0)).offsetFromUtc(), z.offset) << z.tz;
    // The same instant reads 10:30 on 1 April in Tokyo, 01:30 on 1 April in UTC and 22:30 on 31
    // March in São Paulo.
    const QDateTime relogio = instante.toLocalTime(); // what the machine's clock showed
    for (const auto &m : modos) {
      TFusoHorario fuso;
      fuso.Modo = m.modo;
      fuso.Fixo = QString::fromLatin1(m.fixo);
      TNFe nfe = NFeDeExemplo();
      nfe.Ide.cUF = 35;
      // DataHora turns the clock reading into the wall time of the chosen offset. In the
      // state-table mode, code 35 gives -03:00, so 01:30 UTC becomes 22:30 of the previous day.
      nfe.Ide.dEmi = fuso.DataHora(relogio, 35);
      nfe.Ide.dSaiEnt = fuso.DataHora(relogio.addSecs(3600), 35);
      // The writer gets the same setting that converted the dates and so replaces the mode set by
      // Gerar. With a different one, the wall time would be printed with an offset it was not made
      // for and would name another instant.
      const TResultado r = Gerar(nfe, [&](TNFeXmlWriter &w) { w.Fuso() = fuso; });
      // Skips the 7 characters of the opening tag, so i points to the first digit of the date.
      const qsizetype i = r.xml.indexOf(QStringLiteral("<dhEmi>")) + 7;
      const QString dhEmi = r.xml.mid(i, r.xml.indexOf(QStringLiteral("</dhEmi>")) - i);
      // Compares seconds since the epoch, which makes the check independent of the offset used in
      // the text. It is the one check that applies to the system mode too.
      EXPECT_EQ(QDateTime::fromString(dhEmi, Qt::ISODate).toSecsSinceEpoch(),
                instante.toSecsSinceEpoch())
          << z.tz << " " << dhEmi.toStdString();
      // The system mode has no fixed text to expect because it follows the machine: in Tokyo the
      // date would even be 1 April, which changes the month in the key.
      if (*m.dhEmi) {
        EXPECT_EQ(dhEmi, QString::fromLatin1(m.dhEmi)) << z.tz;
        EXPECT_TRUE(r.xml.contains(QStringLiteral("<dhSaiEnt>") + QString::fromLatin1(m.dhSaiEnt)))
            << z.tz;
        // Positions 5 to 8 hold year and month, after the prefix and the two state digits. The
        // written date is 31 March, so they must read 2603 although the instant is already April
        // in UTC.
        EXPECT_EQ(nfe.infNFe.ID.mid(5, 4), QStringLiteral("2603")) << z.tz;
      }
    }
  }
  if (tzAntes.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", tzAntes);
  tzset();
}

// A CST without cClassTrib is not enough: the item group is left out, and the totals group goes
// with it.
TEST(Escritor, SemCSTOuClassificacaoNaoHaIBSCBSNemTotal) {
  TNFe nfe = NFeDeExemplo();
  nfe.Det[0].Imposto.IBSCBS.CST = cst000; // no cClassTrib
  const TResultado r = Gerar(nfe);
  EXPECT_FALSE(r.xml.contains(QStringLiteral("<IBSCBS>")));
  EXPECT_FALSE(r.xml.contains(QStringLiteral("<IBSCBSTot>")));
}

// ---------------------------------------------------------------- parties and forms

TEST(Escritor, DestinatarioEstrangeiro) {
  // The address is filled with a foreign city, no municipality code, no state and no postal code.
  // The writer has to supply the fixed values the layout uses for addresses abroad.
  TNFe nfe = NFeDeExemplo();
  nfe.Ide.idDest = doExterior;
  nfe.Det[0].Prod.CFOP = QStringLiteral("7102");
  TDest &d = nfe.Dest;
  // The example's own tax number is removed so that the foreign identification takes its place as
  // the first element of dest.
  d.CNPJCPF.clear();
  d.idEstrangeiro = QStringLiteral("AR123456");
  d.xNome = QStringLiteral("IMPORTADORA DEL SUR SA");
  d.EnderDest.cPais = 639;
  d.EnderDest.xPais = QStringLiteral("ARGENTINA");
  // The zero code must come out as 9999999, and the city and the empty state must be written as
  // EXTERIOR and EX. BUENOS AIRES is therefore not expected in xMun.
  d.EnderDest.cMun = 0;
  d.EnderDest.xMun = QStringLiteral("BUENOS AIRES");
  d.EnderDest.UF = QString();
  d.EnderDest.CEP = 0;
  nfe.exporta.UFSaidaPais = QStringLiteral("SP");
  nfe.exporta.xLocExporta = QStringLiteral("PORTO DE SANTOS");
  const TResultado r = GerarAssinada(nfe);
  EXPECT_EQ(r.alertas, QStringList());
  EXPECT_EQ(ErrosDeSchema(r.xml), QStringList());
  EXPECT_TRUE(r.xml.contains(QStringLiteral(
      "<dest><idEstrangeiro>AR123456</idEstrangeiro><xNome>IMPORTADORA DEL SUR SA</xNome>")));
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<cMun>9999999</cMun><xMun>EXTERIOR</xMun><UF>EX</"
                                            "UF><cPais>639</cPais><xPais>ARGENTINA</xPais>")));
}

// In the homologation environment the recipient's name is replaced by a fixed text. The
// replacement also lands in the caller's document, so the original name is no longer there after
// generation.
TEST(Escritor, HomologacaoTrocaONomeDoDestinatarioNoXmlENoDocumento) {
  TNFe nfe = NFeDeExemplo();
  nfe.Ide.tpAmb = taHomologacao;
  const TResultado r = GerarAssinada(nfe);
  const QString texto =
      QStringLiteral("NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");
  EXPECT_EQ(nfe.Dest.xNome, texto);
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<xNome>") + texto + QStringLiteral("</xNome>")));
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<tpAmb>2</tpAmb>")));
  EXPECT_EQ(ErrosDeSchema(r.xml), QStringList());
}

TEST(Escritor, NovecentosENoventaItensPassamENovecentosENoventaEUmGeramAlerta) {
  TNFe nfe = NFeDeExemplo();
  // The example already has at least one item, so the loop counts up to the total instead of
  // adding a fixed number.
  while (nfe.Det.Count() < 990)
    NovoItem(nfe);
  TResultado r = GerarAssinada(nfe);
  EXPECT_EQ(r.alertas, QStringList());
  EXPECT_EQ(ErrosDeSchema(r.xml), QStringList());
  EXPECT_EQ(r.xml.count(QStringLiteral("<det nItem=")), 990);
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<det nItem=\"990\">")));

  // Item 991 is added to the document that was just generated. Exceeding the limit is reported
  // with one alert for the whole list, not one per item, and the extra item is still written.
  NovoItem(nfe);
  r = Gerar(nfe);
  EXPECT_EQ(r.alertas, QStringList{QStringLiteral(
                           "TAG:<det> ID:H01/det(Detalhamento de produtos e serviços) - "
                           "Número de ocorrências maior que o máximo permitido - Máximo 990.")});
  EXPECT_EQ(r.xml.count(QStringLiteral("<det nItem=")), 991); // still written
}

// Breaks four rules at once and expects one alert for each, in the order the tags appear in the
// document. The comparison is on the whole list, so an extra alert or a changed order fails too.
TEST(Escritor, RegrasQuebradasViramAlertasENaoExcecao) {
  TNFe nfe = NFeDeExemplo();
  nfe.Emit.xNome.clear();
  // One character more than the 60 the layout allows for natOp.
  nfe.Ide.natOp = QString(61, QLatin1Char('N'));
  nfe.Det[0].Prod.CFOP = QStringLiteral("51A2");
  // Same base as the example's CNPJ but with 00 in place of the check digits 95, so the length is
  // right and the digits fail the calculation.
  nfe.Emit.CNPJCPF = QStringLiteral("12345678000100");
  TResultado r;
  // Fatal on an exception, since the checks below depend on the result being filled.
  ASSERT_NO_THROW(r = Gerar(nfe));
  EXPECT_EQ(
      r.alertas,
      (QStringList{
          QStringLiteral("TAG:<natOp> ID:B04/natOp(Descrição da natureza da operação) - "
                         "Tamanho maior que o máximo permitido [") +
              QString(61, QLatin1Char('N')) + QStringLiteral("]."),
          QStringLiteral("TAG:<CNPJ> ID:C02/CNPJ(CNPJ) - Conteúdo inválido [12345678000100]."),
          QStringLiteral("TAG:<xNome> ID:C03/xNome(Razão social ou nome do emitente) - "
                         "Nenhum valor informado."),
          QStringLiteral("TAG:<CFOP> ID:I08/CFOP(CFOP) - Conteúdo inválido [51A2]."),
      }));
  // The XML is produced anyway, with the empty mandatory element.
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<xNome></xNome>")));
  // The invalid text is written as it was given, neither corrected nor emptied.
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<CFOP>51A2</CFOP>")));

  TResultado outro = Gerar(nfe, [](TNFeXmlWriter &w) {
    // An unknown placeholder such as %OUTRO% is left in the text untouched. The final period seen
    // in the default alerts is absent here, which shows that it belongs to the default format and
    // not to %MSG%.
    w.Opcoes().FormatoAlerta = QStringLiteral("%ID% %TAG% %MSG% %OUTRO%");
  });
  EXPECT_TRUE(outro.alertas.contains(QStringLiteral("C03 xNome Nenhum valor informado %OUTRO%")));

  // The format the program uses: words first, the item an alert belongs to, the tag last.
  TResultado emPalavras = Gerar(nfe, [](TNFeXmlWriter &w) {
    // The item placeholder brings its own separator: it expands to "Item 1: " for a tag of item 1
    // and to nothing for a tag outside the items, such as the issuer's name.
    w.Opcoes().FormatoAlerta = QStringLiteral("%ITEM%%DESCRICAO% - %MSG% (%TAG%)");
  });
  EXPECT_TRUE(emPalavras.alertas.contains(
      QStringLiteral("Razão social ou nome do emitente - Nenhum valor informado (xNome)")))
      << emPalavras.alertas.join('\n').toStdString();
  EXPECT_TRUE(emPalavras.alertas.contains(
      QStringLiteral("Item %1: CFOP - Conteúdo inválido [51A2] (CFOP)").arg(nfe.Det[0].Prod.nItem)))
      << emPalavras.alertas.join('\n').toStdString();
}

TEST(Escritor, FormatacaoDeValoresETextos) {
  TNFe nfe = NFeDeExemplo();
  TProd &p = nfe.Det[0].Prod;
  // The quantity is written with four decimals and the unit value with ten, padded with zeros.
  p.qCom = TDecimal(1);
  p.vUnCom = 10.5;
  // Covers four steps in one text: outer blanks are removed, inner runs of blanks become one,
  // accents are dropped and the XML special characters are escaped.
  p.xProd = QStringLiteral("  AÇÚCAR   CRISTAL & <CIA>  ");
  // Mixes both line-break styles. The CR LF pair must become a single bar, not two.
  nfe.InfAdic.infCpl = QStringLiteral("Linha um\r\nLinha dois\nLinha três");
  // Line breaks become "|" by default, the mark the DANFE turns back into a line break.
  const TResultado r = Gerar(nfe);
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<qCom>1.0000</qCom><vUnCom>10.5000000000</vUnCom>")));
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<xProd>ACUCAR CRISTAL &amp; &lt;CIA&gt;</xProd>")));
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<infCpl>Linha um|Linha dois|Linha tres</infCpl>")));
  // Optional item values of zero are absent; the mandatory totals are written as 0.00.
  const qsizetype inicioProd = r.xml.indexOf(QStringLiteral("<prod>"));
  // The name vFrete occurs both in the item and in the totals, so the absence check has to look at
  // the prod element alone.
  const QString prod = r.xml.mid(inicioProd, r.xml.indexOf(QStringLiteral("</prod>")) - inicioProd);
  EXPECT_FALSE(prod.contains(QStringLiteral("<vFrete>")));
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<vFrete>0.00</vFrete><vSeg>0.00</vSeg>")));
  // A product without GTIN on a document after 2018-12-01: "SEM GTIN", kept in the document.
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<cEAN>SEM GTIN</cEAN>")));
  // The replacement text is stored in both GTIN fields, so a second generation of this document
  // starts from it and not from an empty code.
  EXPECT_EQ(nfe.Det[0].Prod.cEAN, QStringLiteral("SEM GTIN"));
  EXPECT_EQ(nfe.Det[0].Prod.cEANTrib, QStringLiteral("SEM GTIN"));
}

// The check digits of the state registration are verified on request. By default the wrong number
// passes with no alert at all.
TEST(Escritor, InscricaoEstadualSoEConferidaQuandoPedido) {
  TNFe nfe = NFeDeExemplo();
  nfe.Emit.IE = QStringLiteral("111.222.333.445"); // wrong check digit for SP
  EXPECT_EQ(Gerar(nfe).alertas, QStringList());
  const TResultado r = Gerar(nfe, [](TNFeXmlWriter &w) { w.Opcoes().ValidarInscricoes = true; });
  // The alert quotes the number without its dots, so punctuation is removed before the check.
  EXPECT_EQ(r.alertas, QStringList{QStringLiteral(
                           "TAG:<IE> ID:C17/IE(Inscrição estadual do emitente) - Conteúdo "
                           "inválido [111222333445].")});
  nfe.Emit.IE = QStringLiteral("110.042.490.114"); // valid SP number
  EXPECT_EQ(Gerar(nfe, [](TNFeXmlWriter &w) { w.Opcoes().ValidarInscricoes = true; }).alertas,
            QStringList());
}

TEST(Escritor, CasasDecimaisAlemDoPermitido) {
  TNFe nfe = NFeDeExemplo();
  // 8.8335 is not exact in binary but has 4 places: no alert.
  nfe.Det[0].Prod.vUnCom = 8.8335;
  // Eleven decimals in a tag that takes ten. The alert quotes the value already cut to the
  // permitted places, 1.2345678901, so the surplus digit is not visible in it.
  nfe.Det[0].Prod.vUnTrib = 1.23456789012;
  // DoBruto takes the raw integer behind the decimal, which has four places: 12345 stands for
  // 1.2345. The alert shows it as 1.23.
  nfe.Det[0].Prod.vFrete = TDecimal::DoBruto(12345); // 1.2345 in a 2-place tag
  const TResultado r = Gerar(nfe);
  EXPECT_EQ(r.alertas,
            (QStringList{QStringLiteral("TAG:<vUnTrib> ID:I14a/vUnTrib(Valor unitário de "
                                        "tributação) - Numero máximo de casas decimais "
                                        "permitidas 10 [1.2345678901]."),
                         QStringLiteral("TAG:<vFrete> ID:I15/vFrete(Valor total do frete) - "
                                        "Numero máximo de casas decimais permitidas 2 [1.23].")}));
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<vUnCom>8.8335000000</vUnCom>")));
}

// A NaN or an infinity (a division by zero upstream) must never reach the document: the
// writer refuses the whole generation, naming the tag.
struct TCasoNaoFinito {
  const char *nome;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*ajuste)(TNFe &);
  const char *tag;
};

void PrintTo(const TCasoNaoFinito &aCaso, std::ostream *aSaida) { *aSaida << aCaso.nome; }

class EscritorNaoFinito : public testing::TestWithParam<TCasoNaoFinito> {};

TEST_P(EscritorNaoFinito, RecusaOValorENomeiaATag) {
  TNFe nfe = NFeDeExemplo();
  GetParam().ajuste(nfe);
  // Builds the writer directly instead of using Gerar, because the writer has to be inspected
  // after the exception.
  TNFeXmlWriter w(nfe);
  try {
    w.GerarXml();
    // Reached just when no exception was thrown. FAIL records the failure and returns from the
    // test, so the catch block does not hide it.
    FAIL() << "gerou " << w.Xml().toStdString();
  } catch (const EOvraNFeException &e) {
    EXPECT_TRUE(e.Mensagem().contains(QStringLiteral("<%1>").arg(QLatin1String(GetParam().tag))))
        << e.Mensagem().toStdString();
  }
  // No partial document may remain after the refusal, even though tags before the bad one had been
  // processed by then.
  EXPECT_TRUE(w.Xml().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Casos, EscritorNaoFinito,
    testing::Values(TCasoNaoFinito{"vUnTrib_nan",
                                   [](TNFe &n) { n.Det[0].Prod.vUnTrib = std::nan(""); },
                                   "vUnTrib"},
                    TCasoNaoFinito{"vUnCom_infinito",
                                   [](TNFe &n) { n.Det[0].Prod.vUnCom = HUGE_VAL; }, "vUnCom"},
                    TCasoNaoFinito{"vUnCom_menos_infinito",
                                   [](TNFe &n) { n.Det[0].Prod.vUnCom = -HUGE_VAL; }, "vUnCom"}),
    [](const auto &info) { return std::string(info.param.nome); });

TEST(Escritor, GTINInvalidoGeraAlertaEAntigoFicaVazio) {
  TNFe nfe = NFeDeExemplo();
  // The check digit is wrong: the first twelve digits, weighted 1 and 3 in turn, add up to 135,
  // which calls for a 5 where the code ends in 0. The cEANTrib below adds up to 73 and correctly
  // ends in 7, so it raises no alert.
  nfe.Det[0].Prod.cEAN = QStringLiteral("7891234567890");
  nfe.Det[0].Prod.cEANTrib = QStringLiteral("7891000315507");
  TResultado r = Gerar(nfe);
  EXPECT_EQ(r.alertas,
            QStringList{QStringLiteral(
                "TAG:<cEAN> ID:I03/cEAN(GTIN do produto) - Conteúdo inválido [7891234567890].")});

  TNFe antiga = NFeDeExemplo();
  // One day before the date from which SEM GTIN is used, so a missing code stays empty in the
  // document and is written as an empty element.
  antiga.Ide.dEmi = TDataHora::De(QDate(2018, 11, 30), QTime(8, 0));
  r = Gerar(antiga);
  EXPECT_TRUE(antiga.Det[0].Prod.cEAN.isEmpty());
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<cEAN></cEAN>")));
}

// With the protocol data filled, the output is wrapped in nfeProc: the namespace and version move
// to the new root, the inner NFe opens without a namespace of its own, and protNFe follows it.
TEST(Escritor, DocumentoAutorizadoSaiComoNfeProc) {
  TNFe nfe = NFeDeExemplo();
  nfe.ProcNFe.tpAmb = taProducao;
  nfe.ProcNFe.verAplic = QStringLiteral("SP_NFE_PL009_V4");
  nfe.ProcNFe.dhRecbto = TDataHora::De(QDate(2025, 3, 14), QTime(10, 21, 0));
  nfe.ProcNFe.nProt = QStringLiteral("135250000000001");
  // The same text that AssinaturaFicticia puts in DigestValue, as the protocol carries the digest
  // of the document it authorizes.
  nfe.ProcNFe.digVal = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  nfe.ProcNFe.cStat = 100;
  nfe.ProcNFe.xMotivo = QStringLiteral("Autorizado o uso da NF-e");
  const TResultado r = GerarAssinada(nfe);
  EXPECT_EQ(ErrosDeSchema(r.xml), QStringList());
  EXPECT_TRUE(r.xml.startsWith(QStringLiteral(
      "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\"><NFe>")));
  EXPECT_TRUE(
      r.xml.contains(QStringLiteral("</NFe><protNFe versao=\"4.00\"><infProt><tpAmb>1</tpAmb>")));
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<dhRecbto>2025-03-14T10:21:00-03:00</dhRecbto>")));
  EXPECT_TRUE(r.xml.endsWith(QStringLiteral("</protNFe></nfeProc>")));
}

TEST(Escritor, HashCSRTDoResponsavelTecnico) {
  // Key and CSRT of the published example of the technical-contact hash.
  TNFe nfe = NFeDeExemplo();
  // The hash is computed from the CSRT together with the access key, so each field that enters the
  // key is set to fit the example. A change in any of them gives a different hash.
  nfe.Ide.cUF = 41;
  nfe.Ide.dEmi = TDataHora::De(QDate(2018, 6, 1), QTime(9, 0));
  nfe.Emit.CNPJCPF = QStringLiteral("78393592000146");
  nfe.Ide.serie = 890;
  nfe.Ide.nNF = 604;
  // Seven digits, written in the key as 02819069.
  nfe.Ide.cNF = 2819069;
  nfe.infRespTec.CNPJ = QStringLiteral("12345678000195");
  nfe.infRespTec.xContato = QStringLiteral("SUPORTE");
  nfe.infRespTec.email = QStringLiteral("suporte@exemplo.com.br");
  nfe.infRespTec.fone = QStringLiteral("1133334444");
  TResultado r = Gerar(nfe, [](TNFeXmlWriter &w) {
    // The CSRT is given to the writer and not to the document. The identifier 1 must be written
    // with two digits, as 01.
    w.DefinirCSRT(1, QStringLiteral("G8063VRTNDMO886SFNK5LDUDEI24XJ22YIPO"));
  });
  EXPECT_EQ(nfe.infNFe.ID, QStringLiteral("NFe41180678393592000146558900000006041028190697"));
  EXPECT_TRUE(r.xml.contains(QStringLiteral(
      "<idCSRT>01</idCSRT><hashCSRT>aWv6LeEM4X6u4+qBI2OYZ8grigw=</hashCSRT></infRespTec>")));
  // Without the CSRT neither tag is written.
  TNFe semCSRT = nfe;
  r = Gerar(semCSRT);
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<fone>1133334444</fone></infRespTec>")));
}

TEST(Escritor, FusoHorarioPorUFOuFixo) {
  struct {
    const char *uf;
    bool verao;
    const char *esperado;
  } casos[] = {{"SP", false, "-03:00"}, {"AM", false, "-04:00"}, {"AC", false, "-05:00"},
               {"MS", true, "-03:00"},  {"RJ", true, "-02:00"},  {"BA", true, "-03:00"}};
  for (const auto &c : casos)
    EXPECT_EQ(OffsetDaUF(QString::fromLatin1(c.uf), c.verao), QString::fromLatin1(c.esperado))
        << c.uf;

  TNFe nfe = NFeDeExemplo();
  TResultado r = Gerar(nfe, [](TNFeXmlWriter &w) {
    // Changing the mode replaces the offset but not the time: 10:20:30 stays the same and now
    // means another instant. Converting a clock reading is the task of DataHora, not of the
    // writer.
    w.Fuso().Modo = fhFixo;
    w.Fuso().Fixo = QStringLiteral("-04:00");
  });
  EXPECT_TRUE(r.xml.contains(QStringLiteral("<dhEmi>2025-03-14T10:20:30-04:00</dhEmi>")));
  // The system offset: whatever it is, 25 characters ending in an hh:mm offset.
  r = Gerar(nfe, [](TNFeXmlWriter &w) { w.Fuso().Modo = fhSistema; });
  const qsizetype i = r.xml.indexOf(QStringLiteral("<dhEmi>"));
  const QString dh = r.xml.mid(i + 7, r.xml.indexOf(QStringLiteral("</dhEmi>")) - i - 7);
  // 19 characters for date and time plus 6 for the offset.
  EXPECT_EQ(dh.size(), 25);
  EXPECT_TRUE(dh.startsWith(QStringLiteral("2025-03-14T10:20:30")));
}

} // namespace

namespace {

// Checks each signature mode against documents with and without signature values. This block
// belongs to the same unnamed namespace as the one above, so Gerar and AssinaturaFicticia can be
// used here.
TEST(Escritor, QuandoGerarAAssinatura) {
  struct {
    const char *nome;
    TpcnTagAssinatura modo;
    bool assinada;
    bool gera;
  } casos[] = {{"sempre_sem_assinatura", taSempre, false, true},
               {"nunca_com_assinatura", taNunca, true, false},
               {"se_assinada_com", taSomenteSeAssinada, true, true},
               {"se_assinada_sem", taSomenteSeAssinada, false, false},
               {"para_nao_assinada_sem", taSomenteParaNaoAssinada, false, true},
               {"para_nao_assinada_com", taSomenteParaNaoAssinada, true, false}};
  for (const auto &c : casos) {
    TNFe nfe = NFeDeExemplo();
    if (c.assinada) AssinaturaFicticia(nfe);
    const TResultado r =
        Gerar(nfe, [&](TNFeXmlWriter &w) { w.Opcoes().GerarTagAssinatura = c.modo; });
    EXPECT_EQ(
        r.xml.contains(QStringLiteral("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\">")),
        c.gera)
        << c.nome;
    // When the element is written, its reference must point to the Id of this very document, with
    // the number sign in front.
    if (c.gera) {
      EXPECT_TRUE(r.xml.contains(
          QStringLiteral("<Reference URI=\"#NFe35250312345678000195550010000001231123456799\">")))
          << c.nome;
    }
  }
}

} // namespace
