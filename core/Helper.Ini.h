// THelperIni: the only access to the settings file "String_Conexao.ini" (and the updater's
// own INI files). Windows profile semantics: sections and keys ignore letter case; a
// missing file, section or key reads as the caller's default; a write changes only its
// own line and leaves every other byte of the file as it was. Every call opens the file,
// does one read or write and closes it, so a value written anywhere is seen at once.
//
// Files are resolved against the current working folder. Each line is read as UTF-8, or as
// Windows-1252/ISO-8859-1 when its bytes are not valid UTF-8 (files of the Windows program,
// or a line pasted from one). A write re-encodes only the line it writes: in Windows-1252
// when the file is a Windows one (or the line was) and the text fits, else in UTF-8.
//
// Secrets ("Password" of CONEXAO, "SMTP_KEY" of PARAMETROS) are written encrypted by
// doGravaString and decrypted by doLeString; see Helper.Segredo.h.
#pragma once

#include <QString>

class THelperIni {
public:
  static bool doLeBoolean(const QString &ASecao, const QString &ACampo, bool APadrao,
                          const QString &AFile = QString());
  static int doLeInteger(const QString &ASecao, const QString &ACampo, int APadrao,
                         const QString &AFile = QString());
  static QString doLeString(const QString &ASecao, const QString &ACampo,
                            const QString &APadrao = QString(), const QString &AFile = QString());
  static QString doLeStringVersao(const QString &ASecao, const QString &ACampo,
                                  const QString &APadrao = QString(),
                                  const QString &AFile = QString());
  static void doGravaBoolean(const QString &ASecao, const QString &ACampo, bool AValor,
                             const QString &AFile = QString());
  static void doGravaInteger(const QString &ASecao, const QString &ACampo, int AValor,
                             const QString &AFile = QString());
  static void doGravaString(const QString &ASecao, const QString &ACampo, const QString &AValor,
                            const QString &AFile = QString());

  // The stored text exactly as it stands in the file (secrets stay encrypted).
  static QString doLeStringBruta(const QString &ASecao, const QString &ACampo,
                                 const QString &APadrao = QString(),
                                 const QString &AFile = QString());
  // True when the key holds a secret (written encrypted).
  static bool IsChaveSecreta(const QString &ASecao, const QString &ACampo);
  // Full path of a settings file name (the current working folder + name).
  static QString doCaminhoArquivo(const QString &AFile);
};
