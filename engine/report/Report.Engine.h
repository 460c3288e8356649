// The report engine: a template (Report.Template.h) plus named data sets and variables are
// laid out into pages of drawing items (mm on the page), which are then painted onto any
// QPainter: a PDF writer, an image for the preview, a printer. Layout needs no display and
// depends only on the template's fonts, so a PDF is the same on every machine.
//
// Layout is one pass that records "x/y" page numbers as markers resolved when painting, so
// the total is known. Several documents can be prepared into one report (doPrepara with
// aAcrescenta); page numbers then count within each document.
#pragma once

#include "engine/report/Report.Barcode.h"
#include "engine/report/Report.DataSet.h"
#include "engine/report/Report.Template.h"

#include <QHash>
#include <QImage>
#include <QLineF>
#include <QList>
#include <QVariant>

class QPainter;

struct TReportItem {
  TReportElemento Estilo; // style of the element it came from
  QRectF Area;            // mm
  QLineF Linha;           // mm
  QString Texto;          // resolved text (page markers \x01 and \x02 pending)
  QString Rotulo;         // resolved caption of a cell
  double Tamanho = 0;     // resolved font size in points
  QImage Imagem;
  TCodigoBarras Barras;
  bool Flutua = false; // from a floating page footer
  bool Recorta = true; // drawn clipped to its box (a text that may not fit)
};

struct TReportPagina {
  QSizeF Tamanho; // mm, as oriented
  int Numero = 1; // within its document
  int Grupo = 0;  // which preparation it belongs to
  double FimCorpo = 0, Limite = 0; // mm: where the body ended and where the footers begin
  QList<TReportItem> Itens;
};

struct TReportPdfInfo {
  QString Autor, Criador, Produtor, Titulo, Assunto, PalavrasChave;
};

class TReport {
public:
  TReport() = default;

  void doCarregaModelo(const TReportTemplate &aModelo) { fModelo = aModelo; }
  void doCarregaArquivo(const QString &aArquivo) {
    fModelo = TReportTemplate::doCarregaArquivo(aArquivo);
  }
  void doCarregaTexto(const QString &aTexto) { fModelo = TReportTemplate::doCarregaTexto(aTexto); }
  const TReportTemplate &Modelo() const { return fModelo; }
  TReportTemplate &Modelo() { return fModelo; }

  void doRegistraDataSet(const TReportDataSetPtr &aDataSet);
  TReportDataSetPtr DataSet(const QString &aNome) const;
  void doLimpaDataSets() { fDataSets.clear(); }

  void SetVariavel(const QString &aNome, const QVariant &aValor) {
    fVariaveis.insert(aNome.toUpper(), aValor);
  }
  QVariant Variavel(const QString &aNome) const { return fVariaveis.value(aNome.toUpper()); }
  void doLimpaVariaveis() { fVariaveis.clear(); }

  // Lays the data out with the current template; with aAcrescenta the pages are added after
  // those already prepared (a new document), else they replace them.
  void doPrepara(bool aAcrescenta = false);
  void doLimpaPaginas() { fPaginas.clear(); }
  int Paginas() const { return static_cast<int>(fPaginas.size()); }
  const QList<TReportPagina> &PaginasPreparadas() const { return fPaginas; }

  // Paints page aPagina (0-based) with the painter's origin at the page's top-left corner.
  void doPintaPagina(QPainter &aPainter, int aPagina, double aPixelsPorMm) const;
  QImage doRenderizaPagina(int aPagina, double aDpi) const;
  QString TextoDaPagina(int aPagina) const; // every text of a page in layout order
  // PDF of the prepared pages; the file's folder must exist.
  void doExportaPdf(const QString &aArquivo, const TReportPdfInfo &aInfo) const;
  QByteArray doExportaPdf(const TReportPdfInfo &aInfo) const;

  // Expression and condition evaluation over the current rows (see Report.Template.h).
  QString doResolve(const QString &aExpressao) const;
  bool IsVerdadeiro(const QString &aCondicao) const;

private:
  QVariant doOperando(const QString &aOperando) const;
  QString doFormata(const QVariant &aValor, const QString &aFormato) const;
  double doAlturaBanda(const TReportBanda &aBanda, double aLargura) const;
  double doAlturaNecessaria(const TReportElemento &aElemento, double aLarguraBanda) const;
  void doColocaBanda(const TReportBanda &aBanda, double aX, double aY, double aLargura,
                     double aAltura);
  void doNovaPagina(int aGrupo);
  bool IsPaginaDaBanda(const TReportBanda &aBanda, bool aPrimeira) const;
  // Height of what must come right after band aIndice of the body: the next visible static
  // band, or the heading and first row of the next data band that has rows.
  double doAlturaSeguinte(int aIndice, double aLargura);
  // A split band: its growing text fills the rest of the sheet and continues on new ones.
  void doColocaBandaDividida(const TReportBanda &aBanda, int aGrupo);
  // Floating footers of the pages of aGrupo into the blank space below each page's body.
  void doAjustaFlutuantes(int aGrupo);
  QString doTextoDoElemento(const TReportElemento &aElemento) const;
  void doSetLinha(const QString &aDataSet, int aLinha) { fLinhaAtual[aDataSet.toUpper()] = aLinha; }

  TReportTemplate fModelo;
  QHash<QString, TReportDataSetPtr> fDataSets;
  QHash<QString, QVariant> fVariaveis;
  QHash<QString, int> fLinhaAtual;
  QList<TReportPagina> fPaginas;
  double fY = 0, fLimite = 0, fTopo = 0;
  // While a split band is laid out, the text its growing element shows on the current sheet.
  const TReportElemento *fElementoDividido = nullptr;
  QString fTextoDividido;
};

// Brazilian number text: "." for thousands, "," for decimals.
QString FormataNumeroBR(double aValor, int aDecimais);
