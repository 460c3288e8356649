// The SEFAZ stand-in over real TLS with client certificates, driven by hand-built SOAP
// messages signed directly with xmlsec: the answers it gives, the checks it makes and the
// faults it can be told to show.
#include "tests/tools/sefaz-sim/ApoioSefazSim.h"

#include <QDateTime>
#include <QSettings>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <gtest/gtest.h>

namespace {

const std::string kNs = "xmlns=\"http://www.portalfiscal.inf.br/nfe\"";

// aTpAmb is independent of the environment in the URL, so a test can make the two disagree.
std::string Status(const std::string &aTpAmb = "2") {
  return "<consStatServ " + kNs + " versao=\"4.00\"><tpAmb>" + aTpAmb +
         "</tpAmb><cUF>35</cUF><xServ>STATUS</xServ></consStatServ>";
}

// Documents are joined as plain text, so signed ones enter unchanged; parsing and writing them
// again could alter what was signed.
std::string Lote(const std::vector<std::string> &aNotas, bool aSincrono) {
  std::string r = "<enviNFe " + kNs + " versao=\"4.00\"><idLote>1</idLote><indSinc>" +
                  (aSincrono ? "1" : "0") + "</indSinc>";
  for (const auto &n : aNotas)
    r += n;
  return r + "</enviNFe>";
}

std::string ConsSit(const std::string &aChave) {
  return "<consSitNFe " + kNs + " versao=\"4.00\"><tpAmb>2</tpAmb><xServ>CONSULTAR</xServ><chNFe>" +
         aChave + "</chNFe></consSitNFe>";
}

std::string ConsReci(const std::string &aRecibo) {
  return "<consReciNFe " + kNs + " versao=\"4.00\"><tpAmb>2</tpAmb><nRec>" + aRecibo +
         "</nRec></consReciNFe>";
}

// Shifts UTC by three hours and writes the matching fixed offset, so the machine's time zone has
// no effect: 18:30 UTC becomes 15:30 with -03:00.
std::string Agora() {
  return QDateTime::currentDateTimeUtc()
             .addSecs(-3 * 3600)
             .toString("yyyy-MM-ddTHH:mm:ss")
             .toStdString() +
         "-03:00";
}

// The Id repeats type, key and sequence, which the body carries again as fields. It takes 2 + 6 +
// 44 + 2 = 54 characters. Any type other than 110111 is described as a correction letter.
std::string Evento(const TCertificadosTeste &aCerts, const std::string &aChave,
                   const std::string &aTipo, int aSeq, const std::string &aDetalhe) {
  char id[80];
  std::snprintf(id, sizeof id, "ID%s%s%02d", aTipo.c_str(), aChave.c_str(), aSeq);
  std::string desc = aTipo == "110111" ? "Cancelamento" : "Carta de Correcao";
  std::string ev =
      "<evento " + kNs + " versao=\"1.00\"><infEvento Id=\"" + id +
      "\"><cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>" + aCerts.Cnpj + "</CNPJ><chNFe>" + aChave +
      "</chNFe><dhEvento>" + Agora() + "</dhEvento><tpEvento>" + aTipo + "</tpEvento><nSeqEvento>" +
      std::to_string(aSeq) +
      "</nSeqEvento><verEvento>1.00</verEvento><detEvento versao=\"1.00\"><descEvento>" + desc +
      "</descEvento>" + aDetalhe + "</detEvento></infEvento></evento>";
  // Each event is signed on its own, before LoteEventos joins it with others, which is why evento
  // declares the namespace itself.
  return AssinarXml(ev, "evento", "infEvento", aCerts.ClienteChave, aCerts.Cliente);
}

// The sequence is fixed at 1, so cancelling the same key twice sends a duplicate event.
std::string Cancelamento(const TCertificadosTeste &aCerts, const std::string &aChave,
                         const std::string &aProt) {
  return Evento(aCerts, aChave, "110111", 1,
                "<nProt>" + aProt + "</nProt><xJust>Pedido cancelado pelo cliente</xJust>");
}

// aSeq goes into the Id, the sequence field and the correction text, so letters for one key differ
// in content too.
std::string Cce(const TCertificadosTeste &aCerts, const std::string &aChave, int aSeq) {
  return Evento(aCerts, aChave, "110110", aSeq,
                "<xCorrecao>Correcao do endereco de entrega numero " + std::to_string(aSeq) +
                    "</xCorrecao><xCondUso>A Carta de Correcao e disciplinada pelo paragrafo "
                    "1o-A do art. 7o do Convenio S/N, de 15 de dezembro de 1970 e pode ser "
                    "utilizada para regularizacao de erro ocorrido na emissao de documento "
                    "fiscal, desde que o erro nao esteja relacionado com: I - as variaveis que "
                    "determinam o valor do imposto tais como: base de calculo, aliquota, "
                    "diferenca de preco, quantidade, valor da operacao ou da prestacao; II - a "
                    "correcao de dados cadastrais que implique mudanca do remetente ou do "
                    "destinatario; III - a data de emissao ou de saida.</xCondUso>");
}

// The batch itself carries no signature; only the events in it do.
std::string LoteEventos(const std::vector<std::string> &aEventos) {
  std::string r = "<envEvento " + kNs + " versao=\"1.00\"><idLote>7</idLote>";
  for (const auto &e : aEventos)
    r += e;
  return r + "</envEvento>";
}

// The Id packs state and year, CNPJ, model, series and both ends of the range. For 10 to 12 it
// ends in 55007000000010000000012. Series 7 keeps these ranges apart from NFeTeste documents,
// which use series 1 by default.
std::string Inutilizacao(const TCertificadosTeste &aCerts, int aIni, int aFim) {
  char id[80];
  std::snprintf(id, sizeof id, "ID3526%s55%03d%09d%09d", aCerts.Cnpj.c_str(), 7, aIni, aFim);
  std::string inut = "<inutNFe " + kNs + " versao=\"4.00\"><infInut Id=\"" + id +
                     "\"><tpAmb>2</tpAmb><xServ>INUTILIZAR</xServ><cUF>35</cUF><ano>26</ano>"
                     "<CNPJ>" +
                     aCerts.Cnpj + "</CNPJ><mod>55</mod><serie>7</serie><nNFIni>" +
                     std::to_string(aIni) + "</nNFIni><nNFFin>" + std::to_string(aFim) +
                     "</nNFFin><xJust>Numeracao pulada por falha no sistema</xJust></infInut>"
                     "</inutNFe>";
  return AssinarXml(inut, "inutNFe", "infInut", aCerts.ClienteChave, aCerts.Cliente);
}

// One simulator serves the whole suite, since generating keys and starting a process for each test
// would be slow. State is therefore shared, and SetUp clears it before each test so that order
// does not matter.
class SefazSim : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    fSim = new TSimuladorTeste();
    // Only the result is stored here; SetUp asserts it, so each test reports the reason when the
    // start failed.
    fIniciou = fSim->Iniciar();
  }
  static void TearDownTestSuite() {
    // Deleting the object stops the process and removes its temporary folder.
    delete fSim;
    fSim = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(fIniciou) << fSim->Falha().toStdString();
    // A failed assertion here makes googletest skip the test body, so no test runs on leftover
    // state.
    ASSERT_EQ(fSim->Controle("acao=limpar"), "ok\n");
  }
  // Addresses the SP authorizer; tests for others call Post directly. aServico is the key in the
  // URL and aWsdl the name inside the envelope, and the two can differ even in letter case.
  TRespostaTeste Enviar(const std::string &aServico, const std::string &aWsdl,
                        const std::string &aMensagem, const std::string &aAmb = "H") {
    return fSim->Post(fSim->Url("SP", aAmb, aServico), EnvelopeSoap(aWsdl, aMensagem));
  }
  TRespostaTeste Autorizar(const std::vector<std::string> &aNotas, bool aSincrono) {
    return Enviar("NFeAutorizacao", "NFeAutorizacao4", Lote(aNotas, aSincrono));
  }
  TRespostaTeste Consultar(const std::string &aChave) {
    return Enviar("NfeConsultaProtocolo", "NFeConsultaProtocolo4", ConsSit(aChave));
  }
  TRespostaTeste Eventos(const std::vector<std::string> &aEventos) {
    return Enviar("RecepcaoEvento", "NFeRecepcaoEvento4", LoteEventos(aEventos));
  }
  const TCertificadosTeste &Certs() { return fSim->Certificados(); }

  static TSimuladorTeste *fSim;
  static bool fIniciou;
};
TSimuladorTeste *SefazSim::fSim = nullptr;
bool SefazSim::fIniciou = false;

