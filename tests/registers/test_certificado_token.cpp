// The certificate chooser over a real SoftHSM2 token: two certificates with a CNPJ, one
// expired and one expiring today, listed with their serial numbers and drawn by expiry; OK
// returns the chosen serial number; an empty token gives an empty list and an empty serial.
#include "registers/Service.Emissor.h"
#include "registers/ui/Formulario.CertificadoDigital.h"
#include "tests/engine/ssl/CertificadosTeste.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <libp11.h>
#include <openssl/bio.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace {
// Builds a throw-away token with the external tool softhsm2-util, fills it through libp11, then
// reads it back through the service and the dialog. IniciaToken has to come first: it sets
// SOFTHSM2_CONF, which the tool and the module loaded in this process both read to find the token
// folder. GuardaNoToken then writes the key and certificate pairs, and doListarCertificados opens
// the same module to list them. Both helpers return an empty string on success, so a failed assert
// prints the reason.
const QString kModulo = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
const QString kPIN = QStringLiteral("4321");

QString IniciaToken(const QString &aPasta, const QString &aRotulo) {
  QDir(aPasta).mkpath(QStringLiteral("tokens"));
  const QString conf = aPasta + QStringLiteral("/softhsm2.conf");
  QFile f(conf);
  f.open(QIODevice::WriteOnly);
  // The token folder lies under the test's own folder, so tokens installed on the machine are not
  // touched.
  f.write(QStringLiteral("directories.tokendir = %1/tokens\nobjectstore.backend = file\nlog.level = ERROR\n")
              .arg(aPasta)
              .toUtf8());
  f.close();
  qputenv("SOFTHSM2_CONF", conf.toLocal8Bit());
  QProcess p;
  // --free takes the first uninitialised slot. The PIN set here is the one GuardaNoToken logs in
  // with.
  p.start(QStringLiteral("softhsm2-util"), {"--init-token", "--free", "--label", aRotulo, "--so-pin", "12345678",
                                             "--pin", kPIN});
  p.waitForFinished(60000);
  return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError());
}

QString GuardaNoToken(const QList<const TCertificadoTeste *> &aCerts) {
  PKCS11_CTX *ctx = PKCS11_CTX_new();
  if (PKCS11_CTX_load(ctx, kModulo.toLocal8Bit().constData()) != 0) return QStringLiteral("módulo não carregou");
  PKCS11_SLOT *lista = nullptr;
  unsigned int n = 0;
  QString erro;
  PKCS11_enumerate_slots(ctx, &lista, &n);
  PKCS11_SLOT *slot = PKCS11_find_token(ctx, lista, n);
  // The 1 asks for a read-write session, which storing needs, and the 0 logs in as the user, not
  // the security officer. A null slot stops the chain before it is used.
  if (!slot || PKCS11_open_session(slot, 1) != 0 || PKCS11_login(slot, 0, kPIN.toUtf8().constData()) != 0)
    erro = QStringLiteral("login no token falhou");
  // Key and certificate of a pair share this id, which is what ties them together on the token.
  // The label is the same for each pair and cannot tell them apart.
  unsigned char id = 1;
  for (const TCertificadoTeste *c : aCerts) {
    // Leaves before slot->token is used when the login failed, and after the first failed store.
    if (!erro.isEmpty()) break;
    BIO *bio = BIO_new_mem_buf(c->ChavePEM.constData(), int(c->ChavePEM.size()));
    EVP_PKEY *chave = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    bio = BIO_new_mem_buf(c->CertPEM.constData(), int(c->CertPEM.size()));
    X509 *x509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    char rotulo[] = "velarix";
    if (PKCS11_store_private_key(slot->token, chave, rotulo, &id, 1) != 0 ||
        PKCS11_store_certificate(slot->token, x509, rotulo, &id, 1, nullptr) != 0)
      erro = QStringLiteral("gravação no token falhou");
    EVP_PKEY_free(chave);
    X509_free(x509);
    ++id;
  }
  // Slots are released while the module is still loaded, and the context is freed last.
  PKCS11_release_all_slots(ctx, lista, n);
  PKCS11_CTX_unload(ctx);
  PKCS11_CTX_free(ctx);
  return erro;
}
} // namespace

