// Every real document of the samples folder printed as DANFE, and the real events as their
// print-outs: the PDF text must carry what a clerk checks first.
#include "engine/report/DANFE.Leitura.h"
#include "engine/report/DANFE.Report.h"
#include "engine/xml/NFe.XmlReader.h"
#include "tests/engine/report/Report.TestUtil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// Both folder paths end in a slash because file names are appended to them directly.
const QString kAmostras = QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/samples/");
const QString kModelos = QStringLiteral(VELARIX_RESOURCES_DIR "/Report/");

// A file that can't be opened is recorded as a failure but does not stop the test: the result is
// then empty text, and the callers' own assertions end the run.
QString Ler(const QString &aArquivo) {
  QFile f(aArquivo);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << aArquivo.toStdString();
  return QString::fromUtf8(f.readAll());
}

// pdftotext breaks long texts where the template wraps them: compare without blanks.
QString SemEspacos(QString s) {
  return s.remove(QRegularExpression("\\s+"));
}

struct TAmostra {
  QString Arquivo, Raiz;
};

// aRaizes holds root element names separated by '|', and each is compared whole with the second
// column of the manifest: "NFe|nfeProc" takes rows of those two roots but not "procEventoNFe",
// although that contains "NFe". Without a readable manifest the list is empty.
QList<TAmostra> Amostras(const QString &aRaizes) {
  QList<TAmostra> r;
  const QStringList linhas = Ler(kAmostras + "MANIFEST.csv").split('\n', Qt::SkipEmptyParts);
  // Starts at 1 because the first line of the CSV is not a sample.
  for (int i = 1; i < linhas.size(); ++i) {
    const QStringList c = linhas[i].split(',');
    if (c.size() > 2 && aRaizes.split('|').contains(c[1])) r << TAmostra{c[0], c[1]};
  }
  return r;
}

// In-memory source that the event test hands to the report. NFe and Evento return references into
// the lists, so don't change a list while one of them is in use.
class TFonte : public iOvraNFeImpressao {
public:
  QList<TNFe> Notas;
  QList<TEventoImpressao> Eventos;
  int QtdeNFe() const override { return static_cast<int>(Notas.size()); }
  const TNFe &NFe(int i) const override { return Notas.at(i); }
  int QtdeEventos() const override { return static_cast<int>(Eventos.size()); }
  const TEventoImpressao &Evento(int i) const override { return Eventos.at(i); }
  const TInutilizacaoImpressao *Inutilizacao() const override { return nullptr; }
};

TEST(DanfeAmostras, EveryRealDocumentPrintsItsKeyPartiesItemsAndTotal) {
  doGaranteAplicacao();
  QTemporaryDir dir;
  const auto amostras = Amostras("NFe|nfeProc");
  // Without a minimum, an empty list would skip the loop and pass; more samples can be added
  // freely.
  ASSERT_GE(amostras.size(), 7);
  for (const auto &a : amostras) {
    SCOPED_TRACE(a.Arquivo.toStdString());
    TNFe nfe;
    TNFeXmlReader leitor(&nfe);
    leitor.SetArquivo(Ler(kAmostras + a.Arquivo));
    ASSERT_TRUE(leitor.LerXml());
    TOvraNFeDANFEFR danfe;
    danfe.FastFile = kModelos + "DANFeRetrato.vxr";
    // VELARIX_TESTE_PDF=folder keeps the PDFs there, to look at the pages.
    const QString pasta = qEnvironmentVariable("VELARIX_TESTE_PDF");
    danfe.SetPathPDF(pasta.isEmpty() ? dir.path() : pasta);
    danfe.ImprimirDANFEPDF(&nfe);
    ASSERT_FALSE(danfe.PArquivoPDF.isEmpty());
    EXPECT_TRUE(danfe.Avisos().isEmpty()) << danfe.Avisos().join(' ').toStdString();
    const QString texto = TextoPdf(danfe.PArquivoPDF);
    const QString compacto = SemEspacos(texto);
    // The ID is a three-character prefix followed by the key: 47 characters leave the 44 checked
    // below.
    const QString chave = nfe.infNFe.ID.mid(3);
    ASSERT_EQ(chave.size(), 44);
    // Searched in the text with its blanks, so the grouping of the digits is checked too.
    EXPECT_TRUE(texto.contains(DANFE::FormatarChave(chave))) << "chave agrupada";
    EXPECT_TRUE(compacto.contains(SemEspacos(nfe.Emit.xNome))) << nfe.Emit.xNome.toStdString();
    EXPECT_TRUE(compacto.contains(SemEspacos(nfe.Dest.xNome))) << nfe.Dest.xNome.toStdString();
    EXPECT_TRUE(texto.contains(FormataNumeroBR(nfe.Total.ICMSTot.vNF.ToDouble(), 2)))
        << "valor total";
    for (const auto &det : nfe.Det) {
      EXPECT_TRUE(compacto.contains(SemEspacos(det.Prod.cProd))) << det.Prod.cProd.toStdString();
      // '|' marks a line break in a description and is not printed. It is removed from a copy,
      // leaving the document as read.
      EXPECT_TRUE(compacto.contains(SemEspacos(QString(det.Prod.xProd).remove('|'))))
          << det.Prod.xProd.toStdString();
    }
    // Comparing the two booleans checks both directions: the mark must be there in homologation
    // and absent otherwise. The next line does the same for a missing protocol.
    EXPECT_EQ(texto.contains("SEM VALOR FISCAL"), nfe.Ide.tpAmb == taHomologacao);
    EXPECT_EQ(texto.contains("Sem Autorização de Uso da SEFAZ"), nfe.ProcNFe.nProt.isEmpty());
    if (!nfe.ProcNFe.nProt.isEmpty()) {
      EXPECT_TRUE(texto.contains(nfe.ProcNFe.nProt));
    }
  }
}

