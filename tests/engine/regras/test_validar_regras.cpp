// Business rules over an in-memory document: a clean invoice passes, and each row of the
// table changes that invoice the way a user or a composition fault would and names the
// rejections it must produce (no more, no fewer).
#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Chave.h"
#include "engine/regras/TNFeValidarRegras.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace {

// Runs TNFeValidarRegras against documents built in code, with kAgora as the fixed present, so the
// day and minute limits give the same answer on whatever date the tests run. Two plain tests pin
// the log and error text. The rest are table rows: each builds a fresh NotaValida, binds a
// validator to it through Validador, lets the row's Alterar change either one, then calls Validar
// and compares the codes that Codigos extracts from Erros. The order matters, because the change
// comes after the binding and must still be seen. Rows expect exact sets, so the base invoice has
// to raise nothing by itself.
const QDateTime kAgora(QDate(2026, 12, 10), QTime(10, 0, 0));
// Has correct check digits, since cnpj_do_emitente changes only the last digit, to 82, and expects
// 207. It goes into both the invoice's own key and the referenced keys, which makes those
// references count as the emitter's own documents.
const QString kCNPJEmitente = QStringLiteral("11222333000181");

// Amounts are given as text so that values such as 49.999 or 100.001 never pass through a double
// here. The result of Ler is not looked at, so a mistyped literal would not stop the test at this
// point; use plain digits with a dot.
TDecimal D(const char *aTexto) {
  TDecimal valor;
  TDecimal::Ler(QString::fromLatin1(aTexto), valor);
  return valor;
}

// Keeps the time of day, which the rules measured in minutes or hours depend on. Due dates and lot
// dates are built from a QDate instead and carry no time.
TDataHora Em(const QDateTime &aQuando) {
  return TDataHora::De(aQuando);
}

// Only the state, CNPJ and document number vary; the other parts are fixed to match NotaValida
// (model 55, code 12345670) and the month of kAgora. Two references made with numbers 100 and 101
// are therefore different keys from the same emitter, and state 33 gives a key that differs from
// the invoice's state.
QString Chave(int acUF, const QString &aCNPJ, int anNF) {
  return ComporChaveAcesso(acUF, aCNPJ, 1, -1, 55, 12345670, 1, anNF, kAgora.date());
}

// A sale inside SP to a final consumer, one product, paid in cash: passes every rule.
TNFe NotaValida() {
  // Every value below is tied to others: the item feeds the totals, the total feeds the payment,
  // and the state code recurs in the key, the cities and the validator. Changing one here without
  // its partners makes rows in many suites report extra codes.
  TNFe nfe;
  nfe.infNFe.Versao = 4.00;
  // The key repeats cUF 35, the emitter's CNPJ and nNF 123 set below. Rows that later change cNF
  // or dEmi leave this ID as it is, and their expected codes contain no key rejection, so they do
  // not need to rebuild it.
  nfe.infNFe.ID = QStringLiteral("NFe") + Chave(35, kCNPJEmitente, 123);

  TIde &ide = nfe.Ide;
  ide.cUF = 35;
  // Must differ from nNF and from the forbidden sequences: rows that set it to 123 or to 11111111
  // expect 897.
  ide.cNF = 12345670;
  ide.natOp = QStringLiteral("VENDA");
  ide.modelo = 55;
  ide.serie = 1;
  ide.nNF = 123;
  // One hour before kAgora leaves room on both sides: a departure two hours before kAgora precedes
  // the issue and raises 506, while a departure at kAgora follows it and passes.
  ide.dEmi = Em(kAgora.addSecs(-3600));
  ide.tpNF = tnSaida;
  ide.idDest = doInterna;
  // The first two digits are the state (35) and the last is a check digit. Rows use 3550307 for a
  // wrong check digit and 3304557 for a well-formed city of state 33, so each raises a different
  // code.
  ide.cMunFG = 3550308;
  ide.tpImp = tiRetrato;
  // Has to agree with tpEmis in Validador; the SVC rows change one side or both to see how a
  // mismatch is reported.
  ide.tpEmis = teNormal;
  // Has to agree with Ambiente in Validador, otherwise every row would also report 252.
  ide.tpAmb = taHomologacao;
  ide.finNFe = fnNormal;
  ide.indFinal = cfConsumidorFinal;
  // In-person sale. Rows that need another kind of presence, such as delivery or internet,
  // overwrite it, and the internet value also lifts the lot requirement for medicines.
  ide.indPres = pcPresencial;

  TEmit &emitente = nfe.Emit;
  emitente.CNPJCPF = kCNPJEmitente;
  emitente.xNome = QStringLiteral("EMPRESA TESTE LTDA");
  emitente.enderEmit.xLgr = QStringLiteral("RUA A");
  emitente.enderEmit.cMun = 3550308;
  emitente.enderEmit.UF = QStringLiteral("SP");
  // Valid for SP only as far as these tests go: ending it in 5 raises 209, and the same number
  // given to a carrier in MG raises 544.
  emitente.IE = QStringLiteral("110042490114");
  emitente.CRT = crtRegimeNormal;

  TDest &dest = nfe.Dest;
  // A CPF with correct check digits; ending it in 4 raises 237. The same wrong CPF is reused for
  // the carrier (543) and for the download authorization (325).
  dest.CNPJCPF = QStringLiteral("52998224725");
  dest.xNome = QStringLiteral("CLIENTE TESTE");
  dest.EnderDest.xLgr = QStringLiteral("RUA B");
  dest.EnderDest.cMun = 3550308;
  dest.EnderDest.UF = QStringLiteral("SP");
  dest.indIEDest = inNaoContribuinte;

  TDetCollectionItem &det = nfe.Det.New();
  det.Prod.nItem = 1;
  det.Prod.cProd = QStringLiteral("001");
  // The last digit is the GTIN check digit: weighting the first twelve digits 1, 3, 1, 3 and so on
  // gives 7+24+9+3+3+2+9 = 57, and 3 completes it to 60. Both GTIN fields must be filled together,
  // since a real code beside SEM GTIN raises 885 or 886.
  det.Prod.cEAN = QStringLiteral("7891000001233");
  det.Prod.cEANTrib = QStringLiteral("7891000001233");
  det.Prod.xProd = QStringLiteral("PRODUTO");
  det.Prod.NCM = QStringLiteral("22030000");
  det.Prod.CFOP = QStringLiteral("5102");
  det.Prod.uCom = det.Prod.uTrib = QStringLiteral("UN");
  det.Prod.qCom = det.Prod.qTrib = D("1");
  det.Prod.vUnCom = det.Prod.vUnTrib = 100;
  det.Prod.vProd = D("100");
  det.Imposto.vTotTrib = D("30");
  det.Imposto.ICMS.CST = cst00;
  det.Imposto.ICMS.vBC = D("100");
  det.Imposto.ICMS.pICMS = D("18");
  // Must equal vBC times pICMS, here 100 x 18% = 18. A difference of 0.01 is accepted and 0.02
  // raises 528.
  det.Imposto.ICMS.vICMS = D("18");
  det.Imposto.PIS.CST = pis01;
  det.Imposto.PIS.vPIS = D("1.65");
  det.Imposto.COFINS.CST = cof01;
  det.Imposto.COFINS.vCOFINS = D("7.6");

  // Each total repeats the sum over the single item. A row that changes an item amount has to
  // change the matching total too, unless the mismatch is what it tests.
  TICMSTot &tot = nfe.Total.ICMSTot;
  tot.vBC = D("100");
  tot.vICMS = D("18");
  tot.vProd = D("100");
  tot.vPIS = D("1.65");
  tot.vCOFINS = D("7.6");
  // Equals vProd because ICMS, PIS, COFINS and vTotTrib are not added on top. Freight, insurance,
  // other expenses, ST, IPI and a PIS ST marked to count are added, and the discount is
  // subtracted: in total_com_frete_st_ipi_e_desconto_passa, 100+10-5+3+2+1 = 111.
  tot.vNF = D("100");
  tot.vTotTrib = D("30");

  TpagCollectionItem &pag = nfe.pag.New();
  pag.tPag = fpDinheiro;
  // Equal to vNF, so no change is due. Rows that raise vNF raise this as well, which keeps the
  // payment rules out of their result.
  pag.vPag = D("100");
  return nfe;
}

