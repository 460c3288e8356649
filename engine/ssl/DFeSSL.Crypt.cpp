/*
 * Loads a certificate with its private key, from PFX bytes or from a PKCS#11 token, and uses the
 * key to sign or computes plain digests. Both loaders first unload what was there, then fill the
 * same three members: key, certificate and the descriptive data read from it. Hashing and signing
 * work from the loaded key whichever loader supplied it. For a token the key depends on the open
 * module session, so the store stays open after a successful load and is closed only after the key
 * has been released. Failures are raised as engine exceptions, with the OpenSSL error queue
 * appended where it helps.
 */
#include "engine/ssl/DFeSSL.Crypt.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"

#include <QFileInfo>
#include <QTimeZone>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#ifdef VELARIX_COM_PKCS11
#include <libp11.h>
#endif

// Gives up one reference; the key itself disappears with its last holder. A null pointer is
// accepted.
void TLiberaEVP::operator()(EVP_PKEY *p) const {
  EVP_PKEY_free(p);
}
void TLiberaX509::operator()(X509 *p) const {
  X509_free(p);
}

namespace {

struct TLiberaBIO {
  void operator()(BIO *p) const { BIO_free(p); }
};
struct TLiberaPKCS12 {
  void operator()(PKCS12 *p) const { PKCS12_free(p); }
};
struct TLiberaMDCtx {
  void operator()(EVP_MD_CTX *p) const { EVP_MD_CTX_free(p); }
};

// Empties OpenSSL's error queue for this thread, oldest entry first, one line per entry. A second
// call right after returns an empty text, so callers that need the text later must keep it.
QString ErroOpenSSL() {
  QStringList linhas;
  unsigned long erro;
  while ((erro = ERR_get_error()) != 0) {
    char texto[256];
    ERR_error_string_n(erro, texto, sizeof texto);
    linhas << QString::fromUtf8(texto);
  }
  return linhas.join(QStringLiteral("\r\n"));
}

QString TextoNome(const X509_NAME *aNome) {
  std::unique_ptr<BIO, TLiberaBIO> bio(BIO_new(BIO_s_mem()));
  // The holder's name first, as the certificate dialogs show it ("CN=..., OU=..., C=BR").
  X509_NAME_print_ex(bio.get(), aNome, 0,
                     XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_DN_REV | XN_FLAG_FN_SN |
                         ASN1_STRFLGS_UTF8_CONVERT | ASN1_STRFLGS_ESC_CTRL);
  char *dados = nullptr;
  long tamanho = BIO_get_mem_data(bio.get(), &dados);
  // The bytes belong to the BIO; fromUtf8 copies them before the BIO is freed on return.
  return QString::fromUtf8(dados, static_cast<qsizetype>(tamanho));
}

QDateTime DataASN1(const ASN1_TIME *aData) {
  struct tm t {};
  // The null test matters: ASN1_TIME_to_tm takes a null time to mean the current time. An absent
  // or unreadable date gives an invalid QDateTime instead.
  if (!aData || ASN1_TIME_to_tm(aData, &t) != 1) return {};
  // struct tm counts years from 1900 and months from 0, so 124 and 0 stand for January 2024.
  QDateTime utc(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                QTime(t.tm_hour, t.tm_min, t.tm_sec), Qt::UTC);
  return utc.toLocalTime();
}

// CNPJ stored by ICP-Brasil in the subject alternative name (otherName 2.16.76.1.3.3).
QString CNPJDaExtensao(X509 *aCert) {
  QString resultado;
  auto *nomes =
      static_cast<GENERAL_NAMES *>(X509_get_ext_d2i(aCert, NID_subject_alt_name, nullptr, nullptr));
  // A certificate without this extension yields an empty text. Otherwise the list is a decoded
  // copy owned here, freed after the loop; the loop therefore skips entries with continue and does
  // not return early.
  if (!nomes) return resultado;
  for (int i = 0; i < sk_GENERAL_NAME_num(nomes) && resultado.isEmpty(); ++i) {
    const GENERAL_NAME *nome = sk_GENERAL_NAME_value(nomes, i);
    if (nome->type != GEN_OTHERNAME) continue;
    char oid[64];
    // The final 1 asks for the dotted number even when OpenSSL knows a name for the identifier,
    // which the comparison below relies on.
    OBJ_obj2txt(oid, sizeof oid, nome->d.otherName->type_id, 1);
    if (qstrcmp(oid, "2.16.76.1.3.3") != 0) continue;
    const ASN1_TYPE *valor = nome->d.otherName->value;
    // These four types share the ASN1_STRING layout, so one access path reads them all. Another
    // type leaves the result empty and the search goes on.
    if (valor->type == V_ASN1_OCTET_STRING || valor->type == V_ASN1_PRINTABLESTRING ||
        valor->type == V_ASN1_UTF8STRING || valor->type == V_ASN1_IA5STRING) {
      const ASN1_STRING *s = valor->value.asn1_string;
      resultado = DigitosDoDocumento(QString::fromLatin1(
          reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s)));
    }
  }
  GENERAL_NAMES_free(nomes);
  return resultado;
}

