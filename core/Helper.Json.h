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

#include <QString>
#include <QStringList>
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
