/*
 * Builds and runs the borderless main window: a side menu, a floating submenu, a header with clock
 * and company selector, and a tab area that hosts the other windows. One table of menu items
 * drives the buttons, and a click goes through doExecutaItemMenu, which opens either a modal
 * dialog or a tab. Tab 0 is the fixed "Principal" page, so the window at position i of
 * fListaFormularios sits in tab i + 1; the open and remove methods must keep list, tabs and Tag
 * property in step. An event filter on the whole application handles dragging, closing and the
 * dark backdrop behind modal windows.
 */
#include "app/Formulario.Principal.h"

#include "core/Helper.Excecao.h"
#include "issuing/DataModule.Nfe.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"
#include "db/DataModule.Dados.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// Dynamic property that holds the tab index of an open window, which is its position in
// fListaFormularios plus 1.
const char *const PROPRIEDADE_TAG = "Tag";
// This name and the next serve both as a key in the menu table and as the object name of the
// button, so they must match the table.
const QString BOTAO_CADASTROS_AUXILIARES = QStringLiteral("btnCadastrosAuxiliares");
const QString BOTAO_SAIR = QStringLiteral("btnSair");
const QString ALTURA_BOTAO = QStringLiteral("46");

const QString COR_MENU = QStringLiteral("#143A74");
const QString COR_DESTAQUE = QStringLiteral("#1F5AA6");

// Draws a character as a white icon of 24 by 24 logical pixels. At a device ratio of 2 the pixmap
// has 48 by 48 real pixels, and because the ratio is set before the painter starts, the drawing
// still uses coordinates from 0 to 24. The transparent fill is needed because a new pixmap has
// undefined contents.
QIcon doIconeDoGlifo(const QString &aGlifo) {
  const qreal escala = qApp ? qApp->devicePixelRatio() : 1.0;
  QPixmap pix(QSize(24, 24) * escala);
  pix.setDevicePixelRatio(escala);
  pix.fill(Qt::transparent);
  QPainter p(&pix);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setPixelSize(19);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, aGlifo);
  return QIcon(pix);
}
} // namespace

// The order of the rows is the order of the buttons. An empty Formulario marks an item handled in
// code, such as "btnSair", and an empty LegendaAba makes the window open as a modal dialog, as for
// "btnEmailContador". Botao must be unique because clicks and lookups find the row by it.
const QList<TItemMenu> &TfrmPrincipal::doItensMenu() {
  // Botao, Texto, Icone, Formulario, LegendaAba, RequerEmpresa, SubMenu, OcultaSubMenu,
  // Destaca, ParaRelogio
  static const QList<TItemMenu> itens = {
      {"btnEmissores", "Emissores", "\u2302", "frmEmissoresConsulta", "Emissores", false, false,
       false, true, false},
      {"btnClientes", "Clientes", "\u263A", "frmClientesConsulta", "Clientes", true, false, false,
       true, false},
      {"btnProdutos", "Produtos", "\u25A6", "frmProdutoConsulta", "Produtos", true, false, false,
       true, false},
      {"btnTransportadoras", "Transportadoras", "\u2708", "frmTransportadoraConsulta",
       "Transportadora", false, false, true, true, false},
      {"btnEmitirNfe", "EMITIR NF-e", "\u270E", "frmNfeConsulta", "Nota Fiscal Eletrônica", true,
       false, true, true, false},
      {"btnNfeRecebidas", "NF-e Recebidas", "\u21E9", "frmNfeRecebidas", "NF-e Recebidas", true,
       false, true, true, false},
      {"btnEmailContador", "E-mail Contador", "\u2709", "frmNfeEmailContador", "", true, false,
       false, false, false},
      {"btnCadastrosAuxiliares", "Cadastros Auxiliares", "\u2630", "", "", false, false, false,
       false, false},
      {"btnConfiguracoes", "Configurações", "\u2699", "frmConfiguracao", "", false, false, false,
       false, false},
      {"btnSair", "Sair do Sistema", "\u279C", "", "", false, false, false, false, false},
      {"btnTabelaIbpt", "Tabela IBPT", "\u25B8", "frmIbptConsulta", "Tabela IBPT", false, true,
       true, false, true},
      {"btnCfop", "Cadastro de CFOP", "\u25B8", "frmCfopConsulta", "CFOP", false, true, true, false,
       false},
      {"btnMensagemRodape", "Mensagens Rodapé NF-e", "\u25B8", "frmMensagemRodapeConsulta",
       "Mensagem NF-e", false, true, true, false, false},
      {"btnNaturezaOperacao", "Natureza da Operação", "\u25B8", "frmNaturezaOperacaoConsulta",
       "Natureza da Operação", false, true, true, false, false},
      {"btnUnidadeMedida", "Unidade de Medida", "\u25B8", "frmUnidadeMedidaConsulta",
       "Unidade de Medida", false, true, true, false, false},
      {"btnCstCClassTrib", "CST / CClassTrib", "\u25B8", "frmCstCClassTribConsulta",
       "CST / CClassTrib", false, true, true, false, true},
  };
  return itens;
}

