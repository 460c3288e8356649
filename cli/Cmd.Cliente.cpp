// velarix cliente importar-xml: the clients of the current emitter taken from the recipients
// of NF-e files, as the client list's "IMPORTAR VIA XML" does.
#include "cli/Comando.h"

#include "core/Helper.Excecao.h"
#include "db/Conexao.Factory.h"
#include "db/DataModule.Dados.h"
#include "registers/Service.Cliente.h"
#include "registers/Service.Emissor.h"

namespace {
// Registers the recipients of NF-e files as clients of one emitter. doComandoCliente picks the
// action; doImportar opens the database, settles the emitter and only then hands over the files.
// Errors of the import come back in the result, while wrong input leaves doImportar as an EVelarix
// that is not caught here.
void doAjuda() {
  Saida() << "Uso: velarix cliente importar-xml ARQUIVO.xml... [--emitente ID]\n\n"
             "  cadastra como clientes do emissor os destinatários das NF-e dos arquivos;\n"
             "  um documento já cadastrado para o emissor conta como duplicado\n"
             "  --emitente  emissor atual (sem ele, o emissor padrão)\n";
}

int doImportar(const QStringList &aArquivos, const QStringList &aArgs) {
  if (aArquivos.isEmpty()) throw EVelarix(QStringLiteral("Informe os arquivos XML !"));
  TdmDados *dados = TdmDados::doCria(TFactoryConexao::New());
  int empresa = 0;
  const QString emitente = ValorOpcao(aArgs, QStringLiteral("--emitente"));
  if (!emitente.isEmpty()) {
    bool ok = false;
    empresa = emitente.toInt(&ok);
    if (!ok || empresa <= 0) throw EVelarix(QStringLiteral("Emissor inválido: %1 !").arg(emitente));
  } else {
    empresa = TServiceEmissor::doEmissorPadrao();
  }
  // A typed ID has already passed this test, so it can only fail for the default emitter.
  if (empresa <= 0) throw EVelarix(QStringLiteral("Emissor não selecionado !"));
  // The current emitter is state shared through TdmDados. A number that is well formed but belongs
  // to no loaded emitter is refused by doLocalizaEmissor, before any file is read.
  dados->fIdEmpresaEmissora = empresa;
  dados->doCarregaEmissores();
  if (!dados->doLocalizaEmissor(empresa)) throw EVelarix(QStringLiteral("Emissor não encontrado !"));
  // Progress goes to the error stream, which leaves the standard output to the final summary.
  const TResultadoImportacao r = TServiceCliente::doImportarXml(aArquivos, empresa, [](const QString &t) {
    Erro() << t << "\n";
    Erro().flush();
  });
  for (const QString &e : r.Erros)
    Erro() << "ERRO: " << e << "\n";
  Saida() << QString(r.Texto()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) << "\n";
  return r.Erros.isEmpty() ? 0 : 1;
}

int doComandoCliente(const QStringList &aArgs) {
  if (aArgs.isEmpty() || IsOpcao(aArgs, QStringLiteral("--help")) || IsOpcao(aArgs, QStringLiteral("-h"))) {
    doAjuda();
    // Both cases print the help, but a call without arguments counts as a failure.
    return aArgs.isEmpty() ? 1 : 0;
  }
  const QStringList pos = Posicionais(aArgs, {QStringLiteral("--emitente")});
  if (pos.value(0) == QStringLiteral("importar-xml")) return doImportar(pos.mid(1), aArgs);
  Erro() << "Ação desconhecida: " << pos.value(0) << "\n";
  doAjuda();
  return 2;
}
} // namespace

VELARIX_COMANDO("cliente", "importa clientes dos destinatários de arquivos XML de NF-e", doComandoCliente);
VELARIX_AJUDA_PROPRIA("cliente");
