/*
 * Keeps one certificate back end, fCrypt, and the settings that decide which back end it is and
 * where its certificate comes from. The source setters unload what is loaded, and the next call
 * that needs the key or the certificate data loads it again through
 * CarregarCertificadoSeNecessario. Signing loads the certificate first, then hands the XML work to
 * TDFeSSLXmlSignLibXml2 with a callback that signs through fCrypt. Two helpers support this: one
 * pulls names and numbers out of the certificate's subject and issuer, the other keeps the
 * password masked in memory.
 */
#include "engine/ssl/DFeSSL.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/ssl/DFeSSL.Crypt.h"
#include "engine/ssl/DFeSSL.XmlSign.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <curl/curl.h>

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------

void TDadosCertificado::SetSubjectName(const QString &aSubject) {
  // The derived fields are emptied before parsing, so a subject without "CN=" leaves no name or
  // number from an earlier certificate.
  fSubjectName = aSubject;
  RazaoSocial.clear();
  CNPJ.clear();
  const qsizetype cn = aSubject.indexOf(QLatin1String("CN="));
  if (cn < 0) return;
  const qsizetype inicio = cn + 3;
  // The name ends at the first ':' or ',' after "CN=". "CN=EMPRESA X:12345678000195,OU=Y" gives
  // the name "EMPRESA X" and stops on the ':' that introduces the number.
  qsizetype fim = inicio;
  while (fim < aSubject.size() && aSubject.at(fim) != QLatin1Char(':') &&
         aSubject.at(fim) != QLatin1Char(','))
    ++fim;
  RazaoSocial = aSubject.mid(inicio, fim - inicio);
  if (fim < aSubject.size() && aSubject.at(fim) == QLatin1Char(':')) {
    // A CNPJ fills the 14 characters. A CPF has 11 digits, so the slice may take in text that
    // follows it.
    const QString numero = DigitosDoDocumento(aSubject.mid(fim + 1, 14));
    // The validators return an error text, so empty means valid. A number that passes neither test
    // leaves CNPJ empty, and a person's CPF is stored in the same field.
    if (ValidarCNPJ(numero).isEmpty() || ValidarCPF(numero).isEmpty()) CNPJ = numero;
  }
}

void TDadosCertificado::SetIssuerName(const QString &aIssuer) {
  fIssuerName = aIssuer;
  Certificadora.clear();
  const qsizetype cn = aIssuer.indexOf(QLatin1String("CN="));
  if (cn < 0) return;
  const qsizetype inicio = cn + 3;
  qsizetype fim = aIssuer.size();
  const qsizetype rfb = aIssuer.indexOf(QLatin1String("RFB"), inicio);
  const qsizetype virgula = aIssuer.indexOf(QLatin1Char(','), inicio);
  // The name ends at the nearer of "RFB" and the comma, or at the end of the text when neither is
  // present. "CN=AC Exemplo RFB v5,OU=X" gives "AC Exemplo", the space before "RFB" being trimmed.
  if (rfb >= 0) fim = rfb;
  if (virgula >= 0 && virgula < fim) fim = virgula;
  Certificadora = aIssuer.mid(inicio, fim - inicio).trimmed();
}

// ---------------------------------------------------------------------------------------------

void TSenhaEmbaralhada::Definir(const QString &aSenha) {
  const QByteArray claro = aSenha.toUtf8();
  // The key has one byte for each password byte, and Valor() relies on that when it indexes fChave
  // by positions in fDados. An empty password still gets a one-byte key, with fDados empty.
  fChave = QByteArray(qMax<qsizetype>(claro.size(), 1), Qt::Uninitialized);
  QRandomGenerator gerador(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()) ^
                           QRandomGenerator::system()->generate());
  for (char &c : fChave)
    c = static_cast<char>(gerador.bounded(256));
  fDados = claro;
  for (qsizetype i = 0; i < fDados.size(); ++i)
    fDados[i] = static_cast<char>(fDados[i] ^ fChave[i]);
}

// XOR with the same key byte undoes the masking: 0x41 masked with 0x5A is stored as 0x1B, and 0x1B
// with 0x5A gives 0x41 again. The work is done on a copy, so fDados stays masked.
QString TSenhaEmbaralhada::Valor() const {
  QByteArray claro = fDados;
  for (qsizetype i = 0; i < claro.size(); ++i)
    claro[i] = static_cast<char>(claro[i] ^ fChave[i]);
  return QString::fromUtf8(claro);
}

