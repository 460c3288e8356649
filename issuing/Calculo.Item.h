// Item tax calculation of an invoice line: the amounts, every base and tax (ICMS with
// reduction and deferral, ST, Simples Nacional credit, FCP, IPI, PIS, COFINS), DIFAL with
// single and double base, retained ST, the approximate tax of the IBPT table and the
// IBS/CBS groups with reduction and deferral, plus the full recalculation and the field
// triggers of the item window.
//
// Plain code over a plain record: TItemCalculo holds the item columns the calculation reads
// and writes (numbers as double, two texts), filled from and written back to whatever holds
// the row (the item window's in-memory table, a JSON object of `velarix item calcular`).
// Each result is computed with one of the two money roundings of THelperSystem: truncation
// (T) and ABNT rounding (R), both to two decimals. Nothing here touches the database: the
// IBPT row and the cClassTrib rule come through the look-ups of TFontesCalculo.
#pragma once

#include <QHash>
#include <QString>
#include <QVariant>
#include <array>
#include <bitset>
#include <functional>
#include <optional>

// Numeric columns of TB_NFE_ITEM the calculation reads or writes.
#define VELARIX_COLUNAS_CALCULO_ITEM(X)                                                            \
  X(QUANTIDADE)                                                                                    \
  X(VL_UNITARIO)                                                                                   \
  X(VL_DESCONTO)                                                                                   \
  X(VL_FRETE)                                                                                      \
  X(VL_SEGURO)                                                                                     \
  X(VL_OUTROS)                                                                                     \
  X(SUB_TOTAL)                                                                                     \
  X(VL_TOTAL)                                                                                      \
  X(ICMS_ALIQUOTA)                                                                                 \
  X(REDUCAO_BC_ICMS)                                                                               \
  X(ALIQUOTA_ICMS_DIFERIMENTO)                                                                     \
  X(INCIDE_IPI_NO_ICMS)                                                                            \
  X(ICMS_VBASE)                                                                                    \
  X(ICMS_VIMPOSTO)                                                                                 \
  X(VIMPOSTO_ICMS_DIFERIMENTO)                                                                     \
  X(SN_ALIQCREDITO)                                                                                \
  X(SN_VBASE)                                                                                      \
  X(SN_VCREDITO)                                                                                   \
  X(ICMSST_ALIQUOTA)                                                                               \
  X(ICMSST_MVA)                                                                                    \
  X(REDUCAO_BC_ICMS_ST)                                                                            \
  X(ICMSST_VBASE)                                                                                  \
  X(ICMSST_VIMPOSTO)                                                                               \
  X(FCP_ALIQUOTA)                                                                                  \
  X(FCP_VBASE)                                                                                     \
  X(FCP_VIMPOSTO)                                                                                  \
  X(IPI_ALIQUOTA)                                                                                  \
  X(IPI_VBASE)                                                                                     \
  X(IPI_VIMPOSTO)                                                                                  \
  X(PIS_ALIQUOTA)                                                                                  \
  X(PIS_VBASE)                                                                                     \
  X(PIS_VIMPOSTO)                                                                                  \
  X(COFINS_ALIQUOTA)                                                                               \
  X(COFINS_VBASE)                                                                                  \
  X(COFINS_VIMPOSTO)                                                                               \
  X(V_BC_UF_DEST)                                                                                  \
  X(P_ICMS_UF_DEST)                                                                                \
  X(P_ICMS_INTER)                                                                                  \
  X(P_ICMS_INTER_PART)                                                                             \
  X(V_ICMS_UF_DEST)                                                                                \
  X(V_ICMS_UF_REMET)                                                                               \
  X(ICMSSTRET_ALIQUOTA)                                                                            \
  X(ICMSST_RETVALOR_BASE)                                                                          \
  X(ICMSSTRET_RETIDO_ANTERIORMENTE)                                                                \
  X(ICMSSTRET_SUBSTITUTO)                                                                          \
  X(ORIGEM)                                                                                        \
  X(VAPROXI_IMPOSTO)                                                                               \
  X(IBSCBS_V_BC)                                                                                   \
  X(IBSCBS_P_MUN)                                                                                  \
  X(IBSCBS_P_RED_MUN)                                                                              \
  X(IBSCBS_P_DIF_MUN)                                                                              \
  X(IBSCBS_P_ALIQ_EFET_MUN)                                                                        \
  X(IBSCBS_V_MUN)                                                                                  \
  X(IBSCBS_V_DIF_MUN)                                                                              \
  X(IBSCBS_P_UF)                                                                                   \
  X(IBSCBS_P_RED_UF)                                                                               \
  X(IBSCBS_P_DIF_UF)                                                                               \
  X(IBSCBS_P_ALIQ_EFET_UF)                                                                         \
  X(IBSCBS_V_UF)                                                                                   \
  X(IBSCBS_V_DIF_UF)                                                                               \
  X(IBSCBS_P_FED)                                                                                  \
  X(IBSCBS_P_RED_FED)                                                                              \
  X(IBSCBS_P_DIF_FED)                                                                              \
  X(IBSCBS_P_ALIQ_EFET_FED)                                                                        \
  X(IBSCBS_V_FED)                                                                                  \
  X(IBSCBS_V_DIF_FED)                                                                              \
  X(IBSCBS_V_IBS)                                                                                  \
  X(V_ITEM)

