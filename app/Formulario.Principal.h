// TfrmPrincipal: the borderless main window. A side menu (wide or narrow) opens the list
// windows of the other subsystems in tabs of the work area, one instance per component
// name, and the settings and accountant windows modally; the first tab, "Principal", holds
// the dashboard area. Windows are found through TRegistroFormularios, so an entry whose
// window is not part of this build is not shown. A dark backdrop covers the screen behind
// every modal window while it is open.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QTime>

class QComboBox;
class QLabel;
class QTabWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QWidget;

// One entry of the side menu or of its "CADASTROS AUXILIARES" sub-menu.
struct TItemMenu {
  QString Botao;      // component name of the button
  QString Texto;      // caption
  QString Icone;      // glyph drawn as the button's icon
  QString Formulario; // component name of the window it opens (empty: none)
  QString LegendaAba; // caption of the tab (empty: the window opens modally)
  bool RequerEmpresa = false;
  bool SubMenu = false;       // the entry lives in the sub-menu
  bool OcultaSubMenu = false; // hide the sub-menu afterwards
  bool Destaca = false;       // highlight the entry afterwards
  bool ParaRelogio = false;   // stop the one-minute timer while the window opens
};

class TfrmPrincipal : public QMainWindow {
  Q_OBJECT
public:
  static constexpr int LARGURA_MENU_EXPANDIDO = 258;
  static constexpr int LARGURA_MENU_RECOLHIDO = 65;
  static constexpr int OPACIDADE_FUNDO_MODAL = 180;

  explicit TfrmPrincipal(QWidget *aPai = nullptr);
  ~TfrmPrincipal() override;

  static const QList<TItemMenu> &doItensMenu();
  // The main window that hosts aFilho (walking up its owners), or nullptr.
  static TfrmPrincipal *doLocaliza(QWidget *aFilho);

  // Opens (or activates) the tabbed window aNome with the tab caption aLegenda.
  QWidget *doAbreFormulario(const QString &aNome, const QString &aLegenda);
  // Called by the close button of a hosted window with its component name (invokable:
  // the list window bases below the program find it by name).
  Q_INVOKABLE void doRemoveFormulario(const QString &aForm);
  void doAjustaDataHora();
  void doAlternaMenu();
  void doExibeSubMenu(bool aExibe);
  void doDestacaItemMenu(const QString &aBotao);
  // Shows the entries whose windows are registered.
  void doAtualizaMenu();
  // Runs a menu entry as a click on its button does.
  void doExecutaItemMenu(const TItemMenu &aItem);

  const QList<QPointer<QWidget>> &ListaFormularios() const { return fListaFormularios; }
  bool IsMenuExpandido() const { return fMenuExpandido; }
  QTabWidget *pgcPrincipal() const { return fAbas; }
  QWidget *pnlEmpresa() const { return fPnlEmpresa; }
  QWidget *pnlDashboard() const { return fPnlDashboard; }
  QTimer *tmr1Minuto() const { return fTimer1Minuto; }
  // The clock labels' own timer, re-armed for the next turn of the minute.
  QTimer *tmrRelogio() const { return fTimerRelogio; }
  static int MsAteProximoMinuto(const QTime &aAgora);
  QWidget *FundoModal() const { return fFundoModal; }

  // The tab index a hosted window carries (list position + 1).
  static int Tag(const QWidget *aFormulario);

  // Start-up information (Formulario.Principal.Inicio.cpp): the invoice counters of the
  // selected company, the certificate-expiry label, the pending-update notice with the
  // version label, the computer-clock check and the company selector's choice.
  void doAjustaDashboard();
  void doAlertaValidadeCertificado();
  void doAvisoAtualizacao();
  void doVerificaDataComputador();
  void doSelecionaEmpresa(int aIdEmpresa);
  // Refills the company selector from cdsEmissores and shows the selected company.
  void doCarregaSeletorEmpresa();
  QComboBox *cbxEmpresa() const { return fCbxEmpresa; }
  QLabel *lblCertificado() const { return fLblCertificado; }
  QLabel *lblVersao() const { return fLblVersao; }
  // "CONTINGÊNCIA SVC-AN desde ..." while the selected company issues through an SVC; hidden
  // in normal emission. Refreshed with the dashboard, which in contingency also asks the
  // state's status service when the set interval has passed.
  QLabel *lblContingencia() const { return fLblContingencia; }
  void doAtualizaContingencia(bool aVerificarRetorno);
  // Opens the update centre window (automatic mode: no search link, no force box) after
  // it has searched for updates.
  void doAbreCentralAtualizacao(bool aAutomatica);

  // Loads Qt's own Portuguese texts once per process; true when they are installed.
  static bool doTraduzComponentes();

protected:
  void showEvent(QShowEvent *aEvento) override;
  bool eventFilter(QObject *aObjeto, QEvent *aEvento) override;
  void resizeEvent(QResizeEvent *aEvento) override;

private:
  void doMontaMenu();
  void doMontaCabecalho(QVBoxLayout *aLayout);
  void doMontaSubMenu(QWidget *aFundo);
  void doPosicionaSubMenu();
  void doAbreModal(const QString &aNome);
  void doRemoveDestruidos();
  void doExibeFundoModal(QWidget *aModal);
  void doAvaliaFundoModal();
  bool IsEmpresaSelecionada() const;
  QToolButton *doCriaBotao(const TItemMenu &aItem, QWidget *aPai);
  void tmr1MinutoTimer();
  void doMontaPainelInicio();

  // Hosted windows in the order their tabs were created.
  QList<QPointer<QWidget>> fListaFormularios;
  bool fMenuExpandido = true;
  bool fJaExibido = false;

  QWidget *fPnlMenu = nullptr;
  QVBoxLayout *fLayoutMenu = nullptr;
  QLabel *fLblLogo = nullptr;
  QWidget *fPnlSubMenu = nullptr;
  QWidget *fPnlCabecalho = nullptr;
  QWidget *fPnlEmpresa = nullptr;
  QLabel *fLblEmpresa = nullptr;
  QLabel *fLblHora = nullptr;
  QLabel *fLblData = nullptr;
  QWidget *fImgFechar = nullptr;
  QTabWidget *fAbas = nullptr;
  QWidget *fPnlDashboard = nullptr;
  QTimer *fTimer1Minuto = nullptr;
  QTimer *fTimerRelogio = nullptr;
  QComboBox *fCbxEmpresa = nullptr;
  QLabel *fLblCertificado = nullptr;
  QLabel *fLblVersao = nullptr;
  QLabel *fLblContingencia = nullptr;
  QLabel *fLblAutorizadas = nullptr;
  QLabel *fLblCanceladas = nullptr;
  QLabel *fLblDigitacao = nullptr;
  QLabel *fLblInutilizacoes = nullptr;
  QLabel *fLblPrimeiroPasso = nullptr;
  QPointer<QWidget> fFundoModal;
  QList<QToolButton *> fBotoes;

  // Dragging the borderless window from the header.
  QPoint fPontoArraste;
  QPoint fPontoPressao;
  bool fArrastando = false;
  QObject *fPressionado = nullptr;
};
