// A whole invoice as the entry form leaves it: the header with the new-invoice defaults, each
// item with what picking its product copies, every item recalculated from its product (the
// full recalculation of the item window), the header totals summed with the discount total,
// then the form's checks before anything is written. Used by `velarix nfe salvar`; the rows
// are plain column maps (header of TB_NFE, items of TB_NFE_ITEM), written by the same service
// as the window's.
#pragma once

#include "issuing/Calculo.Item.Regras.h"
#include "issuing/Calculo.Totais.h"

#include "db/Conexao.Interfaces.h"

#include <QJsonObject>
#include <QList>
#include <QVariantMap>
#include <functional>

struct TFontesNota {
  // The product row (TB_PRODUTO columns) of an id; false when there is none.
  std::function<bool(int aIdProduto, QVariantMap &aProduto)> fProduto;
  // IBPT and cClassTrib look-ups of the item calculation.
  TFontesCalculo fFontes;
  int fCrt = 3;                  // the emitter's CRT
  double fAliquotaSN = 0;        // the emitter's ALIQUOTA_SN (Simples credit rate)
  bool fPreencheTagsRTC = false; // the emitter fills the IBS/CBS groups
};

class TCalculoNota {
public:
  // Freight index of the item calculation (0 issuer, 1 recipient, 2 third party, 3 none) from
  // the header's TIPOFRETE code ("0", "1", "2", "9").
  static int ModalidadeFrete(const QVariant &aTipoFrete);

  // Recalculates every item from its product and writes the header totals (with the discount
  // total). An item whose ID_PRODUTO has no product fails with the item's number. The
  // product's NCM becomes the item's NCM_TEMP (the approximate tax needs it) unless given.
  static void doCalculaNota(QVariantMap &aCabecalho, QList<QVariantMap> &aItens,
                            const TFontesNota &aFontes);

  // The entry form's save checks over a header row; aNomeCliente is what the client field
  // would show (the client's NOME).
  static void doVerificaGravacao(const QVariantMap &aCabecalho, const QString &aNomeCliente,
                                 int aCrt);

  // The item as the item window leaves it after the product pick: the defaults of a new item
  // row, what picking aProduto copies (TRegrasItemNfe::doCopiaProduto), then every column
  // given in aItem, which wins. The pick's IBS/CBS base is the total of the amounts given.
  static QVariantMap doItemDoProduto(const QVariantMap &aItem, const QVariantMap &aProduto,
                                     const TContextoItemNfe &aContexto);

  // The item window's context for the items of a header (purpose, destination) and emitter.
  static TContextoItemNfe ContextoItem(const QVariantMap &aCabecalho, const TFontesNota &aFontes);

  // The look-ups over the database: the product of the emitter aIdEmpresa by id, the first IBPT
  // row of an NCM in the order of the program's IBPT table (by DESCRICAO), the cClassTrib rule
  // by code.
  static TFontesNota doFontesBanco(const iConexaoPtr &aConexao, int aIdEmpresa, int aCrt,
                                   double aAliquotaSN, bool aPreencheTagsRTC);

  // `velarix nfe salvar`: a new invoice of a JSON file ({"nfe": header, "itens": [...]}) as the
  // entry form would store it. The header takes the new-invoice defaults (aPadroes, from
  // TServiceNfe::doValoresNovaNfe) for every column not given; each item with an ID_PRODUTO
  // takes what the product pick gives (doItemDoProduto). With aCalcular every item is then
  // recalculated and the totals computed, and the form's checks run (the client field shows
  // the NOME of the header's ID_PESSOA). Leaves only table columns in the rows, ready for the
  // insert. Raises the first failure; nothing is written here.
  static void doPreparaGravacao(QJsonObject &aNfe, QList<QJsonObject> &aItens,
                                const QVariantMap &aPadroes, const iConexaoPtr &aConexao,
                                const TFontesNota &aFontes, bool aCalcular);
};
