/*
 * Checks and formats one document at a time according to its type. Validar clears the last
 * results, normalises the text through DoctoAjustado and hands it to the check for that type; a
 * failure goes through doFalhar, which records the message, calls the callback and may throw.
 * Check digits are computed with TOvraCalcDigito, with TRegrasIE for state registrations, or with
 * local sums for GTIN, card and CNS numbers. Formatar starts from the same normalised text but
 * does not validate it. Callers set the type and the other input fields before calling either one.
 */
#include "engine/docs/TOvraValidador.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/docs/TOvraCalcDigito.h"
#include "engine/docs/TRegrasIE.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// Accepts ASCII digits only and refuses an empty text. The checks subtract '0' from each character
// afterwards, so they must call this first.
bool IsSoDigitos(const QString &aTexto) {
  if (aTexto.isEmpty()) return false;
  for (const QChar c : aTexto)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// Fills a mask whose "*" each take the next character; the text must fit exactly.
QString AplicarMascara(const QString &aMascara, const QString &aTexto) {
  // A text of the wrong length is returned as it came, so an incomplete number is not shown with
  // its digits in the wrong groups. The equal count also keeps the index below within the text.
  if (aMascara.isEmpty() || aMascara.count(u'*') != aTexto.size()) return aTexto;
  QString resultado;
  qsizetype i = 0;
  for (const QChar c : aMascara)
    resultado += c == u'*' ? aTexto.at(i++) : c;
  return resultado;
}

// GS1 check digit of a body (the GTIN without its last digit).
int DigitoGTIN(const QString &aCorpo) {
  // Padding to 13 places lets one weight pattern serve every GTIN length, because the last body
  // digit then always weighs 3. For 7891000315507 the padded body is 0789100031550, the weighted
  // sum is 73 and the digit is 7.
  const QString corpo = aCorpo.rightJustified(13, u'0');
  int soma = 0;
  for (qsizetype i = 0; i < corpo.size(); ++i)
    soma += (corpo.at(i).unicode() - u'0') * (i % 2 == 0 ? 3 : 1);
  // The outer remainder turns 10 into 0 when the sum is already a multiple of ten.
  return (10 - soma % 10) % 10;
}

// Three-digit GS1 prefixes in use (member organisations, restricted circulation, coupons,
// ISSN/ISBN). A GTIN whose prefix falls outside them was not issued by GS1.
struct TFaixa {
  int De;
  int Ate;
};
// Both ends are inclusive and a single prefix repeats its number. Gaps mean refusal: nothing
// covers 140 to 199, for instance. The search tries the ranges one by one, so their order does not
// affect the result.
constexpr TFaixa kFaixasGS1[] = {
    {0, 19},    {20, 29},   {30, 39},   {40, 49},   {50, 59},   {60, 99},   {100, 139}, {200, 299},
    {300, 379}, {380, 380}, {383, 383}, {385, 385}, {387, 387}, {389, 389}, {390, 390}, {400, 440},
    {450, 459}, {460, 469}, {470, 470}, {471, 471}, {474, 474}, {475, 475}, {476, 476}, {477, 477},
    {478, 478}, {479, 479}, {480, 480}, {481, 481}, {482, 482}, {483, 483}, {484, 484}, {485, 485},
    {486, 486}, {487, 487}, {488, 488}, {489, 489}, {490, 499}, {500, 509}, {520, 521}, {528, 528},
    {529, 529}, {530, 530}, {531, 531}, {535, 535}, {539, 539}, {540, 549}, {560, 560}, {569, 569},
    {570, 579}, {590, 590}, {594, 594}, {599, 599}, {600, 601}, {603, 603}, {604, 604}, {605, 605},
    {606, 606}, {607, 607}, {608, 608}, {609, 609}, {611, 611}, {612, 612}, {613, 613}, {615, 615},
    {616, 616}, {617, 617}, {618, 618}, {619, 619}, {620, 620}, {621, 621}, {622, 622}, {623, 623},
    {624, 624}, {625, 625}, {626, 626}, {627, 627}, {628, 628}, {629, 629}, {630, 630}, {631, 631},
    {640, 649}, {680, 681}, {690, 699}, {700, 709}, {729, 729}, {730, 739}, {740, 740}, {741, 741},
    {742, 742}, {743, 743}, {744, 744}, {745, 745}, {746, 746}, {750, 750}, {754, 755}, {759, 759},
    {760, 769}, {770, 771}, {773, 773}, {775, 775}, {777, 777}, {778, 779}, {780, 780}, {784, 784},
    {786, 786}, {789, 790}, {800, 839}, {840, 849}, {850, 850}, {858, 858}, {859, 859}, {860, 860},
    {865, 865}, {867, 867}, {868, 869}, {870, 879}, {880, 881}, {883, 883}, {884, 884}, {885, 885},
    {888, 888}, {890, 890}, {893, 893}, {894, 894}, {896, 896}, {899, 899}, {900, 919}, {930, 939},
    {940, 949}, {950, 950}, {951, 951}, {955, 955}, {958, 958}, {960, 969}, {977, 977}, {978, 979},
    {980, 980}, {981, 984}, {990, 999},
};

// "EX" is accepted here as a UF, although TRegrasIE has no registration rule for it.
const QStringList &UFsValidas() {
  static const QStringList ufs = {"AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA",
                                  "MT", "MS", "MG", "PA", "PB", "PR", "PE", "PI", "RJ", "RN",
                                  "RS", "RO", "RR", "SC", "SP", "SE", "TO", "EX"};
  return ufs;
}

} // namespace