// The order of the steps matters: the header creates fPnlEmpresa, the menu creates fLayoutMenu,
// and the tab holds fPnlDashboard, all of which doMontaPainelInicio uses near the end.
TfrmPrincipal::TfrmPrincipal(QWidget *aPai) : QMainWindow(aPai) {
  setObjectName(QStringLiteral("frmPrincipal"));
  setWindowTitle(QStringLiteral("Velarix"));
  // Without a system frame there is no title bar, so the header and eventFilter provide moving,
  // minimizing and closing.
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint);
  setMinimumSize(1000, 600);

  auto *fundo = new QWidget(this);
  fundo->setObjectName(QStringLiteral("pnlFundo"));
  setCentralWidget(fundo);
  auto *layoutFundo = new QHBoxLayout(fundo);
  layoutFundo->setContentsMargins(0, 0, 0, 0);
  layoutFundo->setSpacing(0);

  fPnlMenu = new QWidget(fundo);
  fPnlMenu->setObjectName(QStringLiteral("pnlMenu"));
  fPnlMenu->setAttribute(Qt::WA_StyledBackground);
  fPnlMenu->setFixedWidth(LARGURA_MENU_EXPANDIDO);
  layoutFundo->addWidget(fPnlMenu);

  auto *direita = new QWidget(fundo);
  direita->setObjectName(QStringLiteral("pnlTrabalho"));
  auto *layoutDireita = new QVBoxLayout(direita);
  layoutDireita->setContentsMargins(0, 0, 0, 0);
  layoutDireita->setSpacing(0);
  layoutFundo->addWidget(direita, 1);

  doMontaCabecalho(layoutDireita);

  fAbas = new QTabWidget(direita);
  fAbas->setObjectName(QStringLiteral("pgcPrincipal"));
  fAbas->setDocumentMode(true);
  // This page is always tab 0 and is not in fListaFormularios, which is where the offset of 1
  // between list and tabs comes from.
  auto *tabPrincipal = new QWidget();
  tabPrincipal->setObjectName(QStringLiteral("tabPrincipal"));
  auto *layoutPrincipal = new QVBoxLayout(tabPrincipal);
  layoutPrincipal->setContentsMargins(0, 0, 0, 0);
  fPnlDashboard = new QWidget(tabPrincipal);
  fPnlDashboard->setObjectName(QStringLiteral("pnlDashboard"));
  fPnlDashboard->setAttribute(Qt::WA_StyledBackground);
  layoutPrincipal->addWidget(fPnlDashboard);
  fAbas->addTab(tabPrincipal, QStringLiteral("Principal"));
  // Lets eventFilter see the pointer entering the tab area, which closes the submenu.
  fAbas->installEventFilter(this);
  layoutDireita->addWidget(fAbas, 1);

  doMontaMenu();
  doMontaSubMenu(fundo);

  fTimer1Minuto = new QTimer(this);
  fTimer1Minuto->setObjectName(QStringLiteral("tmr1Minuto"));
  fTimer1Minuto->setInterval(60000);
  connect(fTimer1Minuto, &QTimer::timeout, this, &TfrmPrincipal::tmr1MinutoTimer);
  fTimer1Minuto->start();
  // The clock turns with the computer's minute, not a minute after the window opened.
  fTimerRelogio = new QTimer(this);
  // Single shot, because the wait differs each time: doAjustaDataHora starts it again with the
  // time left to the next minute.
  fTimerRelogio->setObjectName(QStringLiteral("tmrRelogio"));
  fTimerRelogio->setSingleShot(true);
  fTimerRelogio->setTimerType(Qt::PreciseTimer);
  connect(fTimerRelogio, &QTimer::timeout, this, [this] { doAjustaDataHora(); });

  // The rules find their widgets by object name and by the "destacado" property, so renaming a
  // widget in the code without changing it here loses its style. %1 is the menu colour and %2 the
  // highlight colour.
  setStyleSheet(
      QStringLiteral(
          "#pnlMenu { background-color: %1; }"
          "#pnlMenu QToolButton { background-color: transparent; color: white; border: none;"
          " text-align: left; padding-left: 18px; font-size: 11pt; }"
          "#pnlMenu QToolButton:hover { background-color: rgba(255, 255, 255, 28); }"
          "#pnlMenu QToolButton[destacado=\"true\"] { background-color: %2;"
          " border-left: 4px solid #FAB66B; padding-left: 14px; }"
          "#lblLogo { color: white; font-size: 17pt; font-weight: bold; }"
          "#pnlMenu QToolButton#imgMenu { background: transparent; border: none; color: white;"
          " font-size: 18pt; padding: 0; }"
          "#pnlCabecalho { background-color: white; border-bottom: 1px solid #D8DEE8; }"
          "#lblEmpresa { color: #143A74; font-size: 10pt; font-weight: bold; }"
          "#lblHora { color: #143A74; font-size: 18pt; font-weight: bold; }"
          "#lblData { color: #383838; font-size: 10pt; }"
          "#imgMinimizar, #imgFechar { background: transparent; border: none; color: #383838;"
          " font-size: 14pt; min-width: 40px; min-height: 40px; }"
          "#imgFechar:hover { background-color: #EA2027; color: white; }"
          "#imgMinimizar:hover { background-color: #EEEEEE; }"
          "#pnlSubMenu { background-color: #1B4A8F; border-left: 1px solid #0E2C59; }"
          "#lblSubMenu { color: white; font-size: 10pt; font-weight: bold; }"
          "#imgFecharSubMenu { background: transparent; border: none; color: white;"
          " font-size: 12pt; }"
          "#pnlSubMenu QToolButton#imgFecharSubMenu:hover { background-color: rgba(255, 255,"
          " 255, 40); }"
          "#pnlSubMenu QToolButton { background-color: transparent; color: white; border: none;"
          " text-align: left; padding-left: 22px; font-size: 11pt; }"
          "#pnlSubMenu QToolButton:hover { background-color: rgba(255, 255, 255, 28); }"
          "#pnlDashboard { background-color: #F4F6FA; }"
          "QTabWidget#pgcPrincipal::pane { border: none; }"
          "QTabBar::tab { background: #E6EAF1; color: #383838; padding: 7px 18px;"
          " border: none; margin-right: 2px; }"
          "QTabBar::tab:selected { background: %1; color: white; }")
          .arg(COR_MENU, COR_DESTAQUE));

  doMontaPainelInicio();
  // Installed on the application so that the Show and Hide of any modal window is seen. The header
  // widgets and fAbas also have this filter directly, so an event of theirs that is not consumed
  // arrives in eventFilter twice, and the handling there must bear that.
  qApp->installEventFilter(this);
  doAjustaDataHora();
}

