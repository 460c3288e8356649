// Invoice totals as the entry form computes them from its items, the form's "ZERAR
// DESCONTOS NOS ITENS" and the checks the form runs before an invoice is written. Shared by
// the entry window and `velarix nfe salvar --calcular`, so both store the same header.
#pragma once

#include "issuing/Calculo.Item.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>

class TTabelaMemoria;

// Header total <- sum of the item column.
#define VELARIX_TOTAIS_NFE(X)                                                                      \
  X(VL_BASE_ICMS, ICMS_VBASE)                                                                      \
  X(VL_ICMS, ICMS_VIMPOSTO)                                                                        \
  X(VL_BASE_ICMS_ST, ICMSST_VBASE)                                                                 \
  X(VL_ICMS_ST, ICMSST_VIMPOSTO)                                                                   \
  X(VL_PRODUTOS, SUB_TOTAL)                                                                        \
  X(VL_FRETE, VL_FRETE)                                                                            \
  X(VL_SEGURO, VL_SEGURO)                                                                          \
  X(VL_OUTRAS, VL_OUTROS)                                                                          \
  X(VL_IPI, IPI_VIMPOSTO)                                                                          \
  X(VL_IPI_DEVOLUCAO, IPI_VDEVOLUCAO)                                                              \
  X(VL_PIS, PIS_VIMPOSTO)                                                                          \
  X(VL_COFINS, COFINS_VIMPOSTO)                                                                    \
  X(VL_APROXI_IMPOSTO, VAPROXI_IMPOSTO)                                                            \
  X(V_ICMS_UF_DEST, V_ICMS_UF_DEST)                                                                \
  X(V_ICMS_UF_REMET, V_ICMS_UF_REMET)                                                              \
  X(IBSCBS_V_IBS_MUN, IBSCBS_V_MUN)                                                                \
  X(IBSCBS_V_DIF_MUN, IBSCBS_V_DIF_MUN)                                                            \
  X(IBSCBS_V_IBS_UF, IBSCBS_V_UF)                                                                  \
  X(IBSCBS_V_DIF_UF, IBSCBS_V_DIF_UF)                                                              \
  X(IBSCBS_V_CBS, IBSCBS_V_FED)                                                                    \
  X(IBSCBS_V_DIF_CBS, IBSCBS_V_DIF_FED)                                                            \
  X(IBSCBS_V_NF_TOTAL, V_ITEM)                                                                     \
  X(IBSCBS_V_BC, IBSCBS_V_BC)                                                                      \
  X(IBSCBS_V_IBS, IBSCBS_V_IBS)                                                                    \
  X(VL_DESCONTO, VL_DESCONTO)

struct TTotaisNfe {
#define VELARIX_ENUM_(h, i) h,
  // The summed totals, then the invoice total (item totals + IPI + returned IPI + ST).
  enum TColuna : int { VELARIX_TOTAIS_NFE(VELARIX_ENUM_) VL_TOTAL_NF, QtdeColunas };
#undef VELARIX_ENUM_

  std::array<double, QtdeColunas> fValores{};
  // VL_DESCONTO is part of the result only when summed with the discount total.
  bool fComDesconto = false;

  double operator[](TColuna aColuna) const { return fValores[aColuna]; }
  static const QString &NomeColuna(TColuna aColuna);
  // The header columns written: every total, VL_DESCONTO only with the discount total.
  void doGravar(const TGravadorColuna &aGravar) const;
};

class TCalculoTotais {
public:
  // The item columns read by the sums: those of VELARIX_TOTAIS_NFE, in its order, then
  // VL_TOTAL.
  static const QStringList &ColunasItem();

  // Sums over aQtdeItens items; aValor(item, index into ColunasItem()) gives one value.
  static TTotaisNfe doCalculaTotalItens(int aQtdeItens,
                                        const std::function<double(int, int)> &aValor,
                                        bool aComDesconto);
  // The same over the visible rows of an item table (missing columns count as 0).
  static TTotaisNfe doCalculaTotalItens(const TTabelaMemoria &aItens, bool aComDesconto);

  // "ZERAR DESCONTOS NOS ITENS" on one item: the discount goes back into its total (the
  // tax bases are not recomputed). Returns the new VL_TOTAL.
  static double doZeraDescontoItem(double aValorTotal, double aValorDesconto) {
    return aValorTotal + aValorDesconto;
  }
};

// What the entry form checks before it writes an invoice.
struct TDadosVerificacaoNfe {
  int IdNatOperacao = 0; // 0 = none chosen
  QString NomeCliente;   // the client field as typed
  QString MeioPagamento; // tPag code
  int TipoNfe = 1;       // 0 entry, 1 exit
  int Finalidade = 1;    // 1 normal, 2 complementary, 3 adjustment, 4 return
  QString Observacao;
  QString NfeReferenciada;
  bool EmissorSimplesNacional = false; // CRT 1 or 4
  QDate DataEmissao;                    // date part of DT_EMISSAO
  QDate PrevisaoEntrega;                // D_PREV_ENTREGA; invalid = none
};

// Raises EVelarix with the first failing check's message, in the form's order.
void doVerificaGravacaoNfe(const TDadosVerificacaoNfe &aDados);
