/*
 * Shows a prepared report in a modal window one page at a time and sends it to a printer. The
 * window keeps a reference to the report, so the report has to outlive it; a page is rendered
 * afresh each time the page or the zoom changes. Window and direct printing meet in one print
 * routine, which reports failure through a return value and a message, and the callback installed
 * on the DANFE component turns that message into an exception. The cancel message doubles as a
 * signal, since the callback recognises a cancelled dialog by its exact text.
 */
#include "engine/report/ui/Report.Preview.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/report/DANFE.Report.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// Resolution at zoom 1.0. An A4 width of 210 mm then gives about 794 pixels (210 / 25.4 * 96), and
// zoom 1.5 renders at 144 dpi.
constexpr double kDpiTela = 96.0;
// One hook shared by every window, created on first use. It stays set until replaced; an empty
// function brings the modal window back.
std::function<void(TfrmReportPreview &)> &GanchoExibicao() {
  static std::function<void(TfrmReportPreview &)> gancho;
  return gancho;
}
} // namespace

void TfrmReportPreview::SetGanchoExibicao(std::function<void(TfrmReportPreview &)> aGancho) {
  GanchoExibicao() = std::move(aGancho);
}

int TfrmReportPreview::doExibe() {
  if (GanchoExibicao()) {
    GanchoExibicao()(*this);
    // exec() is not run in this case, so the value is whatever the hook left through accept() or
    // reject(), and 0 (rejected) when it did neither.
    return result();
  }
  return exec();
}

void doInstalaImpressaoComJanelas(TOvraNFeDANFEFR &aDanfe, QWidget *aPai) {
  // The component's settings are read when a print-out is requested, not here, so later changes to
  // them count. The parent is captured as a plain pointer and must still exist when the callback
  // runs.
  aDanfe.SetImpressora([aPai](const TReport &aReport, const TOvraNFeDANFEFR &aComp, bool aPreview) {
    TReportOpcoesImpressao opcoes;
    opcoes.Impressora = aComp.Impressora;
    opcoes.Copias = aComp.NumCopias;
    opcoes.MostraDialogo = aComp.MostraSetup;
    opcoes.NomeDocumento = aComp.NomeDocumento;
    opcoes.Avisos = aComp.Avisos();
    if (aPreview) {
      TfrmReportPreview janela(aReport, opcoes, aPai);
      janela.doExibe();
      return;
    }
    QString mensagem;
    // Cancelling is told apart from real failures by comparing text: this literal must stay
    // identical to the one doImprimeRelatorio uses after its dialog.
    if (!doImprimeRelatorio(aReport, opcoes, aPai, &mensagem) &&
        mensagem != QStringLiteral("Impressão cancelada."))
      throw EOvraNFeException(mensagem);
  });
}

bool doImprimeRelatorio(const TReport &aReport, const TReportOpcoesImpressao &aOpcoes,
                        QWidget *aPai, QString *aMensagem) {
  auto falha = [&](const QString &m) {
    if (aMensagem) *aMensagem = m;
    return false;
  };
  // Also protects the access to the first page further down, which needs a non-empty list.
  if (aReport.Paginas() == 0) return falha(QStringLiteral("Relatório sem páginas para imprimir."));
  QPrinter impressora(QPrinter::HighResolution);
  if (!aOpcoes.Impressora.isEmpty()) {
    if (!QPrinterInfo::printerInfo(aOpcoes.Impressora).isNull() ||
        aOpcoes.Impressora.endsWith(".pdf", Qt::CaseInsensitive))
      impressora.setPrinterName(aOpcoes.Impressora);
    else
      return falha(QStringLiteral("Impressora \"%1\" não encontrada.").arg(aOpcoes.Impressora));
  } else if (QPrinterInfo::defaultPrinter().isNull() && !aOpcoes.MostraDialogo) {
    // Without a default printer the job can still go on if the dialog is shown, because the user
    // may choose one there.
    return falha(QStringLiteral("Nenhuma impressora padrão configurada no sistema."));
  }
  impressora.setCopyCount(qMax(1, aOpcoes.Copias));
  impressora.setDocName(aOpcoes.NomeDocumento);
  // Puts the origin at the paper's corner instead of at the printer's own margins.
  impressora.setFullPage(true);
  // The first page decides the orientation for the job: 297 x 210 gives landscape. It is set
  // before the dialog so that the dialog opens with it.
  const QSizeF primeira = aReport.PaginasPreparadas().first().Tamanho;
  impressora.setPageOrientation(primeira.width() > primeira.height() ? QPageLayout::Landscape
                                                                     : QPageLayout::Portrait);
  if (aOpcoes.MostraDialogo) {
    QPrintDialog dialogo(&impressora, aPai);
    if (dialogo.exec() != QDialog::Accepted) return falha(QStringLiteral("Impressão cancelada."));
  }
  QPainter p;
  if (!p.begin(&impressora)) return falha(QStringLiteral("Não foi possível iniciar a impressão."));
  // Read after the dialog, which may have switched to a printer of another resolution. At 600 dpi
  // this is about 23.6 pixels per mm.
  const double pxMm = impressora.resolution() / 25.4;
  for (int i = 0; i < aReport.Paginas(); ++i) {
    // begin() has already opened the first sheet, so three pages need two calls.
    if (i > 0) impressora.newPage();
    aReport.doPintaPagina(p, i, pxMm);
  }
  p.end();
  return true;
}

