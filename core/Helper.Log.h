// THelperLog: appends lines to named files in named sub-folders of "Log" (the engine log
// "rotinas-sefaz/Log-nfe-ddmmyyyy.txt" among them) and purges old files by age.
#pragma once

#include "core/Log.Interfaces.h"

#include <QDateTime>

class THelperLog {
public:
  // Appends aTexto as one line to Log/aPasta/aArquivo, purging that folder with 30 days first.
  static void doGravaLog(const QString &aArquivo, const QString &aPasta, const QString &aTexto,
                         bool aLinhaComDataHora);
  // Deletes files directly in aPasta last written at or before 23:59:59 of the day
  // aDiasManter days before today. aAgora is for tests; invalid means now.
  static void doLimpaLog(const QString &aPasta, int aDiasManter,
                         const QDateTime &aAgora = QDateTime());
  // "PARAM [name] -> value" lines and a 34-hyphen separator into Log/SQL/LogSQL_ddmmyyyyhh.txt.
  static void doGravaLogParametros(const TParametrosLog &aParametros);

  // Shared by every log writer.
  static QString doFormataLinha(const QString &aTexto, bool aDataHora,
                                const QDateTime &aAgora = QDateTime());
  static void doAnexaArquivo(const QString &aCaminho, const QString &aTexto);
  static QString doRenderizaValor(const TParametroLog &aParametro);
  static QString doNomeLogSql(const QDateTime &aAgora = QDateTime());
  // Program folder + "Log/" (+ aSubPasta + "/").
  // The folder that holds Log/: the program folder, unless a program sets another (the portable
  // command line logs in the folder it works in, where its settings and database are).
  static void doDefinePastaBase(const QString &aPasta);
  static QString doPastaLog(const QString &aSubPasta = QString());
};
