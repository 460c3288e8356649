// HTTPS POST of a SOAP envelope with the emitter's client certificate, over libcurl/OpenSSL.
// The server certificate is checked (chain, validity and host name) against the system CA
// store plus the ICP-Brasil chain the program ships and an optional extra CA file. Failures
// carry the Windows transport codes the program's outcome classification searches for
// (12002 time-out, 12007 name, 12029 connect, 12030 reset/TLS, 12045 untrusted root, 12157
// secure channel) in the text "Erro Interno: %d\r\nErro HTTP: %d\r\nURL: %s".
#pragma once

#include "engine/ssl/DFeSSL.Tipos.h"

#include <QByteArray>
#include <QString>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

struct TRequisicaoHttp {
  QString URL;
  QByteArray Corpo;
  QString SoapAction; // sent in double quotes; empty = no SOAPAction header
  QString ContentType = QStringLiteral("application/soap+xml; charset=utf-8");
  int TimeOut = 5000; // ms, for the whole exchange (connect, send, answer)
  TSSLType SSLType = TSSLType::LT_TLSv1_2;
  X509 *Certificado = nullptr; // client certificate; nullptr = none
  EVP_PKEY *Chave = nullptr;
  QString ArquivoICPBrasil; // PEM bundle of the ICP-Brasil chain (ignored when missing)
  QString ArquivoCAExtra;   // extra trusted CA file (PEM)
  QString ProxyHost, ProxyPort, ProxyUser, ProxyPass;
  bool VerificarStatus = true;
};

struct TRespostaHttp {
  long StatusHttp = 0;
  QByteArray Corpo;
};

// Windows description of a transport code ("" for an unknown code).
QString DescricaoErroTransporte(int aCodigo);

// Sends aReq; raises EOvraNFeException on any transport failure or (with VerificarStatus) a
// status outside 200-202. The answer body is capped at 16 MB.
TRespostaHttp EnviarHttp(const TRequisicaoHttp &aReq);
