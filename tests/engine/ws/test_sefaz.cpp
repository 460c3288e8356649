// The engine against the SEFAZ stand-in over loopback, with real TLS and client certificates:
// authorization (synchronous, asynchronous, receipt polling), consultation, events, voiding,
// the processed files they leave (schema and xmlsec1 checks) and the transport failures.
#include "engine/base/EOvraNFeException.h"
#include "engine/ws/OvraNFe.h"
#include "tests/engine/ws/DANFEFalso.h"
#include "tests/tools/sefaz-sim/ApoioSefazSim.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <time.h>

#include <gtest/gtest.h>

namespace {

// Each test builds one or more engines with Motor, points them at a simulator shared by the whole
// suite, and checks three things together: the state left in the engine, the files written on disk
// and the number of requests the simulator received. Controle arms a behaviour in the simulator,
// such as a delay or a wrong digest, and has to be called before the request it should affect.
// SetUp clears the simulator before each test, while files go to a temporary folder that belongs
// to one test and is shared by all engines created in it. Several tests rely on that sharing to
// see whether a second engine disturbs the files of the first.
QString Ler(const QString &aArquivo) {
  QFile f(aArquivo);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Extracts the arrival times of one service from the simulator's count text: a line
// "NFeRetAutorizacao.ms=100,1100,2100" gives {100, 1100, 2100}. A service that received nothing
// has no such line and gives an empty vector.
std::vector<long long> Chegadas(const std::string &aContagem, const std::string &aServico) {
  std::vector<long long> r;
  const std::string chave = aServico + ".ms=";
  auto pos = aContagem.find(chave);
  if (pos == std::string::npos) return r;
  std::string lista = aContagem.substr(pos + chave.size());
  // Cuts at the end of the line; on the last line find returns npos and substr keeps the rest.
  lista = lista.substr(0, lista.find('\n'));
  for (const QString &t : QString::fromStdString(lista).split(',', Qt::SkipEmptyParts))
    r.push_back(t.toLongLong());
  return r;
}

// Starting the simulator once per suite avoids repeating that work for each test. The price is
// shared state, so tests use their own document numbers and start from a cleared simulator.
class EngineSefaz : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    fSim = new TSimuladorTeste();
    // The result is stored rather than asserted here, so that SetUp can fail each test with the
    // simulator's own reason.
    fIniciou = fSim->Iniciar();
  }
  static void TearDownTestSuite() {
    delete fSim;
    fSim = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(fIniciou) << fSim->Falha().toStdString();
    // Drops armed behaviours and request counts left by the previous test; the exact counts below
    // depend on it.
    ASSERT_EQ(fSim->Controle("acao=limpar"), "ok\n");
  }

  // Builds an engine with nothing loaded, ready to talk to the simulator. An empty aPfx selects
  // the valid client certificate; the expired one is passed explicitly. Calling it again gives an
  // engine with an empty document list but the same folders.
  std::unique_ptr<TOvraNFe> Motor(const QString &aPfx = QString()) {
    const TCertificadosTeste &c = fSim->Certificados();
    auto m = std::make_unique<TOvraNFe>();
    m->SSL.SetSSLLib(TSSLLib::libOpenSSL);
    m->SSL.SetArquivoPFX(aPfx.isEmpty() ? c.ClienteP12 : aPfx);
    m->SSL.SetSenha(c.Senha);
    auto &ws = m->Configuracoes.WebServices;
    ws.SetUF("SP");
    ws.Ambiente = taHomologacao;
    ws.TimeOut = 5000;
    ws.Tentativas = 3;
    // In milliseconds. With Tentativas at 3, a batch that stays in processing costs about three
    // seconds of waiting.
    ws.IntervaloTentativas = 1000;
    // Lets the engine accept the simulator's server certificate; without it the connection fails
    // with 12045, as a later test shows.
    ws.ArquivoCAExtra = c.Ca;
    auto &arq = m->Configuracoes.Arquivos;
    // The simulator's own service table replaces the built-in addresses, which keeps requests on
    // the local machine.
    arq.IniServicos = fSim->Servicos();
    arq.PathSchemas = QStringLiteral(VELARIX_RESOURCES_DIR "/Schemas/NFe");
    // Request and answer files go to one folder and the processed documents to another, so the
    // tests can look for each separately.
    arq.PathSalvar = fPasta.filePath("tmp");
    arq.PathNFe = fPasta.filePath("ARQUIVOS");
    arq.PathEvento = fPasta.filePath("ARQUIVOS");
    arq.PathInu = fPasta.filePath("ARQUIVOS");
    return m;
  }
  // The second number follows the first (1001 gives 10001001), so each document number yields its
  // own key. aChave receives that key and may be null when the test doesn't need it.
  std::string Nota(int aNumero, std::string *aChave, bool aAssinar = true) {
    return NFeTeste(fSim->Certificados(), aNumero, 10000000 + aNumero, aChave, 1, aAssinar);
  }
  // Authorizes one document synchronously and returns the engine that holds it.
  std::unique_ptr<TOvraNFe> Autorizada(int aNumero, std::string *aChave) {
    auto m = Motor();
    m->NotasFiscais.LoadFromString(QString::fromStdString(Nota(aNumero, aChave)));
    // A fatal assertion can't be used in a function that returns a value, so a failed
    // authorization is reported here and the engine is still returned.
    EXPECT_TRUE(m->Enviar(aNumero, false, true));
    return m;
  }
  QString Ca() const { return fSim->Certificados().Ca; }

