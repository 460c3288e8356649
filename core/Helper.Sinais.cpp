/*
 * Turns SIGTERM, SIGINT and SIGHUP into data read from one signalfd, so the program reacts to them
 * at moments it chooses. The signals have to be blocked first; doInstala and doIniciaVigia see to
 * that when doBloqueia has not run yet. Whoever reads first consumes a signal, be it the
 * event-loop notifier, a safe-point query or the watcher thread, so the first number is kept in
 * the shared gSinal for the others. The remaining code starts a successor program and lets it wait
 * for its predecessor, linked by a process id in the environment.
 */
#include "core/Helper.Sinais.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {
std::atomic<bool> gBloqueados{false};
std::atomic<int> gSinal{0};      // first ending signal taken
std::atomic<int> gAdiamentos{0}; // TAdiaEncerramento alive
std::atomic<int> gPendente{0};   // signal waiting for the end of the deferral
std::atomic<int> gSemAcao{0};    // signal taken while no action was installed
std::atomic<bool> gPontosAtivos{false};
// -1 until doAbreDescritor succeeds; while negative, doLePendentes reports nothing and
// doIniciaVigia starts no thread.
int gFd = -1;
std::function<void(int)> gAcao;

sigset_t Conjunto() {
  sigset_t conjunto;
  sigemptyset(&conjunto);
  for (int sinal : {SIGTERM, SIGINT, SIGHUP})
    sigaddset(&conjunto, sinal);
  return conjunto;
}

// A forked child is another program (or becomes one): it must be endable again.
void doDesbloqueiaNoFilho() {
  const sigset_t conjunto = Conjunto();
  pthread_sigmask(SIG_UNBLOCK, &conjunto, nullptr);
}

// Parks the signal when it cannot act yet: gSemAcao is delivered again by doInstala, gPendente by
// the end of the last deferral. Each holds one number, so a later signal replaces an earlier one.
void doEntrega(int aSinal) {
  if (!gAcao || !QCoreApplication::instance()) {
    gSemAcao = aSinal;
    return;
  }
  if (gAdiamentos.load() > 0) {
    gPendente = aSinal;
    return;
  }
  // Queued: the action never runs inside the code that happened to read the signal.
  QTimer::singleShot(0, QCoreApplication::instance(), [aSinal] {
    if (gAcao) gAcao(aSinal);
  });
}

// Takes every pending ending signal; true when at least one was read.
bool doLePendentes() {
  if (gFd < 0) return false;
  bool leu = false;
  signalfd_siginfo info{};
  while (::read(gFd, &info, sizeof info) == ssize_t(sizeof info)) {
    const int sinal = int(info.ssi_signo);
    int nenhum = 0;
    // Succeeds only while gSinal is 0: SIGINT followed by SIGTERM leaves SIGINT recorded, though
    // both are delivered.
    gSinal.compare_exchange_strong(nenhum, sinal);
    leu = true;
    doEntrega(sinal);
  }
  return leu;
}

void doAbreDescritor() {
  if (gFd >= 0) return;
  const sigset_t conjunto = Conjunto();
  // Non-blocking, so the read loops end when the queue is empty instead of hanging; close-on-exec
  // keeps the descriptor out of started programs.
  gFd = ::signalfd(-1, &conjunto, SFD_NONBLOCK | SFD_CLOEXEC);
}
} // namespace

EEncerramento::EEncerramento(int aSinal)
    : EVelarix(QStringLiteral("Comando interrompido pelo sinal %1.")
                   .arg(THelperSinais::NomeSinal(aSinal))),
      fSinal(aSinal) {}

void THelperSinais::doBloqueia() {
  const sigset_t conjunto = Conjunto();
  pthread_sigmask(SIG_BLOCK, &conjunto, nullptr);
  // The exchange lets only the first call register the fork handler, which cannot be unregistered
  // and would otherwise pile up.
  if (!gBloqueados.exchange(true)) pthread_atfork(nullptr, nullptr, &doDesbloqueiaNoFilho);
  doAbreDescritor();
}

bool THelperSinais::IsBloqueados() {
  return gBloqueados;
}

