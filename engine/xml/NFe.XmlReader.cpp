#include "engine/xml/NFe.XmlReader.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/base/XmlSeguro.h"

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <memory>
#include <string_view>
#include <type_traits>

namespace {

struct TLiberaDoc {
  void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};

// ---------------------------------------------------------------------- value rules

// The plain form ("-123.4567"): read without building intermediate texts. False when the
// text needs the full decimal rule.
bool DecimalSimples(const QString &aTexto, TDecimal &aValor) {
  const qsizetype n = aTexto.size();
  if (n == 0 || n > 18) return false;
  qsizetype i = 0;
  const bool negativo = aTexto[0] == QLatin1Char('-');
  if (negativo) i = 1;
  int64_t bruto = 0;
  int casas = -1;
  int inteiros = 0;
  for (; i < n; ++i) {
    const ushort c = aTexto[i].unicode();
    if (c == '.' && casas < 0) {
      casas = 0;
      continue;
    }
    if (c < '0' || c > '9' || casas >= 4) return false;
    bruto = bruto * 10 + (c - '0');
    if (casas >= 0)
      ++casas;
    else if (++inteiros > 14)
      return false; // beyond the model's range: the full rule decides
  }
  if (n == (negativo ? 1 : 0) + (casas >= 0 ? 1 : 0)) return false; // no digit at all
  for (int k = casas < 0 ? 0 : casas; k < 4; ++k)
    bruto *= 10;
  aValor = TDecimal::DoBruto(negativo ? -bruto : bruto);
  return true;
}

[[noreturn]] void NumeroInvalido(const char *aNome, const QString &aTexto) {
  throw EOvraNFeException(QStringLiteral("Campo <%1> com número inválido: \"%2\"")
                              .arg(QString::fromUtf8(aNome ? aNome : "?"), aTexto.left(40)));
}

QString NormalizarDecimal(const QString &aTexto);

// A plain decimal ("-1234.56", "1.234,56") of at most 15 integer digits.
bool LerDecimalEstrito(const QString &aTexto, double &aValor) {
  static const QRegularExpression re(QStringLiteral("^[+-]?(\\d{1,15}(\\.\\d*)?|\\.\\d+)$"));
  const QString s = NormalizarDecimal(aTexto);
  if (!re.match(s).hasMatch()) return false;
  bool ok = false;
  aValor = s.toDouble(&ok);
  return ok && std::isfinite(aValor);
}

QString NormalizarDecimal(const QString &aTexto) {
  QString s = aTexto.trimmed();
  s.replace(QLatin1Char(','), QLatin1Char('.'));
  // Only the last separator is the decimal one.
  while (s.count(QLatin1Char('.')) > 1)
    s.remove(s.indexOf(QLatin1Char('.')), 1);
  return s;
}

template <class T> constexpr bool kIsLista = false;
template <class T> constexpr bool kIsLista<TOvraLista<T>> = true;

template <class T, class V>
concept TemCampos = requires(T &t, V &v) {
  t.Campos(v);
};

// ---------------------------------------------------------------------- node look-up

bool MesmoNome(const xmlChar *aNome, std::string_view aSegmento) {
  // Called for every field against every sibling: most names differ in the first character.
  if (!aNome) return false;
  const size_t n = aSegmento.size();
  for (size_t i = 0; i < n; ++i)
    if (aNome[i] != xmlChar(aSegmento[i])) return false;
  return aNome[n] == 0;
}

xmlNodePtr Filho(xmlNodePtr aNo, std::string_view aNome) {
  if (!aNo) return nullptr;
  for (xmlNodePtr c = aNo->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && MesmoNome(c->name, aNome)) return c;
  return nullptr;
}

QString TextoDoNo(xmlNodePtr aNo) {
  if (!aNo) return QString();
  // The usual element holds one text node: read it in place.
  xmlNodePtr filho = aNo->children;
  if (filho && !filho->next &&
      (filho->type == XML_TEXT_NODE || filho->type == XML_CDATA_SECTION_NODE))
    return QString::fromUtf8(reinterpret_cast<const char *>(filho->content)).trimmed();
  if (!filho) return QString();
  xmlChar *conteudo = xmlNodeGetContent(aNo);
  const QString texto = QString::fromUtf8(reinterpret_cast<const char *>(conteudo)).trimmed();
  xmlFree(conteudo);
  return texto;
}

QString Atributo(xmlNodePtr aNo, std::string_view aNome) {
  if (!aNo) return QString();
  for (xmlAttrPtr a = aNo->properties; a; a = a->next)
    if (MesmoNome(a->name, aNome)) {
      xmlChar *valor = xmlNodeListGetString(aNo->doc, a->children, 1);
      const QString texto = QString::fromUtf8(reinterpret_cast<const char *>(valor)).trimmed();
      xmlFree(valor);
      return texto;
    }
  return QString();
}

bool TemAtributo(xmlNodePtr aNo, const char *aNome) {
  for (xmlAttrPtr a = aNo ? aNo->properties : nullptr; a; a = a->next)
    if (MesmoNome(a->name, aNome)) return true;
  return false;
}

// Walks one alternative of a path ("a/b", "../x", "*/CST", "@Id"); the last segment may be an
// attribute, which is returned through aAtributo.
xmlNodePtr Caminhar(xmlNodePtr aNo, std::string_view aCaminho, std::string_view *aAtributo) {
  xmlNodePtr no = aNo;
  while (no && !aCaminho.empty()) {
    const size_t barra = aCaminho.find('/');
    const std::string_view seg = aCaminho.substr(0, barra);
    aCaminho = barra == std::string_view::npos ? std::string_view() : aCaminho.substr(barra + 1);
    if (seg == ".") continue;
    if (seg == "..") {
      no = no->parent;
      continue;
    }
    if (!seg.empty() && seg[0] == '@') {
      if (aAtributo) *aAtributo = seg.substr(1);
      return no;
    }
    if (seg == "*") {
      // Any child element that holds the rest of the path.
      for (xmlNodePtr c = no->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (aCaminho.empty()) return c;
        if (xmlNodePtr achado = Caminhar(c, aCaminho, aAtributo)) return achado;
      }
      return nullptr;
    }
    no = Filho(no, seg);
  }
  return no;
}

// First alternative of "a|b|c" that exists.
xmlNodePtr Localizar(xmlNodePtr aNo, std::string_view aCaminho, std::string_view *aAtributo) {
  for (;;) {
    const size_t barra = aCaminho.find('|');
    const std::string_view alternativa = aCaminho.substr(0, barra);
    std::string_view atributo;
    xmlNodePtr achado = Caminhar(aNo, alternativa, &atributo);
    if (achado &&
        (atributo.empty() ||
         TemAtributo(achado,
                     QByteArray(atributo.data(), qsizetype(atributo.size())).constData()))) {
      if (aAtributo) *aAtributo = atributo;
      return achado;
    }
    if (barra == std::string_view::npos) return nullptr;
    aCaminho = aCaminho.substr(barra + 1);
  }
}

QString TextoDoCaminho(xmlNodePtr aNo, std::string_view aCaminho) {
  std::string_view atributo;
  xmlNodePtr no = Localizar(aNo, aCaminho, &atributo);
  if (!no) return QString();
  return atributo.empty() ? TextoDoNo(no) : Atributo(no, atributo);
}

// Every element named as the last segment, inside the node the rest of the path leads to.
QList<xmlNodePtr> Repeticoes(xmlNodePtr aNo, std::string_view aCaminho) {
  QList<xmlNodePtr> nos;
  const size_t barra = aCaminho.rfind('/');
  xmlNodePtr pai = aNo;
  std::string_view nome = aCaminho;
  if (barra != std::string_view::npos) {
    pai = Localizar(aNo, aCaminho.substr(0, barra), nullptr);
    nome = aCaminho.substr(barra + 1);
  }
  if (!pai) return nos;
  for (xmlNodePtr c = pai->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && MesmoNome(c->name, nome)) nos.append(c);
  return nos;
}

// ---------------------------------------------------------------------- the generic walk

template <class T> void LerGrupo(xmlNodePtr aNo, T &aGrupo);

class TLeitorCampos {
public:
  // aItensLidos: the items of the document, already read from the stream (see LerXml); they
  // take the place of the "det" elements, which the kept tree no longer holds.
  explicit TLeitorCampos(xmlNodePtr aNo, TDetCollection *aItensLidos = nullptr)
      : fNo(aNo), fItensLidos(aItensLidos) {}

