// A3 certificates on a real PKCS#11 token: a SoftHSM2 token created in a temporary folder,
// filled with a generated key and certificate through libp11.
#include "engine/base/EOvraNFeException.h"
#include "engine/ssl/DFeSSL.h"
#include "tests/engine/ssl/CertificadosTeste.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <libp11.h>
#include <openssl/bio.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace {

// Path of the SoftHSM2 library, loaded both by the setup through libp11 and by TDFeSSL in the
// tests. If no file exists there, every test in the suite fails at SetUp instead of being skipped.
const QString kModulo = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
const QString kPIN = QStringLiteral("4321");
const QString kCNPJ = QStringLiteral("11222333000181");

// Runs the action and returns the text of the EOvraNFeException it throws. With no exception it
// returns a marker that matches none of the expected messages, so the comparison fails with a
// readable value. Other exception types pass through to the test.
QString Mensagem(const std::function<void()> &aAcao) {
  try {
    aAcao();
  } catch (const EOvraNFeException &e) {
    return e.Mensagem();
  }
  return QStringLiteral("<sem exceção>");
}

// One token serves the whole suite: SetUpTestSuite builds it once and leaves either an empty
// sErroPreparo or the reason it failed, which SetUp checks before each test. The tests only read
// the token, so they don't depend on their order.
class TPKCS11Teste : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    sPasta = new QTemporaryDir();
    sFabrica = new TFabricaCertificados();
    sCert = new TCertificadoTeste(
        sFabrica->Gerar(QStringLiteral("EMPRESA TOKEN SA"), kCNPJ, QStringLiteral("x")));
    sOutro = new TCertificadoTeste(sFabrica->Gerar(
        QStringLiteral("OUTRA EMPRESA SA"), QStringLiteral("99887766000105"), QStringLiteral("x")));
    // The CA goes to disk because xmlsec1 later takes it as a file to check the signer's chain.
    QFile ca(sPasta->filePath(QStringLiteral("ca.pem")));
    ca.open(QIODevice::WriteOnly);
    ca.write(sFabrica->CAPEM());
    ca.close();
    if (!QFile::exists(kModulo)) {
      sErroPreparo = QStringLiteral("SoftHSM2 não instalado");
      return;
    }
    // The token directory must exist before softhsm2-util runs, since the configuration below
    // points to it.
    QDir(sPasta->path()).mkpath(QStringLiteral("tokens"));
    const QString conf = sPasta->filePath(QStringLiteral("softhsm2.conf"));
    QFile f(conf);
    f.open(QIODevice::WriteOnly);
    f.write(
        QStringLiteral("directories.tokendir = %1\nobjectstore.backend = file\nlog.level = ERROR\n")
            .arg(sPasta->filePath(QStringLiteral("tokens")))
            .toUtf8());
    f.close();
    // SoftHSM2 finds its configuration through this variable. It must be set before the child
    // process starts and before this process loads the module, so that both see the same temporary
    // token.
    qputenv("SOFTHSM2_CONF", conf.toLocal8Bit());
    QProcess p;
    p.start(QStringLiteral("softhsm2-util"),
            {QStringLiteral("--init-token"), QStringLiteral("--free"), QStringLiteral("--label"),
             QStringLiteral("velarix"), QStringLiteral("--so-pin"), QStringLiteral("12345678"),
             QStringLiteral("--pin"), kPIN});
    p.waitForFinished(60000);
    if (p.exitCode() != 0) {
      sErroPreparo = QString::fromUtf8(p.readAllStandardError());
      return;
    }
    sErroPreparo = GuardarNoToken({sCert, sOutro});
  }

  // Stores each key and certificate pair with its own id, as a token issuer does.
  static QString GuardarNoToken(std::initializer_list<TCertificadoTeste *> aCerts) {
    PKCS11_CTX *ctx = PKCS11_CTX_new();
    if (PKCS11_CTX_load(ctx, kModulo.toLocal8Bit().constData()) != 0)
      return QStringLiteral("módulo não carregou");
    PKCS11_SLOT *lista = nullptr;
    unsigned int n = 0;
    QString erro;
    PKCS11_enumerate_slots(ctx, &lista, &n);
    // SoftHSM2 also lists a free, uninitialised slot, so the slot is chosen by its token and not
    // by its position.
    PKCS11_SLOT *slot = PKCS11_find_token(ctx, lista, n);
    // The order matters: a slot, then a read/write session (1), then login as the normal user (0).
    // Storing private objects needs all three.
    if (!slot || PKCS11_open_session(slot, 1) != 0 ||
        PKCS11_login(slot, 0, kPIN.toUtf8().constData()) != 0)
      erro = QStringLiteral("login no token falhou");
    // The key and its certificate share this one-byte id, which is how they are paired on the
    // token: 1 for sCert, 2 for sOutro.
    unsigned char id = 1;
    for (TCertificadoTeste *c : aCerts) {
      if (!erro.isEmpty()) break;
      BIO *bio = BIO_new_mem_buf(c->ChavePEM.constData(), static_cast<int>(c->ChavePEM.size()));
      EVP_PKEY *chave = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
      BIO_free(bio);
      bio = BIO_new_mem_buf(c->CertPEM.constData(), static_cast<int>(c->CertPEM.size()));
      X509 *x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
      BIO_free(bio);
      char rotulo[] = "velarix";
      // The certificate is stored only if its key was. A failure is just recorded, so the frees
      // below still run and the next pass leaves the loop.
      if (PKCS11_store_private_key(slot->token, chave, rotulo, &id, 1) != 0 ||
          PKCS11_store_certificate(slot->token, x509, rotulo, &id, 1, nullptr) != 0)
        erro = QStringLiteral("gravação no token falhou");
      EVP_PKEY_free(chave);
      X509_free(x509);
      ++id;
    }
    // Slots belong to the context, so they are released first, then the module is unloaded and the
    // context freed.
    PKCS11_release_all_slots(ctx, lista, n);
    PKCS11_CTX_unload(ctx);
    PKCS11_CTX_free(ctx);
    return erro;
  }

  static void TearDownTestSuite() {
    delete sOutro;
    delete sCert;
    delete sFabrica;
    delete sPasta;
  }

  // A fatal assertion here keeps the test body from running and shows the setup error.
  void SetUp() override { ASSERT_TRUE(sErroPreparo.isEmpty()) << sErroPreparo.toStdString(); }

  // Tests that need a failure call this first and then override a single setting.
  void ConfigurarA3(TDFeSSL &aSSL, const QString &aSerie) {
    aSSL.SetSSLLib(TSSLLib::libWinCrypt);
    aSSL.SetModuloPKCS11(kModulo);
    aSSL.SetNumeroSerie(aSerie);
    aSSL.SetSenha(kPIN);
  }

  static QTemporaryDir *sPasta;
  static TFabricaCertificados *sFabrica;
  static TCertificadoTeste *sCert;
  static TCertificadoTeste *sOutro;
  static QString sErroPreparo;
};

