/*
 * Turns an in-memory TNFe into JSON, either as a QJsonObject tree or as text streamed to a device,
 * and lists where two documents differ. Both forms hand a visitor to Campos, which passes it a
 * field's name and a reference to it; the field's type then decides at compile time how it is
 * written, descending into groups and lists. The two Valor functions must keep matching branches,
 * or the streamed text stops agreeing with the tree. The comparison builds both trees and walks
 * them together, so it sees values only as the JSON shows them.
 */
#include "engine/model/NFe.Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <algorithm>
#include <cstring>
#include <cmath>
#include <functional>
#include <type_traits>
#include <vector>

namespace {

// True for a type with a Campos method that accepts this visitor, which marks it as a group of
// fields. A type that fails this test and the earlier ones in Valor is taken for a list.
template <class T, class V>
concept TemCampos = requires(T &t, V &v) {
  t.Campos(v);
};

class TJsonVisitor {
public:
  explicit TJsonVisitor(QJsonObject &aObj) : fObj(aObj) {}

  template <class T> void operator()(const char *aNome, T &aCampo, const char * = nullptr) {
    fObj.insert(QLatin1String(aNome), Valor(aCampo));
  }

  // The branches are tried in order and only the chosen one is instantiated for T, so a new scalar
  // type needs its own branch before the list fallback. A bool counts as arithmetic and comes out
  // as 1 or 0.
  template <class T> static QJsonValue Valor(T &aCampo) {
    if constexpr (std::is_same_v<T, QString>)
      return aCampo;
    else if constexpr (std::is_same_v<T, QStringList>)
      return QJsonArray::fromStringList(aCampo);
    else if constexpr (std::is_same_v<T, TDecimal>)
      return aCampo.ToDouble();
    else if constexpr (std::is_same_v<T, TDataHora>)
      return aCampo.IsVazio() ? QString()
                              : aCampo.ToDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    else if constexpr (std::is_enum_v<T>)
      return CodigoDe(aCampo);
    else if constexpr (std::is_arithmetic_v<T>)
      return double(aCampo);
    else if constexpr (TemCampos<T, TJsonVisitor>) {
      QJsonObject obj;
      TJsonVisitor v(obj);
      aCampo.Campos(v);
      return obj;
    } else {
      // Owned lists.
      QJsonArray lista;
      for (auto &item : aCampo)
        lista.append(Valor(item));
      return lista;
    }
  }

private:
  QJsonObject &fObj;
};

// Indented JSON text written as the fields are visited. The members of an object come out in
// the order of their names and a repeated name keeps its last value, as in a QJsonObject.
class TEscritorJson {
public:
  explicit TEscritorJson(QIODevice &aSaida) : fSaida(aSaida) {}

  bool Ok() const { return fOk; }

  void Documento(TNFe &aNFe) {
    Objeto(aNFe, 0);
    fBuffer += '\n';
    Descarregar(true);
  }

private:
  using TMembro = std::pair<const char *, std::function<void(int)>>;

  // Collects the members of one object; each one writes its value when called.
  class TColetor {
  public:
    TColetor(TEscritorJson &aEscritor, std::vector<TMembro> &aMembros)
        : fEscritor(aEscritor), fMembros(aMembros) {}
    template <class T> void operator()(const char *aNome, T &aCampo, const char * = nullptr) {
      TEscritorJson *e = &fEscritor;
      T *campo = &aCampo;
      // Holds the address of the field, not a copy, so the group must stay alive and unmoved until
      // Objeto has called the writer.
      fMembros.emplace_back(aNome, [e, campo](int aNivel) { e->Valor(*campo, aNivel); });
    }

  private:
    TEscritorJson &fEscritor;
    std::vector<TMembro> &fMembros;
  };

  template <class T> void Objeto(T &aGrupo, int aNivel) {
    std::vector<TMembro> membros;
    TColetor coletor(*this, membros);
    aGrupo.Campos(coletor);
    // Stable, so members with the same name stay in visiting order and the last one visited ends
    // its run. Visiting a=1, b=2, a=3 gives a=1, a=3, b=2 here, and the loop below writes only a=3
    // and b=2.
    std::stable_sort(membros.begin(), membros.end(), [](const TMembro &a, const TMembro &b) {
      return std::strcmp(a.first, b.first) < 0;
    });
    fBuffer += "{\n";
    bool primeiro = true;
    for (size_t i = 0; i < membros.size(); ++i) {
      if (i + 1 < membros.size() && std::strcmp(membros[i].first, membros[i + 1].first) == 0)
        continue;
      if (!primeiro) fBuffer += ",\n";
      primeiro = false;
      Recuo(aNivel + 1);
      fBuffer += '"';
      Escapar(QString::fromLatin1(membros[i].first));
      fBuffer += "\": ";
      membros[i].second(aNivel + 1);
      Descarregar(false);
    }
    if (!primeiro) fBuffer += '\n';
    Recuo(aNivel);
    fBuffer += '}';
  }

  template <class L> void Lista(L &aLista, int aNivel) {
    fBuffer += "[\n";
    bool primeiro = true;
    for (auto &item : aLista) {
      if (!primeiro) fBuffer += ",\n";
      primeiro = false;
      Recuo(aNivel + 1);
      Valor(item, aNivel + 1);
      Descarregar(false);
    }
    if (!primeiro) fBuffer += '\n';
    Recuo(aNivel);
    fBuffer += ']';
  }

