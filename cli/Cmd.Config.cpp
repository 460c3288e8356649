// velarix config get SECTION KEY [--default D] [--show-secret]
// velarix config set SECTION KEY VALUE
// Acts on String_Conexao.ini of the current folder. Secrets are written encrypted and
// printed in clear only when asked.
#include "cli/Comando.h"

#include "core/Helper.Ini.h"

namespace {
const char *const kUsoConfig =
    "Uso: velarix config get SECAO CHAVE [--default VALOR] [--show-secret]\n"
    "     velarix config set SECAO CHAVE VALOR\n";

int doConfig(const QStringList &aArgs) {
  const QStringList pos = Posicionais(aArgs, {"--default"});
  if (pos.size() >= 3 && pos[0] == "get") {
    const QString padrao = ValorOpcao(aArgs, "--default");
    if (THelperIni::IsChaveSecreta(pos[1], pos[2]) && !IsOpcao(aArgs, "--show-secret")) {
      const QString bruto = THelperIni::doLeStringBruta(pos[1], pos[2], padrao);
      Saida() << (bruto.isEmpty() ? QString() : QStringLiteral("********")) << "\n";
      Erro() << "Valor protegido: use --show-secret para exibi-lo.\n";
      return 0;
    }
    Saida() << THelperIni::doLeString(pos[1], pos[2], padrao) << "\n";
    return 0;
  }
  // The three words after "set" are taken as they are: a value may begin with "-" ("-03:00",
  // "-1") without being taken for an option.
  if (aArgs.size() == 4 && aArgs[0] == "set") {
    THelperIni::doGravaString(aArgs[1], aArgs[2], aArgs[3]);
    return 0;
  }
  Erro() << kUsoConfig;
  return 2;
}
} // namespace

VELARIX_COMANDO("config", "lê ou grava um valor de String_Conexao.ini da pasta atual", doConfig);
VELARIX_USO_DE("config", kUsoConfig);
