// Security hub of the engine: the emitter's certificate (A1 PKCS#12 file/bytes/URL, or A3 on a
// PKCS#11 token, which stands in for the Windows certificate store), digests and RSA
// signatures, the enveloped XML signature, its verification and XSD validation.
//
// The certificate is loaded lazily by the first call that needs it and stays loaded until a
// source, the password or the back end changes. The crypto back end is chosen by the emitter's
// stored library index (TSSLLib); XML signing and schema validation always go through libxml2
// (DFeSSL.XmlSign.h). The password is kept in memory only in scrambled form.
#pragma once

#include "engine/ssl/DFeSSL.Tipos.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

class TDFeSSLCrypt;
struct TAssinaturaGerada;
struct _xmlDoc;

// Password scrambled with a fresh time-based key on every change, so that a memory dump does
// not show it in the clear.
class TSenhaEmbaralhada {
public:
  void Definir(const QString &aSenha);
  QString Valor() const;
  bool IsVazia() const { return fDados.isEmpty(); }
  void Limpar();

private:
  QByteArray fChave;
  QByteArray fDados;
};

class TDFeSSL {
public:
  TDFeSSL();
  ~TDFeSSL();
  TDFeSSL(const TDFeSSL &) = delete;
  TDFeSSL &operator=(const TDFeSSL &) = delete;

  // Back ends. SSLLib sets the three parts at once; SSLCryptLib alone swaps the crypto back
  // end (and so drops the loaded certificate).
  TSSLLib SSLLib() const { return fSSLLib; }
  void SetSSLLib(TSSLLib aLib);
  void SetSSLLib(int aIndice) { SetSSLLib(static_cast<TSSLLib>(aIndice)); }
  TSSLCryptLib SSLCryptLib() const { return fSSLCryptLib; }
  void SetSSLCryptLib(TSSLCryptLib aLib);
  TSSLHttpLib SSLHttpLib() const { return fSSLHttpLib; }
  void SetSSLHttpLib(TSSLHttpLib aLib);
  TSSLXmlSignLib SSLXmlSignLib() const { return fSSLXmlSignLib; }
  void SetSSLXmlSignLib(TSSLXmlSignLib aLib);

  // Certificate sources: setting one clears the other three and unloads the certificate.
  QString ArquivoPFX() const { return fArquivoPFX; }
  void SetArquivoPFX(const QString &aArquivo);
  QByteArray DadosPFX() const { return fDadosPFX; }
  void SetDadosPFX(const QByteArray &aDados);
  QString URLPFX() const { return fURLPFX; }
  void SetURLPFX(const QString &aURL);
  QString NumeroSerie() const { return fNumeroSerie; }
  void SetNumeroSerie(const QString &aSerie);
  QString Senha() const { return fSenha.Valor(); }
  void SetSenha(const QString &aSenha);

  QString StoreName() const { return fStoreName; }
  void SetStoreName(const QString &aNome) { fStoreName = aNome; }
  TSSLStoreLocation StoreLocation() const { return fStoreLocation; }
  void SetStoreLocation(TSSLStoreLocation aLocal) { fStoreLocation = aLocal; }
  // PKCS#11 module that exposes the tokens (the p11-kit proxy unless set).
  QString ModuloPKCS11() const { return fModuloPKCS11; }
  void SetModuloPKCS11(const QString &aModulo);

  TSSLType SSLType() const { return fSSLType; }
  void SetSSLType(TSSLType aTipo) { fSSLType = aTipo; }
  TSSLDgst SSLDgst() const { return fSSLDgst; }
  void SetSSLDgst(TSSLDgst aDgst) { fSSLDgst = aDgst; }
  TSSLC14NMode SSLC14NMode() const { return fSSLC14NMode; }
  void SetSSLC14NMode(TSSLC14NMode aModo) { fSSLC14NMode = aModo; }
  int TimeOut() const { return fTimeOut; }
  void SetTimeOut(int aMs) { fTimeOut = aMs; }
  bool TimeOutPorThread() const { return fTimeOutPorThread; }
  void SetTimeOutPorThread(bool aValor) { fTimeOutPorThread = aValor; }
  bool UseCertificateHTTP() const { return fUseCertificateHTTP; }
  void SetUseCertificateHTTP(bool aValor) { fUseCertificateHTTP = aValor; }

