// The engine's DANFE link: printing with no component fails with the engine's text, and a
// linked component reads the engine's documents, events and voiding back through it.
#include "engine/base/EOvraNFeException.h"
#include "engine/ws/OvraNFe.h"
#include "tests/engine/ws/DANFEFalso.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

const std::pair<const char *, std::function<void(TOvraNFe &)>> kImpressoes[] = {
    {"DANFE das notas", [](TOvraNFe &m) { m.NotasFiscais.Imprimir(); }},
    {"PDF das notas", [](TOvraNFe &m) { m.NotasFiscais.ImprimirPDF(); }},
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
  EXPECT_EQ(danfe.Fonte, nullptr);
  for (const auto &[nome, imprimir] : kImpressoes) {
    try {
      imprimir(m);
      ADD_FAILURE() << nome << ": sem erro";
    } catch (const EOvraNFeException &e) {
      EXPECT_EQ(e.Mensagem(), QStringLiteral("Componente DANFE não associado.")) << nome;
    }
  }
  EXPECT_TRUE(danfe.Chamadas.isEmpty());
}

TEST(EngineDANFE, LinkedComponentPrintsWhatTheEngineHoldsAndIsUnlinkedWithIt) {
  TDANFEFalso danfe;
  {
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
    EXPECT_EQ(danfe.NumeroDaPrimeiraNota, QStringLiteral("46320"));

    TEventoItem &ev = m.EventoNFe.New();
    ev.InfEvento.TpEvento = QStringLiteral("110111");
    ev.InfEvento.Chave = m.NotasFiscais[0].NumID();
    ev.InfEvento.tpAmbiente = 1;
    ev.InfEvento.DetEvento.nProt = QStringLiteral("141170000000001");
    ev.RetInfEvento.cStat = 135;
    m.ImprimirEventoPDF();
    EXPECT_EQ(danfe.EventosVistos, 1);
    EXPECT_EQ(danfe.ChaveDoEvento, m.NotasFiscais[0].NumID());
    EXPECT_EQ(danfe.ProtocoloCancelado, QStringLiteral("141170000000001"));
    EXPECT_EQ(danfe.AmbienteDoEvento, taProducao);
    EXPECT_EQ(danfe.Inut, nullptr) << "no voiding loaded yet";

    // An event removed from the list is no longer printed.
    m.EventoNFe.Clear();
    m.InutNFe.RetInutNFe.cStat = 102;
    m.InutNFe.RetInutNFe.nNFFin = 15;
    m.ImprimirInutilizacao();
    EXPECT_EQ(danfe.EventosVistos, 0);
    ASSERT_NE(danfe.Inut, nullptr);
    EXPECT_EQ(danfe.nNFFinDaInut, 15);

    EXPECT_EQ(danfe.Chamadas, (QStringList{QStringLiteral("DANFE"), QStringLiteral("EVENTOPDF"),
                                           QStringLiteral("INUTILIZACAO")}));
  }
  // A component that outlives the engine must not keep pointing at it.
  EXPECT_EQ(danfe.Fonte, nullptr);
}