QString NomeTipoDocto(TOvraValidador::TTipoDocto aTipo) {
  switch (aTipo) {
  case TOvraValidador::docCPF:
    return QStringLiteral("CPF");
  case TOvraValidador::docCNPJ:
    return QStringLiteral("CNPJ");
  case TOvraValidador::docUF:
    return QStringLiteral("UF");
  case TOvraValidador::docInscEst:
    return QStringLiteral("Inscrição Estadual");
  case TOvraValidador::docNumCheque:
    return QStringLiteral("Número de Cheque");
  case TOvraValidador::docPIS:
    return QStringLiteral("PIS");
  case TOvraValidador::docCEP:
    return QStringLiteral("CEP");
  case TOvraValidador::docCartaoCredito:
    return QStringLiteral("Número de Cartão");
  case TOvraValidador::docSuframa:
    return QStringLiteral("SUFRAMA");
  case TOvraValidador::docGTIN:
    return QStringLiteral("GTIN");
  case TOvraValidador::docRenavam:
    return QStringLiteral("Renavam");
  case TOvraValidador::docEmail:
    return QStringLiteral("E-Mail");
  case TOvraValidador::docCNH:
    return QStringLiteral("Carteira Nacional de Habilitação");
  case TOvraValidador::docPrefixoGTIN:
    return QStringLiteral("Prefixo do Código GTIN");
  case TOvraValidador::docCAEPF:
    return QStringLiteral("CAEPF");
  case TOvraValidador::docPlacaMercosul:
    return QStringLiteral("Placa");
  case TOvraValidador::docCNS:
    return QStringLiteral("Número Cartão Nacional do SUS");
  }
  return QStringLiteral("Documento");
}

// An e-mail keeps its dots, hyphens and letter case, so it leaves before the characters in
// IgnorarChar are removed. For the other types the upper-casing lets "isento" or a plate typed in
// small letters match.
QString TOvraValidador::Docto() const {
  if (TipoDocto == docEmail) return Documento.trimmed();
  QString docto = Documento;
  for (const QChar c : IgnorarChar)
    docto.remove(c);
  return docto.trimmed().toUpper();
}

