// Fails on purpose after installing the crash report: velarix-crash-filho PASTA MODO EMPRESA
// MODO: segv, abort, fpe, bus, excecao, desconhecida (a thrown int), thread (SIGSEGV in a
// second thread), ok (ends normally).
#include "core/Helper.Crash.h"
#include "core/Helper.Excecao.h"

#include <QCoreApplication>
#include <QString>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <thread>

// Exported (the program is linked with its symbols exported), so its name shows in the trace.
[[gnu::noinline]] __attribute__((no_sanitize("undefined"))) void doFalhaProposital() {
  volatile int *nulo = nullptr;
  *nulo = 42;
}

namespace {

// A real division by zero (the processor's fault), also in sanitizer builds.
[[gnu::noinline]] __attribute__((no_sanitize("undefined"))) int doFalhaDivisao(int aDivisor) {
  volatile int divisor = aDivisor;
  return 7 / divisor;
}
} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc < 4) return 2;
  const rlimit semCore{0, 0}; // no core files from the tests
  setrlimit(RLIMIT_CORE, &semCore);
  THelperCrash::doInstala(QString::fromLocal8Bit(argv[1]), QString::fromUtf8(argv[3]));
  const QByteArray modo = argv[2];
  if (modo == "segv") doFalhaProposital();
  if (modo == "abort") std::abort();
  if (modo == "fpe") std::printf("%d\n", doFalhaDivisao(0));
  if (modo == "bus") std::raise(SIGBUS);
  if (modo == "excecao") throw EVelarix(QStringLiteral("Falha de teste com acentuação"));
  if (modo == "desconhecida") throw 42;
  if (modo == "thread") {
    std::thread t([] { doFalhaProposital(); });
    t.join();
  }
  return 0;
}