// Checks the normal answer and its schema, then repeats the call without a client certificate. The
// refusal must happen at connection level: a curl error and no HTTP status at all.
TEST_F(SefazSim, StatusAnswersOverMutualTlsAndRefusesAClientWithoutCertificate) {
  auto r = Enviar("NfeStatusServico", "NFeStatusServico4", Status());
  ASSERT_EQ(r.CodigoCurl, 0) << r.Erro;
  EXPECT_EQ(r.StatusHttp, 200);
  EXPECT_EQ(ValorTag(r.Corpo, "cStat"), "107");
  EXPECT_EQ(ValorTag(r.Corpo, "cUF"), "35");
  EXPECT_EQ(ErrosEsquema(r.Corpo, "retConsStatServ", "retConsStatServ_v4.00.xsd"), "");

  // The last argument leaves the client certificate out; everything else equals the accepted call.
  auto semCert = fSim->Post(fSim->Url("SP", "H", "NfeStatusServico"),
                            EnvelopeSoap("NFeStatusServico4", Status()), 5000, false);
  EXPECT_NE(semCert.CodigoCurl, 0);
  EXPECT_EQ(semCert.StatusHttp, 0);
}

// Samples six sections across both models and both environments and checks that each points at
// this run's port.
TEST_F(SefazSim, EndpointTableCoversEveryStateAndAuthorizerOfBothModels) {
  QSettings ini(fSim->Servicos(), QSettings::IniFormat);
  for (const char *secao :
       {"NFe_SP_P", "NFe_AC_H", "NFe_SVRS_H", "NFe_SVC-AN_P", "NFe_AN_H", "NFCe_MG_P"}) {
    QString url = ini.value(QString("%1/NFeAutorizacao_4.00").arg(secao)).toString();
    EXPECT_TRUE(url.startsWith(QString("https://127.0.0.1:%1/").arg(fSim->Porta()))) << secao;
  }
  // Takes the address from the table itself instead of Url, which proves that the published entry
  // is really served.
  auto r = fSim->Post(ini.value("NFe_SVRS_H/NfeStatusServico_4.00").toString().toStdString(),
                      EnvelopeSoap("NFeStatusServico4", Status()));
  EXPECT_EQ(ValorTag(r.Corpo, "cStat"), "107");
}

