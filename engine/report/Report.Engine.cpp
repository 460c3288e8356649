/*
 * Lays a report template out into sheets of positioned items and paints them on a painter, an
 * image or a PDF. Data sets and variables must be in place before doPrepara, which walks the body
 * bands, resolves their expressions against the current rows and stores texts, bars and images in
 * fPaginas; painting then works from those items. Layout runs in millimetres, with fY as the
 * running position and fTopo and fLimite as the body's edges on the current sheet. Measuring and
 * painting share fonts and flags, so breaks chosen in layout hold when drawn.
 */
#include "engine/report/Report.Engine.h"

#include "engine/base/EOvraNFeException.h"

#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLocale>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <cmath>

namespace {

// Layout resolution: fonts get pixel sizes at 720 dpi so measuring and painting agree on
// every device; painters are scaled to it.
constexpr double kDpi = 720.0;
// Layout units per millimetre, about 28.35; sizes from font metrics are divided by it to get back
// to millimetres.
constexpr double kPxMm = kDpi / 25.4;
constexpr double kPadH = 0.5; // inner horizontal padding of texts, mm
constexpr double kPadV = 0.2;
const QChar kMarcaPagina(0x01), kMarcaTotal(0x02);

QFont doCriaFonte(const QString &aFamilia, double aPontos, bool aNegrito, bool aItalico) {
  QFont f(aFamilia);
  // At 720 dpi one point is ten pixels, so 8 pt becomes 80 and quarter-point steps still make a
  // difference after rounding. The minimum of 1 is there because Qt rejects a pixel size of zero.
  f.setPixelSize(qMax(1, static_cast<int>(std::lround(aPontos * kDpi / 72.0))));
  f.setBold(aNegrito);
  f.setItalic(aItalico);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(false);
  // Any letter spacing keeps the shaper from joining "fi" into one glyph, which would make
  // the PDF text differ from the document's (searches, copies, text extraction).
  f.setLetterSpacing(QFont::AbsoluteSpacing, 1.0 / 32); // the smallest step Qt keeps
  return f;
}

// The few fonts of a report are made once per thread and reused: every text is measured and
// drawn with one of them.
QFont Fonte(const QString &aFamilia, double aPontos, bool aNegrito, bool aItalico) {
  // Consecutive texts mostly share their font: the last one answers without a lookup.
  thread_local struct {
    QString Familia;
    // No font has this size, so the still empty entry cannot match the first request.
    double Pontos = -1;
    bool Negrito = false, Italico = false;
    QFont Fonte;
  } ultima;
  if (ultima.Pontos == aPontos && ultima.Negrito == aNegrito && ultima.Italico == aItalico &&
      ultima.Familia == aFamilia)
    return ultima.Fonte;
  thread_local QHash<QString, QFont> cache;
  const QString chave = aFamilia + QLatin1Char('|') + QString::number(aPontos) +
                        (aNegrito ? QLatin1Char('b') : QLatin1Char('-')) +
                        (aItalico ? QLatin1Char('i') : QLatin1Char('-'));
  auto it = cache.constFind(chave);
  if (it == cache.constEnd()) {
    // Shrinking texts ask for many sizes; emptying the table past 256 entries bounds its memory,
    // at the cost of making some fonts again.
    if (cache.size() > 256) cache.clear();
    it = cache.insert(chave, doCriaFonte(aFamilia, aPontos, aNegrito, aItalico));
  }
  ultima = {aFamilia, aPontos, aNegrito, aItalico, *it};
  return *it;
}

// Translates the template's alignment codes into Qt flags: 1 is centre, 2 right or bottom, 3
// justified (horizontal only), others left or top. A growing element wraps even without Quebra,
// since its height comes from the wrapped lines. Measuring and drawing must both use these flags,
// or their line counts would differ.
int FlagsTexto(const TReportElemento &e) {
  int f = 0;
  switch (e.AlinhamentoH) {
  case 1:
    f |= Qt::AlignHCenter;
    break;
  case 2:
    f |= Qt::AlignRight;
    break;
  case 3:
    f |= Qt::AlignJustify;
    break;
  default:
    f |= Qt::AlignLeft;
  }
  switch (e.AlinhamentoV) {
  case 1:
    f |= Qt::AlignVCenter;
    break;
  case 2:
    f |= Qt::AlignBottom;
    break;
  default:
    f |= Qt::AlignTop;
  }
  if (e.QuebraEmQualquerPonto)
    f |= Qt::TextWrapAnywhere;
  else if (e.Quebra || e.Cresce)
    f |= Qt::TextWordWrap;
  return f;
}

// Puts two digits in place of each page marker, because the control characters themselves have no
// dependable width.
QString TextoParaMedir(QString aTexto) {
  aTexto.replace(kMarcaPagina, QStringLiteral("99"));
  aTexto.replace(kMarcaTotal, QStringLiteral("99"));
  return aTexto;
}

// Height in mm of aTexto laid out in aLargura mm. The PDF and printer font engines advance
// some glyphs a little further than the metrics used here, so a line that measures just under
// the width can wrap when drawn; measuring in a slightly narrower box keeps the line count
// drawn within the one measured (a box that grew for a wrapped line never hides it).
constexpr double kFolgaLargura = 0.98;
double AlturaTexto(const QString &aTexto, const QFont &aFonte, double aLargura, int aFlags) {
  QFontMetricsF fm(aFonte);
  // An empty text still takes one line, so a growing box does not collapse when its field is
  // blank.
  if (aTexto.isEmpty()) return fm.height() / kPxMm;
  // The box is practically endless downwards, so the result is the full text height; the minimum
  // width of 1 keeps a box narrower than its padding from giving a negative rectangle.
  QRectF r = fm.boundingRect(QRectF(0, 0, qMax(1.0, aLargura * kFolgaLargura * kPxMm), 1e7), aFlags,
                             TextoParaMedir(aTexto));
  return r.height() / kPxMm;
}

// Width in mm of the widest line, without wrapping; used for texts that must stay on their own
// lines.
double LarguraTexto(const QString &aTexto, const QFont &aFonte) {
  QFontMetricsF fm(aFonte);
  double w = 0;
  for (const auto &l : TextoParaMedir(aTexto).split('\n'))
    w = qMax(w, fm.horizontalAdvance(l));
  return w / kPxMm;
}

// Lines break at CR, LF, CR LF or LF CR alike.
QString NormalizaQuebras(QString aTexto) {
  // The pairs go first: replacing a lone CR earlier would turn one CR LF into two line feeds and
  // print an extra blank line.
  aTexto.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  aTexto.replace(QLatin1String("\n\r"), QLatin1String("\n"));
  aTexto.replace('\r', '\n');
  return aTexto;
}

// Where aTexto is cut so that its first part, laid out in aLargura mm, is at most aAltura mm
// tall: the longest prefix ending before a blank or line break that fits (0 when not even
// the first word does). The prefix height only grows with its length, so a binary search
// over the break points finds it.
int PosicaoDeCorte(const QString &aTexto, const QFont &aFonte, double aLargura, int aFlags,
                   double aAltura) {
  // A cut is allowed only where a word ends, so a run of blanks gives one candidate: "ab  cd"
  // yields 2 and 6. The full length closes the list, so a text that fits whole is returned whole.
  QList<int> cortes;
  for (int i = 1; i < aTexto.size(); ++i)
    if ((aTexto[i] == ' ' || aTexto[i] == '\n') && aTexto[i - 1] != ' ' && aTexto[i - 1] != '\n')
      cortes << i;
  cortes << static_cast<int>(aTexto.size());
  int baixo = 0, alto = static_cast<int>(cortes.size()) - 1, melhor = 0;
  while (baixo <= alto) {
    const int meio = (baixo + alto) / 2;
    // A prefix that fits moves the search to longer ones and is remembered; the tiny tolerance
    // absorbs rounding when the height equals the space exactly.
    if (AlturaTexto(aTexto.left(cortes[meio]), aFonte, aLargura, aFlags) <= aAltura + 1e-6) {
      melhor = cortes[meio];
      baixo = meio + 1;
    } else {
      alto = meio - 1;
    }
  }
  return melhor;
}

// The part after a cut, without the blanks and line breaks the cut fell on.
QString RestoDoCorte(const QString &aTexto, int aPosicao) {
  int i = aPosicao;
  while (i < aTexto.size() && (aTexto[i] == ' ' || aTexto[i] == '\n'))
    ++i;
  return aTexto.mid(i);
}

// Texts count as numbers only in the notation with a decimal point: "1.5" passes, "1,5" does not.
// An invalid value is not a number either, so a blank field is compared as text.
bool IsNumero(const QVariant &v, double &d) {
  bool ok = false;
  if (v.typeId() == QMetaType::QString)
    d = v.toString().trimmed().toDouble(&ok);
  else
    d = v.toDouble(&ok);
  return ok;
}

// Splits "a op b" at the first comparison operator outside quotes.
bool doDivideCondicao(const QString &c, QString &a, QString &op, QString &b) {
  bool aspas = false;
  for (int i = 0; i < c.size(); ++i) {
    if (c[i] == '\'') aspas = !aspas;
    if (aspas) continue;
    // Two-character operators are tried first; otherwise "a >= 3" would split at ">" and leave "=
    // 3" as the right side.
    for (const char *o : {"==", "!=", ">=", "<=", ">", "<"}) {
      const QString s = QString::fromLatin1(o);
      if (c.mid(i, s.size()) == s) {
        a = c.left(i).trimmed();
        op = s;
        b = c.mid(i + s.size()).trimmed();
        return true;
      }
    }
  }
  return false;
}

// Truth of a lone value: empty, "0", "N" and "false" are false, in any letter case, and other
// texts are true. A missing field reads as empty and is therefore false.
bool IsVerdade(const QVariant &v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  const QString s = v.toString().trimmed();
  return !(s.isEmpty() || s == "0" || s.compare("N", Qt::CaseInsensitive) == 0 ||
           s.compare("false", Qt::CaseInsensitive) == 0);
}

QByteArray TextoPdf(const QString &s) {
  // UTF-16BE with byte-order mark, as a hexadecimal string: safe for any character.
  QByteArray r = "<FEFF";
  for (QChar c : s)
    r += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
  return r + ">";
}

// Qt fills the PDF information dictionary with its own producer and no author, subject or
// keywords; an incremental update appends a complete one without touching the pages.
void doGravaInfoPdf(QByteArray &aPdf, const TReportPdfInfo &aInfo) {
  const qsizetype posStart = aPdf.lastIndexOf("startxref");
  const qsizetype posTrailer = aPdf.lastIndexOf("trailer");
  // When the expected trailer is not found the bytes stay as they are: the PDF remains readable,
  // only without the extra properties.
  if (posStart < 0 || posTrailer < 0) return;
  const QByteArray trailer = aPdf.mid(posTrailer, posStart - posTrailer);
  static const QRegularExpression reSize(QStringLiteral("/Size\\s+(\\d+)"));
  static const QRegularExpression reRoot(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)"));
  static const QRegularExpression reXref(QStringLiteral("startxref\\s+(\\d+)"));
  const auto mSize = reSize.match(QString::fromLatin1(trailer));
  const auto mRoot = reRoot.match(QString::fromLatin1(trailer));
  const auto mXref = reXref.match(QString::fromLatin1(aPdf.mid(posStart)));
  if (!mSize.hasMatch() || !mRoot.hasMatch() || !mXref.hasMatch()) return;
  const int obj = mSize.captured(1).toInt();
  if (!aPdf.endsWith('\n')) aPdf += '\n';
  // Byte offsets are taken just before each piece is appended, as the table and startxref must
  // point at exactly these positions. Nothing may be inserted ahead of them afterwards.
  const qsizetype posObj = aPdf.size();
  aPdf += QByteArray::number(obj) + " 0 obj\n<<\n/Title " + TextoPdf(aInfo.Titulo) + "\n/Author " +
          TextoPdf(aInfo.Autor) + "\n/Creator " + TextoPdf(aInfo.Criador) + "\n/Producer " +
          TextoPdf(aInfo.Produtor) + "\n/Subject " + TextoPdf(aInfo.Assunto) + "\n/Keywords " +
          TextoPdf(aInfo.PalavrasChave) + "\n>>\nendobj\n";
  const qsizetype posXref = aPdf.size();
  // A table entry must be exactly 20 bytes long: ten digits of offset, then the ten characters of
  // the fixed tail, including the blank before the line feed.
  aPdf += "xref\n" + QByteArray::number(obj) + " 1\n" +
          QByteArray::number(posObj).rightJustified(10, '0') + " 00000 n \n";
  aPdf += "trailer\n<<\n/Size " + QByteArray::number(obj + 1) + "\n/Root " +
          mRoot.captured(1).toLatin1() + "\n/Info " + QByteArray::number(obj) + " 0 R\n/Prev " +
          mXref.captured(1).toLatin1() + "\n>>\nstartxref\n" + QByteArray::number(posXref) +
          "\n%%EOF\n";
}

} // namespace

