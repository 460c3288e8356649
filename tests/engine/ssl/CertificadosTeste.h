// Test certificates made at run time with OpenSSL: a test CA in the ICP-Brasil style and
// holder certificates "NAME:CNPJ" with chosen validity, exported as PKCS#12 and PEM.
// Nothing here is committed key material: every key is generated per test run.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

struct TCertificadoTeste {
  QByteArray PFX;      // PKCS#12 protected by the given password
  QByteArray ChavePEM; // unencrypted PKCS#8, for loading into a token
  QByteArray CertPEM;
  QByteArray CertDER;
  QString NumeroSerie; // hexadecimal, upper case
};

class TFabricaCertificados {
public:
  TFabricaCertificados();
  ~TFabricaCertificados();
  // Valid from aDiasInicio to aDiasFim days relative to now (negative = in the past).
  TCertificadoTeste Gerar(const QString &aNome, const QString &aCNPJ, const QString &aSenha,
                          int aDiasInicio = -1, int aDiasFim = 365);
  QByteArray CAPEM() const;

private:
  struct TDados;
  std::unique_ptr<TDados> f;
};