// Restores leading zeros when AjustarTamanho is on: a CPF given as 1234567890 becomes 01234567890.
// An empty document stays empty, since padding it would hide it from the PermiteVazio test. Longer
// texts are not cut.
QString TOvraValidador::DoctoAjustado() const {
  const QString docto = Docto();
  if (!AjustarTamanho || docto.isEmpty()) return docto;
  switch (TipoDocto) {
  case docCPF:
  case docPIS:
    return docto.rightJustified(11, u'0');
  case docCNPJ:
    return docto.rightJustified(14, u'0');
  case docCEP:
    return docto.rightJustified(8, u'0');
  default:
    return docto;
  }
}

// Always returns false, so a check can end with "return doFalhar(...)". The callback runs before
// the exception and is therefore told of the failure in both modes.
bool TOvraValidador::doFalhar(const QString &aMensagem) {
  MsgErro = aMensagem;
  if (OnMsgErro) OnMsgErro(MsgErro);
  if (RaiseExcept) throw EOvraNFeException(MsgErro);
  return false;
}

bool TOvraValidador::Validar() {
  // Clears what an earlier call left, since an object may be reused and an empty MsgErro is how
  // some callers recognise success.
  MsgErro.clear();
  DigitoCalculado.clear();

  // Relies on docCPF and docCNS being the first and last members of the enum. A type added after
  // docCNS is refused here until this limit is changed.
  if (int(TipoDocto) < int(docCPF) || int(TipoDocto) > int(docCNS))
    return doFalhar(QStringLiteral("Tipo de documento informado inválido!"));

  const QString docto = DoctoAjustado();
  if (docto.isEmpty()) {
    if (PermiteVazio) return true;
    return doFalhar(NomeTipoDocto(TipoDocto) + QStringLiteral(" não pode ser vazio."));
  }

  switch (TipoDocto) {
  case docCPF:
    return doValidarCPF(docto);
  case docCNPJ:
    return doValidarCNPJ(docto);
  case docUF:
    return doValidarUF(docto);
  case docInscEst:
    return doValidarIE(docto);
  case docPIS:
    return doValidarPIS(docto);
  case docGTIN:
    return doValidarGTIN(docto);
  case docPrefixoGTIN:
    return doValidarPrefixoGTIN(docto);
  case docCEP:
    return doValidarCEP(docto);
  case docEmail:
    return doValidarEmail(docto);
  case docPlacaMercosul:
    return doValidarPlaca(docto);
  case docCartaoCredito:
    return doValidarCartao(docto);
  case docRenavam:
    return doValidarRenavam(docto);
  case docCNS:
    return doValidarCNS(docto);
  case docSuframa:
    return doValidarSuframa(docto);
  case docNumCheque:
  case docCNH:
  case docCAEPF:
    // Nothing in the program checks these numbers; say so rather than pretend they passed.
    return doFalhar(
        QStringLiteral("Verificação de %1 não disponível.").arg(NomeTipoDocto(TipoDocto)));
  }
  // The range test above stops codes outside the enum, so only a new member without a case of its
  // own would arrive here.
  return doFalhar(QStringLiteral("Tipo de documento informado inválido!"));
}

bool TOvraValidador::doValidarCPF(const QString &aDocto) {
  if (aDocto.size() != 11 || !IsSoDigitos(aDocto))
    return doFalhar(QStringLiteral("CPF deve ter 11 dígitos. (Apenas números)"));
  // Eleven equal digits satisfy the check-digit arithmetic (111111111 does give 11), so they have
  // to be refused explicitly.
  if (aDocto == QString(11, aDocto.at(0))) return doFalhar(QStringLiteral("CPF inválido !"));

  TOvraCalcDigito calc;
  calc.MultIni = 2;
  // The second digit is computed over ten digits, which need weights 2 to 11; the default limit of
  // 9 would start again at 2. For 111444777 the first sum is 162, remainder 8, digit 3; with that
  // 3 appended the sum is 204, remainder 6, digit 5, so the number ends in 35.
  calc.MultFim = 11;
  calc.Documento = aDocto.left(9);
  calc.Calcular();
  const QString dv1 = QString::number(calc.DigitoFinal);
  calc.Documento = aDocto.left(9) + dv1;
  calc.Calcular();
  DigitoCalculado = dv1 + QString::number(calc.DigitoFinal);

  if (aDocto.right(2) != DigitoCalculado) {
    QString msg = QStringLiteral("CPF inválido.");
    if (ExibeDigitoCorreto) msg += QStringLiteral(".. Dígito calculado: ") + DigitoCalculado;
    return doFalhar(msg);
  }
  return true;
}

