#include "core/Helper.Sinais.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int gPar[2] = {-1, -1};

void doAoSinal(int aSinal) {
  const unsigned char byte = static_cast<unsigned char>(aSinal);
  const int salvo = errno;
  [[maybe_unused]] const ssize_t r = ::write(gPar[0], &byte, 1);
  errno = salvo;
}
} // namespace

void THelperSinais::doInstala(std::function<void(int)> aAoReceber) {
  static std::function<void(int)> sAcao;
  static QSocketNotifier *sNotificador = nullptr;
  sAcao = std::move(aAoReceber);
  if (gPar[0] < 0) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gPar) != 0) return;
    sNotificador = new QSocketNotifier(gPar[1], QSocketNotifier::Read);
    QObject::connect(sNotificador, &QSocketNotifier::activated, [] {
      unsigned char byte = 0;
      if (::read(gPar[1], &byte, 1) == 1 && sAcao) sAcao(byte);
    });
  }
  struct sigaction acao {};
  acao.sa_handler = &doAoSinal;
  sigemptyset(&acao.sa_mask);
  acao.sa_flags = SA_RESTART;
  for (int sinal : {SIGTERM, SIGINT, SIGHUP})
    sigaction(sinal, &acao, nullptr);
}