QString FormataNumeroBR(double aValor, int aDecimais) {
  static const QLocale br(QLocale::Portuguese, QLocale::Brazil);
  // Values at the print precision: no "-0,00" for tiny negative leftovers.
  const double fator = std::pow(10.0, aDecimais);
  // Rounding -0.004 to two decimals leaves negative zero; it equals 0, so the next line replaces
  // it with a positive zero and "0,00" is printed.
  double v = std::round(aValor * fator) / fator;
  if (v == 0) v = 0;
  return br.toString(v, 'f', aDecimais);
}

// Registering a second set under the same name, in any letter case, replaces the first.
void TReport::doRegistraDataSet(const TReportDataSetPtr &aDataSet) {
  fDataSets.insert(aDataSet->Nome().toUpper(), aDataSet);
}

TReportDataSetPtr TReport::DataSet(const QString &aNome) const {
  return fDataSets.value(aNome.toUpper());
}

// Evaluates one operand by trying its forms in turn: quoted text, $variable, number, function,
// then DataSet.Field. The order matters, because a number such as 1.5 also holds a point and would
// otherwise be looked up as a field of a data set "1".
QVariant TReport::doOperando(const QString &aOperando) const {
  const QString o = aOperando.trimmed();
  if (o.isEmpty()) return {};
  if (o.size() >= 2 && o.startsWith('\'') && o.endsWith('\'')) return o.mid(1, o.size() - 2);
  if (o.startsWith('$')) {
    const QString nome = o.mid(1);
    // Both page values come back as markers and not as numbers, so comparing them in a condition
    // compares the marker character.
    if (nome.compare("Page", Qt::CaseInsensitive) == 0) return QString(kMarcaPagina);
    if (nome.compare("TotalPages", Qt::CaseInsensitive) == 0) return QString(kMarcaTotal);
    return Variavel(nome);
  }
  // Only a text that can start a number is offered to the (costly) number parser.
  const QChar c0 = o.at(0);
  // The letters i and n are let through because the parser accepts "inf" and "nan"; a name
  // starting with them simply fails to parse and goes on to the forms below.
  if (c0.isDigit() || QStringView(u"+-.iInN").contains(c0)) {
    bool numero = false;
    const double d = o.toDouble(&numero);
    if (numero) return d;
  }
  const int abre = o.indexOf('(');
  if (abre > 0 && o.endsWith(')')) {
    const QString funcao = o.left(abre).trimmed().toUpper();
    const QString arg = o.mid(abre + 1, o.size() - abre - 2).trimmed();
    // COUNT and SUM of a data set that is not registered give 0, so a template can test an
    // optional set without failing.
    if (funcao == "COUNT") {
      auto ds = DataSet(arg);
      return ds ? ds->Count() : 0;
    }
    if (funcao == "SUM") {
      const int ponto = arg.indexOf('.');
      auto ds = DataSet(arg.left(ponto));
      double soma = 0;
      if (ds && ponto > 0)
        for (int i = 0; i < ds->Count(); ++i) {
          double v = 0;
          // Blank and non-numeric fields are skipped and do not spoil the sum.
          if (IsNumero(ds->Valor(i, arg.mid(ponto + 1)), v)) soma += v;
        }
      return soma;
    }
    throw EOvraNFeException(QStringLiteral("Função desconhecida no relatório: %1").arg(funcao));
  }
  const int ponto = o.indexOf('.');
  if (ponto > 0) {
    const QString nomeDs = o.left(ponto);
    auto ds = DataSet(nomeDs);
    if (!ds)
      throw EOvraNFeException(
          QStringLiteral("Conjunto de dados \"%1\" não registrado no relatório.").arg(nomeDs));
    // Outside a band that runs over the set, the row is the first one. An unknown field or an
    // empty set gives an invalid value, which prints as nothing, whereas an unknown data set is an
    // error.
    return ds->Valor(fLinhaAtual.value(nomeDs.toUpper(), 0), o.mid(ponto + 1));
  }
  throw EOvraNFeException(QStringLiteral("Expressão inválida no relatório: %1").arg(o));
}

