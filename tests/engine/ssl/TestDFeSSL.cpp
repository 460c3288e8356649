/*
 * Tests TDFeSSL and the TDFeSSLXmlSignLibXml2 functions beneath it: loading certificates, signing,
 * checking signatures, validating against schemas and downloading a PFX. The fixture shares one
 * factory, one valid certificate and one temporary folder, while each test configures its own
 * TDFeSSL. Signed documents go through the engine's own check and, in most signing tests, through
 * the external xmlsec1 program, which trusts the CA saved as ca.pem. TDFeSSL reports failures as
 * EOvraNFeException, turned into text by Mensagem; the static functions return false and fill an
 * error string. The download tests talk to a small HTTP server on a thread of this process.
 */
#include "engine/base/EOvraNFeException.h"
#include "engine/base/XmlSeguro.h"
#include "engine/ssl/DFeSSL.XmlSign.h"
#include "engine/ssl/DFeSSL.h"
#include "tests/engine/ssl/CertificadosTeste.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro and clang through __has_feature. That test is
// nested because a compiler without __has_feature could not parse the call in the same condition.
#define VELARIX_COM_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELARIX_COM_LSAN 1
#endif
#endif
#ifdef VELARIX_COM_LSAN
#include <sanitizer/lsan_interface.h>
#endif

// gtest finds PrintTo by argument-dependent lookup, so it must sit in the namespace of QString.
// These macros open that namespace when Qt was built with one and expand to nothing otherwise.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &aTexto, std::ostream *aSaida) {
  *aSaida << aTexto.toStdString();
}
QT_END_NAMESPACE