// Product columns (TB_PRODUTO) the calculation reads.
#define VELARIX_COLUNAS_CALCULO_PRODUTO(X)                                                         \
  X(ICMS_BASE)                                                                                     \
  X(PIS_BASE)                                                                                      \
  X(COFINS_BASE)                                                                                   \
  X(IPI_BASE)                                                                                      \
  X(ICMSST_BASE)                                                                                   \
  X(ICMSST_RETVALOR_BASE)                                                                          \
  X(ICMSST_RETIDO_ANTERIORMENTE)                                                                   \
  X(ICMSST_SUBSTITUTO)

// Reads one column of a row by name; an invalid QVariant (missing column, null) counts as 0
// or an empty text. Raising from it is how a reader reports a wrong type.
using TLeitorColuna = std::function<QVariant(const QString &aColuna)>;
// Writes one column of a row by name.
using TGravadorColuna = std::function<void(const QString &aColuna, const QVariant &aValor)>;

struct TItemCalculo {
#define VELARIX_ENUM_(c) c,
  enum TColuna : int { VELARIX_COLUNAS_CALCULO_ITEM(VELARIX_ENUM_) QtdeColunas };
#undef VELARIX_ENUM_

  std::array<double, QtdeColunas> fValores{};
  // Columns written by the calculation since the record was read (the ones to hand back).
  std::bitset<QtdeColunas> fGravadas;
  // The product's NCM; known only after the product was picked in the item window.
  QString NCM_TEMP;
  QString CCLASSTRIB;

  double operator[](TColuna aColuna) const { return fValores[aColuna]; }
  void doGrava(TColuna aColuna, double aValor) {
    fValores[aColuna] = aValor;
    fGravadas.set(aColuna);
  }
  // Sets an input without marking it as a result (tests, the window's bindings).
  void doDefine(TColuna aColuna, double aValor) { fValores[aColuna] = aValor; }

  static const QString &NomeColuna(TColuna aColuna);
  static std::optional<TColuna> ColunaPorNome(const QString &aNome);

  // Every column above read through aLer; the written marks are cleared.
  void doLer(const TLeitorColuna &aLer);
  // The columns written by the calculation, through aGravar (as doubles).
  void doGravarResultados(const TGravadorColuna &aGravar) const;
};

struct TProdutoCalculo {
#define VELARIX_CAMPO_(c) double c = 0;
  VELARIX_COLUNAS_CALCULO_PRODUTO(VELARIX_CAMPO_)
#undef VELARIX_CAMPO_

  static QStringList Colunas();
  void doLer(const TLeitorColuna &aLer);
};

// The invoice the item belongs to, set by the caller before any calculation.
struct TContextoCalculo {
  int fFinalidadeNotaFiscal = 0; // 0 normal, 1 complementary, 2 adjustment, 3 return
  int fModalidadeFrete = 0;      // 0 issuer, 1 recipient, 2 third party, 3 no freight
  int fEnquadramentoEmpresa = 0; // emitter's CRT - 1
  bool fPreencheTagsRTC = false; // the emitter fills the IBS/CBS groups

  bool IsSimplesNacional() const { return fEnquadramentoEmpresa == 0 || fEnquadramentoEmpresa == 3; }
  bool IsComplementar() const { return fFinalidadeNotaFiscal == 1; }
  bool IsDevolucao() const { return fFinalidadeNotaFiscal == 3; }
};

// Rates of one IBPT row.
struct TAliquotasIbpt {
  double ALIQ_NACIONAL = 0;
  double ALIQ_IMPORTADO = 0;
  double ALIQ_ESTADUAL = 0;
  double ALIQ_MUNICIPAL = 0;
};

