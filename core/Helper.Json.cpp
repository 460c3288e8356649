/*
 * Parses JSON text into a tree, reads it through paths such as "itens[2].nome" and prints it
 * compactly or indented; THelperJson turns numeric variants into JSON values without
 * floating-point noise. Path lookups start at fRaiz and go through doResolve. The scalar getters
 * and ArrayCount fall back to a default or zero when nothing suitable is found, whereas ObjectAt,
 * ArrayAt and the array item getters throw. Readers of a branch share fDocumento, so they keep the
 * whole tree alive even after the first reader is gone, unless that reader was built on a borrowed
 * pointer.
 */
#include "core/Helper.Json.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Answers nest a few levels; a text nested deeper than this is refused at parse time so
// that the recursive printers below cannot run out of stack on hostile input.
constexpr int PROFUNDIDADE_MAXIMA = 512;

// Thrown from the parser callback to stop the whole parse; returning false there would only
// discard one value and read on. doParse catches it.
struct EProfundidade {};

QString TextoParseInvalido() {
  return QStringLiteral("JSON inválido: não foi possível fazer o parse.");
}

// Returns null both for malformed text and for text nested too deeply, so callers need a single
// test.
std::unique_ptr<TJsonValor> doParse(const QString &aTexto) {
  const QByteArray utf8 = aTexto.toUtf8();
  TJsonValor::parser_callback_t controle = [](int aProfundidade, TJsonValor::parse_event_t,
                                              TJsonValor &) {
    if (aProfundidade > PROFUNDIDADE_MAXIMA) throw EProfundidade{};
    return true;
  };
  try {
    // The last argument turns off the parser's own exceptions; a syntax error then yields a
    // discarded value, tested below.
    auto valor = std::make_unique<TJsonValor>(
        TJsonValor::parse(utf8.constBegin(), utf8.constEnd(), controle, false));
    if (valor->is_discarded()) return nullptr;
    return valor;
  } catch (const EProfundidade &) {
    return nullptr;
  }
}

// A path segment index: decimal digits only ("+1", " 1" and "-1" are not indexes).
bool doLeIndice(const QString &aTexto, qsizetype &aIndice) {
  // Nine digits reach at most 999999999, so the sum below cannot overflow.
  if (aTexto.isEmpty() || aTexto.size() > 9) return false;
  qsizetype valor = 0;
  for (QChar c : aTexto) {
    if (c < u'0' || c > u'9') return false;
    valor = valor * 10 + (c.unicode() - u'0');
  }
  aIndice = valor;
  return true;
}

const TJsonValor *doMembro(const TJsonValor *aObjeto, const QString &aNome) {
  auto it = aObjeto->find(aNome.toStdString());
  return it == aObjeto->end() ? nullptr : &*it;
}

// Walks one dot-separated segment at a time and returns null at the first step that does not fit.
// For "itens[2].nome" it takes member "itens", its item 2, then member "nome". A segment holds one
// index, so an array within an array is reached with "a[1].[2]", not "a[1][2]". Names containing a
// dot or "[" cannot be reached.
const TJsonValor *doResolve(const TJsonValor *aRaiz, const QString &aPath) {
  if (aPath.isEmpty()) return aRaiz;
  const TJsonValor *atual = aRaiz;
  for (const QString &segmento : aPath.split(u'.')) {
    const qsizetype abre = segmento.indexOf(u'[');
    if (abre < 0) {
      if (!atual->is_object()) return nullptr;
      atual = doMembro(atual, segmento);
    } else {
      const QString nome = segmento.left(abre);
      // When the current value is already an array the name is passed over: "x[0]" on a root array
      // gives its first item.
      if (!nome.isEmpty() && atual->is_object()) {
        atual = doMembro(atual, nome);
        if (!atual) return nullptr;
      }
      if (!atual->is_array()) return nullptr;
      // The index is what lies between the "[" and the segment's last character.
      const qsizetype tamanho = segmento.size() - abre - 2;
      qsizetype indice = 0;
      // For "itens[2]" the length is 8 - 5 - 2 = 1 and the text is "2"; "itens[]" gives 0 and is
      // refused.
      if (tamanho <= 0 || !doLeIndice(segmento.mid(abre + 1, tamanho), indice)) return nullptr;
      if (indice >= static_cast<qsizetype>(atual->size())) return nullptr;
      atual = &(*atual)[static_cast<std::size_t>(indice)];
    }
    if (!atual) return nullptr;
  }
  return atual;
}

QString doCompacto(const TJsonValor &aValor) {
  return QString::fromStdString(aValor.dump(-1, ' ', true, TJsonValor::error_handler_t::replace));
}

