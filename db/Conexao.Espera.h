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

// Another process (another Velarix) keeps the database and did not release it in time.
class EBancoEmUso : public EVelarix {
public:
  using EVelarix::EVelarix;
};
