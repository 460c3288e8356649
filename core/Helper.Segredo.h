// Secrets at rest in the settings file. The database password and the SMTP credential are
// written as "ENC1:" + Base64(nonce | AES-256-GCM ciphertext | tag) under a random key kept
// in a per-installation key file readable only by its owner. Values without the prefix are
// plain text of older files and read as they stand.
//
// Key file: $VELARIX_CHAVE_SEGREDOS when set, otherwise ".velarix-chave" beside the
// settings file; created (mode 0600) on the first encryption.
#pragma once

#include <QString>

class THelperSegredo {
public:
  static bool IsCifrado(const QString &aValor);
  // aPastaChave: folder of the settings file, where the key file lives by default.
  static QString doCifra(const QString &aTexto, const QString &aPastaChave);
  // Plain values pass through; a value that does not decrypt raises EVelarix.
  static QString doDecifra(const QString &aValor, const QString &aPastaChave);
  static QString doCaminhoChave(const QString &aPastaChave);
};