// A reply carries two levels of status: the first cStat in the text is the batch's (104), while
// the document's own (100) sits inside protNFe and needs a nested ValorTag.
TEST_F(SefazSim, SynchronousBatchAuthorizesAndRemembersTheDocument) {
  std::string chave;
  std::string nfe = NFeTeste(Certs(), 101, 11110101, &chave);
  auto r = Autorizar({nfe}, true);
  ASSERT_EQ(r.CodigoCurl, 0) << r.Erro;
  EXPECT_EQ(ErrosEsquema(r.Corpo, "retEnviNFe", "retEnviNFe_v4.00.xsd"), "");
  EXPECT_EQ(ValorTag(r.Corpo, "cStat"), "104");
  std::string prot = ValorTag(r.Corpo, "protNFe");
  EXPECT_EQ(ValorTag(prot, "cStat"), "100");
  EXPECT_EQ(ValorTag(prot, "chNFe"), chave);
  EXPECT_EQ(ValorTag(prot, "nProt").size(), 15u);
  // The protocol must echo the digest of the very document that was sent.
  EXPECT_EQ(ValorTag(prot, "digVal"), ValorTag(nfe, "DigestValue"));

  auto sit = Consultar(chave);
  EXPECT_EQ(ErrosEsquema(sit.Corpo, "retConsSitNFe", "retConsSitNFe_v4.00.xsd"), "");
  EXPECT_EQ(ValorTag(sit.Corpo, "cStat"), "100");
  // An equal protocol number shows that the query found the stored authorization and did not issue
  // a new one.
  EXPECT_EQ(ValorTag(sit.Corpo, "nProt"), ValorTag(prot, "nProt"));

  // The same key again, and the same number under another key.
  EXPECT_EQ(ValorTag(ValorTag(Autorizar({nfe}, true).Corpo, "protNFe"), "cStat"), "204");
  // Same series and number with another random code gives a different key, so the answer is 539
  // for the number and not 204 for the key.
  std::string outra = NFeTeste(Certs(), 101, 22220202, nullptr);
  EXPECT_EQ(ValorTag(ValorTag(Autorizar({outra}, true).Corpo, "protNFe"), "cStat"), "539");
}

