// velarix produto importar-xml | exportar | importar-planilha: the bulk actions of the
// product list. XML items and spreadsheet rows go through the same services as the window.
#include "cli/Cadastro.Registros.h"
#include "cli/Comando.h"

#include "core/Helper.Excecao.h"
#include "db/Conexao.Factory.h"
#include "db/DataModule.Dados.h"
#include "db/Tabela.Memoria.h"
#include "registers/Importacao.ProdutoXml.h"
#include "registers/Planilha.Produto.h"
#include "registers/Service.Emissor.h"
#include "registers/Service.Produto.h"

namespace {
void doAjuda() {
  Saida()
      << "Uso: velarix produto importar-xml ARQUIVO.xml... [--emitente ID]\n"
         "     velarix produto exportar ARQUIVO.xlsx [--emitente ID]\n"
         "     velarix produto importar-planilha ARQUIVO.xls|ARQUIVO.xlsx\n\n"
         "  importar-xml       cadastra os itens de NF-e (XML) para o emissor; itens já\n"
         "                     cadastrados (GTIN, código ou descrição) contam como duplicados\n"
         "  exportar           grava os produtos do emissor em planilha .xlsx (21 colunas)\n"
         "  importar-planilha  atualiza CST, CClassTrib e alíquotas da reforma a partir de uma\n"
         "                     planilha no layout exportado; qualquer erro não grava nada\n"
         "  --emitente ID      emissor (ID_EMPRESA); sem ele, o emissor padrão (ou o primeiro)\n";
}

// Opens the database and positions the emitter list on the chosen (or first) emitter.
int doPreparaEmissor(const QStringList &aArgs) {
  // The data module must exist before anything else here runs: the emitter list, the connection
  // and the current emitter that later calls read all live in it.
  TdmDados *d = TdmDados::doCria(TFactoryConexao::New());
  d->doCarregaEmissores();
  const QString opcao = ValorOpcao(aArgs, "--emitente");
  if (!opcao.isEmpty()) {
    bool ok = false;
    const int id = opcao.toInt(&ok);
    // The lookup runs only when the text converted to a number, so "abc" and an unknown ID end in
    // the same error. A successful lookup leaves the list standing on that emitter's row.
    if (!ok || !d->doLocalizaEmissor(id))
      throw EVelarix(QStringLiteral("Emissor não encontrado: ") + opcao);
  } else {
    // An empty list is refused before any positioning, because the ID read further down needs a
    // current row.
    if (d->cdsEmissores->IsVazia()) throw EVelarix(QStringLiteral("Nenhum emissor cadastrado !"));
    // The default emitter, or the first one.
    if (!d->doLocalizaEmissor(TServiceEmissor::doEmissorPadrao(d->fConexao)))
      d->cdsEmissores->First();
  }
  // Reads the row the cursor stands on, so each path above must have positioned it or thrown. The
  // ID is stored in the data module as well as returned, because doExportar ignores the return
  // value and passes no emitter to its query.
  d->fIdEmpresaEmissora = d->cdsEmissores->FieldByName("ID_EMPRESA")->AsInteger();
  return d->fIdEmpresaEmissora;
}

// Hands all files to the importer in one call, with the emitter as an explicit argument. The
// totals are printed even when some files failed, and one entry in r.Erros is enough for exit code
// 1.
int doImportarXml(const QStringList &aArquivos, const QStringList &aArgs) {
  const int empresa = doPreparaEmissor(aArgs);
  TAcompanhamentoImportacaoXml a;
  a.Erro = [](const QString &arquivo, const QString &erro) {
    Erro() << "ERRO em " << arquivo << ": " << erro << "\n";
  };
  const TResultadoImportacaoXml r =
      TImportacaoProdutoXml::doImportarArquivos(aArquivos, empresa, a);
  Saida() << "XML(s) Lido(s): " << r.Arquivos << "\n"
          << "Registro(s) inserido(s): " << r.Inseridos << "\n"
          << "Registro(s) duplicado(s): " << r.Duplicados << "\n";
  return r.Erros.isEmpty() ? 0 : 1;
}

int doExportar(const QString &aArquivo, const QStringList &aArgs) {
  // Called for its effect on the data module: doConsultar below receives only a search text and a
  // table, so the emitter has to be set first.
  doPreparaEmissor(aArgs);
  TTabelaMemoria t;
  // An empty search text goes in, and the table it fills serves both as the source of the
  // spreadsheet and for the product count printed at the end.
  TServiceProduto::doConsultar(QString(), &t);
  TPlanilhaProduto::doExportar(aArquivo, &t);
  Saida() << "Exportado com sucesso !\nCaminho: " << aArquivo << "\nProdutos: " << t.RecordCount()
          << "\n";
  return 0;
}

// Sets up only the data module and its connection. No emitter is located, unlike in the other two
// actions.
int doImportarPlanilha(const QString &aArquivo) {
  TdmDados::doCria(TFactoryConexao::New());
  const int n = TPlanilhaProduto::doImportar(aArquivo);
  Saida() << "Foram atualizados " << n << " registros.\n";
  return 0;
}

// Picks the action by its name together with the number of positional arguments, and yields -1
// when no pair fits. For "importar-xml a.xml b.xml", aPos has three entries and mid(1) passes on
// the two file names. The list must hold at least one entry, since aPos[0] is read without a
// check.
int doComandoProduto(const QStringList &aArgs) {
  return doExecutaAcoes(aArgs, {"--emitente"}, doAjuda, [&aArgs](const QStringList &aPos) {
    if (aPos[0] == "importar-xml" && aPos.size() >= 2) return doImportarXml(aPos.mid(1), aArgs);
    if (aPos[0] == "exportar" && aPos.size() == 2) return doExportar(aPos[1], aArgs);
    if (aPos[0] == "importar-planilha" && aPos.size() == 2) return doImportarPlanilha(aPos[1]);
    return -1;
  });
}
// "produto" in `velarix cadastro`: the list search, the new-row defaults and the save checks
// of the product windows, for the emitter of the command.
TRegistroCadastro Produto() {
  TRegistroCadastro r;
  r.Nome = QStringLiteral("produto");
  r.Tabela = QStringLiteral("TB_PRODUTO");
  r.Chave = QStringLiteral("ID_PRODUTO");
  r.Regra = TRegraChave::rcProximoNumero;
  r.ColunasLista = {"ID_PRODUTO",
                    "CODIGO",
                    "DESCRICAO",
                    "UND",
                    "NCM",
                    "VENDA_CFOP_DENTRO",
                    "CST",
                    "REF_CST",
                    "REF_CCLASSTRIB",
                    "REF_ALIQ_IBS_UF",
                    "REF_ALIQ_CBS"};
  // Puts the emitter of the command into the data module, as doPreparaEmissor does for the other
  // command. The callbacks below capture this lambda by value because they live on in the returned
  // record after this function has ended; a reference would dangle.
  const auto emissor = [](const TContextoCadastro &x) {
    dmDados()->fIdEmpresaEmissora = x.IdEmpresa;
    dmDados()->doLocalizaEmissor(x.IdEmpresa);
  };
  r.Listar = [emissor](const QString &b, TTabelaMemoria *c, const TContextoCadastro &x) {
    // Must come before the query, which is given no emitter of its own.
    emissor(x);
    TServiceProduto::doConsultar(b, c);
  };
  r.CarregaCampos = [](TTabelaMemoria *c) {
    TServiceCadastro::doCarregaCampos(QStringLiteral("TB_PRODUTO"), QStringLiteral("ID_PRODUTO"),
                                      c);
  };
  r.CarregaPorChave = [](const QVariant &k, TTabelaMemoria *c) {
    TServiceProduto::doConsultarPorId(k.toInt(), c);
  };
  r.Novo = [emissor](TTabelaMemoria *c, const TContextoCadastro &x) {
    emissor(x);
    TServiceProduto::doValoresPadrao(c);
  };
  r.Gravar = [emissor](TTabelaMemoria *c, const TContextoCadastro &x) {
    emissor(x);
    // The emitter ID is passed only for a row being inserted: with emitter 7, a new product is
    // saved with 7 and an edited one with 0.
    TServiceProduto::doGravar(c, c->IsInserindo() ? x.IdEmpresa : 0);
    return QStringList();
  };
  r.Excluir = [](const QVariant &k, const TContextoCadastro &) {
    TServiceProduto::doExcluir(k.toInt());
  };
  return r;
}
} // namespace

VELARIX_CADASTRO(Produto);

VELARIX_COMANDO("produto", "importa produtos de XML e exporta/importa a planilha da reforma",
                doComandoProduto);
VELARIX_AJUDA_PROPRIA("produto");
