/*
 * Encrypts and decrypts configuration values with AES-256-GCM under a key kept in a file. A stored
 * value is the prefix followed by the Base64 of nonce, ciphertext and tag, in that order, and both
 * directions must agree on this layout. Encrypting may create the key file on first use;
 * decrypting only reads it, and values without the prefix pass through unchanged. Both directions
 * find the key through doCaminhoChave, so they need the same folder or environment setting.
 */
#include "core/Helper.Segredo.h"

#include "core/Helper.Excecao.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {
// Stored values carry this marker; if it changed, existing ones would no longer be recognised and
// would be returned still encrypted.
const QString PREFIXO = QStringLiteral("ENC1:");
constexpr int TAM_CHAVE = 32;
constexpr int TAM_NONCE = 12;
constexpr int TAM_TAG = 16;

using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The non-const data() detaches a shared array first, so OpenSSL writes into this copy alone.
unsigned char *u(QByteArray &b) {
  return reinterpret_cast<unsigned char *>(b.data());
}
const unsigned char *c(const QByteArray &b) {
  return reinterpret_cast<const unsigned char *>(b.constData());
}

// With aCriar false a missing key is an error; true is passed only while the creation lock is
// held.
QByteArray doLeChave(const QString &aPastaChave, bool aCriar);

// Two processes that create the key at once must end up with the same key: creation runs
// under a file lock and the key is read again once the lock is held.
QByteArray doLeOuCriaChave(const QString &aPastaChave) {
  const QString caminho = THelperSegredo::doCaminhoChave(aPastaChave);
  if (QFile::exists(caminho)) return doLeChave(aPastaChave, false);
  // The lock file sits beside the key, so the folder must exist before locking.
  QDir().mkpath(QFileInfo(caminho).absolutePath());
  QLockFile trava(caminho + QStringLiteral(".lock"));
  trava.setStaleLockTime(30000);
  if (!trava.tryLock(20000))
    throw EVelarix(QStringLiteral("Não foi possível criar a chave de segredos \"%1\": outro "
                                  "processo a mantém bloqueada.")
                       .arg(caminho));
  return doLeChave(aPastaChave, true);
}

QByteArray doLeChave(const QString &aPastaChave, bool aCriar) {
  const QString caminho = THelperSegredo::doCaminhoChave(aPastaChave);
  QFile f(caminho);
  if (f.exists()) {
    if (!f.open(QIODevice::ReadOnly))
      throw EVelarix(QStringLiteral("Não foi possível ler a chave de segredos \"%1\": %2")
                         .arg(caminho, f.errorString()));
    QByteArray chave = QByteArray::fromBase64(f.readAll().trimmed());
    // The file holds Base64 text: 32 bytes make 44 characters plus a line break. Another decoded
    // length is refused rather than padded or cut.
    if (chave.size() != TAM_CHAVE)
      throw EVelarix(QStringLiteral("Chave de segredos inválida em \"%1\".").arg(caminho));
    return chave;
  }
  // A newly made key could not open values encrypted under the lost one, so decryption stops here.
  if (!aCriar)
    throw EVelarix(QStringLiteral("Chave de segredos não encontrada: \"%1\".").arg(caminho));
  QByteArray chave(TAM_CHAVE, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(chave.data()), TAM_CHAVE) != 1)
    throw EVelarix(QStringLiteral("Não foi possível gerar a chave de segredos."));
  QDir().mkpath(QFileInfo(caminho).absolutePath());
  // QSaveFile writes to a temporary file and renames it on commit, so a process reading without
  // the lock finds no key or a whole one. A failed write makes commit() return false.
  QSaveFile out(caminho);
  // Restrict before any byte of the key is written.
  if (!out.open(QIODevice::WriteOnly))
    throw EVelarix(QStringLiteral("Não foi possível criar a chave de segredos \"%1\": %2")
                       .arg(caminho, out.errorString()));
  out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  out.write(chave.toBase64() + "\n");
  if (!out.commit())
    throw EVelarix(QStringLiteral("Não foi possível criar a chave de segredos \"%1\": %2")
                       .arg(caminho, out.errorString()));
  QFile::setPermissions(caminho, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  return chave;
}
} // namespace