TfrmPrincipal::~TfrmPrincipal() {
  // The application object may already be gone when the window is destroyed, hence the test.
  if (qApp) qApp->removeEventFilter(this);
  // The callback set in doMontaPainelInicio holds this window's pointer and must not outlive it.
  if (TdmNFe::IsCriado()) dmNFe().ContingenciaMudou = nullptr;
}

// Builds the header and leaves fPnlEmpresa with an empty layout, which doMontaPainelInicio fills
// with the selector and the two status labels.
void TfrmPrincipal::doMontaCabecalho(QVBoxLayout *aLayout) {
  fPnlCabecalho = new QWidget(this);
  fPnlCabecalho->setObjectName(QStringLiteral("pnlCabecalho"));
  fPnlCabecalho->setAttribute(Qt::WA_StyledBackground);
  fPnlCabecalho->setFixedHeight(64);
  auto *layout = new QHBoxLayout(fPnlCabecalho);
  layout->setContentsMargins(20, 4, 6, 4);
  layout->setSpacing(12);

  fLblEmpresa = new QLabel(QStringLiteral("EMPRESA EMISSORA"), fPnlCabecalho);
  fLblEmpresa->setObjectName(QStringLiteral("lblEmpresa"));
  layout->addWidget(fLblEmpresa);
  // The company selector is placed here by the start-up loading.
  fPnlEmpresa = new QWidget(fPnlCabecalho);
  fPnlEmpresa->setObjectName(QStringLiteral("pnlEmpresa"));
  fPnlEmpresa->setMinimumWidth(360);
  auto *layoutEmpresa = new QHBoxLayout(fPnlEmpresa);
  layoutEmpresa->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fPnlEmpresa);
  layout->addStretch(1);

  auto *relogio = new QVBoxLayout();
  relogio->setSpacing(0);
  fLblHora = new QLabel(fPnlCabecalho);
  fLblHora->setObjectName(QStringLiteral("lblHora"));
  fLblHora->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  fLblData = new QLabel(fPnlCabecalho);
  fLblData->setObjectName(QStringLiteral("lblData"));
  fLblData->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  relogio->addWidget(fLblHora);
  relogio->addWidget(fLblData);
  layout->addLayout(relogio);
  layout->addSpacing(12);

  auto *minimizar = new QToolButton(fPnlCabecalho);
  minimizar->setObjectName(QStringLiteral("imgMinimizar"));
  minimizar->setText(QStringLiteral("\u2014"));
  minimizar->setToolTip(QStringLiteral("Minimizar"));
  connect(minimizar, &QToolButton::clicked, this, &QWidget::showMinimized);
  auto *fechar = new QToolButton(fPnlCabecalho);
  // The pointer is kept so that eventFilter can tell this button from others with the same object
  // name. Its clicked signal is not connected: the filter consumes the left press, since the same
  // button also serves to drag the window, and decides on release whether it was a click.
  fImgFechar = fechar;
  fechar->setObjectName(QStringLiteral("imgFechar"));
  fechar->setText(QStringLiteral("\u2715"));
  fechar->setToolTip(QStringLiteral("Fechar"));
  layout->addWidget(minimizar, 0, Qt::AlignTop);
  layout->addWidget(fechar, 0, Qt::AlignTop);

  // The borderless window moves by the header, the clock, the company caption and the
  // close image; a press on the close image that does not move closes the program.
  for (QWidget *w :
       {fPnlCabecalho, static_cast<QWidget *>(fLblEmpresa), static_cast<QWidget *>(fLblHora),
        static_cast<QWidget *>(fLblData), static_cast<QWidget *>(fechar)})
    w->installEventFilter(this);
  aLayout->addWidget(fPnlCabecalho);
}

