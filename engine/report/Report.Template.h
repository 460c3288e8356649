// Report templates: a declarative XML format read at run time, so print-outs can be changed
// (and shipped by the updater) without rebuilding the program.
//
//   <report name="..." page="A4" orientation="portrait|landscape"
//           margins="top right bottom left" font="DejaVu Sans" size="7">
//     <pageHeader pages="all|first|notFirst">  ... </pageHeader>
//     <band height="..." visible="cond"> ... </band>          printed once, in order
//     <data dataset="Items" columns="1" columnsLeft="0">         printed once per row; the
//                                                    columns share the width right of columnsLeft
//        <header height=".." repeat="1"> ... </header>          before the first row and,
//        <row height=".."> ... </row>                            with repeat, atop each page
//        <footer height=".."> ... </footer>
//     </data>
//     <summary atBottom="1"> ... </summary>                     after the last band
//     <pageFooter pages="all|first|notFirst"> ... </pageFooter>
//   </report>
//
// Elements (positions and sizes in mm, relative to their band):
//   <text x y w h size bold italic align="left|center|right|justify" valign="top|middle|bottom"
//         wrap (1, or "any" to break inside words) grow shrink (with wrap: until the lines fit the
//         height) border sides="LTRB" fill color font rotate="90">expression</text>
//   minsize (points: shrink stops there; half the size when absent)
//   <cell x y w h label="CAPTION" ...>expression</cell>  a framed box with a small caption
//   <box x y w h border fill/>, <line x1 y1 x2 y2 width/>, <image x y w h source="expr|file"/>,
//   <barcode x y w h>expression</barcode>   (Code 128)
//   maxh="mm" rest="Variable" (with grow): the text stops growing at maxh; the lines that do
//   not fit go to [$Variable] for a later band.
// <data columnsWidth="mm"> gives each column its width instead of sharing the page's out.
// Any element or band takes visible="condition". Static bands also take newPage="1" (starts on
// a new sheet), split="1" (its growing text continues over as many sheets as it needs, the
// band repeated on each) and keepNext="1" (moves to the next sheet with the band after it).
// A page footer with float="1" (a watermark) moves into the blank space the body leaves on
// the sheet, centred there, when that space can hold it; elsewhere it stays where placed. A
// band's height, when given, is kept even if elements reach beyond it (a band of nearly no height
// can draw along the page's edge).
//
// Expressions: literal text with [ ... ] placeholders: [DataSet.Field], [$Variable],
// [$Page], [$TotalPages], [SUM(DataSet.Field)], [COUNT(DataSet)], each optionally followed by
// "|format": n0..n10 (Brazilian number, thousands "." and decimal ","), d (dd/mm/yyyy),
// dt (dd/mm/yyyy hh:mm:ss), upper, notags (drops <b>-like tags). Line breaks may be CR, LF or both.
// Conditions: operand [op operand], op one of
// == != > < >= <=, operands as in placeholders or 'quoted' / numeric literals; a lone operand
// is true when not empty, "0", "N" or "false"; "!" negates.
//
// The default font family is "DejaVu Sans" (Debian's fonts-dejavu-core), chosen because it is
// always installed and covers Portuguese; output depends only on it, not on the display.
#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>
#include <memory>
#include <vector>

enum class TReportElementoTipo { Texto, Celula, Caixa, Linha, Imagem, CodigoBarras };

struct TReportElemento {
  TReportElementoTipo Tipo = TReportElementoTipo::Texto;
  double X = 0, Y = 0, W = 0, H = 0;
  double X2 = 0, Y2 = 0; // end point of lines
  QString Expressao;     // text, barcode content or image source
  QString Rotulo;        // caption of a cell
  QString Visivel;       // condition; empty = always
  QString Fonte;         // empty = the report's
  double Tamanho = 0;    // points; 0 = the report's
  double TamanhoRotulo = 6;
  bool Negrito = false, Italico = false;
  int AlinhamentoH = 0; // 0 left, 1 center, 2 right, 3 justify
  int AlinhamentoV = 0; // 0 top, 1 middle, 2 bottom
  bool Quebra = false;  // word wrap
  bool QuebraEmQualquerPonto = false; // wrap="any": long words (codes) break anywhere
  bool Cresce = false;  // band grows to fit the text (implies wrap)
  bool Encolhe = false; // font shrinks until one line fits
  double TamanhoMinimo = 0; // shrinking stops here (points); 0 = half the size
  bool Estica = false;  // height follows the band's
  // A growing text stops at AlturaMaxima (mm, 0 = no limit); the lines past it go to the
  // report variable named by Resto, for a band further on to print.
  double AlturaMaxima = 0;
  QString Resto;
  int Rotacao = 0;      // 90: text runs upwards along the box's height
  double Borda = 0;     // frame line width in mm; 0 = none
  QString Lados = QStringLiteral("LTRB");
  QColor Fundo; // invalid = transparent
  QColor Cor = Qt::black;
};

enum class TReportBandaTipo { CabecalhoPagina, Estatica, Dados, Sumario, RodapePagina };

struct TReportBanda {
  TReportBandaTipo Tipo = TReportBandaTipo::Estatica;
  double Altura = 0;
  QString Visivel;
  QString Paginas = QStringLiteral("all"); // page headers/footers: all, first, notFirst
  QString DataSet;                         // data bands
  int Colunas = 1;
  double RecuoColunas = 0; // columns start this far from the left margin
  double LarguraColunas = 0; // width of each column; 0 = the width shared out
  bool NoRodape = false; // summary placed at the bottom of the last page
  bool RepeteCabecalho = true;
  bool NovaPagina = false;  // static band: starts on a sheet of its own
  bool Divide = false;      // static band: its growing text continues on the next sheets
  bool ComSeguinte = false; // static band: never the last thing on a sheet before the next band
  bool Flutua = false;      // page footer: moves into the sheet's blank space below the body
  std::vector<TReportElemento> Elementos;
  std::shared_ptr<TReportBanda> Cabecalho, Linha, Rodape; // parts of a data band
};

struct TReportTemplate {
  QString Nome;
  QSizeF Pagina{210, 297}; // mm, portrait
  bool Paisagem = false;
  double MargemSuperior = 8, MargemDireita = 5, MargemInferior = 8, MargemEsquerda = 6;
  QString Fonte = QStringLiteral("DejaVu Sans");
  double Tamanho = 7;
  QString Pasta; // folder of the template file, for relative image paths
  std::vector<TReportBanda> Cabecalhos, Corpo, Rodapes;
  std::shared_ptr<TReportBanda> Sumario;

  double LarguraUtil() const { return LarguraPagina() - MargemEsquerda - MargemDireita; }
  double LarguraPagina() const { return Paisagem ? Pagina.height() : Pagina.width(); }
  double AlturaPagina() const { return Paisagem ? Pagina.width() : Pagina.height(); }

  // Parses template text; a malformed template fails with the line and the reason.
  static TReportTemplate doCarregaTexto(const QString &aTexto, const QString &aPasta = QString());
  static TReportTemplate doCarregaArquivo(const QString &aArquivo);
};
