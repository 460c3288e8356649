// velarix cep CEP: the postal-code look-up of the registers (ViaCEP, then OpenCEP when
// PARAMETROS/CONSULTAR_SEGUNDO_WS_CEP is on), with the base addresses of String_Conexao.ini
// of the current folder.
#include "cli/Comando.h"

#include "core/Helper.Cep.h"

namespace {
// Turns one positional argument into an address look-up and prints the fields found, one per line.
// The help options are tested first, so they win over a missing CEP. A wrong count of arguments
// prints the help and exits 2, a look-up without a result exits 1 and success exits 0.
void doAjudaCep() {
  Saida() << "Uso: velarix cep CEP\n\n"
             "  Consulta o endereço do CEP (8 dígitos, com ou sem hífen) no ViaCEP e, quando\n"
             "  ele não encontra ou falha e CONSULTAR_SEGUNDO_WS_CEP está ligado, no OpenCEP.\n"
             "  Endereços dos serviços: PARAMETROS/URL_VIACEP e PARAMETROS/URL_OPENCEP.\n";
}

int doCep(const QStringList &aArgs) {
  if (IsOpcao(aArgs, QStringLiteral("--help")) || IsOpcao(aArgs, QStringLiteral("-h"))) {
    doAjudaCep();
    return 0;
  }
  const QStringList pos = Posicionais(aArgs, {});
  if (pos.size() != 1 || pos[0].trimmed().isEmpty()) {
    Erro() << "Informe o CEP !\n";
    doAjudaCep();
    return 2;
  }
  // The typed text goes to the look-up untrimmed, as trimmed() above serves the emptiness test
  // alone. EnderecoOK must be tested before the other fields are used.
  const Cep::TEndereco e = TConsultaCep::doConsultar(pos[0]);
  if (!e.EnderecoOK) {
    Erro() << "CEP \"" << pos[0] << "\" não encontrado !\n";
    return 1;
  }
  Saida() << "CEP: " << e.CEP << "\n"
          << "Logradouro: " << e.Logradouro << "\n"
          << "Bairro: " << e.Bairro << "\n"
          << "Município: " << e.Municipio << "\n"
          << "Código IBGE: " << e.CodigoIBGE << "\n"
          << "UF: " << e.UF << "\n";
  return 0;
}
} // namespace

VELARIX_COMANDO("cep", "consulta o endereço de um CEP (ViaCEP / OpenCEP)", doCep);
VELARIX_AJUDA_PROPRIA("cep");