// A single document sent asynchronously is refused with 452, so the main flow uses two. That batch
// returns 103 and a receipt, and the receipt is then polled for the result.
TEST_F(SefazSim, AsynchronousBatchIsPolledUntilProcessed) {
  EXPECT_EQ(ValorTag(Autorizar({NFeTeste(Certs(), 201, 201, nullptr)}, false).Corpo, "cStat"),
            "452");

  std::string k1, k2;
  auto r = Autorizar({NFeTeste(Certs(), 202, 202, &k1), NFeTeste(Certs(), 203, 203, &k2)}, false);
  EXPECT_EQ(ErrosEsquema(r.Corpo, "retEnviNFe", "retEnviNFe_v4.00.xsd"), "");
  ASSERT_EQ(ValorTag(r.Corpo, "cStat"), "103");
  std::string recibo = ValorTag(r.Corpo, "nRec");
  ASSERT_EQ(recibo.size(), 15u);

  // Makes the next two polls answer "still processing", so the three polls below must give 105,
  // 105 and then 104.
  fSim->Controle("acao=processando&vezes=2");
  std::vector<std::string> situacoes;
  std::string ultima;
  for (int i = 0; i < 3; ++i) {
    ultima = Enviar("NFeRetAutorizacao", "NFeRetAutorizacao4", ConsReci(recibo)).Corpo;
    situacoes.push_back(ValorTag(ultima, "cStat"));
  }
  EXPECT_EQ(situacoes, (std::vector<std::string>{"105", "105", "104"}));
  EXPECT_EQ(ErrosEsquema(ultima, "retConsReciNFe", "retConsReciNFe_v4.00.xsd"), "");
  // The final reply must carry results for both documents of the batch.
  EXPECT_NE(ultima.find(k1), std::string::npos);
  EXPECT_NE(ultima.find(k2), std::string::npos);
  // Counted before the query for the unknown receipt below, which would raise the number to 4.
  EXPECT_EQ(fSim->Contagem("NFeRetAutorizacao"), 3);

  auto desconhecido =
      Enviar("NFeRetAutorizacao", "NFeRetAutorizacao4", ConsReci("351000000999999"));
  EXPECT_EQ(ValorTag(desconhecido.Corpo, "cStat"), "106");
  // Makes a request that asked for a synchronous answer receive a receipt instead, a case that
  // clients have to handle.
  fSim->Controle("acao=sincrono-103");
  auto sinc = Autorizar({NFeTeste(Certs(), 204, 204, nullptr)}, true);
  EXPECT_EQ(ValorTag(sinc.Corpo, "cStat"), "103");
  EXPECT_EQ(ValorTag(sinc.Corpo, "nRec").size(), 15u);
}

// Each row breaks one rule and names the code expected for it. Raiz tells in which element the
// cStat is read, since batch and document rejections appear at different levels.
TEST_F(SefazSim, RejectsWhatARealAuthorizerRejectsFirst) {
  std::string chave;
  std::string nfe = NFeTeste(Certs(), 301, 301, &chave);
  std::string adulterada = nfe;
  // Both strings have 12 characters and the text stays valid for the schema, so only the digest
  // stops matching and 297 is expected.
  adulterada.replace(adulterada.find("<natOp>VENDA"), 12, "<natOp>TROCA");
  std::string semSchema = nfe;
  // Renaming both tags keeps the XML well formed but unknown to the schema. The edit also breaks
  // the signature, so expecting 225 shows that the schema is judged first.
  semSchema.replace(semSchema.find("<natOp>"), 7, "<natOpX>");
  semSchema.replace(semSchema.find("</natOp>"), 8, "</natOpX>");
  // Adding one modulo 10 always gives another digit, with 9 turning into 0, so the key keeps its
  // length and fails on the check digit alone.
  std::string chaveRuim = chave.substr(0, 43) + std::to_string((chave[43] - '0' + 1) % 10);
  struct TCaso {
    const char *Nome;
    std::string Servico, Wsdl, Mensagem, Ambiente, Raiz, CStat;
  } casos[] = {
      {"assinatura adulterada", "NFeAutorizacao", "NFeAutorizacao4", Lote({adulterada}, true), "H",
       "retEnviNFe", "297"},
      {"lote fora do schema", "NFeAutorizacao", "NFeAutorizacao4", Lote({semSchema}, true), "H",
       "retEnviNFe", "225"},
      {"nota de homologacao em producao", "NFeAutorizacao", "NFeAutorizacao4", Lote({nfe}, true),
       "P", "protNFe", "252"},
      {"status fora do schema", "NfeStatusServico", "NFeStatusServico4",
       "<consStatServ " + kNs + " versao=\"4.00\"><tpAmb>2</tpAmb></consStatServ>", "H",
       "retConsStatServ", "215"},
      {"consulta com digito errado", "NfeConsultaProtocolo", "NFeConsultaProtocolo4",
       ConsSit(chaveRuim), "H", "retConsSitNFe", "236"},
      {"chave desconhecida", "NfeConsultaProtocolo", "NFeConsultaProtocolo4", ConsSit(chave), "H",
       "retConsSitNFe", "217"},
      {"status de homologacao em producao", "NfeStatusServico", "NFeStatusServico4", Status("2"),
       "P", "retConsStatServ", "252"},
  };
  for (const auto &c : casos) {
    auto r = Enviar(c.Servico, c.Wsdl, c.Mensagem, c.Ambiente);
    // Business rejections are ordinary replies with HTTP 200; only the SOAP errors further down
    // use 500.
    EXPECT_EQ(r.StatusHttp, 200) << c.Nome;
    EXPECT_EQ(ValorTag(ValorTag(r.Corpo, c.Raiz), "cStat"), c.CStat) << c.Nome << "\n" << r.Corpo;
  }

  // An envelope in the SOAP 1.1 namespace must be answered with a Fault.
  auto soap11 = fSim->Post(fSim->Url("SP", "H", "NfeStatusServico"),
                           "<Envelope xmlns=\"http://schemas.xmlsoap.org/soap/envelope/\"><Body/>"
                           "</Envelope>");
  EXPECT_EQ(soap11.StatusHttp, 500);
  EXPECT_NE(soap11.Corpo.find("Fault"), std::string::npos);
  // The URL names the status service while the envelope names authorization, and the mismatch must
  // be refused.
  auto servicoErrado = fSim->Post(fSim->Url("SP", "H", "NfeStatusServico"),
                                  EnvelopeSoap("NFeAutorizacao4", Status()));
  EXPECT_EQ(servicoErrado.StatusHttp, 500);
}

