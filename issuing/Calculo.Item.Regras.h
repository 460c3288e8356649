// The rules of the item entry window that are not widgets: which tax groups an item's code
// shows, what picking a product copies into the item, the defaults of a new item row, the
// checks before the item is accepted, and the bridge that runs a calculation trigger on a
// row of the item table. The window binds its editors to the row and calls these; the
// calculation itself is TCalculoItem's.
#pragma once

#include "issuing/Calculo.Item.h"

#include <QString>
#include <QVariant>

class TTabelaMemoria;

// Groups of the item window, each shown or hidden by the item's codes.
struct TGruposItem {
  bool IcmsProprio = false;     // "ICMS Próprio" (normal regime)
  bool IcmsSTNormal = false;    // "ICMS Substituição Tributária" (normal regime)
  bool DevolucaoIpi = false;    // "Destaque de IPI na Devolução"
  bool CreditoSimples = false;  // "Créditos ICMS Simples Nacional"
  bool IcmsSTSimples = false;   // "ICMS Substituição Tributária" (Simples)
  bool Csosn900 = false;        // "Destaque Imposto ( CSOSN 900 )"
  bool ValoresEditaveis = false; // tax value fields typed by the operator
};

// The invoice an item window works for.
struct TContextoItemNfe {
  int Finalidade = 0; // 0 normal, 1 complementary, 2 adjustment, 3 return
  int Destino = 0;    // 0 inside the state, 1 other state, 2 abroad
  int Crt = 3;        // the emitter's CRT
  double AliquotaSN = 0;          // the emitter's ALIQUOTA_SN
  bool PreencheTagsRTC = false;   // the emitter fills the IBS/CBS groups
  bool IsSimplesNacional() const { return Crt == 1 || Crt == 4; }
};

class TRegrasItemNfe {
public:
  // Pages by regime: "Simples Nacional" for CRT 1 or 4, "Regime Normal" and "Partilha de
  // ICMS" otherwise.
  static bool IsPaginaSimples(int aCrt) { return aCrt == 1 || aCrt == 4; }

  // The ICMS code a return item starts with: CSOSN 900 on the Simples page, else CST 90.
  static QString CodigoDevolucao(int aCrt) { return IsPaginaSimples(aCrt) ? "900" : "90"; }

  // Groups after the code aCodigo was chosen; with no code the groups keep aAtual.
  static TGruposItem doGrupos(const TContextoItemNfe &aContexto, const QString &aCodigo,
                              const TGruposItem &aAtual = {});

  // A new row of the item table: the header's key, the next item number, the defaults and 0
  // in every amount, rate and tax column.
  static void doValoresNovoItem(TTabelaMemoria *aItens, int aIdEmpresa, int aNumero, int aSerie,
                                const QString &aAmbiente);
  // The same defaults (IND_DOACAO, quantities, partition share and the zeros) through aGravar,
  // without the key columns.
  static void doValoresNovoItem(const TGravadorColuna &aGravar);

  // What picking a product copies into the item (aProduto reads the TB_PRODUTO row). Returns
  // whether the Simples credit group is to be shown (Simples emitter, CSOSN 101 or 201).
  static bool doCopiaProduto(const TLeitorColuna &aProduto, const TLeitorColuna &aItem,
                             const TGravadorColuna &aGravar, const TContextoItemNfe &aContexto);

  // The item window's checks, in its order; raises EVelarix with the first failing message.
  static void doVerificaGravacao(const TLeitorColuna &aItem, const TContextoItemNfe &aContexto);

  // The product columns of the calculation from a product row.
  static TProdutoCalculo ProdutoCalculo(const TLeitorColuna &aProduto);

  // Runs one trigger on the current row of aItens (inserting or editing): the row is read,
  // calculated and the written columns put back. Errors are raised.
  static void doExecutaGatilho(TTabelaMemoria *aItens, const TProdutoCalculo &aProduto,
                               const TContextoCalculo &aContexto, const TFontesCalculo &aFontes,
                               TGatilhoCalculo aGatilho, const QString &aBaseIpiDigitada = {});

  // The IBPT rows of an in-memory table in its order (the first row of a code wins).
  static void doCarregaIbpt(const TTabelaMemoria &aIbpt, TTabelaIbptCalculo &aTabela);
};