// Appends the value at the current position, without leading indentation or a final line break;
// the caller has already written the indentation. With aIndent 2, children of the root get 2
// spaces and their children 4. A negative aIndent gives line breaks without indentation.
void doIndenta(const TJsonValor &aValor, int aIndent, int aNivel, QString &aSaida) {
  static const QString QUEBRA = QStringLiteral("\r\n");
  const QString recuoFilho(qMax(0, (aNivel + 1) * aIndent), u' ');
  const QString recuo(qMax(0, aNivel * aIndent), u' ');
  if (aValor.is_object()) {
    if (aValor.empty()) {
      aSaida += QStringLiteral("{}");
      return;
    }
    aSaida += u'{' + QUEBRA;
    bool primeiro = true;
    for (const auto &[nome, filho] : aValor.items()) {
      if (!primeiro) aSaida += u',' + QUEBRA;
      primeiro = false;
      // Wrapping the name in a JSON value gets it quoted and escaped like any other string.
      aSaida += recuoFilho + doCompacto(TJsonValor(nome)) + QStringLiteral(": ");
      doIndenta(filho, aIndent, aNivel + 1, aSaida);
    }
    aSaida += QUEBRA + recuo + u'}';
  } else if (aValor.is_array()) {
    if (aValor.empty()) {
      aSaida += QStringLiteral("[]");
      return;
    }
    aSaida += u'[' + QUEBRA;
    bool primeiro = true;
    for (const auto &filho : aValor) {
      if (!primeiro) aSaida += u',' + QUEBRA;
      primeiro = false;
      aSaida += recuoFilho;
      doIndenta(filho, aIndent, aNivel + 1, aSaida);
    }
    aSaida += QUEBRA + recuo + u']';
  } else {
    aSaida += doCompacto(aValor);
  }
}

} // namespace

TJsonReader::TJsonReader(const QString &aTexto) {
  auto valor = doParse(aTexto);
  if (!valor) throw EJsonArgumento(TextoParseInvalido());
  // The raw pointer must be taken before the move, which leaves valor empty.
  fRaiz = valor.get();
  fDocumento = std::move(valor);
  fDono = true;
}

TJsonReader::TJsonReader(std::unique_ptr<TJsonValor> aValor) {
  if (!aValor) throw EJsonArgumento(QStringLiteral("AJsonValue não pode ser nil."));
  fRaiz = aValor.get();
  fDocumento = std::move(aValor);
  fDono = true;
}

// Borrows the tree: the caller must keep aValor alive for as long as this reader, or a reader
// obtained from it, is in use.
TJsonReader::TJsonReader(const TJsonValor *aValor) : fRaiz(aValor) {
  if (!aValor) throw EJsonArgumento(QStringLiteral("AJsonValue não pode ser nil."));
}

TJsonReader::TJsonReader(std::shared_ptr<const TJsonValor> aDocumento, const TJsonValor *aRaiz)
    : fDocumento(std::move(aDocumento)), fRaiz(aRaiz), fDono(false) {}

// The output is cleared first, so a failed parse leaves it null and not holding an earlier reader.
bool TJsonReader::TryParse(const QString &aTexto, std::unique_ptr<TJsonReader> &aLeitor) {
  aLeitor.reset();
  auto valor = doParse(aTexto);
  if (!valor) return false;
  aLeitor = std::make_unique<TJsonReader>(std::move(valor));
  return true;
}

const TJsonValor *TJsonReader::ValueAt(const QString &aPath) const {
  return doResolve(fRaiz, aPath);
}

// A string comes back without quotes; other values come back as JSON text, such as 12, true or a
// whole object.
QString TJsonReader::doTextoDoValor(const TJsonValor &aValor) {
  if (aValor.is_string()) return QString::fromStdString(aValor.get_ref<const std::string &>());
  return doCompacto(aValor);
}

QString TJsonReader::StringAt(const QString &aPath, const QString &aPadrao) const {
  const TJsonValor *valor = ValueAt(aPath);
  if (!valor || valor->is_null()) return aPadrao;
  return doTextoDoValor(*valor);
}

qint64 TJsonReader::Int64At(const QString &aPath, qint64 aPadrao) const {
  const TJsonValor *valor = ValueAt(aPath);
  if (!valor) return aPadrao;
  // Tested before the signed case, which also accepts unsigned numbers: 9223372036854775808 would
  // not fit in qint64, so it gives the default.
  if (valor->is_number_unsigned()) {
    const auto numero = valor->get<std::uint64_t>();
    return numero <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())
               ? static_cast<qint64>(numero)
               : aPadrao;
  }
  if (valor->is_number_integer()) return valor->get<std::int64_t>();
  if (valor->is_number_float()) {
    // A whole number written with a fraction or exponent (2.0, 1e3) still counts;
    // 2.5 is not an integer and gives the default.
    const double numero = valor->get<double>();
    // The range test must come first, because converting a double outside the qint64 range is
    // undefined.
    if (numero >= -9.2e18 && numero <= 9.2e18 &&
        numero == static_cast<double>(static_cast<qint64>(numero)))
      return static_cast<qint64>(numero);
  }
  return aPadrao;
}

