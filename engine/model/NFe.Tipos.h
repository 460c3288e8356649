// Value types of the in-memory NF-e: the exact money type, the date-time value and the coded
// tags of the layout. Every enumeration maps one-to-one to the layout's codes through the table
// in its TCodigos specialisation; the writer emits the code, the reader maps the code back.
// A member whose code is the empty text means "not informed" and is never written.
#pragma once

#include "engine/base/EOvraNFeException.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <compare>
#include <cstdint>
#include <utility>

// Raised when a decimal value or the result of an operation does not fit the type's range
// (±922337203685477.5807) or is not a number. Callers that know which field they fill name it
// with NoCampo, so that the user reads which value is out of range.
class EDecimalFaixa : public EOvraNFeException {
public:
  // With an empty aCampo the message gives only the detail; with a name it also says which field
  // failed.
  explicit EDecimalFaixa(const QString &aDetalhe, const QString &aCampo = QString());
  const QString &Detalhe() const noexcept { return fDetalhe; }
  const QString &Campo() const noexcept { return fCampo; }
  // Builds a new exception from the bare detail rather than from the finished message, so the text
  // is not wrapped twice.
  EDecimalFaixa NoCampo(const QString &aCampo) const { return EDecimalFaixa(fDetalhe, aCampo); }

private:
  QString fDetalhe;
  QString fCampo;
};

// Fixed-point decimal with 4 fractional digits (a 64-bit integer scaled by 10,000): sums are
// exact, and rounding to fewer places is to nearest with ties away from zero. Every operation
// is checked: a result beyond the range raises EDecimalFaixa instead of wrapping.
class TDecimal {
public:
  // The 4 places are also built into kPotencias, kLimite and the digit buffer of Texto, so this
  // number cannot change alone.
  static constexpr int64_t Escala = 10000;

  constexpr TDecimal() = default;
  // No range check is needed: the largest int, 2147483647, scales to about 2.1e13. The conversion
  // is implicit, so integers mix with decimals in expressions; a 64-bit integer matches neither
  // this constructor nor the double one better and does not compile without a cast.
  constexpr TDecimal(int aValor) : fBruto(int64_t(aValor) * Escala) {}
  // Rounded to 4 places; NaN, infinity and values beyond the range raise EDecimalFaixa.
  TDecimal(double aValor);
  // The same, naming the field in the failure.
  static TDecimal De(double aValor, const char *aCampo);

  // Takes a number that is already scaled, with no check or rounding: DoBruto(15000) is 1.5,
  // whereas TDecimal(15000) is fifteen thousand.
  static constexpr TDecimal DoBruto(int64_t aBruto) {
    TDecimal d;
    d.fBruto = aBruto;
    return d;
  }
  // Reads "1234.5678" or "-0,5"; more than 4 decimals are rounded ties away from zero.
  static bool Ler(const QString &aTexto, TDecimal &aValor);

  constexpr int64_t Bruto() const { return fBruto; }
  // A double holds every integer exactly only up to 2^53, so past about 900 billion the last
  // decimals may be lost. Sums and comparisons belong in TDecimal itself.
  double ToDouble() const { return double(fBruto) / Escala; }
  bool IsZero() const { return fBruto == 0; }

  // The value rounded to aCasas places (0..4), ties away from zero.
  TDecimal Arredondado(int aCasas) const;
  // Fixed-point text with exactly aCasas decimals (0..10) and "." as separator.
  QString Texto(int aCasas) const;
  // True when the value has more than aCasas significant decimals.
  bool IsMaisCasasQue(int aCasas) const;

  // Raises for the most negative value, whose opposite is one unit past the upper limit.
  TDecimal operator-() const;
  TDecimal &operator+=(TDecimal o);
  TDecimal &operator-=(TDecimal o);
  // The left operand arrives by value, so += changes a copy and the caller's value is left alone.
  // Range failures come from +=.
  friend TDecimal operator+(TDecimal a, TDecimal b) { return a += b; }
  friend TDecimal operator-(TDecimal a, TDecimal b) { return a -= b; }
  // Product rounded to 4 places, ties away from zero.
  friend TDecimal operator*(TDecimal a, TDecimal b);
  // Both values share one scale, so comparing the integers compares the values exactly, without a
  // tolerance.
  friend constexpr bool operator==(TDecimal a, TDecimal b) { return a.fBruto == b.fBruto; }
  friend constexpr auto operator<=>(TDecimal a, TDecimal b) { return a.fBruto <=> b.fBruto; }

private:
  int64_t fBruto = 0;
};