TEST(DanfeAmostras, CancelledRealDocumentCarriesItsWatermark) {
  doGaranteAplicacao();
  QTemporaryDir dir;
  TNFe nfe;
  TNFeXmlReader leitor(&nfe);
  leitor.SetArquivo(Ler(kAmostras + "41170706117473000150550010000463201612756527-procNFe.xml"));
  ASSERT_TRUE(leitor.LerXml());
  // Only the status changes, in memory and after reading; that alone must bring the watermark and
  // the cancellation title. Setting NFeCancelada without an event keeps the authorization title
  // instead.
  nfe.ProcNFe.cStat = 101;
  TOvraNFeDANFEFR danfe;
  danfe.FastFile = kModelos + "DANFeRetrato.vxr";
  danfe.SetPathPDF(dir.path());
  danfe.ImprimirDANFEPDF(&nfe);
  const QString texto = TextoPdf(danfe.PArquivoPDF);
  EXPECT_TRUE(texto.contains("SEM VALOR FISCAL"));
  EXPECT_TRUE(texto.contains("NFE CANCELADA"));
  EXPECT_TRUE(texto.contains("PROTOCOLO DE HOMOLOGAÇÃO DO CANCELAMENTO"));
}

TEST(DanfeAmostras, RealEventsPrintTheirKeyTypeAndText) {
  doGaranteAplicacao();
  QTemporaryDir dir;
  const auto amostras = Amostras("procEventoNFe");
  // An exact count: adding an event sample to the manifest means changing it.
  ASSERT_EQ(amostras.size(), 2);
  for (const auto &a : amostras) {
    SCOPED_TRACE(a.Arquivo.toStdString());
    TFonte fonte;
    fonte.Eventos << LerEventoImpressao(Ler(kAmostras + a.Arquivo));
    const auto &ev = fonte.Eventos.first();
    ASSERT_EQ(ev.chNFe.size(), 44);
    EXPECT_EQ(ev.cStat, 135);
    TOvraNFeDANFEFR danfe;
    danfe.FastFileEvento = kModelos + "EVENTOS.vxr";
    danfe.SetPathPDF(dir.path());
    // Events reach the report through this source, not as an argument like the document in
    // ImprimirDANFEPDF, so it must be set before printing.
    danfe.SetOvraNFe(&fonte);
    danfe.ImprimirEVENTOPDF();
    const QString texto = TextoPdf(danfe.PArquivoPDF);
    EXPECT_TRUE(texto.contains(DANFE::FormatarChave(ev.chNFe)));
    EXPECT_TRUE(texto.contains(ev.nProt));
    EXPECT_TRUE(texto.contains(DANFE::DescricaoTipoEvento(ev.tpEvento)));
    const QString compacto = SemEspacos(texto);
    // A correction carries its text and the conditions of use; the other branch expects a
    // justification, so a type without one, such as EPEC, would need its own branch.
    if (ev.tpEvento == "110110") {
      EXPECT_TRUE(compacto.contains(SemEspacos(ev.xCorrecao))) << ev.xCorrecao.toStdString();
      EXPECT_TRUE(texto.contains("CONDIÇÕES DE USO"));
    } else {
      EXPECT_TRUE(compacto.contains(SemEspacos(ev.xJust))) << ev.xJust.toStdString();
    }
  }
}

} // namespace
