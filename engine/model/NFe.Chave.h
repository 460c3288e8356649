// The 44-digit access key ("chave de acesso"): cUF (2) + YYMM (4) + CNPJ/CPF (14) + model (2)
// + series (3) + number (9) + emission form (1) + numeric code (8) + modulo-11 digit (1).
// Plain functions over texts; the document Id is "NFe" + key.
#pragma once

#include <QDate>
#include <QString>

// Composes the key. aCodigoNumerico of 0 (or -1) draws one; aDigitoExtra -1 = none (with a
// digit, the numeric code takes 7 digits). The document is reduced to digits and left-padded
// to 14, so a CPF gets three leading zeros.
QString ComporChaveAcesso(int acUF, const QString &aDocumento, int aSerie, int aDigitoExtra,
                          int aModelo, int aCodigoNumerico, int atpEmis, int anNF,
                          const QDate &aEmissao);

// Draws a numeric code of aDigitos (7 or 8) digits that CodigoNumericoValido accepts.
int SortearCodigoNumerico(int anNF, int aDigitos = 8);
// False for a code equal to the invoice number or one of the 20 forbidden sequences.
bool CodigoNumericoValido(int aCodigo, int anNF, int aDigitos = 8);

// Modulo-11 check digit with weights aPesoInicial..aPesoFinal from the right, cycling.
int DigitoModulo11(const QString &aDigitos, int aPesoInicial = 2, int aPesoFinal = 9);

// Check digit, state code, month and emitter document of a key given in any punctuation.
bool ChaveAcessoValida(const QString &aChave);
// Why a key is invalid, in Portuguese; empty when it is valid.
QString MotivoChaveInvalida(const QString &aChave);

// Readers of the key's parts (the key's punctuation is ignored).
int UFDaChave(const QString &aChave);
int ModeloDaChave(const QString &aChave);
QString DocumentoEmitenteDaChave(const QString &aChave);
int CodigoNumericoDaChave(const QString &aChave);
int DigitoDaChave(const QString &aChave);