bool THelperSegredo::IsCifrado(const QString &aValor) {
  return aValor.startsWith(PREFIXO);
}

QString THelperSegredo::doCaminhoChave(const QString &aPastaChave) {
  const QString env = qEnvironmentVariable("VELARIX_CHAVE_SEGREDOS");
  // The variable names the key file itself, not a folder, and aPastaChave is then ignored.
  if (!env.isEmpty()) return env;
  return QDir(aPastaChave).filePath(QStringLiteral(".velarix-chave"));
}

QString THelperSegredo::doCifra(const QString &aTexto, const QString &aPastaChave) {
  const QByteArray chave = doLeOuCriaChave(aPastaChave);
  const QByteArray claro = aTexto.toUtf8();
  // GCM must not reuse a nonce under one key, so each call draws a new one; equal texts therefore
  // encrypt differently.
  QByteArray nonce(TAM_NONCE, '\0');
  if (RAND_bytes(u(nonce), TAM_NONCE) != 1)
    throw EVelarix(QStringLiteral("Não foi possível cifrar o valor."));
  // GCM ciphertext is as long as the text: 5 bytes give 12 + 5 + 16 = 33 bytes, or 44 Base64
  // characters after the prefix.
  QByteArray cifrado(claro.size() + TAM_TAG, '\0');
  CtxPtr ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0, total = 0;
  bool ok = ctx &&
            EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, c(chave), c(nonce)) == 1 &&
            EVP_EncryptUpdate(ctx.get(), u(cifrado), &len, c(claro), claro.size()) == 1;
  total = len;
  ok = ok && EVP_EncryptFinal_ex(ctx.get(), u(cifrado) + total, &len) == 1;
  total += len;
  // The tag exists only after the final step, and it is written right behind the ciphertext.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TAM_TAG, u(cifrado) + total) == 1;
  if (!ok) throw EVelarix(QStringLiteral("Não foi possível cifrar o valor."));
  cifrado.resize(total + TAM_TAG);
  return PREFIXO + QString::fromLatin1((nonce + cifrado).toBase64());
}

QString THelperSegredo::doDecifra(const QString &aValor, const QString &aPastaChave) {
  if (!IsCifrado(aValor)) return aValor;
  const QByteArray dados = QByteArray::fromBase64(aValor.mid(PREFIXO.size()).toLatin1());
  // At least 12 + 16 = 28 bytes are needed; exactly 28 stand for an empty text.
  if (dados.size() < TAM_NONCE + TAM_TAG)
    throw EVelarix(QStringLiteral("Valor cifrado inválido na configuração."));
  const QByteArray chave = doLeChave(aPastaChave, false);
  const QByteArray nonce = dados.left(TAM_NONCE);
  const QByteArray cifrado = dados.mid(TAM_NONCE, dados.size() - TAM_NONCE - TAM_TAG);
  QByteArray tag = dados.right(TAM_TAG);
  // The spare byte keeps the buffer non-empty for an empty text; the resize below drops it.
  QByteArray claro(cifrado.size() + 1, '\0');
  CtxPtr ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0, total = 0;
  bool ok = ctx &&
            EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, c(chave), c(nonce)) == 1 &&
            EVP_DecryptUpdate(ctx.get(), u(claro), &len, c(cifrado), cifrado.size()) == 1;
  total = len;
  // The tag has to be set before the final step, which verifies it. Until that succeeds the
  // decrypted bytes are unverified, so a mismatch raises and none of them are returned.
  ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TAM_TAG, u(tag)) == 1 &&
       EVP_DecryptFinal_ex(ctx.get(), u(claro) + total, &len) == 1;
  if (!ok)
    throw EVelarix(QStringLiteral("Não foi possível decifrar um valor da configuração: a chave de "
                                  "segredos \"%1\" não corresponde.")
                       .arg(doCaminhoChave(aPastaChave)));
  total += len;
  claro.resize(total);
  return QString::fromUtf8(claro);
}
