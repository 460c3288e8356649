// TImportacaoNfeRecebida: brings a document received from a supplier into the registers of
// the emitter: its issuer into the client register as a supplier, and each item into the
// product register, remembering which of our products stands for the supplier's code
// (TB_PRODUTO_FORNECEDOR) so that the next document of that supplier maps the same code to
// the same product instead of creating it again. An item whose GTIN is already registered is
// mapped to that product.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class TNFe;

struct TResultadoImportacaoRecebida {
  int IdFornecedor = 0;
  bool FornecedorNovo = false;
  int ProdutosNovos = 0;
  int ProdutosMapeados = 0; // items whose code already had a product
  QStringList Itens;        // "supplier code -> our product id" per item
};

class TImportacaoNfeRecebida {
public:
  // Everything in one unit of work on the current connection. aEscolhas maps supplier codes to
  // products of ours the user picked (checked to exist for the emitter); such an item is
  // related to that product instead of creating one, and the choice is remembered.
  static TResultadoImportacaoRecebida doImportar(const TNFe &aNFe, int aIdEmpresa = 0,
                                                 const QMap<QString, int> &aEscolhas = {});
  // Our product for a supplier's code; 0 when not mapped.
  static int IdProdutoDoFornecedor(int aIdEmpresa, const QString &aCnpjFornecedor,
                                   const QString &aCodigo);
  static void doMapear(int aIdEmpresa, const QString &aCnpjFornecedor, const QString &aCodigo,
                       int aIdProduto);
};