bool TOvraValidador::doValidarCNPJ(const QString &aDocto) {
  bool formatoOk = aDocto.size() == 14;
  for (qsizetype i = 0; formatoOk && i < aDocto.size(); ++i) {
    const QChar c = aDocto.at(i);
    const bool digito = c >= u'0' && c <= u'9';
    const bool letra = c >= u'A' && c <= u'Z';
    // The two check digits are always numeric; the root and branch may carry letters.
    formatoOk = i < 12 ? (digito || letra) : digito;
  }
  if (!formatoOk) return doFalhar(QStringLiteral("CNPJ deve ter 14 dígitos. (Apenas números)"));

  TOvraCalcDigito calc;
  // The default weights 2 to 9 and modulo 11 apply, and letters count by character code. For
  // 12ABC34501DE the first sum is 459, remainder 8, digit 3; the second is 424, remainder 6, digit
  // 5.
  calc.Documento = aDocto.left(12);
  calc.Calcular();
  const QString dv1 = QString::number(calc.DigitoFinal);
  calc.Documento = aDocto.left(12) + dv1;
  calc.Calcular();
  DigitoCalculado = dv1 + QString::number(calc.DigitoFinal);

  // Fourteen zeros produce the check digits 00 and would match, hence the separate test.
  if (aDocto == QString(14, u'0') || aDocto.right(2) != DigitoCalculado) {
    QString msg = QStringLiteral("CNPJ inválido.");
    if (ExibeDigitoCorreto) msg += QStringLiteral(".. Digito calculado: ") + DigitoCalculado;
    return doFalhar(msg);
  }
  return true;
}

bool TOvraValidador::doValidarUF(const QString &aDocto) {
  if (!UFsValidas().contains(aDocto)) return doFalhar(QStringLiteral("UF inválido: ") + Documento);
  return true;
}

bool TOvraValidador::doValidarIE(const QString &aDocto) {
  // Tested before the UF, so an exempt registration is accepted even when Complemento is empty.
  if (aDocto == QLatin1String("ISENTO")) return true;
  const QString uf = Complemento.trimmed().toUpper();
  if (uf.isEmpty()) return doFalhar(QStringLiteral("Informe a UF no campo Complemento"));

  // TRegrasIE compares the UF exactly, which is why it was trimmed and upper-cased first. It
  // returns an empty text on success and fills DigitoCalculado itself.
  const QString falha = TRegrasIE::Validar(aDocto, uf, ExibeDigitoCorreto, &DigitoCalculado);
  if (!falha.isEmpty())
    return doFalhar(QStringLiteral("Insc.Estadual inválida para ") + uf + QStringLiteral(" ") +
                    falha);
  return true;
}

bool TOvraValidador::doValidarPIS(const QString &aDocto) {
  if (aDocto.size() != 11 || !IsSoDigitos(aDocto))
    return doFalhar(QStringLiteral("PIS deve ter 11 dígitos. (Apenas números)"));
  TOvraCalcDigito calc;
  calc.FormulaDigito = TOvraCalcDigito::frModulo10PIS;
  // The first ten digits weigh 2 to 9 from the right, then 2 and 3. For 1201234567 the sum is 119,
  // the remainder 9 and the digit 2.
  calc.Documento = aDocto.left(10);
  calc.Calcular();
  DigitoCalculado = QString::number(calc.DigitoFinal);
  if (aDocto.right(1) != DigitoCalculado) return doFalhar(QStringLiteral("PIS inválido."));
  return true;
}