// Null means the digest has no mapping here; CalcularHash turns that into an exception.
const EVP_MD *DigestDe(TSSLDgst aDigest) {
  switch (aDigest) {
  case TSSLDgst::dgstMD5:
    return EVP_md5();
  case TSSLDgst::dgstSHA:
  case TSSLDgst::dgstSHA1:
    return EVP_sha1();
  case TSSLDgst::dgstSHA256:
    return EVP_sha256();
  case TSSLDgst::dgstSHA512:
    return EVP_sha512();
  case TSSLDgst::dgstRMD160:
    return EVP_ripemd160();
  default:
    return nullptr;
  }
}

} // namespace

// Serial numbers are compared in this form: " 0a 1b" becomes "0A1B". Colons and leading zeros are
// kept, so "0A" and "A" remain different.
QString NormalizarNumeroSerie(const QString &aSerie) {
  QString s = aSerie.trimmed().toUpper();
  s.remove(QLatin1Char(' '));
  return s;
}

TDadosCertificado LerDadosCertificado(X509 *aCert, int aTipo) {
  TDadosCertificado d;
  const ASN1_INTEGER *serie = X509_get0_serialNumber(aCert);
  // Two hexadecimal digits per byte, so a byte 5 is written "05"; a serial typed in for a search
  // needs that zero as well.
  d.NumeroSerie = QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(serie)),
                             ASN1_STRING_length(serie))
                      .toHex()
                      .toUpper();
  unsigned char sha1[EVP_MAX_MD_SIZE];
  unsigned int tamSha1 = 0;
  // SHA-1 over the whole encoded certificate: 20 bytes, shown as 40 hexadecimal digits.
  X509_digest(aCert, EVP_sha1(), sha1, &tamSha1);
  d.ThumbPrint =
      QByteArray(reinterpret_cast<const char *>(sha1), static_cast<int>(tamSha1)).toHex().toUpper();
  d.SetSubjectName(TextoNome(X509_get_subject_name(aCert)));
  d.SetIssuerName(TextoNome(X509_get_issuer_name(aCert)));
  d.DataVenc = DataASN1(X509_get0_notAfter(aCert));
  d.DataInicioValidade = DataASN1(X509_get0_notBefore(aCert));
  d.Tipo = aTipo;
  // The first call only measures. The second writes and moves the pointer it is given past the
  // end, hence the separate p: der still refers to the start.
  int tamDer = i2d_X509(aCert, nullptr);
  QByteArray der(tamDer, Qt::Uninitialized);
  auto *p = reinterpret_cast<unsigned char *>(der.data());
  i2d_X509(aCert, &p);
  d.DER64base = QString::fromLatin1(der.toBase64());
  // Reached after the subject and issuer names are set, so the extension is a fallback for a CNPJ
  // that is still empty. Its digits are taken only when ValidarCNPJ returns no text.
  if (d.CNPJ.isEmpty()) {
    const QString daExtensao = CNPJDaExtensao(aCert);
    if (ValidarCNPJ(daExtensao).isEmpty()) d.CNPJ = daExtensao;
  }
  return d;
}