// The order of steps matters: letters are accepted only while the document is authorized, so they
// come before the cancellation, and the refusals that depend on it come after.
TEST_F(SefazSim, CancellationAndCorrectionLettersFollowTheirRules) {
  std::string chave;
  auto aut = Autorizar({NFeTeste(Certs(), 401, 401, &chave)}, true);
  std::string prot = ValorTag(ValorTag(aut.Corpo, "protNFe"), "nProt");
  ASSERT_EQ(prot.size(), 15u);

  auto cce1 = Eventos({Cce(Certs(), chave, 1)});
  EXPECT_EQ(ErrosEsquema(cce1.Corpo, "retEnvEvento", "retEnvEvento_v1.00.xsd"), "");
  EXPECT_EQ(ValorTag(cce1.Corpo, "cStat"), "128");
  EXPECT_EQ(ValorTag(ValorTag(cce1.Corpo, "retEvento"), "cStat"), "135");
  // Two letters in one batch: sequence 2 is new, sequence 1 is repeated.
  auto lote = Eventos({Cce(Certs(), chave, 2), Cce(Certs(), chave, 1)});
  // ValorTag sees only the first match, so the second result is reached by cutting the text.
  // Searching from offset 1 skips the tag at position 0.
  std::string rets = lote.Corpo.substr(lote.Corpo.find("<retEvento"));
  std::string segundo = rets.substr(rets.find("<retEvento", 1));
  EXPECT_EQ(ValorTag(rets, "cStat"), "135");
  EXPECT_EQ(ValorTag(segundo, "cStat"), "573");

  // The protocol has the right length but was not issued for this document. The 222 must leave the
  // document authorized, or the real cancellation next would fail.
  auto protErrado = Eventos({Cancelamento(Certs(), chave, "135260000099999")});
  EXPECT_EQ(ValorTag(ValorTag(protErrado.Corpo, "retEvento"), "cStat"), "222");
  auto canc = Eventos({Cancelamento(Certs(), chave, prot)});
  std::string ret = ValorTag(canc.Corpo, "retEvento");
  EXPECT_EQ(ValorTag(ret, "cStat"), "135");
  EXPECT_EQ(ValorTag(ret, "nProt").size(), 15u);

  auto sit = Consultar(chave);
  EXPECT_EQ(ValorTag(sit.Corpo, "cStat"), "101");
  EXPECT_EQ(ErrosEsquema(sit.Corpo, "retConsSitNFe", "retConsSitNFe_v4.00.xsd"), "");
  // The query reply also carries the registered events; the first one is validated on its own.
  EXPECT_EQ(ErrosEsquema(sit.Corpo, "procEventoNFe", "procEventoNFe_v1.00.xsd"), "");

  EXPECT_EQ(ValorTag(ValorTag(Eventos({Cce(Certs(), chave, 3)}).Corpo, "retEvento"), "cStat"),
            "218");
  // Repeating the cancellation sends the same type, key and sequence, so it is expected to fail as
  // a duplicate (573), unlike the new letter above (218).
  EXPECT_EQ(
      ValorTag(ValorTag(Eventos({Cancelamento(Certs(), chave, prot)}).Corpo, "retEvento"), "cStat"),
      "573");
  std::string desconhecida;
  // Called only to obtain a well-formed key; the document is never sent, so the event refers to
  // something unknown.
  NFeTeste(Certs(), 402, 402, &desconhecida);
  EXPECT_EQ(
      ValorTag(ValorTag(Eventos({Cce(Certs(), desconhecida, 1)}).Corpo, "retEvento"), "cStat"),
      "494");
}

