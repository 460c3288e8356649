/*
 * Computes one check digit from Documento and the weight settings, leaving the sum, the remainder
 * and the digit in public fields that the next Calcular overwrites.
 */
#include "engine/docs/TOvraCalcDigito.h"

namespace {

int SomaDosAlgarismos(int aValor) {
  int soma = 0;
  for (int v = aValor < 0 ? -aValor : aValor; v > 0; v /= 10)
    soma += v % 10;
  return soma;
}

} // namespace

void TOvraCalcDigito::CalculoPadrao() {
  MultIni = 2;
  MultFim = 9;
  FormulaDigito = frModulo11;
}

void TOvraCalcDigito::Calcular() {
  SomaDigitos = 0;
  const bool crescente = MultFim >= MultIni;
  int peso = MultIni;
  for (qsizetype i = Documento.size() - 1; i >= 0; --i) {
    const int valor = Documento.at(i).unicode() - u'0';
    int produto = valor * peso;
    if (FormulaDigito == frModulo10 && produto > 9) produto = SomaDosAlgarismos(produto);
    SomaDigitos += produto;

    // The weight returns to MultIni after passing MultFim, in either direction. With 2 to 9, the
    // ninth character from the right weighs 2 again.
    if (crescente) {
      if (++peso > MultFim) peso = MultIni;
    } else {
      if (--peso < MultFim) peso = MultIni;
    }
  }

  switch (FormulaDigito) {
  case frModulo11:
    ModuloFinal = SomaDigitos % 11;
    DigitoFinal = ModuloFinal > 1 ? 11 - ModuloFinal : 0;
    break;
  case frModulo10PIS:
    ModuloFinal = SomaDigitos % 11;
    DigitoFinal = 11 - ModuloFinal;
    // Remainders 0 and 1 give 11 and 10, which both become 0.
    if (DigitoFinal > 9) DigitoFinal = 0;
    break;
  case frModulo10:
    ModuloFinal = SomaDigitos % 10;
    DigitoFinal = 10 - ModuloFinal;
    if (DigitoFinal > 9) DigitoFinal = 0;
    break;
  }
}