QString TReport::doFormata(const QVariant &aValor, const QString &aFormato) const {
  const QString f = aFormato.trimmed().toLower();
  // A missing value prints as blank, not as 0,00 or an error, before the format is even looked at.
  if (!aValor.isValid() || aValor.isNull()) return {};
  if (f.isEmpty()) {
    switch (aValor.typeId()) {
    case QMetaType::QDate:
      return aValor.toDate().toString("dd/MM/yyyy");
    case QMetaType::QDateTime:
      return aValor.toDateTime().toString("dd/MM/yyyy HH:mm:ss");
    case QMetaType::Double:
    case QMetaType::Float:
      return FormataNumeroBR(aValor.toDouble(), 2);
    default:
      return aValor.toString();
    }
  }
  if (f.startsWith('n')) {
    double v = 0;
    if (!IsNumero(aValor, v)) return aValor.toString();
    // The digits after "n" give the decimals, held between 0 and 10: "n3" prints 12345.6 as
    // 12.345,600 and a bare "n" prints no decimals.
    return FormataNumeroBR(v, qBound(0, f.mid(1).toInt(), 10));
  }
  if (f == "d" || f == "dt") {
    // Accepts dates, date-times and ISO texts; a text that is no date is printed as it came, so
    // its content is not lost.
    QDateTime dt =
        aValor.typeId() == QMetaType::QDate ? aValor.toDate().startOfDay() : aValor.toDateTime();
    if (!dt.isValid()) dt = QDateTime::fromString(aValor.toString(), Qt::ISODate);
    if (!dt.isValid()) return aValor.toString();
    return dt.toString(f == "d" ? "dd/MM/yyyy" : "dd/MM/yyyy HH:mm:ss");
  }
  if (f == "upper") return aValor.toString().toUpper();
  if (f == "notags") {
    static const QRegularExpression tags(QStringLiteral("</?[a-zA-Z]+>"));
    return aValor.toString().remove(tags);
  }
  throw EOvraNFeException(QStringLiteral("Formato desconhecido no relatório: %1").arg(aFormato));
}

// Copies literal text and replaces each [operand|format] by its value: with the field DS.V at 5,
// "Total [DS.V|n2]" becomes "Total 5,00". Placeholders do not nest, as the first closing bracket
// ends them.
QString TReport::doResolve(const QString &aExpressao) const {
  QString r;
  r.reserve(aExpressao.size());
  int i = 0;
  while (i < aExpressao.size()) {
    const int abre = aExpressao.indexOf('[', i);
    if (abre < 0) {
      r += QStringView(aExpressao).mid(i);
      break;
    }
    const int fecha = aExpressao.indexOf(']', abre);
    // An opening bracket that is never closed is ordinary text, and the rest is copied unchanged.
    if (fecha < 0) {
      r += QStringView(aExpressao).mid(i);
      break;
    }
    r += QStringView(aExpressao).mid(i, abre - i);
    const QString dentro = aExpressao.mid(abre + 1, fecha - abre - 1);
    // The last bar separates the format, so a quoted operand may itself contain one, provided a
    // format follows it.
    const int barra = dentro.lastIndexOf('|');
    if (barra >= 0)
      r += doFormata(doOperando(dentro.left(barra)), dentro.mid(barra + 1));
    else
      r += doFormata(doOperando(dentro), QString());
    i = fecha + 1;
  }
  return r;
}