  // A hook that signs by itself (e.g. a remote signer); when set, the CNPJ ownership check of
  // the invoice list is skipped as well.
  using TAntesDeAssinar = std::function<bool(const QString &aXML, const QString &aDocElement,
                                             const QString &aInfElement, QString &aXMLAssinado)>;
  void SetAntesDeAssinar(TAntesDeAssinar aHook) { fAntesDeAssinar = std::move(aHook); }
  bool IsAntesDeAssinar() const { return static_cast<bool>(fAntesDeAssinar); }

  void CarregarCertificado();
  void CarregarCertificadoSeNecessario();
  void DescarregarCertificado();
  bool IsCertificadoCarregado() const;

  const TDadosCertificado &DadosCertificado();
  QDateTime GetCertDataVenc();
  QString GetCertCNPJ();
  QString GetCertRazaoSocial();
  QString GetCertNumeroSerie();
  QString GetCertCertificadora();
  QString GetCertSubjectName();
  QString GetCertIssuerName();
  int GetCertTipo();

  // Certificates of the tokens (the "system store" of this platform).
  void LerCertificadosStore();
  const QList<TDadosCertificado> &ListaCertificados() const { return fListaCertificados; }

  // The document CNPJ must belong to the holder: same company root (first 8 digits).
  void ValidarCNPJCertificado(const QString &aCNPJDocumento);

  QByteArray CalcHash(const QByteArray &aDados, TSSLDgst aDigest, bool aAssinar = false,
                      bool aBase64 = true);

  // aGerada (libxml2 signer only; left empty when the before-signing hook signed) receives the
  // digest, signature value, certificate and the signed tree.
  QString Assinar(const QString &aXML, const QString &aDocElement, const QString &aInfElement,
                  const QString &aSignatureId = QString(), TAssinaturaGerada *aGerada = nullptr);
  // Signs the writer's tree in place (see TDFeSSLXmlSignLibXml2::AssinarArvore); the
  // before-signing hook is not consulted, so a caller with a hook signs the text instead.
  QString AssinarArvore(const std::shared_ptr<_xmlDoc> &aDoc, const QString &aDocElement,
                        const QString &aInfElement, TAssinaturaGerada *aGerada);
  bool VerificarAssinatura(const QString &aXML, QString &aMsgErro,
                           const QString &aInfElement = QStringLiteral("infNFe"));
  bool Validar(const QString &aXML, const QString &aArqSchema, QString &aMsgErro);
  bool ValidarArvore(_xmlDoc *aDoc, const QString &aArqSchema, QString &aMsgErro);

  // For the HTTPS client: the loaded key and certificate (owned here, valid while loaded).
  EVP_PKEY *ChavePrivada();
  X509 *Certificado();

private:
  void doDescarregarSeCarregado();
  void doCarregarDeURL();
  void doCriarCrypt();

  TSSLLib fSSLLib = TSSLLib::libNone;
  TSSLCryptLib fSSLCryptLib = TSSLCryptLib::cryNone;
  TSSLHttpLib fSSLHttpLib = TSSLHttpLib::httpNone;
  TSSLXmlSignLib fSSLXmlSignLib = TSSLXmlSignLib::xsNone;
  std::unique_ptr<TDFeSSLCrypt> fCrypt;

  QString fArquivoPFX;
  QByteArray fDadosPFX;
  QString fURLPFX;
  QString fNumeroSerie;
  TSenhaEmbaralhada fSenha;
  QString fStoreName = QStringLiteral("My");
  TSSLStoreLocation fStoreLocation = TSSLStoreLocation::slCurrentUser;
  QString fModuloPKCS11;
  TSSLType fSSLType = TSSLType::LT_TLSv1_2;
  TSSLDgst fSSLDgst = TSSLDgst::dgstSHA1;
  TSSLC14NMode fSSLC14NMode = TSSLC14NMode::c14nCanonical;
  int fTimeOut = 5000;
  bool fTimeOutPorThread = false;
  bool fUseCertificateHTTP = true;
  TAntesDeAssinar fAntesDeAssinar;
  QList<TDadosCertificado> fListaCertificados;
};
