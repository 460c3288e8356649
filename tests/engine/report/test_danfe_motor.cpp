// The DANFE component linked to the engine object: it prints what the engine has loaded (the
// invoice list, the events), with no other source in between.
#include "engine/report/DANFE.Report.h"
#include "engine/ws/OvraNFe.h"
#include "tests/engine/report/Report.TestUtil.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// The macros must expand to string literals, because they are pasted to the text beside them at
// compile time. The final slash matters too: file names are appended with a plain +.
const QString kAmostras = QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/samples/");
const QString kModelos = QStringLiteral(VELARIX_RESOURCES_DIR "/Report/");

// A failed open is recorded without stopping the test, and the caller then gets an empty string.
QString Ler(const QString &aArquivo) {
  QFile f(aArquivo);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << aArquivo.toStdString();
  return QString::fromUtf8(f.readAll());
}

TEST(DanfeMotor, PrintsTheEnginesDocumentsAndEventsThroughTheLink) {
  doGaranteAplicacao();
  QTemporaryDir dir;
  TOvraNFeDANFEFR danfe;
  danfe.FastFile = kModelos + "DANFeRetrato.vxr";
  danfe.FastFileEvento = kModelos + "EVENTOS.vxr";
  danfe.SetPathPDF(dir.path());

  // Declared after danfe, so it is destroyed first and the component it points to outlives it.
  TOvraNFe m;
  ASSERT_TRUE(m.NotasFiscais.LoadFromString(
      Ler(kAmostras + "41170706117473000150550010000463201612756527-procNFe.xml")));
  m.EventoNFe.LerXMLFromString(
      Ler(kAmostras + "35111253420477000192550550000033071213028272_01-procEventoNFe.xml"));
  // Fatal on purpose: first() below needs a non-empty list.
  ASSERT_EQ(m.EventoNFe.Evento.size(), 1);
  m.SetDANFE(&danfe);

  m.NotasFiscais.ImprimirPDF();
  ASSERT_TRUE(QFile::exists(danfe.PArquivoPDF)) << danfe.PArquivoPDF.toStdString();
  EXPECT_TRUE(danfe.PArquivoPDF.endsWith("41170706117473000150550010000463201612756527-nfe.pdf"));
  EXPECT_TRUE(TextoPdf(danfe.PArquivoPDF)
                  .contains(DANFE::FormatarChave("41170706117473000150550010000463201612756527")));

  m.ImprimirEventoPDF();
  const TEventoItem &ev = m.EventoNFe.Evento.first();
  ASSERT_FALSE(ev.RetInfEvento.nProt.isEmpty());
  // The path is read again because the event print has put its own file name there.
  const QString texto = TextoPdf(danfe.PArquivoPDF);
  EXPECT_TRUE(texto.contains(DANFE::FormatarChave(ev.InfEvento.Chave))) << texto.toStdString();
  EXPECT_TRUE(texto.contains(ev.RetInfEvento.nProt));

  // Unlinking must clear both ends: danfe forgets the engine, and the engine refuses to print.
  m.SetDANFE(nullptr);
  EXPECT_EQ(danfe.OvraNFe(), nullptr);
  EXPECT_THROW(m.NotasFiscais.ImprimirPDF(), EOvraNFeException);
}

} // namespace