  QTemporaryDir fPasta;
  static TSimuladorTeste *fSim;
  static bool fIniciou;
};
TSimuladorTeste *EngineSefaz::fSim = nullptr;
bool EngineSefaz::fIniciou = false;

TEST_F(EngineSefaz, StatusOverMutualTlsAndAnExpiredCertificateSendsNothing) {
  auto m = Motor();
  QList<TStatusOvraNFe> estados;
  m->OnStatusChange = [&](TStatusOvraNFe s) { estados << s; };
  EXPECT_TRUE(m->WebServices.StatusServico.Executar());
  EXPECT_EQ(m->WebServices.StatusServico.cStat, 107);
  EXPECT_TRUE(m->WebServices.StatusServico.Msg.startsWith("Serviço em Operação"));
  // The operation must announce its own state and then return to idle, in that order and with
  // nothing in between.
  EXPECT_EQ(estados,
            (QList<TStatusOvraNFe>{TStatusOvraNFe::stNFeStatusServico, TStatusOvraNFe::stIdle}));
  EXPECT_EQ(fSim->Contagem("NfeStatusServico"), 1);

  auto vencido = Motor(fSim->Certificados().VencidoP12);
  try {
    vencido->WebServices.StatusServico.Executar();
    ADD_FAILURE() << "certificado vencido aceito";
  } catch (const EOvraNFeException &e) {
    EXPECT_TRUE(e.Mensagem().startsWith("Data de Validade do Certificado já expirou: "))
        << e.Mensagem().toStdString();
  }
  // The count hasn't moved since the valid request, which proves the expired certificate was
  // refused before any connection to the service.
  EXPECT_EQ(fSim->Contagem("NfeStatusServico"), 1);
  EXPECT_EQ(vencido->Status(), TStatusOvraNFe::stIdle);
}

TEST_F(EngineSefaz, SynchronousAuthorizationSignsSendsAndKeepsAValidNfeProc) {
  std::string chave;
  auto m = Motor();
  m->Configuracoes.Geral.Salvar = true;
  // The false asks for an unsigned document, so the signature verified further down can only come
  // from Enviar.
  ASSERT_TRUE(m->NotasFiscais.LoadFromString(QString::fromStdString(Nota(1001, &chave, false))));
  ASSERT_FALSE(m->NotasFiscais[0].XMLAssinado().contains("<Signature"));
  // The arguments are the batch number, whether to print, and whether to send synchronously.
  ASSERT_TRUE(m->Enviar(1001, false, true)) << m->WebServices.Enviar.Msg.toStdString();
  const NotaFiscal &n = m->NotasFiscais[0];
  EXPECT_EQ(n.NFe().ProcNFe.cStat, 100);
  EXPECT_EQ(n.NFe().ProcNFe.nProt.size(), 15);
  EXPECT_EQ(m->WebServices.Enviar.Protocolo, n.NFe().ProcNFe.nProt);
  EXPECT_EQ(ErrosEsquema(n.XMLOriginal().toStdString(), "nfeProc", "procNFe_v4.00.xsd"), "");
  ASSERT_TRUE(QFile::exists(n.NomeArq)) << n.NomeArq.toStdString();
  EXPECT_TRUE(n.NomeArq.endsWith(QString::fromStdString(chave) + "-nfe.xml"));
  // The file and the copy in memory must be the same text, since either may be used later as the
  // authorized document.
  EXPECT_EQ(Ler(n.NomeArq), n.XMLOriginal());
  QString saida;
  EXPECT_TRUE(IsAssinaturaValidaXmlsec1(n.NomeArq, "infNFe", Ca(), &saida)) << saida.toStdString();
  // Request and answer files of the batch, named after it.
  EXPECT_TRUE(QFile::exists(m->PathSalvar() + "/1001-env-lot.xml"));
  EXPECT_TRUE(QFile::exists(m->PathSalvar() + "/1001-pro-lot.xml"));

  // Loading the signed XML without its protocol makes this engine treat the document as one still
  // to be sent, which leads to the duplicate answer.
  auto outro = Motor();
  outro->NotasFiscais.LoadFromString(n.XMLAssinado());
  // A refused document fails the send with the authority's reason.
  try {
    outro->Enviar(1002, false, true);
    ADD_FAILURE() << "duplicidade aceita";
  } catch (const EOvraNFeException &e) {
    EXPECT_TRUE(e.Mensagem().startsWith("Rejeição: Duplicidade de NF-e"))
        << e.Mensagem().toStdString();
  }
  // The status code stays readable after the exception, so callers can tell a duplicate from other
  // refusals.
  EXPECT_EQ(outro->WebServices.Enviar.cStat, 204);

  auto consulta = Motor();
  // The list of this engine is empty: a key alone is enough for a consultation.
  EXPECT_TRUE(consulta->Consultar(QString::fromStdString(chave)));
  EXPECT_EQ(consulta->WebServices.Consulta.cStat, 100);
  EXPECT_EQ(consulta->WebServices.Consulta.Protocolo, n.NFe().ProcNFe.nProt);
  std::string desconhecida;
  // Builds the document only to obtain a well-formed key that was never sent, so the answer is 217
  // and the call returns false.
  Nota(1003, &desconhecida);
  EXPECT_FALSE(consulta->Consultar(QString::fromStdString(desconhecida)));
  EXPECT_EQ(consulta->WebServices.Consulta.cStat, 217);
  // This key ends in 0 where its modulo-11 check digit works out to 1 (weighted sum 439, remainder
  // 10, 11 - 10 = 1). A malformed key throws, while an unknown one merely returns false.
  EXPECT_THROW(consulta->Consultar("35260103645616000108550010000010031000010030"),
               EOvraNFeException);
}

