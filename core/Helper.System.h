// THelperSystem: stateless helpers shared by windows and services: the connectivity probe,
// the computer-date check, the version text of a program file, the two roundings of money
// values, a membership test, the field/parameter dumps and the program folder.
#pragma once

#include "core/Log.Interfaces.h"

#include <QList>
#include <QString>

class THelperSystem {
public:
  // A real TCP connection attempt to the host of aEndereco (default: the probe address
  // setting) with a short time-out. Never raises; any failure is false.
  static bool IsPossuiInternet(const QString &aEndereco = QString(), int aTimeoutMs = 3000);
  // The same attempt to a given host and port: the guard of a send that goes to a server of
  // its own (an SMTP relay on the office network, a SEFAZ service), where a web address says
  // nothing about it. Never raises; an empty host or a port outside 1..65535 is false.
  static bool IsServidorAcessivel(const QString &aHost, int aPorta, int aTimeoutMs = 3000);
  // True when the computer's date differs from the makers' service date. The argument is
  // not used. Raises on an HTTP error or a body that is not a date.
  static bool doDataInternetDiferente(const QString &aServidor = QString());
  // "M.m.r.b" of a program file (empty = the running program), each number cut to its
  // first two digits. Read from the version note every Velarix program file carries.
  static QString doGetBuildInfo(const QString &aArquivo = QString());
  // Waits while the event loop keeps running: (seconds*1000, or 15 for 0) + 1 rounds of
  // 1 ms sleep + processEvents.
  static void doSleepNoFreeze(int aSegundos);
  // Cuts (towards zero) after aDecimais decimal digits, after rounding noise away at 15
  // significant digits: 12.3456 -> 12.34, -1.999 -> -1.99.
  static double doTruncaValores(int aDecimais, double aValor);
  // ABNT NBR 5891 rounding to aDecimais with a tolerance of 0.00001.
  static double doArredondaABNT(double aValor, int aDecimais);
  static bool doValueIn(int aValor, const QList<int> &aLista);

  // Time-stamped line into Log/aArquivo (folder created when missing, never purged).
  static void doGravaLog(const QString &aArquivo, const QString &aMensagem);
  // "CAMPO [name] -> value" for each field of the current record, into Log/logSQL.txt.
  static void doGravaLogCampos(const QString &aArquivo, const TParametrosLog &aCampos);
  // "PARAM [name] -> value" for each parameter, into Log/logSQL.txt.
  static void doGravaLogParametros(const QString &aArquivo, const TParametrosLog &aParametros);

  // Program folder: where the settings, their key, the database, logs and documents live.
  // In order: the folder given by doDefinePastaPrograma (`--pasta DIR`), the environment
  // variables VELARIX_PASTA and VELARIX_PASTA_PROGRAMA, the executable's folder when the
  // program is not installed (portable installation), else the user's data folder
  // $XDG_DATA_HOME/velarix (~/.local/share/velarix), created on first use (mode 0700).
  static QString doPastaPrograma();
  static void doDefinePastaPrograma(const QString &aPasta);
  // True when the program runs from an installed package: its folder is not writable, or
  // the shipped resources lie in <prefix>/share/velarix instead of beside the executable.
  // Files of such an installation belong to the package and are never replaced by the program.
  static bool IsInstalado();
  // Folder of the shipped, read-only resources (Schemas/NFe, tabelas, Report, icp-brasil,
  // atualizacao/chave-publica.pem, db): beside the executable in a portable installation,
  // <prefix>/share/velarix for an executable in <prefix>/lib/velarix.
  static QString doPastaRecursos();
  // A resource by its relative path: the program folder's copy when it exists there (an
  // update installed by the program, or a portable folder), else the shipped one.
  static QString doCaminhoRecurso(const QString &aRelativo);

  // Process set-up done first thing in main(): a fixed TZ (without it the C library checks
  // /etc/localtime on every local-time conversion, which dominates date-heavy work) and a
  // private runtime folder for Qt when the session has none.
  static void doPreparaProcesso();

  // Deployment addresses, read from section PARAMETROS with built-in defaults.
  static QString doUrlApi();
  static QString doUrlTesteInternet();
};
