// velarix ibpt importar FILE.csv | baixar: replaces the IBPT table from a published file, or
// downloads the installation's state file from the update server first. Same reader and
// rules as the download window: skipped lines are reported, fewer than 1,000 records or any
// failing row leave the old table whole.
#include "cli/Comando.h"

#include "db/Conexao.Factory.h"
#include "db/DataModule.Dados.h"
#include "registers/Service.Ibpt.h"

#include <QElapsedTimer>

namespace {
void doAjuda() {
  Saida() << "Uso: velarix ibpt importar ARQUIVO.csv\n"
             "     velarix ibpt baixar\n\n"
             "  importar  substitui a tabela IBPT pelos registros do arquivo publicado\n"
             "            (separado por \";\", 13 colunas); mostra as linhas ignoradas,\n"
             "            os registros importados e o tempo\n"
             "  baixar    baixa o arquivo da UF da instalação (PARAMETROS/"
          << TServiceIbpt::CHAVE_UF
          << ")\n"
             "            do servidor de atualização (PARAMETROS/URL_ATUALIZACAO) e o importa\n";
}

TAcompanhamentoIbpt Acompanhamento() {
  TAcompanhamentoIbpt a;
  a.Log = [](const QString &t) {
    Saida() << t << "\n";
    Saida().flush();
  };
  return a;
}

int doImportar(const QString &aArquivo) {
  TdmDados::doCria(TFactoryConexao::New());
  QElapsedTimer relogio;
  relogio.start();
  const int linhas = TServiceIbpt::doImportarArquivo(aArquivo, Acompanhamento());
  Saida() << "Registros importados: " << linhas << "\n"
          << "Tempo: " << relogio.elapsed() << " ms\n";
  return 0;
}

int doBaixar() {
  TdmDados::doCria(TFactoryConexao::New());
  QElapsedTimer relogio;
  relogio.start();
  const QString arquivo = TServiceIbpt::doBaixarArquivo({}, [](const QString &t) {
    Saida() << t << "\n";
    Saida().flush();
  });
  const int linhas = TServiceIbpt::doImportarArquivo(arquivo, Acompanhamento());
  Saida() << "Registros importados: " << linhas << "\n"
          << "Tempo: " << relogio.elapsed() << " ms\n";
  return 0;
}

int doComandoIbpt(const QStringList &aArgs) {
  return doExecutaAcoes(aArgs, {}, doAjuda, [](const QStringList &aPos) {
    if (aPos[0] == "importar" && aPos.size() == 2) return doImportar(aPos[1]);
    if (aPos[0] == "baixar" && aPos.size() == 1) return doBaixar();
    return -1;
  });
}
} // namespace

VELARIX_COMANDO("ibpt", "importa (importar) ou baixa (baixar) a tabela IBPT", doComandoIbpt);
VELARIX_AJUDA_PROPRIA("ibpt");
