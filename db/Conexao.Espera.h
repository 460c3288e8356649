// Opening an embedded Firebird database that another process holds: the wait is bounded,
// the refusal says so in Portuguese, and the process's connections are closed before the
// client library's own exit handlers run (they hang when a connection is still open).
#pragma once

#include "core/Helper.Excecao.h"

#include <QString>

#include <functional>

namespace Banco {
// The first opening of an embedded Firebird database waits at most this long for another
// process to release it (10 s; VELARIX_ESPERA_BANCO_MS overrides it).
int LimiteEsperaBancoMs();
// Before opening (or creating) an embedded Firebird database: waits, within
// LimiteEsperaBancoMs, until a trial attachment made on a thread of its own succeeds or fails
// for a reason other than another process holding the database (a missing file passes: the
// caller reports it). Raises EBancoEmUso when the bound passes, EEncerramento when an ending
// signal arrives meanwhile.
void doAguardaBancoLivre(const QString &aBanco, const QString &aUsuario, const QString &aSenha);
// Told once per opening when the database turns out to be held and the wait begins (the
// command line prints it; unset, nothing is said).
void doDefineAvisoEspera(std::function<void(const QString &aAviso)> aAviso);
// A driver text that means "another process has the database open".
bool IsErroBancoEmUso(const QString &aTexto);
// True once this process began to open (or create) a database: from then on a command ends
// only at its safe points.
bool IsBancoIniciado();
// True once a wait for the database had to be abandoned with the client library still
// blocked inside it: the process must then end with _exit, because the library's own exit
// handlers would wait for that same lock.
bool IsClienteTravado();
// Closes every open connection of the process. Also runs at exit (registered after the
// client library's own exit handlers, so it runs before them): a process that ends through
// exit() with connections still open (the display server went away) detaches first.
void doFechaConexoes();
} // namespace Banco

namespace Banco {
// A driver text that means the server cannot be reached or the connection to it went away
// (server stopped or restarted, network down): the next statement may reconnect.
bool IsErroConexaoPerdida(const QString &aTexto);
// A driver text that means a lock wait ended without the lock: the lock time-out passed, a
// deadlock was broken or a concurrent change won the row. The action may be tried again.
bool IsErroBloqueio(const QString &aTexto);
// The longest a statement waits for a row another session holds (10 s;
// VELARIX_TEMPO_BLOQUEIO_MS overrides it). PostgreSQL enforces it with lock_timeout.
int LimiteBloqueioMs();
} // namespace Banco

// The database server cannot be reached: the text says so in Portuguese, naming the server.
class EServidorInacessivel : public EVelarix {
public:
  using EVelarix::EVelarix;
};

// A lock wait ended without the lock (see Banco::IsErroBloqueio).
class EBloqueioBanco : public EVelarix {
public:
  using EVelarix::EVelarix;
};

// Another process (another Velarix) keeps the database and did not release it in time.
class EBancoEmUso : public EVelarix {
public:
  using EVelarix::EVelarix;
};
