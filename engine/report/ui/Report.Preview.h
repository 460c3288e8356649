// Preview window and printing of a prepared report. The window renders one page at a time
// at the chosen zoom (pages are painted on demand, so a long report opens at once); printing
// goes through QPrinter with the same painting as the PDF.
#pragma once

#include <QStringList>

#include "engine/report/Report.Engine.h"

#include <QDialog>
#include <functional>

class TOvraNFeDANFEFR;

class QLabel;
class QPushButton;
class QScrollArea;
class QComboBox;

struct TReportOpcoesImpressao {
  QString Impressora; // empty = the system's default printer
  int Copias = 1;
  bool MostraDialogo = false;
  QString NomeDocumento;
  QStringList Avisos; // shown above the pages (e.g. a protocol that is not the document's)
};

// Prints every prepared page; returns false when the user cancelled the print dialog or
// no printer exists (the message says which).
bool doImprimeRelatorio(const TReport &aReport, const TReportOpcoesImpressao &aOpcoes,
                        QWidget *aPai = nullptr, QString *aMensagem = nullptr);

// Makes the print-outs of aDanfe preview in TfrmReportPreview and print through QPrinter, with
// the component's printer, copies, print dialog and document name. A failed print raises the
// engine exception with the reason; a cancelled print dialog is silent.
void doInstalaImpressaoComJanelas(TOvraNFeDANFEFR &aDanfe, QWidget *aPai = nullptr);

class TfrmReportPreview : public QDialog {
  Q_OBJECT
public:
  explicit TfrmReportPreview(const TReport &aReport, const TReportOpcoesImpressao &aOpcoes = {},
                             QWidget *aParent = nullptr);

  int PaginaAtual() const { return fPagina; }
  double Zoom() const { return fZoom; }
  void doMostraPagina(int aPagina);
  void doSetZoom(double aZoom);

  // Shows the window modally; tests set a hook that receives the window instead.
  int doExibe();
  static void SetGanchoExibicao(std::function<void(TfrmReportPreview &)> aGancho);

private:
  void doAtualiza();
  void doImprimir();

  const TReport &fReport;
  TReportOpcoesImpressao fOpcoes;
  int fPagina = 0;
  double fZoom = 1.0;
  QLabel *fImagem = nullptr;
  QLabel *fRotuloPagina = nullptr;
  QScrollArea *fRolagem = nullptr;
  QComboBox *fZoomCombo = nullptr;
  QPushButton *fAnterior = nullptr, *fProxima = nullptr;
};