// Makes the button for one row of the table. The click handler keeps a copy of the name and looks
// the row up again, so it does not depend on the lifetime of aItem.
QToolButton *TfrmPrincipal::doCriaBotao(const TItemMenu &aItem, QWidget *aPai) {
  auto *botao = new QToolButton(aPai);
  botao->setObjectName(aItem.Botao);
  botao->setText(aItem.Texto);
  botao->setToolTip(aItem.Texto);
  if (!aItem.Icone.isEmpty()) botao->setIcon(doIconeDoGlifo(aItem.Icone));
  botao->setIconSize(QSize(24, 24));
  botao->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  botao->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  botao->setFixedHeight(ALTURA_BOTAO.toInt());
  botao->setCursor(Qt::PointingHandCursor);
  // The style sheet and doDestacaItemMenu both read this property, so it has a value from the
  // start.
  botao->setProperty("destacado", false);
  const QString nome = aItem.Botao;
  connect(botao, &QToolButton::clicked, this, [this, nome] {
    for (const TItemMenu &item : doItensMenu())
      if (item.Botao == nome) {
        doExecutaItemMenu(item);
        return;
      }
  });
  return botao;
}

// Builds the side menu from the rows that are not submenu items. fLayoutMenu stays available
// because doMontaPainelInicio appends the version label to it.
void TfrmPrincipal::doMontaMenu() {
  fLayoutMenu = new QVBoxLayout(fPnlMenu);
  fLayoutMenu->setContentsMargins(0, 0, 0, 12);
  fLayoutMenu->setSpacing(2);

  auto *topo = new QWidget(fPnlMenu);
  topo->setObjectName(QStringLiteral("pnlLogo"));
  topo->setFixedHeight(64);
  auto *layoutTopo = new QHBoxLayout(topo);
  layoutTopo->setContentsMargins(10, 0, 10, 0);
  auto *imgMenu = new QToolButton(topo);
  imgMenu->setObjectName(QStringLiteral("imgMenu"));
  imgMenu->setText(QStringLiteral("\u2630"));
  imgMenu->setToolTip(QStringLiteral("Recolher / expandir o menu"));
  imgMenu->setFixedSize(44, 44);
  imgMenu->setCursor(Qt::PointingHandCursor);
  connect(imgMenu, &QToolButton::clicked, this, &TfrmPrincipal::doAlternaMenu);
  fLblLogo = new QLabel(QStringLiteral("Velarix"), topo);
  fLblLogo->setObjectName(QStringLiteral("lblLogo"));
  layoutTopo->addWidget(imgMenu);
  layoutTopo->addWidget(fLblLogo, 1);
  fLayoutMenu->addWidget(topo);
  fLayoutMenu->addSpacing(10);

  for (const TItemMenu &item : doItensMenu()) {
    if (item.SubMenu) continue;
    // The stretch goes in just before "btnSair", which pushes that button, and the version label
    // added after it, to the bottom of the menu.
    if (item.Botao == BOTAO_SAIR) fLayoutMenu->addStretch(1);
    QToolButton *botao = doCriaBotao(item, fPnlMenu);
    fBotoes.append(botao);
    fLayoutMenu->addWidget(botao);
  }
  // The submenu buttons do not exist yet, so this call finds none of them and hides
  // "btnCadastrosAuxiliares". The call at the end of doMontaSubMenu settles it.
  doAtualizaMenu();
}

// The panel is a child of the background widget but is in no layout, so it floats over the tabs
// and has to be placed by doPosicionaSubMenu.
void TfrmPrincipal::doMontaSubMenu(QWidget *aFundo) {
  fPnlSubMenu = new QWidget(aFundo);
  fPnlSubMenu->setObjectName(QStringLiteral("pnlSubMenu"));
  fPnlSubMenu->setAttribute(Qt::WA_StyledBackground);
  auto *layout = new QVBoxLayout(fPnlSubMenu);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  auto *titulo = new QWidget(fPnlSubMenu);
  titulo->setFixedHeight(64);
  auto *layoutTitulo = new QHBoxLayout(titulo);
  layoutTitulo->setContentsMargins(18, 0, 8, 0);
  auto *lbl = new QLabel(QStringLiteral("CADASTROS AUXILIARES"), titulo);
  lbl->setObjectName(QStringLiteral("lblSubMenu"));
  auto *fechar = new QToolButton(titulo);
  fechar->setObjectName(QStringLiteral("imgFecharSubMenu"));
  fechar->setText(QStringLiteral("\u2715"));
  fechar->setToolTip(QStringLiteral("Fechar"));
  fechar->setFixedSize(32, 32);
  connect(fechar, &QToolButton::clicked, this, [this] { doExibeSubMenu(false); });
  layoutTitulo->addWidget(lbl, 1);
  layoutTitulo->addWidget(fechar);
  layout->addWidget(titulo);

  for (const TItemMenu &item : doItensMenu()) {
    if (!item.SubMenu) continue;
    QToolButton *botao = doCriaBotao(item, fPnlSubMenu);
    fBotoes.append(botao);
    layout->addWidget(botao);
  }
  layout->addStretch(1);
  fPnlSubMenu->hide();
  // Runs again now that the submenu buttons exist, so the button that opens the panel can appear.
  doAtualizaMenu();
}