// Data and key are emptied together; Valor() then returns an empty string, because its loop runs
// over fDados.
void TSenhaEmbaralhada::Limpar() {
  fDados.fill('\0');
  fDados.clear();
  fChave.clear();
}

// ---------------------------------------------------------------------------------------------

TDFeSSL::TDFeSSL() {
  // Creates the back end at once, since the load methods use fCrypt without testing it.
  doCriarCrypt();
}

TDFeSSL::~TDFeSSL() = default;

void TDFeSSL::SetSSLLib(TSSLLib aLib) {
  switch (aLib) {
  case TSSLLib::libCapicom:
  case TSSLLib::libCapicomDelphiSoap:
    throw EOvraNFeException(QStringLiteral(
        "Suporte a libCapicom foi desativado por compilação {$DEFINE DFE_SEM_CAPICOM}"));
  case TSSLLib::libNone:
    fSSLLib = aLib;
    // The crypt library goes through its setter because the back end object has to be rebuilt; the
    // HTTP and XML choices are plain fields.
    SetSSLCryptLib(TSSLCryptLib::cryNone);
    fSSLHttpLib = TSSLHttpLib::httpNone;
    fSSLXmlSignLib = TSSLXmlSignLib::xsNone;
    break;
  case TSSLLib::libOpenSSL:
    fSSLLib = aLib;
    SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    fSSLHttpLib = TSSLHttpLib::httpOpenSSL;
    fSSLXmlSignLib = TSSLXmlSignLib::xsLibXml2;
    break;
  case TSSLLib::libWinCrypt:
    fSSLLib = aLib;
    SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    fSSLHttpLib = TSSLHttpLib::httpWinHttp;
    fSSLXmlSignLib = TSSLXmlSignLib::xsLibXml2;
    break;
  case TSSLLib::libCustom:
    // Leaves the crypt, HTTP and XML choices as they are, to be set one by one with their own
    // setters.
    fSSLLib = aLib;
    break;
  default:
    throw EOvraNFeException(
        QStringLiteral("Biblioteca de segurança inválida: %1").arg(static_cast<int>(aLib)));
  }
}

void TDFeSSL::SetSSLCryptLib(TSSLCryptLib aLib) {
  if (aLib == TSSLCryptLib::cryCapicom)
    throw EOvraNFeException(QStringLiteral(
        "Suporte a libCapicom foi desativado por compilação {$DEFINE DFE_SEM_CAPICOM}"));
  // Rebuilding would throw away a loaded certificate, so the same choice is ignored unless there
  // is no back end to keep.
  if (aLib == fSSLCryptLib && fCrypt) return;
  fSSLCryptLib = aLib;
  doCriarCrypt();
}

void TDFeSSL::SetSSLHttpLib(TSSLHttpLib aLib) {
  fSSLHttpLib = aLib;
}

void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib aLib) {
  if (aLib == TSSLXmlSignLib::xsMsXml || aLib == TSSLXmlSignLib::xsMsXmlCapicom)
    throw EOvraNFeException(
        QStringLiteral("Suporte a MsXml foi desativado por compilação {$DEFINE DFE_SEM_MSXML}"));
  if (aLib == TSSLXmlSignLib::xsXmlSec)
    throw EOvraNFeException(
        QStringLiteral("Suporte a XmlSec foi desativado por compilação {$DEFINE DFE_SEM_XMLSEC}"));
  fSSLXmlSignLib = aLib;
}

void TDFeSSL::doCriarCrypt() {
  // The old back end goes first: it holds the key and, for tokens, the module session.
  fCrypt.reset();
  switch (fSSLCryptLib) {
  case TSSLCryptLib::cryOpenSSL:
    fCrypt = std::make_unique<TDFeOpenSSL>();
    break;
  case TSSLCryptLib::cryWinCrypt:
    // cryWinCrypt is served by the PKCS#11 back end. It receives the module, store name and
    // location only here, at construction.
    fCrypt = std::make_unique<TDFePKCS11>(fModuloPKCS11, fStoreName,
                                          fStoreLocation == TSSLStoreLocation::slCurrentUser
                                              ? QStringLiteral("CurrentUser")
                                              : QStringLiteral("LocalMachine"));
    break;
  default:
    // The base class stands in for cryNone and the remaining values, so fCrypt still points to an
    // object.
    fCrypt = std::make_unique<TDFeSSLCrypt>();
  }
}