// Runs aCorpo; a range failure inside it is raised again naming aCampo.
template <class F> decltype(auto) NoCampoDecimal(const char *aCampo, F &&aCorpo) {
  try {
    return aCorpo();
  } catch (const EDecimalFaixa &e) {
    // A failure that already names a field keeps that name, so with nested calls the innermost,
    // most precise one reaches the user. A throw without an operand passes on the same exception.
    if (!e.Campo().isEmpty()) throw;
    throw e.NoCampo(QString::fromUtf8(aCampo));
  }
}

// Date-time value: days since 1899-12-30, fraction = time of day; 0 means "not informed".
class TDataHora {
public:
  constexpr TDataHora() = default;
  // Explicit, so that a plain number is not taken for a date by accident.
  constexpr explicit TDataHora(double aValor) : fValor(aValor) {}
  static TDataHora De(const QDateTime &aDataHora);
  // An invalid date gives the empty value and an invalid time counts as midnight.
  static TDataHora De(const QDate &aData, const QTime &aHora = QTime(0, 0));
  static TDataHora Agora();

  double Valor() const { return fValor; }
  // Midnight of 1899-12-30 is itself 0 and so cannot be told from a value that was not informed.
  bool IsVazio() const { return fValor == 0; }
  QDate Data() const;
  QTime Hora() const;
  // For the empty value Data is a null date, so the result is not a valid date-time; test IsVazio
  // first. Otherwise it is in local time, as no zone is stored.
  QDateTime ToDateTime() const { return QDateTime(Data(), Hora()); }

  // Exact comparison of the doubles: two values that show the same second may still differ by a
  // fraction.
  friend constexpr bool operator==(TDataHora a, TDataHora b) { return a.fValor == b.fValor; }

private:
  double fValor = 0;
};

// Code table of an enumeration: TCodigos<E>::Tabela lists {member, layout code}.
template <class E> struct TCodigos;

// Scans the table and gives the code of the first matching row. A value without a row gives the
// empty text, which reads the same as a member that is not informed, so a new member needs its row
// too.
template <class E> QString CodigoDe(E aValor) {
  for (const auto &[valor, codigo] : TCodigos<E>::Tabela)
    if (valor == aValor) return QString::fromLatin1(codigo);
  return QString();
}

// Maps a layout code back; an unknown code gives the first member (the "not informed" one
// where the enumeration has it) and clears aOk.
template <class E> E EnumDe(const QString &aCodigo, bool *aOk = nullptr) {
  // The first row with the code wins, so where two members share one, the order of the table
  // decides. The comparison is exact: "1" does not match "01". An empty text finds the member with
  // the empty code, where there is one, and sets aOk to true.
  for (const auto &[valor, codigo] : TCodigos<E>::Tabela)
    if (aCodigo == QLatin1String(codigo)) {
      if (aOk) *aOk = true;
      return valor;
    }
  if (aOk) *aOk = false;
  // This is the first row of the table whatever it means, so a caller that must tell a real code
  // from an unknown one has to pass aOk: TpcnTipoAmbiente falls back to taProducao, for example.
  return TCodigos<E>::Tabela[0].first;
}

// Specialises TCodigos for one enumeration. The rows come in as variadic arguments because the
// preprocessor splits them at their inner commas. The table has to stand before any use of
// CodigoDe or EnumDe for that type.
#define VX_CODIGOS(Tipo, ...)                                                                      \
  template <> struct TCodigos<Tipo> {                                                              \
    static constexpr std::pair<Tipo, const char *> Tabela[] = {__VA_ARGS__};                       \
  }

// The enumerations are unscoped, so their members share one namespace and the prefixes keep them
// apart. Here position and code agree, which is not a rule.
enum TpcnTipoNFe { tnEntrada, tnSaida };
VX_CODIGOS(TpcnTipoNFe, {tnEntrada, "0"}, {tnSaida, "1"});

