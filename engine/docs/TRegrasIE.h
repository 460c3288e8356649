// State registration (Inscrição Estadual) rules of the 27 states, as one table: per state
// the accepted lengths, the positions that hold fixed digits and the check digits with
// their weights and modulus. The few states whose rule does not fit a plain weighted sum
// (AP, BA, GO, MG, RR, SP, RO and PE in their older formats) carry a method tag that the
// single evaluator understands, so every state goes through the same code path.
#pragma once

#include <QString>

class TRegrasIE {
public:
  // Checks an IE that holds only digits (or "P" + digits for SP's rural producers) against
  // aUF's rule. Returns the failure text without the "Insc.Estadual inválida para" prefix,
  // or an empty text when valid. aDigitoCalculado receives the check digits the rule
  // computes for the number (empty when the length or a fixed digit already failed).
  static QString Validar(const QString &aIE, const QString &aUF, bool aExibeDigitoCorreto,
                         QString *aDigitoCalculado = nullptr);
  // Display mask of the state for an IE of this length ("*" takes a character), or empty
  // when the state prints its registration unformatted.
  static QString Mascara(const QString &aUF, qsizetype aTamanho, bool aProdutor);
  static bool IsUFComRegra(const QString &aUF);
};
