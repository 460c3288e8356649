/*
 * Builds the 44-digit access key and takes one apart again. ComporChaveAcesso joins fixed-width
 * fields and closes them with DigitoModulo11, drawing a numeric code through SortearCodigoNumerico
 * when the caller gives none. MotivoChaveInvalida does the validation, and ChaveAcessoValida asks
 * whether its text is empty, so the two agree. The readers cut by fixed positions once
 * SomenteDigitos has dropped punctuation or a leading "NFe", so a width changed in the composer
 * has to change in them too.
 */
#include "engine/model/NFe.Chave.h"
#include "engine/model/NFe.Digitos.h"

#include <QRandomGenerator>

namespace {

// The bound at 128 is needed because QChar::isDigit also accepts the decimal digits of other
// scripts.
QString SomenteDigitos(const QString &aTexto) {
  QString s;
  s.reserve(aTexto.size());
  for (QChar c : aTexto)
    if (c.isDigit() && c.unicode() < 128) s.append(c);
  return s;
}

// Truncation is on, so a value wider than aLargura keeps its leading digits and the field keeps
// its width; 42 in width 9 gives 000000042.
QString Zeros(qint64 aValor, int aLargura) {
  return QString::number(aValor).rightJustified(aLargura, QLatin1Char('0'), true);
}

} // namespace

int DigitoModulo11(const QString &aDigitos, int aPesoInicial, int aPesoFinal) {
  int soma = 0;
  int peso = aPesoInicial;
  for (qsizetype i = aDigitos.size() - 1; i >= 0; --i) {
    soma += aDigitos.at(i).digitValue() * peso;
    peso = peso >= aPesoFinal ? aPesoInicial : peso + 1;
  }
  const int resto = soma % 11;
  // "123" with weights 2 to 9 sums 3*2 + 2*3 + 1*4 = 16, remainder 5, digit 6. Remainders 0 and 1
  // would give 11 and 10, which are not single digits, so both become 0.
  return resto <= 1 ? 0 : 11 - resto;
}

bool CodigoNumericoValido(int aCodigo, int anNF, int aDigitos) {
  if (aCodigo == anNF) return false;
  // 0, the ten repeated-digit codes and the ten ascending runs.
  const QString texto = Zeros(aCodigo, aDigitos);
  if (aCodigo == 0) return false;
  if (texto.count(texto.at(0)) == texto.size()) return false;
  static const QString kSequencia = QStringLiteral("01234567890123456789");
  for (int inicio = 0; inicio < 10; ++inicio)
    if (texto == kSequencia.mid(inicio, aDigitos)) return false;
  return true;
}

int SortearCodigoNumerico(int anNF, int aDigitos) {
  const int limite = aDigitos == 7 ? 9999999 : 99999999;
  for (;;) {
    // The upper bound is exclusive, which loses nothing: it is all nines, a code the check below
    // refuses.
    const int codigo = int(QRandomGenerator::global()->bounded(0, limite));
    if (CodigoNumericoValido(codigo, anNF, aDigitos)) return codigo;
  }
}

QString ComporChaveAcesso(int acUF, const QString &aDocumento, int aSerie, int aDigitoExtra,
                          int aModelo, int aCodigoNumerico, int atpEmis, int anNF,
                          const QDate &aEmissao) {
  int codigo = aCodigoNumerico;
  if (codigo < 0) codigo = 0;
  // The drawn code is not returned on its own; a caller that needs it reads it back with
  // CodigoNumericoDaChave.
  if (codigo == 0) codigo = SortearCodigoNumerico(anNF, 8);

  QString chave = Zeros(acUF, 2);
  // An invalid date gives month 00, which MotivoChaveInvalida refuses.
  chave += aEmissao.isValid() ? aEmissao.toString(QStringLiteral("yyMM")) : QStringLiteral("0000");
  chave += SomenteDigitos(aDocumento).rightJustified(14, QLatin1Char('0'), true);
  chave += Zeros(aModelo, 2) + Zeros(aSerie, 3) + Zeros(anNF, 9) + Zeros(atpEmis, 1);
  if (aDigitoExtra != -1)
    chave += Zeros(aDigitoExtra, 1) + Zeros(codigo, 7);
  else
    chave += Zeros(codigo, 8);
  chave += QString::number(DigitoModulo11(chave, 2, 9));
  return chave;
}