  template <class T> void operator()(const char *aNome, T &aCampo, const char *aCaminho = nullptr) {
    const std::string_view caminho =
        aCaminho ? std::string_view(aCaminho) : std::string_view(aNome);
    if (caminho.empty()) return; // not part of the document tree
    if constexpr (std::is_same_v<T, TDetCollection>) {
      if (fItensLidos && caminho == kItem) {
        aCampo = std::move(*fItensLidos);
        return;
      }
    }
    if constexpr (kIsLista<T> || std::is_base_of_v<TOvraLista<TpagCollectionItem>, T>) {
      aCampo.Clear();
      for (xmlNodePtr no : Repeticoes(fNo, caminho))
        LerGrupo(no, aCampo.New());
    } else if constexpr (std::is_same_v<T, QStringList>) {
      aCampo.clear();
      for (xmlNodePtr no : Repeticoes(fNo, caminho))
        aCampo.append(TextoDoNo(no));
    } else if constexpr (TemCampos<T, TLeitorCampos>) {
      xmlNodePtr no = Localizar(fNo, caminho, nullptr);
      aCampo = T();
      if (no) LerGrupo(no, aCampo);
    } else {
      Converter(TextoDoCaminho(fNo, caminho), aCampo, aNome);
    }
  }

  // Numbers: an empty field is zero; anything that is not a plain number in range ("NaN",
  // "inf", "1e999", 26 digits) refuses the document with the field's name.
  static void Converter(const QString &t, QString &v, const char * = nullptr) { v = t; }
  static void Converter(const QString &t, int &v, const char *aNome = nullptr) {
    bool ok = false;
    v = t.toInt(&ok);
    if (ok) return;
    v = 0;
    if (!t.isEmpty()) NumeroInvalido(aNome, t);
  }
  static void Converter(const QString &t, double &v, const char *aNome = nullptr) {
    if (t.isEmpty()) {
      v = 0;
      return;
    }
    if (!LerDecimalEstrito(t, v)) NumeroInvalido(aNome, t);
  }
  static void Converter(const QString &t, TDecimal &v, const char *aNome = nullptr) {
    if (t.isEmpty()) {
      v = TDecimal();
      return;
    }
    if (DecimalSimples(t, v)) return;
    if (!TDecimal::Ler(NormalizarDecimal(t), v)) NumeroInvalido(aNome, t);
  }
  static void Converter(const QString &t, TDataHora &v, const char * = nullptr) {
    v = LerDataHora(t);
  }
  // An absent code keeps the group's default (the group was reset before reading), so that
  // codes without a "not informed" member do not fall back on an arbitrary one.
  template <class E>
  requires std::is_enum_v<E>
  static void Converter(const QString &t, E &v, const char * = nullptr) {
    if (!t.isEmpty()) v = EnumDe<E>(t);
  }