bool TReport::IsVerdadeiro(const QString &aCondicao) const {
  QString c = aCondicao.trimmed();
  // An element or band without a condition is shown.
  if (c.isEmpty()) return true;
  // The negation covers the whole remainder: "!a == b" means not (a == b).
  if (c.startsWith('!') && !c.startsWith("!=")) return !IsVerdadeiro(c.mid(1));
  QString a, op, b;
  if (!doDivideCondicao(c, a, op, b)) return IsVerdade(doOperando(c));
  const QVariant va = doOperando(a), vb = doOperando(b);
  double da = 0, db = 0;
  int cmp;
  // Numeric only when both sides are numbers, so 10 is greater than 9 even if both come as text.
  // Otherwise the texts are compared, with letter case counting.
  if (IsNumero(va, da) && IsNumero(vb, db))
    cmp = da < db ? -1 : (da > db ? 1 : 0);
  else
    cmp = QString::compare(va.toString(), vb.toString());
  if (op == "==") return cmp == 0;
  if (op == "!=") return cmp != 0;
  if (op == ">") return cmp > 0;
  if (op == "<") return cmp < 0;
  if (op == ">=") return cmp >= 0;
  return cmp <= 0;
}

// Height an element needs for its full text: wrapped lines, padding and, for a Celula, the label
// line above. H is the minimum and AlturaMaxima the cap, but the cap cannot go below H: needing 40
// with H 5 and a cap of 30 gives 30.
double TReport::doAlturaNecessaria(const TReportElemento &e, double aLarguraBanda) const {
  const double w = e.W > 0 ? e.W : aLarguraBanda - e.X;
  const QFont f = Fonte(e.Fonte.isEmpty() ? fModelo.Fonte : e.Fonte,
                        e.Tamanho > 0 ? e.Tamanho : fModelo.Tamanho, e.Negrito, e.Italico);
  double h = AlturaTexto(doTextoDoElemento(e), f, w - 2 * kPadH, FlagsTexto(e)) + 2 * kPadV;
  if (e.Tipo == TReportElementoTipo::Celula) {
    const QFont fr = Fonte(fModelo.Fonte, e.TamanhoRotulo, false, false);
    h += QFontMetricsF(fr).height() / kPxMm + kPadV;
  }
  h = qMax(h, e.H);
  return e.AlturaMaxima > 0 ? qMin(h, qMax(e.AlturaMaxima, e.H)) : h;
}

QString TReport::doTextoDoElemento(const TReportElemento &aElemento) const {
  // While a band is being divided, the element holding the long text answers with the part for the
  // current sheet. The match is by address, so callers must pass the template's own element, never
  // a copy.
  if (&aElemento == fElementoDividido) return fTextoDividido;
  return NormalizaQuebras(doResolve(aElemento.Expressao));
}

double TReport::doAlturaBanda(const TReportBanda &aBanda, double aLargura) const {
  // A band without a height is as tall as its elements.
  double h = aBanda.Altura;
  if (h <= 0)
    for (const auto &e : aBanda.Elementos)
      h = qMax(h, e.Tipo == TReportElementoTipo::Linha ? qMax(e.Y, e.Y2) : e.Y + e.H);
  // Only visible elements make the band grow. The result depends on the current data rows, so the
  // row must be set before measuring and must not change until the band is placed.
  for (const auto &e : aBanda.Elementos)
    if (e.Cresce && IsVerdadeiro(e.Visivel)) h = qMax(h, e.Y + doAlturaNecessaria(e, aLargura));
  return h;
}

bool TReport::IsPaginaDaBanda(const TReportBanda &aBanda, bool aPrimeira) const {
  if (aBanda.Paginas == "first") return aPrimeira;
  if (aBanda.Paginas == "notFirst") return !aPrimeira;
  return true;
}