// The settings mirror the invoice, so no rule sees a mismatch between the document and the service
// it is sent to. Callers go on changing the invoice after this call and expect Validar to notice,
// so pass a named document that outlives the validator, never a temporary.
TNFeValidarRegras Validador(const TNFe &aNFe) {
  TNFeValidarRegras validador(aNFe);
  validador.VersaoDF = 4.00;
  validador.Ambiente = taHomologacao;
  validador.tpEmis = teNormal;
  // The numeric code and the UF text are set separately and must name the same state. The row
  // uf_autorizadora_diferente changes just this number to 33 and gets 226.
  validador.CodigoUF = 35;
  validador.UF = QStringLiteral("SP");
  return validador;
}

// Rejection codes found in the error text, in order.
std::multiset<std::string> Codigos(const QString &aErros) {
  // A multiset sorts the codes, so the order in which rules ran is not compared, and a row may
  // list 902 before 851. Repeats are kept, so a rule that fires for two items counts twice.
  std::multiset<std::string> codigos;
  // Anchored to the start of each line by the multiline option, so the header line with the
  // invoice number is skipped and digits inside a message are not taken for a code. Being static,
  // it is compiled once for all rows.
  static const QRegularExpression linha(QStringLiteral("^(\\d{3})-"),
                                        QRegularExpression::MultilineOption);
  auto it = linha.globalMatch(aErros);
  while (it.hasNext())
    codigos.insert(it.next().captured(1).toStdString());
  return codigos;
}

TEST(TNFeValidarRegras, NotaLimpaPassaEDeixaLog) {
  const TNFe nfe = NotaValida();
  TNFeValidarRegras validador = Validador(nfe);
  EXPECT_TRUE(validador.Validar(kAgora)) << validador.Erros.toStdString();
  EXPECT_TRUE(validador.Erros.isEmpty());

  // The log uses CRLF between entries whatever the platform, so the split must use the same pair
  // or the anchored match on the first line would fail on a stray carriage return.
  const QStringList linhas = validador.Log().split(QStringLiteral("\r\n"));
  ASSERT_GT(linhas.size(), 3);
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d:\\d{3} - Inicio da Validação$"))
          .match(linhas.first())
          .hasMatch())
      << linhas.first().toStdString();
  // These codes appear although the invoice is accepted: the log records rules as they are
  // checked, not just those that reject.
  EXPECT_TRUE(validador.Log().contains(QStringLiteral(" - Validar: 226-")));
  EXPECT_TRUE(validador.Log().contains(QStringLiteral(" - Validar: 512-")));
  EXPECT_TRUE(validador.Log().contains(QStringLiteral(" - Validar: 610-")));
  // With no rejections, Erros is empty and the closing label is followed directly by CRLF. The
  // elapsed time is matched by shape only, since its value changes from run to run.
  EXPECT_TRUE(QRegularExpression(
                  QStringLiteral(
                      " - Fim da Validação\\. Tempo: \\d\\d:\\d\\d:\\d\\d:\\d{3}\r\nErros:\r\n$"))
                  .match(validador.Log())
                  .hasMatch())
      << validador.Log().right(80).toStdString();
}

