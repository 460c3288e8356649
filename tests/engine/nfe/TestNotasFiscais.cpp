/*
 * Exercises the NF-e document list from end to end: where files go, how they are written, loaded,
 * generated, signed, validated and named. The tests share a fixture that gives each one a
 * temporary folder, its own settings and SSL object, and a list built on both, while a certificate
 * factory serves the whole suite. Texts go in through LoadFromFile, LoadFromString or
 * LoadFromStream, and the results are read from the notes or from the bytes on disk. Tests that
 * sign must first install a certificate and keep the save path away from the sample folder.
 */
#include "engine/base/EOvraNFeException.h"
#include "engine/nfe/NFe.NotasFiscais.h"
#include "engine/ssl/DFeSSL.h"
#include "tests/engine/ssl/CertificadosTeste.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <csignal>
#include <time.h>
#include <sys/resource.h>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to sit in the namespace of
// QString, which these macros open when Qt is built inside one. It makes failed comparisons print
// readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &aTexto, std::ostream *aSaida) {
  *aSaida << aTexto.toStdString();
}
QT_END_NAMESPACE

namespace {

const QString kAmostras = QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/samples");
const QString kSchemas = QStringLiteral(VELARIX_RESOURCES_DIR "/Schemas/NFe");
const QString kSenha = QStringLiteral("1234");

// An unreadable file gives a null string instead of an error, so a missing sample shows up later
// as a failed load or comparison.
QString Ler(const QString &aCaminho) {
  QFile f(aCaminho);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Returns the undecoded bytes, for checks where the encoding on disk matters and decoding first
// would hide a difference.
QByteArray LerBytes(const QString &aCaminho) {
  QFile f(aCaminho);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Turns an expected exception into a text that can be compared. Other exception types pass through
// and fail the test. When nothing is thrown the marker comes back, so a check for a message fails
// by itself, and a check that nothing was raised can compare with the marker.
QString Mensagem(const std::function<void()> &aAcao) {
  try {
    aAcao();
  } catch (const EOvraNFeException &e) {
    return e.Mensagem();
  }
  return QStringLiteral("<sem exceção>");
}

// The program's settings, rooted in a temporary folder.
class TNotasFiscaisTeste : public ::testing::Test {
protected:
  // The factory lives from the first test of the suite to the last, so sFabrica, and with it CA(),
  // can be used only while the suite is running.
  static void SetUpTestSuite() { sFabrica = new TFabricaCertificados(); }
  static void TearDownTestSuite() { delete sFabrica; }

  // Runs after the members are built, so fNotas already exists when the paths are filled in. The
  // tests count on the list seeing settings changed after its construction.
  void SetUp() override {
    fConf.Arquivos.PastaPrograma = fPasta.path();
    fConf.Arquivos.PathNFe = fPasta.filePath(QStringLiteral("DOCUMENTOS/ARQUIVOS"));
    fConf.Arquivos.PathSalvar = fPasta.filePath(QStringLiteral("DOCUMENTOS/TMP"));
    fConf.Arquivos.PathSchemas = kSchemas;
    fSSL.SetSSLLib(TSSLLib::libOpenSSL);
  }

  // Installs a fresh test certificate issued to the given CNPJ. The password must match the one
  // the PFX was made with. The CNPJ matters to the tests, because signing compares it with the
  // document's and GetPath can take its folder name from it.
  void UsarCertificado(const QString &aCNPJ) {
    fSSL.SetDadosPFX(sFabrica->Gerar(QStringLiteral("EMITENTE TESTE"), aCNPJ, kSenha).PFX);
    fSSL.SetSenha(kSenha);
  }

public:
  // Public because the xmlsec1 helper further down is a free function, outside the fixture, and
  // needs the authority that issued the test certificates.
  static QByteArray CA() { return sFabrica->CAPEM(); }

protected:
  static TFabricaCertificados *sFabrica;
  // Removed with its contents when the test ends. It is declared first, so it is destroyed last,
  // after the objects that work with paths inside it.
  QTemporaryDir fPasta;
  TConfiguracoesNFe fConf;
  TDFeSSL fSSL;
  // Must stay below fConf and fSSL: members are built in declaration order, and this one takes
  // both in its initializer. Destruction runs the other way, so the list goes before them.
  TNotasFiscais fNotas{fConf, fSSL};
};

TFabricaCertificados *TNotasFiscaisTeste::sFabrica = nullptr;

} // namespace

// ---------------------------------------------------------------------------------------------
// Folder rule.

TEST_F(TNotasFiscaisTeste, RegraDePastas) {
  // Each case adjusts the program's settings and names the folder expected for the same CNPJ, IE
  // and date of 9 January 2026. The first case changes nothing and so pins the defaults: CNPJ,
  // model, month, then the literal.
  struct TCaso {
    const char *Nome;
    std::function<void(TConfArquivos &)> Ajustar;
    QString Base;
    QString Esperado; // relative to the base
  } casos[] = {
      {"programa: CNPJ, modelo, mês e literal", [](TConfArquivos &) {}, QStringLiteral("A"),
       QStringLiteral("A/11222333000181/NFe/202601/NFe")},
      {"mês sem ano é um nível só", [](TConfArquivos &a) { a.AdicionarLiteral = false; },
       QStringLiteral("A"), QStringLiteral("A/11222333000181/NFe/202601")},
      {"ano, mês e dia",
       [](TConfArquivos &a) {
         // With a year level the month shrinks to its two digits: 2026/01/09. Without it, year and
         // month share one level, 202601, as in the first case.
         a.SepararPorAno = true;
         a.SetSepararPorDia(true);
         a.SepararPorModelo = false;
       },
       QStringLiteral("A"), QStringLiteral("A/11222333000181/2026/01/09/NFe")},
      {"dia liga o mês",
       [](TConfArquivos &a) {
         // The order of the two calls is the point. Asking for the day last switches the month
         // back on, giving 202601/09, because a day folder makes no sense without its month.
         a.SetSepararPorMes(false);
         a.SetSepararPorDia(true);
         a.SepararPorCNPJ = false;
         a.SepararPorModelo = false;
       },
       QStringLiteral("A"), QStringLiteral("A/202601/09/NFe")},
      {"tirar o mês tira o dia",
       [](TConfArquivos &a) {
         // The same setters in the opposite order: dropping the month last drops the day as well,
         // so no date level remains.
         a.SetSepararPorDia(true);
         a.SetSepararPorMes(false);
         a.SepararPorModelo = false;
       },
       QStringLiteral("A"), QStringLiteral("A/11222333000181/NFe")},
      {"IE só com dígitos; o modelo já é o literal",
       [](TConfArquivos &a) {
         a.SepararPorIE = true;
         a.SetSepararPorMes(false);
       },
       QStringLiteral("A"), QStringLiteral("A/11222333000181/110042490114/NFe")},
      {"literal já no fim não repete",
       [](TConfArquivos &a) {
         a.SepararPorCNPJ = false;
         a.SepararPorModelo = false;
         a.SetSepararPorMes(false);
       },
       QStringLiteral("A/NFe"), QStringLiteral("A/NFe")},
      {"sem base usa PathSalvar",
       [](TConfArquivos &a) {
         a.SepararPorCNPJ = false;
         a.SetSepararPorMes(false);
       },
       QString(), QStringLiteral("DOCUMENTOS/TMP/NFe")},
  };
  for (auto &c : casos) {
    // A copy for each case, so that one adjustment does not carry over to the next.
    TConfArquivos arquivos = fConf.Arquivos;
    c.Ajustar(arquivos);
    // An empty base has to reach GetPath as an empty string. Joined to the temporary folder it
    // would become a real path, and the fallback to PathSalvar would go untested.
    const QString base = c.Base.isEmpty() ? QString() : fPasta.filePath(c.Base);
    const QString pasta = arquivos.GetPath(
        base, QStringLiteral("NFe"), QStringLiteral("11.222.333/0001-81"),
        QStringLiteral("110.042.490.114"), QStringLiteral("NFe"), QDate(2026, 1, 9));
    EXPECT_EQ(pasta, fPasta.filePath(c.Esperado)) << c.Nome;
    // GetPath creates the folder as well as naming it, so callers can write there at once.
    EXPECT_TRUE(QFileInfo(pasta).isDir()) << c.Nome;
  }
}

TEST_F(TNotasFiscaisTeste, PastaSemCNPJUsaODoCertificado) {
  // The CNPJ argument below is empty and the SSL object is passed, so the level comes from the
  // certificate. The literal is empty too, which is why nothing follows 202602.
  UsarCertificado(QStringLiteral("11222333000181"));
  const QString pasta =
      fConf.Arquivos.GetPath(fPasta.filePath(QStringLiteral("B")), QString(), QString(), QString(),
                             QStringLiteral("NFe"), QDate(2026, 2, 1), &fSSL);
  EXPECT_EQ(pasta, fPasta.filePath(QStringLiteral("B/11222333000181/NFe/202602")));
}

TEST_F(TNotasFiscaisTeste, RotinaDeGravacao) {
  struct TCaso {
    const char *Nome;
    QString Conteudo;
    // Kept as bytes to test the declaration and the real encoding together: é must be written as
    // C3 A9 even where the incoming text declared ISO-8859-1.
    QByteArray Esperado;
  } casos[] = {
      {"declarado UTF-8 fica como está",
       QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><a>ção</a>"),
       QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\xA7\xC3\xA3o</a>")},
      {"sem declaração ganha a do UTF-8", QStringLiteral("<a>x<-><->y</a>"),
       QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>xy</a>")},
      {"outra codificação vira UTF-8",
       QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>é</a>"),
       QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xC3\xA9</a>")},
  };
  // The first text keeps its lowercase utf-8 declaration untouched. The second gains a declaration
  // and loses its <-> marks, so x<-><->y becomes xy.
  for (const auto &c : casos) {
    // The folder does not exist on the first round, so the writer must create both levels. Later
    // rounds write to the same name and replace the file, since none of these texts is an accepted
    // proof.
    const QString caminho = GravarArquivoXML(fConf.Arquivos, QStringLiteral("x.xml"), c.Conteudo,
                                             fPasta.filePath(QStringLiteral("novo/nivel")));
    EXPECT_EQ(caminho, fPasta.filePath(QStringLiteral("novo/nivel/x.xml"))) << c.Nome;
    EXPECT_EQ(LerBytes(caminho), c.Esperado) << c.Nome;
  }
  // Without a folder of its own or given, the file goes to PathSalvar.
  EXPECT_EQ(GravarArquivoXML(fConf.Arquivos, QStringLiteral("y.xml"), QStringLiteral("<y/>")),
            fPasta.filePath(QStringLiteral("DOCUMENTOS/TMP/y.xml")));
  // Neither an empty name nor a path ending in a slash names a file. The second has a folder,
  // which must not be enough.
  EXPECT_EQ(Mensagem([&] { GravarArquivoXML(fConf.Arquivos, QString(), QStringLiteral("<a/>")); }),
            QStringLiteral("Nome de arquivo não informado"));
  EXPECT_EQ(Mensagem([&] {
              GravarArquivoXML(fConf.Arquivos, fPasta.path() + '/', QStringLiteral("<a/>"));
            }),
            QStringLiteral("Nome de arquivo não informado"));
}

// A write that fails half-way (a full disk, here a file-size limit) raises an error that names
// the file and leaves the file that was there whole, with no temporary file behind.
TEST_F(TNotasFiscaisTeste, GravacaoQueFalhaNaoDestroiOArquivoAnterior) {
  const QString pasta = fPasta.filePath(QStringLiteral("cheio"));
  const QString anterior =
      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe>assinada</NFe>");
  const QString caminho =
      GravarArquivoXML(fConf.Arquivos, QStringLiteral("n-nfe.xml"), anterior, pasta);

  // A write past RLIMIT_FSIZE raises SIGXFSZ, and its default action ends the process. With the
  // signal ignored the write fails with an error, as it would on a full disk.
  struct sigaction antes {};
  struct sigaction ignorar {};
  ignorar.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignorar, &antes);
  rlimit limite{};
  getrlimit(RLIMIT_FSIZE, &limite);
  // Only the soft limit is lowered, so the process may raise it again afterwards. The 4096 bytes
  // stop a text of more than 20000 characters part of the way through.
  rlimit pequeno = limite;
  pequeno.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &pequeno);
  const QString erro = Mensagem([&] {
    GravarArquivoXML(fConf.Arquivos, QStringLiteral("n-nfe.xml"),
                     QStringLiteral("<nfeProc>") + QString(20000, QLatin1Char('x')) +
                         QStringLiteral("</nfeProc>"),
                     pasta);
  });
  // Both settings hold for the whole process, so they are put back before the expectations, which
  // may themselves write output. Mensagem catches the expected error, so control reaches these
  // lines.
  setrlimit(RLIMIT_FSIZE, &limite);
  sigaction(SIGXFSZ, &antes, nullptr);

  EXPECT_TRUE(erro.startsWith(
      QStringLiteral("Erro ao salvar.\r\nNão foi possível gravar o arquivo ") + caminho))
      << erro.toStdString();
  EXPECT_TRUE(erro.contains(QStringLiteral("espaço livre na pasta: "))) << erro.toStdString();
  EXPECT_EQ(Ler(caminho), anterior);
  // Hidden files are listed too, or a leftover temporary file with a leading dot would go
  // unnoticed.
  EXPECT_EQ(QDir(pasta).entryList(QDir::Files | QDir::Hidden), QStringList{"n-nfe.xml"});
}

// An authorized nfeProc, a registered event or an accepted voiding on disk is never replaced:
// the same text leaves it as it is, another goes to the next free name.
TEST_F(TNotasFiscaisTeste, ComprovanteAceitoNuncaESubstituido) {
  const QString autorizada =
      Ler(kAmostras + QStringLiteral("/41170706117473000150550010000463201612756527-procNFe.xml"));
  // Guards the rest of the test, which means something only if the stored text counts as a proof.
  ASSERT_TRUE(IsComprovanteAceito(autorizada));
  const QString pasta = fPasta.filePath(QStringLiteral("docs"));
  const QString caminho =
      GravarArquivoXML(fConf.Arquivos, QStringLiteral("k-nfe.xml"), autorizada, pasta);
  const QByteArray original = LerBytes(caminho);

  // Saving identical text again returns the original name and makes no second copy.
  EXPECT_EQ(GravarArquivoXML(fConf.Arquivos, QStringLiteral("k-nfe.xml"), autorizada, pasta),
            caminho);
  const QString assinada = QStringLiteral("<NFe><infNFe Id=\"NFe1\">editada</infNFe></NFe>");
  const QString outro =
      GravarArquivoXML(fConf.Arquivos, QStringLiteral("k-nfe.xml"), assinada, pasta);
  // The occupied name gets a numeric suffix before the extension, and the returned path tells the
  // caller where the text really went.
  EXPECT_EQ(outro, pasta + QStringLiteral("/k-nfe-2.xml"));
  EXPECT_EQ(LerBytes(caminho), original);
  // A later text replaces the copy under the new name, which is no proof.
  EXPECT_EQ(
      GravarArquivoXML(fConf.Arquivos, QStringLiteral("k-nfe.xml"), assinada + "<!---->", pasta),
      outro);
  EXPECT_EQ(LerBytes(caminho), original);

  struct TCaso {
    const char *Nome;
    QString Texto;
    // The verdict follows the cStat in the answer, not the root element: procEventoNFe is a proof
    // with 135 and not with 573, ProcInutNFe with 102 and not with 563. A signed NF-e with no
    // answer is not a proof either.
    bool Aceito;
  } casos[] = {
      {"evento registrado",
       QStringLiteral("<procEventoNFe><evento/><retEvento><infEvento><cStat>135</cStat>"
                      "</infEvento></retEvento></procEventoNFe>"),
       true},
      {"evento rejeitado",
       QStringLiteral("<procEventoNFe><retEvento><infEvento><cStat>573</cStat></infEvento>"
                      "</retEvento></procEventoNFe>"),
       false},
      {"inutilização aceita",
       QStringLiteral("<ProcInutNFe><inutNFe/><retInutNFe><infInut><cStat>102</cStat></infInut>"
                      "</retInutNFe></ProcInutNFe>"),
       true},
      {"inutilização repetida",
       QStringLiteral("<ProcInutNFe><retInutNFe><infInut><cStat>563</cStat></infInut>"
                      "</retInutNFe></ProcInutNFe>"),
       false},
      {"nfeProc denegada",
       QStringLiteral("<nfeProc><NFe/><protNFe><infProt><cStat>302</cStat></infProt></protNFe>"
                      "</nfeProc>"),
       false},
      {"NFe assinada", assinada, false},
  };
  for (const auto &c : casos)
    EXPECT_EQ(IsComprovanteAceito(c.Texto), c.Aceito) << c.Nome;
}

// ---------------------------------------------------------------------------------------------
// Loading.

TEST_F(TNotasFiscaisTeste, CarregaNfeProcComProtocolo) {
  const QString arq =
      kAmostras + QStringLiteral("/41170706117473000150550010000463201612756527-procNFe.xml");
  ASSERT_TRUE(fNotas.LoadFromFile(arq));
  ASSERT_EQ(fNotas.Count(), 1);
  NotaFiscal &n = fNotas[0];
  EXPECT_EQ(n.NomeArq, arq);
  EXPECT_TRUE(n.XMLOriginal().startsWith(
      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><nfeProc")));
  EXPECT_TRUE(n.XMLOriginal().trimmed().endsWith(QStringLiteral("</nfeProc>")));
  // The file was already signed when it was loaded, so the signed text is the loaded text itself,
  // with the protocol wrapper included.
  EXPECT_EQ(n.XMLAssinado(), n.XMLOriginal());
  EXPECT_EQ(n.cStat(), 100);
  EXPECT_TRUE(n.Confirmada());
  EXPECT_FALSE(n.Cancelada());
  EXPECT_EQ(n.NumID(), QStringLiteral("41170706117473000150550010000463201612756527"));
  EXPECT_FALSE(n.NFe().ProcNFe.nProt.isEmpty());
  EXPECT_TRUE(n.VerificarAssinatura()) << n.ErroValidacao.toStdString();
}

TEST_F(TNotasFiscaisTeste, TextoComVariosDocumentosViraVariosItensEmOrdem) {
  const QString a = Ler(kAmostras + QStringLiteral("/nfe.xml"));
  const QString b =
      Ler(kAmostras + QStringLiteral("/33180702414602000110550010007020011000212025-procNFe.xml"));
  QString legado =
      Ler(kAmostras + QStringLiteral("/NFE21211232727872000142550120000000111000001487.xml"));
  // Renames both the opening and the closing tag, which is enough to make a legacy sample out of a
  // current one.
  legado.replace(QStringLiteral("nfeProc"), QStringLiteral("procNFe"));
  // A bare document, a processed one and a legacy procNFe, each with its own declaration.
  ASSERT_TRUE(fNotas.LoadFromString(QChar(0xFEFF) + a + QStringLiteral("\r\n") + b + legado));
  ASSERT_EQ(fNotas.Count(), 3);
  EXPECT_EQ(fNotas[0].NFe().Ide.nNF, 2);
  // No protocol came with the bare document, so its status is 0, while the processed ones report
  // the status of their protocol.
  EXPECT_EQ(fNotas[0].cStat(), 0);
  EXPECT_EQ(fNotas[1].NFe().Ide.nNF, 702001);
  EXPECT_EQ(fNotas[1].cStat(), 100);
  EXPECT_EQ(fNotas[2].NFe().Ide.nNF, 11);
  EXPECT_EQ(fNotas[2].cStat(), 100);
  EXPECT_TRUE(fNotas[2].XMLOriginal().contains(QStringLiteral("<procNFe")));
  // Loaded from text: no file name.
  EXPECT_TRUE(fNotas[0].NomeArq.isEmpty());

  // Loading adds to the list instead of replacing it: three notes from the text and one from the
  // stream make four.
  QBuffer stream;
  stream.setData(a.toUtf8());
  stream.open(QIODevice::ReadOnly);
  EXPECT_TRUE(fNotas.LoadFromStream(stream));
  EXPECT_EQ(fNotas.Count(), 4);
  EXPECT_FALSE(fNotas.LoadFromString(QStringLiteral("<semNFe/>")) && fNotas.Count() == 0);
}

TEST_F(TNotasFiscaisTeste, ArquivoEmLatin1ComDeclaracaoEhLidoComAcentos) {
  QString texto = Ler(kAmostras + QStringLiteral("/nfe.xml"));
  texto.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"ISO-8859-1\""));
  // The accented capitals put bytes above 7F into the file. Plain ASCII would read the same under
  // both encodings and prove nothing.
  texto.replace(QStringLiteral("VENDA DE MERCADORIA"), QStringLiteral("VENDA DE PRODUÇÃO"));
  const QString arq = fPasta.filePath(QStringLiteral("latin1.xml"));
  QFile f(arq);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(texto.toLatin1());
  f.close();
  ASSERT_TRUE(fNotas.LoadFromFile(arq));
  EXPECT_EQ(fNotas[0].NFe().Ide.natOp, QStringLiteral("VENDA DE PRODUÇÃO"));
  // The text in memory has been decoded, so its declaration is changed to UTF-8. Leaving
  // ISO-8859-1 there would misdescribe the bytes written at the next save.
  EXPECT_TRUE(fNotas[0].XMLOriginal().startsWith(
      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")));
}

TEST_F(TNotasFiscaisTeste, AmostrasCarregamEVerificamConformeOManifesto) {
  QFile manifesto(kAmostras + QStringLiteral("/MANIFEST.csv"));
  ASSERT_TRUE(manifesto.open(QIODevice::ReadOnly));
  QTextStream in(&manifesto);
  // Skips the header row.
  in.readLine();
  while (!in.atEnd()) {
    const QStringList campos = in.readLine().split(QLatin1Char(','));
    // Column 0 holds the file name, 1 the kind of document and 10 the expected signature result.
    // The size check keeps short rows away from at(10), and event files are passed over because
    // they hold no NF-e to load.
    if (campos.size() < 11 || campos.at(1).contains(QLatin1String("Evento"))) continue;
    // A new list for each row. As loading appends, a shared one would break the count of one and
    // mix earlier notes into the signature check.
    TNotasFiscais notas(fConf, fSSL);
    ASSERT_TRUE(notas.LoadFromFile(kAmostras + '/' + campos.at(0))) << campos.at(0).toStdString();
    ASSERT_EQ(notas.Count(), 1);
    EXPECT_EQ(notas[0].NumID().size(), 44) << campos.at(0).toStdString();
    EXPECT_EQ(notas[0].Confirmada(), campos.at(1) == QLatin1String("nfeProc"))
        << campos.at(0).toStdString();
    QString erros;
    // Only the start of the field is compared, so text after the yes does not change the expected
    // result.
    const bool deveVerificar = campos.at(10).startsWith(QLatin1String("yes"));
    EXPECT_EQ(notas.VerificarAssinatura(erros), deveVerificar) << campos.at(0).toStdString();
    if (!deveVerificar) {
      EXPECT_TRUE(erros.startsWith(QStringLiteral("Falha na validação da assinatura da nota: ")))
          << erros.toStdString();
    }
  }
  QString erros;
  // The loop used its own lists, so fNotas is still empty here. An empty list has to fail with its
  // own message, not pass because nothing was wrong.
  EXPECT_FALSE(fNotas.VerificarAssinatura(erros));
  EXPECT_EQ(erros, QStringLiteral("Nenhuma NFe carregada"));
}

// ---------------------------------------------------------------------------------------------
// Generating, signing, validating, saving.

TEST_F(TNotasFiscaisTeste, AssinaValidaESalvaNaArvoreDoPrograma) {
  // The emitter of the sample is a branch of the certificate's company.
  UsarCertificado(QStringLiteral("03645616000280"));
  ASSERT_TRUE(fNotas.LoadFromFile(kAmostras + QStringLiteral("/nfe.xml")));
  NotaFiscal &n = fNotas[0];
  // A note that has a file name is saved beside that file when it is signed. Clearing the name
  // sends it to the configured tree and keeps the sample folder unchanged.
  n.NomeArq.clear();
  n.Assinar();
  EXPECT_FALSE(n.XMLAssinado().isEmpty());
  EXPECT_EQ(n.XMLAssinado(), n.XMLOriginal());
  // The signature values are copied back into the document model, and the reference points to the
  // infNFe element by its Id.
  EXPECT_EQ(n.NFe().Signature.URI, QStringLiteral("#") + n.NFe().infNFe.ID);
  EXPECT_FALSE(n.NFe().Signature.DigestValue.isEmpty());
  EXPECT_TRUE(n.VerificarAssinatura()) << n.ErroValidacao.toStdString();
  EXPECT_NO_THROW(n.Validar());

  // Saved on signing, under ARQUIVOS/CNPJ/NFe/YYYYMM of dEmi/NFe, named after the key.
  const QString esperado =
      fPasta.filePath(QStringLiteral("DOCUMENTOS/ARQUIVOS/03645616000108/NFe/202601/NFe/") +
                      n.NumID() + QStringLiteral("-nfe.xml"));
  const QByteArray gravado = LerBytes(esperado);
  ASSERT_FALSE(gravado.isEmpty()) << esperado.toStdString();
  EXPECT_TRUE(gravado.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe"));
  EXPECT_EQ(QString::fromUtf8(gravado), n.XMLAssinado());

  // GravarXML with a folder of our own records the file name.
  ASSERT_TRUE(fNotas.GravarXML(fPasta.filePath(QStringLiteral("saida/copia.xml"))));
  EXPECT_EQ(n.NomeArq, fPasta.filePath(QStringLiteral("saida/copia.xml")));
  // The copy must match the file saved on signing byte for byte, since a signed text may not
  // change between saves.
  EXPECT_EQ(LerBytes(n.NomeArq), gravado);
}

TEST_F(TNotasFiscaisTeste, AssinarRecusaCertificadoDeOutraEmpresa) {
  // The first eight digits differ from the emitter's. In the previous test the certificate had
  // another branch number but shared the eight digits 03645616, and it was accepted.
  UsarCertificado(QStringLiteral("11222333000181"));
  ASSERT_TRUE(fNotas.LoadFromFile(kAmostras + QStringLiteral("/nfe.xml")));
  // Signing saves beside the loaded file; keep it inside the test's own folder.
  fNotas[0].NomeArq.clear();
  const QString antes = fNotas[0].XMLOriginal();
  EXPECT_EQ(Mensagem([&] { fNotas.Assinar(); }),
            QStringLiteral("O CNPJ do Documento é diferente do CNPJ do Certificado Digital"));
  // The refusal must come before the note is changed, so the text stays as it was loaded.
  EXPECT_EQ(fNotas[0].XMLOriginal(), antes);
  // A signing hook takes over, and with it the ownership check.
  fSSL.SetAntesDeAssinar([](const QString &, const QString &, const QString &, QString &aSaida) {
    // The hook's output is taken as the signed text as it stands, even with an empty Signature,
    // and returning true says that the hook did the signing.
    aSaida = QStringLiteral("<NFe><infNFe Id=\"NFe1\"/><Signature/></NFe>");
    return true;
  });
  EXPECT_NO_THROW(fNotas[0].Assinar());
  EXPECT_TRUE(fNotas[0].XMLAssinado().contains(QStringLiteral("<Signature/>")));
}

TEST_F(TNotasFiscaisTeste, FalhaDeSchemaDizANotaEOMotivo) {
  ASSERT_TRUE(fNotas.LoadFromFile(kAmostras + QStringLiteral("/nfe.xml")));
  NotaFiscal &n = fNotas[0];
  // The text is changed directly, leaving the model alone, so the bad value reaches the schema
  // check without passing through the writer.
  QString invalido = n.XMLOriginal();
  invalido.replace(QStringLiteral("<cUF>35</cUF>"), QStringLiteral("<cUF>99</cUF>"));
  n.SetXMLOriginal(invalido);

  // The 2 in the expected prefix is the number of the sample note, which tells the user which note
  // of a batch failed.
  const QString completo = Mensagem([&] { n.Validar(); });
  EXPECT_TRUE(completo.startsWith(QStringLiteral("Falha na validação dos dados da nota: 2\r\n")))
      << completo.toStdString();
  EXPECT_TRUE(completo.contains(QStringLiteral("'99'"))) << completo.toStdString();
  EXPECT_EQ(completo, n.ErroValidacaoCompleto);
  EXPECT_EQ(n.XMLOriginal(), invalido); // left for the caller to show

  // The short text, with no writer alerts to name a cause, still carries the schema's reason.
  fConf.Geral.ExibirErroSchema = false;
  // With ExibirErroSchema off the exception carries the short ErroValidacao instead of the full
  // text.
  EXPECT_EQ(Mensagem([&] { n.Validar(); }), n.ErroValidacao);
  EXPECT_TRUE(
      n.ErroValidacao.startsWith(QStringLiteral("Falha na validação dos dados da nota: 2\r\n")));
  EXPECT_TRUE(n.ErroValidacao.contains(QStringLiteral("'99'"))) << n.ErroValidacao.toStdString();

  // The folder exists but holds no schemas, and that must be reported as a setup problem, not as
  // an invalid document.
  fConf.Arquivos.PathSchemas = fPasta.path();
  EXPECT_TRUE(Mensagem([&] {
                n.Validar();
              }).startsWith(QStringLiteral("Nenhum arquivo de Schema encontrado na pasta")));
}

TEST_F(TNotasFiscaisTeste, RegrasDeNegocioJuntamTextosIguaisUmaVez) {
  // Old samples fail rule 228 (issued long ago); the same document twice gives one text.
  ASSERT_TRUE(fNotas.LoadFromFile(kAmostras + QStringLiteral("/nfe.xml")));
  // The second load appends, so the list holds two equal notes that fail the same rules.
  ASSERT_TRUE(fNotas.LoadFromFile(kAmostras + QStringLiteral("/nfe.xml")));
  QString erros;
  EXPECT_FALSE(fNotas.ValidarRegrasdeNegocios(erros));
  EXPECT_TRUE(erros.contains(QStringLiteral("228-Rejeição: Data de Emissão muito atrasada")))
      << erros.toStdString();
  // Each note keeps its own copy of the message, but the joined text carries it once.
  EXPECT_EQ(erros.count(QStringLiteral("Erro(s) nas Regras de negócios da NF-e")), 1);
  EXPECT_EQ(fNotas[0].ErroRegrasdeNegocios, fNotas[1].ErroRegrasdeNegocios);
  EXPECT_TRUE(erros.endsWith(QStringLiteral("\r\n")));
}

TEST_F(TNotasFiscaisTeste, NomeDoArquivo) {
  NotaFiscal &nova = fNotas.Add();
  // A note just added has no access key, and the default file name is built from the key.
  EXPECT_EQ(Mensagem([&] { nova.CalcularNomeArquivoCompleto(); }),
            QStringLiteral("ID Inválido. Impossível Salvar XML"));

  ASSERT_TRUE(fNotas.LoadFromFile(kAmostras + QStringLiteral("/nfe.xml")));
  // Index 1, because the empty note added above still holds index 0.
  NotaFiscal &n = fNotas[1];
  // A name that already has a path wins over the folder argument, while a bare name is placed
  // inside it.
  EXPECT_EQ(
      n.CalcularNomeArquivoCompleto(QStringLiteral("/outra/pasta/a.xml"), QStringLiteral("/x")),
      QStringLiteral("/outra/pasta/a.xml"));
  EXPECT_EQ(n.CalcularNomeArquivoCompleto(QStringLiteral("a.xml"), QStringLiteral("/x")),
            QStringLiteral("/x/a.xml"));
  // With no name given, the key plus -nfe.xml is used, and the folder's trailing slash is not
  // doubled.
  EXPECT_EQ(n.CalcularNomeArquivoCompleto(QString(), QStringLiteral("/x/")),
            QStringLiteral("/x/") + n.NumID() + QStringLiteral("-nfe.xml"));

  // Regenerating with another key renames the file in the same folder.
  n.NomeArq = fPasta.filePath(QStringLiteral("antigo.xml"));
  // The ID is cleared and the number changed so that generating has to work out a new key. The
  // sample's key, at the end of this test, carries 000000002 as its note number, so note 3 cannot
  // keep it.
  n.NFe().infNFe.ID.clear();
  n.NFe().Ide.nNF = 3;
  n.GerarXML();
  EXPECT_EQ(QFileInfo(n.NomeArq).path(), fPasta.path());
  EXPECT_EQ(QFileInfo(n.NomeArq).fileName(), n.NumID() + QStringLiteral("-nfe.xml"));
  EXPECT_NE(n.NumID(), QStringLiteral("35260103645616000108550010000000021633596875"));
}

// ---------------------------------------------------------------------------------------------
// New documents.

TEST_F(TNotasFiscaisTeste, NovoDocumentoTomaOsPadroesDaConfiguracao) {
  struct {
    const char *Nome;
    TpcnTipoAmbiente Ambiente;
    TpcnTipoEmissao Forma;
    int Modelo;
    double Versao;
  } casos[] = {{"producao_normal", taProducao, teNormal, 55, 4.00},
               {"homologacao_svc_an", taHomologacao, teSVCAN, 55, 4.00},
               {"producao_svc_rs", taProducao, teSVCRS, 55, 3.10}};
  for (const auto &c : casos) {
    // The settings must be in place before Add, because the new document takes its values from
    // them when it is created. The list itself was built long before, so a copy taken at
    // construction would fail here.
    fConf.WebServices.Ambiente = c.Ambiente;
    fConf.Geral.FormaEmissao = c.Forma;
    fConf.Geral.ModeloDF = c.Modelo;
    fConf.Geral.VersaoDF = c.Versao;
    // A reference into the list, used only until the next Add.
    const TNFe &nfe = fNotas.Add().NFe();
    EXPECT_EQ(nfe.Ide.tpAmb, c.Ambiente) << c.Nome;
    EXPECT_EQ(nfe.Ide.tpEmis, c.Forma) << c.Nome;
    EXPECT_EQ(nfe.Ide.modelo, c.Modelo) << c.Nome;
    EXPECT_EQ(nfe.infNFe.Versao, c.Versao) << c.Nome;
    // From here on the expected values are the same in each case: they are fixed defaults, not
    // taken from the settings above.
    EXPECT_EQ(nfe.Ide.tpNF, tnSaida) << c.Nome;
    EXPECT_EQ(nfe.Ide.indPag, ipVista) << c.Nome;
    EXPECT_EQ(nfe.Ide.verProc, QStringLiteral("OvraNFe")) << c.Nome;
    EXPECT_EQ(nfe.Emit.enderEmit.nro, QStringLiteral("SEM NUMERO")) << c.Nome;
    EXPECT_EQ(nfe.Emit.enderEmit.cPais, 1058) << c.Nome;
    // Without a printer the orientation stays the model's own.
    EXPECT_EQ(nfe.Ide.tpImp, tiRetrato) << c.Nome;
  }
  // Inserted documents get the same.
  EXPECT_EQ(fNotas.Insert(0).NFe().Emit.enderEmit.nro, QStringLiteral("SEM NUMERO"));
}

// Regenerating a signed document keeps the algorithms it was signed with, so the signature
// still verifies.
TEST_F(TNotasFiscaisTeste, RegerarDocumentoAssinadoMantemOsAlgoritmosDaAssinatura) {
  struct {
    const char *Nome;
    TSSLDgst Digest;
    const char *Assinatura;
    const char *Resumo;
  } casos[] = {
      {"sha1", TSSLDgst::dgstSHA1, "http://www.w3.org/2000/09/xmldsig#rsa-sha1",
       "http://www.w3.org/2000/09/xmldsig#sha1"},
      {"sha256", TSSLDgst::dgstSHA256, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
       "http://www.w3.org/2001/04/xmlenc#sha256"},
      {"sha512", TSSLDgst::dgstSHA512, "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512",
       "http://www.w3.org/2001/04/xmlenc#sha512"},
  };
  UsarCertificado(QStringLiteral("03645616000280"));
  // The note keeps the sample's path as its file name, so with saving left on, signing would write
  // into the sample folder.
  fConf.Arquivos.Salvar = false;
  for (const auto &c : casos) {
    fNotas.Clear();
    // The digest has to be chosen before signing, since it decides the algorithms named in the
    // signature.
    fSSL.SetSSLDgst(c.Digest);
    ASSERT_TRUE(fNotas.LoadFromFile(kAmostras + QStringLiteral("/nfe.xml")));
    fNotas[0].Assinar();
    const QString assinado = fNotas[0].XMLAssinado();
    ASSERT_TRUE(assinado.contains(QString::fromLatin1(c.Resumo))) << c.Nome;

    // Read back into a fresh list with the default digest, then generated again.
    fSSL.SetSSLDgst(TSSLDgst::dgstSHA1);
    fNotas.Clear();
    // The SSL object is back on SHA-1, so in the sha256 and sha512 cases the right algorithm names
    // can only come from the loaded document. Taking them from the settings would alter SignedInfo
    // and invalidate the signature value.
    ASSERT_TRUE(fNotas.LoadFromString(assinado, true)) << c.Nome;
    NotaFiscal &n = fNotas[0];
    const QString xml = n.XMLOriginal();
    EXPECT_TRUE(xml.contains(QStringLiteral("<SignatureMethod Algorithm=\"") +
                             QString::fromLatin1(c.Assinatura) + QStringLiteral("\">")))
        << c.Nome << "\n"
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<DigestMethod Algorithm=\"") +
                             QString::fromLatin1(c.Resumo) + QStringLiteral("\">")))
        << c.Nome;
    EXPECT_TRUE(n.VerificarAssinatura()) << c.Nome << ": " << n.ErroValidacao.toStdString();
  }
}

// The rules' "now" is the clock of the offset the document's date-times are held in, so a
// machine in another zone judges an issue time as the authority will.
TEST_F(TNotasFiscaisTeste, AgoraDasRegrasNoFusoDoDocumento) {
  // A null array means that TZ was not set, which differs from set but empty. The end of the test
  // needs that difference to restore the environment.
  const QByteArray tzAntes = qgetenv("TZ");
  fConf.Geral.FusoHorario.Modo = fhTabelaUF;
  fConf.WebServices.SetUF(QStringLiteral("SP"));
  ASSERT_TRUE(fNotas.LoadFromFile(kAmostras + QStringLiteral("/nfe.xml")));
  NotaFiscal &n = fNotas[0];
  // The two cases in the future bracket the tolerance of rule 703: four minutes ahead passes and
  // six does not.
  struct {
    int minutos; // issue time relative to now
    bool rejeita703;
  } casos[] = {{-1, false}, {4, false}, {6, true}};
  for (const char *tz : {"Asia/Tokyo", "UTC"}) {
    // Changing the variable is not enough, because the C library keeps the zone it has read until
    // tzset is called. Both act on the whole process.
    qputenv("TZ", tz);
    tzset();
    for (const auto &c : casos) {
      // Takes the present instant, shifted by the case's minutes, and expresses it in the clock of
      // UF 35. Tokyo and UTC run hours ahead of São Paulo, so rules that used the machine's own
      // clock would see the six-minute case as long past and let it through.
      n.NFe().Ide.dEmi = fConf.Geral.FusoHorario.DataHora(
          QDateTime::currentDateTime().addSecs(c.minutos * 60), 35);
      n.ValidarRegrasdeNegocios();
      EXPECT_EQ(n.ErroRegrasdeNegocios.contains(QStringLiteral("703-Rejeição")), c.rejeita703)
          << tz << " " << c.minutos << "\n"
          << n.ErroRegrasdeNegocios.toStdString();
      EXPECT_FALSE(n.ErroRegrasdeNegocios.contains(QStringLiteral("228-Rejeição"))) << tz;
    }
  }
  // Restores the zone for later tests, removing the variable if it was not there before.
  if (tzAntes.isNull())
    qunsetenv("TZ");
  else
    qputenv("TZ", tzAntes);
  tzset();
}

namespace {
// Runs the independent xmlsec1 tool over a signed NF-e, trusting the test CA.
bool VerificaComXmlsec1(const QString &aXML, QString *aSaida) {
  QTemporaryDir pasta;
  QFile arq(pasta.filePath(QStringLiteral("assinado.xml")));
  QFile ca(pasta.filePath(QStringLiteral("ca.pem")));
  // Both files must be open before anything is written; otherwise the result is false and aSaida
  // keeps its old value.
  if (!arq.open(QIODevice::WriteOnly) || !ca.open(QIODevice::WriteOnly)) return false;
  arq.write(aXML.toUtf8());
  // Closing flushes the buffered data, so the tool, a separate process, finds complete files.
  arq.close();
  ca.write(TNotasFiscaisTeste::CA());
  ca.close();
  QProcess p;
  // The signature refers to infNFe by its Id. Without a DTD the tool cannot know that this
  // attribute is an identifier, so it is told so here; otherwise the reference would not resolve.
  p.start(QStringLiteral("xmlsec1"),
          {QStringLiteral("--verify"), QStringLiteral("--id-attr:Id"), QStringLiteral("infNFe"),
           QStringLiteral("--trusted-pem"), ca.fileName(), arq.fileName()});
  p.waitForFinished(60000);
  *aSaida = QString::fromUtf8(p.readAllStandardError());
  return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The signing path keeps one tree from the writer to the schema check.

// The signature written straight from the writer's tree is the one the text signer makes of
// the writer's text, byte for byte (RSA PKCS#1 v1.5 is deterministic), and the values copied
// into the document are the ones in the text.
TEST_F(TNotasFiscaisTeste, AssinaturaPelaArvoreIgualAPeloTexto) {
  UsarCertificado(QStringLiteral("03645616000280"));
  fConf.Arquivos.Salvar = false;
  const char *const amostras[] = {"/nfe.xml",
                                  "/35190755773964000164550020001171461928142797-NFe.xml"};
  for (const char *amostra : amostras) {
    // Adds the sample's name to failures inside the loop, where the line alone would not tell
    // which one it was.
    SCOPED_TRACE(amostra);
    TNotasFiscais pelaArvore(fConf, fSSL);
    ASSERT_TRUE(pelaArvore.LoadFromFile(kAmostras + QString::fromLatin1(amostra)));
    pelaArvore[0].Assinar();
    const QString assinado = pelaArvore[0].XMLAssinado();
    // Copied by value, to be compared with the second list's signature after that one has been
    // made.
    const TSignature assinatura = pelaArvore[0].NFe().Signature;

    // The same document through the text signer (a before-signing hook that calls it).
    TDFeSSL assinador;
    // Two objects share the work: assinador holds the certificate and signs, while porTexto has no
    // certificate and only the hook. The second signature therefore has to come from the text
    // path. The hook captures assinador by reference, so assinador is declared first and outlives
    // it.
    assinador.SetSSLLib(TSSLLib::libOpenSSL);
    assinador.SetDadosPFX(fSSL.DadosPFX());
    assinador.SetSenha(kSenha);
    TDFeSSL porTexto;
    porTexto.SetAntesDeAssinar([&assinador](const QString &aXML, const QString &aDoc,
                                            const QString &aInf, QString &aSaida) {
      aSaida = assinador.Assinar(aXML, aDoc, aInf);
      return true;
    });
    TNotasFiscais pelaTexto(fConf, porTexto);
    ASSERT_TRUE(pelaTexto.LoadFromFile(kAmostras + QString::fromLatin1(amostra)));
    pelaTexto[0].Assinar();

    EXPECT_EQ(assinado, pelaTexto[0].XMLAssinado());
    EXPECT_EQ(assinatura.URI, pelaTexto[0].NFe().Signature.URI);
    EXPECT_EQ(assinatura.DigestValue, pelaTexto[0].NFe().Signature.DigestValue);
    EXPECT_EQ(assinatura.SignatureValue, pelaTexto[0].NFe().Signature.SignatureValue);
    EXPECT_EQ(assinatura.X509Certificate, pelaTexto[0].NFe().Signature.X509Certificate);
    EXPECT_TRUE(assinado.contains(QStringLiteral("<DigestValue>") + assinatura.DigestValue +
                                  QStringLiteral("</DigestValue>")));
    EXPECT_TRUE(assinado.contains(QStringLiteral("<SignatureValue>") + assinatura.SignatureValue +
                                  QStringLiteral("</SignatureValue>")));
    // Base64 is often wrapped into lines. A break inside the values or between elements would
    // become part of the text, so there must be none.
    EXPECT_FALSE(assinado.contains(QLatin1Char('\n')));
    QString saida;
    // An outside tool is asked as well, because a mistake common to both signing paths would still
    // leave their texts equal.
    EXPECT_TRUE(VerificaComXmlsec1(assinado, &saida)) << saida.toStdString();
    EXPECT_TRUE(pelaArvore[0].VerificarAssinatura()) << pelaArvore[0].ErroValidacao.toStdString();
    EXPECT_NO_THROW(pelaArvore[0].Validar());
  }
}

// The check after signing runs on the signed tree: it still finds a fault, and a text set
// after the signing is checked as it now is.
TEST_F(TNotasFiscaisTeste, ValidacaoDepoisDaAssinaturaVeOQueFoiAssinado) {
  UsarCertificado(QStringLiteral("03645616000280"));
  fConf.Arquivos.Salvar = false;
  ASSERT_TRUE(fNotas.LoadFromFile(kAmostras + QStringLiteral("/nfe.xml")));
  NotaFiscal &n = fNotas[0];

  n.NFe().Ide.natOp.clear(); // written as an empty mandatory element
  // Signing does not stop at the empty field; the fault comes out in Validar.
  n.Assinar();
  const QString falha = Mensagem([&] { n.Validar(); });
  EXPECT_TRUE(falha.startsWith(QStringLiteral("Falha na validação dos dados da nota: 2\r\n")))
      << falha.toStdString();
  EXPECT_TRUE(falha.contains(QStringLiteral("natOp"))) << falha.toStdString();

  n.NFe().Ide.natOp = QStringLiteral("VENDA");
  n.Assinar();
  QString invalido = n.XMLAssinado();
  invalido.replace(QStringLiteral("<cUF>35</cUF>"), QStringLiteral("<cUF>99</cUF>"));
  // Replacing the text must make the tree kept from signing stale. If Validar still used that tree
  // it would see the valid 35 and report nothing.
  n.SetXMLOriginal(invalido);
  const QString depois = Mensagem([&] { n.Validar(); });
  EXPECT_TRUE(depois.contains(QStringLiteral("'99'"))) << depois.toStdString();

  // Signing again writes the text from the model, whose cUF was never changed, so the altered text
  // is replaced by a valid one.
  n.Assinar();
  EXPECT_EQ(Mensagem([&] { n.Validar(); }), QStringLiteral("<sem exceção>"));
  // Checked once more from the text (the tree went with the first check).
  EXPECT_EQ(Mensagem([&] { n.Validar(); }), QStringLiteral("<sem exceção>"));
}

// A long text of documents is split in one pass, in order, whatever stands in front.
TEST_F(TNotasFiscaisTeste, LoteLongoEmUmTexto) {
  const QString a = Ler(kAmostras + QStringLiteral("/nfe.xml"));
  const QString b =
      Ler(kAmostras + QStringLiteral("/33180702414602000110550010007020011000212025-procNFe.xml"));
  // A legacy processed form that never closes is no document; the rest is read around it.
  QString lote = QStringLiteral("<procNFe versao=\"4.00\">");
  // Every third document, at indexes 2, 5, 8 and so on, is the processed one: ten of them among
  // twenty bare notes, each with its own XML declaration in the middle of the text.
  for (int i = 0; i < 30; ++i)
    lote += (i % 3 == 2 ? b : a) + QStringLiteral("\r\n");
  ASSERT_TRUE(fNotas.LoadFromString(lote));
  // Exactly thirty: the unclosed opening in front adds no note and does not swallow the first real
  // one.
  ASSERT_EQ(fNotas.Count(), 30);
  for (int i = 0; i < 30; ++i) {
    // The number and status at each index follow the same pattern as the building loop, so a lost,
    // repeated or swapped document would show up at its position.
    EXPECT_EQ(fNotas[i].NFe().Ide.nNF, i % 3 == 2 ? 702001 : 2) << i;
    EXPECT_EQ(fNotas[i].cStat(), i % 3 == 2 ? 100 : 0) << i;
  }
}
