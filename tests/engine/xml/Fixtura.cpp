/*
 * Builds the in-memory invoice that the XML tests and benchmarks start from, and checks XML text
 * against the NF-e schemas with libxml2. NFeDeExemplo returns a fresh document by value, and
 * NovoItem enlarges one by cloning its first item, so it needs a document that already has an
 * item. ErrosDeSchema works on text alone: it parses, picks a schema by the root element and
 * validates, while JuntarErro gathers libxml2's messages. The two parsed schemas are the only
 * state kept between calls.
 */
#include "tests/engine/xml/Fixtura.h"

#include <cstdarg>
#include <cstdio>
#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

// The amounts agree with each other: 2 units at 50.00 give vProd 100, on which 18% ICMS is 18,
// 1.65% PIS is 1.65 and 7.6% COFINS is 7.60. Nothing here recalculates them, so a test that
// changes the item and needs consistent totals must set those too.
TNFe NFeDeExemplo() {
  TNFe nfe;
  nfe.infNFe.Versao = 4.0;
  TIde &ide = nfe.Ide;
  ide.cUF = 35;
  ide.cNF = 12345679;
  ide.natOp = QStringLiteral("VENDA DE MERCADORIA");
  ide.modelo = 55;
  ide.serie = 1;
  ide.nNF = 123;
  ide.dEmi = TDataHora::De(QDate(2025, 3, 14), QTime(10, 20, 30));
  ide.tpNF = tnSaida;
  ide.idDest = doInterna;
  ide.cMunFG = 3550308;
  ide.tpImp = tiRetrato;
  ide.tpEmis = teNormal;
  ide.tpAmb = taProducao;
  ide.finNFe = fnNormal;
  ide.indFinal = cfConsumidorFinal;
  ide.indPres = pcPresencial;
  ide.procEmi = peAplicativoContribuinte;
  ide.verProc = QStringLiteral("Velarix 1.0");

  TEmit &e = nfe.Emit;
  e.CNPJCPF = QStringLiteral("12345678000195");
  e.xNome = QStringLiteral("EMPRESA EMITENTE LTDA");
  e.enderEmit.xLgr = QStringLiteral("RUA DAS FLORES");
  e.enderEmit.nro = QStringLiteral("100");
  e.enderEmit.xBairro = QStringLiteral("CENTRO");
  e.enderEmit.cMun = 3550308;
  e.enderEmit.xMun = QStringLiteral("SAO PAULO");
  e.enderEmit.UF = QStringLiteral("SP");
  // Held as a number, the postal code 01001000 loses its leading zero, while the XML needs all
  // eight digits.
  e.enderEmit.CEP = 1001000;
  // The phone, the IE and the buyer's CPF carry punctuation, unlike the CNPJ. The schema takes
  // only digits there, so valid output depends on the punctuation being removed during writing.
  e.enderEmit.fone = QStringLiteral("(11) 3333-4444");
  e.IE = QStringLiteral("111.222.333.444");
  e.CRT = crtRegimeNormal;

  TDest &d = nfe.Dest;
  d.CNPJCPF = QStringLiteral("123.456.789-09");
  d.xNome = QStringLiteral("CLIENTE CONSUMIDOR");
  d.EnderDest.xLgr = QStringLiteral("AVENIDA BRASIL");
  d.EnderDest.nro = QStringLiteral("2000");
  d.EnderDest.xBairro = QStringLiteral("JARDIM");
  d.EnderDest.cMun = 3304557;
  d.EnderDest.xMun = QStringLiteral("RIO DE JANEIRO");
  d.EnderDest.UF = QStringLiteral("RJ");
  d.EnderDest.CEP = 20000000;
  d.indIEDest = inNaoContribuinte;

  TDetCollectionItem &item = nfe.Det.New();
  TProd &p = item.Prod;
  p.nItem = 1;
  p.cProd = QStringLiteral("001");
  p.xProd = QStringLiteral("PRODUTO DE TESTE");
  p.NCM = QStringLiteral("61091000");
  p.CFOP = QStringLiteral("5102");
  p.uCom = QStringLiteral("UN");
  p.qCom = TDecimal(2);
  p.vUnCom = 50.0;
  p.vProd = TDecimal(100);
  p.uTrib = QStringLiteral("UN");
  p.qTrib = TDecimal(2);
  p.vUnTrib = 50.0;
  p.IndTot = itSomaTotalNFe;
  TICMS &icms = item.Imposto.ICMS;
  icms.orig = oeNacional;
  icms.CST = cst00;
  icms.modBC = dbiValorOperacao;
  icms.vBC = TDecimal(100);
  icms.pICMS = TDecimal(18);
  icms.vICMS = TDecimal(18);
  item.Imposto.PIS.CST = pis01;
  item.Imposto.PIS.vBC = TDecimal(100);
  item.Imposto.PIS.pPIS = TDecimal(1.65);
  item.Imposto.PIS.vPIS = TDecimal(1.65);
  item.Imposto.COFINS.CST = cof01;
  item.Imposto.COFINS.vBC = TDecimal(100);
  item.Imposto.COFINS.pCOFINS = TDecimal(7.6);
  item.Imposto.COFINS.vCOFINS = TDecimal(7.6);

  TICMSTot &t = nfe.Total.ICMSTot;
  t.vBC = TDecimal(100);
  t.vICMS = TDecimal(18);
  t.vProd = TDecimal(100);
  t.vPIS = TDecimal(1.65);
  t.vCOFINS = TDecimal(7.6);
  // Equal to vProd because the sale has no discount, freight or other charge; the payment below
  // covers the same 100.
  t.vNF = TDecimal(100);

  nfe.Transp.modFrete = mfSemFrete;
  TpagCollectionItem &pag = nfe.pag.New();
  pag.tPag = fpDinheiro;
  pag.vPag = TDecimal(100);
  return nfe;
}

