/*
 * Implements the arithmetic, parsing and formatting of TDecimal and the conversions of TDataHora.
 * Decimal operations work on the scaled integer: a result is computed in 128 bits, rounded where
 * needed by DividirArredondando and narrowed by NaFaixa, which raises EDecimalFaixa when it does
 * not fit in 64 bits. Dates are a count of days from DataBase, and Data and Hora both round to the
 * millisecond before splitting that count, so they agree on the day.
 */
#include "engine/model/NFe.Tipos.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>

namespace {

// Indexed by the number of decimal places to drop, 0 to 4.
constexpr int64_t kPotencias[] = {1, 10, 100, 1000, 10000};

const QString kLimite = QStringLiteral("±922337203685477.5807");

[[noreturn]] void Estouro(const QString &aDetalhe) {
  throw EDecimalFaixa(aDetalhe);
}

int64_t NaFaixa(__int128 aBruto, const char *aOperacao) {
  if (aBruto > INT64_MAX || aBruto < INT64_MIN)
    Estouro(QStringLiteral("%1 além de %2").arg(QString::fromUtf8(aOperacao), kLimite));
  return int64_t(aBruto);
}

// Integer division rounding to nearest, ties away from zero.
__int128 DividirArredondando(__int128 aValor, int64_t aDivisor) {
  __int128 q = aValor / aDivisor;
  __int128 r = aValor % aDivisor;
  if (r < 0) r = -r;
  // The sign comes from aValor because q may already be 0: -7 / 10 gives q 0 and r 7, and must
  // become -1. aDivisor must be positive.
  if (r * 2 >= aDivisor) q += aValor < 0 ? -1 : 1;
  return q;
}

const QDate &DataBase() {
  static const QDate kBase(1899, 12, 30);
  return kBase;
}

} // namespace

EDecimalFaixa::EDecimalFaixa(const QString &aDetalhe, const QString &aCampo)
    : EOvraNFeException(
          aCampo.isEmpty()
              ? QStringLiteral("Valor decimal fora da faixa: %1").arg(aDetalhe)
              : QStringLiteral("Valor do campo %1 fora da faixa: %2").arg(aCampo, aDetalhe)),
      fDetalhe(aDetalhe), fCampo(aCampo) {}

TDecimal::TDecimal(double aValor) {
  if (!std::isfinite(aValor)) Estouro(QStringLiteral("%1 não é um número finito").arg(aValor));
  const double escalado = aValor * double(Escala);
  // 2^63 is exact in double; anything at or past it does not fit once rounded.
  if (!(escalado > -9223372036854775808.0 && escalado < 9223372036854775808.0))
    Estouro(QStringLiteral("%1 além de %2").arg(aValor, 0, 'g', 17).arg(kLimite));
  fBruto = std::llround(escalado);
}

TDecimal TDecimal::De(double aValor, const char *aCampo) {
  return NoCampoDecimal(aCampo, [aValor] { return TDecimal(aValor); });
}

TDecimal TDecimal::operator-() const {
  return DoBruto(NaFaixa(-__int128(fBruto), "negação"));
}

TDecimal &TDecimal::operator+=(TDecimal o) {
  // Assigned only after the check, so a failed sum leaves the value as it was.
  fBruto = NaFaixa(__int128(fBruto) + o.fBruto, "soma");
  return *this;
}

TDecimal &TDecimal::operator-=(TDecimal o) {
  fBruto = NaFaixa(__int128(fBruto) - o.fBruto, "subtração");
  return *this;
}

bool TDecimal::Ler(const QString &aTexto, TDecimal &aValor) {
  QString texto = aTexto.trimmed();
  if (texto.isEmpty()) return false;
  bool negativo = false;
  if (texto.startsWith(QLatin1Char('-')) || texto.startsWith(QLatin1Char('+'))) {
    negativo = texto.at(0) == QLatin1Char('-');
    texto.remove(0, 1);
  }
  texto.replace(QLatin1Char(','), QLatin1Char('.'));
  const qsizetype ponto = texto.indexOf(QLatin1Char('.'));
  const QString inteira = ponto < 0 ? texto : texto.left(ponto);
  const QString fracao = ponto < 0 ? QString() : texto.mid(ponto + 1);
  // Fourteen whole digits times 10,000 stay within 64 bits. A second separator is refused, so
  // "1.234,56" does not parse.
  if ((inteira.isEmpty() && fracao.isEmpty()) || inteira.size() > 14 ||
      fracao.contains(QLatin1Char('.')))
    return false;
  for (QChar c : inteira + fracao)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  __int128 bruto = inteira.isEmpty() ? 0 : inteira.toLongLong();
  int64_t escala = 1;
  // Eighteen places keep escala within 64 bits. Digits past them cannot change the result, since
  // the fifth one already decides the rounding. "1,23456" gives 123456 over 100000, which becomes
  // 12346, or 1.2346.
  for (qsizetype i = 0; i < fracao.size() && i < 18; ++i) {
    bruto = bruto * 10 + fracao.at(i).digitValue();
    escala *= 10;
  }
  // Bring to 4 places: extra places round ties away from zero.
  if (escala > Escala)
    bruto = DividirArredondando(bruto, escala / Escala);
  else
    bruto *= Escala / escala;
  aValor = DoBruto(NaFaixa(negativo ? -bruto : bruto, "leitura"));
  return true;
}

