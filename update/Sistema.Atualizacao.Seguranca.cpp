/*
 * Computes SHA-256 digests and verifies detached signatures through OpenSSL's EVP calls, keeping
 * no state between calls. IsAssinaturaValida loads the key and passes the signature, first as raw
 * bytes and then decoded from Base64, to doVerifica, which chooses the scheme by key type. A
 * mismatch is a false result; an exception means that hashing failed or that the key is
 * unreadable.
 */
#include "update/Sistema.Atualizacao.Seguranca.h"

#include "core/Helper.Excecao.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

QString TSegurancaAtualizacao::doSha256(const QByteArray &aDados) {
  unsigned char resumo[EVP_MAX_MD_SIZE];
  unsigned int tamanho = 0;
  if (EVP_Digest(aDados.constData(), size_t(aDados.size()), resumo, &tamanho, EVP_sha256(),
                 nullptr) != 1)
    throw EVelarix(QStringLiteral("Falha ao calcular o resumo SHA-256."));
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char *>(resumo), int(tamanho)).toHex());
}

bool TSegurancaAtualizacao::IsResumoConfere(const QByteArray &aDados, const QString &aEsperado) {
  QString esperado = aEsperado;
  esperado.remove(' ');
  esperado = esperado.trimmed().toLower();
  // 32 bytes make 64 hex digits. Any other length, an empty text included, is a mismatch before
  // anything is hashed.
  if (esperado.size() != 64) return false;
  return doSha256(aDados) == esperado;
}

namespace {
bool doVerifica(EVP_PKEY *aChave, const QByteArray &aDados, const QByteArray &aAssinatura) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx) return false;
  const int tipo = EVP_PKEY_get_base_id(aChave);
  // Ed25519 and Ed448 hash the message as part of the signature itself, so OpenSSL must be given
  // no digest for them.
  const bool semResumo = tipo == EVP_PKEY_ED25519 || tipo == EVP_PKEY_ED448;
  // Filled in by EVP_DigestVerifyInit and owned by ctx; it must not be freed here.
  EVP_PKEY_CTX *pctx = nullptr;
  if (EVP_DigestVerifyInit(ctx.get(), &pctx, semResumo ? nullptr : EVP_sha256(), nullptr,
                           aChave) != 1)
    return false;
  if (tipo == EVP_PKEY_RSA || tipo == EVP_PKEY_RSA_PSS) {
    // Only PSS is accepted for RSA keys: a PKCS#1 v1.5 signature is refused.
    if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) != 1) return false;
    // The salt length is taken from the signature, so signers may use different lengths.
    if (EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_AUTO) != 1) return false;
  } else if (!semResumo) {
    return false; // other key kinds are not used for updates
  }
  // 1 alone means a match; 0 and negative errors both become false.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(aAssinatura.constData()),
                          size_t(aAssinatura.size()),
                          reinterpret_cast<const unsigned char *>(aDados.constData()),
                          size_t(aDados.size())) == 1;
}
} // namespace

bool TSegurancaAtualizacao::IsAssinaturaValida(const QByteArray &aDados,
                                               const QByteArray &aAssinatura,
                                               const QByteArray &aChavePem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(aChavePem.constData(), int(aChavePem.size())), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> chave(
      bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
  if (!chave)
    throw EVelarix(QStringLiteral("Chave pública de atualização inválida ou ilegível."));
  // Tested after the key is loaded, so an unreadable key raises even when there is no signature.
  if (aAssinatura.isEmpty()) return false;
  if (doVerifica(chave.get(), aDados, aAssinatura)) return true;
  // The same signature written as Base64 text.
  const auto decodificada = QByteArray::fromBase64Encoding(
      aAssinatura.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  // Decoding stops at the first foreign character instead of skipping it, which is why the text is
  // trimmed of its final line break first.
  return decodificada && !decodificada.decoded.isEmpty() &&
         doVerifica(chave.get(), aDados, decodificada.decoded);
}
