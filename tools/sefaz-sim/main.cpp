/*
 * Turns option/value pairs into a TSimConfig, lets TSefazSim prepare itself and then stays in its
 * accept loop. Exit code 2 means bad usage and 1 a failed preparation. The word "pronto" is
 * printed after doPreparar has returned, so a parent process can wait for it before it connects.
 */
#include "tools/sefaz-sim/SefazSim.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string PastaDoPrograma() {
  char buf[4096];
  // readlink writes no terminating zero, so the text is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string caminho(buf, (size_t)n);
  return caminho.substr(0, caminho.rfind('/'));
}

int Uso() {
  std::fprintf(stderr,
               "uso: velarix-sefaz-sim --porta N --certificado PEM --chave PEM --ca-clientes PEM"
               " --servicos-saida INI [--estado ARQUIVO] [--esquemas PASTA]\n");
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  // Writing to a socket whose client has gone would otherwise end the process; with the signal
  // ignored, the write fails with EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
  TSimConfig cfg;
  // -1 marks a missing --porta, because 0 passes the range check below.
  cfg.Porta = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return Uso();
    std::string v = argv[++i];
    if (a == "--porta")
      cfg.Porta = std::atoi(v.c_str());
    else if (a == "--certificado")
      cfg.Certificado = v;
    else if (a == "--chave")
      cfg.Chave = v;
    else if (a == "--ca-clientes")
      cfg.CaClientes = v;
    else if (a == "--servicos-saida")
      cfg.ServicosSaida = v;
    else if (a == "--estado")
      cfg.Estado = v;
    else if (a == "--esquemas")
      cfg.Esquemas = v;
    else
      return Uso();
  }
  if (cfg.Porta < 0 || cfg.Porta > 65535 || cfg.Certificado.empty() || cfg.Chave.empty() ||
      cfg.CaClientes.empty() || cfg.ServicosSaida.empty())
    return Uso();
  if (cfg.Esquemas.empty()) {
    // Beside the program, or the shipped resources of an installed package.
    cfg.Esquemas = PastaDoPrograma() + "/Schemas/NFe";
    struct stat info {};
    if (stat(cfg.Esquemas.c_str(), &info) != 0)
      cfg.Esquemas = PastaDoPrograma() + "/../../share/velarix/Schemas/NFe";
  }
  TSefazSim sim(cfg);
  try {
    sim.doPreparar();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("pronto\n");
  // Standard output is buffered when it is a pipe; without the flush a waiting parent would not
  // see the line.
  std::fflush(stdout);
  sim.doExecutar();
  return 0;
}
