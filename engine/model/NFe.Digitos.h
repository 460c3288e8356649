// Yes/no checks that the key and the writer's alerts need (CPF, alphanumeric CNPJ, GTIN, IBGE
// municipality and state codes), over the engine's document validator.
#pragma once

#include <QString>

bool IsCPFValido(const QString &aCPF);
// 14 characters, letters allowed in the first 12 (valued by character code minus '0').
bool IsCNPJValido(const QString &aCNPJ);
// Digits of 8, 12, 13 or 14 with the GS1 check digit.
bool IsGTINValido(const QString &aGTIN);
bool IsCodigoUFValido(int aCodigo);
// 9999999 and the few codes whose check digit breaks the rule are accepted.
bool IsCodigoMunicipioValido(int aCodigo);
bool IsSiglaUFValida(const QString &aUF, bool aAceitaEX = true);
