/*
 * Checks how NF-e XML text becomes a TNFe, from the conversion of single values up to whole
 * documents. The refusal tests and several of the reading tests go through MensagemAoLer, which
 * turns a refusal into text, so an empty string stands for a document that was accepted. Many
 * cases are made by editing the shared text kMinima, so its exact spelling matters to the string
 * replacements. The larger tests fill a TNFe, write it with TNFeXmlWriter, read it back and
 * compare the two objects. XmlSeguro::Ler, the whole-tree parse, serves as the reference for which
 * texts must be refused and with what message.
 */
#include "engine/base/EOvraNFeException.h"
#include "engine/base/XmlSeguro.h"
#include "engine/model/NFe.Json.h"
#include "engine/xml/NFe.XmlReader.h"
#include "engine/xml/NFe.XmlWriter.h"
#include "tests/engine/xml/Fixtura.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

namespace {

// Reads aXml into aNFe and returns the message of the refusal, or a null string when nothing was
// thrown. The bool that LerXml returns is dropped here, so tests that care about it call the
// reader themselves. An exception of another type is not caught and fails the calling test.
QString MensagemAoLer(TNFe *aNFe, const QString &aXml) {
  TNFeXmlReader leitor(aNFe);
  leitor.SetArquivo(aXml);
  try {
    leitor.LerXml();
  } catch (const EOvraNFeException &e) {
    return e.Mensagem();
  }
  return QString();
}

TEST(Leitor, RegraDosDecimais) {
  struct {
    const char *texto;
    double esperado;
  } casos[] = {{"1.234,56", 1234.56}, {"1,234.56", 1234.56}, {"1234.56", 1234.56},
               {"  7,5 ", 7.5},       {"abc", 0.0},          {"", 0.0},
               {"1.2.3.4", 123.4}};
  for (const auto &c : casos)
    EXPECT_DOUBLE_EQ(LerDecimal(QString::fromLatin1(c.texto)), c.esperado) << c.texto;
}

// The offset is cut off and not applied: 10:20:30 stays 10:20:30 with -03:00, +05:00 or Z, so the
// wall-clock time printed in the document is kept. Milliseconds are dropped, a missing time
// becomes midnight and a missing day becomes the first, so "2025-03" is 1 March 2025.
TEST(Leitor, RegraDasDatas) {
  struct {
    const char *texto;
    QDateTime esperado;
  } casos[] = {
      {"2025-03-14T10:20:30.123-03:00", QDateTime(QDate(2025, 3, 14), QTime(10, 20, 30))},
      {"2025-03-14T10:20:30+05:00", QDateTime(QDate(2025, 3, 14), QTime(10, 20, 30))},
      {"2025-03-14T10:20:30Z", QDateTime(QDate(2025, 3, 14), QTime(10, 20, 30))},
      {"2025-03-14", QDateTime(QDate(2025, 3, 14), QTime(0, 0))},
      {"2025-03-14 08:00:01", QDateTime(QDate(2025, 3, 14), QTime(8, 0, 1))},
      {"20250314", QDateTime(QDate(2025, 3, 14), QTime(0, 0))},
      {"2025-03", QDateTime(QDate(2025, 3, 1), QTime(0, 0))},
  };
  for (const auto &c : casos)
    EXPECT_EQ(LerDataHora(QString::fromLatin1(c.texto)).ToDateTime(), c.esperado) << c.texto;
  // Zeros, an impossible month or day and plain rubbish all end as an empty date, with no
  // exception.
  for (const char *vazia : {"", "0000-00-00", "2025-13-45", "lixo"})
    EXPECT_TRUE(LerDataHora(QString::fromLatin1(vazia)).IsVazio()) << vazia;
}

TEST(Leitor, ObterConteudoPorTipo) {
  EXPECT_EQ(ObterConteudo(QStringLiteral(" texto "), tcStr).toString(), QStringLiteral("texto"));
  // The third argument is the field name. Bad numbers throw here, while empty text is accepted and
  // becomes 0.
  EXPECT_THROW(ObterConteudo(QStringLiteral("12a"), tcInt, QStringLiteral("nNF")),
               EOvraNFeException);
  EXPECT_THROW(ObterConteudo(QStringLiteral("nan"), tcDe2, QStringLiteral("vProd")),
               EOvraNFeException);
  EXPECT_EQ(ObterConteudo(QString(), tcInt).toInt(), 0);
  EXPECT_EQ(ObterConteudo(QStringLiteral("0042"), tcInt).toInt(), 42);
  // This value is above 2147483647, so it would be lost if tcInt64 went through a 32-bit integer.
  EXPECT_EQ(ObterConteudo(QStringLiteral("9876543210"), tcInt64).toLongLong(), 9876543210LL);
  EXPECT_DOUBLE_EQ(ObterConteudo(QStringLiteral("1.234,56"), tcDe2).toDouble(), 1234.56);
  // For tcBool the text "1" is not true; the word is what counts, and its case does not matter.
  EXPECT_FALSE(ObterConteudo(QStringLiteral("1"), tcBool).toBool());
  EXPECT_TRUE(ObterConteudo(QStringLiteral("TRUE"), tcBool).toBool());
  EXPECT_TRUE(ObterConteudo(QStringLiteral("True"), tcBoolStr).toBool());
  // Date types come back as a double from which TDataHora is rebuilt. The type fixes the order of
  // the parts: 14/03/2025, 03/14/2025 and 14032025 are the same day under three different types.
  EXPECT_EQ(TDataHora(ObterConteudo(QStringLiteral("14/03/2025"), tcDatVcto).toDouble()).Data(),
            QDate(2025, 3, 14));
  EXPECT_EQ(TDataHora(ObterConteudo(QStringLiteral("03/14/2025"), tcDatUSA).toDouble()).Data(),
            QDate(2025, 3, 14));
  EXPECT_EQ(TDataHora(ObterConteudo(QStringLiteral("14032025"), tcDatBol).toDouble()).Data(),
            QDate(2025, 3, 14));
  // Seconds that cannot be read become 0 and the hour and minute are kept, so the time as a whole
  // is not refused.
  EXPECT_EQ(TDataHora(ObterConteudo(QStringLiteral("10:20:xx"), tcHor).toDouble()).Hora(),
            QTime(10, 20, 0));
  EXPECT_EQ(ObterConteudo(QString(), tcDat).toDouble(), 0.0);
}

// A small document with one item, whose quantity uses the comma as decimal separator and whose
// vProd is empty. Other tests cut, replace or fill pieces of it by exact text, such as the Id
// attribute with its leading space, so a change of spelling here can turn a replacement into one
// that does nothing.
const QString kMinima = QStringLiteral(
    "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe Id=\"NFe1\" versao=\"4.00\">"
    "<ide><nNF>7</nNF></ide><det nItem=\"1\"><prod><qCom>1.234,56</qCom><vProd></vProd>"
    "</prod></det></infNFe></NFe>");

// Each case breaks one condition and expects the exact message. The first one passes a good text
// with a null destination, so only the missing destination can be the cause.
TEST(Leitor, Erros) {
  TNFe nfe;
  struct {
    const char *nome;
    TNFe *destino;
    QString xml;
    QString mensagem;
  } casos[] = {
      {"sem_destino", nullptr, kMinima,
       QStringLiteral("Destino não informado, informe a classe [TNFe] de destino.")},
      {"texto_vazio", &nfe, QStringLiteral("  "),
       QStringLiteral("Arquivo xml da Nfe não carregado.")},
      {"sem_infNFe", &nfe, QStringLiteral("<NFe><outra/></NFe>"),
       QStringLiteral("Arquivo xml incorreto.")},
      {"sem_Id", &nfe, QString(kMinima).replace(QStringLiteral(" Id=\"NFe1\""), QString()),
       QStringLiteral("Não encontrei o atributo: Id")},
      {"sem_versao", &nfe, QString(kMinima).replace(QStringLiteral(" versao=\"4.00\""), QString()),
       QStringLiteral("Não encontrei o atributo: versao")},
  };
  for (const auto &c : casos)
    EXPECT_EQ(MensagemAoLer(c.destino, c.xml), c.mensagem) << c.nome;
  // A malformed text fails with the parser's own message.
  const QString malformado = MensagemAoLer(&nfe, QStringLiteral("<NFe><infNFe>"));
  // The exact wording belongs to the parser and is not fixed here. It only has to exist and to
  // differ from the message for a well-formed document that has no infNFe.
  EXPECT_FALSE(malformado.isEmpty());
  EXPECT_NE(malformado, QStringLiteral("Arquivo xml incorreto."));
}

// A number that is not a plain number in range refuses the document, naming the field: no NaN
// reaches an integer conversion and no overflow silently becomes zero.
TEST(Leitor, NumerosInvalidosRecusamODocumentoComONomeDoCampo) {
  struct {
    const char *campo;
    const char *valor;
  } casos[] = {{"vProd", "NaN"},   {"vProd", "inf"},
               {"vProd", "1e999"}, {"vProd", "12345678901234567890123456"},
               {"qCom", "-nan"},   {"vProd", "abc"},
               {"nNF", "NaN"},     {"nNF", "99999999999999999999"},
               {"vProd", "-"}};
  // Each value is put in place of the field's content in a fresh copy of kMinima and read into a
  // new TNFe, so no case sees what an earlier one left behind.
  for (const auto &c : casos) {
    QString xml = kMinima;
    const QString campo = QString::fromLatin1(c.campo);
    // The content starts after the tag name and its two brackets: for vProd that is the position
    // of "<vProd>" plus 5 plus 2.
    const qsizetype inicio = xml.indexOf("<" + campo + ">") + campo.size() + 2;
    // The length runs up to the closing tag. It is 0 for the empty vProd, which makes this an
    // insertion, and 1 for nNF, whose "7" is replaced.
    xml.replace(inicio, xml.indexOf("</" + campo + ">") - inicio, QString::fromLatin1(c.valor));
    TNFe nfe;
    // The message quotes at most 40 characters of the value. The longest one here has 26 digits,
    // so none of these cases is cut.
    EXPECT_EQ(MensagemAoLer(&nfe, xml), QStringLiteral("Campo <%1> com número inválido: \"%2\"")
                                            .arg(campo, QString::fromLatin1(c.valor).left(40)))
        << c.campo << "=" << c.valor;
  }
}

TEST(Leitor, CamposVaziosViramZeroEItemSeguePeloAtributo) {
  TNFe nfe;
  ASSERT_EQ(MensagemAoLer(&nfe, kMinima), QString());
  EXPECT_EQ(nfe.infNFe.ID, QStringLiteral("NFe1"));
  EXPECT_EQ(nfe.infNFe.Versao, 4.0);
  EXPECT_EQ(nfe.Ide.nNF, 7);
  ASSERT_EQ(nfe.Det.Count(), 1);
  // The number comes from the nItem attribute of det, although it is stored in Prod.
  EXPECT_EQ(nfe.Det[0].Prod.nItem, 1);
  EXPECT_EQ(nfe.Det[0].Prod.qCom.Texto(2), QStringLiteral("1234.56"));
  // An empty element reads as zero without a complaint, unlike "abc" or "-" in the same field.
  EXPECT_TRUE(nfe.Det[0].Prod.vProd.IsZero());
  EXPECT_TRUE(nfe.ProcNFe.nProt.isEmpty()); // bare NFe: no protocol
}

// The protocol group here uses the prefix p, bound to another namespace than the NFe's own. It
// must still be found, so the reader has to go by the element names without prefix or namespace.
TEST(Leitor, ProtocoloEmQualquerNamespace) {
  TNFe nfe;
  // Set before the read to prove that LerXml does not wipe the members of ProcNFe that no element
  // of the document fills.
  nfe.ProcNFe.PathNFe = QStringLiteral("/caminho");
  const QString xml =
      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                     "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">") +
      QString(kMinima) +
      QStringLiteral(
          "<p:protNFe xmlns:p=\"urn:outro\" versao=\"4.00\"><p:infProt><p:tpAmb>1</p:tpAmb>"
          "<p:chNFe>3525</p:chNFe><p:dhRecbto>2025-03-14T10:21:00-03:00</p:dhRecbto>"
          "<p:nProt>135250000000001</p:nProt><p:cStat>100</p:cStat>"
          "<p:xMotivo>Autorizado o uso da NF-e</p:xMotivo></p:infProt></p:protNFe>"
          "</nfeProc>");
  ASSERT_EQ(MensagemAoLer(&nfe, xml), QString());
  EXPECT_EQ(nfe.ProcNFe.nProt, QStringLiteral("135250000000001"));
  EXPECT_EQ(nfe.ProcNFe.cStat, 100);
  EXPECT_EQ(nfe.ProcNFe.tpAmb, taProducao);
  EXPECT_EQ(nfe.ProcNFe.dhRecbto.ToDateTime(), QDateTime(QDate(2025, 3, 14), QTime(10, 21)));
  EXPECT_EQ(nfe.ProcNFe.PathNFe, QStringLiteral("/caminho")); // not part of the file
  EXPECT_EQ(nfe.Ide.nNF, 7);
}

// A field that either side forgets shows up as a difference from the source object, and the schema
// check in between keeps writer and reader from agreeing on a wrong layout. A new field in one of
// these groups should be given a value here, or its loss would go unnoticed.
TEST(Leitor, GruposRarosVoltamIguaisAoQueFoiEscrito) {
  // Vehicles, medicines, weapons, fuel, export, purchase, sugar cane and agriculture groups:
  // written, read back and compared field by field.
  TNFe nfe = NFeDeExemplo();
  TProd &veic = nfe.Det[0].Prod;
  veic.veicProd.tpOP = QStringLiteral("1");
  veic.veicProd.chassi = QStringLiteral("9BWZZZ377VT004251");
  veic.veicProd.cCor = QStringLiteral("1");
  veic.veicProd.xCor = QStringLiteral("BRANCA");
  veic.veicProd.pot = QStringLiteral("100");
  veic.veicProd.Cilin = QStringLiteral("1600");
  veic.veicProd.pesoL = QStringLiteral("1000");
  veic.veicProd.pesoB = QStringLiteral("1200");
  veic.veicProd.nSerie = QStringLiteral("123");
  veic.veicProd.tpComb = QStringLiteral("16");
  veic.veicProd.nMotor = QStringLiteral("MOTOR123");
  veic.veicProd.CMT = QStringLiteral("1500");
  veic.veicProd.dist = QStringLiteral("2500");
  veic.veicProd.anoMod = 2025;
  veic.veicProd.anoFab = 2024;
  veic.veicProd.tpPint = QStringLiteral("S");
  veic.veicProd.tpVeic = 6;
  veic.veicProd.espVeic = 1;
  veic.veicProd.VIN = QStringLiteral("N");
  veic.veicProd.condVeic = QStringLiteral("1");
  veic.veicProd.cMod = QStringLiteral("123456");
  veic.veicProd.cCorDENATRAN = QStringLiteral("16");
  veic.veicProd.lota = 5;
  veic.veicProd.tpRest = 0;

  // A reference into an item is used only until the next NovoItem call, so the test does not
  // depend on references staying good while the list grows.
  TProd &med = NovoItem(nfe).Prod;
  // Groups used by earlier items are cleared, whatever NovoItem starts from. The NF-e schema lets
  // a product carry only one of vehicle, medicine, weapon or fuel, so a leftover group would fail
  // the schema check below.
  med.veicProd = TveicProd();
  auto &m = med.med.New();
  m.cProdANVISA = QStringLiteral("1234567890123");
  m.vPMC = TDecimal(25);
  auto &r = med.Rastro.New();
  r.nLote = QStringLiteral("L01");
  r.qLote = TDecimal(10);
  r.dFab = TDataHora::De(QDate(2025, 1, 10));
  r.dVal = TDataHora::De(QDate(2027, 1, 10));

  TProd &arma = NovoItem(nfe).Prod;
  arma.veicProd = TveicProd();
  arma.med.Clear();
  arma.Rastro.Clear();
  auto &a = arma.arma.New();
  a.tpArma = QStringLiteral("0");
  a.nSerie = QStringLiteral("A1");
  a.nCano = QStringLiteral("C1");
  a.descr = QStringLiteral("PISTOLA");

  TProd &comb = NovoItem(nfe).Prod;
  comb.veicProd = TveicProd();
  comb.med.Clear();
  comb.Rastro.Clear();
  comb.arma.Clear();
  comb.comb.cProdANP = 320102001;
  comb.comb.descANP = QStringLiteral("GASOLINA C COMUM");
  comb.comb.UFcons = QStringLiteral("SP");
  comb.comb.encerrante.nBico = 1;
  comb.comb.encerrante.nTanque = 2;
  comb.comb.encerrante.vEncIni = TDecimal(1000);
  comb.comb.encerrante.vEncFin = TDecimal(1040);
  auto &o = comb.comb.origComb.New();
  o.indImport = QStringLiteral("0");
  o.cUFOrig = 35;
  o.pOrig = TDecimal(100);
  auto &di = comb.DI.New();
  di.nDi = QStringLiteral("2512345678");
  di.dDi = TDataHora::De(QDate(2025, 2, 1));
  di.xLocDesemb = QStringLiteral("SANTOS");
  di.UFDesemb = QStringLiteral("SP");
  di.dDesemb = TDataHora::De(QDate(2025, 2, 3));
  di.tpViaTransp = QStringLiteral("1");
  di.vAFRMM = TDecimal(10);
  di.tpIntermedio = QStringLiteral("1");
  di.cExportador = QStringLiteral("EXP1");
  auto &adi = di.adi.New();
  adi.nAdicao = 1;
  adi.nSeqAdi = 1;
  adi.cFabricante = QStringLiteral("FAB1");

  nfe.exporta.UFSaidaPais = QStringLiteral("SP");
  nfe.exporta.xLocExporta = QStringLiteral("SANTOS");
  nfe.compra.xPed = QStringLiteral("PED-1");
  nfe.cana.safra = QStringLiteral("2024/2025");
  nfe.cana.ref = QStringLiteral("03/2025");
  auto &dia = nfe.cana.fordia.New();
  dia.dia = 1;
  dia.qtde = TDecimal(10);
  // The totals agree with the single day above: 10 this month plus 5 before gives 15.
  nfe.cana.qTotMes = 10;
  nfe.cana.qTotAnt = 5;
  nfe.cana.qTotGer = 15;
  nfe.cana.vFor = TDecimal(100);
  nfe.cana.vLiqFor = TDecimal(100);
  auto &def = nfe.agropecuario.defensivo.New();
  def.nReceituario = QStringLiteral("R1");
  def.CPFRespTec = QStringLiteral("12345678909");
  auto &obs = nfe.InfAdic.obsCont.New();
  obs.xCampo = QStringLiteral("Pedido");
  obs.xTexto = QStringLiteral("123");
  auto &vol = nfe.Transp.Vol.New();
  vol.qVol = 2;
  vol.esp = QStringLiteral("CAIXA");
  vol.pesoB = TDecimal(10.5);
  vol.Lacres.New().nLacre = QStringLiteral("LACRE1");
  auto &dup = nfe.Cobr.Dup.New();
  dup.nDup = QStringLiteral("001");
  dup.dVenc = TDataHora::De(QDate(2025, 4, 14));
  dup.vDup = TDecimal(100);
  // No key signs this document. The three texts are set by hand so that the signature group takes
  // part in the comparison.
  nfe.Signature.DigestValue = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  nfe.Signature.SignatureValue = QStringLiteral("AAAA");
  nfe.Signature.X509Certificate = QStringLiteral("AAAA");

  // Texts the writer cleans (punctuation of numbers) are given clean here, so that what was
  // written can be compared with what is read.
  nfe.Dest.CNPJCPF = QStringLiteral("12345678909");
  nfe.Emit.IE = QStringLiteral("111222333444");
  nfe.Emit.enderEmit.fone = QStringLiteral("1133334444");
  TNFeXmlWriter w(nfe);
  w.Fuso().Modo = fhTabelaUF;
  w.GerarXml();
  // Alerts and schema errors are checked first, so a fault of the writer is not mistaken for one
  // of the reader.
  EXPECT_EQ(w.ListaDeAlertas(), QStringList());
  EXPECT_EQ(ErrosDeSchema(w.Xml()), QStringList());

  TNFe lida;
  TNFeXmlReader leitor(&lida);
  leitor.SetArquivo(w.Xml());
  ASSERT_TRUE(leitor.LerXml());
  EXPECT_EQ(DiferencasEntre(nfe, lida), QStringList());
}

// A document of many items is read item by item as the text streams by: every item arrives in
// its order with its own values, from a QString or from UTF-8 bytes alike.
TEST(Leitor, MuitosItensChegamNaOrdemComSeusValores) {
  TNFe nfe = NFeDeExemplo();
  // Count already includes the item just added, so the values follow the item number: the item at
  // index 599 gets "P600" and the raw quantity 600 * 10000 + 1 = 6000001. The final 1 makes a lost
  // last digit visible, and "&", "<" and ">" must survive escaping.
  while (nfe.Det.Count() < 600) {
    TDetCollectionItem &item = NovoItem(nfe);
    item.Prod.cProd = QStringLiteral("P%1").arg(nfe.Det.Count());
    item.Prod.qCom = TDecimal::DoBruto(nfe.Det.Count() * 10000 + 1);
    item.infAdProd = QStringLiteral("item %1 & <cia>").arg(nfe.Det.Count());
  }
  TNFeXmlWriter w(nfe);
  ASSERT_TRUE(w.GerarXml());
  TNFe deTexto, deBytes;
  ASSERT_EQ(MensagemAoLer(&deTexto, w.Xml()), QString());
  TNFeXmlReader leitor(&deBytes);
  leitor.SetArquivoUtf8(w.Xml().toUtf8());
  ASSERT_TRUE(leitor.LerXml());
  // An assertion that stops the test, because the lines below index up to 599.
  ASSERT_EQ(deTexto.Det.Count(), 600);
  EXPECT_EQ(deTexto.Det[599].Prod.nItem, 600);
  EXPECT_EQ(deTexto.Det[599].Prod.cProd, QStringLiteral("P600"));
  EXPECT_EQ(deTexto.Det[599].Prod.qCom, TDecimal::DoBruto(6000001));
  EXPECT_EQ(deTexto.Det[41].infAdProd, QStringLiteral("item 42 & <cia>"));
  // The list names the fields that differ when the two readings disagree; the next line asks the
  // same of operator==.
  EXPECT_EQ(DiferencasEntre(deTexto, deBytes), QStringList());
  EXPECT_TRUE(deTexto == deBytes);
}

// Only the items of the first infNFe of the document are its items: "det" elements elsewhere,
// a second NFe in a processed document and the protocol's place do not change what is read.
TEST(Leitor, SoOsItensDoPrimeiroInfNFeSaoItens) {
  const QString item2 = QStringLiteral("<det nItem=\"2\"><prod><cProd>B</cProd></prod></det>");
  // The det numbered 9 sits inside infAdic, not directly under infNFe. If it were counted, the
  // list of products would become "A,B,".
  const QString inf1 =
      QStringLiteral("<infNFe Id=\"NFe1\" versao=\"4.00\"><ide><nNF>7</nNF></ide>"
                     "<det nItem=\"1\"><prod><cProd>A</cProd></prod></det>") +
      item2 + QStringLiteral("<infAdic><det nItem=\"9\"/></infAdic></infNFe>");
  // The second infNFe has its own number and product, so a leak from it would show as 8 or "Z".
  const QString inf2 = QStringLiteral("<infNFe Id=\"NFe2\" versao=\"4.00\"><ide><nNF>8</nNF>"
                                      "</ide><det nItem=\"1\"><prod><cProd>Z</cProd></prod>"
                                      "</det></infNFe>");
  const QString prot = QStringLiteral(
      "<protNFe versao=\"4.00\"><infProt><nProt>135</nProt><cStat>100</cStat></infProt>"
      "</protNFe>");
  const QString ns = QStringLiteral(" xmlns=\"http://www.portalfiscal.inf.br/nfe\"");
  struct {
    const char *nome;
    QString xml;
    int nNF;
    const char *produtos;
    const char *nProt;
  } casos[] = {
      {"NFe", "<NFe" + ns + ">" + inf1 + "<Signature/></NFe>", 7, "A,B", ""},
      {"dois infNFe", "<NFe" + ns + ">" + inf1 + inf2 + "</NFe>", 7, "A,B", ""},
      {"nfeProc", "<nfeProc" + ns + " versao=\"4.00\"><NFe>" + inf1 + "</NFe>" + prot +
                      "</nfeProc>",
       7, "A,B", "135"},
      {"protocolo antes", "<nfeProc" + ns + " versao=\"4.00\">" + prot + "<NFe>" + inf1 +
                              "</NFe></nfeProc>",
       7, "A,B", "135"},
      {"duas NFe", "<nfeProc" + ns + " versao=\"4.00\"><NFe>" + inf1 + "</NFe><NFe>" + inf2 +
                       "</NFe>" + prot + "</nfeProc>",
       7, "A,B", "135"},
      {"det fora do infNFe", "<NFe" + ns + ">" + item2 + inf1 + "</NFe>", 7, "A,B", ""},
  };
  for (const auto &c : casos) {
    TNFe nfe;
    ASSERT_EQ(MensagemAoLer(&nfe, c.xml), QString()) << c.nome;
    // The joined text checks count and order at once. In the last case a det stands before infNFe,
    // and counting it would give "B,A,B" instead of "A,B".
    QStringList produtos;
    for (const auto &item : nfe.Det)
      produtos << item.Prod.cProd;
    EXPECT_EQ(nfe.Ide.nNF, c.nNF) << c.nome;
    EXPECT_EQ(produtos.join(','), QString::fromLatin1(c.produtos)) << c.nome;
    EXPECT_EQ(nfe.ProcNFe.nProt, QString::fromLatin1(c.nProt)) << c.nome;
  }
}

// The reader refuses what the whole-tree parse refuses, with the same messages.
TEST(Leitor, TextoRecusadoComAMesmaMensagemDoLeitorDeArvore) {
  // The cases cover document type declarations, a cut text, a wrong closing tag, an undefined
  // entity, a second root and text that is not XML. Cutting 20 characters removes all but the "<"
  // of the closing tags after prod, which together take 21.
  const QString casos[] = {
      QStringLiteral("<!DOCTYPE NFe SYSTEM \"nfe.dtd\">") + kMinima,
      QStringLiteral("<!DOCTYPE NFe [<!ENTITY x \"y\">]>") + kMinima,
      kMinima.left(kMinima.size() - 20),
      QString(kMinima).replace(QStringLiteral("</prod>"), QStringLiteral("</prd>")),
      QString(kMinima).replace(QStringLiteral("<nNF>7"), QStringLiteral("<nNF>&x;7")),
      kMinima + QStringLiteral("<outro/>"),
      QStringLiteral("texto"),
  };
  for (const QString &xml : casos) {
    TNFe nfe;
    QString esperado;
    // The expected message is taken from the tree parse at run time, so a change in the parser's
    // wording does not break the test as long as both paths report the same.
    EXPECT_FALSE(XmlSeguro::Ler(xml.toUtf8(), esperado, XML_PARSE_NOBLANKS)) << xml.toStdString();
    EXPECT_EQ(MensagemAoLer(&nfe, xml), esperado) << xml.toStdString();
  }
}

// A text past libxml2's 10 MB limit is a document too big, not a malformed one: the message
// says so, whether the whole tree or the stream reads it.
TEST(Leitor, TextoAlemDoLimiteDoLeitorDizOLimite) {
  const QString esperado = QStringLiteral(
      "O documento tem um texto ou atributo maior que o limite de 10.000.000 de caracteres do "
      "leitor de XML; um documento fiscal não tem conteúdo desse tamanho, e o arquivo foi "
      "recusado.");
  // 11,000,000 characters exceed the limit of 10,000,000. The two cases place them in an element
  // and in an attribute.
  const QString enorme = QString(11000000, QLatin1Char('x'));
  const QString casos[] = {
      QString(kMinima).replace(QStringLiteral("<ide>"), QStringLiteral("<ide><natOp>") + enorme +
                                                            QStringLiteral("</natOp>")),
      QString(kMinima).replace(QStringLiteral(" Id=\"NFe1\""),
                               QStringLiteral(" Id=\"NFe1\" x=\"") + enorme + QLatin1Char('"')),
  };
  // The text is not added to the failure output, as it would print millions of characters.
  for (const QString &xml : casos) {
    QString erro;
    EXPECT_FALSE(XmlSeguro::Ler(xml.toUtf8(), erro, XML_PARSE_NOBLANKS));
    EXPECT_EQ(erro, esperado);
    TNFe nfe;
    EXPECT_EQ(MensagemAoLer(&nfe, xml), esperado);
  }
}

} // namespace

