// Weighted check-digit calculator shared by every document check: CPF, CNPJ, PIS and the
// validator's other types all reduce to "walk the characters from the right with rising
// weights, then apply a modulus formula". Letters are valued by their character code
// ('A' = 17), which is what makes the alphanumeric CNPJ work with the same routine.
#pragma once

#include <QString>

class TOvraCalcDigito {
public:
  enum TFormulaDigito { frModulo11, frModulo10PIS, frModulo10 };

  QString Documento;
  int MultIni = 2;
  int MultFim = 9;
  TFormulaDigito FormulaDigito = frModulo11;

  // Results of the last Calcular.
  int SomaDigitos = 0;
  int ModuloFinal = 0;
  int DigitoFinal = 0;

  void Calcular();
  // Back to weights 2..9 and modulo 11.
  void CalculoPadrao();
};
