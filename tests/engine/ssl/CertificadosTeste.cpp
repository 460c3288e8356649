/*
 * Issues certificates in memory through OpenSSL. The constructor builds a self-signed CA and keeps
 * its key, and Gerar signs each holder certificate with that key, so the CA from CAPEM verifies
 * them. Serial numbers come from one process-wide counter, which keeps them distinct across
 * factories too.
 */
#include "tests/engine/ssl/CertificadosTeste.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

namespace {

// The BIO keeps ownership of its buffer; QByteArray copies the bytes, so the result outlives
// BIO_free.
QByteArray LerBIO(BIO *aBio) {
  char *dados = nullptr;
  const long n = BIO_get_mem_data(aBio, &dados);
  return QByteArray(dados, static_cast<qsizetype>(n));
}

// The context gives OpenSSL both certificates: "hash" reads the subject's public key and "keyid"
// the issuer's key identifier, so both must be set before the call. X509_add_ext stores a copy,
// hence the free.
void Extensao(X509 *aCert, X509 *aEmissor, int aNid, const char *aValor) {
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, aEmissor, aCert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, aNid, aValor);
  if (!ext) throw std::runtime_error("extensão inválida");
  X509_add_ext(aCert, ext, -1);
  X509_EXTENSION_free(ext);
}

void Nome(X509_NAME *aNome, const char *aCampo, const QString &aValor) {
  const QByteArray v = aValor.toUtf8();
  X509_NAME_add_entry_by_txt(aNome, aCampo, MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char *>(v.constData()), -1, -1, 0);
}

// Steps of 0x101 change the low bytes each time: 1A2B00, 1A2C01, 1A2D02.
std::atomic<long> gSerie{0x1A2B00};

} // namespace

struct TFabricaCertificados::TDados {
  EVP_PKEY *ChaveCA = nullptr;
  X509 *CA = nullptr;
};

TFabricaCertificados::TFabricaCertificados() : f(std::make_unique<TDados>()) {
  f->ChaveCA = EVP_RSA_gen(2048);
  f->CA = X509_new();
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(f->CA, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(f->CA), 1);
  // Offsets are seconds from now: 30 days back and 3650 days ahead.
  X509_gmtime_adj(X509_getm_notBefore(f->CA), -86400L * 30);
  X509_gmtime_adj(X509_getm_notAfter(f->CA), 86400L * 3650);
  X509_NAME *nome = X509_get_subject_name(f->CA);
  Nome(nome, "C", QStringLiteral("BR"));
  Nome(nome, "O", QStringLiteral("ICP-Brasil"));
  Nome(nome, "CN", QStringLiteral("AC VELARIX TESTE RFB v5"));
  X509_set_issuer_name(f->CA, nome);
  X509_set_pubkey(f->CA, f->ChaveCA);
  Extensao(f->CA, f->CA, NID_basic_constraints, "critical,CA:TRUE");
  Extensao(f->CA, f->CA, NID_key_usage, "critical,keyCertSign,cRLSign");
  Extensao(f->CA, f->CA, NID_subject_key_identifier, "hash");
  // Signing comes last because the signature covers every field set above.
  X509_sign(f->CA, f->ChaveCA, EVP_sha256());
}

// TDados is complete only in this source file, so the destructor lives here. The unique_ptr frees
// the struct, not the OpenSSL objects it points to.
TFabricaCertificados::~TFabricaCertificados() {
  X509_free(f->CA);
  EVP_PKEY_free(f->ChaveCA);
}

QByteArray TFabricaCertificados::CAPEM() const {
  BIO *bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, f->CA);
  QByteArray r = LerBIO(bio);
  BIO_free(bio);
  return r;
}

TCertificadoTeste TFabricaCertificados::Gerar(const QString &aNome, const QString &aCNPJ,
                                              const QString &aSenha, int aDiasInicio,
                                              int aDiasFim) {
  TCertificadoTeste r;
  EVP_PKEY *chave = EVP_RSA_gen(2048);
  X509 *cert = X509_new();
  X509_set_version(cert, 2);
  const long serie = gSerie.fetch_add(0x101);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serie);
  X509_gmtime_adj(X509_getm_notBefore(cert), 86400L * aDiasInicio);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * aDiasFim);
  X509_NAME *nome = X509_get_subject_name(cert);
  Nome(nome, "C", QStringLiteral("BR"));
  Nome(nome, "O", QStringLiteral("ICP-Brasil"));
  Nome(nome, "OU", QStringLiteral("Certificado PJ A1"));
  // An empty CNPJ leaves the bare name without a colon, which gives a certificate with no CNPJ.
  Nome(nome, "CN", aCNPJ.isEmpty() ? aNome : aNome + QLatin1Char(':') + aCNPJ);
  X509_set_issuer_name(cert, X509_get_subject_name(f->CA));
  X509_set_pubkey(cert, chave);
  Extensao(cert, f->CA, NID_basic_constraints, "critical,CA:FALSE");
  Extensao(cert, f->CA, NID_key_usage, "critical,digitalSignature,nonRepudiation,keyEncipherment");
  Extensao(cert, f->CA, NID_authority_key_identifier, "keyid");
  X509_sign(cert, f->ChaveCA, EVP_sha256());

  const QByteArray senha = aSenha.toUtf8();
  // The zeros select OpenSSL's default algorithms and iteration counts; the CA is not put in the
  // file.
  PKCS12 *p12 = PKCS12_create(senha.constData(), "velarix", chave, cert, nullptr, 0, 0, 0, 0, 0);
  BIO *bio = BIO_new(BIO_s_mem());
  i2d_PKCS12_bio(bio, p12);
  r.PFX = LerBIO(bio);
  BIO_free(bio);
  PKCS12_free(p12);

  bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, chave, nullptr, nullptr, 0, nullptr, nullptr);
  r.ChavePEM = LerBIO(bio);
  BIO_free(bio);
  bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  r.CertPEM = LerBIO(bio);
  BIO_free(bio);
  bio = BIO_new(BIO_s_mem());
  i2d_X509_bio(bio, cert);
  r.CertDER = LerBIO(bio);
  BIO_free(bio);

  r.NumeroSerie = QString::number(serie, 16).toUpper();
  // Pads to whole bytes: "ABC" would become "0ABC", while "1A2B00" stays as it is.
  if (r.NumeroSerie.size() % 2) r.NumeroSerie.prepend(QLatin1Char('0'));
  X509_free(cert);
  EVP_PKEY_free(chave);
  return r;
}