QString MotivoChaveInvalida(const QString &aChave) {
  const QString chave = SomenteDigitos(aChave);
  if (chave.size() != 44)
    return QStringLiteral("Chave de acesso deve ter 44 dígitos (tem %1).").arg(chave.size());
  // The weights of DigitoModulo11 for 2 to 9, laid out left to right over the 43 digits before the
  // check digit.
  static const QString kPesos = QStringLiteral("4329876543298765432987654329876543298765432");
  int soma = 0;
  for (int i = 0; i < 43; ++i)
    soma += chave.at(i).digitValue() * kPesos.at(i).digitValue();
  const int resto = soma % 11;
  const int digito = resto < 2 ? 0 : 11 - resto;
  if (digito != chave.at(43).digitValue())
    return QStringLiteral("Dígito verificador inválido (calculado: %1).").arg(digito);

  static const QList<int> kUFs = {12, 27, 16, 13, 29, 23, 53, 32, 52, 21, 51, 50, 31, 15, 25,
                                  41, 26, 22, 33, 24, 43, 11, 14, 42, 35, 28, 17, 90, 91};
  if (!kUFs.contains(chave.left(2).toInt()))
    return QStringLiteral("Código da UF inválido: ") + chave.left(2);
  const int mes = chave.mid(4, 2).toInt();
  if (mes < 1 || mes > 12) return QStringLiteral("Mês de emissão inválido: ") + chave.mid(4, 2);

  const QString documento = DocumentoEmitenteDaChave(chave);
  if (documento.size() == 11)
    return IsCPFValido(documento) ? QString()
                                  : QStringLiteral("CPF do emitente inválido: ") + documento;
  return IsCNPJValido(documento) ? QString()
                                 : QStringLiteral("CNPJ do emitente inválido: ") + documento;
}

bool ChaveAcessoValida(const QString &aChave) {
  return MotivoChaveInvalida(aChave).isEmpty();
}

int UFDaChave(const QString &aChave) {
  return SomenteDigitos(aChave).left(2).toInt();
}

int ModeloDaChave(const QString &aChave) {
  return SomenteDigitos(aChave).mid(20, 2).toInt();
}

QString DocumentoEmitenteDaChave(const QString &aChave) {
  const QString chave = SomenteDigitos(aChave);
  // Position 34, the emission form read next, must exist.
  if (chave.size() < 35) return QString();
  const QChar tpEmis = chave.at(34);
  const int serie = chave.mid(22, 3).toInt();
  // A CPF issuer is marked in the key by the series range (910-969) or, in emission form 3,
  // by the 30th digit.
  const bool cpf = tpEmis == QLatin1Char('3') ? chave.at(29) == QLatin1Char('2')
                                              : (serie >= 910 && serie <= 969);
  // The document field starts at position 6; a CPF has three padding zeros there, so its 11 digits
  // start at 9.
  return cpf ? chave.mid(9, 11) : chave.mid(6, 14);
}

int CodigoNumericoDaChave(const QString &aChave) {
  const QString chave = SomenteDigitos(aChave);
  switch (chave.mid(20, 2).toInt()) {
  case 59:
    return chave.mid(37, 6).toInt();
  case 62:
  case 66:
  case 99:
    return chave.mid(36, 7).toInt();
  default:
    return chave.mid(35, 8).toInt();
  }
}

int DigitoDaChave(const QString &aChave) {
  const QString chave = SomenteDigitos(aChave);
  return chave.isEmpty() ? 0 : chave.right(1).toInt();
}
