#include "engine/ws/NFe.XmlTexto.h"

#include "engine/base/XmlSeguro.h"
#include "engine/ssl/DFeSSL.XmlSign.h"

#include <QRegularExpression>

#include <libxml/parser.h>

namespace NFeXmlTexto {

// Ownership passes from the pointer returned by XmlSeguro to the TDocXml, whose deleter frees the
// tree.
TDocXml TLeitor::Ler(const QString &aXml) {
  TDFeSSLXmlSignLibXml2::InicializarLibXml2();
  // Answers come from outside: read like any outside document (no DOCTYPE, no entities).
  QString erro;
  return TDocXml(XmlSeguro::Ler(aXml.toUtf8(), erro).release());
}

// Tests a node, then its descendants, then the next sibling. Letter case is ignored here, while
// Filho requires the exact name.
xmlNodePtr TLeitor::Achar(xmlNodePtr n, const char *aNome) {
  for (; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE && xmlStrcasecmp(n->name, (const xmlChar *)aNome) == 0)
      return n;
    if (xmlNodePtr f = Achar(n->children, aNome)) return f;
  }
  return nullptr;
}

// Looks at direct children, so a field of the same name deeper in the tree is not picked up by
// mistake. A null parent is accepted.
xmlNodePtr TLeitor::Filho(xmlNodePtr n, const char *aNome) {
  for (xmlNodePtr c = n ? n->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, (const xmlChar *)aNome) == 0) return c;
  return nullptr;
}

QString TLeitor::Texto(xmlNodePtr n, const char *aFilho) {
  xmlNodePtr f = Filho(n, aFilho);
  if (!f) return {};
  // libxml2 returns an allocated copy that has to be released with xmlFree. An absent child and an
  // empty one both end as empty text.
  xmlChar *t = xmlNodeGetContent(f);
  QString r = QString::fromUtf8((const char *)t);
  xmlFree(t);
  return r;
}

QString TLeitor::Atributo(xmlNodePtr n, const char *aNome) {
  xmlChar *v = n ? xmlGetProp(n, (const xmlChar *)aNome) : nullptr;
  QString r = QString::fromUtf8((const char *)v);
  xmlFree(v);
  return r;
}

// A time with an offset is converted to the machine's zone: 10:00:00-03:00 becomes 13:00 on a
// machine set to UTC. Text without an offset is taken as local time.
QDateTime LerDataHora(const QString &aTexto) {
  QDateTime d = QDateTime::fromString(aTexto, Qt::ISODate);
  return d.isValid() ? d.toLocalTime() : QDateTime();
}

QString ElementoTexto(const QString &aXml, const QString &aNome, qsizetype aDe, qsizetype *aFim) {
  // The character required after the name keeps a search for "NFe" from stopping at a longer name
  // such as "NFeProc".
  QRegularExpression abre(QStringLiteral("<(\\w+:)?") + aNome + QStringLiteral("[\\s>/]"));
  auto m = abre.match(aXml, aDe);
  if (!m.hasMatch()) return {};
  const qsizetype inicio = m.capturedStart();
  // The closing tag repeats the prefix captured from the opening one. The first such tag ends the
  // element, so aNome must not be nested inside itself.
  const QString fecha = QStringLiteral("</") + m.captured(1) + aNome + QStringLiteral(">");
  qsizetype fim = aXml.indexOf(fecha, inicio);
  if (fim < 0) {
    // An empty element <x/>.
    const qsizetype gt = aXml.indexOf(QLatin1Char('>'), inicio);
    if (gt > 0 && aXml.at(gt - 1) == QLatin1Char('/')) {
      if (aFim) *aFim = gt + 1;
      return aXml.mid(inicio, gt + 1 - inicio);
    }
    return {};
  }
  fim += fecha.size();
  if (aFim) *aFim = fim;
  return aXml.mid(inicio, fim - inicio);
}

// For "<a>5</a>" the first ">" is at 2 and the last "</" at 4, so one character from position 3 is
// returned.
QString Conteudo(const QString &aElemento) {
  if (aElemento.endsWith(QStringLiteral("/>"))) return {};
  const qsizetype gt = aElemento.indexOf(QLatin1Char('>'));
  const qsizetype lt = aElemento.lastIndexOf(QStringLiteral("</"));
  return gt < 0 || lt < gt ? QString() : aElemento.mid(gt + 1, lt - gt - 1);
}

QString ConteudoTexto(const QString &aXml, const QString &aNome) {
  return Conteudo(ElementoTexto(aXml, aNome));
}

QStringList TodosElementos(const QString &aXml, const QString &aNome) {
  QStringList r;
  qsizetype pos = 0, fim = 0;
  // Each search resumes where the last element ended, so matches inside an element already taken
  // are not listed again.
  for (QString el; !(el = ElementoTexto(aXml, aNome, pos, &fim)).isEmpty(); pos = fim)
    r << el;
  return r;
}

QString SemDeclaracao(QString aXml) {
  static const QRegularExpression re(QStringLiteral("^\\s*<\\?xml[^>]*\\?>\\s*"));
  return aXml.remove(re);
}

QString Escapar(const QString &aTexto) {
  QString r = aTexto;
  // The ampersand goes first; done later, it would turn the "&lt;" just produced into "&amp;lt;".
  r.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
  r.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
  r.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
  r.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
  return r;
}

QString SemAcentos(const QString &aTexto) {
  // Decomposition splits an accented letter into base letter and mark, so dropping the marks turns
  // "ção" into "cao".
  QString d = aTexto.normalized(QString::NormalizationForm_D);
  QString r;
  for (const QChar c : d)
    if (c.category() != QChar::Mark_NonSpacing) r += c;
  return r;
}

// The value is escaped but the name is not, so ready-made XML passed as aValor would end up as
// plain text.
QString Tag(const QString &aNome, const QString &aValor) {
  return QLatin1Char('<') + aNome + QLatin1Char('>') + Escapar(aValor) + QStringLiteral("</") +
         aNome + QLatin1Char('>');
}

QString TagSemAcentos(const QString &aNome, const QString &aValor) {
  return Tag(aNome, SemAcentos(aValor));
}

} // namespace NFeXmlTexto