// Shows just the items whose window is registered; items with no window name stay visible. The
// button for the submenu depends on the others, so it is set after the loop and is hidden when no
// submenu item is available.
void TfrmPrincipal::doAtualizaMenu() {
  bool algumAuxiliar = false;
  for (const TItemMenu &item : doItensMenu()) {
    // The search covers the whole window, so it finds the buttons of the menu and of the submenu
    // alike.
    auto *botao = findChild<QToolButton *>(item.Botao);
    if (!botao) continue;
    bool visivel = true;
    if (!item.Formulario.isEmpty()) visivel = TRegistroFormularios::IsRegistrado(item.Formulario);
    // Uses the computed value and not isVisible(), which would be false for each button while the
    // submenu panel is hidden.
    if (item.SubMenu && visivel) algumAuxiliar = true;
    if (item.Botao != BOTAO_CADASTROS_AUXILIARES) botao->setVisible(visivel);
  }
  if (auto *auxiliares = findChild<QToolButton *>(BOTAO_CADASTROS_AUXILIARES))
    auxiliares->setVisible(algumAuxiliar);
}

// Places the panel against the right edge of the menu, 290 pixels wide and as high as the window.
// It must run again whenever the menu width or the window height changes while the panel is open.
void TfrmPrincipal::doPosicionaSubMenu() {
  if (!fPnlSubMenu) return;
  const int x = fPnlMenu->width();
  fPnlSubMenu->setGeometry(x, 0, 290, centralWidget()->height());
}

// The panel is placed and raised before it is shown, because the menu or the window may have
// changed size while it was hidden.
void TfrmPrincipal::doExibeSubMenu(bool aExibe) {
  if (aExibe) {
    doPosicionaSubMenu();
    fPnlSubMenu->raise();
  }
  fPnlSubMenu->setVisible(aExibe);
}

// Switches the menu between its wide and narrow forms; when collapsed, the buttons show their icon
// alone and the tooltip still gives the name.
void TfrmPrincipal::doAlternaMenu() {
  fMenuExpandido = !fMenuExpandido;
  fPnlMenu->setFixedWidth(fMenuExpandido ? LARGURA_MENU_EXPANDIDO : LARGURA_MENU_RECOLHIDO);
  fLblLogo->setVisible(fMenuExpandido);
  for (QToolButton *botao : std::as_const(fBotoes)) {
    // fBotoes also holds the submenu buttons, which keep their text in both forms.
    if (botao->parentWidget() != fPnlMenu) continue;
    botao->setToolButtonStyle(fMenuExpandido ? Qt::ToolButtonTextBesideIcon
                                             : Qt::ToolButtonIconOnly);
  }
  if (fPnlSubMenu->isVisible()) doPosicionaSubMenu();
}

// Highlights the button named aBotao and clears the others, so a name that matches no button
// clears them all.
void TfrmPrincipal::doDestacaItemMenu(const QString &aBotao) {
  for (QToolButton *botao : std::as_const(fBotoes)) {
    const bool destacado = botao->objectName() == aBotao;
    if (botao->property("destacado").toBool() == destacado) continue;
    botao->setProperty("destacado", destacado);
    // Qt does not apply property selectors again when a property changes, so the style is removed
    // and applied anew. Without this the button would keep its old look.
    botao->style()->unpolish(botao);
    botao->style()->polish(botao);
  }
}

// Milliseconds until just after the next full minute. At 10:15:42.300 the result is 60000 - 42300
// + 50 = 17750. The result lies between 51 and 60050, so the timer is not started with zero or a
// negative time.
int TfrmPrincipal::MsAteProximoMinuto(const QTime &aAgora) {
  // A little past the turn, so the label reads the new minute.
  return 60000 - (aAgora.second() * 1000 + aAgora.msec()) + 50;
}

// Writes time and date and starts the one-shot timer again. Starting a timer that is already
// running replaces its wait, so extra calls from other places do not pile up ticks.
void TfrmPrincipal::doAjustaDataHora() {
  const QDateTime agora = QDateTime::currentDateTime();
  fLblHora->setText(agora.toString(QStringLiteral("hh:mm")));
  fLblData->setText(agora.toString(QStringLiteral("dd/MM/yyyy")));
  if (fTimerRelogio) fTimerRelogio->start(MsAteProximoMinuto(agora.time()));
}