// Without a key returns the raw digest bytes, not hexadecimal. With a key returns the signature of
// aDados, which is hashed as part of signing, so callers pass the data itself and not its digest.
QByteArray CalcularHash(const QByteArray &aDados, TSSLDgst aDigest, EVP_PKEY *aChave) {
  const EVP_MD *md = DigestDe(aDigest);
  if (!md) throw EOvraNFeException(QStringLiteral("Digest não suportado pela biblioteca OpenSSL"));
  std::unique_ptr<EVP_MD_CTX, TLiberaMDCtx> ctx(EVP_MD_CTX_new());
  // Drops errors left by earlier operations, so that the exception text describes this one.
  ERR_clear_error();
  if (!aChave) {
    unsigned char saida[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    if (EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), aDados.constData(), static_cast<size_t>(aDados.size())) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), saida, &tamanho) != 1)
      throw EOvraNFeException(QStringLiteral("Erro ao calcular o Hash.\r\n") + ErroOpenSSL());
    return QByteArray(reinterpret_cast<const char *>(saida), static_cast<int>(tamanho));
  }
  // Signing takes two calls: with a null buffer OpenSSL reports the largest size the signature may
  // have, then the second call fills the buffer and sets the real size. An RSA key of 2048 bits
  // gives 256 bytes.
  size_t tamanho = 0;
  if (EVP_DigestSignInit(ctx.get(), nullptr, md, nullptr, aChave) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &tamanho,
                     reinterpret_cast<const unsigned char *>(aDados.constData()),
                     static_cast<size_t>(aDados.size())) != 1)
    throw EOvraNFeException(
        QStringLiteral("Erro ao assinar com a chave privada do Certificado.\r\n") + ErroOpenSSL());
  QByteArray assinatura(static_cast<qsizetype>(tamanho), Qt::Uninitialized);
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(assinatura.data()), &tamanho,
                     reinterpret_cast<const unsigned char *>(aDados.constData()),
                     static_cast<size_t>(aDados.size())) != 1)
    throw EOvraNFeException(
        QStringLiteral("Erro ao assinar com a chave privada do Certificado.\r\n") + ErroOpenSSL());
  // Some key types, such as elliptic curve ones, can produce fewer bytes than announced; the
  // unused tail must not be returned.
  assinatura.truncate(static_cast<qsizetype>(tamanho));
  return assinatura;
}

// ---------------------------------------------------------------------------------------------

TDFeSSLCrypt::~TDFeSSLCrypt() = default;

// Throws unconditionally, which is why LerCertificadosStore below has no return value. Classes
// that support an operation override it.
void TDFeSSLCrypt::doNaoSuportado(const QString &aOperacao) const {
  throw EOvraNFeException(
      QStringLiteral("\"%1\" não suportado em: %2").arg(aOperacao, NomeClasse()));
}

void TDFeSSLCrypt::CarregarCertificadoDeDadosPFX(const QByteArray &, const QString &) {
  doNaoSuportado(QStringLiteral("CarregarCertificadoDeDadosPFX"));
}

void TDFeSSLCrypt::CarregarCertificadoDeNumeroSerie(const QString &, const QString &) {
  doNaoSuportado(QStringLiteral("CarregarCertificadoDeNumeroSerie"));
}

QList<TDadosCertificado> TDFeSSLCrypt::LerCertificadosStore() {
  doNaoSuportado(QStringLiteral("LerCertificadosStore"));
}