// The code is one above the member's numeric value: doExterior is 2 but writes "3". Convert with
// CodigoDe and EnumDe, not with a cast.
enum TpcnDestinoOperacao { doInterna, doInterestadual, doExterior };
VX_CODIGOS(TpcnDestinoOperacao, {doInterna, "1"}, {doInterestadual, "2"}, {doExterior, "3"});

enum TpcnTipoImpressao {
  tiSemGeracao,
  tiRetrato,
  tiPaisagem,
  tiSimplificado,
  tiNFCe,
  tiMsgEletronica,
  tiNFCeA4
};
VX_CODIGOS(TpcnTipoImpressao, {tiSemGeracao, "0"}, {tiRetrato, "1"}, {tiPaisagem, "2"},
           {tiSimplificado, "3"}, {tiNFCe, "4"}, {tiMsgEletronica, "5"}, {tiNFCeA4, "6"});

enum TpcnTipoEmissao {
  teNormal,
  teContingencia,
  teSCAN,
  teEPEC,
  teFSDA,
  teSVCAN,
  teSVCRS,
  teOffLine
};
VX_CODIGOS(TpcnTipoEmissao, {teNormal, "1"}, {teContingencia, "2"}, {teSCAN, "3"}, {teEPEC, "4"},
           {teFSDA, "5"}, {teSVCAN, "6"}, {teSVCRS, "7"}, {teOffLine, "9"});

enum TpcnTipoAmbiente { taProducao, taHomologacao };
VX_CODIGOS(TpcnTipoAmbiente, {taProducao, "1"}, {taHomologacao, "2"});

enum TpcnFinalidadeNFe { fnNormal, fnComplementar, fnAjuste, fnDevolucao, fnCredito, fnDebito };
VX_CODIGOS(TpcnFinalidadeNFe, {fnNormal, "1"}, {fnComplementar, "2"}, {fnAjuste, "3"},
           {fnDevolucao, "4"}, {fnCredito, "5"}, {fnDebito, "6"});

enum TpcnConsumidorFinal { cfNao, cfConsumidorFinal };
VX_CODIGOS(TpcnConsumidorFinal, {cfNao, "0"}, {cfConsumidorFinal, "1"});

enum TpcnPresencaComprador {
  pcNao,
  pcPresencial,
  pcInternet,
  pcTeleatendimento,
  pcEntregaDomicilio,
  pcPresencialForaEstabelecimento,
  pcOutros
};
VX_CODIGOS(TpcnPresencaComprador, {pcNao, "0"}, {pcPresencial, "1"}, {pcInternet, "2"},
           {pcTeleatendimento, "3"}, {pcEntregaDomicilio, "4"},
           {pcPresencialForaEstabelecimento, "5"}, {pcOutros, "9"});

// iiNenhum leaves the tag out, while iiSemOperacao writes an explicit "0"; the two are not
// interchangeable.
enum TindIntermed { iiNenhum, iiSemOperacao, iiOperacaoComIntermediador };
VX_CODIGOS(TindIntermed, {iiNenhum, ""}, {iiSemOperacao, "0"}, {iiOperacaoComIntermediador, "1"});

enum TpcnProcessoEmissao {
  peAplicativoContribuinte,
  peAvulsaFisco,
  peAvulsaContribuinte,
  peContribuinteAplicativoFisco,
  peTerceiros
};
VX_CODIGOS(TpcnProcessoEmissao, {peAplicativoContribuinte, "0"}, {peAvulsaFisco, "1"},
           {peAvulsaContribuinte, "2"}, {peContribuinteAplicativoFisco, "3"}, {peTerceiros, "4"});

// The empty member comes last here, so neither a zero-initialised variable nor an unknown code
// gives ipNenhum: both give ipVista.
enum TpcnIndicadorPagamento { ipVista, ipPrazo, ipOutras, ipNenhum };
VX_CODIGOS(TpcnIndicadorPagamento, {ipVista, "0"}, {ipPrazo, "1"}, {ipOutras, "2"}, {ipNenhum, ""});