// A re-send (the same source, or an edited one under the same key) never touches the authorized
// nfeProc on disk: its signed copy goes to another name and the duplicate answer writes nothing.
TEST_F(EngineSefaz, ResendingAnAuthorizedDocumentKeepsItsNfeProc) {
  std::string chave;
  // The source is kept unsigned, so each engine in the loop signs its own copy and has something
  // new to write.
  const QString fonte = QString::fromStdString(Nota(1101, &chave, false));
  auto m = Motor();
  m->NotasFiscais.LoadFromString(fonte);
  ASSERT_TRUE(m->Enviar(1101, false, true)) << m->WebServices.Enviar.Msg.toStdString();
  const QString proc = m->NotasFiscais[0].NomeArq;
  const QByteArray autorizado = Ler(proc).toUtf8();
  ASSERT_TRUE(autorizado.contains("<protNFe"));

  // The edit changes the signed content but not the key, so both versions would want the same file
  // name.
  const QString editada = QString(fonte).replace("<natOp>", "<natOp>EDITADA ");
  ASSERT_NE(editada, fonte);
  for (const QString &texto : {fonte, editada}) {
    auto outro = Motor();
    outro->NotasFiscais.LoadFromString(texto);
    EXPECT_THROW(outro->Enviar(1102, false, true), EOvraNFeException);
    // Compared after each attempt, because either one could have overwritten the authorized file
    // in the shared folder.
    EXPECT_EQ(Ler(proc).toUtf8(), autorizado);
  }
  EXPECT_TRUE(
      QFile::exists(QFileInfo(proc).path() + "/" + QString::fromStdString(chave) + "-nfe-2.xml"));
}

TEST_F(EngineSefaz, AsynchronousBatchPollsTheReceiptWithinItsRetries) {
  std::string k1, k2;
  auto m = Motor();
  m->NotasFiscais.LoadFromString(QString::fromStdString(Nota(2001, &k1)));
  m->NotasFiscais.LoadFromString(QString::fromStdString(Nota(2002, &k2)));
  // Two "processing" answers followed by the result make the three queries expected below.
  fSim->Controle("acao=processando&vezes=2");
  // Without the third argument the batch goes asynchronously, so the outcome is read from Retorno
  // instead of Enviar.
  ASSERT_TRUE(m->Enviar(2001)) << m->WebServices.Retorno.Msg.toStdString();
  EXPECT_EQ(m->WebServices.Retorno.Consultas, 3);
  for (int i = 0; i < m->NotasFiscais.Count(); ++i) {
    const NotaFiscal &n = m->NotasFiscais[i];
    EXPECT_EQ(n.NFe().ProcNFe.cStat, 100);
    EXPECT_EQ(ErrosEsquema(n.XMLOriginal().toStdString(), "nfeProc", "procNFe_v4.00.xsd"), "");
  }

  // A batch that never leaves processing: Tentativas 3 means exactly 4 queries, a second apart.
  fSim->Controle("acao=limpar");
  auto lento = Motor();
  lento->NotasFiscais.LoadFromString(QString::fromStdString(Nota(2003, nullptr)));
  lento->NotasFiscais.LoadFromString(QString::fromStdString(Nota(2004, nullptr)));
  // Far more than the engine will ask for, so its own limit is what ends the polling.
  fSim->Controle("acao=processando&vezes=50");
  try {
    lento->Enviar(2003);
    ADD_FAILURE() << "lote em processamento aceito";
  } catch (const EOvraNFeException &e) {
    EXPECT_EQ(e.Mensagem(), "Lote em processamento");
  }
  const auto tempos = Chegadas(fSim->Controle("acao=contagem"), "NFeRetAutorizacao");
  ASSERT_EQ(tempos.size(), 4u);
  // The 10 ms below the configured 1000 absorb rounding in the recorded times.
  for (size_t i = 1; i < tempos.size(); ++i)
    EXPECT_GE(tempos[i] - tempos[i - 1], 990);
  EXPECT_EQ(lento->WebServices.Retorno.Consultas, 4);
}

