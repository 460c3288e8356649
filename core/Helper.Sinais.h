// Ending signals (SIGTERM at logout or shutdown, SIGINT from Ctrl+C, SIGHUP) reach the
// program only at points where ending is safe.
//
// The database client library starts threads of its own and, when it attaches, installs
// handlers for SIGINT and SIGTERM that shut the client down from yet another thread; a
// signal landing there while the program is still using the database leaves the process
// spinning inside the detach with the database locked. So the three signals are blocked in
// the first line of main(), before any thread exists: every later thread inherits the mask,
// no handler (ours or the library's) ever runs, and the signals wait as pending until the
// program reads them through a signalfd:
//  - the window program on its event loop (doInstala), which closes the windows the
//    normal way;
//  - the command line at its safe points (doPontoSeguro, called by the connection layer
//    before a database is opened or a transaction begins), which end the command with
//    EEncerramento after the current transaction and file write.
// A section that must not be cut (an authorization received from SEFAZ and not yet
// recorded) holds a TAdiaEncerramento; a signal arriving meanwhile acts when it ends.
// Children started with fork (QProcess::startDetached, xdg-open) get the signals back
// before they run; doIniciaPrograma starts a program the same way without Qt.
#pragma once

#include "core/Helper.Excecao.h"

#include <QString>
#include <QStringList>

#include <functional>

// The command was ended by an ending signal at a safe point.
class EEncerramento : public EVelarix {
public:
  explicit EEncerramento(int aSinal);
  int Sinal() const noexcept { return fSinal; }

private:
  int fSinal;
};

class THelperSinais {
public:
  // First line of main(): blocks SIGTERM, SIGINT and SIGHUP in the calling thread (and so
  // in every thread created afterwards) and makes forked children unblock them.
  static void doBloqueia();
  static bool IsBloqueados();

  // aAoReceber runs on the calling thread's event loop, once per ending signal (deferred
  // while a TAdiaEncerramento is alive). A signal already taken before the call (by
  // IsEncerramentoPedido) is delivered on the next pass of the loop.
  static void doInstala(std::function<void(int aSinal)> aAoReceber);

  // Reads the pending ending signals without waiting; true once any has arrived.
  static bool IsEncerramentoPedido();
  // The first ending signal taken (0: none).
  static int SinalRecebido();
  // Exit code of a program ended by aSinal (128 + number).
  static int CodigoSaida(int aSinal) { return 128 + aSinal; }
  // "SIGTERM", "SIGINT", "SIGHUP".
  static QString NomeSinal(int aSinal);

  // The command line's safe points: once activated, doPontoSeguro raises EEncerramento when
  // an ending signal has arrived and no TAdiaEncerramento is alive.
  static void doAtivaPontosSeguros(bool aAtivo = true);
  static void doPontoSeguro();
  // The command line's watcher: a thread of its own takes the ending signals as they come and,
  // when aEncerraJa answers true (nothing is open that a safe point must close, e.g. no
  // database was touched) and no section is deferred, ends the process at once as the default
  // action would; otherwise the command goes on to its next safe point.
  static void doIniciaVigia(std::function<bool()> aEncerraJa);

  class TAdiaEncerramento {
  public:
    TAdiaEncerramento();
    ~TAdiaEncerramento();
    TAdiaEncerramento(const TAdiaEncerramento &) = delete;
    TAdiaEncerramento &operator=(const TAdiaEncerramento &) = delete;
  };
  static bool IsAdiado();

  // Starts aPrograma detached from this process, in aPasta, with the ending signals
  // unblocked and at their default action, and with VELARIX_AGUARDAR_PID = this process's
  // id so that a restarted program waits for this one to end before opening the database.
  // False (and aErro) when it could not be started.
  static bool doIniciaPrograma(const QString &aPrograma, const QStringList &aArgumentos,
                               const QString &aPasta, QString *aErro = nullptr);
  // A restarted program: waits (at most aLimiteMs) for the process named by
  // VELARIX_AGUARDAR_PID to end, and removes the variable. False when it is still running
  // (or an ending signal came meanwhile).
  static bool doAguardaInstanciaAnterior(int aLimiteMs);

  // Tests: forgets the signal taken and the safe-point mode.
  static void doReinicia();
};
