/*
 * An in-memory dataset with a cursor, and the Qt item model that shows it. Rows live in fLinhas
 * and are reached through fVisiveis, the positions that pass the filter, in sort order; fCursor
 * indexes that list, not the rows. Append and Edit fill fBuffer, which field access then uses
 * until Post stores it; moving, filtering or sorting the view posts a pending row first. Beside
 * its current values a row keeps the original ones and one bit per assigned field, until
 * doConfirmaAlteracoes resets both. The model refreshes on the table's signals.
 */
#include "db/Tabela.Memoria.h"

#include "core/Helper.Excecao.h"

#include <QLocale>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>

namespace {
// Nulls of every type become one invalid QVariant. A value that cannot be converted is kept as it
// came: for an Int field "12" becomes 12, but "abc" stays text, so readers cannot assume the
// declared type.
QVariant doNormaliza(const QVariant &aValor, QMetaType::Type aTipo) {
  if (!aValor.isValid() || aValor.isNull()) return QVariant();
  if (aValor.metaType().id() == int(aTipo) || aTipo == QMetaType::UnknownType) return aValor;
  QVariant convertido = aValor;
  if (aTipo == QMetaType::QByteArray && aValor.metaType().id() == QMetaType::QString)
    return QVariant(aValor.toString().toUtf8());
  if (convertido.convert(QMetaType(aTipo))) return convertido;
  // The argument is returned, not the copy, because a failed convert() clears the copy.
  return aValor;
}

// Two nulls are equal here, unlike in SQL, which lets Locate find a row by a null value.
bool IsIgual(const QVariant &a, const QVariant &b) {
  const bool nuloA = !a.isValid() || a.isNull();
  const bool nuloB = !b.isValid() || b.isNull();
  if (nuloA || nuloB) return nuloA == nuloB;
  return a == b;
}

int doCompara(const QVariant &a, const QVariant &b) {
  const bool nuloA = !a.isValid() || a.isNull();
  const bool nuloB = !b.isValid() || b.isNull();
  // Nulls come before every value, so they lead an ascending order and close a descending one.
  if (nuloA || nuloB) return nuloA == nuloB ? 0 : (nuloA ? -1 : 1);
  if (a.metaType().id() == QMetaType::QString && b.metaType().id() == QMetaType::QString)
    return QString::localeAwareCompare(a.toString(), b.toString());
  const QPartialOrdering ordem = QVariant::compare(a, b);
  if (ordem == QPartialOrdering::Less) return -1;
  if (ordem == QPartialOrdering::Greater) return 1;
  if (ordem == QPartialOrdering::Equivalent) return 0;
  // Reached when the two types have no order between them; comparing their texts still gives a
  // definite result.
  return QString::compare(a.toString(), b.toString());
}

// A long-text column arrives from some drivers as bytes: shown as its text (on one line) when
// it is valid UTF-8 without control characters; anything else is binary.
QString TextoDeBytes(const QByteArray &aBytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // Declaring a QString forces the lazy decoder to run now; hasError() below would otherwise be
  // asked before anything was decoded. With the Stateless flag a sequence cut off at the end is
  // also an error.
  QString texto = utf8.decode(aBytes);
  if (utf8.hasError()) return QStringLiteral("(BLOB)");
  for (QChar &c : texto) {
    if (c == '\r' || c == '\n' || c == '\t')
      c = ' ';
    else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
      return QStringLiteral("(BLOB)");
  }
  return texto.simplified();
}
} // namespace

// ---------------------------------------------------------------- TCampo

bool TCampo::IsNumerico() const {
  // Decides right alignment and whether FormatoExibicao applies. A type not listed, such as
  // UShort, is treated as not numeric.
  switch (fTipo) {
  case QMetaType::Int:
  case QMetaType::UInt:
  case QMetaType::LongLong:
  case QMetaType::ULongLong:
  case QMetaType::Short:
  case QMetaType::Double:
  case QMetaType::Float:
    return true;
  default:
    return false;
  }
}

QVariant TCampo::Valor() const {
  // During an insert or edit this is the buffer, otherwise the stored row under the cursor. With
  // no current row the value is invalid, which the As... readers turn into zero, false or empty.
  const QVector<QVariant> *linha = fTabela->LinhaCorrente();
  return linha ? linha->at(fIndice) : QVariant();
}

