/*
 * Turns the XML text of a report template into a TReportTemplate: page settings, bands and their
 * elements, in one forward pass of a QXmlStreamReader. doCarregaArquivo hands the file's text and
 * folder to doCarregaTexto, which reads the root's attributes and gives its children to doLeBanda;
 * elements are filled in by doLeElementos and doLeElemento. The reader is the shared state: a
 * function that reads an element starts on its start tag, takes the attributes before moving on,
 * and leaves the reader on the matching end tag. Rejected input throws through doFalha, so the
 * caller gets no half-built template.
 */
#include "engine/report/Report.Template.h"

#include "engine/base/EOvraNFeException.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

[[noreturn]] void doFalha(const QXmlStreamReader &aXml, const QString &aMotivo) {
  throw EOvraNFeException(QStringLiteral("Modelo de relatório inválido (linha %1): %2")
                              .arg(aXml.lineNumber())
                              .arg(aMotivo));
}

// A missing or empty attribute gives aPadrao; other text must be a whole number text with "." for
// decimals, so "2.5" is read but "2,5" and "10mm" throw.
double Numero(const QXmlStreamReader &aXml, const QString &aNome, double aPadrao) {
  auto v = aXml.attributes().value(aNome);
  if (v.isEmpty()) return aPadrao;
  bool ok = false;
  double d = v.toString().toDouble(&ok);
  if (!ok) doFalha(aXml, QStringLiteral("atributo \"%1\" não é um número: %2").arg(aNome, v));
  return d;
}

// aPadrao counts only when the attribute is missing or blank. Text outside the accepted list is
// false, even where the default is true.
bool Flag(const QXmlStreamReader &aXml, const QString &aNome, bool aPadrao = false) {
  auto v = aXml.attributes().value(aNome).toString().trimmed().toLower();
  if (v.isEmpty()) return aPadrao;
  return v == "1" || v == "true" || v == "s" || v == "yes";
}

// Unlike Numero and Flag, an attribute present but empty gives the empty text, not aPadrao.
QString Texto(const QXmlStreamReader &aXml, const QString &aNome, const QString &aPadrao = {}) {
  auto a = aXml.attributes();
  return a.hasAttribute(aNome) ? a.value(aNome).toString() : aPadrao;
}