int TJsonReader::IntAt(const QString &aPath, int aPadrao) const {
  if (!ValueAt(aPath)) return aPadrao;
  // Marks "no integer here" in the Int64At result. A stored number equal to it lies outside int
  // anyway, so it gives the default too.
  constexpr qint64 AUSENTE = std::numeric_limits<qint64>::min();
  const qint64 numero = Int64At(aPath, AUSENTE);
  if (numero == AUSENTE || numero < std::numeric_limits<int>::min() ||
      numero > std::numeric_limits<int>::max())
    return aPadrao;
  return static_cast<int>(numero);
}

double TJsonReader::FloatAt(const QString &aPath, double aPadrao) const {
  const TJsonValor *valor = ValueAt(aPath);
  if (!valor || !valor->is_number()) return aPadrao;
  return valor->get<double>();
}

bool TJsonReader::BoolAt(const QString &aPath, bool aPadrao) const {
  const TJsonValor *valor = ValueAt(aPath);
  if (!valor || !valor->is_boolean()) return aPadrao;
  return valor->get<bool>();
}

// A missing path counts as null here; ExistsAt tells the two apart, being true for a stored null.
bool TJsonReader::IsNullAt(const QString &aPath) const {
  const TJsonValor *valor = ValueAt(aPath);
  return !valor || valor->is_null();
}

bool TJsonReader::ExistsAt(const QString &aPath) const {
  return ValueAt(aPath) != nullptr;
}

std::unique_ptr<TJsonReader> TJsonReader::ObjectAt(const QString &aPath) const {
  const TJsonValor *valor = ValueAt(aPath);
  if (!valor || !valor->is_object())
    throw EJsonArgumento(QStringLiteral("Path \"%1\" não aponta para um objeto JSON.").arg(aPath));
  return std::unique_ptr<TJsonReader>(new TJsonReader(fDocumento, valor));
}

const TJsonValor &TJsonReader::ArrayAt(const QString &aPath) const {
  const TJsonValor *valor = ValueAt(aPath);
  if (!valor || !valor->is_array())
    throw EJsonArgumento(QStringLiteral("Path \"%1\" não aponta para um array JSON.").arg(aPath));
  return *valor;
}

int TJsonReader::ArrayCount(const QString &aPath) const {
  const TJsonValor *valor = ValueAt(aPath);
  return valor && valor->is_array() ? static_cast<int>(valor->size()) : 0;
}

// A path that is not an array throws EJsonArgumento from ArrayAt, and a bad index throws
// EJsonFaixa. The check is needed because the tree's own indexing does not test the range.
const TJsonValor &TJsonReader::ArrayItemAt(const QString &aPath, int aIndice) const {
  const TJsonValor &lista = ArrayAt(aPath);
  const int total = static_cast<int>(lista.size());
  if (aIndice < 0 || aIndice >= total)
    throw EJsonFaixa(QStringLiteral("Índice %1 fora do range do array \"%2\" (Count=%3).")
                         .arg(aIndice)
                         .arg(aPath)
                         .arg(total));
  return lista[static_cast<std::size_t>(aIndice)];
}

// The default replaces only a null item; a wrong path or index still throws.
QString TJsonReader::ArrayStringAt(const QString &aPath, int aIndice,
                                   const QString &aPadrao) const {
  const TJsonValor &item = ArrayItemAt(aPath, aIndice);
  return item.is_null() ? aPadrao : doTextoDoValor(item);
}

std::unique_ptr<TJsonReader> TJsonReader::ArrayObjectAt(const QString &aPath, int aIndice) const {
  const TJsonValor &item = ArrayItemAt(aPath, aIndice);
  if (!item.is_object())
    throw EJsonArgumento(
        QStringLiteral("Item %1 em \"%2\" não é um objeto JSON.").arg(aIndice).arg(aPath));
  return std::unique_ptr<TJsonReader>(new TJsonReader(fDocumento, &item));
}

void TJsonReader::ForEachInArray(
    const QString &aPath, const std::function<void(int, const TJsonValor &)> &aCallback) const {
  const TJsonValor *lista = ValueAt(aPath);
  if (!lista || !lista->is_array()) return;
  int indice = 0;
  for (const auto &item : *lista)
    aCallback(indice++, item);
}