// Besides the clock and the counters, this drives the periodic contingency check, which
// doAjustaDashboard starts.
void TfrmPrincipal::tmr1MinutoTimer() {
  doAjustaDataHora();
  doAjustaDashboard();
}

// Gives 0, the index of the "Principal" tab, for a null pointer or a window without the property.
int TfrmPrincipal::Tag(const QWidget *aFormulario) {
  return aFormulario ? aFormulario->property(PROPRIEDADE_TAG).toInt() : 0;
}

// Climbs from aFilho, itself included, through its parents to the main window, and gives null when
// there is none above it.
TfrmPrincipal *TfrmPrincipal::doLocaliza(QWidget *aFilho) {
  for (QWidget *w = aFilho; w; w = w->parentWidget())
    if (auto *principal = qobject_cast<TfrmPrincipal *>(w)) return principal;
  return nullptr;
}

// Opens a window in a tab, or brings its tab forward when it is already open. An open window is
// recognised by its object name, so a window must carry aNome as its object name to be found
// again.
QWidget *TfrmPrincipal::doAbreFormulario(const QString &aNome, const QString &aLegenda) {
  for (const QPointer<QWidget> &janela : std::as_const(fListaFormularios))
    if (janela && janela->objectName() == aNome) {
      fAbas->setCurrentIndex(Tag(janela));
      return janela;
    }

  // The window is made before its tab, so a failure leaves no empty tab behind.
  auto *pagina = new QWidget();
  pagina->setObjectName(QStringLiteral("tab") + aNome);
  QWidget *janela = nullptr;
  try {
    // The page is the parent from the start, so deleting it after a failure also deletes any child
    // that was already attached.
    janela = TRegistroFormularios::doCriar(aNome, pagina);
  } catch (...) {
    delete pagina;
    throw;
  }
  // A widget created with window flags stays a separate window even when it has a parent; plain
  // widget flags let it sit inside the page.
  if (janela->isWindow()) janela->setWindowFlags(Qt::Widget);
  if (janela->parentWidget() != pagina) janela->setParent(pagina);
  auto *layout = new QVBoxLayout(pagina);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(janela);
  fAbas->addTab(pagina, aLegenda);
  // The size is read before the append. With two windows open the new one gets 3, which is also
  // its tab index because "Principal" is tab 0.
  janela->setProperty(PROPRIEDADE_TAG, int(fListaFormularios.size()) + 1);
  janela->show();
  fListaFormularios.append(janela);
  // A window that destroys itself instead of asking to be removed leaves no empty tab and
  // no gap in the numbering.
  connect(janela, &QObject::destroyed, this, &TfrmPrincipal::doRemoveDestruidos,
          Qt::QueuedConnection);
  fAbas->setCurrentIndex(fAbas->count() - 1);
  return janela;
}

// Takes a window out of the list and its tab out of the tab widget, then renumbers the rest. After
// removing the second of three windows, the third has Tag 2 instead of 3.
void TfrmPrincipal::doRemoveFormulario(const QString &aForm) {
  qsizetype posicao = -1;
  for (qsizetype i = 0; i < fListaFormularios.size(); ++i)
    if (fListaFormularios[i] && fListaFormularios[i]->objectName() == aForm) {
      posicao = i;
      break;
    }
  // An unknown name must not take the "Principal" tab (or another window's) with it.
  if (posicao < 0) return;
  // Taken off the list at once, so when the page is destroyed later and doRemoveDestruidos runs,
  // there is no null entry left for this window.
  fListaFormularios.removeAt(posicao);
  // The page is fetched before removeTab, which takes the tab away but does not delete the page.
  QWidget *pagina = fAbas->widget(int(posicao) + 1);
  fAbas->removeTab(int(posicao) + 1);
  if (pagina) {
    pagina->hide();
    // The caller is usually a button of the window being removed: destroy it once that
    // handler has returned.
    pagina->deleteLater();
  }
  fAbas->setCurrentIndex(fAbas->count() - 1);
  for (qsizetype i = 0; i < fListaFormularios.size(); ++i)
    if (fListaFormularios[i]) fListaFormularios[i]->setProperty(PROPRIEDADE_TAG, int(i) + 1);
}

// Runs from the event loop after a window's destroyed signal, when the guarded pointers to
// destroyed windows have become null. One run removes every such entry, so further queued calls
// find nothing to do.
void TfrmPrincipal::doRemoveDestruidos() {
  bool removeu = false;
  // Goes from the end to the start, so removing an entry does not shift the positions still to be
  // examined, and i + 1 remains the right tab.
  for (qsizetype i = fListaFormularios.size() - 1; i >= 0; --i) {
    if (fListaFormularios[i]) continue;
    fListaFormularios.removeAt(i);
    QWidget *pagina = fAbas->widget(int(i) + 1);
    fAbas->removeTab(int(i) + 1);
    if (pagina) pagina->deleteLater();
    removeu = true;
  }
  // A window closed through doRemoveFormulario also ends up here when its page is deleted.
  // Returning now keeps the user on the current tab instead of jumping to the last one.
  if (!removeu) return;
  fAbas->setCurrentIndex(fAbas->count() - 1);
  for (qsizetype i = 0; i < fListaFormularios.size(); ++i)
    fListaFormularios[i]->setProperty(PROPRIEDADE_TAG, int(i) + 1);
}