// Also valid with nothing loaded. The loaders call it first, so a failed load leaves no
// certificate behind, not even the previous one.
void TDFeSSLCrypt::DescarregarCertificado() {
  fChave.reset();
  fCertificado.reset();
  fDados = TDadosCertificado();
}

QByteArray TDFeSSLCrypt::CalcHash(const QByteArray &aDados, TSSLDgst aDigest, bool aAssinar) {
  // Needed because CalcularHash reads a null key as a request for a plain digest: without this
  // test a caller asking for a signature would silently get a hash.
  if (aAssinar && !fChave)
    throw EOvraNFeException(QStringLiteral("Chave privada do Certificado não carregada"));
  return CalcularHash(aDados, aDigest, aAssinar ? fChave.get() : nullptr);
}

void TDFeOpenSSL::CarregarCertificadoDeDadosPFX(const QByteArray &aDadosPFX,
                                                const QString &aSenha) {
  DescarregarCertificado();
  ERR_clear_error();
  std::unique_ptr<BIO, TLiberaBIO> bio(
      BIO_new_mem_buf(aDadosPFX.constData(), static_cast<int>(aDadosPFX.size())));
  if (!bio) throw EOvraNFeException(QStringLiteral("Erro ao carregar bibliotecas do OpenSSL"));
  std::unique_ptr<PKCS12, TLiberaPKCS12> p12(d2i_PKCS12_bio(bio.get(), nullptr));
  const QString kErroLeitura = QStringLiteral("Erro ao ler informações do Certificado.\r\n");
  // Bytes that do not even decode as PKCS#12 are a damaged or wrong file, whatever the password.
  if (!p12)
    throw EOvraNFeException(kErroLeitura +
                            QStringLiteral("O arquivo não é um certificado PFX (PKCS#12): está "
                                           "corrompido ou é de outro tipo.\r\n") +
                            ErroOpenSSL());
  EVP_PKEY *chave = nullptr;
  X509 *cert = nullptr;
  const QByteArray senha = aSenha.toUtf8();
  // A parse that succeeds but lacks the key or the certificate counts as a failure too, since
  // signing needs both. Either pointer may be set at that point, and both free functions accept
  // null.
  if (PKCS12_parse(p12.get(), senha.constData(), &chave, &cert, nullptr) != 1 || !chave || !cert) {
    EVP_PKEY_free(chave);
    X509_free(cert);
    // Taken before the MAC checks, which may add errors of their own to the queue; those are
    // cleared afterwards.
    const QString erro = ErroOpenSSL();
    // The integrity MAC is keyed by the password: when it checks, the password is right and
    // the contents are what failed. (An empty password may be either "" or none.)
    const bool macConfere =
        PKCS12_mac_present(p12.get()) &&
        (PKCS12_verify_mac(p12.get(), senha.constData(), int(senha.size())) == 1 ||
         (senha.isEmpty() && PKCS12_verify_mac(p12.get(), nullptr, 0) == 1));
    ERR_clear_error();
    if (macConfere)
      throw EOvraNFeException(kErroLeitura +
                              QStringLiteral("A senha confere, mas o conteúdo do certificado PFX "
                                             "está danificado, incompleto ou usa uma cifra não "
                                             "suportada.\r\n") +
                              erro);
    throw EOvraNFeException(kErroLeitura + QStringLiteral("Provavelmente a senha está errada\r\n") +
                            erro);
  }
  // From here the members own both objects. The raw cert pointer stays usable on the last line
  // because fCertificado keeps it alive. Type 1 marks a certificate from a file, 2 one from a
  // token.
  fChave.reset(chave);
  fCertificado.reset(cert);
  fDados = LerDadosCertificado(cert, 1);
}

// ---------------------------------------------------------------------------------------------

#ifdef VELARIX_COM_PKCS11
struct TDFePKCS11::TSessao {
  // What libp11 needs back on closing: the slot array and its length are released through the same
  // context that listed them.
  PKCS11_CTX *Ctx = nullptr;
  PKCS11_SLOT *Slots = nullptr;
  unsigned int NSlots = 0;
};
#else
// Keeps the type complete without libp11, so fSessao can still be reset and destroyed.
struct TDFePKCS11::TSessao {};
#endif

