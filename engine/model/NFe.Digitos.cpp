#include "engine/model/NFe.Digitos.h"

#include <QList>
#include <QStringList>

namespace {

int DigitoCNPJ(const QString &aCorpo) {
  int soma = 0;
  int peso = 2;
  for (qsizetype i = aCorpo.size() - 1; i >= 0; --i) {
    soma += (aCorpo.at(i).unicode() - '0') * peso;
    peso = peso == 9 ? 2 : peso + 1;
  }
  const int resto = soma % 11;
  return resto < 2 ? 0 : 11 - resto;
}

} // namespace

bool IsCPFValido(const QString &aCPF) {
  if (aCPF.size() != 11) return false;
  for (QChar c : aCPF)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  if (aCPF.count(aCPF.at(0)) == 11) return false;
  for (int n = 9; n <= 10; ++n) {
    int soma = 0;
    for (int i = 0; i < n; ++i)
      soma += aCPF.at(i).digitValue() * (n + 1 - i);
    const int resto = soma % 11;
    const int digito = resto < 2 ? 0 : 11 - resto;
    if (digito != aCPF.at(n).digitValue()) return false;
  }
  return true;
}

bool IsCNPJValido(const QString &aCNPJ) {
  const QString cnpj = aCNPJ.toUpper();
  if (cnpj.size() != 14) return false;
  for (int i = 0; i < 14; ++i) {
    const QChar c = cnpj.at(i);
    const bool digito = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    const bool letra = c >= QLatin1Char('A') && c <= QLatin1Char('Z');
    if (!(digito || (letra && i < 12))) return false;
  }
  if (cnpj == QStringLiteral("00000000000000")) return false;
  const int d1 = DigitoCNPJ(cnpj.left(12));
  const int d2 = DigitoCNPJ(cnpj.left(12) + QString::number(d1));
  return cnpj.at(12).digitValue() == d1 && cnpj.at(13).digitValue() == d2;
}

bool IsGTINValido(const QString &aGTIN) {
  const qsizetype n = aGTIN.size();
  if (n != 8 && n != 12 && n != 13 && n != 14) return false;
  for (QChar c : aGTIN)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  const QString corpo = aGTIN.left(n - 1).rightJustified(13, QLatin1Char('0'));
  int soma = 0;
  for (int i = 0; i < 13; ++i)
    soma += corpo.at(i).digitValue() * (i % 2 == 0 ? 3 : 1);
  const int digito = (10 - soma % 10) % 10;
  return digito == aGTIN.at(n - 1).digitValue();
}

bool IsCodigoUFValido(int aCodigo) {
  static const QList<int> kCodigos = {11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 24, 25, 26, 27, 28,
                                      29, 31, 32, 33, 35, 41, 42, 43, 50, 51, 52, 53, 90, 91};
  return kCodigos.contains(aCodigo);
}

bool IsCodigoMunicipioValido(int aCodigo) {
  if (aCodigo == 9999999) return true;
  static const QList<int> kExcecoes = {2201919, 2202251, 2201988, 2611533, 3117836,
                                       3152131, 4305871, 5203939, 5203962};
  if (kExcecoes.contains(aCodigo)) return true;
  for (int excecao : kExcecoes)
    if (excecao / 10 == aCodigo / 10) return false;
  const QString texto = QString::number(aCodigo);
  if (texto.size() != 7 || !IsCodigoUFValido(texto.left(2).toInt()) ||
      texto.mid(2, 4) == QStringLiteral("0000"))
    return false;
  int soma = 0;
  for (int i = 0; i < 6; ++i) {
    const int produto = texto.at(i).digitValue() * (i % 2 == 0 ? 1 : 2);
    soma += produto / 10 + produto % 10;
  }
  const int resto = soma % 10;
  const int digito = resto == 0 ? 0 : 10 - resto;
  return digito == texto.at(6).digitValue();
}

bool IsSiglaUFValida(const QString &aUF, bool aAceitaEX) {
  static const QStringList kSiglas = {
      QStringLiteral("AC"), QStringLiteral("AL"), QStringLiteral("AM"), QStringLiteral("AP"),
      QStringLiteral("BA"), QStringLiteral("CE"), QStringLiteral("DF"), QStringLiteral("ES"),
      QStringLiteral("GO"), QStringLiteral("MA"), QStringLiteral("MG"), QStringLiteral("MS"),
      QStringLiteral("MT"), QStringLiteral("PA"), QStringLiteral("PB"), QStringLiteral("PE"),
      QStringLiteral("PI"), QStringLiteral("PR"), QStringLiteral("RJ"), QStringLiteral("RN"),
      QStringLiteral("RO"), QStringLiteral("RR"), QStringLiteral("RS"), QStringLiteral("SC"),
      QStringLiteral("SE"), QStringLiteral("SP"), QStringLiteral("TO")};
  return kSiglas.contains(aUF) || (aAceitaEX && aUF == QStringLiteral("EX"));
}
