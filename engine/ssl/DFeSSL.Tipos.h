// Settings types of the security hub and the certificate data record. The enumerations keep
// the order of the indexes stored in the emitter table (SSLLIB, SSLTYPE), so old rows keep
// selecting the same back end.
#pragma once

#include "engine/docs/Docs.Funcoes.h"

#include <QDateTime>
#include <QString>

enum class TSSLLib {
  libNone,
  libOpenSSL,
  libCapicom,
  libCapicomDelphiSoap,
  libWinCrypt,
  libCustom
};
enum class TSSLCryptLib { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt };
enum class TSSLHttpLib { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };
enum class TSSLXmlSignLib { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };
enum class TSSLType {
  LT_all,
  LT_SSLv2,
  LT_SSLv3,
  LT_TLSv1,
  LT_TLSv1_1,
  LT_TLSv1_2,
  LT_TLSv1_3,
  LT_SSHv2
};
enum class TSSLDgst {
  dgstMD2,
  dgstMD4,
  dgstMD5,
  dgstRMD160,
  dgstSHA,
  dgstSHA1,
  dgstSHA256,
  dgstSHA512
};
enum class TSSLC14NMode { c14nCanonical, c14nExclusive };
enum class TSSLStoreLocation { slCurrentUser, slLocalMachine };

// Certificate data as shown to the user; RazaoSocial, CNPJ and Certificadora are derived from
// the subject and issuer texts when those are assigned.
class TDadosCertificado {
public:
  QString NumeroSerie;
  QString ThumbPrint;
  QString IssuerName() const { return fIssuerName; }
  void SetIssuerName(const QString &aIssuer);
  QString SubjectName() const { return fSubjectName; }
  void SetSubjectName(const QString &aSubject);
  QString RazaoSocial;
  QString CNPJ;
  QString Certificadora;
  QDateTime DataVenc;
  QDateTime DataInicioValidade;
  int Tipo = 0; // 1 = A1 (software key), 2 = A3 (hardware key)
  QString DER64base;

private:
  QString fSubjectName;
  QString fIssuerName;
};