namespace {

// Documents of the earlier reform layout carry the single-phase deferral inside gIBSCBSMono.
TEST(Leitor, DiferimentoMonofasicoDoLeiauteAnterior) {
  TNFe origem = NFeDeExemplo();
  TIBSCBS &t = origem.Det[0].Imposto.IBSCBS;
  t.CST = cst620;
  t.cClassTrib = QStringLiteral("620001");
  // The amounts agree with each other: a base of 100 at 0.5 gives 50, which is also the item's
  // total.
  t.gIBSCBSMono.gMonoPadrao.qBCMono = 100;
  t.gIBSCBSMono.gMonoPadrao.adRemIBS = 0.5;
  t.gIBSCBSMono.gMonoPadrao.vIBSMono = 50;
  t.gIBSCBSMono.vTotIBSMonoItem = 50;
  TNFeXmlWriter w(origem);
  w.GerarXml();
  QString xml = w.Xml();
  // This group is added to the written text by hand, so the test exercises the reader alone on it.
  const QString dif = QStringLiteral(
      "<gMonoDif><pDifIBS>10.0000</pDifIBS><vIBSMonoDif>5.00</vIBSMonoDif>"
      "<pDifCBS>20.0000</pDifCBS><vCBSMonoDif>14.00</vCBSMonoDif></gMonoDif>");
  // Without this tag the replacement below would do nothing, and the later checks would fail for a
  // misleading reason.
  ASSERT_TRUE(xml.contains(QStringLiteral("<vTotIBSMonoItem>")));
  xml.replace(QStringLiteral("<vTotIBSMonoItem>"), dif + QStringLiteral("<vTotIBSMonoItem>"));

  TNFe nfe;
  ASSERT_EQ(MensagemAoLer(&nfe, xml), QString());
  const TgMonoDif &d = nfe.Det[0].Imposto.IBSCBS.gIBSCBSMono.gMonoDif;
  EXPECT_EQ(d.pDifIBS, 10);
  EXPECT_EQ(d.vIBSMonoDif, 5);
  EXPECT_EQ(d.pDifCBS, 20);
  EXPECT_EQ(d.vCBSMonoDif, 14);
  // The total comes right after the inserted group and must still be read.
  EXPECT_EQ(nfe.Det[0].Imposto.IBSCBS.gIBSCBSMono.vTotIBSMonoItem, 50);
}

} // namespace
