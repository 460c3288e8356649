#include "engine/model/NFe.Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <type_traits>

namespace {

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
      return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact))
          .mid(1)
          .chopped(1);
    };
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

QStringList DiferencasEntre(const TNFe &a, const TNFe &b) {
  QStringList diferencas;
  Comparar(NFeParaJson(a), NFeParaJson(b), QString(), diferencas);
  return diferencas;
}