  static constexpr std::string_view kItem = "det";

private:
  xmlNodePtr fNo;
  TDetCollection *fItensLidos;
};

// Group-specific adjustments after the generic walk.
template <class T> void Ajustar(xmlNodePtr, T &) {}

// The partition and repasse forms of the ICMS CST are told apart by their group's name.
void Ajustar(xmlNodePtr aNo, TICMS &aICMS) {
  if (MesmoNome(aNo->name, "ICMSPart"))
    aICMS.CST = aICMS.CST == cst10 ? cstPart10 : aICMS.CST == cst90 ? cstPart90 : aICMS.CST;
  else if (MesmoNome(aNo->name, "ICMSST"))
    aICMS.CST = aICMS.CST == cst41 ? cstRep41 : aICMS.CST == cst60 ? cstRep60 : aICMS.CST;
}

template <class T> void LerGrupo(xmlNodePtr aNo, T &aGrupo) {
  TLeitorCampos leitor(aNo);
  aGrupo.Campos(leitor);
  Ajustar(aNo, aGrupo);
}

void LerProtocolo(xmlNodePtr aProt, TProcNFe &p) {
  xmlNodePtr inf = Filho(aProt, "infProt");
  if (!inf) return;
  p.Versao = Atributo(aProt, "versao");
  p.tpAmb = TextoDoNo(Filho(inf, "tpAmb")) == QStringLiteral("1") ? taProducao : taHomologacao;
  p.verAplic = TextoDoNo(Filho(inf, "verAplic"));
  p.chNFe = TextoDoNo(Filho(inf, "chNFe"));
  p.dhRecbto = LerDataHora(TextoDoNo(Filho(inf, "dhRecbto")));
  p.nProt = TextoDoNo(Filho(inf, "nProt"));
  p.digVal = TextoDoNo(Filho(inf, "digVal"));
  TLeitorCampos::Converter(TextoDoNo(Filho(inf, "cStat")), p.cStat, "cStat");
  p.xMotivo = TextoDoNo(Filho(inf, "xMotivo"));
  TLeitorCampos::Converter(TextoDoNo(Filho(inf, "cMsg")), p.cMsg, "cMsg");
  p.xMsg = TextoDoNo(Filho(inf, "xMsg"));
}

QDate DataDeTexto(const QString &aData) {
  // Year/month/day in any of the forms the date rule accepts.
  const QStringList partes = aData.split(QLatin1Char('/'));
  if (partes.size() == 3) return QDate(partes[0].toInt(), partes[1].toInt(), partes[2].toInt());
  if (partes.size() == 2) return QDate(partes[0].toInt(), partes[1].toInt(), 1);
  if (aData.size() == 8)
    return QDate(aData.left(4).toInt(), aData.mid(4, 2).toInt(), aData.mid(6, 2).toInt());
  if (aData.size() == 6) return QDate(aData.left(4).toInt(), aData.mid(4, 2).toInt(), 1);
  return QDate();
}

} // namespace

