// Real signed documents issued by other programs: read, write again, read the result and
// compare field by field; the regenerated text must satisfy the official schema.
#include "engine/model/NFe.Chave.h"
#include "engine/model/NFe.Json.h"
#include "engine/xml/NFe.XmlReader.h"
#include "engine/xml/NFe.XmlWriter.h"
#include "tests/engine/xml/Fixtura.h"

#include <QBuffer>
#include <QDir>
#include <QJsonDocument>
#include <QFile>
#include <gtest/gtest.h>

namespace {

QString PastaAmostras() {
  return QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/samples");
}

QString Ler(const QString &aCaminho) {
  QFile f(aCaminho);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << aCaminho.toStdString();
  return QString::fromUtf8(f.readAll());
}

// Every NF-e sample (bare or processed) that MANIFEST.csv lists; event files are left out by
// their root element, and stray files in the folder are not samples.
QStringList AmostrasDeNFe() {
  QStringList arquivos;
  const QStringList linhas =
      Ler(PastaAmostras() + QStringLiteral("/MANIFEST.csv")).split(QLatin1Char('\n'));
  for (const QString &linha : linhas.mid(1)) {
    const QStringList colunas = linha.split(QLatin1Char(','));
    if (colunas.size() > 1 &&
        (colunas[1] == QStringLiteral("NFe") || colunas[1] == QStringLiteral("nfeProc")))
      arquivos << colunas[0];
  }
  return arquivos;
}

TEST(Amostras, LerRegerarELerDeNovoDaOMesmoDocumentoValidoNoSchema) {
  const QStringList arquivos = AmostrasDeNFe();
  ASSERT_FALSE(arquivos.isEmpty());
  for (const QString &nome : arquivos) {
    SCOPED_TRACE(nome.toStdString());
    const QString original = Ler(PastaAmostras() + QLatin1Char('/') + nome);
    TNFe lida;
    TNFeXmlReader leitor(&lida);
    leitor.SetArquivo(original);
    ASSERT_TRUE(leitor.LerXml());
    const QString id = lida.infNFe.ID;
    ASSERT_EQ(id.size(), 47);
    EXPECT_FALSE(lida.Det.IsVazia());
    EXPECT_FALSE(lida.Emit.CNPJCPF.isEmpty());
    EXPECT_FALSE(lida.Signature.SignatureValue.isEmpty());

    const int cNFLido = lida.Ide.cNF;
    TNFeXmlWriter escritor(lida);
    // Regenerating someone else's document keeps its texts as they are: the accent and space
    // clean-up is for documents composed by the program.
    escritor.Opcoes().RetirarAcentos = false;
    escritor.Opcoes().RetirarEspacos = false;
    escritor.Opcoes().QuebraLinha = QStringLiteral("|");
    ASSERT_TRUE(escritor.GerarXml());
    // The key is composed again from the document's own fields. nfe.xml carries a cNF tag
    // (12345678) that differs from the numeric code inside its Id; only documents whose tag
    // and Id agree keep their Id.
    if (CodigoNumericoDaChave(id) == cNFLido)
      EXPECT_EQ(lida.infNFe.ID, id);
    else
      EXPECT_EQ(CodigoNumericoDaChave(lida.infNFe.ID), cNFLido);
    // Documents that the authority accepted raise no alert.
    EXPECT_EQ(escritor.ListaDeAlertas(), QStringList());
    const QString regerado = escritor.Xml();
    EXPECT_EQ(ErrosDeSchema(regerado), QStringList());
    EXPECT_EQ(regerado.startsWith(QStringLiteral("<nfeProc")),
              original.contains(QStringLiteral("<protNFe")));

    TNFe relida;
    TNFeXmlReader leitor2(&relida);
    leitor2.SetArquivo(regerado);
    ASSERT_TRUE(leitor2.LerXml());
    EXPECT_EQ(DiferencasEntre(lida, relida), QStringList());
    EXPECT_TRUE(lida == relida);
  }
}

TEST(Amostras, ValoresConhecidosDaNotaComCombustivel) {
  // Values taken from the file by eye, so that a reader that drops a group is caught.
  TNFe nfe;
  TNFeXmlReader leitor(&nfe);
  leitor.SetArquivo(
      Ler(PastaAmostras() +
          QStringLiteral("/41180526972743000117550010001220221814026295-procNFe.xml")));
  ASSERT_TRUE(leitor.LerXml());
  EXPECT_EQ(nfe.Ide.nNF, 122022);
  EXPECT_EQ(nfe.Ide.cUF, 41);
  EXPECT_EQ(nfe.ProcNFe.cStat, 100);
  EXPECT_FALSE(nfe.ProcNFe.nProt.isEmpty());
  ASSERT_EQ(nfe.Det.Count(), 1);
  EXPECT_GT(nfe.Det[0].Prod.comb.cProdANP, 0);
  // CST 60 inside the repasse group ICMSST.
  EXPECT_EQ(nfe.Det[0].Imposto.ICMS.CST, cstRep60);
  EXPECT_EQ(nfe.Transp.modFrete, mfSemFrete);
  EXPECT_EQ(nfe.Cobr.Dup.Count(), 1);
}

// The JSON text written piece by piece is byte for byte Qt's JSON of the same document, for
// every sample and for texts and numbers that need escaping or a number form of their own.
TEST(Amostras, JsonEmFluxoIgualAoJsonDoQt) {
  QList<TNFe> documentos;
  for (const QString &nome : AmostrasDeNFe()) {
    TNFe lida;
    TNFeXmlReader leitor(&lida);
    leitor.SetArquivo(Ler(PastaAmostras() + QLatin1Char('/') + nome));
    ASSERT_TRUE(leitor.LerXml()) << nome.toStdString();
    documentos << lida;
  }
  TNFe especial = NFeDeExemplo();
  especial.Emit.xNome = QStringLiteral("Aspas \" barra \\ / tab\t linha\r\n sino\x07 ção ☃ 😀");
  especial.InfAdic.infCpl = QString(QChar(0x1F)) + QStringLiteral("fim");
  especial.Det[0].Prod.vUnCom = 0.1;
  especial.Det[0].Prod.qCom = TDecimal::DoBruto(-12345);
  especial.Det[0].Prod.vProd = TDecimal::DoBruto(999999999999999999LL);
  especial.Ide.nNF = -7;
  especial.infNFe.Versao = 1e300;
  documentos << especial << TNFe();
  for (const TNFe &nfe : documentos) {
    QBuffer texto;
    ASSERT_TRUE(texto.open(QIODevice::WriteOnly));
    ASSERT_TRUE(EscreverNFeJson(nfe, texto));
    EXPECT_EQ(texto.data(), QJsonDocument(NFeParaJson(nfe)).toJson(QJsonDocument::Indented))
        << nfe.Emit.xNome.toStdString();
  }
}

} // namespace