TEST(TNFeValidarRegras, TextoDoErroComCabecalhoESufixoDoItem) {
  TNFe nfe = NotaValida();
  // One item-level and one document-level rule are broken on purpose, because only the item-level
  // message carries the [nItem: 1] suffix. The NCM is changed first, yet the emitter's 229 is
  // expected first: the output follows the order of the rules.
  nfe.Det[0].Prod.NCM = QStringLiteral("2203");
  nfe.Emit.IE.clear();
  TNFeValidarRegras validador = Validador(nfe);
  EXPECT_FALSE(validador.Validar(kAgora));
  EXPECT_EQ(
      validador.Erros,
      QStringLiteral("Erro(s) nas Regras de negócios da NF-e: 123\r\n"
                     "229-Rejeição: IE do emitente não informada\r\n"
                     "777-Rejeição: Obrigatória a informação do NCM completo [nItem: 1]\r\n"));
  // Erros already ends in CRLF, and the log adds another, so a rejected invoice's log ends with
  // two line breaks.
  EXPECT_TRUE(validador.Log().endsWith(QStringLiteral("Erros:") + validador.Erros + "\r\n"));
  // Holds the same messages as Erros but without the header and the line ends, one entry per
  // rejection.
  EXPECT_EQ(validador.Rejeicoes(),
            QStringList({QStringLiteral("229-Rejeição: IE do emitente não informada"),
                         QStringLiteral("777-Rejeição: Obrigatória a informação do NCM completo "
                                        "[nItem: 1]")}));

  // A second run starts from a clean slate.
  nfe.Emit.IE = QStringLiteral("110042490114");
  nfe.Det[0].Prod.NCM = QStringLiteral("22030000");
  // The same validator object is used again without being rebuilt, so this also proves that it
  // reads the corrected invoice rather than what it saw in the first run.
  EXPECT_TRUE(validador.Validar(kAgora)) << validador.Erros.toStdString();
  EXPECT_TRUE(validador.Rejeicoes().isEmpty());
}