TEST_F(EngineSefaz, SynchronousAnswerWithAReceiptFallsBackToTheReceiptQuery) {
  auto m = Motor();
  m->NotasFiscais.LoadFromString(QString::fromStdString(Nota(3001, nullptr)));
  // Makes the simulator answer a synchronous request with a receipt instead of a protocol.
  fSim->Controle("acao=sincrono-103");
  ASSERT_TRUE(m->Enviar(3001, false, true));
  // The send keeps the code of its own answer, 103; the document's 100 comes from the single
  // receipt query that follows.
  EXPECT_EQ(m->WebServices.Enviar.cStat, 103);
  EXPECT_EQ(m->NotasFiscais[0].NFe().ProcNFe.cStat, 100);
  EXPECT_EQ(fSim->Contagem("NFeRetAutorizacao"), 1);
}

TEST_F(EngineSefaz, AuthorizedDocumentsArePrintedOnlyWhenAsked) {
  for (const bool imprimir : {true, false}) {
    // Declared before the engine so that it outlives it, and it is unlinked at the end of each
    // pass as well.
    TDANFEFalso danfe;
    auto m = Motor();
    m->SetDANFE(&danfe);
    m->NotasFiscais.LoadFromString(QString::fromStdString(Nota(imprimir ? 8001 : 8002, nullptr)));
    // 8001 is only the batch number here; the second pass sends document 8002 and expects an empty
    // print list.
    ASSERT_TRUE(m->Enviar(8001, imprimir, true));
    EXPECT_EQ(danfe.NotasImpressas, imprimir ? QList<int>{8001} : QList<int>{}) << imprimir;
    m->SetDANFE(nullptr);
  }
}

TEST_F(EngineSefaz, ProtocolWhoseDigestDiffersFailsTheAuthorization) {
  std::string chave;
  auto m = Motor();
  m->NotasFiscais.LoadFromString(QString::fromStdString(Nota(4001, &chave)));
  // Armed after the document is built and before it is sent: only the digest in the returned
  // protocol is wrong.
  fSim->Controle("acao=digval-errado");
  try {
    m->Enviar(4001, false, true);
    ADD_FAILURE() << "digest divergente aceito";
  } catch (const EOvraNFeException &e) {
    EXPECT_EQ(
        e.Mensagem(),
        QString("DigestValue do documento %1 não confere.").arg(QString::fromStdString(chave)));
  }
  // The list keeps the signed document as it was loaded: no nfeProc, no protocol applied.
  EXPECT_FALSE(m->NotasFiscais[0].XMLOriginal().contains("<nfeProc"));
  // 0 is the status of a document with no protocol, so the mismatching one left no trace.
  EXPECT_EQ(m->NotasFiscais[0].cStat(), 0);
}