// Codes have two digits, and the leading zero is part of the text to match.
enum TtpNFDebito {
  tdNenhum,
  tdTransferenciaCreditoCooperativa,
  tdAnulacao,
  tdDebitosNaoProcessadas,
  tdMultaJuros,
  tdTransferenciaCreditoSucessao,
  tdPagamentoAntecipado,
  tdPerdaEmEstoque,
  tdDesenquadramentoSN
};
VX_CODIGOS(TtpNFDebito, {tdNenhum, ""}, {tdTransferenciaCreditoCooperativa, "01"},
           {tdAnulacao, "02"}, {tdDebitosNaoProcessadas, "03"}, {tdMultaJuros, "04"},
           {tdTransferenciaCreditoSucessao, "05"}, {tdPagamentoAntecipado, "06"},
           {tdPerdaEmEstoque, "07"}, {tdDesenquadramentoSN, "08"});

// The same texts mean other things than in TtpNFDebito: tcMultaJuros is "01" here but tdMultaJuros
// is "04" there, so a code has to be read with the right type.
enum TtpNFCredito {
  tcNenhum,
  tcMultaJuros,
  tcApropriacaoCreditoPresumido,
  tcRetorno,
  tcReducaoValores,
  tcTransferenciaCreditoSucessao,
  tcSimplesNacional
};
VX_CODIGOS(TtpNFCredito, {tcNenhum, ""}, {tcMultaJuros, "01"},
           {tcApropriacaoCreditoPresumido, "02"}, {tcRetorno, "03"}, {tcReducaoValores, "04"},
           {tcTransferenciaCreditoSucessao, "05"}, {tcSimplesNacional, "06"});

enum TtpEnteGov {
  tegNenhum,
  tegUniao,
  tegEstado,
  tegDistritoFederal,
  tegMunicipio,
  tegAdmIndiretaUniao,
  tegAdmIndiretaEstado
};
VX_CODIGOS(TtpEnteGov, {tegNenhum, ""}, {tegUniao, "1"}, {tegEstado, "2"},
           {tegDistritoFederal, "3"}, {tegMunicipio, "4"}, {tegAdmIndiretaUniao, "5"},
           {tegAdmIndiretaEstado, "6"});

enum TtpOperGov {
  togNenhum,
  togFornecimento,
  togRecebimentoPagamento,
  togFornecimentoPagamento,
  togRecebimentoAntecipado
};
VX_CODIGOS(TtpOperGov, {togNenhum, ""}, {togFornecimento, "1"}, {togRecebimentoPagamento, "2"},
           {togFornecimentoPagamento, "3"}, {togRecebimentoAntecipado, "4"});

enum TpcnCRT { crtNenhum, crtSimplesNacional, crtSimplesExcessoReceita, crtRegimeNormal, crtMEI };
VX_CODIGOS(TpcnCRT, {crtNenhum, ""}, {crtSimplesNacional, "1"}, {crtSimplesExcessoReceita, "2"},
           {crtRegimeNormal, "3"}, {crtMEI, "4"});

enum TpcnindIEDest { inContribuinte, inIsento, inNaoContribuinte };
VX_CODIGOS(TpcnindIEDest, {inContribuinte, "1"}, {inIsento, "2"}, {inNaoContribuinte, "9"});

enum TpcnIndicadorTotal { itNaoSomaTotalNFe, itSomaTotalNFe };
VX_CODIGOS(TpcnIndicadorTotal, {itNaoSomaTotalNFe, "0"}, {itSomaTotalNFe, "1"});

enum TpcnindEscala { ieNenhum, ieRelevante, ieNaoRelevante };
VX_CODIGOS(TpcnindEscala, {ieNenhum, ""}, {ieRelevante, "S"}, {ieNaoRelevante, "N"});

// Yes/no tags whose layout only knows the "1" (or "0"/"1") code.
enum TIndicador { tieNenhum, tieNao, tieSim };
// tieNao has the numeric value 1, so a plain truth test holds for it as well as for tieSim;
// compare with the member. tieNao writes "0", whereas tieNenhum writes nothing.
VX_CODIGOS(TIndicador, {tieNenhum, ""}, {tieNao, "0"}, {tieSim, "1"});

