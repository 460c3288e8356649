/*
 * Gives callers one-line functions for checking and formatting Brazilian documents, so that they
 * need not handle the validator object. The document checks and their masks go through two private
 * helpers that build a new TOvraValidador for one call, so nothing carries over from one document
 * to the next. Municipality codes, UF codes and telephone numbers are worked out here directly,
 * from small constant tables and digit arithmetic. In the checks that return text, an empty result
 * means valid and anything else is the message to show.
 */
#include "engine/docs/Docs.Funcoes.h"

#include "engine/docs/TOvraValidador.h"

namespace {

// Relies on the validator's defaults: RaiseExcept is off, so a failure comes back as text instead
// of an exception, and PermiteVazio is off, so an empty document is reported as an error.
QString Verificar(TOvraValidador::TTipoDocto aTipo, const QString &aDocumento,
                  const QString &aComplemento = QString()) {
  TOvraValidador validador;
  validador.TipoDocto = aTipo;
  validador.Documento = aDocumento;
  validador.Complemento = aComplemento;
  validador.Validar();
  return validador.MsgErro;
}

// Formats without validating. AjustarTamanho stays off, so a CPF typed with ten digits is not
// padded and comes back without its mask.
QString Formatar(TOvraValidador::TTipoDocto aTipo, const QString &aDocumento,
                 const QString &aComplemento = QString()) {
  TOvraValidador validador;
  validador.TipoDocto = aTipo;
  validador.Documento = aDocumento;
  validador.Complemento = aComplemento;
  return validador.Formatar();
}

QString SemZerosAEsquerda(const QString &aTexto) {
  qsizetype i = 0;
  while (i < aTexto.size() && aTexto.at(i) == u'0')
    ++i;
  return aTexto.mid(i);
}

// These codes were issued before the check-digit rule and keep their digits.
constexpr int kMunicipiosExcecao[] = {2201919, 2202251, 2201988, 2611533, 3117836,
                                      3152131, 4305871, 5203939, 5203962};

struct TUFCodigo {
  const char *UF;
  int Codigo;
};
constexpr TUFCodigo kUFsCodigos[] = {
    {"RO", 11}, {"AC", 12}, {"AM", 13}, {"RR", 14}, {"PA", 15}, {"AP", 16}, {"TO", 17},
    {"MA", 21}, {"PI", 22}, {"CE", 23}, {"RN", 24}, {"PB", 25}, {"PE", 26}, {"AL", 27},
    {"SE", 28}, {"BA", 29}, {"MG", 31}, {"ES", 32}, {"RJ", 33}, {"SP", 35}, {"PR", 41},
    {"SC", 42}, {"RS", 43}, {"MS", 50}, {"MT", 51}, {"GO", 52}, {"DF", 53}};

} // namespace

// Trims and upper-cases first, so " sp" gives 35.
int CodigoDaUF(const QString &aUF) {
  const QString uf = aUF.trimmed().toUpper();
  for (const TUFCodigo &item : kUFsCodigos)
    if (uf == QLatin1String(item.UF)) return item.Codigo;
  return 0;
}

QString UFDoCodigo(int aCodigo) {
  for (const TUFCodigo &item : kUFsCodigos)
    if (item.Codigo == aCodigo) return QString::fromLatin1(item.UF);
  return QString();
}

QString ValidarCPF(const QString &aCPF) {
  return Verificar(TOvraValidador::docCPF, aCPF);
}

QString ValidarCNPJ(const QString &aCNPJ) {
  return Verificar(TOvraValidador::docCNPJ, aCNPJ);
}

QString ValidarCNPJouCPF(const QString &aDocumento) {
  // An alphanumeric CNPJ has letters, so count everything but the usual punctuation.
  QString limpo = aDocumento.trimmed();
  for (const QChar c : QStringLiteral("./- "))
    limpo.remove(c);
  // The length of the stripped text decides, because an alphanumeric CNPJ can hold fewer than 12
  // digits: 12ABC34501DE35 has 14 characters but only 9 digits. The text is passed on as typed,
  // since the validator does its own stripping.
  if (DigitosDoDocumento(limpo).size() > 11 || limpo.size() > 11) return ValidarCNPJ(aDocumento);
  return ValidarCPF(aDocumento);
}

QString ValidarIE(const QString &aIE, const QString &aUF) {
  return Verificar(TOvraValidador::docInscEst, aIE, aUF);
}

QString ValidarUF(const QString &aUF) {
  return Verificar(TOvraValidador::docUF, aUF);
}

QString ValidarGTIN(const QString &aGTIN) {
  return Verificar(TOvraValidador::docGTIN, aGTIN);
}

QString ValidarPrefixoGTIN(const QString &aGTIN) {
  return Verificar(TOvraValidador::docPrefixoGTIN, aGTIN);
}

QString ValidarPIS(const QString &aPIS) {
  return Verificar(TOvraValidador::docPIS, aPIS);
}

// Wider than kUFsCodigos: 90 and 91 pass here, yet UFDoCodigo returns an empty text for them.
bool ValidarCodigoUF(int aCodigo) {
  return (aCodigo >= 11 && aCodigo <= 17) || (aCodigo >= 21 && aCodigo <= 29) ||
         (aCodigo >= 31 && aCodigo <= 33) || aCodigo == 35 || (aCodigo >= 41 && aCodigo <= 43) ||
         (aCodigo >= 50 && aCodigo <= 53) || aCodigo == 90 || aCodigo == 91;
}