  template <class T> void Valor(T &aCampo, int aNivel) {
    if constexpr (std::is_same_v<T, QString>) {
      Texto(aCampo);
    } else if constexpr (std::is_same_v<T, QStringList>) {
      Lista(aCampo, aNivel);
    } else if constexpr (std::is_same_v<T, TDecimal>) {
      Numero(aCampo.ToDouble());
    } else if constexpr (std::is_same_v<T, TDataHora>) {
      Texto(aCampo.IsVazio() ? QString()
                             : aCampo.ToDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
    } else if constexpr (std::is_enum_v<T>) {
      Texto(CodigoDe(aCampo));
    } else if constexpr (std::is_arithmetic_v<T>) {
      Numero(double(aCampo));
    } else if constexpr (TemCampos<T, TColetor>) {
      Objeto(aCampo, aNivel);
    } else {
      Lista(aCampo, aNivel);
    }
  }

  // As QJsonValue does: a whole number within 64 bits is written as an integer.
  void Numero(double aValor) {
    if (!std::isfinite(aValor)) {
      fBuffer += "null";
    } else if (std::trunc(aValor) == aValor && aValor >= -9223372036854775808.0 &&
               aValor < 9223372036854775808.0) {
      // The upper bound above is strict because 2^63 itself does not fit qint64. So 10.0 comes out
      // as 10, while 10.5 goes on to the shortest text that reads back as the same double.
      fBuffer += QByteArray::number(qint64(aValor));
    } else {
      fBuffer += QByteArray::number(aValor, 'g', QLocale::FloatingPointShortest);
    }
  }

  void Texto(const QString &aTexto) {
    fBuffer += '"';
    Escapar(aTexto);
    fBuffer += '"';
  }

  void Escapar(const QString &aTexto) {
    static const char kHex[] = "0123456789abcdef";
    const QByteArray utf8 = aTexto.toUtf8();
    for (const char c : utf8) {
      // Unsigned, so that the bytes of a multi-byte UTF-8 character, all 0x80 or more, are not
      // mistaken for control characters below 0x20 where char is signed.
      const auto u = static_cast<unsigned char>(c);
      switch (u) {
      case '"': fBuffer += "\\\""; break;
      case '\\': fBuffer += "\\\\"; break;
      case '\b': fBuffer += "\\b"; break;
      case '\f': fBuffer += "\\f"; break;
      case '\n': fBuffer += "\\n"; break;
      case '\r': fBuffer += "\\r"; break;
      case '\t': fBuffer += "\\t"; break;
      default:
        if (u < 0x20) {
          fBuffer += "\\u00";
          fBuffer += kHex[u >> 4];
          fBuffer += kHex[u & 0xF];
        } else {
          fBuffer += c;
        }
      }
    }
  }

  void Recuo(int aNivel) { fBuffer.append(4 * aNivel, ' '); }

  void Descarregar(bool aTudo) {
    if (!aTudo && fBuffer.size() < 256 * 1024) return;
    // A short write counts as a failure too. After one nothing more is written, but the buffer is
    // still emptied, so memory stays bounded while the rest of the document is visited.
    if (fOk && fSaida.write(fBuffer) != fBuffer.size()) fOk = false;
    fBuffer.clear();
  }

  QIODevice &fSaida;
  QByteArray fBuffer;
  bool fOk = true;
};

// Walks the members of a and looks each one up in b by name. Lists of different length give a
// single line and their items are not compared.
void Comparar(const QJsonValue &a, const QJsonValue &b, const QString &aCaminho,
              QStringList &aDiferencas) {
  if (a.isObject() && b.isObject()) {
    const QJsonObject oa = a.toObject(), ob = b.toObject();
    for (auto it = oa.begin(); it != oa.end(); ++it)
      Comparar(it.value(), ob.value(it.key()),
               aCaminho.isEmpty() ? it.key() : aCaminho + QLatin1Char('.') + it.key(), aDiferencas);
    return;
  }
  if (a.isArray() && b.isArray()) {
    const QJsonArray la = a.toArray(), lb = b.toArray();
    if (la.size() != lb.size()) {
      aDiferencas
          << QStringLiteral("%1: %2 itens <> %3 itens").arg(aCaminho).arg(la.size()).arg(lb.size());
      return;
    }
    for (qsizetype i = 0; i < la.size(); ++i)
      Comparar(la.at(i), lb.at(i), QStringLiteral("%1[%2]").arg(aCaminho).arg(i), aDiferencas);
    return;
  }
  if (a != b) {
    auto texto = [](const QJsonValue &v) {
      if (v.isString()) return v.toString();
      // A QJsonDocument holds only an array or an object at the top, so the value is wrapped in a
      // one-item array and the brackets are cut off: [12.5] becomes 12.5.
      return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact))
          .mid(1)
          .chopped(1);
    };
    // The three-argument arg replaces the markers in one pass, so a %1 or %2 inside a field's text
    // is left as it is.
    aDiferencas << QStringLiteral("%1: %2 <> %3").arg(aCaminho, texto(a), texto(b));
  }
}

} // namespace

QJsonObject NFeParaJson(const TNFe &aNFe) {
  QJsonObject obj;
  TJsonVisitor v(obj);
  // The visitor only reads; Campos is shared with the reader, hence not const.
  const_cast<TNFe &>(aNFe).Campos(v);
  return obj;
}

bool EscreverNFeJson(const TNFe &aNFe, QIODevice &aSaida) {
  TEscritorJson escritor(aSaida);
  escritor.Documento(const_cast<TNFe &>(aNFe));
  return escritor.Ok();
}

QStringList DiferencasEntre(const TNFe &a, const TNFe &b) {
  QStringList diferencas;
  Comparar(NFeParaJson(a), NFeParaJson(b), QString(), diferencas);
  return diferencas;
}