// The document is authorized first and the simulator's clock is then moved 25 hours ahead, so the
// cancellation arrives late without any real waiting. Both the event and the later query must show
// 155.
TEST_F(SefazSim, CancellationAfterTheDeadlineIsRegisteredOutOfTime) {
  std::string chave;
  auto aut = Autorizar({NFeTeste(Certs(), 451, 451, &chave)}, true);
  std::string prot = ValorTag(ValorTag(aut.Corpo, "protNFe"), "nProt");
  fSim->Controle("acao=relogio&horas=25");
  auto canc = Eventos({Cancelamento(Certs(), chave, prot)});
  EXPECT_EQ(ValorTag(ValorTag(canc.Corpo, "retEvento"), "cStat"), "155");
  EXPECT_EQ(ValorTag(Consultar(chave).Corpo, "cStat"), "155");
}

// Ranges 10 to 12 and 12 to 14 share only number 12, which is enough for 563. Document 11 of
// series 7 falls inside the voided range and must be refused with 206.
TEST_F(SefazSim, VoidingARangeTwiceIsRefused) {
  auto r = Enviar("NfeInutilizacao", "NFeInutilizacao4", Inutilizacao(Certs(), 10, 12));
  EXPECT_EQ(ErrosEsquema(r.Corpo, "retInutNFe", "retInutNFe_v4.00.xsd"), "");
  EXPECT_EQ(ValorTag(r.Corpo, "cStat"), "102");
  EXPECT_EQ(ValorTag(r.Corpo, "nProt").size(), 15u);
  auto sobreposta = Enviar("NfeInutilizacao", "NFeInutilizacao4", Inutilizacao(Certs(), 12, 14));
  EXPECT_EQ(ValorTag(sobreposta.Corpo, "cStat"), "563");
  EXPECT_EQ(ErrosEsquema(sobreposta.Corpo, "retInutNFe", "retInutNFe_v4.00.xsd"), "");
  auto nota = Autorizar({NFeTeste(Certs(), 11, 11, nullptr, 7)}, true);
  EXPECT_EQ(ValorTag(ValorTag(nota.Corpo, "protNFe"), "cStat"), "206");
}

// Each row arms one fault, sends one request that must suffer it, and then a second that must
// succeed. A CodigoCurl of -1 accepts any curl error, since a dropped connection can surface under
// several codes.
TEST_F(SefazSim, CanBeToldToMisbehave) {
  struct TCaso {
    const char *Acao;
    int CodigoCurl;
    long Http;
    std::string CStat;
  } casos[] = {
      {"acao=fechar", -1, 0, ""},
      {"acao=http500", 0, 500, ""},
      {"acao=consumo-indevido", 0, 200, "656"},
      {"acao=paralisado", 0, 200, "108"},
      {"acao=nao-xml", 0, 200, ""},
      {"acao=timeout&espera=3000", CURLE_OPERATION_TIMEDOUT, 0, ""},
  };
  for (const auto &c : casos) {
    fSim->Controle(c.Acao);
    // The 1000 ms limit is shorter than the 3000 ms delay of the timeout row, so curl gives up
    // first and reports no HTTP status.
    auto r = fSim->Post(fSim->Url("SP", "H", "NfeStatusServico"),
                        EnvelopeSoap("NFeStatusServico4", Status()), 1000);
    if (c.CodigoCurl < 0)
      EXPECT_NE(r.CodigoCurl, 0) << c.Acao;
    else
      EXPECT_EQ(r.CodigoCurl, c.CodigoCurl) << c.Acao << " " << r.Erro;
    EXPECT_EQ(r.StatusHttp, c.Http) << c.Acao;
    EXPECT_EQ(ValorTag(r.Corpo, "cStat"), c.CStat) << c.Acao;
    if (std::string(c.Acao) == "acao=nao-xml") {
      EXPECT_EQ(r.Corpo.find("<?xml"), std::string::npos);
    }
    // Each fault is spent by one request.
    EXPECT_EQ(ValorTag(Enviar("NfeStatusServico", "NFeStatusServico4", Status()).Corpo, "cStat"),
              "107")
        << c.Acao;
  }
  // Here the document is authorized with 100, but the digest in its protocol is not its own, a
  // mismatch visible only by comparing the two values.
  fSim->Controle("acao=digval-errado");
  std::string nfe = NFeTeste(Certs(), 501, 501, nullptr);
  std::string prot = ValorTag(Autorizar({nfe}, true).Corpo, "protNFe");
  EXPECT_EQ(ValorTag(prot, "cStat"), "100");
  EXPECT_NE(ValorTag(prot, "digVal"), ValorTag(nfe, "DigestValue"));
}