TReportElemento doLeElemento(QXmlStreamReader &aXml) {
  static const QHash<QString, TReportElementoTipo> tipos = {
      {"text", TReportElementoTipo::Texto},   {"cell", TReportElementoTipo::Celula},
      {"box", TReportElementoTipo::Caixa},    {"line", TReportElementoTipo::Linha},
      {"image", TReportElementoTipo::Imagem}, {"barcode", TReportElementoTipo::CodigoBarras}};
  const QString nome = aXml.name().toString();
  if (!tipos.contains(nome)) doFalha(aXml, QStringLiteral("elemento desconhecido <%1>").arg(nome));
  TReportElemento e;
  e.Tipo = tipos.value(nome);
  e.X = Numero(aXml, "x", 0);
  e.Y = Numero(aXml, "y", 0);
  e.W = Numero(aXml, "w", 0);
  e.H = Numero(aXml, "h", 0);
  // x1 and y1 fall back to x and y, and the end point falls back to the start, so x1=10 y1=5
  // x2=200 is a horizontal line at Y 5.
  if (e.Tipo == TReportElementoTipo::Linha) {
    e.X = Numero(aXml, "x1", e.X);
    e.Y = Numero(aXml, "y1", e.Y);
    e.X2 = Numero(aXml, "x2", e.X);
    e.Y2 = Numero(aXml, "y2", e.Y);
    e.Borda = Numero(aXml, "width", 0.2);
  } else {
    double padraoBorda =
        (e.Tipo == TReportElementoTipo::Celula || e.Tipo == TReportElementoTipo::Caixa) ? 0.2 : 0;
    e.Borda = Numero(aXml, "border", padraoBorda);
  }
  e.Rotulo = Texto(aXml, "label");
  e.Visivel = Texto(aXml, "visible");
  e.Fonte = Texto(aXml, "font");
  e.Tamanho = Numero(aXml, "size", 0);
  e.TamanhoRotulo = Numero(aXml, "labelSize", 6);
  e.Negrito = Flag(aXml, "bold");
  e.Italico = Flag(aXml, "italic");
  const QString h = Texto(aXml, "align", "left").toLower();
  e.AlinhamentoH = h == "center" ? 1 : h == "right" ? 2 : h == "justify" ? 3 : 0;
  const QString v =
      Texto(aXml, "valign", e.Tipo == TReportElementoTipo::Celula ? "bottom" : "top").toLower();
  e.AlinhamentoV = v == "middle" ? 1 : v == "bottom" ? 2 : 0;
  e.Cresce = Flag(aXml, "grow");
  // "any" is not a true value for Flag, hence the "or" on the next line. Without "wrap" the text
  // wraps when it grows; wrap="0" turns that off.
  e.QuebraEmQualquerPonto = Texto(aXml, "wrap").trimmed().toLower() == "any";
  e.Quebra = Flag(aXml, "wrap", e.Cresce) || e.QuebraEmQualquerPonto;
  e.Encolhe = Flag(aXml, "shrink");
  e.TamanhoMinimo = qMax(0.0, Numero(aXml, "minsize", 0));
  e.Estica = Flag(aXml, "stretch", e.Cresce);
  e.Lados = Texto(aXml, "sides", "LTRB").toUpper();
  e.AlturaMaxima = qMax(0.0, Numero(aXml, "maxh", 0));
  e.Resto = Texto(aXml, "rest");
  // Checked after "grow" and "maxh" are read, since it needs both: a growing element with a
  // positive maximum height.
  if (!e.Resto.isEmpty() && (!e.Cresce || e.AlturaMaxima <= 0))
    doFalha(aXml, QStringLiteral("\"rest\" pede \"grow\" e \"maxh\""));
  e.Rotacao = static_cast<int>(Numero(aXml, "rotate", 0));
  if (e.Rotacao != 0 && e.Rotacao != 90)
    doFalha(aXml, QStringLiteral("rotação %1 não suportada (0 ou 90)").arg(e.Rotacao));
  if (e.Rotacao != 0 && e.Cresce) doFalha(aXml, QStringLiteral("texto girado não pode crescer"));
  if (auto f = Texto(aXml, "fill"); !f.isEmpty()) e.Fundo = QColor(f);
  if (auto c = Texto(aXml, "color"); !c.isEmpty()) e.Cor = QColor(c);
  if (e.Tipo == TReportElementoTipo::Imagem) e.Expressao = Texto(aXml, "source");
  // Moves the reader to the end tag, where the start tag's attributes are no longer available, so
  // it must come after them. Images go through it too, to consume the element, though their text
  // is dropped in favour of "source". A child element is an error here.
  const QString conteudo = aXml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
  if (aXml.hasError()) doFalha(aXml, aXml.errorString());
  if (e.Tipo != TReportElementoTipo::Imagem) e.Expressao = conteudo;
  return e;
}

void doLeElementos(QXmlStreamReader &aXml, TReportBanda &aBanda) {
  // The loop ends both at the band's end tag and on an XML error; only hasError tells them apart.
  while (aXml.readNextStartElement())
    aBanda.Elementos.push_back(doLeElemento(aXml));
  if (aXml.hasError()) doFalha(aXml, aXml.errorString());
}

// For a data band this calls itself once per part, reading it as a static band, so a part holds
// elements and not further data bands.
TReportBanda doLeBanda(QXmlStreamReader &aXml, TReportBandaTipo aTipo) {
  TReportBanda b;
  b.Tipo = aTipo;
  b.Altura = Numero(aXml, "height", 0);
  b.Visivel = Texto(aXml, "visible");
  b.Paginas = Texto(aXml, "pages", "all");
  if (b.Paginas != "all" && b.Paginas != "first" && b.Paginas != "notFirst")
    doFalha(aXml, QStringLiteral("páginas \"%1\" inválidas").arg(b.Paginas));
  b.NoRodape = Flag(aXml, "atBottom");
  b.NovaPagina = Flag(aXml, "newPage");
  b.Divide = Flag(aXml, "split");
  b.ComSeguinte = Flag(aXml, "keepNext");
  b.Flutua = Flag(aXml, "float");
  if (aTipo != TReportBandaTipo::Dados) {
    doLeElementos(aXml, b);
    return b;
  }
  b.DataSet = Texto(aXml, "dataset");
  if (b.DataSet.isEmpty()) doFalha(aXml, QStringLiteral("<data> sem \"dataset\""));
  // The fraction is cut and the result is at least 1: 2.9 gives 2 columns, 0 or -3 gives 1.
  b.Colunas = qMax(1, static_cast<int>(Numero(aXml, "columns", 1)));
  b.RecuoColunas = qMax(0.0, Numero(aXml, "columnsLeft", 0));
  b.LarguraColunas = qMax(0.0, Numero(aXml, "columnsWidth", 0));
  while (aXml.readNextStartElement()) {
    auto parte = std::make_shared<TReportBanda>(doLeBanda(aXml, TReportBandaTipo::Estatica));
    // The reader now stands on the part's end tag, which carries the same name as its start tag.
    // An unknown part is thus refused only after its content was read.
    const auto nome = aXml.name();
    if (nome == QLatin1String("header")) {
      // In a data header "pages" decides repetition: "all", also the default, repeats it; "first"
      // and "notFirst" do not. A second part of the same name replaces the first.
      b.RepeteCabecalho = parte->Paginas == "all" ? true : false;
      b.Cabecalho = parte;
    } else if (nome == QLatin1String("row")) {
      b.Linha = parte;
    } else if (nome == QLatin1String("footer")) {
      b.Rodape = parte;
    } else {
      doFalha(aXml, QStringLiteral("elemento desconhecido <%1> em <data>").arg(nome));
    }
  }
  if (!b.Linha) doFalha(aXml, QStringLiteral("<data dataset=\"%1\"> sem <row>").arg(b.DataSet));
  return b;
}

} // namespace