QTemporaryDir *TPKCS11Teste::sPasta = nullptr;
TFabricaCertificados *TPKCS11Teste::sFabrica = nullptr;
TCertificadoTeste *TPKCS11Teste::sCert = nullptr;
TCertificadoTeste *TPKCS11Teste::sOutro = nullptr;
QString TPKCS11Teste::sErroPreparo;

} // namespace

TEST_F(TPKCS11Teste, ListaOsCertificadosDoToken) {
  TDFeSSL ssl;
  ssl.SetSSLLib(TSSLLib::libWinCrypt);
  ssl.SetModuloPKCS11(kModulo);
  // No PIN has been set: listing must work without one.
  ssl.LerCertificadosStore();
  ASSERT_EQ(ssl.ListaCertificados().size(), 2);
  // Serials are collected first because the token's listing order is not assumed.
  QStringList series;
  for (const TDadosCertificado &d : ssl.ListaCertificados()) {
    series << d.NumeroSerie;
    EXPECT_EQ(d.Tipo, 2);
    EXPECT_FALSE(d.CNPJ.isEmpty());
  }
  EXPECT_TRUE(series.contains(sCert->NumeroSerie));
  EXPECT_TRUE(series.contains(sOutro->NumeroSerie));
}

TEST_F(TPKCS11Teste, AssinaNoTokenPelaSerieDigitadaComEspacos) {
  TDFeSSL ssl;
  // A serial such as "1A2B" is passed as " 1a 2b ", so the lookup must ignore case and both inner
  // and outer spaces.
  QString digitada = sCert->NumeroSerie.toLower();
  digitada.insert(2, QLatin1Char(' '));
  ConfigurarA3(ssl, QLatin1Char(' ') + digitada + QLatin1Char(' '));
  EXPECT_EQ(ssl.GetCertCNPJ(), kCNPJ);
  EXPECT_EQ(ssl.GetCertTipo(), 2);
  EXPECT_EQ(ssl.GetCertRazaoSocial(), QStringLiteral("EMPRESA TOKEN SA"));
  // The certificate holds 11222333000181. This CNPJ shares the root 11222333 but belongs to
  // another branch (0002), and must be accepted.
  EXPECT_NO_THROW(ssl.ValidarCNPJCertificado(QStringLiteral("11222333000262")));

  const QString nfe = QStringLiteral(
      "<NFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"><infNFe versao=\"4.00\" "
      "Id=\"NFe35260111222333000181550010000000011000000014\"><ide><cUF>35</cUF></ide>"
      "</infNFe></NFe>");
  const QString assinado = ssl.Assinar(nfe, QStringLiteral("NFe"), QStringLiteral("infNFe"));
  QString erro;
  EXPECT_TRUE(ssl.VerificarAssinatura(assinado, erro)) << erro.toStdString();
  // Finding sCert's DER in the XML shows that the right one of the two certificates was used.
  EXPECT_TRUE(assinado.contains(QString::fromLatin1(sCert->CertDER.toBase64())));

  const QString arq = sPasta->filePath(QStringLiteral("a3.xml"));
  QFile f(arq);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(assinado.toUtf8());
  f.close();
  QProcess p;
  // A second, independent check of the signature. Without a DTD, xmlsec1 must be told that Id on
  // infNFe is an ID attribute, or the signature's reference could not be resolved.
  p.start(QStringLiteral("xmlsec1"),
          {QStringLiteral("--verify"), QStringLiteral("--id-attr:Id"), QStringLiteral("infNFe"),
           QStringLiteral("--trusted-pem"), sPasta->filePath(QStringLiteral("ca.pem")), arq});
  p.waitForFinished(60000);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

TEST_F(TPKCS11Teste, FalhasDoTokenTrazemAMensagemDoUsuario) {
  {
    TDFeSSL ssl;
    ConfigurarA3(ssl, sCert->NumeroSerie);
    ssl.SetSenha(QStringLiteral("9999"));
    const QString msg = Mensagem([&] { ssl.CarregarCertificado(); });
    EXPECT_TRUE(msg.startsWith(QStringLiteral("Erro ao informar o PIN do Certificado")))
        << msg.toStdString();
    EXPECT_TRUE(ssl.Senha().isEmpty()); // a wrong PIN is not retried on the next load
  }
  {
    TDFeSSL ssl;
    // A well-formed serial that neither certificate is expected to have; the message must quote it
    // as given.
    ConfigurarA3(ssl, QStringLiteral("00FF"));
    EXPECT_EQ(Mensagem([&] { ssl.CarregarCertificado(); }),
              QStringLiteral("Certificado Série: \"00FF\", não encontrado!"));
  }
  {
    TDFeSSL ssl;
    ConfigurarA3(ssl, sCert->NumeroSerie);
    ssl.SetModuloPKCS11(QStringLiteral("/nao/existe/modulo.so"));
    // Only the start of the message is compared, leaving any detail after it free to vary.
    EXPECT_TRUE(Mensagem([&] { ssl.CarregarCertificado(); })
                    .startsWith(QStringLiteral(
                        "TDFeWinCrypt. Erro ao abrir StoreName: My Location: CurrentUser")));
  }
}
