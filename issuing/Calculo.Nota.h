// A whole invoice recalculated as the entry form leaves it: every item recalculated from its
// product (the full recalculation of the item window), the header totals summed with the
// discount total, then the form's checks before anything is written. Used by
// `velarix nfe salvar --calcular`; the rows are plain column maps (header of TB_NFE, items of
// TB_NFE_ITEM), so the command can write them with the same services as the window.
#pragma once

#include "issuing/Calculo.Item.h"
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

  // The look-ups over the database: the product by id, the first IBPT row of an NCM in the
  // order of the program's IBPT table (by DESCRICAO), the cClassTrib rule by code.
  static TFontesNota doFontesBanco(const iConexaoPtr &aConexao, int aCrt, bool aPreencheTagsRTC);

  // `velarix nfe salvar --calcular`: recalculates the invoice of a JSON file ({"nfe": header,
  // "itens": [...]}) as the entry form would, runs the form's checks (the client field shows
  // the NOME of the header's ID_PESSOA) and leaves only table columns in the rows, ready for
  // the insert. Raises the first check that fails; nothing is written here.
  static void doPreparaGravacao(QJsonObject &aNfe, QList<QJsonObject> &aItens,
                                const iConexaoPtr &aConexao, int aCrt, bool aPreencheTagsRTC);
};