// Creates the dialog, runs it and destroys it when it closes. A registered window that is not a
// dialog is destroyed too, and the exception goes up to the caller.
void TfrmPrincipal::doAbreModal(const QString &aNome) {
  std::unique_ptr<QWidget> janela(TRegistroFormularios::doCriar(aNome, this));
  auto *dialogo = qobject_cast<QDialog *>(janela.get());
  if (!dialogo)
    throw EVelarix(QStringLiteral("A janela \"%1\" não pode ser aberta como diálogo.").arg(aNome));
  dialogo->exec();
}

// Calls dmDados() directly, so a missing data module raises an exception; doExecutaItemMenu makes
// this call inside its try block.
bool TfrmPrincipal::IsEmpresaSelecionada() const {
  return dmDados()->fIdEmpresaEmissora != 0;
}

// Carries out one menu item. The company requirement is checked first, then the two items without
// a window, and then the choice between a modal dialog and a tab. Exceptions end in a dialog, so a
// window that fails to open does not end the program.
void TfrmPrincipal::doExecutaItemMenu(const TItemMenu &aItem) {
  try {
    if (aItem.RequerEmpresa && !IsEmpresaSelecionada()) {
      TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ALERTA"),
                                            QStringLiteral("Selecione uma Empresa Emissora !"));
      return;
    }
    if (aItem.Botao == BOTAO_SAIR) {
      close();
      QCoreApplication::quit();
      return;
    }
    if (aItem.Botao == BOTAO_CADASTROS_AUXILIARES) {
      doExibeSubMenu(!fPnlSubMenu->isVisible());
      return;
    }
    if (aItem.LegendaAba.isEmpty()) {
      doAbreModal(aItem.Formulario);
      // The settings window may have changed EXIBE_DASHBOARD, so the first tab is brought up to
      // date at once.
      if (aItem.Formulario == QLatin1String("frmConfiguracao")) doAjustaDashboard();
    } else if (aItem.ParaRelogio) {
      // Those windows load large tables; the clock must not tick into their loading.
      fTimer1Minuto->stop();
      try {
        doAbreFormulario(aItem.Formulario, aItem.LegendaAba);
      } catch (...) {
        fTimer1Minuto->start();
        throw;
      }
      fTimer1Minuto->start();
    } else {
      doAbreFormulario(aItem.Formulario, aItem.LegendaAba);
    }
    // Reached when the window opened without an exception, so after a failure the submenu and the
    // highlighted button stay as they were.
    if (aItem.OcultaSubMenu || aItem.SubMenu) doExibeSubMenu(false);
    if (aItem.Destaca) doDestacaItemMenu(aItem.Botao);
  } catch (const std::exception &e) {
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
  }
}

// Loads Qt's own Brazilian Portuguese texts, such as those of standard buttons, once per process.
// The flag is set after success only, so a later call tries again if the file was not found.
bool TfrmPrincipal::doTraduzComponentes() {
  static bool traduzido = false;
  if (traduzido) return true;
  auto *tradutor = new QTranslator(qApp);
  if (!tradutor->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                      QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete tradutor;
    return false;
  }
  QCoreApplication::installTranslator(tradutor);
  traduzido = true;
  return true;
}

// The loading below belongs to the first show; later shows, such as after being hidden, return
// early.
void TfrmPrincipal::showEvent(QShowEvent *aEvento) {
  QMainWindow::showEvent(aEvento);
  if (fJaExibido) return;
  // Set before the work, because the certificate check may open a dialog, and a show event that
  // arrives meanwhile must not start the loading again.
  fJaExibido = true;
  doTraduzComponentes();
  fListaFormularios.clear();
  if (!fMenuExpandido) doAlternaMenu();
  doAjustaDataHora();
  doAjustaDashboard();
  doCarregaSeletorEmpresa();
  doAlertaValidadeCertificado();
  // The pending-update notice and the computer-clock check follow from the entry sequence
  // once the window is on screen (doAvisoAtualizacao, doVerificaDataComputador).
}

// The submenu is in no layout, so its height has to follow the window here. Resizes may arrive
// before the panel has been built, hence the null test.
void TfrmPrincipal::resizeEvent(QResizeEvent *aEvento) {
  QMainWindow::resizeEvent(aEvento);
  if (fPnlSubMenu && fPnlSubMenu->isVisible()) doPosicionaSubMenu();
}

