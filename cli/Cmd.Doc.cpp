// `velarix doc TYPE VALUE [--uf UF]`: checks one document number with the engine's
// validator and prints "OK" or the validator's message.
#include "cli/Comando.h"

#include "engine/docs/Docs.Funcoes.h"

namespace {

// Checks one value with the validator that its type word selects. Each branch of doDoc leaves a
// message that is empty when the value is valid, so a single test at the end decides the output.
// The exit code is 0 for valid, 1 for invalid and 2 for wrong usage.
const char *const kUsoDoc = "Uso: velarix doc TIPO VALOR [--uf UF]\n"
                            "TIPO: cpf, cnpj, ie, gtin, prefixo-gtin, pis, municipio, uf\n";

int doDoc(const QStringList &aArgs) {
  const QStringList posicionais = Posicionais(aArgs, {QStringLiteral("--uf")});
  if (posicionais.size() != 2) {
    Erro() << kUsoDoc;
    return 2;
  }
  const QString tipo = posicionais.at(0).toLower();
  const QString valor = posicionais.at(1);
  // Only the "ie" branch uses the state; the other types ignore the option.
  const QString uf = ValorOpcao(aArgs, QStringLiteral("--uf"));

  QString mensagem;
  if (tipo == QLatin1String("cpf")) {
    mensagem = ValidarCPF(valor);
  } else if (tipo == QLatin1String("cnpj")) {
    mensagem = ValidarCNPJ(valor);
  } else if (tipo == QLatin1String("ie")) {
    mensagem = ValidarIE(valor, uf);
  } else if (tipo == QLatin1String("gtin")) {
    mensagem = ValidarGTIN(valor);
  } else if (tipo == QLatin1String("prefixo-gtin")) {
    mensagem = ValidarPrefixoGTIN(valor);
  } else if (tipo == QLatin1String("pis")) {
    mensagem = ValidarPIS(valor);
  } else if (tipo == QLatin1String("municipio")) {
    mensagem = ValidarMunicipio(valor);
  } else if (tipo == QLatin1String("uf")) {
    // A number is taken as the IBGE code of the state, letters as its initials.
    bool numerico = false;
    // "35" parses and goes to ValidarCodigoUF, which only answers true or false, so the message is
    // built here. "SP" does not parse and goes to ValidarUF, which brings its own message.
    const int codigo = valor.trimmed().toInt(&numerico);
    if (numerico)
      mensagem =
          ValidarCodigoUF(codigo) ? QString() : QStringLiteral("Código da UF inválido: ") + valor;
    else
      mensagem = ValidarUF(valor);
  } else {
    Erro() << "Tipo de documento desconhecido: " << tipo
           << " (use cpf, cnpj, ie, gtin, prefixo-gtin, pis, municipio ou uf)\n";
    return 2;
  }

  if (mensagem.isEmpty()) {
    Saida() << "OK\n";
    return 0;
  }
  // An invalid value is an answer and not a usage error, so it goes to standard output.
  Saida() << mensagem << "\n";
  return 1;
}

} // namespace

VELARIX_COMANDO("doc", "verifica CPF, CNPJ, IE, GTIN, PIS, município ou UF", doDoc);
VELARIX_USO_DE("doc", kUsoDoc);