bool ValidarCodigoMunicipio(int aCodigo) {
  // Must come before the UF test, which would refuse 99 as a state.
  if (aCodigo == 9999999) return true;
  // Compares the first six digits, so a listed municipality is accepted with its listed digit
  // only. 2201919 passes although the calculation below gives 1 for 220191, and 2201911 is
  // refused.
  for (const int excecao : kMunicipiosExcecao)
    if (aCodigo / 10 == excecao / 10) return aCodigo == excecao;
  if (aCodigo < 1000000 || aCodigo > 9999999) return false;
  const QString codigo = QString::number(aCodigo);
  if (!ValidarCodigoUF(codigo.left(2).toInt()) || codigo.mid(2, 4) == QLatin1String("0000"))
    return false;

  int soma = 0;
  // Weights 1 and 2 alternate from the left and each product adds its own digits. For 3550308 the
  // terms are 3, 1 (from 10), 5, 0, 3 and 0; the sum 12 leaves 2, so the check digit is 8.
  for (int i = 0; i < 6; ++i) {
    const int produto = (codigo.at(i).unicode() - u'0') * (i % 2 == 0 ? 1 : 2);
    soma += produto / 10 + produto % 10;
  }
  const int resto = soma % 10;
  const int digito = resto == 0 ? 0 : 10 - resto;
  return codigo.at(6).unicode() - u'0' == digito;
}

QString ValidarMunicipio(const QString &aCodigo) {
  const QString codigo = aCodigo.trimmed();
  bool ok = false;
  // toInt also accepts a sign, so "+355030" would convert and have seven characters; the
  // digits-only comparison below is what refuses it.
  const int valor = codigo.toInt(&ok);
  if (!ok || codigo.size() != 7 || DigitosDoDocumento(codigo) != codigo ||
      !ValidarCodigoMunicipio(valor))
    return QStringLiteral("Código do Município inválido: ") + aCodigo;
  return QString();
}

QString FormatarFone(const QString &aFone, const QString &aDDDPadrao) {
  // Dropping the leading zeros removes the trunk zero: "011 3456-7890" becomes ten digits, so the
  // length alone can select the mask.
  QString digitos = SemZerosAEsquerda(DigitosDoDocumento(aFone));
  if (digitos.isEmpty()) return QString();

  if (digitos.size() <= 9 && !aDDDPadrao.trimmed().isEmpty())
    digitos = DigitosDoDocumento(aDDDPadrao).left(2) + digitos;
  // With the country code in front, the area code may still carry its trunk zero.
  if (digitos.size() > 12) digitos = digitos.left(2) + SemZerosAEsquerda(digitos.mid(2));

  QString mascara;
  switch (digitos.size()) {
  case 9:
    mascara = QStringLiteral("*****-****");
    break;
  case 10:
    // A 0800 number has lost its zero by now: 8001234567 shows "00" at its second and third
    // digits. This mask has eleven places for the ten digits, so the filling below puts the zero
    // back and gives 0800-123-4567.
    mascara = digitos.mid(1, 2) == QLatin1String("00") ? QStringLiteral("****-***-****")
                                                       : QStringLiteral("(**)****-****");
    break;
  case 11:
    mascara = QStringLiteral("(**)*****-****");
    break;
  case 12:
    mascara = QStringLiteral("+**(**)****-****");
    break;
  default:
    mascara =
        digitos.size() > 12 ? QStringLiteral("+**(**)*****-****") : QStringLiteral("****-****");
  }

  // Filled from the right; a position without a digit gets "0".
  QString resultado = mascara;
  qsizetype proximo = digitos.size() - 1;
  for (qsizetype i = mascara.size() - 1; i >= 0; --i) {
    if (mascara.at(i) != u'*') continue;
    resultado[i] = proximo >= 0 ? digitos.at(proximo--) : QChar(u'0');
  }
  return resultado;
}

QString FormatarCPF(const QString &aCPF) {
  return Formatar(TOvraValidador::docCPF, aCPF);
}

QString FormatarCNPJ(const QString &aCNPJ) {
  return Formatar(TOvraValidador::docCNPJ, aCNPJ);
}

QString FormatarCNPJouCPF(const QString &aDocumento) {
  TOvraValidador validador;
  // Docto() depends on the type, which stays at the default CPF here, so punctuation is removed
  // and letters are kept and counted.
  validador.Documento = aDocumento;
  return validador.Docto().size() > 11 ? FormatarCNPJ(aDocumento) : FormatarCPF(aDocumento);
}

QString FormatarIE(const QString &aIE, const QString &aUF) {
  return Formatar(TOvraValidador::docInscEst, aIE, aUF);
}

QString FormatarCEP(const QString &aCEP) {
  return Formatar(TOvraValidador::docCEP, aCEP);
}

// isDigit() also accepts digits of other scripts. The limit of 128 keeps only '0' to '9', which
// the length tests and the masks here count on.
QString DigitosDoDocumento(const QString &aTexto) {
  QString r;
  for (const QChar c : aTexto)
    if (c.isDigit() && c.unicode() < 128) r += c;
  return r;
}