// The index is the position in the array, counting skipped items: [{}, 5, {}] calls back with 0
// and 2. Each reader lives only during its callback, so its address must not be kept.
void TJsonReader::ForEachObjectInArray(
    const QString &aPath, const std::function<void(int, TJsonReader &)> &aCallback) const {
  const TJsonValor *lista = ValueAt(aPath);
  if (!lista || !lista->is_array()) return;
  int indice = 0;
  for (const auto &item : *lista) {
    if (item.is_object()) {
      TJsonReader leitor(fDocumento, &item);
      aCallback(indice, leitor);
    }
    ++indice;
  }
}

QStringList TJsonReader::KeysAt(const QString &aPath) const {
  QStringList nomes;
  const TJsonValor *valor = ValueAt(aPath);
  if (!valor || !valor->is_object()) return nomes;
  for (const auto &[nome, filho] : valor->items()) {
    Q_UNUSED(filho);
    nomes << QString::fromStdString(nome);
  }
  return nomes;
}

QString TJsonReader::ToJsonString() const {
  return doCompacto(*fRaiz);
}

QString TJsonReader::ToPrettyString(int aIndent) const {
  QString saida;
  doIndenta(*fRaiz, aIndent, 0, saida);
  return saida;
}

// Takes ownership, so the reader is destroyed once its text has been made.
QString TJsonReader::AsJson(std::unique_ptr<TJsonReader> aLeitor) {
  if (!aLeitor) return QStringLiteral("null");
  return aLeitor->ToJsonString();
}

QString TJsonReader::AsPretty(std::unique_ptr<TJsonReader> aLeitor, int aIndent) {
  if (!aLeitor) return QStringLiteral("null");
  return aLeitor->ToPrettyString(aIndent);
}

// Removes one unit of binary noise: 0.1 + 0.2 is written with 15 digits as 0.3, whose double is
// its direct neighbour, so 0.3 is returned. One third lies several units from its 15-digit text
// and stays unchanged.
double THelperJson::doValorDecimal(double aValor) {
  // Negative zero also compares equal to 0 and leaves as plain zero.
  if (aValor == 0) return 0.0;
  if (!std::isfinite(aValor)) return aValor;
  // Decimals of 15 significant digits lie at least about four units in the last place apart,
  // so a value one unit from one of them is that decimal plus noise.
  char texto[40];
  // These conversions ignore the locale, so a decimal comma cannot get in.
  const auto escrito =
      std::to_chars(texto, texto + sizeof texto, aValor, std::chars_format::general, 15);
  if (escrito.ec != std::errc()) return aValor;
  double lido = 0;
  if (std::from_chars(texto, escrito.ptr, lido).ec != std::errc()) return aValor;
  return lido == aValor || std::nextafter(lido, aValor) == aValor ? lido : aValor;
}

QJsonValue THelperJson::doNumero(const QVariant &aValor) {
  if (!aValor.isValid() || aValor.isNull()) return QJsonValue();
  switch (aValor.metaType().id()) {
  case QMetaType::Int:
  case QMetaType::Short:
  case QMetaType::Long:
  case QMetaType::LongLong:
  case QMetaType::UInt:
  case QMetaType::UShort:
  case QMetaType::ULong:
    return QJsonValue(aValor.toLongLong());
  case QMetaType::ULongLong:
    // Larger values do not fit in qint64 and go out as a double, which may lose the last digits.
    if (aValor.toULongLong() <= quint64(std::numeric_limits<qint64>::max()))
      return QJsonValue(aValor.toLongLong());
    return QJsonValue(aValor.toDouble());
  case QMetaType::Float: {
    const float f = aValor.toFloat();
    if (!std::isfinite(f)) return QJsonValue();
    char texto[32];
    // Uses the shortest text that identifies the float, so 0.1f becomes 0.1; widening it directly
    // would give 0.10000000149011612.
    const auto escrito = std::to_chars(texto, texto + sizeof texto, f);
    double lido = 0;
    if (escrito.ec != std::errc() || std::from_chars(texto, escrito.ptr, lido).ec != std::errc())
      lido = double(f);
    return QJsonValue(lido == 0 ? 0.0 : lido);
  }
  case QMetaType::Double: {
    const double d = aValor.toDouble();
    if (!std::isfinite(d)) return QJsonValue();
    return QJsonValue(doValorDecimal(d));
  }
  // Other types go out as JSON strings, so a text variant "12" stays text.
  default:
    return QJsonValue(aValor.toString());
  }
}
