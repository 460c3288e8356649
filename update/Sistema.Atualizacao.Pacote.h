// Unpacking and installing an update package. Every entry is checked before anything is
// written: an absolute name, a ".." step or a symbolic link would land outside the target
// folder and refuses the whole package. Installing unpacks into a scratch folder beside
// the target first and then moves the files in, keeping each replaced file aside; any
// failure puts the replaced files back, so the previous version stays as it was.
#pragma once

#include <QString>
#include <QStringList>

class TPacoteAtualizacao {
public:
  // Names of the package's entries; raises EVelarix when one is unsafe or the archive
  // cannot be read.
  static QStringList doVerificaEntradas(const QString &aZip);
  // Unpacks every file of aZip into aPasta (created when missing), after the check above.
  static void doDescompacta(const QString &aZip, const QString &aPasta);
  // Unpacks into a scratch folder and moves the files into aDestino (created when
  // missing), restoring every replaced file when a step fails.
  static void doInstala(const QString &aZip, const QString &aDestino);
  // Moves every file under aOrigem into aDestino at the same relative path, replacing
  // what is there; on failure the replaced files are put back. Returns the files moved.
  static QStringList doMoveArquivos(const QString &aOrigem, const QString &aDestino);
};