enum TpcnOrigemMercadoria {
  oeNacional,
  oeEstrangeiraImportacaoDireta,
  oeEstrangeiraAdquiridaBrasil,
  oeNacionalConteudoImportacaoSuperior40,
  oeNacionalProcessosBasicos,
  oeNacionalConteudoImportacaoInferiorIgual40,
  oeEstrangeiraImportacaoDiretaSemSimilar,
  oeEstrangeiraAdquiridaBrasilSemSimilar,
  oeNacionalConteudoImportacaoSuperior70
};
VX_CODIGOS(TpcnOrigemMercadoria, {oeNacional, "0"}, {oeEstrangeiraImportacaoDireta, "1"},
           {oeEstrangeiraAdquiridaBrasil, "2"}, {oeNacionalConteudoImportacaoSuperior40, "3"},
           {oeNacionalProcessosBasicos, "4"}, {oeNacionalConteudoImportacaoInferiorIgual40, "5"},
           {oeEstrangeiraImportacaoDiretaSemSimilar, "6"},
           {oeEstrangeiraAdquiridaBrasilSemSimilar, "7"},
           {oeNacionalConteudoImportacaoSuperior70, "8"});

// ICMS CST. The partition (10, 90) and repasse (41, 60) forms carry the same code as the plain
// ones; the writer tells them apart by the group it chooses.
enum TpcnCSTIcms {
  cstVazio,
  cst00,
  cst02,
  cst10,
  cst15,
  cst20,
  cst30,
  cst40,
  cst41,
  cst50,
  cst51,
  cst53,
  cst60,
  cst61,
  cst70,
  cst90,
  cstPart10,
  cstPart90,
  cstRep41,
  cstRep60
};
// EnumDe stops at the first row with a code, so "10" gives cst10 and never cstPart10. The plain
// rows must stay ahead of the last four, and those members have to be set from something other
// than the code.
VX_CODIGOS(TpcnCSTIcms, {cstVazio, ""}, {cst00, "00"}, {cst02, "02"}, {cst10, "10"}, {cst15, "15"},
           {cst20, "20"}, {cst30, "30"}, {cst40, "40"}, {cst41, "41"}, {cst50, "50"}, {cst51, "51"},
           {cst53, "53"}, {cst60, "60"}, {cst61, "61"}, {cst70, "70"}, {cst90, "90"},
           {cstPart10, "10"}, {cstPart90, "90"}, {cstRep41, "41"}, {cstRep60, "60"});

enum TpcnCSOSNIcms {
  csosnVazio,
  csosn101,
  csosn102,
  csosn103,
  csosn201,
  csosn202,
  csosn203,
  csosn300,
  csosn400,
  csosn500,
  csosn900
};
VX_CODIGOS(TpcnCSOSNIcms, {csosnVazio, ""}, {csosn101, "101"}, {csosn102, "102"}, {csosn103, "103"},
           {csosn201, "201"}, {csosn202, "202"}, {csosn203, "203"}, {csosn300, "300"},
           {csosn400, "400"}, {csosn500, "500"}, {csosn900, "900"});

enum TpcnDeterminacaoBaseIcms {
  dbiMargemValorAgregado,
  dbiPauta,
  dbiPrecoTabelado,
  dbiValorOperacao,
  dbiNenhum
};
VX_CODIGOS(TpcnDeterminacaoBaseIcms, {dbiMargemValorAgregado, "0"}, {dbiPauta, "1"},
           {dbiPrecoTabelado, "2"}, {dbiValorOperacao, "3"}, {dbiNenhum, ""});

// Numbered apart from TpcnDeterminacaoBaseIcms: dbisMargemValorAgregado is "4" where
// dbiMargemValorAgregado is "0". There is no member for "not informed", so the value itself cannot
// express absence.
enum TpcnDeterminacaoBaseIcmsST {
  dbisPrecoTabelado,
  dbisListaNegativa,
  dbisListaPositiva,
  dbisListaNeutra,
  dbisMargemValorAgregado,
  dbisPauta,
  dbisValordaOperacao
};
VX_CODIGOS(TpcnDeterminacaoBaseIcmsST, {dbisPrecoTabelado, "0"}, {dbisListaNegativa, "1"},
           {dbisListaPositiva, "2"}, {dbisListaNeutra, "3"}, {dbisMargemValorAgregado, "4"},
           {dbisPauta, "5"}, {dbisValordaOperacao, "6"});