double LerDecimal(const QString &aTexto) {
  bool ok = false;
  if (!aTexto.contains(QLatin1Char(',')) && aTexto.count(QLatin1Char('.')) <= 1) {
    const double valor = aTexto.trimmed().toDouble(&ok);
    return ok ? valor : 0.0;
  }
  const double valor = NormalizarDecimal(aTexto).toDouble(&ok);
  return ok ? valor : 0.0;
}

TDataHora LerDataHora(const QString &aTexto) {
  QString s = aTexto.toUpper().trimmed();
  s.remove(QLatin1Char('Z'));
  if (s.isEmpty()) return TDataHora();
  qsizetype corte = s.indexOf(QLatin1Char('T'));
  if (corte < 0) corte = s.indexOf(QLatin1Char(' '));
  QString data = corte < 0 ? s : s.left(corte);
  QString hora = corte < 0 ? QString() : s.mid(corte + 1).trimmed();
  data = data.left(10);
  data.replace(QLatin1Char('-'), QLatin1Char('/'));
  if (data.contains(QStringLiteral("0000/")) || data.contains(QStringLiteral("/0000")))
    return TDataHora();
  // Keep the UTC offset apart: the clock time is taken as written.
  const qsizetype fuso = [&] {
    for (qsizetype i = 0; i < hora.size(); ++i)
      if (hora[i] == QLatin1Char('-') || hora[i] == QLatin1Char('+') || hora[i] == QLatin1Char(' '))
        return i;
    return qsizetype(-1);
  }();
  if (fuso >= 0) hora = hora.left(fuso);
  if (hora.contains(QLatin1Char('.'))) hora = hora.left(hora.indexOf(QLatin1Char('.')));
  const QDate dia = DataDeTexto(data);
  if (!dia.isValid()) return TDataHora();
  QTime horario(0, 0);
  if (!hora.isEmpty()) {
    const int h = hora.mid(0, 2).toInt();
    const int m = hora.mid(3, 2).toInt();
    const int seg = hora.mid(6, 2).toInt();
    horario = QTime(h, m, seg);
    if (!horario.isValid()) horario = QTime(0, 0);
  }
  return TDataHora::De(dia, horario);
}

QVariant ObterConteudo(const QString &aTexto, TOvraTipoCampo aTipo, const QString &aNomeNo) {
  const QString t = aTexto.trimmed();
  switch (aTipo) {
  case tcStr:
  case tcEsp:
  case tcStrOrig:
  case tcNumStr:
    return t;
  case tcInt: {
    int v = 0;
    TLeitorCampos::Converter(t, v, aNomeNo.toUtf8().constData());
    return v;
  }
  case tcInt64: {
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok && !t.isEmpty()) NumeroInvalido(aNomeNo.toUtf8().constData(), t);
    return ok ? v : qlonglong(0);
  }
  case tcDe1:
  case tcDe2:
  case tcDe3:
  case tcDe4:
  case tcDe5:
  case tcDe6:
  case tcDe7:
  case tcDe8:
  case tcDe10: {
    double v = 0;
    TLeitorCampos::Converter(t, v, aNomeNo.toUtf8().constData());
    return v;
  }
  case tcHor: {
    if (t.isEmpty()) return 0.0;
    bool ok = false;
    const int segundos = t.mid(6, 2).toInt(&ok);
    return TDataHora::De(QDate(1899, 12, 30),
                         QTime(t.mid(0, 2).toInt(), t.mid(3, 2).toInt(), ok ? segundos : 0))
        .Valor();
  }
  case tcHorCFe:
    if (t.isEmpty()) return 0.0;
    return TDataHora::De(QDate(1899, 12, 30),
                         QTime(t.mid(0, 2).toInt(), t.mid(2, 2).toInt(), t.mid(4, 2).toInt()))
        .Valor();
  case tcDatVcto:
    return t.isEmpty() ? 0.0
                       : TDataHora::De(QDate::fromString(t, QStringLiteral("dd/MM/yyyy"))).Valor();
  case tcDatUSA:
    return t.isEmpty() ? 0.0
                       : TDataHora::De(QDate::fromString(t, QStringLiteral("MM/dd/yyyy"))).Valor();
  case tcDatBol:
    return t.isEmpty()
               ? 0.0
               : TDataHora::De(QDate(t.mid(4, 4).toInt(), t.mid(2, 2).toInt(), t.mid(0, 2).toInt()))
                     .Valor();
  case tcBool:
  case tcBoolStr:
    return t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
  case tcDat:
  case tcDatHor:
  case tcDatCFe:
  case tcDatHorCFe:
    return LerDataHora(t).Valor();
  }
  throw EOvraNFeException(QStringLiteral("Node <") + aNomeNo +
                          QStringLiteral("> com conteúdo inválido. ") + t);
}