// Puts a half-transparent black window behind aModal. It is created on first use, kept for later
// dialogs, and destroyed with the main window, its parent.
void TfrmPrincipal::doExibeFundoModal(QWidget *aModal) {
  if (!fFundoModal) {
    fFundoModal = new QWidget(this, Qt::Window | Qt::FramelessWindowHint | Qt::Tool);
    fFundoModal->setObjectName(QStringLiteral("frmFundoModal"));
    fFundoModal->setAttribute(Qt::WA_StyledBackground);
    fFundoModal->setStyleSheet(QStringLiteral("background-color: black;"));
    fFundoModal->setWindowOpacity(OPACIDADE_FUNDO_MODAL / 255.0);
  }
  // The geometry is set each time, because the main window may have moved to another screen since
  // the last dialog.
  QScreen *tela = screen() ? screen() : QGuiApplication::primaryScreen();
  if (tela) fFundoModal->setGeometry(tela->geometry());
  fFundoModal->show();
  // The dialog is raised after the backdrop is shown; in the reverse order the backdrop would
  // cover it.
  aModal->raise();
  aModal->activateWindow();
}

// Hides the backdrop once no modal window is visible. When an alert opened from a dialog closes,
// the dialog is still visible and the backdrop stays; it goes when the dialog closes too.
void TfrmPrincipal::doAvaliaFundoModal() {
  if (!fFundoModal || !fFundoModal->isVisible()) return;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w != fFundoModal && w->isVisible() && w->isModal()) return;
  fFundoModal->hide();
}

// Receives the events of the whole application, so it filters by event type and then by object.
// Returning true stops an event from reaching its target.
bool TfrmPrincipal::eventFilter(QObject *aObjeto, QEvent *aEvento) {
  const QEvent::Type tipo = aEvento->type();
  if ((tipo == QEvent::Show || tipo == QEvent::Hide) && aObjeto->isWidgetType()) {
    auto *w = static_cast<QWidget *>(aObjeto);
    // The backdrop and the main window are left out, so showing the backdrop does not lead to
    // showing it again. The event itself is passed on in either case.
    if (w->isWindow() && w != fFundoModal && w != this && w->isModal()) {
      if (tipo == QEvent::Show)
        doExibeFundoModal(w);
      else
        doAvaliaFundoModal();
    }
    return false;
  }
  if (aObjeto == fAbas && tipo == QEvent::Enter) {
    if (fPnlSubMenu->isVisible()) doExibeSubMenu(false);
    return false;
  }
  const bool eventoMouse = tipo == QEvent::MouseButtonPress || tipo == QEvent::MouseMove ||
                           tipo == QEvent::MouseButtonRelease;
  if (eventoMouse && (aObjeto == fPnlCabecalho || aObjeto == fLblEmpresa || aObjeto == fLblHora ||
                      aObjeto == fLblData || aObjeto == fImgFechar)) {
    auto *m = static_cast<QMouseEvent *>(aEvento);
    switch (tipo) {
    case QEvent::MouseButtonPress:
      if (m->button() != Qt::LeftButton) break;
      fPressionado = aObjeto;
      fArrastando = false;
      fPontoPressao = m->globalPosition().toPoint();
      // Distance from the window's corner to the pointer. With the window at (300, 100) and a
      // press at (500, 120) it is (200, 20), so moving the pointer to (560, 150) puts the window
      // at (360, 130).
      fPontoArraste = fPontoPressao - frameGeometry().topLeft();
      return true;
    case QEvent::MouseMove:
      if (fPressionado != aObjeto || !(m->buttons() & Qt::LeftButton)) break;
      // Below the system's drag distance the movement is swallowed but still counts as a click, so
      // a slight shake of the hand on the close image does not turn into a drag.
      if (!fArrastando && (m->globalPosition().toPoint() - fPontoPressao).manhattanLength() <
                              QApplication::startDragDistance())
        return true;
      if (!fArrastando) {
        fArrastando = true;
        if (isMaximized()) break;
        // The window system takes over the move where it can, and the release may then not arrive
        // here, so the press is forgotten at once. Where it cannot, the code goes on to move the
        // window itself.
        if (windowHandle() && windowHandle()->startSystemMove()) {
          fPressionado = nullptr;
          return true;
        }
      }
      if (!isMaximized()) move(m->globalPosition().toPoint() - fPontoArraste);
      return true;
    case QEvent::MouseButtonRelease: {
      // A click needs press and release on the same object with no drag between them. The value is
      // worked out before the two fields are reset, and they are reset whichever button was
      // released.
      const bool clique = fPressionado == aObjeto && !fArrastando;
      fPressionado = nullptr;
      fArrastando = false;
      // Only this window's own close image ends the program: the close images of
      // dialogs and other windows (same object name) close their own window.
      if (clique && aObjeto == fImgFechar && m->button() == Qt::LeftButton) {
        close();
        QCoreApplication::quit();
        return true;
      }
      break;
    }
    default:
      break;
    }
  }
  return QMainWindow::eventFilter(aObjeto, aEvento);
}
