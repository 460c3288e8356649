// Crypto back ends of the security hub: certificate loading, certificate data, digests and
// RSA signatures.
//   TDFeSSLCrypt  no back end: every operation is "não suportado".
//   TDFeOpenSSL   PKCS#12 (A1) from bytes with OpenSSL.
//   TDFePKCS11    the system back end of this platform: PKCS#12 as above, plus certificates
//                 on PKCS#11 tokens (A3), chosen by serial number, signing on the token.
#pragma once

#include "engine/ssl/DFeSSL.Tipos.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

struct TLiberaEVP {
  void operator()(EVP_PKEY *p) const;
};
struct TLiberaX509 {
  void operator()(X509 *p) const;
};
using TEVPPtr = std::unique_ptr<EVP_PKEY, TLiberaEVP>;
using TX509Ptr = std::unique_ptr<X509, TLiberaX509>;

// Reads the certificate data of an X.509 certificate (aTipo: 1 = A1, 2 = A3).
TDadosCertificado LerDadosCertificado(X509 *aCert, int aTipo);
// Digest of aDados, or its RSA PKCS#1 v1.5 signature with aChave when given.
QByteArray CalcularHash(const QByteArray &aDados, TSSLDgst aDigest, EVP_PKEY *aChave);

class TDFeSSLCrypt {
public:
  virtual ~TDFeSSLCrypt();
  virtual QString NomeClasse() const { return QStringLiteral("TDFeSSLCryptClass"); }

  virtual void CarregarCertificadoDeDadosPFX(const QByteArray &aDadosPFX, const QString &aSenha);
  virtual void CarregarCertificadoDeNumeroSerie(const QString &aNumeroSerie, const QString &aSenha);
  virtual QList<TDadosCertificado> LerCertificadosStore();
  virtual void DescarregarCertificado();

  bool IsCarregado() const { return fCertificado != nullptr; }
  const TDadosCertificado &Dados() const { return fDados; }
  EVP_PKEY *ChavePrivada() const { return fChave.get(); }
  X509 *Certificado() const { return fCertificado.get(); }

  // The last load failed on the token PIN (the caller then forgets the password).
  bool IsFalhaPIN() const { return fFalhaPIN; }

  // Digest, or signature with the loaded private key when aAssinar.
  QByteArray CalcHash(const QByteArray &aDados, TSSLDgst aDigest, bool aAssinar);

protected:
  [[noreturn]] void doNaoSuportado(const QString &aOperacao) const;

  TEVPPtr fChave;
  TX509Ptr fCertificado;
  TDadosCertificado fDados;
  bool fFalhaPIN = false;
};

class TDFeOpenSSL : public TDFeSSLCrypt {
public:
  QString NomeClasse() const override { return QStringLiteral("TDFeOpenSSL"); }
  void CarregarCertificadoDeDadosPFX(const QByteArray &aDadosPFX, const QString &aSenha) override;
};

class TDFePKCS11 : public TDFeOpenSSL {
public:
  explicit TDFePKCS11(const QString &aModulo, const QString &aStoreName, const QString &aLocation);
  ~TDFePKCS11() override;
  QString NomeClasse() const override { return QStringLiteral("TDFePKCS11"); }

  void CarregarCertificadoDeNumeroSerie(const QString &aNumeroSerie,
                                        const QString &aSenha) override;
  QList<TDadosCertificado> LerCertificadosStore() override;
  void DescarregarCertificado() override;

  // The module used when none is configured.
  static QString ModuloPadrao();

private:
  struct TSessao;
  void doAbrirStore();
  void doFecharStore();

  QString fModulo;
  QString fStoreName;
  QString fLocation;
  std::unique_ptr<TSessao> fSessao;
};

// Serial numbers as the user types them: no spaces, upper case.
QString NormalizarNumeroSerie(const QString &aSerie);