TReportTemplate TReportTemplate::doCarregaTexto(const QString &aTexto, const QString &aPasta) {
  TReportTemplate t;
  t.Pasta = aPasta;
  QXmlStreamReader xml(aTexto);
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("report"))
    doFalha(xml, xml.hasError() ? xml.errorString() : QStringLiteral("raiz <report> ausente"));
  t.Nome = Texto(xml, "name");
  const QString pagina = Texto(xml, "page", "A4").toUpper();
  if (pagina == "A4")
    t.Pagina = {210, 297};
  else if (pagina == "A5")
    t.Pagina = {148, 210};
  else if (pagina == "LETTER")
    t.Pagina = {215.9, 279.4};
  else
    doFalha(xml, QStringLiteral("página \"%1\" desconhecida").arg(pagina));
  // Pagina keeps the upright measures; landscape is only a flag. Other orientation texts mean
  // portrait.
  t.Paisagem = Texto(xml, "orientation", "portrait").toLower() == "landscape";
  // Order is top, right, bottom, left: "10 5 15 20" gives top 10 and left 20. Without the
  // attribute the template's own defaults stay.
  if (auto m = Texto(xml, "margins").split(' ', Qt::SkipEmptyParts); !m.isEmpty()) {
    if (m.size() != 4) doFalha(xml, QStringLiteral("margens: quatro valores (sup dir inf esq)"));
    t.MargemSuperior = m[0].toDouble();
    t.MargemDireita = m[1].toDouble();
    t.MargemInferior = m[2].toDouble();
    t.MargemEsquerda = m[3].toDouble();
  }
  t.Fonte = Texto(xml, "font", t.Fonte);
  t.Tamanho = Numero(xml, "size", t.Tamanho);
  // <band> and <data> share the Corpo list, which keeps their document order. Headers and footers
  // add up, while a later <summary> replaces an earlier one.
  while (xml.readNextStartElement()) {
    const auto nome = xml.name();
    if (nome == QLatin1String("pageHeader"))
      t.Cabecalhos.push_back(doLeBanda(xml, TReportBandaTipo::CabecalhoPagina));
    else if (nome == QLatin1String("pageFooter"))
      t.Rodapes.push_back(doLeBanda(xml, TReportBandaTipo::RodapePagina));
    else if (nome == QLatin1String("band"))
      t.Corpo.push_back(doLeBanda(xml, TReportBandaTipo::Estatica));
    else if (nome == QLatin1String("data"))
      t.Corpo.push_back(doLeBanda(xml, TReportBandaTipo::Dados));
    else if (nome == QLatin1String("summary"))
      t.Sumario = std::make_shared<TReportBanda>(doLeBanda(xml, TReportBandaTipo::Sumario));
    else
      doFalha(xml, QStringLiteral("elemento desconhecido <%1>").arg(nome));
  }
  // Also catches an XML error that ended the loop over a data band's parts after its row was read,
  // as the reader keeps its error.
  if (xml.hasError()) doFalha(xml, xml.errorString());
  return t;
}

// The text is decoded as UTF-8 before the XML reader sees it, so the file must be in UTF-8
// whatever its declaration says.
TReportTemplate TReportTemplate::doCarregaArquivo(const QString &aArquivo) {
  QFile f(aArquivo);
  if (!f.open(QIODevice::ReadOnly))
    throw EOvraNFeException(
        QStringLiteral("Não foi possível abrir o modelo de relatório \"%1\".").arg(aArquivo));
  return doCarregaTexto(QString::fromUtf8(f.readAll()), QFileInfo(aArquivo).absolutePath());
}
