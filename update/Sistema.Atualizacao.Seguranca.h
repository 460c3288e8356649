// Checks of what the updater downloads: the SHA-256 of a package against the digest the
// signed version descriptor announces, and the detached signature of the descriptor
// against the update public key (Ed25519, or RSA with PSS padding over SHA-256).
#pragma once

#include <QByteArray>
#include <QString>

class TSegurancaAtualizacao {
public:
  // Lower-case hex SHA-256 of aDados.
  static QString doSha256(const QByteArray &aDados);
  // True when aEsperado (hex, any case, blanks ignored) is the SHA-256 of aDados.
  static bool IsResumoConfere(const QByteArray &aDados, const QString &aEsperado);
  // True when aAssinatura (raw bytes, or the same in Base64 text) signs aDados under the
  // PEM public key aChavePem. Raises EVelarix when the key cannot be read.
  static bool IsAssinaturaValida(const QByteArray &aDados, const QByteArray &aAssinatura,
                                 const QByteArray &aChavePem);
};