void THelperSinais::doInstala(std::function<void(int)> aAoReceber) {
  static QSocketNotifier *sNotificador = nullptr;
  if (!gBloqueados) doBloqueia();
  gAcao = std::move(aAoReceber);
  if (gFd >= 0 && !sNotificador) {
    sNotificador = new QSocketNotifier(gFd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(sNotificador, &QSocketNotifier::activated, [] { doLePendentes(); });
  }
  // Must follow the assignment of gAcao, or doEntrega would park the signal again.
  if (const int sinal = gSemAcao.exchange(0)) doEntrega(sinal);
}

bool THelperSinais::IsEncerramentoPedido() {
  doLePendentes();
  return gSinal.load() != 0;
}

int THelperSinais::SinalRecebido() {
  return gSinal.load();
}

QString THelperSinais::NomeSinal(int aSinal) {
  switch (aSinal) {
  case SIGTERM:
    return QStringLiteral("SIGTERM");
  case SIGINT:
    return QStringLiteral("SIGINT");
  case SIGHUP:
    return QStringLiteral("SIGHUP");
  }
  return QStringLiteral("%1").arg(aSinal);
}

void THelperSinais::doAtivaPontosSeguros(bool aAtivo) {
  gPontosAtivos = aAtivo;
}

void THelperSinais::doPontoSeguro() {
  // Returns before reading during a deferral, leaving a signal to be found at a later point. Once
  // recorded, gSinal stays set, so every active safe point outside a deferral throws until
  // doReinicia.
  if (!gPontosAtivos || gAdiamentos.load() > 0) return;
  if (IsEncerramentoPedido()) throw EEncerramento(gSinal.load());
}

void THelperSinais::doIniciaVigia(std::function<bool()> aEncerraJa) {
  if (!gBloqueados) doBloqueia();
  if (gFd < 0) return;
  // aEncerraJa is called on this detached thread, so whatever it reads must be fit for use from
  // several threads.
  std::thread([aEncerraJa = std::move(aEncerraJa)] {
    pollfd espera{gFd, POLLIN, 0};
    for (;;) {
      if (::poll(&espera, 1, -1) < 0 && errno != EINTR) return;
      signalfd_siginfo info{};
      while (::read(gFd, &info, sizeof info) == ssize_t(sizeof info)) {
        const int sinal = int(info.ssi_signo);
        int nenhum = 0;
        gSinal.compare_exchange_strong(nenhum, sinal);
        // Going on is enough to hand over to doPontoSeguro, since gSinal is already set.
        if (gAdiamentos.load() > 0 || !aEncerraJa || !aEncerraJa()) continue;
        const QByteArray texto =
            "velarix: comando interrompido pelo sinal " + NomeSinal(sinal).toLatin1() + ".\n";
        // Direct write and _exit bypass stdio buffers, exit handlers and static destructors while
        // the main thread is still running. SIGTERM (15) gives exit code 143.
        [[maybe_unused]] const ssize_t r = ::write(STDERR_FILENO, texto.constData(), texto.size());
        ::_exit(CodigoSaida(sinal));
      }
    }
  }).detach();
}

THelperSinais::TAdiaEncerramento::TAdiaEncerramento() {
  ++gAdiamentos;
}

THelperSinais::TAdiaEncerramento::~TAdiaEncerramento() {
  // Deferrals nest: with two alive, the first to end leaves the count at 1 and delivers nothing.
  if (--gAdiamentos > 0) return;
  if (const int sinal = gPendente.exchange(0)) doEntrega(sinal);
}

bool THelperSinais::IsAdiado() {
  return gAdiamentos.load() > 0;
}

bool THelperSinais::doIniciaPrograma(const QString &aPrograma, const QStringList &aArgumentos,
                                     const QString &aPasta, QString *aErro) {
  const QByteArray programa = QFile::encodeName(aPrograma);
  std::vector<QByteArray> textos{programa};
  for (const QString &a : aArgumentos)
    textos.push_back(a.toLocal8Bit());
  // Holds pointers into the buffers of textos, which must stay alive and unchanged until
  // posix_spawn returns.
  std::vector<char *> argv;
  for (QByteArray &t : textos)
    argv.push_back(t.data());
  argv.push_back(nullptr);

  const QByteArray aguardar = "VELARIX_AGUARDAR_PID=" + QByteArray::number(qint64(::getpid()));
  std::vector<char *> envp;
  // Drops an inherited entry (the prefix is 21 characters) so the child finds only this process's
  // id.
  for (char **e = environ; e && *e; ++e)
    if (qstrncmp(*e, "VELARIX_AGUARDAR_PID=", 21) != 0) envp.push_back(*e);
  envp.push_back(const_cast<char *>(aguardar.constData()));
  envp.push_back(nullptr);

  posix_spawnattr_t atributos;
  posix_spawnattr_init(&atributos);
  sigset_t vazio;
  sigemptyset(&vazio);
  const sigset_t padrao = Conjunto();
  // A blocked mask and ignored signals survive exec, hence both the empty mask and the reset to
  // default actions. The new session also detaches the child from the terminal's Ctrl+C.
  posix_spawnattr_setsigmask(&atributos, &vazio);
  posix_spawnattr_setsigdefault(&atributos, &padrao);
  posix_spawnattr_setflags(&atributos,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t acoes;
  posix_spawn_file_actions_init(&acoes);
  const QByteArray pasta = QFile::encodeName(aPasta);
  if (!pasta.isEmpty()) posix_spawn_file_actions_addchdir_np(&acoes, pasta.constData());
  pid_t pid = 0;
  // The error number is the return value, not errno.
  const int erro =
      ::posix_spawn(&pid, programa.constData(), &acoes, &atributos, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acoes);
  posix_spawnattr_destroy(&atributos);
  if (erro != 0 && aErro)
    *aErro = QStringLiteral("Não foi possível iniciar %1: %2")
                 .arg(aPrograma, QString::fromLocal8Bit(std::strerror(erro)));
  return erro == 0;
}

namespace {
// Alive and not a zombie (a zombie no longer holds files).
bool IsProcessoVivo(qint64 aPid) {
  // Signal 0 only probes; EPERM means the process exists but belongs to someone else.
  if (::kill(pid_t(aPid), 0) != 0 && errno != EPERM) return false;
  QFile estado(QStringLiteral("/proc/%1/stat").arg(aPid));
  if (!estado.open(QIODevice::ReadOnly)) return true;
  const QByteArray linha = estado.readAll();
  // The program name in parentheses may itself contain spaces or ')', so the last one counts: in
  // "42 (a b) Z 1" it is at 7 and the state at 9.
  const int fim = linha.lastIndexOf(')');
  return fim < 0 || fim + 2 >= linha.size() || linha.at(fim + 2) != 'Z';
}
} // namespace

bool THelperSinais::doAguardaInstanciaAnterior(int aLimiteMs) {
  const qint64 pid = qEnvironmentVariableIntValue("VELARIX_AGUARDAR_PID");
  // Removed before any return, so programs started later do not inherit a stale id.
  qunsetenv("VELARIX_AGUARDAR_PID");
  if (pid <= 0 || pid == ::getpid()) return true;
  timespec inicio{};
  clock_gettime(CLOCK_MONOTONIC, &inicio);
  for (;;) {
    if (!IsProcessoVivo(pid)) return true;
    if (IsEncerramentoPedido()) return false; // ended meanwhile: the caller stops
    timespec agora{};
    clock_gettime(CLOCK_MONOTONIC, &agora);
    // The nanosecond part may be negative: from 10.9 s to 12.1 s gives 2000 - 800 = 1200 ms.
    const qint64 passados =
        (agora.tv_sec - inicio.tv_sec) * 1000 + (agora.tv_nsec - inicio.tv_nsec) / 1000000;
    if (passados >= aLimiteMs) return false;
    ::usleep(50 * 1000);
  }
}

void THelperSinais::doReinicia() {
  // Drains the descriptor first, so an already pending signal does not reappear after the reset.
  doLePendentes();
  gSinal = 0;
  gPendente = 0;
  gSemAcao = 0;
  gPontosAtivos = false;
}