TDetCollectionItem &NovoItem(TNFe &aNFe) {
  // Copied first, so that Add is not handed a reference into the very collection it is enlarging.
  const TDetCollectionItem modelo = aNFe.Det[0];
  TDetCollectionItem &item = aNFe.Det.Add(modelo);
  // Count already includes the new item, so the second item gets number 2. The document's totals
  // are left as they were.
  item.Prod.nItem = aNFe.Det.Count();
  return item;
}

namespace {

// Has the printf-like signature libxml2 calls for each message; aContexto must be the QStringList
// registered with it. Messages over 2047 bytes are cut by vsnprintf, and trimming removes the
// trailing newline.
void JuntarErro(void *aContexto, const char *aFormato, ...) {
  char texto[2048];
  va_list args;
  va_start(args, aFormato);
  vsnprintf(texto, sizeof texto, aFormato, args);
  va_end(args);
  static_cast<QStringList *>(aContexto)->append(QString::fromUtf8(texto).trimmed());
}

// Returns null when the schema can't be loaded or parsed. The parser context is needed only during
// parsing, so it is freed while the schema lives on.
xmlSchemaPtr Schema(const char *aArquivo) {
  const QByteArray caminho = QByteArray(VELARIX_RESOURCES_DIR "/Schemas/NFe/") + aArquivo;
  xmlSchemaParserCtxtPtr ctxt = xmlSchemaNewParserCtxt(caminho.constData());
  xmlSchemaPtr schema = xmlSchemaParse(ctxt);
  xmlSchemaFreeParserCtxt(ctxt);
  return schema;
}

} // namespace

QStringList ErrosDeSchema(const QString &aXml) {
  // Parsing the schemas takes a while: once per test run, kept for the process.
  static xmlSchemaPtr nfe = Schema("nfe_v4.00.xsd");
  static xmlSchemaPtr proc = Schema("procNFe_v4.00.xsd");
  QStringList erros;
  // A failed load is remembered too: the statics are set once, so every later call gives this same
  // answer.
  if (!nfe || !proc) return {QStringLiteral("schema não carregado")};
  const QByteArray bytes = aXml.toUtf8();
  xmlDocPtr doc = xmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8", 0);
  if (!doc) return {QStringLiteral("XML malformado")};
  // The root decides the schema: nfeProc goes to the processed one, and anything else is checked
  // as a bare NFe, where a foreign root shows up as an error.
  const bool processada = xmlStrEqual(xmlDocGetRootElement(doc)->name, BAD_CAST "nfeProc");
  xmlSchemaValidCtxtPtr valid = xmlSchemaNewValidCtxt(processada ? proc : nfe);
  // Errors and warnings go to the same list, so a warning also makes the result non-empty.
  xmlSchemaSetValidErrors(valid, JuntarErro, JuntarErro, &erros);
  const int resultado = xmlSchemaValidateDoc(valid, doc);
  xmlSchemaFreeValidCtxt(valid);
  xmlFreeDoc(doc);
  // libxml2 can return a non-zero code without a message, for example on an internal failure; an
  // empty list would then be read as valid.
  if (resultado != 0 && erros.isEmpty())
    erros << QStringLiteral("documento inválido (%1)").arg(resultado);
  return erros;
}