// Position and code agree up to mdiOrgaoFomento, "12"; after it mdiOlimpiadaRio2016 is value 13
// with code "16" and mdiSolicitadoFisco is 14 with "90".
enum TpcnMotivoDesoneracaoICMS {
  mdiNenhum,
  mdiTaxi,
  mdiDeficienteFisico,
  mdiProdutorAgropecuario,
  mdiFrotistaLocadora,
  mdiDiplomaticoConsular,
  mdiAmazoniaLivreComercio,
  mdiSuframa,
  mdiVendaOrgaosPublicos,
  mdiOutros,
  mdiDeficienteCondutor,
  mdiDeficienteNaoCondutor,
  mdiOrgaoFomento,
  mdiOlimpiadaRio2016,
  mdiSolicitadoFisco
};
VX_CODIGOS(TpcnMotivoDesoneracaoICMS, {mdiNenhum, ""}, {mdiTaxi, "1"}, {mdiDeficienteFisico, "2"},
           {mdiProdutorAgropecuario, "3"}, {mdiFrotistaLocadora, "4"},
           {mdiDiplomaticoConsular, "5"}, {mdiAmazoniaLivreComercio, "6"}, {mdiSuframa, "7"},
           {mdiVendaOrgaosPublicos, "8"}, {mdiOutros, "9"}, {mdiDeficienteCondutor, "10"},
           {mdiDeficienteNaoCondutor, "11"}, {mdiOrgaoFomento, "12"}, {mdiOlimpiadaRio2016, "16"},
           {mdiSolicitadoFisco, "90"});

// The members are not in code order: ipi99 comes before ipi01. Ranges of codes therefore cannot be
// tested with < or > on the members.
enum TpcnCstIpi {
  ipi00,
  ipi49,
  ipi50,
  ipi99,
  ipi01,
  ipi02,
  ipi03,
  ipi04,
  ipi05,
  ipi51,
  ipi52,
  ipi53,
  ipi54,
  ipi55,
  ipiVazio
};
VX_CODIGOS(TpcnCstIpi, {ipi00, "00"}, {ipi49, "49"}, {ipi50, "50"}, {ipi99, "99"}, {ipi01, "01"},
           {ipi02, "02"}, {ipi03, "03"}, {ipi04, "04"}, {ipi05, "05"}, {ipi51, "51"}, {ipi52, "52"},
           {ipi53, "53"}, {ipi54, "54"}, {ipi55, "55"}, {ipiVazio, ""});

// The codes have gaps, so the position is no guide to them: pis49 has the numeric value 9.
// pisVazio is last, and an unknown code gives pis01 with aOk cleared.
enum TpcnCstPis {
  pis01,
  pis02,
  pis03,
  pis04,
  pis05,
  pis06,
  pis07,
  pis08,
  pis09,
  pis49,
  pis50,
  pis51,
  pis52,
  pis53,
  pis54,
  pis55,
  pis56,
  pis60,
  pis61,
  pis62,
  pis63,
  pis64,
  pis65,
  pis66,
  pis67,
  pis70,
  pis71,
  pis72,
  pis73,
  pis74,
  pis75,
  pis98,
  pis99,
  pisVazio
};
VX_CODIGOS(TpcnCstPis, {pis01, "01"}, {pis02, "02"}, {pis03, "03"}, {pis04, "04"}, {pis05, "05"},
           {pis06, "06"}, {pis07, "07"}, {pis08, "08"}, {pis09, "09"}, {pis49, "49"}, {pis50, "50"},
           {pis51, "51"}, {pis52, "52"}, {pis53, "53"}, {pis54, "54"}, {pis55, "55"}, {pis56, "56"},
           {pis60, "60"}, {pis61, "61"}, {pis62, "62"}, {pis63, "63"}, {pis64, "64"}, {pis65, "65"},
           {pis66, "66"}, {pis67, "67"}, {pis70, "70"}, {pis71, "71"}, {pis72, "72"}, {pis73, "73"},
           {pis74, "74"}, {pis75, "75"}, {pis98, "98"}, {pis99, "99"}, {pisVazio, ""});

