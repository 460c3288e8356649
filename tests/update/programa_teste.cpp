// A program file for the updater tests: carries the version note every Velarix program
// file has and prints its version for --version.
#include <cstdio>
#include <cstring>

extern "C" __attribute__((used)) const char VELARIX_NOTA_VERSAO[] = "VELARIX-VERSAO:" VERSAO "\0";

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0)
    std::printf("%s\n", VELARIX_NOTA_VERSAO + std::strlen("VELARIX-VERSAO:"));
  return 0;
}
