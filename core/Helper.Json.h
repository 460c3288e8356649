// TJsonReader: read-only access to a parsed JSON document by dotted paths
// ("result.itens[1].codigo"). Typed readers never raise: a missing or mistyped value gives
// the caller's default. Only construction and the object/array accessors raise, with the
// texts the windows show.
//
// The document is an nlohmann::ordered_json so that member order survives parsing: the
// member list and the indented print-out follow the order of the text received.
// A reader built from a text owns the document. Readers handed out for sub-objects do not
// own it, but they keep the document alive, so one that outlives its origin stays valid.
#pragma once

#include "core/Helper.Excecao.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

using TJsonValor = nlohmann::ordered_json;

// Wrong argument to the reader: unparsable text, a path that leads to the wrong kind.
class EJsonArgumento : public EVelarix {
public:
  using EVelarix::EVelarix;
};

// An array index outside 0 .. Count-1.
class EJsonFaixa : public EVelarix {
public:
  using EVelarix::EVelarix;
};

class TJsonReader {
public:
  // Parses aTexto; a text that does not parse raises EJsonArgumento.
  explicit TJsonReader(const QString &aTexto);
  // Takes ownership of an already parsed value; a null pointer raises EJsonArgumento.
  explicit TJsonReader(std::unique_ptr<TJsonValor> aValor);
  // Wraps a value owned by someone else, who must keep it alive; null raises EJsonArgumento.
  explicit TJsonReader(const TJsonValor *aValor);

  TJsonReader(const TJsonReader &) = delete;
  TJsonReader &operator=(const TJsonReader &) = delete;

  // True and an owning reader when aTexto parses; false and no reader otherwise.
  static bool TryParse(const QString &aTexto, std::unique_ptr<TJsonReader> &aLeitor);

  bool IsDono() const { return fDono; }
  const TJsonValor &Raiz() const { return *fRaiz; }

  // The value at aPath, or nullptr when there is none; an empty path gives the root.
  const TJsonValor *ValueAt(const QString &aPath) const;

  QString StringAt(const QString &aPath, const QString &aPadrao = QString()) const;
  int IntAt(const QString &aPath, int aPadrao = 0) const;
  qint64 Int64At(const QString &aPath, qint64 aPadrao = 0) const;
  double FloatAt(const QString &aPath, double aPadrao = 0.0) const;
  bool BoolAt(const QString &aPath, bool aPadrao = false) const;
  bool IsNullAt(const QString &aPath) const;
  bool ExistsAt(const QString &aPath) const;

  std::unique_ptr<TJsonReader> ObjectAt(const QString &aPath) const;
  const TJsonValor &ArrayAt(const QString &aPath) const;
  int ArrayCount(const QString &aPath) const;
  const TJsonValor &ArrayItemAt(const QString &aPath, int aIndice) const;
  QString ArrayStringAt(const QString &aPath, int aIndice,
                        const QString &aPadrao = QString()) const;
  std::unique_ptr<TJsonReader> ArrayObjectAt(const QString &aPath, int aIndice) const;

  void ForEachInArray(const QString &aPath,
                      const std::function<void(int, const TJsonValor &)> &aCallback) const;
  // Only the elements that are objects; aIndice is the position in the whole array. The
  // reader handed to the callback lives until the callback returns.
  void ForEachObjectInArray(const QString &aPath,
                            const std::function<void(int, TJsonReader &)> &aCallback) const;

  QStringList KeysAt(const QString &aPath = QString()) const;

  // Compact JSON; characters below 32 and above 127 are escaped.
  QString ToJsonString() const;
  // Indented by aIndent spaces per level, lines ending in CR LF.
  QString ToPrettyString(int aIndent = 2) const;
  // The two above for the end of a chain: the reader is consumed.
  static QString AsJson(std::unique_ptr<TJsonReader> aLeitor);
  static QString AsPretty(std::unique_ptr<TJsonReader> aLeitor, int aIndent = 2);

  // Plain text of a value: a string as it is, anything else as its compact JSON.
  static QString doTextoDoValor(const TJsonValor &aValor);

private:
  TJsonReader(std::shared_ptr<const TJsonValor> aDocumento, const TJsonValor *aRaiz);

  std::shared_ptr<const TJsonValor> fDocumento; // empty for a reader over someone else's value
  const TJsonValor *fRaiz = nullptr;
  bool fDono = false;
};

// Numbers of the program's JSON output (`velarix ... --json`). The text itself is written by
// QJsonDocument, which already gives the shortest text that reads back as the double it is
// handed; what it is handed decides what the user sees.
//
// A NUMERIC column reaches the program as the driver's scaled double (76000 x 0.0001 =
// 7.6000000000000005, one unit in the last place above 7.6), and sums carry the same kind of
// noise (0.1 + 0.2 = 0.30000000000000004): written as they are they show a decimal nobody
// stored or typed. A single-precision column gives 7.6f, whose double is 7.599999904632568.
class THelperJson {
public:
  // The double of aValor's 15-significant-digit decimal when that lies within one unit in
  // the last place of aValor, else aValor itself, which QJsonDocument then writes in its
  // shortest form. So 7.6000000000000005 -> 7.6 and 0.30000000000000004 -> 0.3, while
  // 123456789012.3456 (16 digits) and 1e21 stay as they are. -0 becomes 0; NaN and
  // infinities are returned as given.
  static double doValorDecimal(double aValor);
  // A value of a database field or a computed result as a JSON value: null for a null or
  // non-finite value, integers as integers, single-precision values by their shortest float
  // text (7.6f -> 7.6), doubles through doValorDecimal. Other types are returned as text.
  static QJsonValue doNumero(const QVariant &aValor);
};