// A signed test document in emission form aTpEmis (its key carries the form), with the
// contingency entry time and justification when asked.
std::string NFeNaForma(const TCertificadosTeste &aCerts, int aNumero, int aCodigo, char aTpEmis,
                       bool aComJustificativa, std::string *aChave) {
  std::string chave;
  // Requested unsigned because the edits below must come before the signature.
  std::string xml = NFeTeste(aCerts, aNumero, aCodigo, &chave, 1, false);
  const std::string normal = chave;
  std::string base = chave.substr(0, 43);
  // Index 34 holds the emission form: 6 digits of state, year and month, 14 of CNPJ, 2 of model, 3
  // of series and 9 of number come before it. The check digit must be recomputed afterwards.
  base[34] = aTpEmis;
  chave = base + std::to_string(DigitoChave(base));
  // Replaces the first occurrence only, and does nothing when the text is not found.
  auto troca = [&xml](const std::string &de, const std::string &para) {
    const size_t p = xml.find(de);
    if (p != std::string::npos) xml.replace(p, de.size(), para);
  };
  troca("NFe" + normal, "NFe" + chave);
  troca("<tpEmis>1</tpEmis>", std::string("<tpEmis>") + aTpEmis + "</tpEmis>");
  // The element is 12 characters long: 5 for the opening tag, 1 digit and 6 for the closing tag.
  troca(xml.substr(xml.find("<cDV>"), 12), "<cDV>" + chave.substr(43) + "</cDV>");
  if (aComJustificativa) {
    // Moves past the 10 characters of the closing tag, so the contingency fields land right after
    // verProc.
    const size_t fim = xml.find("</verProc>") + 10;
    xml.insert(fim, "<dhCont>2026-01-16T19:00:00-03:00</dhCont><xJust>SEFAZ de origem "
                    "indisponivel</xJust>");
  }
  if (aChave) *aChave = chave;
  return AssinarXml(xml, "NFe", "infNFe", aCerts.ClienteChave, aCerts.Cliente);
}

// The emission form decides which authorizer takes a document: the state takes the normal
// form only, SVC-AN form 6 only and SVC-RS form 7 only; contingency documents say why.
TEST_F(SefazSim, EachAuthorizerTakesOnlyItsEmissionForm) {
  // Three rows are accepted. The others show 570 when the state gets a contingency form, 713 when
  // an SVC gets a form not its own, and 557 or 556 when the justification is missing or not
  // wanted.
  struct TCaso {
    const char *Nome;
    const char *Autorizador;
    char TpEmis;
    bool Justificativa;
    const char *CStat;
  } casos[] = {
      {"normal no estado", "SP", '1', false, "100"},
      {"SVC-AN na SVC-AN", "SVC-AN", '6', true, "100"},
      {"SVC-RS na SVC-RS", "SVC-RS", '7', true, "100"},
      {"SVC-AN no estado", "SP", '6', true, "570"},
      {"SVC-RS no estado", "SP", '7', true, "570"},
      {"normal na SVC-AN", "SVC-AN", '1', false, "713"},
      {"SVC-RS na SVC-AN", "SVC-AN", '7', true, "713"},
      {"SVC-AN na SVC-RS", "SVC-RS", '6', true, "713"},
      {"contingencia sem justificativa", "SVC-AN", '6', false, "557"},
      {"normal com justificativa", "SP", '1', true, "556"},
  };
  // The number rises with each row, from 701 to 710, so no row can be refused for repeating an
  // earlier document.
  int numero = 700;
  for (const TCaso &c : casos) {
    std::string chave;
    const std::string nfe = NFeNaForma(Certs(), ++numero, 7000 + numero, c.TpEmis, c.Justificativa,
                                       &chave);
    auto r = fSim->Post(fSim->Url(c.Autorizador, "H", "NFeAutorizacao"),
                        EnvelopeSoap("NFeAutorizacao4", Lote({nfe}, true)));
    ASSERT_EQ(r.CodigoCurl, 0) << c.Nome << " " << r.Erro;
    EXPECT_EQ(ErrosEsquema(r.Corpo, "retEnviNFe", "retEnviNFe_v4.00.xsd"), "") << c.Nome;
    const std::string prot = ValorTag(r.Corpo, "protNFe");
    EXPECT_EQ(ValorTag(prot, "cStat"), c.CStat) << c.Nome << "\n" << r.Corpo;
    // Refused documents must also be identified by their own key in the answer.
    EXPECT_EQ(ValorTag(prot, "chNFe"), chave) << c.Nome;
    // The SVC answers for the state of the document.
    EXPECT_EQ(ValorTag(r.Corpo, "cUF"), "35") << c.Nome;
  }
}

