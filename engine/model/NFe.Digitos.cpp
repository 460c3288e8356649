#include "engine/model/NFe.Digitos.h"

#include "engine/docs/Docs.Funcoes.h"

// The engine's document validator gives the reason; here only valid or not matters.
bool IsCPFValido(const QString &aCPF) {
  return ValidarCPF(aCPF).isEmpty();
}

bool IsCNPJValido(const QString &aCNPJ) {
  return ValidarCNPJ(aCNPJ).isEmpty();
}

bool IsGTINValido(const QString &aGTIN) {
  return ValidarGTIN(aGTIN).isEmpty();
}

bool IsCodigoUFValido(int aCodigo) {
  return ValidarCodigoUF(aCodigo);
}

bool IsCodigoMunicipioValido(int aCodigo) {
  return ValidarCodigoMunicipio(aCodigo);
}

bool IsSiglaUFValida(const QString &aUF, bool aAceitaEX) {
  if (aUF == QStringLiteral("EX")) return aAceitaEX;
  return ValidarUF(aUF).isEmpty();
}