bool TOvraValidador::doValidarGTIN(const QString &aDocto) {
  if (!IsSoDigitos(aDocto))
    return doFalhar(
        QStringLiteral("Código GTIN inválido, o código GTIN deve conter somente números."));
  const qsizetype tamanho = aDocto.size();
  if (tamanho != 8 && tamanho != 12 && tamanho != 13 && tamanho != 14)
    return doFalhar(
        QStringLiteral("Código GTIN inválido, o código GTIN deve ter 8, 12, 13 ou 14 caracteres."));

  DigitoCalculado = QString::number(DigitoGTIN(aDocto.left(tamanho - 1)));
  if (aDocto.right(1) != DigitoCalculado) {
    QString msg = QStringLiteral("Código GTIN inválido.");
    if (ExibeDigitoCorreto) msg += QStringLiteral(" Dígito calculado: ") + DigitoCalculado;
    return doFalhar(msg);
  }
  return true;
}

bool TOvraValidador::doValidarPrefixoGTIN(const QString &aDocto) {
  // Returns directly because doValidarGTIN has already reported its failure; calling doFalhar
  // again would replace the message and run the callback twice.
  if (!doValidarGTIN(aDocto)) return false;
  const QString gtin14 = aDocto.rightJustified(14, u'0');
  // A GTIN-8 padded to 14 digits starts with six zeros; its prefix follows them.
  const QString prefixo =
      gtin14.startsWith(QLatin1String("000000")) ? gtin14.mid(6, 3) : gtin14.mid(1, 3);
  const int valor = prefixo.toInt();
  for (const TFaixa &faixa : kFaixasGS1)
    if (valor >= faixa.De && valor <= faixa.Ate) return true;
  return doFalhar(
      QStringLiteral("Prefixo \"%1\" do GTIN \"%2\" informado inválido").arg(prefixo, Documento));
}

bool TOvraValidador::doValidarCEP(const QString &aDocto) {
  // A CEP has no check digit here, so only the length, the digits and the all-zero case can be
  // tested.
  if (aDocto.size() != 8 || !IsSoDigitos(aDocto) || aDocto == QString(8, u'0'))
    return doFalhar(QStringLiteral("CEP inválido."));
  return true;
}

bool TOvraValidador::doValidarEmail(const QString &aDocto) {
  static const QRegularExpression email(QStringLiteral(R"(^[^@\s;,]+@[^@\s;,]+\.[^@\s;,.]+$)"));
  if (!email.match(aDocto).hasMatch())
    return doFalhar(QStringLiteral("E-Mail inválido: ") + aDocto);
  return true;
}

// Docto has already removed the hyphen and raised the case, so "abc-1234" matches. The fifth
// character may be a letter or a digit, which covers both layouts with one pattern.
bool TOvraValidador::doValidarPlaca(const QString &aDocto) {
  // Mercosul "ABC1D23" or the older Brazilian "ABC1234".
  static const QRegularExpression placa(QStringLiteral("^[A-Z]{3}[0-9][A-Z0-9][0-9]{2}$"));
  if (!placa.match(aDocto).hasMatch()) return doFalhar(QStringLiteral("Placa inválida: ") + aDocto);
  return true;
}

bool TOvraValidador::doValidarCartao(const QString &aDocto) {
  if (!IsSoDigitos(aDocto) || aDocto.size() < 13 || aDocto.size() > 19)
    return doFalhar(QStringLiteral("Número de Cartão inválido."));
  // Luhn: double every second digit from the right.
  int soma = 0;
  for (qsizetype i = 0; i < aDocto.size(); ++i) {
    int valor = aDocto.at(aDocto.size() - 1 - i).unicode() - u'0';
    // Position 0 is the check digit itself, so doubling starts with its neighbour. Taking 9 from a
    // two-digit product equals adding its digits: 8 doubled is 16, which counts as 7. With the
    // check digit included, a valid total is a multiple of ten.
    if (i % 2 == 1) {
      valor *= 2;
      if (valor > 9) valor -= 9;
    }
    soma += valor;
  }
  if (soma % 10 != 0) return doFalhar(QStringLiteral("Número de Cartão inválido."));
  return true;
}