// One authorizer taken out leaves the others working: its connections close without an
// answer (for N calls, or until limpar), or it answers 108 alone.
TEST_F(SefazSim, AnAuthorizerCanBeTakenOutAlone) {
  // The 3000 ms limit keeps a silent authorizer from holding up the test for the default 10
  // seconds.
  auto status = [this](const char *aAutorizador) {
    return fSim->Post(fSim->Url(aAutorizador, "H", "NfeStatusServico"),
                      EnvelopeSoap("NFeStatusServico4", Status()), 3000);
  };
  // Without vezes the outage has no end of its own; three rounds show that it is not spent by a
  // call, while two other authorizers keep answering.
  EXPECT_EQ(fSim->Controle("acao=fora&autorizador=SP"), "ok\n");
  for (int i = 0; i < 3; ++i) {
    const TRespostaTeste fora = status("SP");
    EXPECT_NE(fora.CodigoCurl, 0) << i;
    EXPECT_EQ(fora.StatusHttp, 0) << i;
    EXPECT_EQ(ValorTag(status("SVC-AN").Corpo, "cStat"), "107") << i;
    EXPECT_EQ(ValorTag(status("MG").Corpo, "cStat"), "107") << i;
  }
  // An authorization sent while the state is out is not processed.
  std::string chave;
  const std::string nfe = NFeNaForma(Certs(), 801, 801, '1', false, &chave);
  EXPECT_NE(fSim->Post(fSim->Url("SP", "H", "NFeAutorizacao"),
                       EnvelopeSoap("NFeAutorizacao4", Lote({nfe}, true)))
                .CodigoCurl,
            0);
  // Asks through SVC-AN because SP is still out. The 217 shows that the lost request left no
  // document behind.
  EXPECT_EQ(ValorTag(fSim->Post(fSim->Url("SVC-AN", "H", "NfeConsultaProtocolo"),
                                EnvelopeSoap("NFeConsultaProtocolo4", ConsSit(chave)))
                         .Corpo,
                     "cStat"),
            "217");
  // Clearing the state ends the outage, and the next call to SP succeeds.
  EXPECT_EQ(fSim->Controle("acao=limpar"), "ok\n");
  EXPECT_EQ(ValorTag(status("SP").Corpo, "cStat"), "107");

  // For a number of calls only.
  fSim->Controle("acao=fora&autorizador=SVC-RS&vezes=2");
  // The first two calls use up the outage and the third is answered normally.
  EXPECT_NE(status("SVC-RS").CodigoCurl, 0);
  EXPECT_NE(status("SVC-RS").CodigoCurl, 0);
  EXPECT_EQ(ValorTag(status("SVC-RS").Corpo, "cStat"), "107");

  // Stopped: 108 from that authorizer alone, until limpar.
  fSim->Controle("acao=paralisado&autorizador=SP");
  // Asked twice because, with an authorizer named, the stop outlives a request, unlike the
  // single-use form tested in CanBeToldToMisbehave.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(ValorTag(status("SP").Corpo, "cStat"), "108") << i;
    EXPECT_EQ(ValorTag(status("SVC-AN").Corpo, "cStat"), "107") << i;
  }
  fSim->Controle("acao=limpar");
  EXPECT_EQ(ValorTag(status("SP").Corpo, "cStat"), "107");
  // "fora" names an authorizer.
  EXPECT_NE(fSim->Controle("acao=fora"), "ok\n");
}

// Uses its own simulator and not the shared fixture, because it needs a state file and a restart
// in the middle.
TEST(SefazSimEstado, StateFileCarriesDocumentsAcrossRestarts) {
  TSimuladorTeste sim;
  // The file lives in the simulator's temporary folder, which survives the restart and goes away
  // with the object.
  QString estado = sim.Pasta() + "/estado.txt";
  ASSERT_TRUE(sim.Iniciar(estado)) << sim.Falha().toStdString();
  std::string chave;
  std::string nfe = NFeTeste(sim.Certificados(), 601, 601, &chave);
  auto r = sim.Post(sim.Url("SP", "H", "NFeAutorizacao"),
                    EnvelopeSoap("NFeAutorizacao4", Lote({nfe}, true)));
  ASSERT_EQ(ValorTag(ValorTag(r.Corpo, "protNFe"), "cStat"), "100");
  // Iniciar stops the running process before starting the new one on the same file. The port may
  // change, so the address below is built again.
  ASSERT_TRUE(sim.Iniciar(estado)) << sim.Falha().toStdString();
  auto sit = sim.Post(sim.Url("SP", "H", "NfeConsultaProtocolo"),
                      EnvelopeSoap("NFeConsultaProtocolo4", ConsSit(chave)));
  EXPECT_EQ(ValorTag(sit.Corpo, "cStat"), "100");
  // The same protocol number proves that the record was read back from the file and not created
  // anew.
  EXPECT_EQ(ValorTag(sit.Corpo, "nProt"), ValorTag(r.Corpo, "nProt"));
}

} // namespace
