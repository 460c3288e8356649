/*
 * Checks state registrations from a table: each UF lists its accepted formats, and each format
 * gives its length, prefixes, check-digit weights and display mask. Validar finds the UF, picks a
 * format by length and producer mark, compares the prefix and then computes the check digits in
 * the order the table lists them. It returns the first problem as text, or an empty text when the
 * number is valid. Mascara reads the same table for display. Most changes to a state's rule are
 * therefore table changes, with code needed only for a new formula or a special case.
 */
#include "engine/docs/TRegrasIE.h"

#include <QStringList>
#include <algorithm>
#include <vector>

namespace {

enum TMetodoDV {
  // r = sum mod 11; digit 0 when r < 2, else 11 - r (most states).
  mdModulo11,
  // digit = 11 - r, less 10 when it reaches 10 (RO, PE's 14-digit registrations).
  mdModulo11Menos10,
  // digit = the units of r (SP).
  mdResto11,
  // digit = sum mod 9 (RR).
  mdResto9,
  // products add their digit sums; digit = next ten - sum (MG, first digit).
  mdModulo10Algarismos,
  // Amapá: a constant added to the sum and a digit for r = 0 that depend on the number range.
  mdAmapa,
  // Goiás: r = 1 gives 1 only inside the historical range 10103105..10119997.
  mdGoias,
  // Bahia: modulo 10 or modulo 11 depending on the selector digit (Parametro = its position).
  mdBahia,
};

// One check digit and how to obtain it. Parametro is read by mdBahia only and, like Posicao,
// counts from 1.
struct TDigitoIE {
  int Posicao;            // 1-based position of the check digit
  // Must not be longer than the format's Tamanho, because CalcularDigito reads one character of
  // the number for each weight.
  std::vector<int> Pesos; // weight of positions 1, 2, ...; 0 skips the position
  TMetodoDV Metodo;
  int Parametro = 0;
};

// One accepted layout. Tamanho counts digits only, without the producer's "P". A mask needs as
// many "*" as Tamanho, or the validator shows the number unmasked; an empty mask means no
// punctuation.
struct TFormatoIE {
  int Tamanho;
  QStringList Prefixos; // any of them must start the number; "?" matches any digit
  std::vector<TDigitoIE> Digitos;
  const char *Mascara = "";
  bool Produtor = false;
};

// TamanhoPadrao is only quoted in the wrong-length message; the format is chosen, and the number
// padded, by the Tamanho of each format.
struct TRegraIE {
  const char *UF;
  int TamanhoPadrao;
  bool CompletarComZeros; // shorter numbers are left-padded to TamanhoPadrao
  std::vector<TFormatoIE> Formatos;
};

const std::vector<int> k9a2 = {9, 8, 7, 6, 5, 4, 3, 2};

// Built on the first call and kept until the program ends, so the pointers handed out by RegraDaUF
// stay valid. In Digitos the order is that of calculation: Bahia lists its last digit first
// because the one before it depends on it.
const std::vector<TRegraIE> &Regras() {
  static const std::vector<TRegraIE> regras = {
      {"AC",
       13,
       false,
       {{13,
         {"01"},
         {{12, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, mdModulo11},
          {13, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, mdModulo11}},
         "**.***.***/***-**"}}},
      {"AL", 9, false, {{9, {"240", "243", "245", "247", "248"}, {{9, k9a2, mdModulo11}}}}},
      {"AP", 9, false, {{9, {"03"}, {{9, k9a2, mdAmapa}}}}},
      {"AM", 9, false, {{9, {}, {{9, k9a2, mdModulo11}}, "**.***.***-*"}}},
      {"BA",
       9,
       false,
       {{8,
         {},
         {{8, {7, 6, 5, 4, 3, 2}, mdBahia, 1}, {7, {8, 7, 6, 5, 4, 3, 0, 2}, mdBahia, 1}},
         "******-**"},
        {9,
         {},
         {{9, {8, 7, 6, 5, 4, 3, 2}, mdBahia, 2}, {8, {9, 8, 7, 6, 5, 4, 3, 0, 2}, mdBahia, 2}},
         "*******-**"}}},
      {"CE", 9, false, {{9, {}, {{9, k9a2, mdModulo11}}, "********-*"}}},
      {"DF",
       13,
       false,
       {{13,
         {"07"},
         {{12, {4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, mdModulo11},
          {13, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, mdModulo11}},
         "**.******.***-**"}}},
      {"ES", 9, false, {{9, {}, {{9, k9a2, mdModulo11}}}}},
      {"GO", 9, false, {{9, {}, {{9, k9a2, mdGoias}}, "**.***.***-*"}}},
      {"MA", 9, false, {{9, {"12"}, {{9, k9a2, mdModulo11}}}}},
      {"MT",
       11,
       true,
       {{11, {}, {{11, {3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, mdModulo11}}, "**********-*"}}},
      {"MS", 9, false, {{9, {"28", "50"}, {{9, k9a2, mdModulo11}}}}},
      {"MG",
       13,
       false,
       {{13,
         {},
         {{12, {1, 2, 1, 1, 2, 1, 2, 1, 2, 1, 2}, mdModulo10Algarismos},
          {13, {3, 2, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2}, mdModulo11}},
         "***.***.***/****"}}},
      {"PA", 9, false, {{9, {"15"}, {{9, k9a2, mdModulo11}}, "**-******-*"}}},
      {"PB", 9, false, {{9, {}, {{9, k9a2, mdModulo11}}, "********-*"}}},
      {"PR",
       10,
       false,
       {{10,
         {},
         {{9, {3, 2, 7, 6, 5, 4, 3, 2}, mdModulo11}, {10, {4, 3, 2, 7, 6, 5, 4, 3, 2}, mdModulo11}},
         "********-**"}}},
      {"PE",
       9,
       false,
       {{9, {}, {{8, {8, 7, 6, 5, 4, 3, 2}, mdModulo11}, {9, k9a2, mdModulo11}}, "*******-**"},
        {14,
         {},
         {{14, {5, 4, 3, 2, 1, 9, 8, 7, 6, 5, 4, 3, 2}, mdModulo11Menos10}},
         "**.*.***.*******-*"}}},
      {"PI", 9, false, {{9, {"19"}, {{9, k9a2, mdModulo11}}}}},
      {"RJ", 8, false, {{8, {}, {{8, {2, 7, 6, 5, 4, 3, 2}, mdModulo11}}, "**.***.**-*"}}},
      {"RN",
       9,
       false,
       {{9, {"20"}, {{9, k9a2, mdModulo11}}, "**.***.***-*"},
        {10, {"20"}, {{10, {10, 9, 8, 7, 6, 5, 4, 3, 2}, mdModulo11}}, "**.*.***.***-*"}}},
      {"RS", 10, false, {{10, {}, {{10, {2, 9, 8, 7, 6, 5, 4, 3, 2}, mdModulo11}}, "***/*******"}}},
      {"RO",
       14,
       false,
       {{14,
         {},
         {{14, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, mdModulo11Menos10}},
         "*************-*"},
        {9, {}, {{9, {0, 0, 0, 6, 5, 4, 3, 2}, mdModulo11Menos10}}, "***.*****-*"}}},
      {"RR", 9, false, {{9, {"24"}, {{9, {1, 2, 3, 4, 5, 6, 7, 8}, mdResto9}}, "********-*"}}},
      {"SC", 9, false, {{9, {}, {{9, k9a2, mdModulo11}}, "***.***.***"}}},
      {"SP",
       12,
       false,
       {{12,
         {},
         {{9, {1, 3, 4, 5, 6, 7, 8, 10}, mdResto11},
          {12, {3, 2, 10, 9, 8, 7, 6, 5, 4, 3, 2}, mdResto11}},
         "***.***.***.***"},
        // Rural producer: "P" + 12 digits, one check digit after the first eight.
        {12, {}, {{9, {1, 3, 4, 5, 6, 7, 8, 10}, mdResto11}}, "P-********.*/***", true}}},
      {"SE", 9, false, {{9, {}, {{9, k9a2, mdModulo11}}, "********-*"}}},
      {"TO",
       9,
       false,
       {{9, {}, {{9, k9a2, mdModulo11}}},
        {11,
         {"??01", "??02", "??03", "??99"},
         {{11, {9, 8, 0, 0, 7, 6, 5, 4, 3, 2}, mdModulo11}}}}},
  };
  return regras;
}

// The comparison is exact, so the UF must arrive trimmed and in capitals.
const TRegraIE *RegraDaUF(const QString &aUF) {
  for (const TRegraIE &regra : Regras())
    if (aUF == QLatin1String(regra.UF)) return &regra;
  return nullptr;
}

int Modulo11(int aSoma) {
  const int resto = aSoma % 11;
  return resto < 2 ? 0 : 11 - resto;
}

// Computes the check digit of aRegra over aNumero (digits only, 1-based positions).
int CalcularDigito(const TDigitoIE &aRegra, const QString &aNumero) {
  int soma = 0;
  for (size_t i = 0; i < aRegra.Pesos.size(); ++i) {
    // A weight of 0 leaves a position out of the sum, as Rondônia's nine-digit rule does with its
    // first three digits.
    const int produto = (aNumero.at(qsizetype(i)).unicode() - u'0') * aRegra.Pesos[i];
    soma += aRegra.Metodo == mdModulo10Algarismos ? produto / 10 + produto % 10 : produto;
  }

  switch (aRegra.Metodo) {
  case mdModulo11:
    return Modulo11(soma);
  case mdModulo11Menos10: {
    // Remainder 0 gives 11 and so digit 1, while remainder 1 gives 10 and so digit 0. This is
    // where it differs from Modulo11, which gives 0 for both.
    const int digito = 11 - soma % 11;
    return digito >= 10 ? digito - 10 : digito;
  }
  case mdResto11:
    // Remainder 10 becomes 0. For São Paulo's 110042490114 the first eight digits sum to 164,
    // remainder 10, and the ninth digit is indeed 0.
    return (soma % 11) % 10;
  case mdResto9:
    return soma % 9;
  case mdModulo10Algarismos:
    return (10 - soma % 10) % 10;
  case mdAmapa: {
    // The range is judged on the eight digits before the check digit. 03012345 falls in the first
    // one: its sum 74 plus 5 is 79, remainder 2, digit 9.
    const int numero = aNumero.left(8).toInt();
    int constante = 0;
    int digitoResto0 = 0;
    if (numero >= 3000001 && numero <= 3017000) {
      constante = 5;
    } else if (numero >= 3017001 && numero <= 3019022) {
      constante = 9;
      digitoResto0 = 1;
    }
    const int digito = 11 - (soma + constante) % 11;
    if (digito == 10) return 0;
    return digito == 11 ? digitoResto0 : digito;
  }
  case mdGoias: {
    const int resto = soma % 11;
    if (resto == 0) return 0;
    if (resto == 1) {
      const int numero = aNumero.left(8).toInt();
      return numero >= 10103105 && numero <= 10119997 ? 1 : 0;
    }
    return 11 - resto;
  }
  case mdBahia: {
    // The selector picks modulo 10 for 0 to 5 and 8, and modulo 11 for 6, 7 and 9. In 12345663 it
    // is the leading 1: the last digit comes from sum 77, giving 3, and with that 3 weighed in,
    // the seventh comes from sum 104, giving 6.
    const QChar seletor = aNumero.at(aRegra.Parametro - 1);
    if (QStringLiteral("0123458").contains(seletor)) {
      const int digito = 10 - soma % 10;
      return digito == 10 ? 0 : digito;
    }
    return Modulo11(soma);
  }
  }
  return -1;
}

// First position where aNumero leaves every allowed prefix; empty when one matches.
QString ConferirPrefixos(const QStringList &aPrefixos, const QString &aNumero) {
  if (aPrefixos.isEmpty()) return QString();
  // Narrows the list one position at a time, so the message names the exact digit that went wrong
  // and what could stand there. For Alagoas a number starting 241 keeps all five prefixes through
  // "24" and then yields "Dígito 3 deveria ser 0, 3, 5, 7 ou 8".
  QStringList candidatos = aPrefixos;
  const qsizetype maior =
      std::ranges::max(aPrefixos, {}, [](const QString &p) { return p.size(); }).size();
  for (qsizetype i = 0; i < maior && i < aNumero.size(); ++i) {
    QStringList permitidos;
    QStringList seguem;
    for (const QString &prefixo : candidatos) {
      if (i >= prefixo.size() || prefixo.at(i) == u'?' || prefixo.at(i) == aNumero.at(i)) {
        seguem << prefixo;
      } else if (!permitidos.contains(prefixo.at(i))) {
        permitidos << prefixo.at(i);
      }
    }
    if (seguem.isEmpty()) {
      permitidos.sort();
      // The list cannot be empty here: there is at least one candidate at each step, and one that
      // does not go on has put its digit in the list.
      QString lista = permitidos.last();
      if (permitidos.size() > 1)
        lista = permitidos.mid(0, permitidos.size() - 1).join(QStringLiteral(", ")) +
                QStringLiteral(" ou ") + permitidos.last();
      return QStringLiteral("Dígito %1 deveria ser %2 ").arg(i + 1).arg(lista);
    }
    candidatos = seguem;
  }
  return QString();
}

} // namespace

bool TRegrasIE::IsUFComRegra(const QString &aUF) {
  return RegraDaUF(aUF) != nullptr;
}

QString TRegrasIE::Validar(const QString &aIE, const QString &aUF, bool aExibeDigitoCorreto,
                           QString *aDigitoCalculado) {
  // Cleared before any test, so an early return does not leave the caller with digits from another
  // number.
  if (aDigitoCalculado) aDigitoCalculado->clear();
  const TRegraIE *regra = RegraDaUF(aUF);
  if (!regra) return QStringLiteral("UF inválido: ") + aUF;

  const bool produtor = aIE.startsWith(u'P');
  QString numero = produtor ? aIE.mid(1) : aIE;
  if (numero.isEmpty()) return QStringLiteral("Caracteres inválidos na Inscrição Estadual");
  for (const QChar c : numero)
    if (c < u'0' || c > u'9') return QStringLiteral("Caracteres inválidos na Inscrição Estadual");

  const TFormatoIE *formato = nullptr;
  // Separates two failures: a "P" in a state that has no producer format, and a number whose
  // length fits none of the formats.
  bool produtorAceito = false;
  for (const TFormatoIE &f : regra->Formatos)
    if (f.Produtor == produtor) {
      produtorAceito = true;
      if (f.Tamanho == numero.size() || (regra->CompletarComZeros && numero.size() < f.Tamanho)) {
        formato = &f;
        break;
      }
    }
  // Only SP registers rural producers with a leading "P".
  if (!produtorAceito) return QStringLiteral("Caracteres inválidos na Inscrição Estadual");
  if (!formato) {
    // Both figures in the message include the "P": 12 digits plus the letter make 13, and aIE is
    // measured as received.
    const int esperado = produtor ? 13 : regra->TamanhoPadrao;
    return QStringLiteral(
               "Tamanho inválido: Esperado %1 caracteres, mas foram digitados somente %2 "
               "caracteres.")
        .arg(esperado)
        .arg(aIE.size());
  }
  // Changes the number only in states with CompletarComZeros, where a shorter one is accepted;
  // elsewhere the length already matches.
  numero = numero.rightJustified(formato->Tamanho, u'0');

  const QString prefixo = ConferirPrefixos(formato->Prefixos, numero);
  if (!prefixo.isEmpty()) return prefixo;

  if (aUF == QLatin1String("GO")) {
    const int inicio = numero.left(2).toInt();
    if (inicio != 10 && inicio != 11 && (inicio < 20 || inicio > 29))
      return QStringLiteral("Prefixo IE Inválido 10 ou 11 / 20 a 29");
  }

  // Later digits may weigh earlier check digits (BA, MG, PE...): they see the computed ones.
  QString calculado = numero;
  bool valido = true;
  for (const TDigitoIE &dv : formato->Digitos) {
    const int digito = CalcularDigito(dv, calculado);
    // The typed digit is read from numero, because calculado has its check digits replaced as the
    // loop goes on. A wrong first digit therefore does not distort the second one that is
    // reported.
    const int informado = numero.at(dv.Posicao - 1).unicode() - u'0';
    // 11094402 was issued with both possible digits and stays valid with either.
    const bool excecaoGoias = aUF == QLatin1String("GO") &&
                              numero.left(8) == QLatin1String("11094402") &&
                              (informado == 0 || informado == 1);
    if (digito != informado && !excecaoGoias) valido = false;
    calculado[dv.Posicao - 1] = QChar(u'0' + digito);
  }
  // Digits are reported in their order in the number.
  QString ordenados;
  // Puts Bahia's digits back in reading order: for 12345663 they are computed as 3 and then 6, but
  // reported as "63".
  for (qsizetype i = 0; i < calculado.size(); ++i)
    for (const TDigitoIE &dv : formato->Digitos)
      if (dv.Posicao - 1 == i) ordenados += calculado.at(i);
  if (aDigitoCalculado) *aDigitoCalculado = ordenados;

  if (valido) return QString();
  QString mensagem = QStringLiteral("Dígito verificador inválido.");
  if (aExibeDigitoCorreto) mensagem += QStringLiteral(" Dígito calculado: ") + ordenados;
  return mensagem;
}

// Needs the exact length, without the "P". A short Mato Grosso number that Validar would pad gets
// no mask here. An unknown UF or length gives an empty text, which the validator takes as leave to
// show the number without punctuation.
QString TRegrasIE::Mascara(const QString &aUF, qsizetype aTamanho, bool aProdutor) {
  const TRegraIE *regra = RegraDaUF(aUF);
  if (!regra) return QString();
  for (const TFormatoIE &f : regra->Formatos)
    if (f.Produtor == aProdutor && f.Tamanho == aTamanho) return QString::fromLatin1(f.Mascara);
  return QString();
}