bool TNFeXmlReader::LerXml() {
  if (!fNFe)
    throw EOvraNFeException(
        QStringLiteral("Destino não informado, informe a classe [TNFe] de destino."));
  if (fArquivo.trimmed().isEmpty() && fArquivoUtf8.trimmed().isEmpty())
    throw EOvraNFeException(QStringLiteral("Arquivo xml da Nfe não carregado."));

  // No DOCTYPE, no entities: a reference that cannot be resolved refuses the document.
  // The text is read as a stream: each item ("det" of the first infNFe) is read into the
  // document as soon as it has been parsed and its tree is dropped; everything else is kept as
  // a small tree for the walk below. Memory stays that of the document, not of its tree.
  // The policy sees only the kept copies as parents: the root, the first NFe of a processed
  // document and the first infNFe of the document node are the only ones entered.
  TDetCollection itens;
  auto politica = [](xmlNodePtr aNo, xmlNodePtr aPai) {
    using XmlSeguro::TAcaoFluxo;
    if (!aPai) return TAcaoFluxo::Descer;
    const bool processado = MesmoNome(aPai->name, "nfeProc") || MesmoNome(aPai->name, "procNFe");
    const bool paiRaiz = aPai->parent && aPai->parent->type == XML_DOCUMENT_NODE;
    if (paiRaiz && processado && MesmoNome(aNo->name, "NFe") && !Filho(aPai, "NFe"))
      return TAcaoFluxo::Descer;
    const bool paiDocumento = (paiRaiz && !processado) || (!paiRaiz && MesmoNome(aPai->name, "NFe"));
    if (paiDocumento && MesmoNome(aNo->name, "infNFe") && !Filho(aPai, "infNFe"))
      return TAcaoFluxo::Descer;
    if (MesmoNome(aPai->name, "infNFe") && MesmoNome(aNo->name, TLeitorCampos::kItem))
      return TAcaoFluxo::Consumir;
    return TAcaoFluxo::Copiar;
  };
  auto lerItem = [&](xmlNodePtr aNo) { LerGrupo(aNo, itens.New()); };
  const QByteArray texto = fArquivoUtf8.isEmpty() ? fArquivo.toUtf8() : fArquivoUtf8;
  XmlSeguro::TDoc doc =
      XmlSeguro::LerEmFluxoOuFalhar(texto, XML_PARSE_NOBLANKS, politica, lerItem);
  xmlNodePtr raiz = xmlDocGetRootElement(doc.get());
  xmlNodePtr noNFe = raiz;
  if (raiz && (MesmoNome(raiz->name, "nfeProc") || MesmoNome(raiz->name, "procNFe"))) {
    if (xmlNodePtr prot = Filho(raiz, "protNFe")) LerProtocolo(prot, fNFe->ProcNFe);
    noNFe = Filho(raiz, "NFe");
  }
  if (noNFe) {
    xmlNodePtr inf = Filho(noNFe, "infNFe");
    if (!inf) throw EOvraNFeException(QStringLiteral("Arquivo xml incorreto."));
    if (!TemAtributo(inf, "Id"))
      throw EOvraNFeException(QStringLiteral("Não encontrei o atributo: Id"));
    if (!TemAtributo(inf, "versao"))
      throw EOvraNFeException(QStringLiteral("Não encontrei o atributo: versao"));
    TLeitorCampos leitor(inf, &itens);
    fNFe->Campos(leitor);
  }
  return true;
}