TEST(CertificadoToken, EscolhaListaPorVencimentoEDevolveASerie) {
  QTemporaryDir pasta;
  ASSERT_EQ(IniciaToken(pasta.path(), "velarix"), QString());
  TFabricaCertificados fabrica;
  const TCertificadoTeste vencido = fabrica.Gerar("EMPRESA VENCIDA SA", "11222333000181", "x", -30, -3);
  const TCertificadoTeste hoje = fabrica.Gerar("EMPRESA HOJE SA", "99887766000105", "x", -30, 0);
  ASSERT_EQ(GuardaNoToken({&vencido, &hoje}), QString());

  const QList<TCertificadoInstalado> lista = TServiceEmissor::doListarCertificados(kModulo);
  ASSERT_EQ(lista.size(), 2);

  TfrmCertificadoDigital janela;
  janela.doCarregar(lista);
  TTabelaMemoria *t = janela.cdsCertificados;
  ASSERT_EQ(t->RecordCount(), 2);
  // Rows are found by serial number, so the test does not depend on the order in which the token
  // lists its objects.
  QMap<QString, int> linhaPorSerie;
  for (int i = 0; i < t->RecordCount(); ++i)
    linhaPorSerie[t->ValorLinha(i, t->FieldByName("SERIE")->Indice()).toString().toUpper()] = i;
  // Must hold before the lookups below: operator[] on a missing key would insert 0 and silently
  // point at the first row.
  ASSERT_TRUE(linhaPorSerie.contains(vencido.NumeroSerie) && linhaPorSerie.contains(hoje.NumeroSerie));
  const int lv = linhaPorSerie[vencido.NumeroSerie], lh = linhaPorSerie[hoje.NumeroSerie];
  EXPECT_EQ(t->ValorLinha(lv, t->FieldByName("VENCIMENTO")->Indice()).toString(),
            QDate::currentDate().addDays(-3).toString("dd/MM/yyyy"));
  EXPECT_EQ(t->ValorLinha(lh, t->FieldByName("CNPJ")->Indice()).toString(), "99887766000105");

  const QAbstractItemModel *m = janela.grdCertificados()->model();
  EXPECT_EQ(m->data(m->index(lv, 0), Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0x82, 0x82));
  EXPECT_EQ(m->data(m->index(lh, 0), Qt::BackgroundRole).value<QColor>(), QColor(0x80, 0x80, 0x00));
  EXPECT_EQ(m->data(m->index(lh, 0), Qt::ForegroundRole).value<QColor>(), QColor(Qt::white));
  EXPECT_EQ(m->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "VALIDADE");

  // The operator picks the certificate that expires today and presses OK.
  QTimer::singleShot(0, &janela, [&] {
    // Runs inside the event loop of exec(), which blocks until the dialog closes, so the click has
    // to be queued beforehand.
    janela.grdCertificados()->selectRow(lh);
    janela.btnOK()->click();
  });
  ASSERT_EQ(janela.exec(), QDialog::Accepted);
  EXPECT_EQ(janela.Serie().toUpper(), hoje.NumeroSerie);

  // A later date is drawn normally.
  EXPECT_FALSE(TfrmCertificadoDigital::doCoresVencimento(QDate::currentDate().addDays(1)).first.isValid());
}

// The token is initialised but GuardaNoToken is not called, and the dialog is never executed, so
// no row is there to be chosen.
TEST(CertificadoToken, TokenVazioListaNadaESerieVazia) {
  QTemporaryDir pasta;
  ASSERT_EQ(IniciaToken(pasta.path(), "vazio"), QString());
  TfrmCertificadoDigital janela;
  janela.doCarregar(TServiceEmissor::doListarCertificados(kModulo));
  EXPECT_EQ(janela.cdsCertificados->RecordCount(), 0);
  EXPECT_EQ(janela.Serie(), QString());
}

// The dialog is a widget and needs a QApplication alive before any test creates one.
int main(int argc, char **argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
