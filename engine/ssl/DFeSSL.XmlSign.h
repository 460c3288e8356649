// Enveloped XML-DSig signature, its verification and XSD validation, all over libxml2
// (canonical XML 1.0 or exclusive canonicalisation, digests and RSA through OpenSSL).
// Parsed schemas are cached per file, so validating many documents parses each schema once;
// the schema cache and the libxml2 start-up are guarded by process-wide locks.
#pragma once

#include "engine/ssl/DFeSSL.Tipos.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

struct _xmlDoc;

// What a signing produced besides the signed text.
struct TAssinaturaGerada {
  QString URI; // "#" + the Id of the signed element
  QString DigestValue;
  QString SignatureValue;
  QString X509Certificate;
  // The signed tree, kept only when the signed text (its declaration aside) is exactly this
  // tree written out: the schema check can then run on it instead of parsing the text again.
  std::shared_ptr<_xmlDoc> Arvore;
};

class TDFeSSLXmlSignLibXml2 {
public:
  // Signs the canonical SignedInfo bytes with the certificate's private key.
  using TAssinador = std::function<QByteArray(const QByteArray &aDados)>;

  // Signs aInfElement of aDocElement; any Signature already in aDocElement is replaced.
  // aGerada, when given, receives the values written into the signature and the signed tree.
  static QString Assinar(const QString &aXML, const QString &aDocElement,
                         const QString &aInfElement, const QString &aSignatureId, TSSLDgst aDigest,
                         TSSLC14NMode aModo, const TAssinador &aAssinador,
                         const QString &aCertificadoDER64, TAssinaturaGerada *aGerada = nullptr);

  // The same on a tree already built (the writer's): nothing is parsed, the reference URI is
  // the first Id attribute from aDocElement on. The tree is changed in place (the signature
  // goes into it); aGerada->Arvore shares it when the returned text is exactly the tree.
  // Meant for trees whose texts and attribute values hold no line break (see below): the
  // text signer drops those before signing, this one would sign them.
  static QString AssinarArvore(const std::shared_ptr<_xmlDoc> &aDoc, const QString &aDocElement,
                               const QString &aInfElement, const QString &aSignatureId,
                               TSSLDgst aDigest, TSSLC14NMode aModo, const TAssinador &aAssinador,
                               const QString &aCertificadoDER64, TAssinaturaGerada *aGerada);
  static bool IsArvoreSemQuebrasDeLinha(_xmlDoc *aDoc);

  // True when the signature of aInfElement verifies against the certificate it carries.
  static bool VerificarAssinatura(const QString &aXML, QString &aMsgErro,
                                  const QString &aInfElement);

  static bool Validar(const QString &aXML, const QString &aArqSchema, QString &aMsgErro);
  // The same check on a tree already parsed (the whole document is validated).
  static bool ValidarArvore(_xmlDoc *aDoc, const QString &aArqSchema, QString &aMsgErro);

  // Who signed: the certificate carried in the signature of aInfElement must chain to one of
  // the CA files in aArquivosCA (PEM bundles), be valid at aDataAssinatura (the document's
  // own date; now when invalid) and, when aCNPJEmitente is given, belong to the same company
  // (same 8-digit CNPJ root). False with a message of its own for each failure. The digest
  // and value are checked by VerificarAssinatura.
  static bool VerificarAssinante(const QString &aXML, const QString &aInfElement,
                                 const QStringList &aArquivosCA, const QDateTime &aDataAssinatura,
                                 const QString &aCNPJEmitente, QString &aMsgErro);

  // Drops every parsed schema and folder listing (after the schema package is replaced).
  static void LimparCacheSchemas();

  static void InicializarLibXml2();
};

// Full path of the schema file for aBase and aVersao in aPastaSchemas: base + "_v" + version
// + ".xsd" (any case), else the greatest version below it; aVersaoEscolhida receives the
// version of the chosen file. aVersao <= 0 asks for base + ".xsd".
QString NomeArquivoSchema(const QString &aPastaSchemas, const QString &aBase, double aVersao,
                          double *aVersaoEscolhida = nullptr);