TfrmReportPreview::TfrmReportPreview(const TReport &aReport, const TReportOpcoesImpressao &aOpcoes,
                                     QWidget *aParent)
    : QDialog(aParent), fReport(aReport), fOpcoes(aOpcoes) {
  setObjectName("frmReportPreview");
  setWindowTitle(aOpcoes.NomeDocumento.isEmpty() ? QStringLiteral("Visualização de impressão")
                                                 : aOpcoes.NomeDocumento);
  auto *barra = new QHBoxLayout;
  auto botao = [&](const QString &nome, const QString &texto) {
    auto *b = new QPushButton(texto, this);
    b->setObjectName(nome);
    barra->addWidget(b);
    return b;
  };
  auto *primeira = botao("btnPrimeira", "|<");
  fAnterior = botao("btnAnterior", "<");
  fRotuloPagina = new QLabel(this);
  fRotuloPagina->setObjectName("lblPagina");
  barra->addWidget(fRotuloPagina);
  fProxima = botao("btnProxima", ">");
  auto *ultima = botao("btnUltima", ">|");
  fZoomCombo = new QComboBox(this);
  fZoomCombo->setObjectName("cbZoom");
  for (int z : {50, 75, 100, 125, 150, 200})
    fZoomCombo->addItem(QStringLiteral("%1%").arg(z), z / 100.0);
  // Index 2 is 100%, matching the initial fZoom. The signal is connected further down, so filling
  // the list does not render a page while fImagem is still null.
  fZoomCombo->setCurrentIndex(2);
  barra->addWidget(fZoomCombo);
  auto *imprimir = botao("btnImprimir", "Imprimir");
  auto *fechar = botao("btnFechar", "Fechar");
  barra->addStretch();

  fImagem = new QLabel;
  fImagem->setObjectName("imgPagina");
  fRolagem = new QScrollArea(this);
  fRolagem->setWidget(fImagem);
  fRolagem->setAlignment(Qt::AlignHCenter);
  fRolagem->setBackgroundRole(QPalette::Dark);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(barra);
  if (!aOpcoes.Avisos.isEmpty()) {
    auto *avisos = new QLabel("AVISO: " + aOpcoes.Avisos.join("\nAVISO: "), this);
    avisos->setObjectName("lblAvisos");
    avisos->setWordWrap(true);
    avisos->setStyleSheet("QLabel { color: #8b0000; background: #fff3cd; padding: 4px; }");
    layout->addWidget(avisos);
  }
  layout->addWidget(fRolagem, 1);

  connect(primeira, &QPushButton::clicked, this, [this] { doMostraPagina(0); });
  connect(fAnterior, &QPushButton::clicked, this, [this] { doMostraPagina(fPagina - 1); });
  connect(fProxima, &QPushButton::clicked, this, [this] { doMostraPagina(fPagina + 1); });
  connect(ultima, &QPushButton::clicked, this, [this] { doMostraPagina(fReport.Paginas() - 1); });
  connect(fZoomCombo, &QComboBox::currentIndexChanged, this,
          [this](int i) { doSetZoom(fZoomCombo->itemData(i).toDouble()); });
  connect(imprimir, &QPushButton::clicked, this, [this] { doImprimir(); });
  connect(fechar, &QPushButton::clicked, this, &QDialog::accept);
  // A page's height, but never past the screen's free area (a 1366x768 screen included).
  QSize tamanho(900, 1000);
  // With 1366x768 free the limit is 1350x720, and the window becomes 900x720.
  if (QScreen *tela = screen() ? screen() : QGuiApplication::primaryScreen())
    tamanho = tamanho.boundedTo(tela->availableGeometry().size() - QSize(16, 48));
  resize(tamanho);
  doAtualiza();
}

void TfrmReportPreview::doMostraPagina(int aPagina) {
  if (fReport.Paginas() == 0) return;
  // Clamping here lets the buttons pass fPagina - 1 or fPagina + 1 unchecked.
  fPagina = qBound(0, aPagina, fReport.Paginas() - 1);
  doAtualiza();
}

void TfrmReportPreview::doSetZoom(double aZoom) {
  fZoom = qBound(0.25, aZoom, 4.0);
  doAtualiza();
}

void TfrmReportPreview::doAtualiza() {
  // An empty report reads "0 de 0", with both step buttons disabled and no image.
  const int total = fReport.Paginas();
  fRotuloPagina->setText(QStringLiteral("Página %1 de %2").arg(total ? fPagina + 1 : 0).arg(total));
  fAnterior->setEnabled(fPagina > 0);
  fProxima->setEnabled(fPagina + 1 < total);
  if (total == 0) {
    fImagem->clear();
    return;
  }
  fImagem->setPixmap(QPixmap::fromImage(fReport.doRenderizaPagina(fPagina, kDpiTela * fZoom)));
  // The scroll area does not resize its widget, so the label has to take the new pixmap's size
  // itself for the scroll bars to follow the zoom.
  fImagem->adjustSize();
}

void TfrmReportPreview::doImprimir() {
  TReportOpcoesImpressao opcoes = fOpcoes;
  // Works on a copy, so fOpcoes keeps its own dialog setting.
  opcoes.MostraDialogo = true;
  QString mensagem;
  if (doImprimeRelatorio(fReport, opcoes, this, &mensagem))
    accept();
  else if (!mensagem.isEmpty())
    fRotuloPagina->setText(mensagem);
}