// Adds the band's visible elements to the last sheet as items in absolute millimetres. It neither
// checks the space nor moves fY: the caller has measured the band, made sure it fits and advances
// the position afterwards.
void TReport::doColocaBanda(const TReportBanda &aBanda, double aX, double aY, double aLargura,
                            double aAltura) {
  TReportPagina &pagina = fPaginas.last();
  for (const auto &e : aBanda.Elementos) {
    if (!IsVerdadeiro(e.Visivel)) continue;
    TReportItem item;
    item.Estilo = e;
    item.Flutua = aBanda.Flutua;
    const double w = e.W > 0 ? e.W : aLargura - e.X;
    // A stretched element reaches down to the band's bottom, so frames stay as tall as the
    // neighbour that grew.
    const double h = e.Estica ? qMax(e.H, aAltura - e.Y) : e.H;
    item.Area = QRectF(aX + e.X, aY + e.Y, w, h);
    item.Tamanho = e.Tamanho > 0 ? e.Tamanho : fModelo.Tamanho;
    switch (e.Tipo) {
    case TReportElementoTipo::Linha:
      item.Linha = QLineF(aX + e.X, aY + e.Y, aX + e.X2, aY + (e.Estica ? aAltura : e.Y2));
      break;
    case TReportElementoTipo::Texto:
    case TReportElementoTipo::Celula: {
      // Documents break lines with CR, LF, CR LF or even LF CR: all become one line feed.
      item.Texto = doTextoDoElemento(e);
      item.Rotulo = doResolve(e.Rotulo);
      // The overflow is cut off before any shrinking, so a box with Resto keeps its font size and
      // passes the surplus on.
      if (!e.Resto.isEmpty() && !item.Texto.isEmpty()) {
        // What does not fit the box's full height waits in the variable for a later band.
        const QFont f =
            Fonte(e.Fonte.isEmpty() ? fModelo.Fonte : e.Fonte, item.Tamanho, e.Negrito, e.Italico);
        double livre = h - 2 * kPadV;
        if (e.Tipo == TReportElementoTipo::Celula)
          livre -=
              QFontMetricsF(Fonte(fModelo.Fonte, e.TamanhoRotulo, false, false)).height() / kPxMm +
              kPadV;
        if (AlturaTexto(item.Texto, f, w - 2 * kPadH, FlagsTexto(e)) > livre + 1e-6) {
          // If not even the first word fits, the cut is 0: this box stays blank and the whole text
          // moves on to the variable.
          const int corte = PosicaoDeCorte(item.Texto, f, w - 2 * kPadH, FlagsTexto(e), livre);
          SetVariavel(e.Resto, RestoDoCorte(item.Texto, corte));
          item.Texto.truncate(corte);
        }
      }
      if (e.Encolhe && !item.Texto.isEmpty()) {
        const QString familia = e.Fonte.isEmpty() ? fModelo.Fonte : e.Fonte;
        // Without an explicit minimum the font may fall to half its size: 8 pt goes down in
        // quarter-point steps as far as 4. A text still too large then is left to the clip.
        const double minimo =
            e.TamanhoMinimo > 0 ? qMin(e.TamanhoMinimo, item.Tamanho) : item.Tamanho * 0.5;
        if (e.Quebra) {
          // Wrapped: the font shrinks until the lines fit the box's height (a rotated text's
          // lines run along the box's height).
          const double largo = e.Rotacao == 90 ? h : w, alto = e.Rotacao == 90 ? w : h;
          while (item.Tamanho > minimo &&
                 AlturaTexto(item.Texto, Fonte(familia, item.Tamanho, e.Negrito, e.Italico),
                             largo - 2 * kPadH, FlagsTexto(e)) > alto - 2 * kPadV)
            item.Tamanho -= 0.25;
        } else {
          while (item.Tamanho > minimo &&
                 LarguraTexto(item.Texto, Fonte(familia, item.Tamanho, e.Negrito, e.Italico)) >
                     (e.Rotacao == 90 ? h : w) - 2 * kPadH)
            item.Tamanho -= 0.25;
        }
      }
      // A text known to fit its box is drawn without a clip, which would cost the PDF a
      // clipping path per text: a growing text (its band grew, or its overflow was cut off)
      // and a single line that fits the width and the height.
      item.Recorta = !item.Texto.isEmpty() && e.Rotacao == 0 && !e.Cresce;
      // Only a text without line breaks is tested here; one with several lines keeps its clip.
      if (item.Recorta && !item.Texto.contains('\n')) {
        const QFont f =
            Fonte(e.Fonte.isEmpty() ? fModelo.Fonte : e.Fonte, item.Tamanho, e.Negrito, e.Italico);
        double livre = h - 2 * kPadV;
        if (e.Tipo == TReportElementoTipo::Celula)
          livre -=
              QFontMetricsF(Fonte(fModelo.Fonte, e.TamanhoRotulo, false, false)).height() / kPxMm +
              kPadV;
        // The same 2% margin as in AlturaTexto: a line that nearly fills the width counts as not
        // fitting, because a device may draw it slightly wider.
        item.Recorta = LarguraTexto(item.Texto, f) > (w - 2 * kPadH) * kFolgaLargura ||
                       QFontMetricsF(f).height() / kPxMm > livre + 0.05;
      }
      break;
    }
    case TReportElementoTipo::CodigoBarras: {
      const QString conteudo = doResolve(e.Expressao).trimmed();
      // An empty content leaves the item out altogether, frame included, instead of making the
      // encoder fail.
      if (conteudo.isEmpty()) continue;
      item.Barras = doCodigoBarras128(conteudo);
      break;
    }
    case TReportElementoTipo::Imagem: {
      // A lone placeholder may hold the image bytes; otherwise the text is a file path.
      QVariant valor;
      const QString expr = e.Expressao.trimmed();
      // A lone placeholder is evaluated directly because doResolve returns text, which would
      // destroy image bytes.
      if (expr.startsWith('[') && expr.endsWith(']') && expr.count('[') == 1)
        valor = doOperando(expr.mid(1, expr.size() - 2));
      else
        valor = doResolve(expr);
      if (valor.typeId() == QMetaType::QByteArray) {
        item.Imagem.loadFromData(valor.toByteArray());
      } else if (auto caminho = valor.toString(); !caminho.isEmpty()) {
        // Relative paths count from the template's folder, not from the program's working
        // directory.
        if (QFileInfo(caminho).isRelative() && !fModelo.Pasta.isEmpty())
          caminho = fModelo.Pasta + "/" + caminho;
        item.Imagem.load(caminho);
      }
      // An image that is missing or cannot be decoded is left out, and the report is still
      // printed.
      if (item.Imagem.isNull()) continue;
      break;
    }
    case TReportElementoTipo::Caixa:
      break;
    }
    pagina.Itens.append(std::move(item));
  }
}

// Opens a sheet and lays out its headers and footers, leaving the space between them to the body.
// Groups are documents printed together: numbering restarts at 1 when the group changes, which
// also decides which bands count as first-page ones.
void TReport::doNovaPagina(int aGrupo) {
  // The end of the previous sheet's body must be saved before fY is reset; doAjustaFlutuantes
  // needs it later.
  if (!fPaginas.isEmpty() && fPaginas.last().Grupo == aGrupo) fPaginas.last().FimCorpo = fY;
  TReportPagina p;
  p.Tamanho = QSizeF(fModelo.LarguraPagina(), fModelo.AlturaPagina());
  p.Grupo = aGrupo;
  p.Numero =
      (!fPaginas.isEmpty() && fPaginas.last().Grupo == aGrupo) ? fPaginas.last().Numero + 1 : 1;
  const bool primeira = p.Numero == 1;
  fPaginas.append(p);
  const double largura = fModelo.LarguraUtil();
  fY = fModelo.MargemSuperior;
  for (const auto &b : fModelo.Cabecalhos) {
    if (!IsPaginaDaBanda(b, primeira) || !IsVerdadeiro(b.Visivel)) continue;
    const double h = doAlturaBanda(b, largura);
    doColocaBanda(b, fModelo.MargemEsquerda, fY, largura, h);
    fY += h;
  }
  // fY equal to fTopo means that the body of this sheet is still empty; the page-break tests rely
  // on that.
  fTopo = fY;
  double alturaRodapes = 0;
  // Footers are measured first and placed later, since their joint height sets where they start: a
  // 297 mm sheet with a margin of 8 and footers of 20 puts fLimite at 269.
  QList<QPair<const TReportBanda *, double>> rodapes;
  for (const auto &b : fModelo.Rodapes) {
    if (!IsPaginaDaBanda(b, primeira) || !IsVerdadeiro(b.Visivel)) continue;
    const double h = doAlturaBanda(b, largura);
    rodapes.append({&b, h});
    alturaRodapes += h;
  }
  fLimite = fModelo.AlturaPagina() - fModelo.MargemInferior - alturaRodapes;
  fPaginas.last().Limite = fLimite;
  double y = fLimite;
  for (const auto &[b, h] : rodapes) {
    doColocaBanda(*b, fModelo.MargemEsquerda, y, largura, h);
    y += h;
  }
}

// Height of what would print right after a band, so that the band is not left alone at the foot of
// a sheet. Hidden bands and empty data sets are passed over; for a data band only its header and
// first row count.
double TReport::doAlturaSeguinte(int aIndice, double aLargura) {
  for (int j = aIndice + 1; j < static_cast<int>(fModelo.Corpo.size()); ++j) {
    const auto &b = fModelo.Corpo[j];
    if (!IsVerdadeiro(b.Visivel)) continue;
    if (b.Tipo == TReportBandaTipo::Estatica) return doAlturaBanda(b, aLargura);
    auto ds = DataSet(b.DataSet);
    if (!ds || ds->IsVazio()) continue;
    // Measuring needs the first row to be current; the previous position is put back so the
    // caller's state is unchanged.
    const int linha = fLinhaAtual.value(b.DataSet.toUpper(), 0);
    doSetLinha(b.DataSet, 0);
    double h =
        doAlturaBanda(*b.Linha, b.LarguraColunas > 0 ? b.LarguraColunas
                                                     : (aLargura - b.RecuoColunas) / b.Colunas);
    if (b.Cabecalho && IsVerdadeiro(b.Cabecalho->Visivel))
      h += doAlturaBanda(*b.Cabecalho, aLargura);
    doSetLinha(b.DataSet, linha);
    return h;
  }
  return 0;
}