bool TCampo::IsNulo() const {
  const QVariant v = Valor();
  return !v.isValid() || v.isNull();
}

void TCampo::doAtribui(const QVariant &aValor) {
  if (fTabela->fEstado == TEstadoTabela::etBrowse)
    throw EVelarix(
        QStringLiteral("Tabela não está em modo de inclusão ou edição (campo %1) !").arg(fNome));
  fTabela->fBuffer.Atual[fIndice] = doNormaliza(aValor, fTipo);
  // The bit is set even when the new value equals the old one, so IsModificado means "assigned",
  // not "different".
  fTabela->fBuffer.Atribuido.setBit(fIndice);
}

QString TCampo::AsString() const {
  const QVariant v = Valor();
  if (IsNulo()) return QString();
  if (fTipo == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
  return v.toString();
}
int TCampo::AsInteger() const {
  return Valor().toInt();
}
qlonglong TCampo::AsLargeInt() const {
  return Valor().toLongLong();
}
double TCampo::AsFloat() const {
  return Valor().toDouble();
}
bool TCampo::AsBoolean() const {
  const QVariant v = Valor();
  // Text flags have their own rule because QVariant would take nearly any non-empty text as true,
  // "N" included. Here " s " is true and "N" is false.
  if (v.metaType().id() == QMetaType::QString) {
    const QString t = v.toString().trimmed().toUpper();
    return t == "S" || t == "T" || t == "1" || t == "TRUE";
  }
  return v.toBool();
}
QDate TCampo::AsDate() const {
  const QVariant v = Valor();
  return v.metaType().id() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
}
QDateTime TCampo::AsDateTime() const {
  const QVariant v = Valor();
  // startOfDay() gives the first valid moment of the day, which is not 00:00 where a clock change
  // skips midnight.
  if (v.metaType().id() == QMetaType::QDate) return v.toDate().startOfDay();
  return v.toDateTime();
}
QByteArray TCampo::AsBytes() const {
  return Valor().toByteArray();
}

QVariant TCampo::ValorAntigo() const {
  // Original is the value at the last load or confirmation, not at the start of this Edit: a field
  // posted from 1 to 2 and edited again to 3 still answers 1.
  if (fTabela->fEstado != TEstadoTabela::etBrowse) return fTabela->fBuffer.Original.at(fIndice);
  const int real = fTabela->IndiceReal();
  return real < 0 ? QVariant() : fTabela->fLinhas[size_t(real)].Original.at(fIndice);
}

bool TCampo::IsModificado() const {
  if (fTabela->fEstado != TEstadoTabela::etBrowse)
    return fTabela->fBuffer.Atribuido.testBit(fIndice);
  const int real = fTabela->IndiceReal();
  return real >= 0 && fTabela->fLinhas[size_t(real)].Atribuido.testBit(fIndice);
}

QVariant TCampo::ValorNovo() const {
  // Invalid means "not assigned", so a caller must test isValid() before isNull() to tell an
  // untouched field from one set to null.
  if (!IsModificado()) return QVariant();
  const QVariant v = Valor();
  // An assigned null is still an assignment: keep a typed null so it stays "assigned".
  return v.isValid() ? v : QVariant(QMetaType(fTipo));
}

QString TCampo::TextoExibicao() const {
  if (IsNulo()) return QString();
  const QVariant v = Valor();
  switch (fTipo) {
  case QMetaType::QDate:
    return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
  case QMetaType::QDateTime:
    return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
  case QMetaType::QTime:
    return v.toTime().toString(QStringLiteral("hh:mm:ss"));
  case QMetaType::QByteArray:
    return TextoDeBytes(v.toByteArray());
  default:
    break;
  }
  if (IsNumerico() && !FormatoExibicao.isEmpty())
    return doFormataNumero(v.toDouble(), FormatoExibicao);
  if (fTipo == QMetaType::Double)
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(v.toDouble());
  return v.toString();
}

QVariant TRegistroMemoria::Valor(const QString &aCampo) const {
  // Reads the stored row by its own position, apart from cursor and buffer, so a filter can use it
  // while the visible list is being rebuilt. An unknown field name raises.
  const TCampo *campo = fTabela.FieldByName(aCampo);
  return fTabela.fLinhas[size_t(fLinha)].Atual.at(campo->Indice());
}

// ---------------------------------------------------------------- TTabelaMemoria

TTabelaMemoria::TTabelaMemoria(QObject *aParent) : QObject(aParent) {}
TTabelaMemoria::~TTabelaMemoria() = default;

TCampo *TTabelaMemoria::doAdicionaCampo(const QString &aNome, QMetaType::Type aTipo, int aTamanho) {
  if (FindField(aNome)) throw EVelarix(QStringLiteral("Campo %1 já existe na tabela !").arg(aNome));
  // A field's index is its position in fCampos and in the three vectors of each row. Existing rows
  // and the buffer therefore grow together with the field list, or at(fIndice) would run past
  // their end.
  const int indice = int(fCampos.size());
  fCampos.emplace_back(new TCampo(this, aNome, aTipo, aTamanho, indice));
  for (auto &linha : fLinhas) {
    linha.Atual.append(QVariant());
    linha.Original.append(QVariant());
    linha.Atribuido.resize(indice + 1);
  }
  fBuffer.Atual.append(QVariant());
  fBuffer.Original.append(QVariant());
  fBuffer.Atribuido.resize(indice + 1);
  emit EstruturaAlterada();
  return fCampos.back().get();
}

void TTabelaMemoria::doLimpaEstrutura() {
  // A pending row is dropped, not posted. Every TCampo pointer handed out earlier becomes invalid
  // once fCampos is cleared.
  fEstado = TEstadoTabela::etBrowse;
  fLinhas.clear();
  fCampos.clear();
  fBuffer = TLinha();
  fFiltro = TFiltro();
  // The order must be emptied before the rebuild, which looks its names up and would raise now
  // that the fields are gone.
  fOrdem.clear();
  doRecalculaVisiveis();
  emit EstruturaAlterada();
}

TCampo *TTabelaMemoria::FindField(const QString &aNome) const {
  for (const auto &c : fCampos)
    if (c->Nome().compare(aNome, Qt::CaseInsensitive) == 0) return c.get();
  return nullptr;
}

TCampo *TTabelaMemoria::FieldByName(const QString &aNome) const {
  TCampo *campo = FindField(aNome);
  if (!campo) throw EVelarix(QStringLiteral("Campo %1 não encontrado !").arg(aNome));
  return campo;
}

// Drops a pending row without posting it. Fields, filter and order stay and apply to the rows
// loaded next.
void TTabelaMemoria::doLimpa() {
  fEstado = TEstadoTabela::etBrowse;
  fLinhas.clear();
  doRecalculaVisiveis();
  emit DadosAlterados();
}

const QVector<QVariant> *TTabelaMemoria::LinhaCorrente() const {
  if (fEstado != TEstadoTabela::etBrowse) return &fBuffer.Atual;
  const int real = IndiceReal();
  return real < 0 ? nullptr : &fLinhas[size_t(real)].Atual;
}

// Translates the cursor, a place in the visible list, into a position in fLinhas; -1 means no
// current row.
int TTabelaMemoria::IndiceReal() const {
  if (fCursor < 0 || fCursor >= int(fVisiveis.size())) return -1;
  return fVisiveis[size_t(fCursor)];
}

void TTabelaMemoria::doDefineCursor(int aCursor) {
  const int total = int(fVisiveis.size());
  // std::clamp needs a lower bound no greater than the upper one, so an empty list is handled
  // apart and gives -1.
  fCursor = total == 0 ? -1 : std::clamp(aCursor, 0, total - 1);
  emit CursorMovido(fCursor);
}

void TTabelaMemoria::First() {
  if (fEstado != TEstadoTabela::etBrowse) Post();
  doDefineCursor(0);
  fBof = true;
  fEof = fVisiveis.empty();
}

void TTabelaMemoria::Last() {
  if (fEstado != TEstadoTabela::etBrowse) Post();
  doDefineCursor(int(fVisiveis.size()) - 1);
  fEof = true;
  fBof = fVisiveis.empty();
}

void TTabelaMemoria::Next() {
  // Posting may re-sort the list; the cursor then follows the posted row, and the step starts from
  // its new place.
  if (fEstado != TEstadoTabela::etBrowse) Post();
  // The end is flagged only by a step beyond the last row, with the cursor left there. With 3 rows
  // the third Next sets fEof, so a loop that runs until then handles the last row too.
  if (fCursor + 1 >= int(fVisiveis.size())) {
    fEof = true;
    return;
  }
  doDefineCursor(fCursor + 1);
  fBof = false;
  fEof = false;
}

void TTabelaMemoria::Prior() {
  if (fEstado != TEstadoTabela::etBrowse) Post();
  if (fCursor <= 0) {
    fBof = true;
    return;
  }
  doDefineCursor(fCursor - 1);
  fBof = false;
  fEof = false;
}

void TTabelaMemoria::doPosiciona(int aLinhaVisivel) {
  if (fEstado != TEstadoTabela::etBrowse) Post();
  doDefineCursor(aLinhaVisivel);
  fBof = fCursor <= 0;
  fEof = fVisiveis.empty();
}

// For operations that add or move stored rows directly: unlike navigation, they refuse a pending
// row instead of posting it.
void TTabelaMemoria::doExigeBrowse(const char *aOperacao) const {
  if (fEstado != TEstadoTabela::etBrowse)
    throw EVelarix(QStringLiteral("Operação %1 não permitida durante inclusão ou edição !")
                       .arg(QString::fromLatin1(aOperacao)));
}

void TTabelaMemoria::Append() {
  if (fEstado != TEstadoTabela::etBrowse) Post();
  const int n = QtdeCampos();
  // The buffer starts with all fields null and unassigned. The cursor stays where it was, so a
  // Cancel returns to that row.
  fBuffer.Atual = QVector<QVariant>(n);
  fBuffer.Original = QVector<QVariant>(n);
  fBuffer.Atribuido = QBitArray(n);
  fEstado = TEstadoTabela::etInsert;
}

void TTabelaMemoria::Edit() {
  // A second Edit, or one during an insert, keeps the values already typed.
  if (fEstado != TEstadoTabela::etBrowse) return;
  const int real = IndiceReal();
  if (real < 0) throw EVelarix(QStringLiteral("Não há registro para editar !"));
  // The whole row is copied, with its original values and bits, so assignments from earlier
  // unconfirmed edits add up.
  fBuffer = fLinhas[size_t(real)];
  fEstado = TEstadoTabela::etEdit;
}

void TTabelaMemoria::Post() {
  if (fEstado == TEstadoTabela::etBrowse) return;
  int real = IndiceReal();
  if (fEstado == TEstadoTabela::etInsert) {
    // An inserted row is stored last, wherever the cursor was; only a sort order shows it
    // elsewhere.
    fLinhas.push_back(fBuffer);
    real = int(fLinhas.size()) - 1;
  } else {
    fLinhas[size_t(real)] = fBuffer;
  }
  fEstado = TEstadoTabela::etBrowse;
  // The state is already browse here, so listeners read the stored row. If the filter hides that
  // row, the cursor goes to the first visible one.
  doRecalculaVisiveis(real);
  emit DadosAlterados();
}

void TTabelaMemoria::Cancel() {
  fEstado = TEstadoTabela::etBrowse;
  // The buffer is not cleared, only no longer read. On an empty table the signal carries -1, which
  // the model ignores.
  emit LinhaAlterada(fCursor);
}

void TTabelaMemoria::Delete() {
  if (fEstado == TEstadoTabela::etInsert) {
    Cancel();
    return;
  }
  // A pending edit is discarded first, then the stored row itself is removed.
  fEstado = TEstadoTabela::etBrowse;
  const int real = IndiceReal();
  if (real < 0) throw EVelarix(QStringLiteral("Não há registro para excluir !"));
  // The rebuild sends the cursor to the first row, so its place is saved and clamped afterwards:
  // deleting the last of 3 rows (cursor 2) leaves it at 1.
  const int cursor = fCursor;
  fLinhas.erase(fLinhas.begin() + real);
  doRecalculaVisiveis();
  doDefineCursor(cursor);
  emit DadosAlterados();
}

void TTabelaMemoria::doAdicionaLinha(const QVector<QVariant> &aValores) {
  // The temporary selects the rvalue overload; passing aValores itself would call this same method
  // without end.
  doAdicionaLinha(QVector<QVariant>(aValores));
}

void TTabelaMemoria::doAdicionaLinha(QVector<QVariant> &&aValores) {
  doExigeBrowse("doAdicionaLinha");
  TLinha linha;
  linha.Atual = std::move(aValores);
  // A short row is filled up with nulls and surplus values are cut, so each row has exactly one
  // value per field.
  linha.Atual.resize(QtdeCampos());
  for (int i = 0; i < QtdeCampos(); ++i) {
    QVariant &v = linha.Atual[i];
    const int tipo = int(Campo(i)->Tipo());
    if (!v.isValid()) continue;
    if (v.isNull())
      v = QVariant();
    else if (v.metaType().id() != tipo && tipo != QMetaType::UnknownType)
      v = doNormaliza(v, Campo(i)->Tipo());
  }
  // A loaded row starts with equal current and original values and no bits set, so none of its
  // fields counts as modified.
  linha.Original = linha.Atual;
  linha.Atribuido = QBitArray(QtdeCampos());
  fLinhas.push_back(std::move(linha));
  // Kept cheap for bulk loads: the visible list is rebuilt by the caller's next read.
  if (!fFiltro && fOrdem.isEmpty()) {
    // Without filter or order the row simply goes last, so no rescan is needed. Otherwise the
    // whole list is rebuilt for each row added, which makes a bulk load much slower.
    fVisiveis.push_back(int(fLinhas.size()) - 1);
    if (fCursor < 0) {
      fCursor = 0;
      fEof = false;
      fBof = true;
    }
  } else {
    doRecalculaVisiveis(IndiceReal());
  }
}

void TTabelaMemoria::doRecalculaVisiveis(int aManterLinhaReal) {
  fVisiveis.clear();
  fVisiveis.reserve(fLinhas.size());
  // The filter runs while the list is half built, so it should read only the record it is given,
  // not the table's cursor.
  for (int i = 0; i < int(fLinhas.size()); ++i)
    if (!fFiltro || fFiltro(TRegistroMemoria(*this, i))) fVisiveis.push_back(i);
  if (!fOrdem.isEmpty()) {
    std::vector<int> indices;
    for (const QString &nome : fOrdem)
      indices.push_back(FieldByName(nome)->Indice());
    // Positions start in storage order and the sort is stable, so ties keep that order in both
    // directions.
    std::stable_sort(fVisiveis.begin(), fVisiveis.end(), [&](int a, int b) {
      for (int c : indices) {
        const int r = doCompara(fLinhas[size_t(a)].Atual[c], fLinhas[size_t(b)].Atual[c]);
        // Descending tests r > 0 instead of negating "less", since equal rows must compare false
        // both ways for std::stable_sort. One direction serves all the columns.
        if (r != 0) return fOrdemDescendente ? r > 0 : r < 0;
      }
      return false;
    });
  }
  int cursor = 0;
  // aManterLinhaReal is a position in fLinhas, not in the list. If it is -1 or filtered out, the
  // cursor falls to the first visible row.
  if (aManterLinhaReal >= 0) {
    auto it = std::find(fVisiveis.begin(), fVisiveis.end(), aManterLinhaReal);
    if (it != fVisiveis.end()) cursor = int(it - fVisiveis.begin());
  }
  fCursor = fVisiveis.empty() ? -1 : cursor;
  fEof = fVisiveis.empty();
  fBof = fCursor <= 0;
}

bool TTabelaMemoria::Locate(const QString &aCampos, const QVariantList &aValores, bool aSemCaixa,
                            bool aParcial) {
  if (fEstado != TEstadoTabela::etBrowse) Post();
  const QStringList nomes = aCampos.split(';', Qt::SkipEmptyParts);
  if (nomes.size() != aValores.size())
    throw EVelarix(QStringLiteral("Localizar: %1 campos e %2 valores !")
                       .arg(nomes.size())
                       .arg(aValores.size()));
  std::vector<TCampo *> campos;
  // Names are resolved before the scan, so an unknown one raises even on an empty table.
  for (const QString &n : nomes)
    campos.push_back(FieldByName(n.trimmed()));
  const Qt::CaseSensitivity caixa = aSemCaixa ? Qt::CaseInsensitive : Qt::CaseSensitive;
  for (int v = 0; v < int(fVisiveis.size()); ++v) {
    const auto &linha = fLinhas[size_t(fVisiveis[size_t(v)])].Atual;
    bool achou = true;
    for (size_t c = 0; c < campos.size() && achou; ++c) {
      const QVariant &valor = linha[campos[c]->Indice()];
      const QVariant &procurado = aValores[int(c)];
      // aSemCaixa and aParcial matter only in this branch. A null cell reads as empty text, so it
      // matches an empty search text, and a partial search for empty text accepts any row.
      if (campos[c]->IsTexto() && procurado.isValid() && !procurado.isNull()) {
        const QString texto = valor.toString();
        achou = aParcial ? texto.startsWith(procurado.toString(), caixa)
                         : texto.compare(procurado.toString(), caixa) == 0;
      } else {
        // The sought value takes the field's type first, so "7" finds 7 in an Int field.
        achou = IsIgual(valor, doNormaliza(procurado, campos[c]->Tipo()));
      }
    }
    if (achou) {
      doPosiciona(v);
      return true;
    }
  }
  // When nothing matches, the cursor stays where it was.
  return false;
}

void TTabelaMemoria::doFiltra(const TFiltro &aFiltro) {
  if (fEstado != TEstadoTabela::etBrowse) Post();
  fFiltro = aFiltro;
  // IndiceReal() is evaluated before the list is rebuilt, so the cursor stays on the same row if
  // the new filter accepts it.
  doRecalculaVisiveis(IndiceReal());
  emit DadosAlterados();
}

void TTabelaMemoria::doOrdena(const QString &aCampos, bool aDescendente) {
  if (fEstado != TEstadoTabela::etBrowse) Post();
  fOrdem.clear();
  for (const QString &n : aCampos.split(';', Qt::SkipEmptyParts)) {
    // Called only for its exception: an unknown name stops here instead of in a later rebuild.
    FieldByName(n.trimmed());
    fOrdem << n.trimmed();
  }
  fOrdemDescendente = aDescendente;
  doRecalculaVisiveis(IndiceReal());
  emit DadosAlterados();
}

// Reorders the stored rows themselves, whereas doOrdena changes only the visible list. Text is
// compared by character code, not by locale, so "Z" comes before "a"; nulls come first.
void TTabelaMemoria::doOrdenaLinhasPorTexto(const QString &aCampo) {
  doExigeBrowse("doOrdenaLinhasPorTexto");
  const int c = FieldByName(aCampo)->Indice();
  // Sort positions by a view of each text, then move the rows once.
  std::vector<QStringView> textos(fLinhas.size());
  std::vector<QString> convertidos; // texts of values held in another type
  // Room for every row up front, so the strings that textos views never move while the vector
  // fills.
  convertidos.reserve(fLinhas.size());
  std::vector<bool> nulo(fLinhas.size());
  std::vector<int> ordem(fLinhas.size());
  for (size_t i = 0; i < fLinhas.size(); ++i) {
    ordem[i] = int(i);
    const QVariant &v = fLinhas[i].Atual[c];
    nulo[i] = !v.isValid() || v.isNull();
    if (nulo[i]) continue;
    if (v.metaType().id() == QMetaType::QString) {
      textos[i] = *static_cast<const QString *>(v.constData());
    } else {
      convertidos.push_back(v.toString());
      textos[i] = convertidos.back();
    }
  }
  std::stable_sort(ordem.begin(), ordem.end(), [&](int a, int b) {
    // Two nulls must yield false, as the sort requires of equal elements; stability then keeps
    // their order.
    if (nulo[size_t(a)] || nulo[size_t(b)]) return nulo[size_t(a)] && !nulo[size_t(b)];
    return textos[size_t(a)].compare(textos[size_t(b)]) < 0;
  });
  std::vector<TLinha> linhas;
  linhas.reserve(fLinhas.size());
  for (int i : ordem)
    linhas.push_back(std::move(fLinhas[size_t(i)]));
  fLinhas = std::move(linhas);
  // The row moves made every position in fVisiveis stale. No row is kept here, so the cursor goes
  // to the first one.
  doRecalculaVisiveis();
  emit DadosAlterados();
}

// Covers the visible rows as stored, so filtered rows and an unposted edit do not count, and nulls
// are skipped. For 10, null and 20 the sum is 30, the count 2, the average 15 and the maximum 20.
// With no values the count is 0 and the others are null.
QVariant TTabelaMemoria::doAgregado(const QString &aCampo, TAggregateRetorne aTipo) const {
  const int c = FieldByName(aCampo)->Indice();
  double soma = 0;
  int contagem = 0;
  QVariant maximo;
  for (int real : fVisiveis) {
    const QVariant &v = fLinhas[size_t(real)].Atual[c];
    if (!v.isValid() || v.isNull()) continue;
    ++contagem;
    if (aTipo == TAggregateRetorne::tarMaxima) {
      // The maximum keeps its own type and uses the sort comparison, so it also works for dates
      // and text.
      if (!maximo.isValid() || doCompara(v, maximo) > 0) maximo = v;
    } else {
      soma += v.toDouble();
    }
  }
  switch (aTipo) {
  case TAggregateRetorne::tarSomar:
    return contagem ? QVariant(soma) : QVariant();
  case TAggregateRetorne::tarMaxima:
    return maximo;
  case TAggregateRetorne::tarContar:
    return QVariant(contagem);
  case TAggregateRetorne::tarMedia:
    return contagem ? QVariant(soma / contagem) : QVariant();
  }
  return QVariant();
}

void TTabelaMemoria::doConfirmaAlteracoes() {
  if (fEstado != TEstadoTabela::etBrowse) Post();
  // Rows hidden by the filter are confirmed too. ValorAntigo then answers the present value and
  // IsModificado false.
  for (auto &linha : fLinhas) {
    linha.Original = linha.Atual;
    linha.Atribuido.fill(false);
  }
}

QVariant TTabelaMemoria::ValorLinha(int aLinha, int aCampo) const {
  // The row under edit shows its typed values. An inserted row has no place in the list before
  // Post, so it cannot be asked for here. aLinha must be a valid visible row.
  if (aLinha == fCursor && fEstado == TEstadoTabela::etEdit) return fBuffer.Atual.at(aCampo);
  return fLinhas[size_t(fVisiveis[size_t(aLinha)])].Atual.at(aCampo);
}

void TTabelaMemoria::doAtribuiLinha(int aLinha, int aCampo, const QVariant &aValor) {
  doPosiciona(aLinha);
  Edit();
  Campo(aCampo)->doAtribui(aValor);
  Post();
  // Post may have moved the row under a sort order, so the cursor is reported, not aLinha.
  emit LinhaAlterada(fCursor);
}

// ---------------------------------------------------------------- TModeloTabela

TModeloTabela::TModeloTabela(TTabelaMemoria *aTabela, QObject *aParent)
    : QAbstractTableModel(aParent), fTabela(aTabela) {
  // These signals do not say which rows or columns changed, so the whole model is reset; only
  // LinhaAlterada allows a repaint of one row.
  auto reinicia = [this] {
    beginResetModel();
    endResetModel();
  };
  connect(fTabela, &TTabelaMemoria::EstruturaAlterada, this, reinicia);
  connect(fTabela, &TTabelaMemoria::DadosAlterados, this, reinicia);
  connect(fTabela, &TTabelaMemoria::LinhaAlterada, this, [this](int linha) {
    if (linha >= 0 && linha < rowCount())
      emit dataChanged(index(linha, 0), index(linha, columnCount() - 1));
  });
}

int TModeloTabela::rowCount(const QModelIndex &aPai) const {
  // A valid parent is a cell, and cells have no children in a flat table.
  return aPai.isValid() ? 0 : fTabela->RecordCount();
}

int TModeloTabela::columnCount(const QModelIndex &aPai) const {
  return aPai.isValid() ? 0 : fTabela->QtdeCampos();
}

QVariant TModeloTabela::data(const QModelIndex &aIndice, int aPapel) const {
  // The row test covers an index kept from before the table shrank, since ValorLinha does no range
  // check.
  if (!aIndice.isValid() || aIndice.row() >= rowCount()) return QVariant();
  const QVariant valor = fTabela->ValorLinha(aIndice.row(), aIndice.column());
  const TCampo *campo = fTabela->Campo(aIndice.column());
  if (aPapel == Qt::EditRole) return valor;
  if (aPapel == Qt::TextAlignmentRole)
    return campo->IsNumerico() ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
  if (aPapel != Qt::DisplayRole) return QVariant();
  if (!valor.isValid() || valor.isNull()) return QString();
  switch (campo->Tipo()) {
  case QMetaType::QDate:
    return valor.toDate().toString(QStringLiteral("dd/MM/yyyy"));
  case QMetaType::QDateTime:
    return valor.toDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"));
  case QMetaType::QByteArray:
    return TextoDeBytes(valor.toByteArray());
  default:
    break;
  }
  if (campo->IsNumerico() && !campo->FormatoExibicao.isEmpty())
    return doFormataNumero(valor.toDouble(), campo->FormatoExibicao);
  return valor.toString();
}

bool TModeloTabela::setData(const QModelIndex &aIndice, const QVariant &aValor, int aPapel) {
  if (!aIndice.isValid() || aPapel != Qt::EditRole) return false;
  // No dataChanged is emitted here: the assignment raises the table's signals, and those refresh
  // the model.
  fTabela->doAtribuiLinha(aIndice.row(), aIndice.column(), aValor);
  return true;
}

QVariant TModeloTabela::headerData(int aSecao, Qt::Orientation aOrientacao, int aPapel) const {
  if (aPapel != Qt::DisplayRole) return QVariant();
  if (aOrientacao == Qt::Vertical) return aSecao + 1;
  if (aSecao < 0 || aSecao >= fTabela->QtdeCampos()) return QVariant();
  const TCampo *campo = fTabela->Campo(aSecao);
  return campo->Titulo.isEmpty() ? campo->Nome() : campo->Titulo;
}

Qt::ItemFlags TModeloTabela::flags(const QModelIndex &aIndice) const {
  if (!aIndice.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

// In the pattern '.' marks the decimals and ',' asks for thousands grouping, but the result uses
// them the Brazilian way. "#,##0.00" has 2 decimals, both required, and at least 1 integer digit,
// so 1234.5 gives "1.234,50".
QString doFormataNumero(double aValor, const QString &aFormato) {
  const int ponto = aFormato.indexOf('.');
  const QString inteira = ponto < 0 ? aFormato : aFormato.left(ponto);
  const QString decimal = ponto < 0 ? QString() : aFormato.mid(ponto + 1);
  const int casas = int(decimal.count('0') + decimal.count('#'));
  const int minDecimais = int(decimal.count('0'));
  const int minInteiros = int(inteira.count('0'));
  const bool milhar = inteira.contains(',');

  const bool negativo = aValor < 0;
  const double fator = std::pow(10.0, casas);
  // Rounds the absolute value, so halves go away from zero for both signs: 2.5 and -2.5 without
  // decimals give 3 and -3.
  const double arredondado = std::round(std::fabs(aValor) * fator) / fator;
  QString texto = QString::number(arredondado, 'f', casas);
  QString parteInteira = texto.section('.', 0, 0);
  QString parteDecimal = casas > 0 ? texto.section('.', 1, 1) : QString();
  // Only zeros in '#' places are dropped: with "0.##", 2.5 is first "2.50" and ends as "2,5".
  while (parteDecimal.size() > minDecimais && parteDecimal.endsWith('0'))
    parteDecimal.chop(1);
  // With no '0' in the integer part a lone zero disappears: "#.00" shows 0.5 as ",50".
  if (parteInteira == "0" && minInteiros == 0) parteInteira.clear();
  while (parteInteira.size() < minInteiros)
    parteInteira.prepend('0');
  if (milhar)
    for (int i = int(parteInteira.size()) - 3; i > 0; i -= 3)
      parteInteira.insert(i, '.');
  QString resultado = parteInteira;
  if (!parteDecimal.isEmpty()) resultado += ',' + parteDecimal;
  // A pattern such as "#" leaves nothing of a zero value, which is still shown as "0".
  if (resultado.isEmpty()) resultado = QStringLiteral("0");
  // The sign follows the rounded value, so -0.001 with two decimals does not become "-0,00".
  if (negativo && arredondado != 0) resultado.prepend('-');
  return resultado;
}
