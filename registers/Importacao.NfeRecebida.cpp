/*
 * Turns a supplier's invoice into register entries: first the supplier, then a product for each
 * item. doImportar looks for the product in a fixed order: the user's choice, the remembered code,
 * the GTIN, and at last a new product. doMapear stores what was decided and IdProdutoDoFornecedor
 * reads it back, also for later items of the same invoice. The writes are confirmed together at
 * the end, so an exception on the way leaves before doConfirma.
 */
#include "registers/Importacao.NfeRecebida.h"

#include "core/Helper.Excecao.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "engine/model/NFe.Classes.h"
#include "registers/Importacao.ProdutoXml.h"
#include "registers/Service.Cliente.h"
#include "registers/Service.Produto.h"

namespace {
iDatasetPtr Ds() {
  return TFactoryDataset::New()->Connection(dmDados()->fConexao);
}

// "SEM GTIN" is the text an NF-e carries for an item without a barcode. Accepting it would match
// unrelated items to whichever product has that same text stored.
bool IsGtin(const QString &aGtin) {
  const QString g = aGtin.trimmed();
  return !g.isEmpty() && g.toUpper() != QLatin1String("SEM GTIN");
}
} // namespace

int TImportacaoNfeRecebida::IdProdutoDoFornecedor(int aIdEmpresa, const QString &aCnpjFornecedor,
                                                  const QString &aCodigo) {
  // The join drops relations whose product no longer exists, so such a code counts as not mapped.
  // MAX with COALESCE yields one row in every case, with 0 when nothing matches.
  return int(Ds()->Sql(QStringLiteral("SELECT COALESCE(MAX(F.ID_PRODUTO), 0) FROM "
                                      "TB_PRODUTO_FORNECEDOR F JOIN TB_PRODUTO P ON P.ID_PRODUTO = "
                                      "F.ID_PRODUTO WHERE F.ID_EMPRESA = :E AND F.CNPJ_FORNECEDOR "
                                      "= :F AND F.CODIGO_FORNECEDOR = :C"))
                 ->ParamInteger(QStringLiteral("E"), aIdEmpresa)
                 ->ParamString(QStringLiteral("F"), aCnpjFornecedor)
                 ->ParamString(QStringLiteral("C"), aCodigo)
                 ->ToResultInteger());
}

void TImportacaoNfeRecebida::doMapear(int aIdEmpresa, const QString &aCnpjFornecedor,
                                      const QString &aCodigo, int aIdProduto) {
  // Deleting first leaves one product per emitter, supplier and code, whether or not a relation
  // existed. The two statements open no transaction of their own; doImportar calls them inside its
  // own, so a failed insert does not by itself cost the old relation.
  Ds()->Sql(QStringLiteral("DELETE FROM TB_PRODUTO_FORNECEDOR WHERE ID_EMPRESA = :E AND "
                           "CNPJ_FORNECEDOR = :F AND CODIGO_FORNECEDOR = :C"))
      ->ParamInteger(QStringLiteral("E"), aIdEmpresa)
      ->ParamString(QStringLiteral("F"), aCnpjFornecedor)
      ->ParamString(QStringLiteral("C"), aCodigo)
      ->ExecSQL();
  Ds()->Sql(QStringLiteral("INSERT INTO TB_PRODUTO_FORNECEDOR (ID_EMPRESA, CNPJ_FORNECEDOR, "
                           "CODIGO_FORNECEDOR, ID_PRODUTO) VALUES (:E, :F, :C, :P)"))
      ->ParamInteger(QStringLiteral("E"), aIdEmpresa)
      ->ParamString(QStringLiteral("F"), aCnpjFornecedor)
      ->ParamString(QStringLiteral("C"), aCodigo)
      ->ParamInteger(QStringLiteral("P"), aIdProduto)
      ->ExecSQL();
}