TEST_F(EngineSefaz, CorrectionLettersAndCancellationLeaveVerifiableProcessedEvents) {
  std::string chave;
  auto m = Autorizada(5001, &chave);
  // Taken now so that the cancellation further down can be compared with the protocol from the
  // authorization.
  const QString nProt = m->NotasFiscais[0].NFe().ProcNFe.nProt;

  for (int seq : {1, 2}) {
    // The list is sent as a whole, so it has to be emptied before each batch or the previous event
    // would go out again.
    m->EventoNFe.Clear();
    TEventoItem &cce = m->EventoNFe.New();
    cce.InfEvento.TpEvento = "110110";
    cce.InfEvento.Chave = QString::fromStdString(chave);
    cce.InfEvento.nSeqEvento = seq == 1 ? 0 : seq; // 0 is sent as 1
    cce.InfEvento.DetEvento.xCorrecao =
        QString("Endereço de entrega corrigido, versão %1").arg(seq);
    ASSERT_TRUE(m->EnviarEvento(seq)) << m->WebServices.EnvEvento.Msg.toStdString();
    const TEventoItem &ev = m->EventoNFe.Evento.first();
    // The identifier ends in the sequence padded to two digits, 1 giving "01" and 2 giving "02".
    // In the first pass this also proves that 0 was replaced before the identifier was built.
    EXPECT_TRUE(ev.InfEvento.ID.endsWith(QString("%1").arg(seq, 2, 10, QChar('0'))));
    EXPECT_EQ(ev.RetInfEvento.cStat, 135);
    const QString arquivo = ev.RetInfEvento.NomeArquivo;
    ASSERT_TRUE(QFile::exists(arquivo)) << arquivo.toStdString();
    EXPECT_TRUE(arquivo.contains("/Evento/CCe/"));
    EXPECT_EQ(ErrosEsquema(Ler(arquivo).toStdString(), "procEventoNFe", "procEventoNFe_v1.00.xsd"),
              "");
    QString saida;
    // An independent tool checks the signature in the saved file, which catches whitespace or
    // encoding changes made while writing.
    EXPECT_TRUE(IsAssinaturaValidaXmlsec1(arquivo, "infEvento", Ca(), &saida))
        << saida.toStdString();
  }

  // The same sequence again is refused by the authority; the batch itself is processed.
  m->EventoNFe.Clear();
  TEventoItem &repetida = m->EventoNFe.New();
  repetida.InfEvento.TpEvento = "110110";
  repetida.InfEvento.Chave = QString::fromStdString(chave);
  repetida.InfEvento.nSeqEvento = 2;
  repetida.InfEvento.DetEvento.xCorrecao = "Endereco de entrega corrigido outra vez";
  // True means the batch was processed, not that the event was accepted; a caller has to read the
  // status of each event too.
  EXPECT_TRUE(m->EnviarEvento(3));
  EXPECT_EQ(m->EventoNFe.Evento.first().RetInfEvento.cStat, 573);
  // A refused event gets no processed file, so the accepted letter with sequence 2 isn't replaced.
  EXPECT_TRUE(m->EventoNFe.Evento.first().RetInfEvento.NomeArquivo.isEmpty());

  // Cancellation without protocol takes the loaded document's.
  m->EventoNFe.Clear();
  TEventoItem &canc = m->EventoNFe.New();
  canc.InfEvento.TpEvento = "110111";
  canc.InfEvento.Chave = QString::fromStdString(chave);
  canc.InfEvento.DetEvento.xJust = "Pedido cancelado pelo cliente antes da entrega";
  ASSERT_TRUE(m->EnviarEvento(4));
  const TEventoItem &ev = m->EventoNFe.Evento.first();
  // No protocol was set above, so this value was copied from the loaded document with the same
  // key.
  EXPECT_EQ(ev.InfEvento.DetEvento.nProt, nProt);
  EXPECT_EQ(ev.RetInfEvento.cStat, 135);
  EXPECT_TRUE(ev.RetInfEvento.NomeArquivo.contains("/Evento/Cancelamento/"));
  EXPECT_EQ(ErrosEsquema(ev.XML.toStdString(), "procEventoNFe", "procEventoNFe_v1.00.xsd"), "");
  EXPECT_TRUE(IsAssinaturaValidaXmlsec1(ev.RetInfEvento.NomeArquivo, "infEvento", Ca()));

  TEventoNFe lido;
  // Reading the processed XML back into a new object shows that the event and its answer survive a
  // save and reload.
  lido.LerXMLFromString(ev.XML);
  ASSERT_EQ(lido.Evento.size(), 1);
  EXPECT_EQ(lido.Evento.first().InfEvento.TpEvento, "110111");
  EXPECT_EQ(lido.Evento.first().RetInfEvento.nProt, ev.RetInfEvento.nProt);

  auto consulta = Motor();
  EXPECT_TRUE(consulta->Consultar(QString::fromStdString(chave)));
  // The code is now 101, for a cancelled document, yet the call still returns true.
  EXPECT_EQ(consulta->WebServices.Consulta.cStat, 101);
  // Two correction letters and one cancellation; the refused repeat isn't counted.
  EXPECT_EQ(consulta->WebServices.Consulta.procEventoNFe.size(), 3);
}

// The machine's zone for the length of a test.
struct TFusoDaMaquina {
  explicit TFusoDaMaquina(const char *aTz) : fAntes(qgetenv("TZ")) {
    qputenv("TZ", aTz);
    // The C library has to be told to read TZ again after it changes.
    tzset();
  }
  ~TFusoDaMaquina() {
    // A null array means TZ wasn't set, which differs from set but empty, so it must be removed
    // rather than restored as an empty string.
    if (fAntes.isNull())
      qunsetenv("TZ");
    else
      qputenv("TZ", fAntes);
    tzset();
  }
  QByteArray fAntes;
};

TEST_F(EngineSefaz, EventTimestampIsTheTrueInstantInTheStateOffsetOnAnyMachine) {
  std::string chave;
  auto m = Autorizada(8101, &chave);
  // One zone is ahead of UTC and the other is UTC itself; neither matches the -03:00 that the XML
  // must carry.
  for (const char *tz : {"Asia/Tokyo", "UTC"}) {
    TFusoDaMaquina fuso(tz);
    // The machine's clock now, to the second, as the program stamps its events.
    const QDateTime agora = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
    m->EventoNFe.Clear();
    TEventoItem &cce = m->EventoNFe.New();
    cce.InfEvento.TpEvento = "110110";
    cce.InfEvento.Chave = QString::fromStdString(chave);
    // Both passes correct the same document, and a repeated sequence would be refused, so Tokyo
    // uses 1 and UTC uses 2.
    cce.InfEvento.nSeqEvento = tz[0] == 'A' ? 1 : 2;
    cce.InfEvento.DataEvento = agora;
    cce.InfEvento.DetEvento.xCorrecao = "Correcao do endereco de entrega do pedido";
    const bool ok = m->EnviarEvento(cce.InfEvento.nSeqEvento);
    // The same instant is expected whatever the machine's zone: 15:00:00 in UTC, or 00:00:00 of
    // the next day in Tokyo, becomes 12:00:00-03:00.
    const QString esperado =
        agora.toOffsetFromUtc(-3 * 3600).toString("yyyy-MM-ddTHH:mm:ss") + "-03:00";
    EXPECT_TRUE(m->EventoNFe.XmlEnvio.contains("<dhEvento>" + esperado + "</dhEvento>"))
        << tz << ": " << m->EventoNFe.XmlEnvio.toStdString();
    // Checked after the timestamp, so a wrong one is shown with the XML before the refusal it may
    // cause.
    EXPECT_TRUE(ok) << tz << ": " << m->WebServices.EnvEvento.Msg.toStdString();
  }
}