void TDFeSSL::SetModuloPKCS11(const QString &aModulo) {
  if (aModulo == fModuloPKCS11) return;
  fModuloPKCS11 = aModulo;
  // The module is a constructor argument of this back end, so a new one must be built, and a
  // loaded certificate goes with the old one. Other back ends do not use the module and keep
  // theirs.
  if (fSSLCryptLib == TSSLCryptLib::cryWinCrypt) doCriarCrypt();
}

// The source setters call this before changing their field, so that a certificate from the old
// source does not stay in use under the new setting.
void TDFeSSL::doDescarregarSeCarregado() {
  if (fCrypt && fCrypt->IsCarregado()) fCrypt->DescarregarCertificado();
}

void TDFeSSL::SetArquivoPFX(const QString &aArquivo) {
  if (aArquivo == fArquivoPFX) return;
  doDescarregarSeCarregado();
  fArquivoPFX = aArquivo;
  // A new path replaces the other sources; an empty one clears only the path. Since this also
  // drops the URL, a download that should be cached in a file needs SetArquivoPFX called before
  // SetURLPFX.
  if (!aArquivo.isEmpty()) {
    fDadosPFX.clear();
    fURLPFX.clear();
    fNumeroSerie.clear();
  }
}

void TDFeSSL::SetDadosPFX(const QByteArray &aDados) {
  if (aDados == fDadosPFX) return;
  doDescarregarSeCarregado();
  fDadosPFX = aDados;
  if (!aDados.isEmpty()) {
    fArquivoPFX.clear();
    fURLPFX.clear();
    fNumeroSerie.clear();
  }
}

void TDFeSSL::SetURLPFX(const QString &aURL) {
  if (aURL == fURLPFX) return;
  doDescarregarSeCarregado();
  fURLPFX = aURL;
  if (!aURL.isEmpty()) {
    // The local file of a downloaded certificate stays: it is the download's cache.
    fDadosPFX.clear();
    fNumeroSerie.clear();
  }
}

void TDFeSSL::SetNumeroSerie(const QString &aSerie) {
  // The comparison below uses the normalised form, so a serial that normalises to the stored one
  // does not unload the certificate.
  const QString serie = NormalizarNumeroSerie(aSerie);
  if (serie == fNumeroSerie) return;
  doDescarregarSeCarregado();
  fNumeroSerie = serie;
  if (!serie.isEmpty()) {
    fArquivoPFX.clear();
    fDadosPFX.clear();
    fURLPFX.clear();
  }
}

void TDFeSSL::SetSenha(const QString &aSenha) {
  // Setting the same password again keeps the certificate loaded. After a PIN failure has cleared
  // fSenha, entering any non-empty PIN counts as a change.
  if (aSenha != fSenha.Valor()) doDescarregarSeCarregado();
  fSenha.Definir(aSenha);
}

bool TDFeSSL::IsCertificadoCarregado() const {
  return fCrypt && fCrypt->IsCarregado();
}

void TDFeSSL::DescarregarCertificado() {
  if (fCrypt) fCrypt->DescarregarCertificado();
}

void TDFeSSL::CarregarCertificadoSeNecessario() {
  if (!IsCertificadoCarregado()) CarregarCertificado();
}

namespace {

// Write callback for libcurl, which appends each block to the QByteArray given as
// CURLOPT_WRITEDATA. Returning a count other than the block's size makes libcurl abort the
// transfer, and that is how the limit of 1048576 bytes, the new block included, ends a download.
size_t doGravarResposta(char *aDados, size_t aTamanho, size_t aQtde, void *aDestino) {
  auto *destino = static_cast<QByteArray *>(aDestino);
  // A PKCS#12 is a few KB; refuse anything absurdly large.
  if (destino->size() + static_cast<qsizetype>(aTamanho * aQtde) > 1024 * 1024) return 0;
  destino->append(aDados, static_cast<qsizetype>(aTamanho * aQtde));
  return aTamanho * aQtde;
}

} // namespace