TDFePKCS11::TDFePKCS11(const QString &aModulo, const QString &aStoreName, const QString &aLocation)
    : fModulo(aModulo.isEmpty() ? ModuloPadrao() : aModulo), fStoreName(aStoreName),
      fLocation(aLocation) {}

// The key is a member of the base class and would be destroyed after this body, so it is released
// here explicitly, while the module is still loaded.
TDFePKCS11::~TDFePKCS11() {
  DescarregarCertificado();
}

QString TDFePKCS11::ModuloPadrao() {
  return QStringLiteral("/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so");
}

void TDFePKCS11::DescarregarCertificado() {
  // The token key refers to the module's session: drop it before closing the store.
  TDFeOpenSSL::DescarregarCertificado();
  doFecharStore();
}

// Releases in reverse order of opening: slots, module, context. Certificates and keys listed from
// the slots become invalid here. Does nothing when no session is open.
void TDFePKCS11::doFecharStore() {
#ifdef VELARIX_COM_PKCS11
  if (!fSessao) return;
  if (fSessao->Slots) PKCS11_release_all_slots(fSessao->Ctx, fSessao->Slots, fSessao->NSlots);
  if (fSessao->Ctx) {
    PKCS11_CTX_unload(fSessao->Ctx);
    PKCS11_CTX_free(fSessao->Ctx);
  }
#endif
  fSessao.reset();
}

// Closes any earlier session first. On a normal return fSessao holds a loaded module and its
// slots; each failure throws with the session closed again.
void TDFePKCS11::doAbrirStore() {
  doFecharStore();
  const QString erro = QStringLiteral("TDFeWinCrypt. Erro ao abrir StoreName: %1 Location: %2")
                           .arg(fStoreName, fLocation);
#ifdef VELARIX_COM_PKCS11
  if (!QFileInfo::exists(fModulo))
    throw EOvraNFeException(erro + QStringLiteral("\r\nMódulo PKCS#11 não encontrado: ") + fModulo);
  fSessao = std::make_unique<TSessao>();
  fSessao->Ctx = PKCS11_CTX_new();
  if (!fSessao->Ctx || PKCS11_CTX_load(fSessao->Ctx, fModulo.toLocal8Bit().constData()) != 0) {
    // The module did not load, so the context is only freed; doFecharStore would also try to
    // unload it.
    if (fSessao->Ctx) PKCS11_CTX_free(fSessao->Ctx);
    fSessao.reset();
    throw EOvraNFeException(erro + QStringLiteral("\r\nMódulo PKCS#11: ") + fModulo);
  }
  if (PKCS11_enumerate_slots(fSessao->Ctx, &fSessao->Slots, &fSessao->NSlots) != 0) {
    // Cleared so that doFecharStore skips releasing slots that were not listed.
    fSessao->Slots = nullptr;
    fSessao->NSlots = 0;
    doFecharStore();
    throw EOvraNFeException(erro);
  }
#else
  throw EOvraNFeException(erro + QStringLiteral("\r\nSuporte a PKCS#11 ausente nesta compilação"));
#endif
}

// Listing unloads the certificate in use, as the store is reopened for it. The entries are filled
// from the token before the store closes, and the list is empty when no token holds a certificate.
QList<TDadosCertificado> TDFePKCS11::LerCertificadosStore() {
  QList<TDadosCertificado> lista;
  DescarregarCertificado();
  doAbrirStore();
#ifdef VELARIX_COM_PKCS11
  for (unsigned int i = 0; i < fSessao->NSlots; ++i) {
    PKCS11_SLOT *slot = &fSessao->Slots[i];
    // Empty readers and blank tokens are passed over, as are tokens whose certificates cannot be
    // listed, so one bad slot does not hide the others.
    if (!slot->token || !slot->token->initialized) continue;
    PKCS11_CERT *certs = nullptr;
    unsigned int n = 0;
    if (PKCS11_enumerate_certs(slot->token, &certs, &n) != 0) continue;
    for (unsigned int c = 0; c < n; ++c)
      if (certs[c].x509) lista << LerDadosCertificado(certs[c].x509, 2);
  }
#endif
  doFecharStore();
  return lista;
}