TEST_F(EngineSefaz, VoidingARangeAndVoidingItAgain) {
  auto m = Motor();
  // The 13-character justification is rejected locally, which the zero count below confirms.
  EXPECT_THROW(m->WebServices.Inutiliza("03645616000108", "Curta demais.", 12, 10, 9, 55, 2026),
               EOvraNFeException);
  EXPECT_EQ(fSim->Contagem("NfeInutilizacao"), 0);

  const QString just = "Numeracao pulada por falha";
  // After the justification come the last number, the first number, the series, the model and the
  // year.
  ASSERT_TRUE(m->WebServices.Inutiliza("03645616000108", just, 12, 10, 9, 55, 2026));
  // A reference to the engine's own object, so the checks after each later call see that call's
  // result.
  const TNFeInutilizacao &inu = m->WebServices.Inutilizacao;
  EXPECT_EQ(inu.cStat, 102);
  // Made of the state 35, year 26, the CNPJ, model 55, series 009 and the two numbers padded to
  // nine digits. The file name uses the same digits without the "ID".
  EXPECT_EQ(inu.ID, "ID35260364561600010855009000000010000000012");
  EXPECT_EQ(inu.Protocolo.size(), 15);
  ASSERT_TRUE(QFile::exists(inu.NomeArquivo));
  EXPECT_TRUE(
      inu.NomeArquivo.endsWith("35260364561600010855009000000010000000012-procInutNFe.xml"));
  EXPECT_EQ(
      ErrosEsquema(Ler(inu.NomeArquivo).toStdString(), "ProcInutNFe", "procInutNFe_v4.00.xsd"), "");
  QString saida;
  EXPECT_TRUE(IsAssinaturaValidaXmlsec1(inu.NomeArquivo, "infInut", Ca(), &saida))
      << saida.toStdString();

  // Voiding it again ("already voided") keeps the accepted proof.
  const QString aceito = Ler(inu.NomeArquivo);
  EXPECT_THROW(m->WebServices.Inutiliza("03645616000108", just, 12, 10, 9, 55, 2026),
               EOvraNFeException);
  EXPECT_EQ(inu.cStat, 563);
  // The 563 answer carries no new acceptance, so writing it over this file would lose the only
  // proof of the voiding.
  EXPECT_EQ(Ler(inu.NomeArquivo), aceito);

  // With the accepted proof gone there is nothing to protect, and the next "already voided" answer
  // is expected to be written to disk.
  QFile::remove(inu.NomeArquivo);
  try {
    m->WebServices.Inutiliza("03645616000108", just, 12, 10, 9, 55, 2026);
    ADD_FAILURE() << "faixa repetida aceita";
  } catch (const EOvraNFeException &e) {
    EXPECT_TRUE(e.Mensagem().contains("Já existe pedido de Inutilização"))
        << e.Mensagem().toStdString();
  }
  EXPECT_EQ(inu.cStat, 563);
  EXPECT_TRUE(QFile::exists(inu.NomeArquivo));
  TInutNFe lido;
  lido.LerXMLFromString(inu.XML_ProcInutNFe);
  EXPECT_EQ(lido.nNFIni, 10);
  // The XML holds a two-digit year, so 2026 is read back as 26.
  EXPECT_EQ(lido.ano, 26);
  EXPECT_EQ(lido.RetInutNFe.cStat, 563);
}