TDecimal TDecimal::Arredondado(int aCasas) const {
  if (aCasas >= 4) return *this;
  if (aCasas < 0) aCasas = 0;
  const int64_t divisor = kPotencias[4 - aCasas];
  // 1.2350 to 2 places: 12350 / 100 rounds to 124, and times 100 gives 12400, or 1.24.
  return DoBruto(NaFaixa(DividirArredondando(fBruto, divisor) * divisor, "arredondamento"));
}

bool TDecimal::IsMaisCasasQue(int aCasas) const {
  if (aCasas >= 4) return false;
  return fBruto % kPotencias[4 - qMax(aCasas, 0)] != 0;
}

QString TDecimal::Texto(int aCasas) const {
  const int casas = qBound(0, aCasas, 10);
  const int64_t bruto = Arredondado(casas).fBruto;
  // Unsigned negation: the most negative value has no positive counterpart in int64.
  const uint64_t absoluto = bruto < 0 ? uint64_t(0) - uint64_t(bruto) : uint64_t(bruto);
  // Written back to front into one buffer: sign, whole part, point, 4 decimals, zeros.
  char buffer[48];
  char *fim = buffer + sizeof(buffer);
  char *p = fim;
  for (int i = casas; i > 4; --i)
    *--p = '0';
  uint64_t fracao = absoluto % Escala;
  char digitos[4];
  for (int i = 3; i >= 0; --i, fracao /= 10)
    digitos[i] = char('0' + fracao % 10);
  for (int i = std::min(casas, 4) - 1; i >= 0; --i)
    *--p = digitos[i];
  if (casas > 0) *--p = '.';
  uint64_t inteiro = absoluto / Escala;
  do {
    *--p = char('0' + inteiro % 10);
    inteiro /= 10;
  } while (inteiro > 0);
  // Tests the rounded value, so -0.004 at 2 places reads 0.00 without a sign.
  if (bruto < 0) *--p = '-';
  return QString::fromLatin1(p, fim - p);
}

// Both factors carry the scale, so the product carries it twice and one is divided out: 15000 *
// 22500 / 10000 = 33750, that is 1.5 * 2.25 = 3.375.
TDecimal operator*(TDecimal a, TDecimal b) {
  return TDecimal::DoBruto(NaFaixa(
      DividirArredondando(__int128(a.fBruto) * b.fBruto, TDecimal::Escala), "multiplicação"));
}

TDataHora TDataHora::De(const QDate &aData, const QTime &aHora) {
  // An invalid date gives the empty value. 1900-01-01 at noon gives 2.5.
  if (!aData.isValid()) return TDataHora();
  const double dias = double(DataBase().daysTo(aData));
  const double fracao = aHora.isValid() ? aHora.msecsSinceStartOfDay() / 86400000.0 : 0.0;
  return TDataHora(dias + fracao);
}

TDataHora TDataHora::De(const QDateTime &aDataHora) {
  return De(aDataHora.date(), aDataHora.time());
}

TDataHora TDataHora::Agora() {
  const QDateTime agora = QDateTime::currentDateTime();
  return De(agora.date(), QTime(agora.time().hour(), agora.time().minute(), agora.time().second()));
}

QDate TDataHora::Data() const {
  if (fValor == 0) return QDate();
  // Round to the millisecond first so that 23:59:59.9999 does not fall on the next day.
  const int64_t ms = std::llround(fValor * 86400000.0);
  // Rounds down for moments before the base date too: -1 ms gives day -1, 1899-12-29, where plain
  // division would give day 0.
  return DataBase().addDays(ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000));
}

QTime TDataHora::Hora() const {
  if (fValor == 0) return QTime(0, 0);
  int64_t ms = std::llround(fValor * 86400000.0) % 86400000;
  // Brings a negative remainder into the day: -0.25 becomes 18:00.
  if (ms < 0) ms += 86400000;
  return QTime::fromMSecsSinceStartOfDay(int(ms));
}