// One table row: a name, a change, and the codes that change must cause.
struct TCasoRegra {
  // Becomes the test's name suffix through the lambda at the end of each suite. GoogleTest accepts
  // only ASCII letters, digits and underscores there, and names must be unique within a suite.
  const char *Nome;
  // Receives the validator as well as the invoice, because some rows change the configuration
  // (state, version, environment, emission type) and leave the document alone.
  std::function<void(TNFe &, TNFeValidarRegras &)> Alterar;
  // Empty means the invoice must pass; a code is listed once for each time it should be raised.
  std::multiset<std::string> Esperados;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TCasoRegra. Without it, a failing row would be printed as raw bytes.
void PrintTo(const TCasoRegra &aCaso, std::ostream *aSaida) {
  *aSaida << aCaso.Nome;
}

// Holds no state of its own; the seven suites below share it and the single test body.
class TRegrasTabela : public testing::TestWithParam<TCasoRegra> {};

TEST_P(TRegrasTabela, RejeicoesEsperadas) {
  TNFe nfe = NotaValida();
  TNFeValidarRegras validador = Validador(nfe);
  // Runs after the validator is bound and before Validar, so settings and document are both final
  // when the rules start.
  GetParam().Alterar(nfe, validador);
  const bool valido = validador.Validar(kAgora);
  EXPECT_EQ(Codigos(validador.Erros), GetParam().Esperados) << validador.Erros.toStdString();
  // Ties the return value to the text: Validar must return true exactly when no code is expected,
  // which catches a message without a failure or a failure without a message.
  EXPECT_EQ(valido, GetParam().Esperados.empty());
}

using N = TNFe;
using R = TNFeValidarRegras;

// The base invoice has a single item, at index 0, although its nItem is 1. Messages and the
// rastro, fuel and medicine helpers all refer to this one.
TDetCollectionItem &Item(TNFe &n) {
  return n.Det[0];
}

// Moves the recipient to RJ in full: destination flag, UF and a city whose code starts with 33.
// Changing the UF alone would leave the city in another state. The emitter stays in SP.
void Interestadual(TNFe &n) {
  n.Ide.idDest = doInterestadual;
  n.Dest.EnderDest.UF = QStringLiteral("RJ");
  n.Dest.EnderDest.cMun = 3304557;
}

// A foreign recipient needs the whole set: no CPF, a foreign identifier, UF EX and city 9999999.
// The recipient stays a non-taxpayer, since marking it as a taxpayer raises 790.
void Exterior(TNFe &n) {
  n.Ide.idDest = doExterior;
  n.Dest.CNPJCPF.clear();
  n.Dest.idEstrangeiro = QStringLiteral("A123");
  n.Dest.EnderDest.UF = QStringLiteral("EX");
  n.Dest.EnderDest.cMun = 9999999;
}

// Stores the amounts as given, consistent or not. The invoice rule wants aLiq = aOrig - aDesc, so
// 100, 10, 90 agree and 100, 10, 95 raise 902. No installment is added, and a bill without any is
// accepted.
void Fatura(TNFe &n, const char *aOrig, const char *aDesc, const char *aLiq) {
  n.Cobr.Fat.nFat = QStringLiteral("123");
  n.Cobr.Fat.vOrig = D(aOrig);
  n.Cobr.Fat.vDesc = D(aDesc);
  n.Cobr.Fat.vLiq = D(aLiq);
}

// Appends, so the order of calls is the order the due-date rule sees. aDias counts from the date
// of kAgora, which is also the issue date: -1 falls before the issue and raises 894.
void Parcela(TNFe &n, const char *aNumero, int aDias, const char *aValor) {
  TDupCollectionItem &dup = n.Cobr.Dup.New();
  dup.nDup = QString::fromLatin1(aNumero);
  dup.dVenc = TDataHora::De(kAgora.date().addDays(aDias));
  dup.vDup = D(aValor);
}

// Sets type, justification and entry time together, because a contingency document is checked for
// all of them. Rows that want one missing clear it afterwards. An aEntrada of kAgora minus 3600
// seconds coincides with the issue time.
void Contingencia(TNFe &n, TpcnTipoEmissao aTipo, const QDateTime &aEntrada) {
  n.Ide.tpEmis = aTipo;
  n.Ide.xJust = QStringLiteral("SEFAZ fora do ar por mais de uma hora");
  n.Ide.dhCont = Em(aEntrada);
}

// Turns the only item into a service. ICMS is reset and its totals cleared, while the item keeps
// its PIS 1.65 and COFINS 7.6; those amounts move from ICMSTot to ISSQNtot, or the rules behind
// 602, 603, 608 and 609 would see sums in the wrong group. The emitter's IM is still empty, so a
// row that should pass has to fill it.
void Servico(TNFe &n, int aMunicipio) {
  TDetCollectionItem &det = Item(n);
  det.Prod.NCM = QStringLiteral("00");
  det.Imposto.ICMS = TICMS();
  det.Imposto.ISSQN.cListServ = QStringLiteral("14.01");
  det.Imposto.ISSQN.vBC = D("100");
  det.Imposto.ISSQN.cMunFG = aMunicipio;
  n.Total.ICMSTot.vBC = n.Total.ICMSTot.vICMS = TDecimal();
  n.Total.ICMSTot.vPIS = n.Total.ICMSTot.vCOFINS = TDecimal();
  n.Total.ISSQNtot.vPIS = D("1.65");
  n.Total.ISSQNtot.vCOFINS = D("7.6");
}

// Both arguments are days from the date of kAgora. Lote(n, 1, 300) is made tomorrow and raises
// 877; Lote(n, -10, -20) expires ten days before it was made and raises 870.
void Lote(TNFe &n, int aFabricacao, int aValidade) {
  TrastroCollectionItem &rastro = Item(n).Prod.Rastro.New();
  rastro.nLote = QStringLiteral("L1");
  rastro.qLote = D("1");
  rastro.dFab = TDataHora::De(kAgora.date().addDays(aFabricacao));
  rastro.dVal = TDataHora::De(kAgora.date().addDays(aValidade));
}

// Adds no lot, which by itself raises 873. A lot, CFOP 5922 or an internet sale each make the same
// medicine pass.
void Medicamento(TNFe &n) {
  Item(n).Prod.med.New().cProdANVISA = QStringLiteral("1234567890123");
}

void GLP(TNFe &n, const char *aGLP, const char *aGNn, const char *aGNi) {
  TProd &prod = Item(n).Prod;
  prod.comb.cProdANP = 210203001;
  // The tax unit must be KG for this product code; with the base invoice's UN the row
  // glp_em_unidades gets 854, which would mix with the percentage check tested here.
  prod.uTrib = QStringLiteral("KG");
  prod.comb.pGLP = D(aGLP);
  prod.comb.pGNn = D(aGNn);
  prod.comb.pGNi = D(aGNi);
}

// Exempts 10 of ICMS in both the item and the total, so 795 stays quiet. With products of 100, a
// vNF of 90 (exemption deducted) and one of 100 (not deducted) are both accepted; 95 matches
// neither and raises 610.
void Desonerado(TNFe &n, const char *avNF) {
  Item(n).Imposto.ICMS.vICMSDeson = D("10");
  n.Total.ICMSTot.vICMSDeson = D("10");
  n.Total.ICMSTot.vNF = D(avNF);
  // The payment follows vNF, so a row reports on the total alone.
  n.pag[0].vPag = D(avNF);
}

// Wraps the body in a lambda without captures, so a body can use just n, r and names visible at
// file level. The codes come after the body; passing rows leave them out but keep the comma, which
// hands over an empty list. A comma in the body splits the macro argument unless it is inside
// parentheses, and braces do not protect it: Fatura(n, "100", "0", "100") is fine, while declaring
// two variables in one statement is not.
#define CASO(nome, corpo, ...)                                                                     \
  TCasoRegra {                                                                                     \
    nome,                                                                                          \
        [](N &n, R &r) {                                                                           \
          (void)n;                                                                                 \
          (void)r;                                                                                 \
          corpo;                                                                                   \
        },                                                                                         \
    {                                                                                              \
      __VA_ARGS__                                                                                  \
    }                                                                                              \
  }

INSTANTIATE_TEST_SUITE_P(
    Comuns, TRegrasTabela,
    testing::Values(
        CASO("uf_autorizadora_diferente", r.CodigoUF = 33, "226"),
        CASO("emitida_ha_31_dias", n.Ide.dEmi = Em(kAgora.addDays(-31)), "228"),
        CASO("emitida_ha_30_dias_passa", n.Ide.dEmi = Em(kAgora.addDays(-30)), ),
        CASO("emitida_daqui_a_4_minutos_passa", n.Ide.dEmi = Em(kAgora.addSecs(4 * 60)), ),
        CASO("emitida_daqui_a_6_minutos", n.Ide.dEmi = Em(kAgora.addSecs(6 * 60)), "703"),
        CASO("versao_2", r.VersaoDF = 2.00, "701", "768"),
        CASO("versao_310_com_pagamento", r.VersaoDF = 3.10, "768"),
        CASO("codigo_numerico_proibido", n.Ide.cNF = 11111111, "897"),
        CASO("codigo_numerico_igual_ao_numero", n.Ide.cNF = 123, "897")),
    [](const testing::TestParamInfo<TCasoRegra> &aInfo) { return std::string(aInfo.param.Nome); });

INSTANTIATE_TEST_SUITE_P(
    Modelo55, TRegrasTabela,
    testing::Values(
        CASO(
            "devolucao_sem_referencia",
            {
              n.Ide.finNFe = fnDevolucao;
              n.pag[0].tPag = fpSemPagamento;
            },
            "321"),
        CASO(
            "devolucao_com_chave_no_item",
            {
              n.Ide.finNFe = fnDevolucao;
              n.pag[0].tPag = fpSemPagamento;
              Item(n).DFeReferenciado.chaveAcesso = Chave(35, kCNPJEmitente, 100);
            }, ),
        CASO(
            "devolucao_paga_em_dinheiro",
            {
              n.Ide.finNFe = fnDevolucao;
              n.Ide.NFref.New().refNFe = Chave(35, kCNPJEmitente, 100);
            },
            "871"),
        CASO("saida_31_dias_adiante", n.Ide.dSaiEnt = Em(kAgora.addDays(31)), "504"),
        CASO("saida_31_dias_atras", n.Ide.dSaiEnt = Em(kAgora.addDays(-31)), "505", "506"),
        CASO("saida_antes_da_emissao", n.Ide.dSaiEnt = Em(kAgora.addSecs(-7200)), "506"),
        CASO("saida_depois_da_emissao_passa", n.Ide.dSaiEnt = Em(kAgora), ),
        CASO("danfe_nfce", n.Ide.tpImp = tiNFCe, "710"),
        CASO("danfe_mensagem_eletronica", n.Ide.tpImp = tiMsgEletronica, "710"),
        CASO("contingencia_offline", Contingencia(n, teOffLine, kAgora.addSecs(-60)), "711"),
        CASO("complementar_sem_referencia", n.Ide.finNFe = fnComplementar, "254"),
        CASO(
            "complementar_com_duas_referencias",
            {
              n.Ide.finNFe = fnComplementar;
              n.Ide.NFref.New().refNFe = Chave(35, kCNPJEmitente, 100);
              n.Ide.NFref.New().refNFe = Chave(35, kCNPJEmitente, 101);
            },
            "255"),
        CASO(
            "complementar_de_nf_de_outro_cnpj",
            {
              n.Ide.finNFe = fnComplementar;
              TRefNF &ref = n.Ide.NFref.New().RefNF;
              ref.cUF = 35;
              ref.CNPJ = QStringLiteral("11444777000161");
              ref.modelo = 1;
              ref.nNF = 10;
            },
            "269"),
        CASO(
            "complementar_de_nfe_de_outra_uf",
            {
              n.Ide.finNFe = fnComplementar;
              n.Ide.NFref.New().refNFe = Chave(33, kCNPJEmitente, 100);
            },
            "678"),
        CASO(
            "complementar_de_nfe_propria_passa",
            {
              n.Ide.finNFe = fnComplementar;
              n.Ide.NFref.New().refNFe = Chave(35, kCNPJEmitente, 100);
            }, ),
        CASO("entrega_a_domicilio", n.Ide.indPres = pcEntregaDomicilio, "794"),
        CASO("cpf_do_destinatario", n.Dest.CNPJCPF = QStringLiteral("52998224724"), "237"),
        CASO(
            "interestadual_sem_documento",
            {
              Interestadual(n);
              n.Dest.CNPJCPF.clear();
            },
            "721"),
        CASO(
            "interna_estrangeiro_nao_consumidor",
            {
              n.Dest.CNPJCPF.clear();
              n.Dest.idEstrangeiro = QStringLiteral("A123");
              n.Ide.indFinal = cfNao;
            },
            "723"),
        CASO("sem_nome_do_destinatario", n.Dest.xNome.clear(), "724"),
        CASO("sem_endereco_do_destinatario", n.Dest.EnderDest.xLgr.clear(), "726"),
        CASO("municipio_do_destinatario", n.Dest.EnderDest.cMun = 3550307, "509"),
        CASO(
            "exterior_com_uf_sp",
            {
              Exterior(n);
              n.Dest.EnderDest.UF = QStringLiteral("SP");
              n.Dest.EnderDest.cMun = 3550308;
            },
            "727"),
        CASO("exterior_passa", Exterior(n), ),
        CASO(
            "interestadual_para_ex",
            {
              Interestadual(n);
              n.Dest.EnderDest.UF = QStringLiteral("EX");
              n.Dest.EnderDest.cMun = 9999999;
            },
            "771"),
        CASO(
            "interna_outra_uf_pela_internet",
            {
              n.Dest.EnderDest.UF = QStringLiteral("RJ");
              n.Dest.EnderDest.cMun = 3304557;
              n.Ide.indPres = pcInternet;
            },
            "773"),
        CASO(
            "interna_outra_uf_presencial_passa",
            {
              n.Dest.EnderDest.UF = QStringLiteral("RJ");
              n.Dest.EnderDest.cMun = 3304557;
            }, ),
        CASO(
            "exterior_para_contribuinte",
            {
              Exterior(n);
              n.Dest.indIEDest = inContribuinte;
            },
            "790"),
        CASO("sem_pagamentos", n.pag.Clear(), "769"),
        CASO("presencial_fora_sem_referencia", n.Ide.indPres = pcPresencialForaEstabelecimento,
             "864"),
        CASO(
            "interestadual_com_veiculo",
            {
              Interestadual(n);
              n.Transp.veicTransp.placa = QStringLiteral("ABC1D23");
              n.Transp.veicTransp.UF = QStringLiteral("SP");
            },
            "868"),
        CASO(
            "interestadual_com_reboque",
            {
              Interestadual(n);
              n.Transp.Reboque.New().placa = QStringLiteral("ABC1D23");
            },
            "868"),
        CASO(
            "fatura_e_parcelas_certas",
            {
              Fatura(n, "100", "0", "100");
              Parcela(n, "001", 30, "50");
              Parcela(n, "002", 60, "50");
            }, ),
        CASO("desconto_maior_que_original", Fatura(n, "100", "120", "-20"), "895"),
        CASO("liquido_errado", Fatura(n, "100", "10", "95"), "902"),
        CASO("liquido_0_001_diferente_passa", Fatura(n, "100", "10", "90.001"), ),
        CASO(
            "parcela_sem_numero",
            {
              Fatura(n, "100", "0", "100");
              Parcela(n, "", 30, "100");
            },
            "857"),
        CASO(
            "parcela_vencida_antes_da_emissao",
            {
              Fatura(n, "100", "0", "100");
              Parcela(n, "001", -1, "100");
            },
            "894"),
        CASO(
            "parcela_antes_da_anterior",
            {
              Fatura(n, "100", "0", "100");
              Parcela(n, "001", 60, "50");
              Parcela(n, "002", 30, "50");
            },
            "867"),
        CASO(
            "parcelas_abaixo_do_liquido",
            {
              Fatura(n, "100", "0", "100");
              Parcela(n, "001", 30, "50");
              Parcela(n, "002", 60, "49.99");
            },
            "851"),
        CASO(
            "parcelas_0_001_abaixo_passa",
            {
              Fatura(n, "100", "0", "100");
              Parcela(n, "001", 30, "50");
              Parcela(n, "002", 60, "49.999");
            }, ),
        CASO(
            "parcelas_sem_liquido_contra_original_menos_desconto",
            {
              Fatura(n, "100", "10", "0");
              Parcela(n, "001", 30, "80");
            },
            "902", "851")),
    [](const testing::TestParamInfo<TCasoRegra> &aInfo) { return std::string(aInfo.param.Nome); });

// The key row replaces the last digit by (digit + 1) % 10, so it is wrong whatever the digit was;
// 9 becomes 0. The SVC rows cover the pairing of document and validator: an SVC invoice under a
// normal service raises 570, a normal invoice under an SVC service raises 713, and teSVCAN on both
// sides passes. Entry into contingency must be neither after kAgora (60 seconds ahead raises 558)
// nor too old (31 days raises 569).
INSTANTIATE_TEST_SUITE_P(
    ChaveEIdentificacao, TRegrasTabela,
    testing::Values(
        CASO(
            "digito_da_chave",
            {
              QString &id = n.infNFe.ID;
              id[id.size() - 1] = QChar(u'0' + (id.right(1).toInt() + 1) % 10);
            },
            "253"),
        CASO("chave_ausente", n.infNFe.ID.clear(), "253"),
        CASO("digito_do_municipio_do_fato_gerador", n.Ide.cMunFG = 3550307, "270"),
        CASO("fato_gerador_em_outra_uf", n.Ide.cMunFG = 3304557, "271"),
        CASO("svc_com_servico_normal", Contingencia(n, teSVCAN, kAgora.addSecs(-3600)), "570"),
        CASO("svc_configurada_nota_normal", r.tpEmis = teSVCRS, "713"),
        CASO(
            "svc_configurada_nota_svc_passa",
            {
              r.tpEmis = teSVCAN;
              Contingencia(n, teSVCAN, kAgora.addSecs(-3600));
            }, ),
        CASO("ambiente_diferente", r.Ambiente = taProducao, "252"),
        CASO(
            "avulsa_em_contingencia",
            {
              n.Ide.procEmi = peAvulsaFisco;
              Contingencia(n, teContingencia, kAgora.addSecs(-3600));
            },
            "370"),
        CASO("justificativa_em_emissao_normal",
             n.Ide.xJust = QStringLiteral("SEFAZ fora do ar por mais de uma hora"), "556"),
        CASO(
            "contingencia_sem_justificativa",
            {
              Contingencia(n, teFSDA, kAgora.addSecs(-3600));
              n.Ide.xJust.clear();
            },
            "557"),
        CASO("entrada_em_contingencia_no_futuro", Contingencia(n, teFSDA, kAgora.addSecs(60)),
             "558"),
        CASO("entrada_em_contingencia_31_dias_atras", Contingencia(n, teFSDA, kAgora.addDays(-31)),
             "569")),
    [](const testing::TestParamInfo<TCasoRegra> &aInfo) { return std::string(aInfo.param.Nome); });

// Documents are spoiled in the last digit alone, so the check digit is the sole cause. Moving the
// emitter's city to 3304557 raises 273 and also 226, because state 33 no longer matches the
// service's 35; the same city in cMunFG raises just 271. Pickup and delivery repeat one pattern
// with their own codes: EX without 9999999, wrong check digit, city from another state. In the
// last row recipient and delivery both stay in SP, which contradicts an interstate sale.
INSTANTIATE_TEST_SUITE_P(
    Partes, TRegrasTabela,
    testing::Values(
        CASO("cnpj_do_emitente", n.Emit.CNPJCPF = QStringLiteral("11222333000182"), "207"),
        CASO("digito_do_municipio_do_emitente", n.Emit.enderEmit.cMun = 3550307, "272"),
        CASO("municipio_do_emitente_em_outra_uf", n.Emit.enderEmit.cMun = 3304557, "226", "273"),
        CASO("ie_do_emitente_ausente", n.Emit.IE.clear(), "229"),
        CASO("ie_do_emitente_invalida", n.Emit.IE = QStringLiteral("110042490115"), "209"),
        CASO("cnpj_do_destinatario", n.Dest.CNPJCPF = QStringLiteral("11222333000182"), "208"),
        CASO(
            "retirada_no_exterior_sem_9999999",
            {
              n.Retirada.xLgr = QStringLiteral("RUA C");
              n.Retirada.UF = QStringLiteral("EX");
              n.Retirada.cMun = 3550308;
            },
            "513"),
        CASO(
            "retirada_digito_do_municipio",
            {
              n.Retirada.xLgr = QStringLiteral("RUA C");
              n.Retirada.UF = QStringLiteral("SP");
              n.Retirada.cMun = 3550307;
            },
            "276"),
        CASO(
            "retirada_municipio_de_outra_uf",
            {
              n.Retirada.xLgr = QStringLiteral("RUA C");
              n.Retirada.UF = QStringLiteral("RJ");
              n.Retirada.cMun = 3550308;
            },
            "277"),
        CASO(
            "entrega_no_exterior_sem_9999999",
            {
              n.Entrega.xLgr = QStringLiteral("RUA C");
              n.Entrega.UF = QStringLiteral("EX");
              n.Entrega.cMun = 3550308;
            },
            "515"),
        CASO(
            "entrega_digito_do_municipio",
            {
              n.Entrega.xLgr = QStringLiteral("RUA C");
              n.Entrega.UF = QStringLiteral("SP");
              n.Entrega.cMun = 3550307;
            },
            "278"),
        CASO(
            "entrega_municipio_de_outra_uf",
            {
              n.Entrega.xLgr = QStringLiteral("RUA C");
              n.Entrega.UF = QStringLiteral("RJ");
              n.Entrega.cMun = 3550308;
            },
            "279"),
        CASO("cnpj_do_transportador",
             n.Transp.Transporta.CNPJCPF = QStringLiteral("11222333000182"), "542"),
        CASO("cpf_do_transportador", n.Transp.Transporta.CNPJCPF = QStringLiteral("52998224724"),
             "543"),
        CASO("ie_do_transportador_sem_uf", n.Transp.Transporta.IE = QStringLiteral("110042490114"),
             "559"),
        CASO(
            "ie_do_transportador_invalida",
            {
              n.Transp.Transporta.IE = QStringLiteral("110042490114");
              n.Transp.Transporta.UF = QStringLiteral("MG");
            },
            "544"),
        CASO(
            "transportador_isento_passa",
            {
              n.Transp.Transporta.CNPJCPF = QStringLiteral("11444777000161");
              n.Transp.Transporta.IE = QStringLiteral("ISENTO");
              n.Transp.Transporta.UF = QStringLiteral("MG");
            }, ),
        CASO("cpf_autorizado_para_download", n.autXML.New().CNPJCPF = QStringLiteral("52998224724"),
             "325"),
        CASO("cnpj_autorizado_para_download",
             n.autXML.New().CNPJCPF = QStringLiteral("11222333000182"), "323"),
        CASO(
            "interestadual_destino_e_entrega_na_uf_do_emitente",
            {
              n.Ide.idDest = doInterestadual;
              n.Entrega.xLgr = QStringLiteral("RUA C");
              n.Entrega.UF = QStringLiteral("SP");
              n.Entrega.cMun = 3550308;
            },
            "772")),
    [](const testing::TestParamInfo<TCasoRegra> &aInfo) { return std::string(aInfo.param.Nome); });

// The ICMS rows change the total along with the item so that 532 stays quiet. Setting both GTIN
// fields yields a code for each: 7891000001234 fails the check digit (611, 612), while
// 1400000000007 has a correct one, 1 + 4x3 = 13 plus 7 = 20, and fails on its prefix alone (882,
// 884). Empty fields give a single 889. The LPG shares must add up to 100: 60+30+9 = 99 raises
// 855, 60+30+10 passes.
INSTANTIATE_TEST_SUITE_P(
    Itens, TRegrasTabela,
    testing::Values(
        CASO("ncm_incompleto", Item(n).Prod.NCM = QStringLiteral("2203"), "777"),
        CASO("ncm_00_passa", Item(n).Prod.NCM = QStringLiteral("00"), ),
        CASO(
            "icms_diferente_de_bc_vezes_aliquota",
            {
              Item(n).Imposto.ICMS.vICMS = D("18.02");
              n.Total.ICMSTot.vICMS = D("18.02");
            },
            "528"),
        CASO(
            "icms_0_01_diferente_passa",
            {
              Item(n).Imposto.ICMS.vICMS = D("18.01");
              n.Total.ICMSTot.vICMS = D("18.01");
            }, ),
        CASO("isencao_suframa_sem_inscricao", Item(n).Imposto.ICMS.motDesICMS = mdiSuframa, "625"),
        CASO("servico_sem_inscricao_municipal_e_municipio_errado", Servico(n, 3550307), "530",
             "287"),
        CASO(
            "servico_completo_passa",
            {
              Servico(n, 3550308);
              n.Emit.IM = QStringLiteral("12345");
            }, ),
        CASO("gtin_invalido",
             Item(n).Prod.cEAN = Item(n).Prod.cEANTrib = QStringLiteral("7891000001234"), "611",
             "612"),
        CASO("gtin_com_prefixo_invalido",
             Item(n).Prod.cEAN = Item(n).Prod.cEANTrib = QStringLiteral("1400000000007"), "882",
             "884"),
        CASO("gtin_sem_gtin_tributavel", Item(n).Prod.cEANTrib = QStringLiteral("SEM GTIN"), "885"),
        CASO("gtin_tributavel_sem_gtin", Item(n).Prod.cEAN = QStringLiteral("SEM GTIN"), "886"),
        CASO("sem_gtin_passa",
             Item(n).Prod.cEAN = Item(n).Prod.cEANTrib = QStringLiteral("SEM GTIN"), ),
        CASO("gtin_vazio", Item(n).Prod.cEAN = Item(n).Prod.cEANTrib = QString(), "889"),
        CASO("escala_nao_relevante_sem_fabricante", Item(n).Prod.indEscala = ieNaoRelevante, "879"),
        CASO("cnpj_do_fabricante", Item(n).Prod.CNPJFab = QStringLiteral("00000000000000"), "489"),
        CASO(
            "glp_em_unidades",
            {
              Item(n).Prod.comb.cProdANP = 210203001;
              Item(n).Prod.comb.descANP = QStringLiteral("GLP");
            },
            "854"),
        CASO("fabricado_amanha", Lote(n, 1, 300), "877"),
        CASO("validade_antes_da_fabricacao", Lote(n, -10, -20), "870"),
        CASO("medicamento_sem_rastro", Medicamento(n), "873"),
        CASO(
            "medicamento_com_rastro_passa",
            {
              Medicamento(n);
              Lote(n, -10, 300);
            }, ),
        CASO(
            "medicamento_cfop_sem_rastro_passa",
            {
              Medicamento(n);
              Item(n).Prod.CFOP = QStringLiteral("5922");
            }, ),
        CASO(
            "medicamento_pela_internet_passa",
            {
              Medicamento(n);
              n.Ide.indPres = pcInternet;
            }, ),
        CASO("percentual_glp_em_outro_produto", Item(n).Prod.comb.pGLP = D("50"), "461"),
        CASO("percentuais_glp_somam_99", GLP(n, "60", "30", "9"), "855"),
        CASO("percentuais_glp_somam_100_passa", GLP(n, "60", "30", "10"), )),
    [](const testing::TestParamInfo<TCasoRegra> &aInfo) { return std::string(aInfo.param.Nome); });

// Most single-line rows alter one total and expect only that field's code. A changed freight total
// does not add 610, so vNF is checked against the items, not the other totals. Tolerances differ:
// vBC may be off by 0.001, vProd may not be off by 0.002, and vNF passes at 100.009 but fails at
// 100.01. The second item gives 100+10+2-3+1 = 110. ST of 3 calls for 103, except with tpOP 2,
// where 100 stands. CFOP 3102 skips the check, so 150 passes.
INSTANTIATE_TEST_SUITE_P(
    Totais, TRegrasTabela,
    testing::Values(CASO("bc_icms", n.Total.ICMSTot.vBC = D("100.01"), "531"),
                    CASO("bc_icms_0_001_diferente_passa", n.Total.ICMSTot.vBC = D("100.001"), ),
                    CASO("icms", n.Total.ICMSTot.vICMS = D("17.99"), "532"),
                    CASO("icms_desonerado", n.Total.ICMSTot.vICMSDeson = D("1"), "795"),
                    CASO("bc_st", n.Total.ICMSTot.vBCST = D("1"), "533"),
                    CASO("st", n.Total.ICMSTot.vST = D("1"), "534"),
                    CASO("produtos", n.Total.ICMSTot.vProd = D("100.002"), "564"),
                    CASO("frete", n.Total.ICMSTot.vFrete = D("1"), "535"),
                    CASO("seguro", n.Total.ICMSTot.vSeg = D("1"), "536"),
                    CASO("desconto", n.Total.ICMSTot.vDesc = D("1"), "537"),
                    CASO("ii", n.Total.ICMSTot.vII = D("1"), "601"),
                    CASO("ipi", n.Total.ICMSTot.vIPI = D("1"), "538"),
                    CASO("pis", n.Total.ICMSTot.vPIS = D("1.66"), "602"),
                    CASO("cofins", n.Total.ICMSTot.vCOFINS = D("7.61"), "603"),
                    CASO("outros", n.Total.ICMSTot.vOutro = D("1"), "604"),
                    CASO("pis_issqn", n.Total.ISSQNtot.vPIS = D("1"), "608"),
                    CASO("cofins_issqn", n.Total.ISSQNtot.vCOFINS = D("1"), "609"),
                    CASO("fcp", n.Total.ICMSTot.vFCP = D("1"), "861"),
                    CASO("fcp_st", n.Total.ICMSTot.vFCPST = D("1"), "862"),
                    CASO("fcp_st_retido", n.Total.ICMSTot.vFCPSTRet = D("1"), "859"),
                    CASO("ipi_devolvido", n.Total.ICMSTot.vIPIDevol = D("1"), "863"),
                    CASO("tributos_aproximados", n.Total.ICMSTot.vTotTrib = D("29"), "685"),
                    CASO("produto_sem_indicador_de_total", Item(n).Prod.IndTot = itNaoSomaTotalNFe,
                         "564", "610"),
                    // Freight, insurance, discount and other expenses count on every item;
                    // only vProd leaves out an item outside the total.
                    CASO(
                        "item_fora_do_total_com_frete_seguro_desconto_e_outros_passa",
                        {
                          TDetCollectionItem fora = Item(n);
                          fora.Prod.nItem = 2;
                          fora.Prod.IndTot = itNaoSomaTotalNFe;
                          fora.Prod.vProd = D("50");
                          fora.Prod.vFrete = D("10");
                          fora.Prod.vSeg = D("2");
                          fora.Prod.vDesc = D("3");
                          fora.Prod.vOutro = D("1");
                          fora.Imposto = TImposto();
                          n.Det.Add(fora);
                          TICMSTot &tot = n.Total.ICMSTot;
                          tot.vFrete = D("10");
                          tot.vSeg = D("2");
                          tot.vDesc = D("3");
                          tot.vOutro = D("1");
                          tot.vNF = D("110");
                          n.pag[0].vPag = D("110");
                        }, ),
                    CASO(
                        "total_da_nota_0_01_acima",
                        {
                          n.Total.ICMSTot.vNF = D("100.01");
                          n.pag[0].vPag = D("100.01");
                        },
                        "610"),
                    CASO(
                        "total_da_nota_0_009_acima_passa",
                        {
                          n.Total.ICMSTot.vNF = D("100.009");
                          n.pag[0].vPag = D("100.009");
                        }, ),
                    CASO(
                        "total_com_frete_st_ipi_e_desconto_passa",
                        {
                          TDetCollectionItem &det = Item(n);
                          det.Prod.vFrete = D("10");
                          det.Prod.vDesc = D("5");
                          det.Imposto.ICMS.vICMSST = D("3");
                          det.Imposto.IPI.vIPI = D("2");
                          det.Imposto.PISST.vPIS = D("1");
                          det.Imposto.PISST.indSomaPISST = tieSim;
                          TICMSTot &tot = n.Total.ICMSTot;
                          tot.vFrete = D("10");
                          tot.vDesc = D("5");
                          tot.vST = D("3");
                          tot.vIPI = D("2");
                          tot.vNF = D("111");
                          n.pag[0].vPag = D("111");
                        }, ),
                    CASO(
                        "pis_st_fora_do_total_nao_soma",
                        {
                          Item(n).Imposto.PISST.vPIS = D("1");
                          n.Total.ICMSTot.vNF = D("101");
                          n.pag[0].vPag = D("101");
                        },
                        "610"),
                    CASO(
                        "faturamento_direto_deixa_st_de_fora",
                        {
                          Item(n).Prod.veicProd.tpOP = QStringLiteral("2");
                          Item(n).Imposto.ICMS.vICMSST = D("3");
                          n.Total.ICMSTot.vST = D("3");
                        }, ),
                    CASO(
                        "st_fora_do_total_da_nota",
                        {
                          Item(n).Imposto.ICMS.vICMSST = D("3");
                          n.Total.ICMSTot.vST = D("3");
                        },
                        "610"),
                    CASO("desonerado_abatido_passa", Desonerado(n, "90"), ),
                    CASO("desonerado_nao_abatido_passa", Desonerado(n, "100"), ),
                    CASO("desonerado_pela_metade", Desonerado(n, "95"), "610"),
                    CASO(
                        "importacao_sem_conferencia_do_total",
                        {
                          Item(n).Prod.CFOP = QStringLiteral("3102");
                          n.Total.ICMSTot.vNF = D("150");
                          n.pag[0].vPag = D("150");
                        }, )),
    [](const testing::TestParamInfo<TCasoRegra> &aInfo) { return std::string(aInfo.param.Nome); });

// vNF stays at 100 in these rows. Paying 150 without change raises 866, change of 40 raises 869,
// and 50 passes because 150 - 100 = 50. Paying less than the total is accepted, so there is no
// rule here that the payments must cover vNF.
INSTANTIATE_TEST_SUITE_P(
    Pagamentos, TRegrasTabela,
    testing::Values(CASO("pagamento_maior_sem_troco", n.pag[0].vPag = D("150"), "866"),
                    CASO(
                        "troco_errado",
                        {
                          n.pag[0].vPag = D("150");
                          n.pag.vTroco = D("40");
                        },
                        "869"),
                    CASO(
                        "troco_certo_passa",
                        {
                          n.pag[0].vPag = D("150");
                          n.pag.vTroco = D("50");
                        }, ),
                    CASO("pagamento_menor_passa", n.pag[0].vPag = D("50"), )),
    [](const testing::TestParamInfo<TCasoRegra> &aInfo) { return std::string(aInfo.param.Nome); });

} // namespace
