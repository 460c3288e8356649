// Ending signals (SIGTERM at logout or shutdown, SIGINT, SIGHUP) turned into a call on the
// main thread's event loop, so that the program closes the normal way (windows closed, files
// finished) instead of dying half-way. The signal handler only writes one byte to a pipe
// (async-signal-safe); a socket notifier reads it in the event loop and calls the action.
// Installed late on purpose: libraries loaded earlier (the Firebird client sets its own
// handlers when it connects) do not take the signals away from the program.
#pragma once

#include <functional>

class THelperSinais {
public:
  // Installs (again) the handlers of SIGTERM, SIGINT and SIGHUP; aAoReceber runs on the
  // thread of the event loop of the calling thread, once per signal received.
  static void doInstala(std::function<void(int aSinal)> aAoReceber);
};
