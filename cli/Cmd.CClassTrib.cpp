// velarix cclasstrib importar FILE.json | atualizar: writes the CST/cClassTrib reference table
// from an answer of the makers' service saved to a file, or fetches it from the service.
#include "cli/Comando.h"

#include "core/Helper.Excecao.h"
#include "db/Conexao.Factory.h"
#include "db/DataModule.Dados.h"
#include "registers/Service.CstCClassTrib.h"

#include <QFile>

namespace {
void doAjuda() {
  Saida() << "Uso: velarix cclasstrib importar ARQUIVO.json\n"
             "     velarix cclasstrib atualizar\n\n"
             "  importar   grava os registros de um arquivo no formato do serviço\n"
             "             ({\"result\": [...]}) na tabela CST x CClassTrib\n"
             "  atualizar  baixa a tabela do serviço (PARAMETROS/URL_API) e a grava\n";
}

// The file is opened before the connection is made, so a wrong path fails without touching the
// database.
int doImportar(const QString &aArquivo) {
  QFile f(aArquivo);
  if (!f.open(QIODevice::ReadOnly))
    throw EVelarix(QStringLiteral("Arquivo não encontrado: ") + aArquivo);
  // The service call takes no connection, so the shared data module has to exist before it.
  TdmDados::doCria(TFactoryConexao::New());
  const int n = TServiceCstCClassTrib::doAtualizaTabela(f.readAll());
  Saida() << "Importação finalizada !\nRegistros gravados: " << n << "\n";
  return 0;
}

int doAtualizar() {
  TdmDados::doCria(TFactoryConexao::New());
  // The callback prints each progress text at once, since the download and the write can take a
  // while before the final count.
  const int n = TServiceCstCClassTrib::doAtualizarDoServico([](const QString &t) {
    Saida() << t << "\n";
    Saida().flush();
  });
  Saida() << "Importação finalizada !\nRegistros gravados: " << n << "\n";
  return 0;
}

int doComandoCClassTrib(const QStringList &aArgs) {
  // Each action needs its exact number of words: "importar" without a file, or "atualizar" with an
  // extra word, falls through to -1, the answer for no matching action. The lambda reads aPos[0]
  // untested, so it must be called with at least one word.
  return doExecutaAcoes(aArgs, {}, doAjuda, [](const QStringList &aPos) {
    if (aPos[0] == "importar" && aPos.size() == 2) return doImportar(aPos[1]);
    if (aPos[0] == "atualizar" && aPos.size() == 1) return doAtualizar();
    return -1;
  });
}
} // namespace

VELARIX_COMANDO("cclasstrib", "importa ou atualiza a tabela CST x CClassTrib", doComandoCClassTrib);
VELARIX_AJUDA_PROPRIA("cclasstrib");
