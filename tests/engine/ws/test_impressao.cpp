// The engine's DANFE link: printing with no component fails with the engine's text, and a
// linked component reads the engine's documents, events and voiding back through it.
#include "engine/base/EOvraNFeException.h"
#include "engine/ws/OvraNFe.h"
#include "tests/engine/ws/DANFEFalso.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Engines are linked to a recording DANFE and a recording mail component, and the tests then
// compare what those doubles saw with what the engine holds. Documents come from one sample XML on
// disk, which Amostra returns as text, or as an empty string if the file can't be opened. Falha
// turns a thrown engine error into its message so that failures can be compared as plain strings.
// Links are raw pointers, so the tests also cover unlinking, and the order in which engine and
// component are destroyed matters.
QString Amostra() {
  QFile f(QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/samples/"
                                            "41170706117473000150550010000463201612756527-procNFe.xml"));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A mail component that keeps the messages instead of sending them.
class TMailGuardado : public TOvraMail {
public:
  QList<TMensagemEmail> Enviadas;
  // Keeping the whole message lets a test inspect recipients and attachments without a mail
  // server.
  void Enviar(TMensagemEmail aMensagem) override { Enviadas << aMensagem; }
};

// The marker text keeps "nothing was thrown" apart from an error with an empty message; exceptions
// of other types pass through and fail the test.
QString Falha(const std::function<void()> &aAcao) {
  try {
    aAcao();
  } catch (const EOvraNFeException &e) {
    return e.Mensagem();
  }
  return QStringLiteral("<sem erro>");
}

// Each entry takes the engine as a parameter, so one loop can run every print operation against
// the same unlinked engine.
const std::pair<const char *, std::function<void(TOvraNFe &)>> kImpressoes[] = {
    {"DANFE das notas", [](TOvraNFe &m) { m.NotasFiscais.Imprimir(); }},
    {"PDF das notas", [](TOvraNFe &m) { m.NotasFiscais.ImprimirPDF(); }},
    {"PDF das notas em memoria",
     [](TOvraNFe &m) {
       QBuffer b;
       b.open(QIODevice::WriteOnly);
       m.NotasFiscais.ImprimirPDF(b);
     }},
    {"evento", [](TOvraNFe &m) { m.ImprimirEvento(); }},
    {"PDF do evento", [](TOvraNFe &m) { m.ImprimirEventoPDF(); }},
    {"inutilizacao", [](TOvraNFe &m) { m.ImprimirInutilizacao(); }},
    {"PDF da inutilizacao", [](TOvraNFe &m) { m.ImprimirInutilizacaoPDF(); }},
};

} // namespace

TEST(EngineDANFE, EveryPrintWithoutAComponentFailsWithTheEnginesText) {
  TOvraNFe m;
  TDANFEFalso danfe;
  m.SetDANFE(&danfe);
  m.SetDANFE(nullptr); // unlinked again: the component no longer sees the engine
  // Unlinking must reach the old component through SetOvraNFe(nullptr), otherwise it would keep a
  // pointer to an engine it no longer serves.
  EXPECT_EQ(danfe.Fonte, nullptr);
  for (const auto &[nome, imprimir] : kImpressoes) {
    try {
      imprimir(m);
      ADD_FAILURE() << nome << ": sem erro";
    } catch (const EOvraNFeException &e) {
      EXPECT_EQ(e.Mensagem(), QStringLiteral("Componente DANFE não associado.")) << nome;
    }
  }
  // The formerly linked component must not be called by any of the failed attempts.
  EXPECT_TRUE(danfe.Chamadas.isEmpty());
}