void TDFeSSL::doCarregarDeURL() {
  QString cnpjAtual;
  const bool temArquivo = !fArquivoPFX.isEmpty() && QFileInfo::exists(fArquivoPFX);
  if (temArquivo) {
    QFile f(fArquivoPFX);
    if (f.open(QIODevice::ReadOnly)) {
      fCrypt->CarregarCertificadoDeDadosPFX(f.readAll(), fSenha.Valor());
      cnpjAtual = fCrypt->Dados().CNPJ;
      // The local copy is used without a download unless it expires within 15 days, and then a new
      // one is fetched at most once a day. With 10 days left, a file written yesterday leads to a
      // download, while one written today is kept.
      const bool venceEmBreve = fCrypt->Dados().DataVenc < QDateTime::currentDateTime().addDays(15);
      const bool gravadoHoje = QFileInfo(fArquivoPFX).lastModified().date() == QDate::currentDate();
      if (!venceEmBreve || gravadoHoje) return;
    }
  }

  QByteArray corpo;
  long status = 0;
  {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    const QByteArray url = fURLPFX.toUtf8();
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.constData());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(fTimeOut));
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &doGravarResposta);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &corpo);
    const CURLcode r = curl_easy_perform(curl.get());
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    // With no HTTP response the status is still 0, so the negated libcurl code is reported
    // instead: a timeout, code 28, shows as -28 in the message.
    if (r != CURLE_OK && status == 0) status = -static_cast<long>(r);
  }
  if (status < 200 || status > 202)
    throw EOvraNFeException(
        QStringLiteral("Http erro %1, baixando Certificado de %2").arg(status).arg(fURLPFX));
  if (corpo.isEmpty())
    throw EOvraNFeException(QStringLiteral("Certificado obtido de %1 é inválido").arg(fURLPFX));
  try {
    fCrypt->CarregarCertificadoDeDadosPFX(corpo, fSenha.Valor());
  } catch (const EOvraNFeException &) {
    throw EOvraNFeException(QStringLiteral("Certificado obtido de %1 é inválido").arg(fURLPFX));
  }
  // A renewal must belong to the same CNPJ as the local copy. The test comes before the file is
  // written, so a certificate of another company does not replace the cached one; a first download
  // has nothing to compare with.
  if (temArquivo && fCrypt->Dados().CNPJ != cnpjAtual) {
    fCrypt->DescarregarCertificado();
    throw EOvraNFeException(
        QStringLiteral("CNPJ do Certificado obtido de %1 é diferente do CNPJ atual").arg(fURLPFX));
  }
  if (!fArquivoPFX.isEmpty()) {
    QFile f(fArquivoPFX);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(corpo);
  }
}

void TDFeSSL::CarregarCertificado() {
  // The order matters: a URL may be set together with a file, which is then only its cache, so the
  // URL is tried first. Bytes come before the file because the file branch below fills fDadosPFX.
  if (!fURLPFX.isEmpty()) {
    doCarregarDeURL();
  } else if (!fDadosPFX.isEmpty()) {
    fCrypt->CarregarCertificadoDeDadosPFX(fDadosPFX, fSenha.Valor());
  } else if (!fArquivoPFX.isEmpty()) {
    QFile f(fArquivoPFX);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
      throw EOvraNFeException(QStringLiteral("Arquivo: %1 não encontrado").arg(fArquivoPFX));
    // The bytes are kept, so a later reload takes the branch above and does not read the file
    // again until SetArquivoPFX receives another path.
    fDadosPFX = f.readAll();
    fCrypt->CarregarCertificadoDeDadosPFX(fDadosPFX, fSenha.Valor());
  } else if (!fNumeroSerie.isEmpty()) {
    try {
      fCrypt->CarregarCertificadoDeNumeroSerie(fNumeroSerie, fSenha.Valor());
    } catch (const EOvraNFeException &) {
      // A token usually locks after a few wrong PINs. Forgetting the refused one keeps the next
      // automatic load from sending it again.
      if (fCrypt->IsFalhaPIN()) fSenha.Limpar();
      throw;
    }
  } else {
    throw EOvraNFeException(
        QStringLiteral("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !"));
  }
}

const TDadosCertificado &TDFeSSL::DadosCertificado() {
  CarregarCertificadoSeNecessario();
  return fCrypt->Dados();
}

// This getter and those below go through DadosCertificado(), so a simple read may load the
// certificate, with file or network access, and throws when no source is set.
QDateTime TDFeSSL::GetCertDataVenc() {
  return DadosCertificado().DataVenc;
}
QString TDFeSSL::GetCertCNPJ() {
  return DadosCertificado().CNPJ;
}
QString TDFeSSL::GetCertRazaoSocial() {
  return DadosCertificado().RazaoSocial;
}
QString TDFeSSL::GetCertNumeroSerie() {
  return DadosCertificado().NumeroSerie;
}
QString TDFeSSL::GetCertCertificadora() {
  return DadosCertificado().Certificadora;
}
QString TDFeSSL::GetCertSubjectName() {
  return DadosCertificado().SubjectName();
}
QString TDFeSSL::GetCertIssuerName() {
  return DadosCertificado().IssuerName();
}
int TDFeSSL::GetCertTipo() {
  return DadosCertificado().Tipo;
}