// IBPT rows by code; the first row of a code wins, whatever its EXTIPI and TIPO.
class TTabelaIbptCalculo {
public:
  void doAdiciona(const QString &aCodigo, const TAliquotasIbpt &aAliquotas);
  const TAliquotasIbpt *doLocaliza(const QString &aCodigo) const;
  bool IsVazia() const { return fLinhas.isEmpty(); }

private:
  QHash<QString, TAliquotasIbpt> fLinhas;
};

// Where the calculation looks up what is not on the item row. An unset look-up finds nothing.
struct TFontesCalculo {
  // IBPT rates for an NCM, or none.
  std::function<const TAliquotasIbpt *(const QString &aNcm)> fLocalizaIbpt;
  // IND_GIBS_CBS of the cClassTrib rule row, or none when the code has no row.
  std::function<std::optional<int>(const QString &aCClassTrib)> fIndicadorIbsCbs;
};

// Which field was left (or button pressed) in the item window: each runs its calculation.
enum class TGatilhoCalculo {
  gcValores,          // quantity, unit value, discount, insurance, freight, other costs,
                      // IBS/CBS base, item value, IBS value, CBS value, CBS deferred value
  gcIcms,             // ICMS base, rate, reduction, deferral (normal regime); the IPI box
  gcIcmsCsosn900,     // ICMS base, rate, reduction of the CSOSN 900 group
  gcIcmsST,           // any ST field in either regime's group
  gcCreditoSimples,   // Simples credit base or rate
  gcIpi,              // IPI base or rate (the typed base is used)
  gcPisCofins,        // PIS or COFINS base or rate
  gcDifal,            // DIFAL destination base or any DIFAL rate
  gcDifalBaseDupla,   // button "Calcular Difal "Base dupla""
  gcIbsMun,           // municipal IBS rate, reduction, effective rate, deferral
  gcIbsUf,            // state IBS rate, reduction, effective rate, deferral
  gcCbs,              // CBS rate, reduction, effective rate, deferral
  gcRecalcularIbsCbs, // button "RECALCULAR IBS/CBS"
};

class TCalculoItem {
public:
  TCalculoItem(TItemCalculo &aItem, const TProdutoCalculo &aProduto,
               const TContextoCalculo &aContexto, const TFontesCalculo &aFontes = {});

  // Amounts.
  double doCalculaSubTotal() const;
  double doCalculaValorTotal() const;
  // Bases (returned, not written).
  double doCalculaBaseIcms() const;
  double doCalculaBaseIcmsComIPI() const;
  double doCalculaBaseIcmsST(double aBaseIcms) const;
  double doCalculaBasePIS() const;
  double doCalculaBaseCOFINS() const;
  double doCalculaBaseIPI() const;
  // Taxes (written into the item).
  void doCalculaImpostoIcms(double aBase);
  void doCalculaImpostoIcmsST(double aBaseIcms);
  void doCalculaCreditoSimplesNacional(double aBase);
  void doCalculaImpostoFcp(double aBase);
  void doCalculaImpostoPIS(double aBase);
  void doCalculaImpostoCOFINS(double aBase);
  void doCalculaImpostoIPI(double aBase);
  void doCalculaImpostoLeiTransparencia();
  void doCalculaImpostoRetido();
  void doCalculaIbsMun();
  void doCalculaIbsUf();
  void doCalculaCbs();
  void doCalculaVItem();
  void doCalculaDilfalBaseSimples();
  void doCalculaDilfalBaseDupla();

  // The full recalculation. Raises on the first failing step; what was computed before it
  // stays written. The item window shows the error in the "ERRO" dialog.
  void doCalculaValorProduto();

  // The calculation a field exit or button runs. aBaseIpiDigitada is the text of the IPI
  // base field (gcIpi only); a text that is not a number raises.
  void doExecutaGatilho(TGatilhoCalculo aGatilho, const QString &aBaseIpiDigitada = QString());

  // The two roundings to two decimals.
  static double T(double aValor);
  static double R(double aValor);

private:
  enum TGrupoIbs { giMun, giUf, giFed };
  void doCalculaGrupoIbsCbs(TGrupoIbs aGrupo);
  double doCalculaBasePisCofins(double aPercentualProduto) const;
  bool IsDifalInformado() const;

  TItemCalculo &fItem;
  TProdutoCalculo fProduto;
  TContextoCalculo fContexto;
  TFontesCalculo fFontes;
};