TEST(EngineDANFE, LinkedComponentPrintsWhatTheEngineHoldsAndIsUnlinkedWithIt) {
  TDANFEFalso danfe;
  {
    // The engine lives in an inner scope so that it is destroyed before danfe, which lets the last
    // check see what its destruction leaves behind.
    TOvraNFe m;
    QFile f(QStringLiteral(VELARIX_SOURCE_DIR
                           "/tests/fixtures/samples/"
                           "41170706117473000150550010000463201612756527-procNFe.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_TRUE(m.NotasFiscais.LoadFromString(QString::fromUtf8(f.readAll())));
    m.SetDANFE(&danfe);
    EXPECT_EQ(danfe.Fonte, &m);

    m.NotasFiscais.Imprimir();
    EXPECT_EQ(danfe.NotasVistas, 1);
    // The same number sits in the sample's access key as the nine digits 000046320.
    EXPECT_EQ(danfe.NumeroDaPrimeiraNota, QStringLiteral("46320"));

    TEventoItem &ev = m.EventoNFe.New();
    ev.InfEvento.TpEvento = QStringLiteral("110111");
    ev.InfEvento.Chave = m.NotasFiscais[0].NumID();
    // The double starts at taHomologacao, so the later taProducao check passes only if this 1 was
    // really converted and read back.
    ev.InfEvento.tpAmbiente = 1;
    ev.InfEvento.DetEvento.nProt = QStringLiteral("141170000000001");
    // The answer is filled in by hand because nothing is sent in this test.
    ev.RetInfEvento.cStat = 135;
    m.ImprimirEventoPDF();
    EXPECT_EQ(danfe.EventosVistos, 1);
    EXPECT_EQ(danfe.ChaveDoEvento, m.NotasFiscais[0].NumID());
    EXPECT_EQ(danfe.ProtocoloCancelado, QStringLiteral("141170000000001"));
    EXPECT_EQ(danfe.AmbienteDoEvento, taProducao);
    EXPECT_EQ(danfe.Inut, nullptr) << "no voiding loaded yet";

    // An event removed from the list is no longer printed.
    m.EventoNFe.Clear();
    // Filling the voiding answer is what makes Inutilizacao() return a record where it returned
    // null before.
    m.InutNFe.RetInutNFe.cStat = 102;
    m.InutNFe.RetInutNFe.nNFFin = 15;
    // The answer carries no justification: the print-out takes the request's.
    m.InutNFe.xJust = QStringLiteral("Numeracao pulada por falha no sistema");
    m.ImprimirInutilizacao();
    EXPECT_EQ(danfe.EventosVistos, 0);
    ASSERT_NE(danfe.Inut, nullptr);
    EXPECT_EQ(danfe.nNFFinDaInut, 15);
    EXPECT_EQ(m.Inutilizacao()->xJust, QStringLiteral("Numeracao pulada por falha no sistema"));

    EXPECT_EQ(danfe.Chamadas, (QStringList{QStringLiteral("DANFE"), QStringLiteral("EVENTOPDF"),
                                           QStringLiteral("INUTILIZACAO")}));
  }
  // A component that outlives the engine must not keep pointing at it.
  EXPECT_EQ(danfe.Fonte, nullptr);
}

// One document of the list: printed, exported to a stream and mailed by itself.
TEST(EngineDANFE, OneDocumentPrintsExportsAndMailsWithTheLinkedComponents) {
  TOvraNFe m;
  // Two copies of the same XML in one string become two entries, so loading splits the text by
  // document and keeps duplicates.
  ASSERT_TRUE(m.NotasFiscais.LoadFromString(Amostra() + Amostra()));
  ASSERT_EQ(m.NotasFiscais.Count(), 2);
  // The copies are otherwise identical; 777 against the first one's 46320 shows which document
  // reaches the component.
  m.NotasFiscais[1].NFe().Ide.nNF = 777;
  // This reference is used until the end of the test, and nothing is added to the list after it is
  // taken.
  NotaFiscal &n = m.NotasFiscais[1];

  // Nothing linked: each operation names what is missing, nothing is half done.
  QBuffer vazio;
  vazio.open(QIODevice::WriteOnly);
  const std::pair<const char *, std::function<void()>> semDANFE[] = {
      {"imprimir", [&] { n.Imprimir(); }},
      {"pdf", [&] { n.ImprimirPDF(); }},
      {"pdf em memoria", [&] { n.ImprimirPDF(vazio); }},
  };
  for (const auto &[nome, acao] : semDANFE)
    EXPECT_EQ(Falha(acao), QStringLiteral("Componente DANFe não associado.")) << nome;
  // The missing component must be noticed before anything is written to the caller's buffer.
  EXPECT_EQ(vazio.size(), 0);
  EXPECT_EQ(Falha([&] { n.EnviarEmail("cliente@exemplo.com.br", "NF-e", "Segue a nota", false); }),
            QStringLiteral("Componente OvraMail não associado"));

  TDANFEFalso danfe;
  TMailGuardado mail;
  m.SetDANFE(&danfe);
  m.SetMail(&mail);
  n.Imprimir();
  n.ImprimirPDF();
  QBuffer pdf;
  pdf.open(QIODevice::WriteOnly);
  n.ImprimirPDF(pdf);
  // Three calls give two entries, because the PDF overload without a stream doesn't record its
  // document in the double.
  EXPECT_EQ(danfe.NotasImpressas, (QList<int>{777, 777}));
  EXPECT_EQ(pdf.data(), QByteArray("%PDF-1.4 777"));

  const TAnexoEmail extra{QStringLiteral("boleto.pdf"), QByteArray("B"), QString(), QString(),
                          false};
  // The semicolon-separated recipients are split and trimmed into two addresses, and the true asks
  // for the PDF next to the XML.
  n.EnviarEmail("cliente@exemplo.com.br; compras@exemplo.com.br", "NF-e 777", "Segue a nota",
                true, {QStringLiteral("copia@exemplo.com.br")}, {extra},
                QStringLiteral("vendas@emitente.com.br"), {QStringLiteral("oculta@exemplo.com.br")});
  n.EnviarEmail("cliente@exemplo.com.br", "NF-e 777", "Só o XML", false);
  ASSERT_EQ(mail.Enviadas.size(), 2);
  const TMensagemEmail &com = mail.Enviadas[0];
  EXPECT_EQ(com.Para, (QStringList{QStringLiteral("cliente@exemplo.com.br"),
                                   QStringLiteral("compras@exemplo.com.br")}));
  EXPECT_EQ(com.Cc, QStringList{QStringLiteral("copia@exemplo.com.br")});
  EXPECT_EQ(com.Cco, QStringList{QStringLiteral("oculta@exemplo.com.br")});
  EXPECT_EQ(com.ResponderPara, QStringLiteral("vendas@emitente.com.br"));
  EXPECT_EQ(com.Assunto, QStringLiteral("NF-e 777"));
  EXPECT_EQ(com.CorpoTexto, QStringLiteral("Segue a nota"));
  // The order is fixed: the document's XML, its PDF, then the caller's extra attachments.
  ASSERT_EQ(com.Anexos.size(), 3);
  EXPECT_EQ(com.Anexos[0].Nome, n.NumID() + QStringLiteral("-nfe.xml"));
  EXPECT_EQ(com.Anexos[0].Dados, n.XMLOriginal().toUtf8());
  EXPECT_EQ(com.Anexos[1].Nome, n.NumID() + QStringLiteral("-nfe.pdf"));
  EXPECT_EQ(com.Anexos[1].Dados, QByteArray("%PDF-1.4 777"));
  EXPECT_EQ(com.Anexos[2].Nome, QStringLiteral("boleto.pdf"));
  const TMensagemEmail &sem = mail.Enviadas[1];
  // With the PDF flag off only the XML goes out, and the double isn't called for this message.
  ASSERT_EQ(sem.Anexos.size(), 1);
  EXPECT_TRUE(sem.Anexos[0].Nome.endsWith(QStringLiteral("-nfe.xml")));
  // The three are the print, the PDF written to the stream and the PDF made for the first message.
  EXPECT_EQ(danfe.NotasImpressas.size(), 3) << "the PDF of the mail comes from the DANFE";

  // A DANFE that came out empty is a failure, not an empty attachment or stream.
  danfe.SemPaginas = true;
  EXPECT_EQ(Falha([&] { n.EnviarEmail("cliente@exemplo.com.br", "NF-e", "Segue", true); }),
            QStringLiteral("Não foi possível gerar o PDF do DANFE."));
  QBuffer semPaginas;
  semPaginas.open(QIODevice::WriteOnly);
  EXPECT_EQ(Falha([&] { n.ImprimirPDF(semPaginas); }),
            QStringLiteral("Não foi possível gerar o PDF do DANFE."));
  // Still two: the failed PDF stopped the message before it reached the mail component.
  EXPECT_EQ(mail.Enviadas.size(), 2);
  danfe.SemPaginas = false;

  m.SetMail(nullptr);
  EXPECT_EQ(Falha([&] { n.EnviarEmail("cliente@exemplo.com.br", "NF-e", "Segue", false); }),
            QStringLiteral("Componente OvraMail não associado"));
  // danfe was declared after the engine and is destroyed first, so it is unlinked here to keep the
  // engine from reaching a dead component.
  m.SetDANFE(nullptr);
}

// A new document takes the orientation of the linked DANFE.
TEST(EngineDANFE, NewDocumentTakesTheDANFEOrientation) {
  TOvraNFe m;
  // With no component linked, a new document starts in portrait.
  EXPECT_EQ(m.NotasFiscais.Add().NFe().Ide.tpImp, tiRetrato);
  TDANFEFalso danfe;
  // Landscape differs from the default seen above, so the next check can pass only by reading the
  // component.
  danfe.Orientacao = tiPaisagem;
  m.SetDANFE(&danfe);
  EXPECT_EQ(m.NotasFiscais.Add().NFe().Ide.tpImp, tiPaisagem);
  m.SetDANFE(nullptr);
}

// The mail component sends through the program's SMTP sender; its failure is the engine's.
TEST(EngineDANFE, MailComponentFailureIsAnEngineError) {
  TOvraMail mail;
  mail.Config.Servidor = QStringLiteral("127.0.0.1");
  mail.Config.Porta = 9; // discard: nothing answers SMTP there
  // Bounds the wait in case the connection attempt hangs instead of being refused.
  mail.Config.TimeoutMs = 3000;
  mail.De = QStringLiteral("nfe@emitente.com.br");
  TMensagemEmail msg;
  msg.Para = {QStringLiteral("cliente@exemplo.com.br")};
  msg.Assunto = QStringLiteral("NF-e");
  msg.CorpoTexto = QStringLiteral("Segue");
  // Falha catches the engine's exception type only, so a socket or SMTP error of another type
  // would escape and fail the test.
  const QString texto = Falha([&] { mail.Enviar(msg); });
  EXPECT_NE(texto, QStringLiteral("<sem erro>"));
  EXPECT_FALSE(texto.isEmpty());
}