// Prints a band whose text may run over several sheets. Only the first visible growing text is
// divided; the other elements are placed again with each part. Every turn of the loop prints the
// rest, prints a part, or opens a new sheet.
void TReport::doColocaBandaDividida(const TReportBanda &aBanda, int aGrupo) {
  const double x0 = fModelo.MargemEsquerda, largura = fModelo.LarguraUtil();
  constexpr double eps = 0.001;
  const TReportElemento *divisivel = nullptr;
  for (const auto &e : aBanda.Elementos)
    if (e.Cresce && IsVerdadeiro(e.Visivel) &&
        (e.Tipo == TReportElementoTipo::Texto || e.Tipo == TReportElementoTipo::Celula)) {
      divisivel = &e;
      break;
    }
  // With no text to divide, the band is placed whole, as an ordinary one.
  if (!divisivel) {
    const double h = doAlturaBanda(aBanda, largura);
    if (fY + h > fLimite + eps && fY > fTopo + eps) doNovaPagina(aGrupo);
    doColocaBanda(aBanda, x0, fY, largura, h);
    fY += h;
    return;
  }
  const auto &e = *divisivel;
  const double w = (e.W > 0 ? e.W : largura - e.X) - 2 * kPadH;
  const QFont f = Fonte(e.Fonte.isEmpty() ? fModelo.Fonte : e.Fonte,
                        e.Tamanho > 0 ? e.Tamanho : fModelo.Tamanho, e.Negrito, e.Italico);
  double extra = 2 * kPadV; // the element's height beyond its text lines
  if (e.Tipo == TReportElementoTipo::Celula)
    extra +=
        QFontMetricsF(Fonte(fModelo.Fonte, e.TamanhoRotulo, false, false)).height() / kPxMm + kPadV;
  // The text is resolved once, before any sheet is opened, and from then on only shortened.
  QString resto = NormalizaQuebras(doResolve(e.Expressao));
  fElementoDividido = &e;
  // Clears the pointer on every way out, exceptions included; left set, the element would go on
  // printing the last fragment in place of its expression.
  struct TLimpa {
    const TReportElemento *&f;
    ~TLimpa() { f = nullptr; }
  } limpa{fElementoDividido};
  for (;;) {
    fTextoDividido = resto;
    const double h = doAlturaBanda(aBanda, largura);
    if (fY + h <= fLimite + eps) {
      doColocaBanda(aBanda, x0, fY, largura, h);
      fY += h;
      return;
    }
    // Room for text lines alone: with fLimite 269, fY 200, the element 1 mm down and 0.4 of
    // padding, 67.6 mm remain.
    const double livre = fLimite - fY - e.Y - extra;
    const int corte = livre > 0 ? PosicaoDeCorte(resto, f, w, FlagsTexto(e), livre) : 0;
    if (corte <= 0) {
      // This test also ends the loop: a fresh sheet offers no more room than this one, so asking
      // for another would go on forever.
      if (fY <= fTopo + eps) { // not one line fits an empty sheet: print it as it is
        doColocaBanda(aBanda, x0, fY, largura, h);
        fY += h;
        return;
      }
      doNovaPagina(aGrupo);
      continue;
    }
    fTextoDividido = resto.left(corte);
    // A part takes all the height left, so stretched frames run down to the limit of the sheet.
    doColocaBanda(aBanda, x0, fY, largura, fLimite - fY);
    resto = RestoDoCorte(resto, corte);
    if (resto.isEmpty()) {
      // Only blanks were left after the cut; the sheet counts as full, and the next band with any
      // height starts a new one.
      fY = fLimite;
      return;
    }
    doNovaPagina(aGrupo);
  }
}

// Builds the sheets from the template and the data currently registered. With aAcrescenta the
// earlier sheets stay and the new ones form a further group with its own numbering, which is how
// several documents share one print-out.
void TReport::doPrepara(bool aAcrescenta) {
  if (!aAcrescenta) fPaginas.clear();
  const int grupo = fPaginas.isEmpty() ? 0 : fPaginas.last().Grupo + 1;
  fLinhaAtual.clear();
  const double x0 = fModelo.MargemEsquerda;
  const double largura = fModelo.LarguraUtil();
  constexpr double eps = 0.001;
  // The text a box left over belongs to one document: a new preparation starts without it.
  for (const auto *bandas : {&fModelo.Cabecalhos, &fModelo.Rodapes, &fModelo.Corpo})
    for (const auto &b : *bandas)
      for (const auto &e : b.Elementos)
        if (!e.Resto.isEmpty()) SetVariavel(e.Resto, QVariant());
  doNovaPagina(grupo);
  // A band on an empty sheet is accepted whatever its height; otherwise one taller than the sheet
  // would keep opening blank pages.
  auto cabe = [&](double h) { return fY + h <= fLimite + eps || fY <= fTopo + eps; };

  for (int indice = 0; indice < static_cast<int>(fModelo.Corpo.size()); ++indice) {
    const auto &banda = fModelo.Corpo[indice];
    if (!IsVerdadeiro(banda.Visivel)) continue;
    if (banda.Tipo == TReportBandaTipo::Estatica) {
      // No break when the sheet is still empty, which would print a blank page.
      if (banda.NovaPagina && fY > fTopo + eps) doNovaPagina(grupo);
      if (banda.Divide) {
        doColocaBandaDividida(banda, grupo);
        continue;
      }
      const double h = doAlturaBanda(banda, largura);
      const double seguinte = banda.ComSeguinte ? doAlturaSeguinte(indice, largura) : 0;
      // The following height is only reserved, not used up: fY advances by this band alone.
      if (!cabe(h + seguinte)) doNovaPagina(grupo);
      doColocaBanda(banda, x0, fY, largura, h);
      fY += h;
      continue;
    }
    auto ds = DataSet(banda.DataSet);
    if (!ds)
      throw EOvraNFeException(
          QStringLiteral("Conjunto de dados \"%1\" não registrado no relatório.")
              .arg(banda.DataSet));
    if (ds->IsVazio()) continue;
    const double larguraColuna = banda.LarguraColunas > 0
                                     ? banda.LarguraColunas
                                     : (largura - banda.RecuoColunas) / banda.Colunas;
    // The first row is made current before the header is measured, as its texts and condition may
    // refer to fields of the set.
    doSetLinha(banda.DataSet, 0);
    const auto *cab =
        banda.Cabecalho && IsVerdadeiro(banda.Cabecalho->Visivel) ? banda.Cabecalho.get() : nullptr;
    auto alturaCab = [&] { return cab ? doAlturaBanda(*cab, largura) : 0.0; };
    // Header and first row are tested together, so a header never closes a sheet without a row
    // under it, unless the sheet was empty to begin with.
    if (!cabe(alturaCab() + doAlturaBanda(*banda.Linha, larguraColuna))) doNovaPagina(grupo);
    if (cab) {
      const double h = alturaCab();
      doColocaBanda(*cab, x0, fY, largura, h);
      fY += h;
    }
    int coluna = 0;
    double alturaLinha = 0;
    // The band's footer goes with its last row: never alone at the top of a sheet.
    const auto *rodape =
        banda.Rodape && IsVerdadeiro(banda.Rodape->Visivel) ? banda.Rodape.get() : nullptr;
    const double alturaRodape = rodape ? doAlturaBanda(*rodape, largura) : 0.0;
    for (int i = 0; i < ds->Count(); ++i) {
      doSetLinha(banda.DataSet, i);
      const double h = doAlturaBanda(*banda.Linha, larguraColuna);
      // True when the line of columns that begins here includes the last row. With 3 columns and 7
      // rows, row 3 gives 6 and is not last, while row 6 gives 9 and is; only then is room for the
      // footer asked for.
      const bool ultima = i + banda.Colunas - coluna >= ds->Count();
      // A break is considered only at the first column, so rows printed side by side stay on the
      // same sheet.
      if (coluna == 0 && !cabe(h + (ultima ? alturaRodape : 0.0))) {
        doNovaPagina(grupo);
        if (cab && banda.RepeteCabecalho) {
          const double hc = alturaCab();
          doColocaBanda(*cab, x0, fY, largura, hc);
          fY += hc;
        }
      }
      doColocaBanda(*banda.Linha, x0 + banda.RecuoColunas + coluna * larguraColuna, fY,
                    larguraColuna, h);
      // The line is as tall as its tallest column; fY moves only once the last column is placed.
      alturaLinha = qMax(alturaLinha, h);
      if (++coluna == banda.Colunas) {
        fY += alturaLinha;
        coluna = 0;
        alturaLinha = 0;
      }
    }
    // Closes a last line with unfilled columns; when the columns came out even, the height is 0
    // and nothing moves.
    fY += alturaLinha;
    if (rodape) {
      if (!cabe(alturaRodape)) doNovaPagina(grupo);
      doColocaBanda(*rodape, x0, fY, largura, alturaRodape);
      fY += alturaRodape;
    }
    // Later bands that mention this set outside a loop read its first row again.
    doSetLinha(banda.DataSet, 0);
  }
  if (fModelo.Sumario && IsVerdadeiro(fModelo.Sumario->Visivel)) {
    const auto &s = *fModelo.Sumario;
    const double h = doAlturaBanda(s, largura);
    if (!cabe(h)) doNovaPagina(grupo);
    // With NoRodape the summary sits directly above the footers, wherever the body ended.
    doColocaBanda(s, x0, s.NoRodape ? fLimite - h : fY, largura, h);
    fY += h;
  }
  fPaginas.last().FimCorpo = fY;
  doAjustaFlutuantes(grupo);
}