TResultadoImportacaoRecebida
TImportacaoNfeRecebida::doImportar(const TNFe &aNFe, int aIdEmpresa,
                                   const QMap<QString, int> &aEscolhas) {
  // Zero or a negative id, including the default argument, selects the current emitter.
  const int empresa = aIdEmpresa > 0 ? aIdEmpresa : TServiceProduto::IdEmpresaAtual();
  const QString fornecedor = aNFe.Emit.CNPJCPF;
  TResultadoImportacaoRecebida r;
  TGuardaTransacao t(dmDados()->fConexao);
  r.IdFornecedor = TServiceCliente::doImportarFornecedor(aNFe, empresa, &r.FornecedorNovo);
  for (int i = 0; i < aNFe.Det.Count(); ++i) {
    const TProd &p = aNFe.Det[i].Prod;
    // If code "A1" appears in two items and is new, the first creates the product and maps it, and
    // the second finds that id here and counts as mapped: one new, one mapped.
    int id = IdProdutoDoFornecedor(empresa, fornecedor, p.cProd);
    // The user's choice wins over a remembered relation. It must belong to this emitter, as an id
    // of another one would tie the code to a foreign product.
    if (aEscolhas.contains(p.cProd)) {
      const int escolhido = aEscolhas.value(p.cProd);
      const bool existe = Ds()->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_PRODUTO WHERE "
                                                   "ID_PRODUTO = :P AND ID_EMPRESA = :E"))
                              ->ParamInteger(QStringLiteral("P"), escolhido)
                              ->ParamInteger(QStringLiteral("E"), empresa)
                              ->ToResultInteger() > 0;
      if (!existe)
        throw EVelarix(QStringLiteral("Produto %1 não cadastrado para o emissor (código do "
                                      "fornecedor %2)")
                           .arg(escolhido)
                           .arg(p.cProd));
      // Writes only when the choice differs from the stored relation; with 7 stored and 7 chosen
      // nothing changes.
      if (id != escolhido) doMapear(empresa, fornecedor, p.cProd, escolhido);
      id = escolhido;
      ++r.ProdutosMapeados;
    } else if (id > 0) {
      ++r.ProdutosMapeados;
    } else {
      if (IsGtin(p.cEAN))
        id = int(Ds()->Sql(QStringLiteral("SELECT COALESCE(MAX(ID_PRODUTO), 0) FROM TB_PRODUTO "
                                          "WHERE ID_EMPRESA = :E AND GTIN = :G"))
                     ->ParamInteger(QStringLiteral("E"), empresa)
                     ->ParamString(QStringLiteral("G"), p.cEAN.trimmed())
                     ->ToResultInteger());
      if (id > 0) {
        ++r.ProdutosMapeados;
      } else {
        // Our own code for the new product: its id, so it never collides with a supplier's.
        const qlonglong proximo =
            Ds()->Sql(QStringLiteral("SELECT COALESCE(MAX(ID_PRODUTO), 0) FROM TB_PRODUTO"))
                ->ToResultInteger() +
            1;
        id = int(TImportacaoProdutoXml::doInserirItem(aNFe, i, empresa, QString::number(proximo)));
        ++r.ProdutosNovos;
      }
      // Reached for a GTIN match as well as for a new product, so the next invoice finds the code
      // directly, without depending on the GTIN.
      doMapear(empresa, fornecedor, p.cProd, id);
    }
    r.Itens << QStringLiteral("%1 -> %2").arg(p.cProd).arg(id);
  }
  // A choice for a code that no item has is an error rather than being ignored. The check comes
  // before doConfirma, so nothing of the import is confirmed in that case.
  for (auto it = aEscolhas.constBegin(); it != aEscolhas.constEnd(); ++it) {
    bool usado = false;
    for (int i = 0; i < aNFe.Det.Count() && !usado; ++i)
      usado = aNFe.Det[i].Prod.cProd == it.key();
    if (!usado)
      throw EVelarix(
          QStringLiteral("O código %1 não está entre os itens desta NF-e").arg(it.key()));
  }
  t.doConfirma();
  return r;
}