bool TOvraValidador::doValidarRenavam(const QString &aDocto) {
  // Nine-digit Renavams from before 2013 are the same number with two leading zeros.
  const QString renavam = aDocto.size() == 9 ? aDocto.rightJustified(11, u'0') : aDocto;
  if (renavam.size() != 11 || !IsSoDigitos(renavam))
    return doFalhar(QStringLiteral("Renavam inválido."));
  TOvraCalcDigito calc;
  // The weights start again at 2 for the two leftmost digits. For 639884962, padded to
  // 00639884962, the sum over the first ten digits is 284, the remainder 9 and the digit 2.
  calc.Documento = renavam.left(10);
  calc.Calcular();
  DigitoCalculado = QString::number(calc.DigitoFinal);
  if (renavam.right(1) != DigitoCalculado) return doFalhar(QStringLiteral("Renavam inválido."));
  return true;
}

// Weights fall from 15 at the first digit to 1 at the last, and the whole sum must divide by 11:
// 100000000000007 gives 15 + 7 = 22. No separate digit is computed, so DigitoCalculado stays
// empty.
bool TOvraValidador::doValidarCNS(const QString &aDocto) {
  if (aDocto.size() != 15 || !IsSoDigitos(aDocto) ||
      !QStringLiteral("12789").contains(aDocto.at(0)))
    return doFalhar(QStringLiteral("Número Cartão Nacional do SUS inválido."));
  int soma = 0;
  for (qsizetype i = 0; i < 15; ++i)
    soma += (aDocto.at(i).unicode() - u'0') * int(15 - i);
  if (soma % 11 != 0) return doFalhar(QStringLiteral("Número Cartão Nacional do SUS inválido."));
  return true;
}

bool TOvraValidador::doValidarSuframa(const QString &aDocto) {
  if ((aDocto.size() != 8 && aDocto.size() != 9) || !IsSoDigitos(aDocto))
    return doFalhar(QStringLiteral("SUFRAMA inválido."));
  // Eight digits are read as nine with a leading zero, so the last one is the check digit in both
  // forms and the eight before it weigh 2 to 9 from the right.
  const QString suframa = aDocto.rightJustified(9, u'0');
  TOvraCalcDigito calc;
  calc.Documento = suframa.left(8);
  calc.Calcular();
  DigitoCalculado = QString::number(calc.DigitoFinal);
  if (suframa.right(1) != DigitoCalculado) return doFalhar(QStringLiteral("SUFRAMA inválido."));
  return true;
}

QString TOvraValidador::Formatar() const {
  const QString docto = DoctoAjustado();
  switch (TipoDocto) {
  case docCPF:
    return AplicarMascara(QStringLiteral("***.***.***-**"), docto);
  case docCNPJ:
    return AplicarMascara(QStringLiteral("**.***.***/****-**"), docto);
  case docCEP:
    return AplicarMascara(QStringLiteral("*****-***"), docto);
  case docPIS:
    return AplicarMascara(QStringLiteral("***.*****.**-*"), docto);
  case docInscEst: {
    if (docto == QLatin1String("ISENTO")) return docto;
    // The "P" is taken off before the length is measured because the producer mask already
    // contains it: P011004243002 is shown as P-01100424.3/002.
    const bool produtor = docto.startsWith(u'P');
    const QString numero = produtor ? docto.mid(1) : docto;
    const QString mascara =
        TRegrasIE::Mascara(Complemento.trimmed().toUpper(), numero.size(), produtor);
    // Without a mask for this state and length, the registration is returned without punctuation.
    return mascara.isEmpty() ? docto : AplicarMascara(mascara, numero);
  }
  default:
    return docto;
  }
}