// Centres floating items, moved as one block, between the body's end and the footers. It runs
// after the layout because the free space is known only then. With the body ending at 100, the
// limit at 269 and a block 40 high, 165 mm are free and the block starts at 164.5.
void TReport::doAjustaFlutuantes(int aGrupo) {
  constexpr double folga = 2; // mm kept clear above and below
  for (auto &pagina : fPaginas) {
    if (pagina.Grupo != aGrupo) continue;
    QRectF area;
    for (const auto &i : pagina.Itens)
      if (i.Flutua) area = area.isNull() ? i.Area : area.united(i.Area);
    if (area.isNull()) continue;
    const double livre = pagina.Limite - pagina.FimCorpo - 2 * folga;
    // Without enough room the block stays where the layout put it.
    if (livre < area.height()) continue;
    const double dy = pagina.FimCorpo + folga + (livre - area.height()) / 2 - area.top();
    for (auto &i : pagina.Itens)
      if (i.Flutua) {
        // Lines are painted from Linha and other items from Area, so both have to move.
        i.Area.translate(0, dy);
        i.Linha.translate(0, dy);
      }
  }
}

// Paints one prepared sheet on any device; aPixelsPorMm is the device's resolution. The state
// saved at the start is restored at the end, so the painter can be reused for the next sheet.
void TReport::doPintaPagina(QPainter &aPainter, int aPagina, double aPixelsPorMm) const {
  const TReportPagina &pagina = fPaginas.at(aPagina);
  // Pages are counted within the group, so each document shows its own total, known only once its
  // layout is finished.
  int total = 0;
  for (const auto &p : fPaginas)
    if (p.Grupo == pagina.Grupo) ++total;
  aPainter.save();
  // Coordinates stay in 720 dpi units and the painter scales them: at 96 dpi the factor is 96/720,
  // about 0.133. Fonts are thus never measured again for the device.
  aPainter.scale(aPixelsPorMm / kPxMm, aPixelsPorMm / kPxMm);
  aPainter.setRenderHint(QPainter::Antialiasing, false);
  auto px = [](const QRectF &r) {
    return QRectF(r.x() * kPxMm, r.y() * kPxMm, r.width() * kPxMm, r.height() * kPxMm);
  };
  // Contents first, in layout order; then every line and frame, which thus share a few pens
  // instead of switching the pen for each text (a PDF then carries far fewer state changes).
  for (const auto &item : pagina.Itens) {
    const auto &e = item.Estilo;
    const QRectF area = px(item.Area);
    if (e.Tipo == TReportElementoTipo::Linha) continue;
    if (e.Fundo.isValid()) aPainter.fillRect(area, e.Fundo);
    switch (e.Tipo) {
    case TReportElementoTipo::Imagem: {
      QSizeF s = item.Imagem.size();
      // The image keeps its proportions and is centred, so a box of another shape leaves blank
      // margins.
      s.scale(area.size(), Qt::KeepAspectRatio);
      QRectF alvo(QPointF(0, 0), s);
      alvo.moveCenter(area.center());
      aPainter.drawImage(alvo, item.Imagem);
      break;
    }
    case TReportElementoTipo::CodigoBarras: {
      const auto &cb = item.Barras;
      if (cb.Largura <= 0) break;
      const double sx = area.width() / cb.Largura, sy = area.height() / cb.Altura;
      for (const auto &b : cb.Barras)
        aPainter.fillRect(
            QRectF(area.x() + b.x() * sx, area.y() + b.y() * sy, b.width() * sx, b.height() * sy),
            e.Cor);
      break;
    }
    case TReportElementoTipo::Texto:
    case TReportElementoTipo::Celula: {
      QString texto = item.Texto;
      texto.replace(kMarcaPagina, QString::number(pagina.Numero));
      texto.replace(kMarcaTotal, QString::number(total));
      // A rotated text is drawn in a box of swapped sides, turned about its bottom-left corner.
      const bool girado = e.Rotacao == 90;
      QRectF caixa = area;
      // After the turn, the box's height becomes the line width, which matches the swapped sides
      // used when the text was shrunk.
      if (girado) {
        aPainter.save();
        aPainter.translate(area.bottomLeft());
        aPainter.rotate(-90);
        caixa = QRectF(0, 0, area.height(), area.width());
      }
      QRectF alvo = caixa.adjusted(kPadH * kPxMm, kPadV * kPxMm, -kPadH * kPxMm, -kPadV * kPxMm);
      aPainter.setPen(e.Cor);
      if (e.Tipo == TReportElementoTipo::Celula) {
        const QFont fr = Fonte(fModelo.Fonte, e.TamanhoRotulo, false, false);
        aPainter.setFont(fr);
        const double hr = QFontMetricsF(fr).height();
        aPainter.drawText(QRectF(alvo.x(), alvo.y(), alvo.width(), hr),
                          Qt::AlignLeft | Qt::AlignTop, item.Rotulo);
        // The value gets only what the label line leaves free, as doAlturaNecessaria assumed when
        // measuring.
        alvo.setTop(alvo.top() + hr);
      }
      aPainter.setFont(
          Fonte(e.Fonte.isEmpty() ? fModelo.Fonte : e.Fonte, item.Tamanho, e.Negrito, e.Italico));
      if (item.Recorta) {
        aPainter.save();
        aPainter.setClipRect(caixa);
      }
      aPainter.drawText(alvo, FlagsTexto(e), texto);
      if (item.Recorta) aPainter.restore();
      if (girado) aPainter.restore();
      break;
    }
    default:
      break;
    }
  }
  QPen caneta;
  auto usaCaneta = [&](const QPen &aCaneta) {
    if (aCaneta != caneta) {
      caneta = aCaneta;
      aPainter.setPen(caneta);
    }
  };
  aPainter.setBrush(Qt::NoBrush);
  for (const auto &item : pagina.Itens) {
    const auto &e = item.Estilo;
    if (e.Tipo == TReportElementoTipo::Linha) {
      // A line has at least one layout unit of width, even with Borda 0; for the frames below, 0
      // means none.
      usaCaneta(QPen(e.Cor, qMax(1.0, e.Borda * kPxMm)));
      aPainter.drawLine(QLineF(item.Linha.p1() * kPxMm, item.Linha.p2() * kPxMm));
      continue;
    }
    if (e.Borda <= 0) continue;
    const QRectF area = px(item.Area);
    // Square caps extend each side by half the pen's width, so sides drawn one by one close at the
    // corners.
    usaCaneta(QPen(e.Cor, qMax(1.0, e.Borda * kPxMm), Qt::SolidLine, Qt::SquareCap));
    if (e.Lados == "LTRB") {
      aPainter.drawRect(area);
    } else {
      if (e.Lados.contains('L')) aPainter.drawLine(area.topLeft(), area.bottomLeft());
      if (e.Lados.contains('T')) aPainter.drawLine(area.topLeft(), area.topRight());
      if (e.Lados.contains('R')) aPainter.drawLine(area.topRight(), area.bottomRight());
      if (e.Lados.contains('B')) aPainter.drawLine(area.bottomLeft(), area.bottomRight());
    }
  }
  aPainter.restore();
}