// Same codes as TpcnCstPis in the same order, but a separate type, so a PIS value cannot be
// assigned here without a cast.
enum TpcnCstCofins {
  cof01,
  cof02,
  cof03,
  cof04,
  cof05,
  cof06,
  cof07,
  cof08,
  cof09,
  cof49,
  cof50,
  cof51,
  cof52,
  cof53,
  cof54,
  cof55,
  cof56,
  cof60,
  cof61,
  cof62,
  cof63,
  cof64,
  cof65,
  cof66,
  cof67,
  cof70,
  cof71,
  cof72,
  cof73,
  cof74,
  cof75,
  cof98,
  cof99,
  cofVazio
};
VX_CODIGOS(TpcnCstCofins, {cof01, "01"}, {cof02, "02"}, {cof03, "03"}, {cof04, "04"}, {cof05, "05"},
           {cof06, "06"}, {cof07, "07"}, {cof08, "08"}, {cof09, "09"}, {cof49, "49"}, {cof50, "50"},
           {cof51, "51"}, {cof52, "52"}, {cof53, "53"}, {cof54, "54"}, {cof55, "55"}, {cof56, "56"},
           {cof60, "60"}, {cof61, "61"}, {cof62, "62"}, {cof63, "63"}, {cof64, "64"}, {cof65, "65"},
           {cof66, "66"}, {cof67, "67"}, {cof70, "70"}, {cof71, "71"}, {cof72, "72"}, {cof73, "73"},
           {cof74, "74"}, {cof75, "75"}, {cof98, "98"}, {cof99, "99"}, {cofVazio, ""});

// CST of IBS/CBS (and of the selective tax IS).
enum TCSTIBSCBS {
  cstNenhum,
  cst000,
  cst010,
  cst011,
  cst200,
  cst210,
  cst220,
  cst221,
  cst222,
  cst400,
  cst410,
  cst510,
  cst515,
  cst550,
  cst620,
  cst800,
  cst810,
  cst811,
  cst820,
  cst830
};
// Three-digit codes: "010" is cst010 here, while "10" is cst10 of TpcnCSTIcms and is unknown to
// this table. The empty member of each type has its own name, cstNenhum here and cstVazio there,
// since both live in one namespace.
VX_CODIGOS(TCSTIBSCBS, {cstNenhum, ""}, {cst000, "000"}, {cst010, "010"}, {cst011, "011"},
           {cst200, "200"}, {cst210, "210"}, {cst220, "220"}, {cst221, "221"}, {cst222, "222"},
           {cst400, "400"}, {cst410, "410"}, {cst510, "510"}, {cst515, "515"}, {cst550, "550"},
           {cst620, "620"}, {cst800, "800"}, {cst810, "810"}, {cst811, "811"}, {cst820, "820"},
           {cst830, "830"});

enum TtpCredPresIBSZFM {
  tcpNenhum,
  tcpSemCredito,
  tcpBensConsumoFinal,
  tcpBensCapital,
  tcpBensIntermediarios,
  tcpBensInformatica
};
VX_CODIGOS(TtpCredPresIBSZFM, {tcpNenhum, ""}, {tcpSemCredito, "0"}, {tcpBensConsumoFinal, "1"},
           {tcpBensCapital, "2"}, {tcpBensIntermediarios, "3"}, {tcpBensInformatica, "4"});

enum TpcnindISSRet { iirNenhum, iirSim, iirNao };
VX_CODIGOS(TpcnindISSRet, {iirNenhum, ""}, {iirSim, "1"}, {iirNao, "2"});

enum TpcnindISS {
  iiExigivel,
  iiNaoIncidencia,
  iiIsencao,
  iiExportacao,
  iiImunidade,
  iiExigSuspDecisaoJudicial,
  iiExigSuspProcessoAdm
};
VX_CODIGOS(TpcnindISS, {iiExigivel, "1"}, {iiNaoIncidencia, "2"}, {iiIsencao, "3"},
           {iiExportacao, "4"}, {iiImunidade, "5"}, {iiExigSuspDecisaoJudicial, "6"},
           {iiExigSuspProcessoAdm, "7"});

// iiSim has the numeric value 0 and iiNao 1, so a truth test on the value gives the opposite of
// what the names say.
enum TpcnindIncentivo { iiSim, iiNao };
VX_CODIGOS(TpcnindIncentivo, {iiSim, "1"}, {iiNao, "2"});

enum TpcnRegTribISSQN {
  RTISSNenhum,
  RTISSMicroempresaMunicipal,
  RTISSEstimativa,
  RTISSSociedadeProfissionais,
  RTISSCooperativa,
  RTISSMEI,
  RTISSMEEPP
};
VX_CODIGOS(TpcnRegTribISSQN, {RTISSNenhum, ""}, {RTISSMicroempresaMunicipal, "1"},
           {RTISSEstimativa, "2"}, {RTISSSociedadeProfissionais, "3"}, {RTISSCooperativa, "4"},
           {RTISSMEI, "5"}, {RTISSMEEPP, "6"});