namespace {

const QString kSenha = QStringLiteral("s3nh@-t3ste");
// Root 11222333, branch 0001, check digits 81. The digits have to be right: with 99 at the end the
// number is dropped from the certificate data, as a subject case below shows.
const QString kCNPJ = QStringLiteral("11222333000181");
const QString kPastaAmostras = QStringLiteral(VELARIX_SOURCE_DIR "/tests/fixtures/samples");
const QString kPastaSchemas = QStringLiteral(VELARIX_RESOURCES_DIR "/Schemas/NFe");

// A file that cannot be opened gives an empty string and no test failure, so callers need their
// own check on the content, such as counting the signatures in it.
QString LerArquivo(const QString &aCaminho) {
  QFile f(aCaminho);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

// ASSERT_TRUE needs a function that returns void. When it fails it leaves only this function, and
// the calling test goes on with the failure recorded.
void GravarArquivo(const QString &aCaminho, const QByteArray &aDados) {
  QFile f(aCaminho);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(aDados);
}

// Turns an outcome into one comparable string: the exception's message, or a fixed marker when
// nothing was thrown. Tests can then compare success and failure with the same EXPECT_EQ. Other
// exception types pass through and fail the test.
QString Mensagem(const std::function<void()> &aAcao) {
  try {
    aAcao();
  } catch (const EOvraNFeException &e) {
    return e.Mensagem();
  }
  return QStringLiteral("<sem exceção>");
}

// Shared per test program: RSA key generation is the slow part.
class TDFeSSLTeste : public ::testing::Test {
protected:
  // The factory comes first because it issues sValido, and the folder must exist before ca.pem is
  // written. VerificaComXmlsec1 later reads that file as its trust anchor.
  static void SetUpTestSuite() {
    sFabrica = new TFabricaCertificados();
    sValido =
        new TCertificadoTeste(sFabrica->Gerar(QStringLiteral("EMPRESA TESTE LTDA"), kCNPJ, kSenha));
    sPasta = new QTemporaryDir();
    GravarArquivo(sPasta->filePath(QStringLiteral("ca.pem")), sFabrica->CAPEM());
  }
  static void TearDownTestSuite() {
    delete sPasta;
    delete sValido;
    delete sFabrica;
  }

  // Runs the independent xmlsec1 tool over a signed text.
  static bool VerificaComXmlsec1(const QString &aXML, const QString &aElemento,
                                 QString *aSaida = nullptr) {
    // Each call overwrites the same file, which works because the tests of one process run one
    // after another.
    const QString arq = sPasta->filePath(QStringLiteral("assinado.xml"));
    QFile f(arq);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(aXML.toUtf8());
    f.close();
    QProcess p;
    // Without a DTD the parser does not know that Id is an identifier, so a reference such as
    // "#NFe3526..." would not resolve. The --id-attr option declares it for aElemento, the element
    // that was signed.
    p.start(QStringLiteral("xmlsec1"),
            {QStringLiteral("--verify"), QStringLiteral("--id-attr:Id"), aElemento,
             QStringLiteral("--trusted-pem"), sPasta->filePath(QStringLiteral("ca.pem")), arq});
    p.waitForFinished(60000);
    if (aSaida) *aSaida = QString::fromUtf8(p.readAllStandardError());
    // Both tests are needed: a crashed process has no meaningful exit code, and a signature that
    // does not verify ends normally with a code other than zero.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  // These setters only record the source and the password. The PFX is opened later, by
  // CarregarCertificado or by the first getter or operation that needs the certificate.
  void ConfigurarA1(TDFeSSL &aSSL) {
    aSSL.SetSSLLib(TSSLLib::libOpenSSL);
    aSSL.SetDadosPFX(sValido->PFX);
    aSSL.SetSenha(kSenha);
  }

  static TFabricaCertificados *sFabrica;
  static TCertificadoTeste *sValido;
  static QTemporaryDir *sPasta;
};

TFabricaCertificados *TDFeSSLTeste::sFabrica = nullptr;
TCertificadoTeste *TDFeSSLTeste::sValido = nullptr;
QTemporaryDir *TDFeSSLTeste::sPasta = nullptr;

// A small unsigned NF-e body: enough for the signer, which does not read the fields.
QString NFeMinima(
    const QString &aDeclaracao = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) {
  // The accents, the &amp; and the empty infCpl bring in places where plain text and canonical XML
  // can differ. Canonical form, for one, writes an empty element as a start and end tag pair, so a
  // signer that digests another form would fail verification.
  return aDeclaracao +
         QStringLiteral(
             "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\">"
             "<infNFe versao=\"4.00\" Id=\"NFe35260111222333000181550010000000011000000014\">"
             "<ide><cUF>35</cUF><natOp>VENDA DE MERCADORIA ÇÃO</natOp></ide>"
             "<emit><CNPJ>11222333000181</CNPJ><xNome>EMPRESA &amp; CIA</xNome></emit>"
             "<infAdic><infCpl></infCpl></infAdic>"
             "</infNFe></NFe>");
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Certificate data derived from the subject and issuer texts.

struct TCasoSubject {
  // Label streamed with a failed check, so the row that broke can be told from the others.
  const char *Nome;
  const char *Subject;
  const char *RazaoSocial;
  // Holds an 11-digit CPF as well as a 14-digit CNPJ; empty when the subject has no number or its
  // check digits are wrong.
  const char *CNPJ;
};

// The CN is split at the colon: "EMPRESA TESTE LTDA:11222333000181" gives the name and the number.
// The number may end at a comma or at the end of the text. Wrong check digits drop the number but
// keep the name, and a subject without CN leaves both empty.
TEST(TDadosCertificado, DerivaRazaoSocialECNPJDoSubject) {
  const TCasoSubject casos[] = {
      {"e-CNPJ", "CN=EMPRESA TESTE LTDA:11222333000181, OU=AR, O=ICP-Brasil, C=BR",
       "EMPRESA TESTE LTDA", "11222333000181"},
      {"e-CPF fim do texto", "CN=JOSE DA SILVA:12345678909", "JOSE DA SILVA", "12345678909"},
      {"e-CPF seguido de campos", "CN=JOSE DA SILVA:12345678909, OU=RFB e-CPF A1, C=BR",
       "JOSE DA SILVA", "12345678909"},
      {"dígitos inválidos", "CN=EMPRESA X:11222333000199, C=BR", "EMPRESA X", ""},
      {"sem número", "CN=SERVIDOR WEB, O=Teste", "SERVIDOR WEB", ""},
      {"sem CN", "O=Teste, C=BR", "", ""},
  };
  for (const auto &c : casos) {
    TDadosCertificado d;
    d.SetSubjectName(QString::fromUtf8(c.Subject));
    EXPECT_EQ(d.RazaoSocial, QString::fromUtf8(c.RazaoSocial)) << c.Nome;
    EXPECT_EQ(d.CNPJ, QString::fromUtf8(c.CNPJ)) << c.Nome;
  }
}

// The name comes from the CN, not from OU or O. "AC VALID RFB v5" is cut before RFB and gives "AC
// VALID", while "AC SOLUTI Multipla v5" has no RFB and stays whole, version included.
TEST(TDadosCertificado, DerivaCertificadoraDoIssuer) {
  const std::pair<const char *, const char *> casos[] = {
      {"CN=AC SOLUTI Multipla v5, OU=AC SOLUTI v5, O=ICP-Brasil, C=BR", "AC SOLUTI Multipla v5"},
      {"CN=AC VALID RFB v5, OU=AC VALID v5, O=ICP-Brasil", "AC VALID"},
      {"CN=AC Final", "AC Final"},
      {"O=Sem nome comum", ""},
  };
  for (const auto &[issuer, esperado] : casos) {
    TDadosCertificado d;
    d.SetIssuerName(QString::fromUtf8(issuer));
    EXPECT_EQ(d.Certificadora, QString::fromUtf8(esperado)) << issuer;
  }
}

// ---------------------------------------------------------------------------------------------
// Loading A1 certificates.

TEST_F(TDFeSSLTeste, CarregaPFXSobDemandaEExpoeOsDados) {
  TDFeSSL ssl;
  ConfigurarA1(ssl);
  // Must be asked before any getter, since the first one loads the certificate and would hide the
  // unloaded state.
  EXPECT_FALSE(ssl.IsCertificadoCarregado());
  EXPECT_EQ(ssl.GetCertCNPJ(), kCNPJ); // the getter loads on demand
  EXPECT_TRUE(ssl.IsCertificadoCarregado());
  EXPECT_EQ(ssl.GetCertRazaoSocial(), QStringLiteral("EMPRESA TESTE LTDA"));
  // The factory's CA is called "AC VELARIX TESTE RFB v5"; the part from RFB on is cut.
  EXPECT_EQ(ssl.GetCertCertificadora(), QStringLiteral("AC VELARIX TESTE"));
  EXPECT_EQ(ssl.GetCertNumeroSerie(), sValido->NumeroSerie);
  EXPECT_EQ(ssl.GetCertTipo(), 1);
  EXPECT_TRUE(ssl.GetCertSubjectName().startsWith(QStringLiteral("CN=EMPRESA TESTE LTDA:")));
  const QDateTime venc = ssl.GetCertDataVenc();
  // Gerar used its default of 365 days, so the expiry lies between these bounds, with room for the
  // time between issuing and checking.
  EXPECT_GT(venc, QDateTime::currentDateTime().addDays(360));
  EXPECT_LT(venc, QDateTime::currentDateTime().addDays(366));
  // Compared after decoding: fromBase64 skips characters outside the alphabet by default, so line
  // breaks in the stored text would not matter.
  EXPECT_EQ(QByteArray::fromBase64(ssl.DadosCertificado().DER64base.toLatin1()), sValido->CertDER);
}

TEST_F(TDFeSSLTeste, CertificadoVencidoCarregaEMostraAValidade) {
  // Expiry is the caller's decision (the web-service client refuses it); loading and the data
  // shown to the user still work, so the user can see why.
  const TCertificadoTeste vencido =
      sFabrica->Gerar(QStringLiteral("EMPRESA TESTE LTDA"), kCNPJ, kSenha, -400, -5);
  TDFeSSL ssl;
  ssl.SetSSLLib(TSSLLib::libOpenSSL);
  ssl.SetDadosPFX(vencido.PFX);
  ssl.SetSenha(kSenha);
  // Issued with an end of -5 days, so the expiry must fall between six and four days ago.
  EXPECT_LT(ssl.GetCertDataVenc(), QDateTime::currentDateTime().addDays(-4));
  EXPECT_GT(ssl.GetCertDataVenc(), QDateTime::currentDateTime().addDays(-6));
  EXPECT_LT(ssl.DadosCertificado().DataInicioValidade, ssl.GetCertDataVenc());
  // Signing and the engine's own signature check both work on an expired certificate: neither
  // looks at the dates as a reason to refuse.
  const QString assinado =
      ssl.Assinar(NFeMinima(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
  QString erro;
  EXPECT_TRUE(ssl.VerificarAssinatura(assinado, erro)) << erro.toStdString();
}

// Bytes, file and serial number are competing sources. Setting one empties the others and unloads
// the certificate, so a getter cannot answer from a source that is no longer configured. The
// password is separate and survives a change of source.
TEST_F(TDFeSSLTeste, FontesDoCertificadoSeExcluemEDescarregam) {
  TDFeSSL ssl;
  ConfigurarA1(ssl);
  ssl.CarregarCertificado();
  ASSERT_TRUE(ssl.IsCertificadoCarregado());

  const QString arquivo = sPasta->filePath(QStringLiteral("cert.pfx"));
  GravarArquivo(arquivo, sValido->PFX);
  ssl.SetArquivoPFX(arquivo);
  EXPECT_FALSE(ssl.IsCertificadoCarregado());
  EXPECT_TRUE(ssl.DadosPFX().isEmpty());
  EXPECT_EQ(ssl.GetCertCNPJ(), kCNPJ); // loads from the file

  ssl.SetNumeroSerie(QStringLiteral(" 1a 2b 3c "));
  // Spaces are removed inside the text as well as at its ends, and letters become upper case, the
  // same form as NumeroSerie in the test certificates.
  EXPECT_EQ(ssl.NumeroSerie(), QStringLiteral("1A2B3C"));
  EXPECT_TRUE(ssl.ArquivoPFX().isEmpty());
  EXPECT_TRUE(ssl.DadosPFX().isEmpty());
  EXPECT_FALSE(ssl.IsCertificadoCarregado());

  // A different password unloads; the same password does not.
  ssl.SetDadosPFX(sValido->PFX);
  // Loads without a new SetSenha because the password given by ConfigurarA1 is still in place.
  ssl.CarregarCertificado();
  ssl.SetSenha(kSenha);
  EXPECT_TRUE(ssl.IsCertificadoCarregado());
  ssl.SetSenha(QStringLiteral("outra"));
  EXPECT_FALSE(ssl.IsCertificadoCarregado());
  EXPECT_EQ(ssl.Senha(), QStringLiteral("outra"));
}

// Each row prepares a fresh object that cannot load and gives the start of the message expected.
// Whatever the row, the failed attempt must leave the object unloaded.
TEST_F(TDFeSSLTeste, FalhasAoCarregarTrazemAMensagemDoUsuario) {
  const QString faltando = sPasta->filePath(QStringLiteral("nao-existe.pfx"));
  struct TCaso {
    const char *Nome;
    // sValido is a static member, so those lambdas need no capture; only the row that uses the
    // local faltando captures.
    std::function<void(TDFeSSL &)> Preparar;
    // Compared as a prefix, so detail that follows it in the message is not checked.
    QString Inicio;
  } casos[] = {
      {"sem fonte", [](TDFeSSL &) {},
       QStringLiteral("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !")},
      {"senha errada",
       [](TDFeSSL &s) {
         s.SetDadosPFX(sValido->PFX);
         s.SetSenha(QStringLiteral("errada"));
       },
       QStringLiteral(
           "Erro ao ler informações do Certificado.\r\nProvavelmente a senha está errada\r\n")},
      {"bytes que não são PKCS#12",
       [](TDFeSSL &s) { s.SetDadosPFX(QByteArray("isto nao e um certificado")); },
       QStringLiteral("Erro ao ler informações do Certificado.\r\nO arquivo não é um certificado "
                      "PFX (PKCS#12): está corrompido ou é de outro tipo.\r\n")},
      // A cut file is damaged, not a password problem, even with the right password.
      {"PFX cortado ao meio",
       [](TDFeSSL &s) {
         // Half the bytes leave the outer DER length pointing past the end of the data, so parsing
         // fails before the password is tried.
         s.SetDadosPFX(sValido->PFX.left(sValido->PFX.size() / 2));
         s.SetSenha(kSenha);
       },
       QStringLiteral("Erro ao ler informações do Certificado.\r\nO arquivo não é um certificado "
                      "PFX (PKCS#12)")},
      {"arquivo inexistente", [&](TDFeSSL &s) { s.SetArquivoPFX(faltando); },
       QStringLiteral("Arquivo: ") + faltando + QStringLiteral(" não encontrado")},
      {"A3 com a biblioteca OpenSSL", [](TDFeSSL &s) { s.SetNumeroSerie(QStringLiteral("1A2B")); },
       QStringLiteral("\"CarregarCertificadoDeNumeroSerie\" não suportado em: TDFeOpenSSL")},
  };
  for (auto &c : casos) {
    TDFeSSL ssl;
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    c.Preparar(ssl);
    const QString msg = Mensagem([&] { ssl.CarregarCertificado(); });
    EXPECT_TRUE(msg.startsWith(c.Inicio)) << c.Nome << ": " << msg.toStdString();
    EXPECT_FALSE(ssl.IsCertificadoCarregado()) << c.Nome;
  }
}

TEST_F(TDFeSSLTeste, BibliotecasIndisponiveisRecusamComSuaMensagem) {
  TDFeSSL ssl;
  // The refusal comes from the setter itself, not from a later load, and the same object is still
  // usable for the calls that follow.
  EXPECT_EQ(Mensagem([&] { ssl.SetSSLLib(2); }),
            QStringLiteral("Suporte a libCapicom foi desativado por compilação {$DEFINE "
                           "DFE_SEM_CAPICOM}"));
  ssl.SetSSLLib(TSSLLib::libOpenSSL);
  // Listing a certificate store is refused at the call, while choosing the OpenSSL library
  // succeeds.
  EXPECT_EQ(Mensagem([&] { ssl.LerCertificadosStore(); }),
            QStringLiteral("\"LerCertificadosStore\" não suportado em: TDFeOpenSSL"));
  EXPECT_TRUE(Mensagem([&] {
                ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsMsXml);
              }).startsWith(QStringLiteral("Suporte a MsXml foi desativado por compilação")));
  // The system index (A1 and A3 on this platform) still loads A1 files.
  ssl.SetSSLLib(4);
  // One library number also decides the crypto back end: 4 selects cryWinCrypt.
  EXPECT_EQ(ssl.SSLCryptLib(), TSSLCryptLib::cryWinCrypt);
  ssl.SetDadosPFX(sValido->PFX);
  ssl.SetSenha(kSenha);
  EXPECT_EQ(ssl.GetCertCNPJ(), kCNPJ);
  // Swapping the crypto back end drops the loaded certificate.
  ssl.SetSSLLib(TSSLLib::libOpenSSL);
  EXPECT_FALSE(ssl.IsCertificadoCarregado());
}

// Only the first eight digits, the company root, are compared, after punctuation is removed.
// Branch 11222333000262 therefore passes with the certificate of 11222333000181, and
// 99887766000105 does not. Check digits come first: 11222333000199 has the right root and still
// fails. An 11-digit CPF is accepted without comparison.
TEST_F(TDFeSSLTeste, ValidarCNPJCertificadoComparaARaizDaEmpresa) {
  TDFeSSL ssl;
  ConfigurarA1(ssl);
  struct TCaso {
    const char *Nome;
    QString Documento;
    // Empty means that no exception is expected; the loop replaces it with the marker returned by
    // Mensagem.
    QString Erro;
  } casos[] = {
      {"mesmo CNPJ", QStringLiteral("11.222.333/0001-81"), {}},
      {"filial", QStringLiteral("11222333000262"), {}},
      {"outra empresa", QStringLiteral("99887766000105"),
       QStringLiteral("O CNPJ do Documento é diferente do CNPJ do Certificado Digital")},
      {"CNPJ inválido", QStringLiteral("11222333000199"),
       QStringLiteral("Erro CNPJ Documento: CNPJ inválido.")},
      {"emitente CPF", QStringLiteral("12345678909"), {}},
  };
  for (const auto &c : casos) {
    const QString msg = Mensagem([&] { ssl.ValidarCNPJCertificado(c.Documento); });
    EXPECT_EQ(msg, c.Erro.isEmpty() ? QStringLiteral("<sem exceção>") : c.Erro) << c.Nome;
  }
  // A certificate without CNPJ skips the check.
  TDFeSSL semCNPJ;
  semCNPJ.SetSSLLib(TSSLLib::libOpenSSL);
  // With no CNPJ the subject's CN is just "SERVIDOR", so there is no root to compare and even
  // another company's document passes.
  semCNPJ.SetDadosPFX(sFabrica->Gerar(QStringLiteral("SERVIDOR"), QString(), kSenha).PFX);
  semCNPJ.SetSenha(kSenha);
  EXPECT_EQ(Mensagem([&] { semCNPJ.ValidarCNPJCertificado(QStringLiteral("99887766000105")); }),
            QStringLiteral("<sem exceção>"));
}

// The third argument of CalcHash chooses between the bare digest and an RSA signature over it, the
// fourth between raw bytes and base64.
TEST_F(TDFeSSLTeste, CalcHashDaDigestOuAssinaturaRSA) {
  TDFeSSL ssl;
  ConfigurarA1(ssl);
  // SHA-1 of "abc" (FIPS 180 test vector).
  EXPECT_EQ(ssl.CalcHash("abc", TSSLDgst::dgstSHA1, false, false).toHex(),
            QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
  EXPECT_EQ(ssl.CalcHash("abc", TSSLDgst::dgstSHA256, false, true),
            QByteArray("ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="));
  // A 2048-bit key gives 2048 / 8 = 256 bytes. PKCS#1 v1.5 padding has no random part, so signing
  // the same data again must return identical bytes.
  const QByteArray assinatura = ssl.CalcHash("abc", TSSLDgst::dgstSHA1, true, false);
  EXPECT_EQ(assinatura.size(), 256);                                           // RSA-2048
  EXPECT_EQ(ssl.CalcHash("abc", TSSLDgst::dgstSHA1, true, false), assinatura); // PKCS#1 v1.5
}

// ---------------------------------------------------------------------------------------------
// Enveloped signature.

TEST_F(TDFeSSLTeste, AssinaturaVerificaComXmlsec1EmUmaLinhaSo) {
  TDFeSSL ssl;
  ConfigurarA1(ssl);
  // Indented input: the result is one line and still verifies.
  QString entrada = NFeMinima();
  // Canonical XML keeps line breaks between elements, so they count in the digest. They have to be
  // removed before signing; joining the lines afterwards would break the signature.
  entrada.replace(QStringLiteral("<ide>"), QStringLiteral("\r\n  <ide>"));
  entrada.replace(QStringLiteral("<emit>"), QStringLiteral("\n  <emit>"));
  const QString assinado = ssl.Assinar(entrada, QStringLiteral("NFe"), QStringLiteral("infNFe"));

  EXPECT_TRUE(
      assinado.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe")));
  EXPECT_FALSE(assinado.contains(QLatin1Char('\n')));
  EXPECT_FALSE(assinado.contains(QLatin1Char('\r')));
  // The reference is "#" followed by the Id attribute of infNFe, which ties the digest to that
  // element.
  EXPECT_TRUE(assinado.contains(
      QStringLiteral("<Reference URI=\"#NFe35260111222333000181550010000000011000000014\">")));
  EXPECT_TRUE(assinado.contains(QStringLiteral("VENDA DE MERCADORIA ÇÃO")));
  EXPECT_TRUE(assinado.contains(QStringLiteral("rsa-sha1")));
  // The base64 of the certificate must appear as one unbroken run, since toBase64 adds no line
  // breaks.
  EXPECT_TRUE(assinado.contains(QStringLiteral("<X509Certificate>") +
                                QString::fromLatin1(sValido->CertDER.toBase64())));
  QString saida;
  EXPECT_TRUE(VerificaComXmlsec1(assinado, QStringLiteral("infNFe"), &saida))
      << saida.toStdString();
  QString erro;
  EXPECT_TRUE(ssl.VerificarAssinatura(assinado, erro)) << erro.toStdString();
}

// Covers the three forms of input: no declaration stays without one, an encoding already given
// keeps its own spelling ("utf-8" is not raised to upper case), and a declaration without encoding
// gains UTF-8.
TEST_F(TDFeSSLTeste, DeclaracaoDaEntradaEhMantida) {
  TDFeSSL ssl;
  ConfigurarA1(ssl);
  const std::pair<QString, QString> casos[] = {
      {QString(), QStringLiteral("<NFe ")},
      {QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"),
       QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><NFe ")},
      {QStringLiteral("<?xml version=\"1.0\"?>"),
       QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe ")},
  };
  for (const auto &[declaracao, inicio] : casos) {
    const QString assinado =
        ssl.Assinar(NFeMinima(declaracao), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    EXPECT_TRUE(assinado.startsWith(inicio))
        << declaracao.toStdString() << " -> " << assinado.left(60).toStdString();
  }
}

TEST_F(TDFeSSLTeste, AlterarUmDigitoQuebraAAssinatura) {
  TDFeSSL ssl;
  ConfigurarA1(ssl);
  const QString assinado =
      ssl.Assinar(NFeMinima(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
  QString adulterado = assinado;
  adulterado.replace(QStringLiteral("<cUF>35</cUF>"), QStringLiteral("<cUF>36</cUF>"));
  // Guards the test itself: if the replacement found nothing, the checks below would be run on an
  // intact document.
  ASSERT_NE(adulterado, assinado);
  QString erro;
  EXPECT_FALSE(ssl.VerificarAssinatura(adulterado, erro));
  // The changed field lies inside infNFe, so the digest no longer matches and the check names
  // DigestValue, not the RSA signature.
  EXPECT_TRUE(erro.startsWith(QStringLiteral("DigestValue não confere"))) << erro.toStdString();
  EXPECT_FALSE(VerificaComXmlsec1(adulterado, QStringLiteral("infNFe")));

  // A forged SignatureValue (digest intact) is caught by the RSA check.
  static const QRegularExpression reValor(QStringLiteral("<SignatureValue>(.)"));
  QString forjado = assinado;
  const auto m = reValor.match(forjado);
  // The first base64 character carries the top six bits of the first byte, so changing it surely
  // changes the decoded signature. An A becomes B and anything else becomes A, which guarantees a
  // difference while keeping valid base64.
  forjado[m.capturedStart(1)] =
      m.captured(1) == QLatin1String("A") ? QLatin1Char('B') : QLatin1Char('A');
  EXPECT_FALSE(ssl.VerificarAssinatura(forjado, erro));
  EXPECT_TRUE(erro.startsWith(QStringLiteral("SignatureValue não confere"))) << erro.toStdString();
}

TEST_F(TDFeSSLTeste, ReassinarSubstituiAAssinaturaAnterior) {
  // The sample carries its publisher's signature; ours replaces it.
  const QString original = LerArquivo(kPastaAmostras + QStringLiteral("/nfe.xml"));
  // The trailing space keeps SignatureValue and SignatureMethod out of the count. The assertion
  // also stops the test if the sample could not be read.
  ASSERT_EQ(original.count(QStringLiteral("<Signature ")), 1);
  TDFeSSL ssl;
  ConfigurarA1(ssl);
  const QString assinado = ssl.Assinar(original, QStringLiteral("NFe"), QStringLiteral("infNFe"));
  EXPECT_EQ(assinado.count(QStringLiteral("<Signature ")), 1);
  // A count of one could also mean that the old signature was kept; finding our certificate proves
  // it is the new one.
  EXPECT_TRUE(assinado.contains(QString::fromLatin1(sValido->CertDER.toBase64())));
  EXPECT_TRUE(VerificaComXmlsec1(assinado, QStringLiteral("infNFe")));
  // Still a valid NF-e for the schema (signature layout included).
  QString erro;
  EXPECT_TRUE(ssl.Validar(assinado, kPastaSchemas + QStringLiteral("/nfe_v4.00.xsd"), erro))
      << erro.toStdString();
  // Signing the signed text again gives one signature still.
  const QString duasVezes = ssl.Assinar(assinado, QStringLiteral("NFe"), QStringLiteral("infNFe"));
  EXPECT_EQ(duasVezes.count(QStringLiteral("<Signature ")), 1);
  EXPECT_TRUE(ssl.VerificarAssinatura(duasVezes, erro)) << erro.toStdString();
}

// Each row signs the same body with one digest and one canonicalisation mode. The settings must be
// made before Assinar, and the result must name its algorithm so that both verifiers can follow it
// from the document alone.
TEST_F(TDFeSSLTeste, DigestsEModosDeCanonicalizacao) {
  struct TCaso {
    const char *Nome;
    TSSLDgst Digest;
    TSSLC14NMode Modo;
    // Looked up as text in the signed XML. The exclusive row still expects rsa-sha1, because the
    // canonicalisation mode is declared apart from the signature algorithm.
    const char *Algoritmo;
  } casos[] = {
      {"SHA-256", TSSLDgst::dgstSHA256, TSSLC14NMode::c14nCanonical,
       "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"},
      {"SHA-512", TSSLDgst::dgstSHA512, TSSLC14NMode::c14nCanonical,
       "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512"},
      {"SHA-1 exclusivo", TSSLDgst::dgstSHA1, TSSLC14NMode::c14nExclusive,
       "http://www.w3.org/2000/09/xmldsig#rsa-sha1"},
  };
  for (const auto &c : casos) {
    TDFeSSL ssl;
    ConfigurarA1(ssl);
    ssl.SetSSLDgst(c.Digest);
    ssl.SetSSLC14NMode(c.Modo);
    const QString assinado =
        ssl.Assinar(NFeMinima(), QStringLiteral("NFe"), QStringLiteral("infNFe"));
    EXPECT_TRUE(assinado.contains(QString::fromLatin1(c.Algoritmo))) << c.Nome;
    QString saida;
    EXPECT_TRUE(VerificaComXmlsec1(assinado, QStringLiteral("infNFe"), &saida))
        << c.Nome << saida.toStdString();
    QString erro;
    EXPECT_TRUE(ssl.VerificarAssinatura(assinado, erro)) << c.Nome << erro.toStdString();
  }
}

// The signer takes the names of the document and of the signed element as arguments, so the same
// call serves events and number voiding. The second document writes its Id in single quotes, which
// must be found as well as double ones.
TEST_F(TDFeSSLTeste, AssinaEventoEInutilizacao) {
  TDFeSSL ssl;
  ConfigurarA1(ssl);
  const QString evento = QStringLiteral(
      "<evento xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\">"
      "<infEvento Id=\"ID1101113526011122233300018155001000000001100000001401\">"
      "<cOrgao>35</cOrgao><tpAmb>2</tpAmb><CNPJ>11222333000181</CNPJ></infEvento></evento>");
  const QString inut =
      QStringLiteral("<inutNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"4.00\">"
                     "<infInut Id='ID35261122233300018155001000000010000000020'><tpAmb>2</tpAmb>"
                     "<xServ>INUTILIZAR</xServ></infInut></inutNFe>");
  const std::tuple<QString, const char *, const char *> casos[] = {{evento, "evento", "infEvento"},
                                                                   {inut, "inutNFe", "infInut"}};
  for (const auto &[xml, doc, inf] : casos) {
    const QString assinado = ssl.Assinar(xml, QString::fromLatin1(doc), QString::fromLatin1(inf));
    // The signature has to be the last child of the document element, directly before its closing
    // tag and outside the signed element.
    EXPECT_TRUE(
        assinado.contains(QStringLiteral("</Signature></") + QString::fromLatin1(doc) + '>'))
        << doc;
    EXPECT_TRUE(VerificaComXmlsec1(assinado, QString::fromLatin1(inf))) << doc;
  }
}

// The expected texts are compared whole, not as prefixes. They separate input that is not
// well-formed XML, such as an unclosed quote or a cut document, from well-formed input that cannot
// be signed because the element or its Id is absent.
TEST_F(TDFeSSLTeste, ErrosDoAssinador) {
  TDFeSSL ssl;
  ConfigurarA1(ssl);
  const std::tuple<const char *, QString, QString> casos[] = {
      {"sem Id", QStringLiteral("<NFe><infNFe versao=\"4.00\"></infNFe></NFe>"),
       QStringLiteral("Não encontrei inicio do URI: aspas inicial")},
      {"aspas abertas", QStringLiteral("<NFe><infNFe Id=\"NFe123></infNFe></NFe>"),
       QStringLiteral("O valor de um atributo não está entre aspas ou não foi fechado (linha 1).")},
      {"XML quebrado", QStringLiteral("<NFe><infNFe Id=\"NFe1\"></NFe>"),
       QStringLiteral("O elemento <infNFe> é fechado por outra marca (linha 1).")},
      {"arquivo vazio", QString(), QStringLiteral("O arquivo está vazio: não há documento XML.")},
      {"texto que não é XML", QStringLiteral("isto não é um XML"),
       QStringLiteral("O arquivo não é um documento XML: não começa por um elemento.")},
      {"cortado no meio", QStringLiteral("<NFe><infNFe Id=\"NFe1\"><ide>"),
       QStringLiteral("O documento termina antes de fechar o elemento <ide>: o arquivo está "
                      "incompleto.")},
      {"sem o elemento assinado", QStringLiteral("<NFe><outro Id=\"NFe1\"/></NFe>"),
       QStringLiteral("Erro: Falha ao localizar o nó de Assinatura")},
  };
  for (const auto &[nome, xml, esperado] : casos) {
    // A structured binding cannot be captured by every compiler (clang before 16): a name.
    const QString &texto = xml;
    EXPECT_EQ(
        Mensagem([&] { ssl.Assinar(texto, QStringLiteral("NFe"), QStringLiteral("infNFe")); }),
        esperado)
        << nome;
  }
}

// Every real sample verifies or fails exactly as its manifest says.
TEST(TDFeSSLAmostras, VerificamConformeOManifesto) {
  QFile manifesto(kPastaAmostras + QStringLiteral("/MANIFEST.csv"));
  ASSERT_TRUE(manifesto.open(QIODevice::ReadOnly));
  QTextStream in(&manifesto);
  // Skips the header row.
  in.readLine();
  int lidas = 0;
  while (!in.atEnd()) {
    const QString linha = in.readLine();
    // Splits on bare commas, so the columns up to the eleventh must not contain one. Used here are
    // column 0 (file name), 1 (root element) and 10 (expected result); shorter rows are passed
    // over.
    const QStringList campos = linha.split(QLatin1Char(','));
    if (campos.size() < 11) continue;
    const QString arquivo = campos.at(0);
    const bool deveVerificar = campos.at(10).startsWith(QLatin1String("yes"));
    const QString raiz = campos.at(1);
    // The match is case-sensitive: a root such as procEventoNFe selects infEvento, and other roots
    // select infNFe.
    const QString inf = raiz.contains(QLatin1String("Evento")) ? QStringLiteral("infEvento")
                                                               : QStringLiteral("infNFe");
    QString erro;
    const bool ok = TDFeSSLXmlSignLibXml2::VerificarAssinatura(
        LerArquivo(kPastaAmostras + '/' + arquivo), erro, inf);
    EXPECT_EQ(ok, deveVerificar) << arquivo.toStdString() << ": " << erro.toStdString();
    // A sample expected to fail must fail on its digest; a parsing error or an unreadable file
    // would give another message and be noticed.
    if (!deveVerificar) {
      EXPECT_TRUE(erro.startsWith(QStringLiteral("DigestValue não confere"))) << erro.toStdString();
    }
    ++lidas;
  }
  // Without this, a manifest holding only its header would pass with nothing checked.
  EXPECT_GT(lidas, 0);
}

// ---------------------------------------------------------------------------------------------
// Schema validation.

TEST(TDFeSSLSchema, ValidaAmostrasEApontaOErro) {
  const QString schema = kPastaSchemas + QStringLiteral("/nfe_v4.00.xsd");
  const QString valido = LerArquivo(kPastaAmostras + QStringLiteral("/nfe.xml"));
  QString erro;
  EXPECT_TRUE(TDFeSSLXmlSignLibXml2::Validar(valido, schema, erro)) << erro.toStdString();
  // Success must leave the error text empty, so a caller may show it without looking at the result
  // first.
  EXPECT_TRUE(erro.isEmpty());

  QString invalido = valido;
  // 99 is not among the values the schema allows for cUF. The message must name both the field and
  // the bad value so the user can find it.
  invalido.replace(QStringLiteral("<cUF>35</cUF>"), QStringLiteral("<cUF>99</cUF>"));
  EXPECT_FALSE(TDFeSSLXmlSignLibXml2::Validar(invalido, schema, erro));
  EXPECT_TRUE(erro.contains(QStringLiteral("cUF"))) << erro.toStdString();
  EXPECT_TRUE(erro.contains(QStringLiteral("'99'"))) << erro.toStdString();

  // These two fail on the schema path, with a valid document, and the message carries the path as
  // it was given.
  const std::tuple<const char *, QString, QString, QString> casos[] = {
      {"sem schema", valido, QString(), QStringLiteral("Arquivo de Schema não especificado")},
      {"schema inexistente", valido, QStringLiteral("/nao/existe.xsd"),
       QStringLiteral("Arquivo \r\n/nao/existe.xsd\r\nNão encontrado")},
  };
  for (const auto &[nome, xml, arq, esperado] : casos) {
    EXPECT_FALSE(TDFeSSLXmlSignLibXml2::Validar(xml, arq, erro)) << nome;
    EXPECT_EQ(erro, esperado) << nome;
  }
  // A document that is not well-formed gets the parser's message, in the wording the signer uses,
  // and not a schema error.
  EXPECT_FALSE(TDFeSSLXmlSignLibXml2::Validar(QStringLiteral("<NFe><a></NFe>"), schema, erro));
  EXPECT_EQ(erro, QStringLiteral("O elemento <a> é fechado por outra marca (linha 1)."));
}

// Hostile documents: an entity that pulls a local file into the document (through the names
// the old loader let by) is refused by the signer, the signature check and the schema check,
// and nothing of the file reaches a result.
TEST_F(TDFeSSLTeste, DocumentoComDoctypeOuEntidadeExternaERecusado) {
  QTemporaryDir pasta;
  // The name ends in .xsd, so a loader that decides by extension would let it through.
  const QString segredo = pasta.filePath(QStringLiteral("segredo.xsd"));
  GravarArquivo(segredo, "CONTEUDO-SECRETO");
  const QString valido = LerArquivo(kPastaAmostras + QStringLiteral("/nfe.xml"));
  // Cuts off the sample's own declaration, so that a new declaration and a DOCTYPE can be put
  // before the root element.
  const qsizetype inicioNFe = valido.indexOf(QStringLiteral("<NFe"));
  ASSERT_GE(inicioNFe, 0);
  QString comEntidade = valido.mid(inicioNFe);
  comEntidade.replace(QStringLiteral("<xNome>"), QStringLiteral("<xNome>&x;"));
  const QString alvos[] = {QStringLiteral("file:/etc/passwd%00.xsd"),
                           QStringLiteral("file://") + segredo, segredo,
                           QStringLiteral("/etc/passwd")};
  TDFeSSL ssl;
  ConfigurarA1(ssl);
  for (const QString &alvo : alvos) {
    const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                       "<!DOCTYPE NFe [<!ENTITY x SYSTEM \"") +
                        alvo + QStringLiteral("\">]>") + comEntidade;
    // Stays empty when Assinar throws, so the two content checks below would catch a version that
    // returned a document with the file's text in it.
    QString assinado;
    const QString msgAssinar = Mensagem(
        [&] { assinado = ssl.Assinar(xml, QStringLiteral("NFe"), QStringLiteral("infNFe")); });
    EXPECT_EQ(msgAssinar, XmlSeguro::MensagemDoctype()) << alvo.toStdString();
    EXPECT_FALSE(assinado.contains(QStringLiteral("root:"))) << alvo.toStdString();
    EXPECT_FALSE(assinado.contains(QStringLiteral("CONTEUDO-SECRETO"))) << alvo.toStdString();
    QString erro;
    // The static functions return false and fill erro where Assinar throws, but the text must be
    // the same for all three.
    EXPECT_FALSE(TDFeSSLXmlSignLibXml2::VerificarAssinatura(xml, erro, QStringLiteral("infNFe")));
    EXPECT_EQ(erro, XmlSeguro::MensagemDoctype());
    EXPECT_FALSE(TDFeSSLXmlSignLibXml2::Validar(
        xml, kPastaSchemas + QStringLiteral("/nfe_v4.00.xsd"), erro));
    EXPECT_EQ(erro, XmlSeguro::MensagemDoctype());
  }
  // An entity nobody declared is refused as well, never read as an empty field.
  QString erro;
  // Uses the body alone, with no DOCTYPE, so the reference &x; has no declaration and gets its own
  // message.
  EXPECT_FALSE(TDFeSSLXmlSignLibXml2::Validar(
      comEntidade, kPastaSchemas + QStringLiteral("/nfe_v4.00.xsd"), erro));
  EXPECT_TRUE(
      erro.startsWith(QStringLiteral("O documento usa a entidade &x; que não existe (linha ")))
      << erro.toStdString();
}

// A document that names an external DTD (SYSTEM or PUBLIC, with or without an internal subset)
// is refused by validation and by the signature check, and the refusal leaves no memory behind:
// in the sanitizer build the leak checker runs here, on these calls alone.
TEST(TDFeSSLSchema, DocumentoComDtdExternoERecusadoSemVazarMemoria) {
  const QString valido = LerArquivo(kPastaAmostras + QStringLiteral("/nfe.xml"));
  const QString nfe = valido.mid(valido.indexOf(QStringLiteral("<NFe")));
  ASSERT_FALSE(nfe.isEmpty());
  // The last entry names a file that exists, and the fourth adds an internal subset. The refusal
  // must therefore come from the DOCTYPE itself and not from a failure to open what it names.
  const QString doctypes[] = {
      QStringLiteral("<!DOCTYPE NFe SYSTEM \"nfe.dtd\">"),
      QStringLiteral("<!DOCTYPE NFe SYSTEM \"file:///etc/passwd\">"),
      QStringLiteral("<!DOCTYPE NFe PUBLIC \"-//X//DTD NFe//PT\" \"http://127.0.0.1:9/nfe.dtd\">"),
      QStringLiteral("<!DOCTYPE NFe SYSTEM \"nfe.dtd\" [<!ENTITY e \"x\">]>"),
      QStringLiteral("<!DOCTYPE NFe SYSTEM \"") + kPastaSchemas + QStringLiteral("/nfe_v4.00.xsd\">"),
  };
#ifdef VELARIX_COM_LSAN
  __lsan_do_recoverable_leak_check();
#endif
  // Twenty rounds over five doctypes give 100 refusals by each function, so a small leak on that
  // path adds up.
  for (int vez = 0; vez < 20; ++vez)
    for (const QString &doctype : doctypes) {
      const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + doctype + nfe;
      QString erro;
      EXPECT_FALSE(TDFeSSLXmlSignLibXml2::Validar(
          xml, kPastaSchemas + QStringLiteral("/nfe_v4.00.xsd"), erro));
      EXPECT_EQ(erro, XmlSeguro::MensagemDoctype()) << doctype.toStdString();
      EXPECT_FALSE(TDFeSSLXmlSignLibXml2::VerificarAssinatura(xml, erro, QStringLiteral("infNFe")));
      EXPECT_EQ(erro, XmlSeguro::MensagemDoctype()) << doctype.toStdString();
    }
#ifdef VELARIX_COM_LSAN
  // The recoverable check returns a nonzero value on a leak instead of ending the process, so
  // gtest can report it as a failed expectation.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

// The schema loader reads only files inside the folder of the schema being loaded.
TEST(TDFeSSLSchema, SchemaSoIncluiArquivosDaPropriaPasta) {
  QTemporaryDir pasta;
  // The folder must exist first: opening a file for writing does not create its parents.
  QDir().mkpath(pasta.filePath(QStringLiteral("schemas")));
  // Sits one level above the schema folder and is a sound schema, so its refusal can only come
  // from where it is.
  GravarArquivo(pasta.filePath(QStringLiteral("fora.xsd")),
                "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                "<xs:element name=\"b\" type=\"xs:string\"/></xs:schema>");
  GravarArquivo(pasta.filePath(QStringLiteral("schemas/dentro.xsd")),
                "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                "<xs:element name=\"a\" type=\"xs:string\"/></xs:schema>");
  for (const char *inclui : {"dentro.xsd", "../fora.xsd"}) {
    // The bool becomes 0 or 1 in the name: principal-0.xsd includes dentro.xsd and principal-1.xsd
    // includes ../fora.xsd.
    const QString arq = pasta.filePath(QStringLiteral("schemas/principal-%1.xsd")
                                           .arg(QString::fromLatin1(inclui).contains("fora")));
    GravarArquivo(arq, QByteArray("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                  "<xs:include schemaLocation=\"") +
                           inclui + "\"/></xs:schema>");
    QString erro;
    // Each document uses an element declared only in the included file: <a> in dentro.xsd, <b> in
    // fora.xsd. Validation can therefore succeed only if the include was really loaded.
    const bool ok = TDFeSSLXmlSignLibXml2::Validar(
        QString::fromLatin1(QString::fromLatin1(inclui).contains("fora") ? "<b>x</b>" : "<a>x</a>"),
        arq, erro);
    EXPECT_EQ(ok, QString::fromLatin1(inclui) == "dentro.xsd")
        << inclui << ": " << erro.toStdString();
  }
}

TEST(TDFeSSLSchema, SchemaQuebradoDaMensagemPropria) {
  QTemporaryDir pasta;
  const QString arq = pasta.filePath(QStringLiteral("quebrado.xsd"));
  // Well-formed XML, but the type naoExiste is declared nowhere, so the failure comes when the
  // schema is compiled. The document is well-formed too, which leaves the schema as the one cause.
  GravarArquivo(arq, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                     "<xs:element name=\"a\" type=\"naoExiste\"/></xs:schema>");
  QString erro;
  EXPECT_FALSE(TDFeSSLXmlSignLibXml2::Validar(QStringLiteral("<a/>"), arq, erro));
  EXPECT_TRUE(erro.startsWith(QStringLiteral("Erro: Schema inválido"))) << erro.toStdString();
}

// Picks the highest version that does not exceed the one asked for. With evento files 1.00 and
// 1.50, asking for 1.20 gives 1.00 and asking for 2.00 gives 1.50. The base name is compared whole
// and without regard to case, so envEvento does not answer for evento.
TEST(TDFeSSLSchema, EscolhaDoArquivoDeSchema) {
  QTemporaryDir pasta;
  // The content is a dummy, since the choice is made from the file names.
  for (const char *nome : {"nfe_v3.10.xsd", "NFe_v4.00.xsd", "envEvento_v1.00.xsd",
                           "evento_v1.00.xsd", "evento_v1.50.xsd", "consStatServ.xsd"})
    GravarArquivo(pasta.filePath(QString::fromLatin1(nome)), "<x/>");
  struct TCaso {
    const char *Nome;
    const char *Base;
    double Versao;
    const char *Arquivo;
    double Escolhida;
  } casos[] = {
      {"exato sem distinção de caixa", "nfe", 4.00, "NFe_v4.00.xsd", 4.00},
      {"maior versão abaixo da pedida", "evento", 1.20, "evento_v1.00.xsd", 1.00},
      {"a maior quando todas servem", "evento", 2.00, "evento_v1.50.xsd", 1.50},
      {"base parecida não conta", "envEvento", 1.00, "envEvento_v1.00.xsd", 1.00},
      {"sem versão", "consStatServ", 0, "consStatServ.xsd", 0},
  };
  for (const auto &c : casos) {
    // Starts at a value no row expects, so a call that did not write the chosen version would be
    // noticed, even in the row that expects 0.
    double escolhida = -1;
    const QString arq =
        NomeArquivoSchema(pasta.path(), QString::fromLatin1(c.Base), c.Versao, &escolhida);
    EXPECT_EQ(QFileInfo(arq).fileName(), QString::fromLatin1(c.Arquivo)) << c.Nome;
    EXPECT_DOUBLE_EQ(escolhida, c.Escolhida) << c.Nome;
  }
  QTemporaryDir vazia;
  EXPECT_EQ(Mensagem([&] { NomeArquivoSchema(vazia.path(), QStringLiteral("nfe"), 4.0); }),
            QStringLiteral("Nenhum arquivo de Schema encontrado na pasta: \r\n") +
                QDir::cleanPath(vazia.path()));
}

// ---------------------------------------------------------------------------------------------
// Certificate download (URLPFX) against a local HTTP server that answers every request alike.

namespace {

// Listens on a free loopback port and serves one client at a time on its own thread, giving the
// same status and body to each. The count of requests lets a test prove that no download took
// place.
class TServidorHttp {
public:
  TServidorHttp(int aStatus, QByteArray aCorpo) : fStatus(aStatus), fCorpo(std::move(aCorpo)) {
    fSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system for a free one, and getsockname reads back which it was.
    // Test programs running side by side thus do not collide.
    sockaddr_in end{};
    end.sin_family = AF_INET;
    end.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fSocket, reinterpret_cast<sockaddr *>(&end), sizeof end);
    ::listen(fSocket, 4);
    socklen_t tam = sizeof end;
    ::getsockname(fSocket, reinterpret_cast<sockaddr *>(&end), &tam);
    fPorta = ntohs(end.sin_port);
    // Started after bind and listen, so a client that connects straight after construction is
    // queued and not refused.
    fThread = std::thread([this] { doAtender(); });
  }
  // The thread is normally blocked in accept. The shutdown wakes it with an error, doAtender
  // returns, and only then can join finish; a std::thread still joinable at destruction would end
  // the program.
  ~TServidorHttp() {
    ::shutdown(fSocket, SHUT_RDWR);
    ::close(fSocket);
    fThread.join();
  }
  QString URL() const { return QStringLiteral("http://127.0.0.1:%1/cert.pfx").arg(fPorta); }
  int Pedidos() const { return fPedidos; }

private:
  void doAtender() {
    for (;;) {
      const int cliente = ::accept(fSocket, nullptr, nullptr);
      if (cliente < 0) return;
      QByteArray pedido;
      char buf[1024];
      // Reads until the blank line that ends the headers, since one recv may bring only part of
      // them. A body is not expected.
      while (!pedido.contains("\r\n\r\n")) {
        const ssize_t n = ::recv(cliente, buf, sizeof buf, 0);
        if (n <= 0) break;
        pedido.append(buf, n);
      }
      // Counted before the reply is sent, so the count is already right when the client has its
      // answer.
      ++fPedidos;
      // The exact length and the close tell the client where the body ends, even when it is empty.
      // MSG_NOSIGNAL below keeps a client that has already left from ending the process with
      // SIGPIPE.
      const QByteArray resposta = QByteArray("HTTP/1.1 ") + QByteArray::number(fStatus) +
                                  " X\r\nContent-Length: " + QByteArray::number(fCorpo.size()) +
                                  "\r\nConnection: close\r\n\r\n" + fCorpo;
      ::send(cliente, resposta.constData(), static_cast<size_t>(resposta.size()), MSG_NOSIGNAL);
      ::close(cliente);
    }
  }
  int fStatus;
  QByteArray fCorpo;
  int fSocket = -1;
  int fPorta = 0;
  // Written by the server thread and read by the test thread, hence atomic.
  std::atomic<int> fPedidos{0};
  std::thread fThread;
};

} // namespace

TEST_F(TDFeSSLTeste, CertificadoBaixadoDaURL) {
  // Ends in 10 days, near enough to count as expiring, while sValido has 365 days left.
  const TCertificadoTeste vencendo =
      sFabrica->Gerar(QStringLiteral("EMPRESA TESTE LTDA"), kCNPJ, kSenha, -300, 10);
  const TCertificadoTeste outraEmpresa =
      sFabrica->Gerar(QStringLiteral("OUTRA SA"), QStringLiteral("99887766000105"), kSenha);
  struct TCaso {
    const char *Nome;
    QByteArray ArquivoLocal; // empty: no local file
    // When false, the local file is dated two days back. An expiring certificate is fetched again
    // only if its file was not written today, which avoids a download on every load.
    bool GravadoHoje;
    int Status;
    QByteArray Corpo;
    QString Erro; // "%1" = URL; empty = loads
    int Pedidos;
    // A failed download must leave the local file alone: after "CNPJ diferente" it still holds the
    // expiring certificate, and after the HTTP and content errors no file appears.
    QByteArray ArquivoDepois;
  } casos[] = {
      {"sem arquivo baixa e grava", {}, false, 200, sValido->PFX, {}, 1, sValido->PFX},
      {"arquivo válido não baixa", sValido->PFX, false, 200, outraEmpresa.PFX, {}, 0, sValido->PFX},
      {"vencendo e gravado hoje não baixa",
       vencendo.PFX,
       true,
       200,
       sValido->PFX,
       {},
       0,
       vencendo.PFX},
      {"vencendo baixa de novo", vencendo.PFX, false, 200, sValido->PFX, {}, 1, sValido->PFX},
      {"CNPJ diferente", vencendo.PFX, false, 200, outraEmpresa.PFX,
       QStringLiteral("CNPJ do Certificado obtido de %1 é diferente do CNPJ atual"), 1,
       vencendo.PFX},
      {"HTTP 404",
       {},
       false,
       404,
       "nada",
       QStringLiteral("Http erro 404, baixando Certificado de %1"),
       1,
       {}},
      {"corpo vazio",
       {},
       false,
       200,
       {},
       QStringLiteral("Certificado obtido de %1 é inválido"),
       1,
       {}},
      {"corpo que não é PKCS#12",
       {},
       false,
       200,
       "<html/>",
       QStringLiteral("Certificado obtido de %1 é inválido"),
       1,
       {}},
  };
  for (const auto &c : casos) {
    TServidorHttp servidor(c.Status, c.Corpo);
    const QString arquivo = sPasta->filePath(QStringLiteral("baixado.pfx"));
    // The rows share one path, so what the previous row left must go first.
    QFile::remove(arquivo);
    if (!c.ArquivoLocal.isEmpty()) {
      GravarArquivo(arquivo, c.ArquivoLocal);
      if (!c.GravadoHoje) {
        QFile f(arquivo);
        // setFileTime works only on an open file, and ReadWrite opens it without cutting its
        // content.
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime);
      }
    }
    TDFeSSL ssl;
    ssl.SetSSLLib(TSSLLib::libOpenSSL);
    ssl.SetArquivoPFX(arquivo);
    // The URL does not clear the file path: the two work together, with the file as the local copy
    // of what the URL delivers.
    ssl.SetURLPFX(servidor.URL());
    ssl.SetSenha(kSenha);
    const QString msg = Mensagem([&] { ssl.CarregarCertificado(); });
    if (c.Erro.isEmpty()) {
      EXPECT_EQ(msg, QStringLiteral("<sem exceção>")) << c.Nome;
      EXPECT_EQ(ssl.GetCertCNPJ(), kCNPJ) << c.Nome;
    } else {
      // The port is known only once the server runs, so the URL is put into the expected text
      // here.
      EXPECT_EQ(msg, c.Erro.arg(servidor.URL())) << c.Nome;
    }
    EXPECT_EQ(servidor.Pedidos(), c.Pedidos) << c.Nome;
    // If the file does not exist, open fails and readAll gives an empty array, which equals the
    // empty ArquivoDepois of the rows that expect no file.
    QFile f(arquivo);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), c.ArquivoDepois) << c.Nome;
  }
}