TEST_F(EngineSefaz, TransportFailuresCarryTheWindowsCodes) {
  // Controle is the order given to the simulator, and an empty one leaves it working normally.
  // SemCaExtra instead removes the extra CA from the engine, so that failure arises on the
  // client's side.
  struct TCaso {
    const char *Nome;
    std::string Controle;
    bool SemCaExtra;
    const char *Texto;
  } casos[] = {
      {"tempo esgotado", "acao=timeout&espera=4000", false, "Erro Interno: 12002"},
      {"conexao encerrada", "acao=fechar", false, "Erro Interno: 12030"},
      {"servidor nao confiavel", "", true, "Erro Interno: 12045"},
      {"erro HTTP", "acao=http500", false, "Erro HTTP: 500"},
      {"resposta sem XML", "acao=nao-xml", false, "Erro ao obter resposta do webservice."},
  };
  for (const auto &c : casos) {
    // Without this, the failure armed for the previous case could still be active.
    fSim->Controle("acao=limpar");
    if (!c.Controle.empty()) fSim->Controle(c.Controle);
    auto m = Motor();
    // Well below the 4000 the simulator waits in the first case, so the client gives up first.
    m->Configuracoes.WebServices.TimeOut = 1000;
    if (c.SemCaExtra) m->Configuracoes.WebServices.ArquivoCAExtra.clear();
    QString erros;
    // Collects only the error lines of the log, to show that the text thrown to the caller is also
    // logged.
    m->OnGerarLog = [&](const QString &aMsg, bool &) {
      if (aMsg.startsWith("ERRO: ")) erros += aMsg;
    };
    try {
      m->WebServices.StatusServico.Executar();
      ADD_FAILURE() << c.Nome << ": sem erro";
    } catch (const EOvraNFeException &e) {
      EXPECT_TRUE(e.Mensagem().contains(c.Texto)) << c.Nome << ": " << e.Mensagem().toStdString();
      EXPECT_TRUE(erros.contains(c.Texto)) << c.Nome;
    }
    // The state must return to idle after a failure as well, or the engine would look busy for
    // good.
    EXPECT_EQ(m->Status(), TStatusOvraNFe::stIdle) << c.Nome;
  }

  // A refused connection needs a port where nobody listens, which the running simulator can't
  // offer, so this case writes its own service table.
  auto recusado = Motor();
  recusado->Configuracoes.WebServices.TimeOut = 1000;
  QTemporaryDir pasta;
  QFile ini(pasta.filePath("servicos.ini"));
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // The section joins the model, the state and the test environment, matching the SP and
  // taHomologacao set by Motor; the key joins the service and its version.
  ini.write("[NFe_SP_H]\nNfeStatusServico_4.00=https://127.0.0.1:1/SP/H/NfeStatusServico\n");
  // Closing flushes the text to disk before the engine reads the file.
  ini.close();
  recusado->Configuracoes.Arquivos.IniServicos = ini.fileName();
  try {
    recusado->WebServices.StatusServico.Executar();
    ADD_FAILURE() << "porta fechada aceita";
  } catch (const EOvraNFeException &e) {
    EXPECT_TRUE(
        e.Mensagem().startsWith("Erro Interno: 12029\r\nErro HTTP: 0\r\nURL: https://127.0.0.1:1/"))
        << e.Mensagem().toStdString();
    EXPECT_TRUE(e.Mensagem().contains("Conexão com o Servidor falhou"));
  }
}

TEST_F(EngineSefaz, RefusesBeforeSendingWithEachServicesMessage) {
  std::string chave;
  const QString nota = QString::fromStdString(Nota(6001, &chave));
  // The expected text is compared as a prefix, because some messages go on with details such as
  // the schema errors.
  struct TCaso {
    const char *Nome;
    std::function<void(TOvraNFe &)> Acao;
    QString Mensagem;
  } casos[] = {
      {"lote vazio", [](TOvraNFe &m) { m.Enviar(1); }, "ERRO: Nenhuma NF-e adicionada ao Lote"},
      {"mais de 50 notas",
       [&](TOvraNFe &m) {
         // The same document is loaded repeatedly, since only the number of entries matters to
         // this limit.
         for (int i = 0; i < 51; ++i)
           m.NotasFiscais.LoadFromString(nota);
         m.Enviar(1);
       },
       "ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. Quantidade atual: 51"},
      {"ambiente da nota diferente",
       [&](TOvraNFe &m) {
         // The document was built for the test environment, so switching the engine to production
         // creates the conflict.
         m.Configuracoes.WebServices.Ambiente = taProducao;
         m.NotasFiscais.LoadFromString(nota);
         m.Enviar(1, false, true);
       },
       "Ambiente do XML (tpAmb) é diferente do configurado no Componente "
       "(Configuracoes.WebServices.Ambiente)"},
      {"nenhum evento", [](TOvraNFe &m) { m.EnviarEvento(1); },
       "ERRO: Nenhum Evento adicionado ao Lote"},
      {"mais de 20 eventos",
       [](TOvraNFe &m) {
         for (int i = 0; i < 21; ++i)
           m.EventoNFe.New();
         m.EnviarEvento(1);
       },
       "ERRO: Conjunto de Eventos transmitidos (máximo de 20) excedido. Quantidade atual: 21"},
      {"evento de chave nao carregada",
       [&](TOvraNFe &m) {
         m.NotasFiscais.LoadFromString(nota);
         TEventoItem &e = m.EventoNFe.New();
         e.InfEvento.TpEvento = "110110";
         // This key differs from the loaded document's. With documents in the list, an event has
         // to refer to one of them.
         e.InfEvento.Chave = "35260103645616000108550010000099991000099990";
         m.EnviarEvento(1);
       },
       "Não existe NFe com a chave [35260103645616000108550010000099991000099990] carregada"},
      {"carta fora do schema",
       [&](TOvraNFe &m) {
         // No document is loaded here, so the check on loaded keys doesn't apply and the event
         // gets as far as the schema, where the five-letter correction is too short.
         TEventoItem &e = m.EventoNFe.New();
         e.InfEvento.TpEvento = "110110";
         e.InfEvento.Chave = QString::fromStdString(chave);
         e.InfEvento.DetEvento.xCorrecao = "curta";
         m.EnviarEvento(1);
       },
       "Falha na validação dos dados do Evento: "},
      {"CNPJ invalido",
       [](TOvraNFe &m) {
         m.WebServices.Inutiliza("12345678000100", "Justificativa longa o bastante", 2, 1, 1, 55,
                                 2026);
       },
       "CNPJ: 12345678000100, inválido."},
      {"sem justificativa",
       [](TOvraNFe &m) { m.WebServices.Inutiliza("03645616000108", "   ", 2, 1, 1, 55, 2026); },
       "Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica"},
      {"modelo desconhecido",
       [](TOvraNFe &m) {
         m.WebServices.Inutiliza("03645616000108", "Justificativa longa o bastante", 2, 1, 1, 57,
                                 2026);
       },
       "Modelo Inválido: 57"},
      {"chave de consulta invalida", [](TOvraNFe &m) { m.Consultar("3526-0103"); },
       "Chave \"3526-0103\" inválida."},
  };
  // Each case gets a new engine, so documents and events left by one can't change the outcome of
  // the next.
  for (const auto &c : casos) {
    auto m = Motor();
    try {
      c.Acao(*m);
      ADD_FAILURE() << c.Nome << ": sem erro";
    } catch (const EOvraNFeException &e) {
      EXPECT_TRUE(e.Mensagem().startsWith(c.Mensagem))
          << c.Nome << ": " << e.Mensagem().toStdString();
    }
  }
  // An empty count text means no service received a request in any of the cases, since SetUp
  // cleared the simulator.
  const std::string contagem = fSim->Controle("acao=contagem");
  EXPECT_EQ(contagem, "") << "nada deveria ter sido enviado";
}

