/*
 * Checks the NF-e document model in memory, with no files, certificates or network. The first
 * tests cover the values a new document starts with, deep copying, comparison through
 * DiferencasEntre and the conversion to JSON. The last two fill the text fields of a TProcNFe and
 * call GerarXML, which answers success by its return value and hands the processed document back
 * through its argument.
 */
#include "engine/model/NFe.Classes.h"
#include "engine/model/NFe.Json.h"

#include <gtest/gtest.h>

namespace {

TEST(Modelo, ValoresDeConstrucao) {
  TNFe nfe;
  EXPECT_EQ(nfe.infNFe.Versao, 0.0);
  EXPECT_EQ(nfe.Emit.enderEmit.xPais, QStringLiteral("BRASIL"));
  EXPECT_EQ(nfe.Emit.enderEmit.cPais, 1058);
  EXPECT_EQ(nfe.Dest.EnderDest.xPais, QStringLiteral("BRASIL"));
  EXPECT_EQ(nfe.Dest.EnderDest.cPais, 1058);
  EXPECT_EQ(nfe.Det.New().Prod.indEscala, ieNenhum);
  EXPECT_EQ(nfe.Det.Count(), 1);
}

TEST(Modelo, ListasCopiamProfundamente) {
  TNFe a;
  auto &item = a.Det.New();
  item.Prod.cProd = QStringLiteral("A1");
  item.Prod.Rastro.New().nLote = QStringLiteral("L1");
  a.pag.New().vPag = TDecimal(10);
  a.pag.vTroco = TDecimal(2);

  TNFe b = a;
  EXPECT_EQ(a, b);
  // The edit is made two collections down. If a and b shared items, both would read L2 and the
  // difference list would be empty.
  b.Det[0].Prod.Rastro[0].nLote = QStringLiteral("L2");
  EXPECT_EQ(a.Det[0].Prod.Rastro[0].nLote, QStringLiteral("L1"));
  EXPECT_FALSE(a == b);
  EXPECT_EQ(DiferencasEntre(a, b),
            QStringList{QStringLiteral("Det[0].Prod.Rastro[0].nLote: L1 <> L2")});

  // vTroco belongs to the payment collection itself, not to an item, so a comparison that walked
  // the items alone would miss it.
  b.pag.vTroco = TDecimal(3);
  EXPECT_TRUE(DiferencasEntre(a, b).contains(QStringLiteral("vTroco: 2 <> 3")));

  TpagCollection pagamentos;
  pagamentos.Assign(a.pag);
  EXPECT_EQ(pagamentos, a.pag); // items and the change given back

  TDetCollection outra;
  outra.Assign(a.Det);
  outra.Add(a.Det[0]);
  EXPECT_EQ(outra.Count(), 2);
  outra.Clear();
  EXPECT_EQ(outra.Count(), 0);
  EXPECT_EQ(a.Det.Count(), 1);
}

TEST(Modelo, JsonUsaNomesDoModeloENumeros) {
  TNFe nfe;
  nfe.Ide.nNF = 123;
  nfe.Ide.tpNF = tnSaida;
  auto &item = nfe.Det.New();
  // DoBruto takes the scaled integer with four implied decimals: 15000 is 1.5.
  item.Prod.qCom = TDecimal::DoBruto(15000);
  item.Prod.vUnCom = 10.5;
  const QJsonObject json = NFeParaJson(nfe);
  EXPECT_EQ(json[QStringLiteral("Ide")][QStringLiteral("nNF")].toDouble(), 123.0);
  EXPECT_EQ(json[QStringLiteral("Ide")][QStringLiteral("tpNF")].toString(), QStringLiteral("1"));
  const QJsonObject prod = json[QStringLiteral("Det")][0][QStringLiteral("Prod")].toObject();
  EXPECT_EQ(prod[QStringLiteral("qCom")].toDouble(), 1.5);
  EXPECT_EQ(prod[QStringLiteral("vUnCom")].toDouble(), 10.5);
  // toString also yields an empty string for a missing or non-string value, so this accepts those
  // forms of an unset date.
  EXPECT_EQ(json[QStringLiteral("Ide")][QStringLiteral("dEmi")].toString(), QString());
}

// The double space and the escaped ampersand would show a copy that had been normalized on the
// way, which would break a real signature.
const QString kNFeAssinada = QStringLiteral(
    "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\" versao=\"4.00\">"
    "<ide><natOp>Venda  &amp; cia</natOp></ide></infNFe><Signature "
    "xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignatureValue>AB==</SignatureValue>"
    "</Signature></NFe>");
const QString kProt =
    QStringLiteral("<protNFe versao=\"4.00\"><infProt><nProt>135</nProt></infProt></protNFe>");

TEST(ProcNFe, CopiaOsBytesAssinadosComUmaSoDeclaracao) {
  TProcNFe proc;
  proc.Versao = QStringLiteral("4.00");
  proc.XML_NFe = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + kNFeAssinada;
  proc.XML_prot = kProt;
  QString xml;
  ASSERT_TRUE(proc.GerarXML(xml));
  EXPECT_EQ(xml.count(QStringLiteral("<?xml")), 1);
  EXPECT_TRUE(xml.startsWith(
      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc "
                     "versao=\"4.00\" xmlns=\"http://www.portalfiscal.inf.br/nfe\">")));
  EXPECT_TRUE(xml.contains(kNFeAssinada + kProt + QStringLiteral("</nfeProc>")));
  EXPECT_TRUE(xml.endsWith(QStringLiteral("</nfeProc>")));
}

TEST(ProcNFe, SemNFeOuSemProtocoloNaoGera) {
  struct {
    const char *nome;
    QString nfe, prot;
  } casos[] = {{"sem_nfe", QString(), kProt},
               {"sem_protocolo", kNFeAssinada, QString()},
               {"texto_sem_nfe", QStringLiteral("<outra/>"), kProt}};
  for (const auto &c : casos) {
    TProcNFe proc;
    proc.XML_NFe = c.nfe;
    proc.XML_prot = c.prot;
    // The marker proves that a refused call leaves the caller's text alone.
    QString xml = QStringLiteral("intocado");
    EXPECT_FALSE(proc.GerarXML(xml)) << c.nome;
    EXPECT_EQ(xml, QStringLiteral("intocado")) << c.nome;
  }
}

} // namespace
