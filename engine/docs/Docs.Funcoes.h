// The engine's plain document checks: each returns the validator's message, empty when
// the number is valid (and never raises), so callers can both test and show the reason.
// Also the IBGE municipality and UF-code checks and the telephone display formatter.
#pragma once

#include <QString>

// Digits of a text (documents and keys as typed, certificate fields, Ids).
QString DigitosDoDocumento(const QString &aTexto);

QString ValidarCPF(const QString &aCPF);
QString ValidarCNPJ(const QString &aCNPJ);
// More than 11 digits (after removing everything else) is a CNPJ, otherwise a CPF.
QString ValidarCNPJouCPF(const QString &aDocumento);
QString ValidarIE(const QString &aIE, const QString &aUF);
QString ValidarUF(const QString &aUF);
QString ValidarGTIN(const QString &aGTIN);
QString ValidarPrefixoGTIN(const QString &aGTIN);
QString ValidarPIS(const QString &aPIS);

// IBGE municipality code: two-digit UF code, four digits, check digit.
bool ValidarCodigoMunicipio(int aCodigo);
QString ValidarMunicipio(const QString &aCodigo);
// UF codes of the IBGE (11-53) plus 90 and 91.
bool ValidarCodigoUF(int aCodigo);
// IBGE code of a state's initials (0 when unknown, "EX" included) and back (empty when unknown).
int CodigoDaUF(const QString &aUF);
QString UFDoCodigo(int aCodigo);

// Display form of a telephone number: "(11)3456-7890", "(11)98765-4321", "0800-123-4567",
// "+55(11)3456-7890" ... aDDDPadrao supplies the area code of numbers given without one.
QString FormatarFone(const QString &aFone, const QString &aDDDPadrao = QString());

// Display masks used on print-outs.
QString FormatarCPF(const QString &aCPF);
QString FormatarCNPJ(const QString &aCNPJ);
// CNPJ or CPF by the number of characters.
QString FormatarCNPJouCPF(const QString &aDocumento);
QString FormatarIE(const QString &aIE, const QString &aUF);
QString FormatarCEP(const QString &aCEP);