enum TpcnModalidadeFrete {
  mfContaEmitente,
  mfContaDestinatario,
  mfContaTerceiros,
  mfProprioRemetente,
  mfProprioDestinatario,
  mfSemFrete
};
VX_CODIGOS(TpcnModalidadeFrete, {mfContaEmitente, "0"}, {mfContaDestinatario, "1"},
           {mfContaTerceiros, "2"}, {mfProprioRemetente, "3"}, {mfProprioDestinatario, "4"},
           {mfSemFrete, "9"});

// After fpCreditoLoja, "05", the codes jump to "10", and after fpFalhaHardware, "22", to "90";
// only the table links a member to its code.
enum TpcnFormaPagamento {
  fpDinheiro,
  fpCheque,
  fpCartaoCredito,
  fpCartaoDebito,
  fpCreditoLoja,
  fpValeAlimentacao,
  fpValeRefeicao,
  fpValePresente,
  fpValeCombustivel,
  fpDuplicataMercantil,
  fpBoletoBancario,
  fpDepositoBancario,
  fpPagamentoInstantaneo,
  fpTransfBancario,
  fpProgramaFidelidade,
  fpPagamentoInstantaneoEstatico,
  fpCreditoEmLojaPorDevolucao,
  fpFalhaHardware,
  fpSemPagamento,
  fpRegimeEspecial,
  fpOutro
};
VX_CODIGOS(TpcnFormaPagamento, {fpDinheiro, "01"}, {fpCheque, "02"}, {fpCartaoCredito, "03"},
           {fpCartaoDebito, "04"}, {fpCreditoLoja, "05"}, {fpValeAlimentacao, "10"},
           {fpValeRefeicao, "11"}, {fpValePresente, "12"}, {fpValeCombustivel, "13"},
           {fpDuplicataMercantil, "14"}, {fpBoletoBancario, "15"}, {fpDepositoBancario, "16"},
           {fpPagamentoInstantaneo, "17"}, {fpTransfBancario, "18"}, {fpProgramaFidelidade, "19"},
           {fpPagamentoInstantaneoEstatico, "20"}, {fpCreditoEmLojaPorDevolucao, "21"},
           {fpFalhaHardware, "22"}, {fpSemPagamento, "90"}, {fpRegimeEspecial, "91"},
           {fpOutro, "99"});

enum TtpIntegra { tiNaoInformado, tiPagIntegrado, tiPagNaoIntegrado };
VX_CODIGOS(TtpIntegra, {tiNaoInformado, ""}, {tiPagIntegrado, "1"}, {tiPagNaoIntegrado, "2"});

// The names share the ip prefix with TpcnIndicadorPagamento: ipOutras, "2", there and ipOutros,
// "9", here differ by one letter.
enum TpcnIndicadorProcesso {
  ipSEFAZ,
  ipJusticaFederal,
  ipJusticaEstadual,
  ipSecexRFB,
  ipCONFAZ,
  ipOutros
};
VX_CODIGOS(TpcnIndicadorProcesso, {ipSEFAZ, "0"}, {ipJusticaFederal, "1"}, {ipJusticaEstadual, "2"},
           {ipSecexRFB, "3"}, {ipCONFAZ, "4"}, {ipOutros, "9"});

// Two-digit codes with gaps; "08" keeps its zero, so "8" is unknown and falls back to tacNenhum
// with aOk cleared.
enum TpcnTipoAtoConcessorio {
  tacNenhum,
  tacTermoAcordo,
  tacRegimeEspecial,
  tacAutorizacaoEspecifica,
  tacAjusteSINIEF,
  tacConvenioICMS
};
VX_CODIGOS(TpcnTipoAtoConcessorio, {tacNenhum, ""}, {tacTermoAcordo, "08"},
           {tacRegimeEspecial, "10"}, {tacAutorizacaoEspecifica, "12"}, {tacAjusteSINIEF, "14"},
           {tacConvenioICMS, "15"});

#undef VX_CODIGOS