EVP_PKEY *TDFeSSL::ChavePrivada() {
  CarregarCertificadoSeNecessario();
  return fCrypt->ChavePrivada();
}

X509 *TDFeSSL::Certificado() {
  CarregarCertificadoSeNecessario();
  return fCrypt->Certificado();
}

void TDFeSSL::LerCertificadosStore() {
  fListaCertificados = fCrypt->LerCertificadosStore();
}

void TDFeSSL::ValidarCNPJCertificado(const QString &aCNPJDocumento) {
  const QString documento = DigitosDoDocumento(aCNPJDocumento);
  const QString certificado = DigitosDoDocumento(GetCertCNPJ());
  // The comparison needs a CNPJ on both sides. An 11-digit CPF, or a certificate without a number,
  // ends the check with no exception.
  if (documento.size() != 14 || certificado.size() != 14) return;
  const QString erro = ValidarCNPJ(documento);
  if (!erro.isEmpty()) throw EOvraNFeException(QStringLiteral("Erro CNPJ Documento: ") + erro);
  // The first 8 digits identify the company and the next 4 the branch, so a certificate issued to
  // branch 0001 of 12345678 is accepted for a document of branch 0002.
  if (documento.left(8) != certificado.left(8))
    throw EOvraNFeException(
        QStringLiteral("O CNPJ do Documento é diferente do CNPJ do Certificado Digital"));
}

QByteArray TDFeSSL::CalcHash(const QByteArray &aDados, TSSLDgst aDigest, bool aAssinar,
                             bool aBase64) {
  // Only signing needs the private key; a plain digest does not trigger a certificate load.
  if (aAssinar) CarregarCertificadoSeNecessario();
  const QByteArray r = fCrypt->CalcHash(aDados, aDigest, aAssinar);
  return aBase64 ? r.toBase64() : r;
}

QString TDFeSSL::Assinar(const QString &aXML, const QString &aDocElement,
                         const QString &aInfElement, const QString &aSignatureId,
                         TAssinaturaGerada *aGerada) {
  QString assinado;
  // When the hook returns true its text is the final result: no certificate is loaded and aGerada
  // is left untouched. When it returns false, normal signing follows.
  if (fAntesDeAssinar && fAntesDeAssinar(aXML, aDocElement, aInfElement, assinado)) return assinado;
  // Must come before the call below, which reads the certificate's DER64base as an argument and
  // whose callback uses fCrypt directly, without loading anything itself.
  CarregarCertificadoSeNecessario();
  return TDFeSSLXmlSignLibXml2::Assinar(
      aXML, aDocElement, aInfElement, aSignatureId, fSSLDgst, fSSLC14NMode,
      [this](const QByteArray &aDados) { return fCrypt->CalcHash(aDados, fSSLDgst, true); },
      fCrypt->Dados().DER64base, aGerada);
}

QString TDFeSSL::AssinarArvore(const std::shared_ptr<_xmlDoc> &aDoc, const QString &aDocElement,
                               const QString &aInfElement, TAssinaturaGerada *aGerada) {
  // Same rule as in Assinar: load first, then use fCrypt. The fAntesDeAssinar hook, which works on
  // text, is not consulted for a tree.
  CarregarCertificadoSeNecessario();
  return TDFeSSLXmlSignLibXml2::AssinarArvore(
      aDoc, aDocElement, aInfElement, QString(), fSSLDgst, fSSLC14NMode,
      [this](const QByteArray &aDados) { return fCrypt->CalcHash(aDados, fSSLDgst, true); },
      fCrypt->Dados().DER64base, aGerada);
}

// Works without a certificate being configured: neither this method nor the two schema checks
// below uses fCrypt.
bool TDFeSSL::VerificarAssinatura(const QString &aXML, QString &aMsgErro,
                                  const QString &aInfElement) {
  return TDFeSSLXmlSignLibXml2::VerificarAssinatura(aXML, aMsgErro, aInfElement);
}

bool TDFeSSL::Validar(const QString &aXML, const QString &aArqSchema, QString &aMsgErro) {
  return TDFeSSLXmlSignLibXml2::Validar(aXML, aArqSchema, aMsgErro);
}

bool TDFeSSL::ValidarArvore(_xmlDoc *aDoc, const QString &aArqSchema, QString &aMsgErro) {
  return TDFeSSLXmlSignLibXml2::ValidarArvore(aDoc, aArqSchema, aMsgErro);
}