// Finds the certificate by serial number, logs in to its token, then looks up the private key. On
// success the store stays open, because the key works through its session, until
// DescarregarCertificado.
void TDFePKCS11::CarregarCertificadoDeNumeroSerie(const QString &aNumeroSerie,
                                                  const QString &aSenha) {
  DescarregarCertificado();
  // Lets the caller tell a failed login from other errors: it becomes true only when the login
  // below fails.
  fFalhaPIN = false;
  const QString serie = NormalizarNumeroSerie(aNumeroSerie);
  doAbrirStore();
#ifdef VELARIX_COM_PKCS11
  // Returns a pointer into the token's own list, valid while that list stands, or null when the
  // slot has no usable token or no match. Both serials are normalised before comparing.
  auto procurar = [&](PKCS11_SLOT *aSlot) -> PKCS11_CERT * {
    PKCS11_CERT *certs = nullptr;
    unsigned int n = 0;
    if (!aSlot->token || !aSlot->token->initialized ||
        PKCS11_enumerate_certs(aSlot->token, &certs, &n) != 0)
      return nullptr;
    for (unsigned int c = 0; c < n; ++c)
      if (certs[c].x509 &&
          NormalizarNumeroSerie(LerDadosCertificado(certs[c].x509, 2).NumeroSerie) == serie)
        return &certs[c];
    return nullptr;
  };
  PKCS11_SLOT *slot = nullptr;
  // Stops at the first slot with a match, so when two tokens hold the same serial the lower index
  // is used.
  for (unsigned int i = 0; i < fSessao->NSlots && !slot; ++i)
    if (procurar(&fSessao->Slots[i])) slot = &fSessao->Slots[i];
  if (!slot) {
    doFecharStore();
    throw EOvraNFeException(
        QStringLiteral("Certificado Série: \"%1\", não encontrado!").arg(aNumeroSerie));
  }
  // An empty PIN skips the login; a token that hides its private keys until login then ends in the
  // key-not-found error below.
  if (!aSenha.isEmpty()) {
    ERR_clear_error();
    if (PKCS11_login(slot, 0, aSenha.toUtf8().constData()) != 0) {
      fFalhaPIN = true;
      doFecharStore();
      throw EOvraNFeException(
          QStringLiteral("Erro ao informar o PIN do Certificado Série: \"%1\"").arg(aNumeroSerie));
    }
  }
  // Logging in refreshes the token's object lists: look the certificate up again.
  PKCS11_CERT *cert = procurar(slot);
  PKCS11_KEY *chave = cert ? PKCS11_find_key(cert) : nullptr;
  EVP_PKEY *evp = chave ? PKCS11_get_private_key(chave) : nullptr;
  // The store is closed before throwing, so a failure at this stage leaves no session open.
  if (!cert || !evp) {
    doFecharStore();
    throw EOvraNFeException(
        QStringLiteral("Chave privada do Certificado Série: \"%1\" não encontrada no token")
            .arg(aNumeroSerie));
  }
  // libp11 (0.4.12, the platform's) hands over a reference of the caller's own: kept as it is
  // and freed with the loaded certificate. Taking one more kept the key, its slot and its
  // session alive after unloading (a leak of each token key loaded).
  fChave.reset(evp);
  // A copy, because the original belongs to the slot's list and goes away when the store is
  // closed.
  fCertificado.reset(X509_dup(cert->x509));
  fDados = LerDadosCertificado(fCertificado.get(), 2);
#else
  Q_UNUSED(aSenha);
#endif
}