QImage TReport::doRenderizaPagina(int aPagina, double aDpi) const {
  const QSizeF mm = fPaginas.at(aPagina).Tamanho;
  const double pxMm = aDpi / 25.4;
  // Size in whole pixels: an A4 sheet of 210 by 297 mm at 300 dpi gives 2480 by 3508.
  QImage img(qRound(mm.width() * pxMm), qRound(mm.height() * pxMm), QImage::Format_RGB32);
  img.setDotsPerMeterX(qRound(aDpi / 0.0254));
  img.setDotsPerMeterY(qRound(aDpi / 0.0254));
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::TextAntialiasing);
  doPintaPagina(p, aPagina, pxMm);
  return img;
}

// Labels and values of a sheet, one per line in layout order, each label before its value. Page
// numbers appear here as their markers, since only painting replaces them.
QString TReport::TextoDaPagina(int aPagina) const {
  QStringList textos;
  for (const auto &item : fPaginas.at(aPagina).Itens)
    if (item.Estilo.Tipo == TReportElementoTipo::Celula ||
        item.Estilo.Tipo == TReportElementoTipo::Texto) {
      if (!item.Rotulo.isEmpty()) textos << item.Rotulo;
      if (!item.Texto.isEmpty()) textos << item.Texto;
    }
  return textos.join('\n');
}

QByteArray TReport::doExportaPdf(const TReportPdfInfo &aInfo) const {
  QByteArray dados;
  // The PDF engine writes in many small pieces: room for them up front spares the copies of
  // a growing buffer (a sheet of items takes some 40 KB).
  dados.reserve(qMax<qsizetype>(1, fPaginas.size()) * 48 * 1024);
  {
    // The inner block matters: painter and writer must be destroyed before doGravaInfoPdf runs,
    // because the trailer it searches for is written only when the document is closed.
    QBuffer buffer(&dados);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    // At this resolution one layout unit is one device unit, so the painter's scale becomes 1.
    pdf.setResolution(static_cast<int>(kDpi));
    pdf.setTitle(aInfo.Titulo);
    pdf.setCreator(aInfo.Criador);
    auto layout = [](const QSizeF &mm) {
      const bool paisagem = mm.width() > mm.height();
      // QPageSize is given in portrait and the orientation apart: a sheet of 297 by 210 is passed
      // as 210 by 297 plus Landscape.
      QPageSize tamanho(paisagem ? mm.transposed() : mm, QPageSize::Millimeter);
      return QPageLayout(tamanho, paisagem ? QPageLayout::Landscape : QPageLayout::Portrait,
                         QMarginsF(0, 0, 0, 0));
    };
    if (fPaginas.isEmpty()) {
      // A PDF needs a page: an empty report becomes one blank page.
      QPainter p(&pdf);
    } else {
      // The first sheet's layout has to be set before the painter starts, as that opens the first
      // page; for the others it goes before newPage.
      pdf.setPageLayout(layout(fPaginas.first().Tamanho));
      QPainter p(&pdf);
      for (int i = 0; i < fPaginas.size(); ++i) {
        if (i > 0) {
          pdf.setPageLayout(layout(fPaginas[i].Tamanho));
          pdf.newPage();
        }
        doPintaPagina(p, i, kPxMm);
      }
    }
  }
  doGravaInfoPdf(dados, aInfo);
  return dados;
}

void TReport::doExportaPdf(const QString &aArquivo, const TReportPdfInfo &aInfo) const {
  const QByteArray dados = doExportaPdf(aInfo);
  QFile f(aArquivo);
  // A partial write, as on a full disk, counts as a failure just like a file that cannot be
  // opened. The file is truncated on opening, so its earlier content is gone by then.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(dados) != dados.size())
    throw EOvraNFeException(QStringLiteral("Não foi possível gravar o PDF \"%1\".").arg(aArquivo));
}