TEST_F(EngineSefaz, ConsultationWithEventsBuildsNFeDFeAndExtractsTheEvents) {
  std::string chave;
  auto m = Autorizada(7001, &chave);
  TEventoItem &cce = m->EventoNFe.New();
  cce.InfEvento.TpEvento = "110110";
  cce.InfEvento.Chave = QString::fromStdString(chave);
  cce.InfEvento.DetEvento.xCorrecao = "Correcao do nome da transportadora";
  ASSERT_TRUE(m->EnviarEvento(1));
  // The authorized XML, protocol included, is what the second engine loads as its starting point.
  const QString nfeProc = m->NotasFiscais[0].XMLOriginal();

  auto consulta = Motor();
  // A separate folder ensures that the file found below was extracted from the consultation and
  // isn't the one saved when the event was sent.
  consulta->Configuracoes.Arquivos.PathEvento = fPasta.filePath("EXTRAIDOS");
  consulta->NotasFiscais.LoadFromString(nfeProc);
  // An empty key makes the engine consult the document it has loaded, and the true asks it to
  // extract the events.
  ASSERT_TRUE(consulta->Consultar(QString(), true));
  const TNFeConsulta &c = consulta->WebServices.Consulta;
  EXPECT_EQ(c.cStat, 100);
  ASSERT_EQ(c.procEventoNFe.size(), 1);
  EXPECT_TRUE(c.RetNFeDFe.contains("<NFeDFe><procNFe versao=\"4.00\"><nfeProc"));
  EXPECT_TRUE(
      QFile::exists(consulta->PathSalvar() + "/" + QString::fromStdString(chave) + "-NFeDFe.xml"));
  QDirIterator it(fPasta.filePath("EXTRAIDOS"), {"*-procEventoNFe.xml"}, QDir::Files,
                  QDirIterator::Subdirectories);
  // Fatal because next() has nothing to return when no file was found.
  ASSERT_TRUE(it.hasNext());
  const QString arquivo = it.next();
  // Either form of the name is accepted, with or without the "ID" prefix; both end in the key and
  // the sequence 01.
  EXPECT_TRUE(
      arquivo.endsWith("ID110110" + QString::fromStdString(chave) + "01-procEventoNFe.xml") ||
      arquivo.endsWith("110110" + QString::fromStdString(chave) + "01-procEventoNFe.xml"))
      << arquivo.toStdString();
  // Extracted events land in the same event-type folder as the ones this program sends.
  EXPECT_TRUE(arquivo.contains("/Evento/CCe/")) << arquivo.toStdString();
  // Extraction must keep the event's text intact, or its signature would no longer verify.
  EXPECT_TRUE(IsAssinaturaValidaXmlsec1(arquivo, "infEvento", Ca()));
}

} // namespace
