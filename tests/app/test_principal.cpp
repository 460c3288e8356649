#include "tests/widgets/AmbienteQt.h"

#include "core/Helper.Excecao.h"
#include "widgets/DataModule.Principal.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "app/Formulario.Principal.h"
#include "widgets/Formulario.Registro.h"
#include "db/Conexao.Qt.h"
#include "db/DataModule.Dados.h"

#include <QDate>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// A hosted list window as the other subsystems make them: its close button asks the main
// window to remove it by its component name.
class TJanelaTeste : public QWidget {
public:
  // No object name is set here. The name the click handler passes on is read at click time, after
  // the main window has opened the form.
  explicit TJanelaTeste(QWidget *aDono) : QWidget(aDono) {
    auto *fechar = new QPushButton(QStringLiteral("Fechar"), this);
    fechar->setObjectName(QStringLiteral("btnFechar"));
    (new QVBoxLayout(this))->addWidget(fechar);
    connect(fechar, &QPushButton::clicked, this,
            [this] { TfrmPrincipal::doLocaliza(this)->doRemoveFormulario(objectName()); });
  }
};

// Each test gets a fresh main window and a registry filled from the menu table, so the order in
// which tests run does not matter.
class PrincipalTest : public ::testing::Test {
protected:
  void SetUp() override {
    TfrmWindowsAlert::doLimpaGanchos();
    TfrmWindowsAlert::doLimpaHistorico();
    // The data module is created without a connection, and company 0 stands for "none selected".
    // Tests that need a company set the field themselves.
    TdmDados::doCria(nullptr)->fIdEmpresaEmissora = 0;
    // Entries with a window name but no tab caption are the modal ones. They stay unregistered
    // here, so a test that uses one registers it itself.
    for (const TItemMenu &item : TfrmPrincipal::doItensMenu())
      if (!item.Formulario.isEmpty() && !item.LegendaAba.isEmpty())
        doRegistraJanela(item.Formulario);
    // Built after the registrations, because the menu shows only entries whose window is
    // registered.
    fPrincipal = std::make_unique<TfrmPrincipal>();
    fPrincipal->resize(1366, 768);
    fPrincipal->show();
  }
  void TearDown() override {
    // The window goes first, while the registry and the data module it uses still exist.
    fPrincipal.reset();
    for (const QString &nome : TRegistroFormularios::doNomes())
      TRegistroFormularios::doRemover(nome);
    // Hooks set by a test may refer to its local variables, which are gone by now, so they must
    // not survive into the next test.
    TfrmWindowsAlert::doLimpaGanchos();
    TdmDados::doLibera();
  }

  static void doRegistraJanela(const QString &aNome) {
    TRegistroFormularios::doRegistrar(aNome,
                                      [](QWidget *aDono) { return new TJanelaTeste(aDono); });
  }
  // click() also works on a button that is not on screen, so sub-menu entries can be chosen
  // without opening the sub-menu. A missing button ends only this helper: the failure is recorded
  // and the calling test goes on.
  void doClica(const QString &aBotao) {
    auto *botao = fPrincipal->findChild<QToolButton *>(aBotao);
    ASSERT_NE(botao, nullptr) << aBotao.toStdString();
    botao->click();
  }
  QTabWidget *Abas() const { return fPrincipal->pgcPrincipal(); }
  // Captions from left to right, including the fixed "Principal" tab at index 0.
  QStringList LegendasAbas() const {
    QStringList legendas;
    for (int i = 0; i < Abas()->count(); ++i)
      legendas << Abas()->tabText(i);
    return legendas;
  }
  // Names of the hosted windows only. The fixed "Principal" tab has no entry in this list.
  QStringList Nomes() const {
    QStringList nomes;
    for (const auto &janela : fPrincipal->ListaFormularios())
      nomes << janela->objectName();
    return nomes;
  }
  // Returns null when no hosted window has that name. Tests that use the result directly must have
  // opened the window first.
  QWidget *Janela(const QString &aNome) const {
    for (const auto &janela : fPrincipal->ListaFormularios())
      if (janela->objectName() == aNome) return janela;
    return nullptr;
  }

  std::unique_ptr<TfrmPrincipal> fPrincipal;
};

TEST_F(PrincipalTest, MenuEntryOpensOneTabPerWindowName) {
  EXPECT_EQ(LegendasAbas(), QStringList({"Principal"}));
  doClica("btnEmissores");
  doClica("btnTransportadoras");
  // The second click on the same entry must go back to the existing tab: three clicks give two
  // windows, and the current index returns from 2 to 1.
  doClica("btnEmissores");
  EXPECT_EQ(LegendasAbas(), QStringList({"Principal", "Emissores", "Transportadora"}));
  EXPECT_EQ(Nomes(), QStringList({"frmEmissoresConsulta", "frmTransportadoraConsulta"}));
  EXPECT_EQ(Abas()->currentIndex(), 1);
  // Tag holds the index of the window's tab. "Principal" is 0, so the first opened window has 1
  // and the second 2.
  EXPECT_EQ(TfrmPrincipal::Tag(Janela("frmEmissoresConsulta")), 1);
  EXPECT_EQ(TfrmPrincipal::Tag(Janela("frmTransportadoraConsulta")), 2);
  EXPECT_TRUE(Janela("frmEmissoresConsulta")->isVisible());
  EXPECT_EQ(TfrmPrincipal::doLocaliza(Janela("frmEmissoresConsulta")), fPrincipal.get());
}

TEST_F(PrincipalTest, ClosingAMiddleTabRenumbersTheLaterOnes) {
  doClica("btnEmissores");
  doClica("btnTransportadoras");
  doClica("btnCfop");
  doClica("btnUnidadeMedida");
  // QPointer turns null when the widget is destroyed, which is how the test sees that closing
  // really deletes the window.
  QPointer<QWidget> transportadora = Janela("frmTransportadoraConsulta");

  // Through the window's own close button, as the list windows do it.
  transportadora->findChild<QPushButton *>("btnFechar")->click();
  // No event loop is running here, so the deferred deletion has to be delivered by hand before the
  // pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(transportadora.isNull());
  EXPECT_EQ(LegendasAbas(), QStringList({"Principal", "Emissores", "CFOP", "Unidade de Medida"}));
  // The last tab was current at index 4. Removing index 2 moves it to 3, and it must stay the
  // current one.
  EXPECT_EQ(Abas()->currentIndex(), 3);
  EXPECT_EQ(TfrmPrincipal::Tag(Janela("frmCfopConsulta")), 2);
  EXPECT_EQ(TfrmPrincipal::Tag(Janela("frmUnidadeMedidaConsulta")), 3);

  // CFOP moved from 3 to 2. Had its Tag kept the old 3, this click would bring up "Unidade de
  // Medida" instead.
  doClica("btnCfop");
  EXPECT_EQ(Abas()->currentIndex(), 2);
  // Looks inside the page as well, since a correct index alone would not show that the right
  // window is on it.
  EXPECT_EQ(Abas()->currentWidget()->findChild<QWidget *>("frmCfopConsulta"),
            Janela("frmCfopConsulta"));

  // Choosing a closed window again makes a new tab at the end.
  doClica("btnTransportadoras");
  EXPECT_EQ(LegendasAbas(),
            QStringList({"Principal", "Emissores", "CFOP", "Unidade de Medida", "Transportadora"}));
  EXPECT_EQ(TfrmPrincipal::Tag(Janela("frmTransportadoraConsulta")), 4);
  EXPECT_EQ(Abas()->currentIndex(), 4);
}

TEST_F(PrincipalTest, WindowThatDestroysItselfLeavesNoEmptyTab) {
  doClica("btnEmissores");
  doClica("btnCfop");
  doClica("btnUnidadeMedida");
  // The window goes away without a call to doRemoveFormulario, so the main window has to notice
  // the destruction itself and drop the tab.
  Janela("frmCfopConsulta")->deleteLater();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Lets anything queued during the destruction run before the tabs are counted.
  QCoreApplication::processEvents();
  EXPECT_EQ(LegendasAbas(), QStringList({"Principal", "Emissores", "Unidade de Medida"}));
  EXPECT_EQ(TfrmPrincipal::Tag(Janela("frmUnidadeMedidaConsulta")), 2);
  // The renumbered Tag must lead to the moved tab: "Unidade de Medida" went from 3 to 2 when CFOP
  // left.
  doClica("btnUnidadeMedida");
  EXPECT_EQ(Abas()->currentIndex(), 2);
}

TEST_F(PrincipalTest, RemovingAnUnknownNameLeavesEveryTab) {
  doClica("btnEmissores");
  // A name that matches no hosted window must be a no-op, not remove the current or the last tab.
  fPrincipal->doRemoveFormulario("frmNaoExiste");
  EXPECT_EQ(LegendasAbas(), QStringList({"Principal", "Emissores"}));
}

TEST_F(PrincipalTest, EntriesNeedingACompanyRefuseWithoutOne) {
  // This entry is modal, so SetUp did not register it. The menu was already built, hence the
  // refresh.
  doRegistraJanela("frmNfeEmailContador");
  fPrincipal->doAtualizaMenu();
  for (const char *botao : {"btnClientes", "btnProdutos", "btnEmitirNfe", "btnEmailContador"}) {
    SCOPED_TRACE(botao);
    // Clearing on each pass makes the expected size of 1 count this button's alert alone.
    TfrmWindowsAlert::doLimpaHistorico();
    // The answer must be in place before the click, because the alert is raised and answered
    // inside it.
    TfrmWindowsAlert::doDefineProximaResposta(mrYes);
    doClica(botao);
    ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
    const TAlertaExibido &alerta = TfrmWindowsAlert::doHistorico().first();
    EXPECT_EQ(alerta.Tipo, tmDanger);
    EXPECT_EQ(alerta.Titulo, "ALERTA");
    EXPECT_EQ(alerta.Mensagem, "Selecione uma Empresa Emissora !");
  }
  EXPECT_EQ(LegendasAbas(), QStringList({"Principal"}));

  // The last refusal of the loop is still in the history and would spoil the check that these two
  // entries raise none.
  TfrmWindowsAlert::doLimpaHistorico();
  doClica("btnEmissores");
  doClica("btnTransportadoras");
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty());
  EXPECT_EQ(LegendasAbas(), QStringList({"Principal", "Emissores", "Transportadora"}));
}

TEST_F(PrincipalTest, EntriesNeedingACompanyOpenOnceOneIsSelected) {
  doRegistraJanela("frmNfeEmailContador");
  fPrincipal->doAtualizaMenu();
  // Set after the window was built: the entries look at the company when they are clicked, not
  // when the menu is made.
  dmDados()->fIdEmpresaEmissora = 3;
  doClica("btnClientes");
  doClica("btnProdutos");
  doClica("btnEmitirNfe");
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico().isEmpty());
  EXPECT_EQ(LegendasAbas(),
            QStringList({"Principal", "Clientes", "Produtos", "Nota Fiscal Eletrônica"}));

  // A window registered for a modal entry that is not a dialog is refused, not hosted.
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  doClica("btnEmailContador");
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Titulo, "ERRO");
  EXPECT_EQ(LegendasAbas().size(), 4);
}

TEST_F(PrincipalTest, OnlyEntriesWithARegisteredWindowAreShown) {
  // SetUp has already built a window with a full registry, so it is replaced by one that starts
  // with an empty registry.
  fPrincipal.reset();
  for (const QString &nome : TRegistroFormularios::doNomes())
    TRegistroFormularios::doRemover(nome);
  fPrincipal = std::make_unique<TfrmPrincipal>();
  fPrincipal->show();
  // isVisible() is true only when the parents are visible too. That is why the window is shown
  // first and the sub-menu is opened before its entries are checked.
  auto visivel = [this](const char *aBotao) {
    return fPrincipal->findChild<QToolButton *>(aBotao)->isVisible();
  };
  EXPECT_FALSE(visivel("btnEmissores"));
  EXPECT_FALSE(visivel("btnConfiguracoes"));
  // A group button has no window of its own and is hidden while none of its entries has one.
  // Registering CFOP alone brings it back.
  EXPECT_FALSE(visivel("btnCadastrosAuxiliares"));
  // Leaving the program needs no registered window, so this entry stays.
  EXPECT_TRUE(visivel("btnSair"));

  doRegistraJanela("frmCfopConsulta");
  fPrincipal->doAtualizaMenu();
  EXPECT_TRUE(visivel("btnCadastrosAuxiliares"));
  doClica("btnCadastrosAuxiliares");
  EXPECT_TRUE(visivel("btnCfop"));
  EXPECT_FALSE(visivel("btnTabelaIbpt"));
}

TEST_F(PrincipalTest, EntriesHighlightAndHideTheSubMenuAsListed) {
  QWidget *subMenu = fPrincipal->findChild<QWidget *>("pnlSubMenu");
  // Collects the names of the highlighted buttons. A button without the property counts as not
  // highlighted, and a list of one name also proves that the previous highlight was removed.
  auto destacados = [this] {
    QStringList nomes;
    for (auto *botao : fPrincipal->findChildren<QToolButton *>())
      if (botao->property("destacado").toBool()) nomes << botao->objectName();
    return nomes;
  };

  doClica("btnCadastrosAuxiliares");
  EXPECT_TRUE(subMenu->isVisible());
  doClica("btnEmissores"); // does not touch the sub-menu
  EXPECT_TRUE(subMenu->isVisible());
  EXPECT_EQ(destacados(), QStringList({"btnEmissores"}));
  doClica("btnTransportadoras");
  EXPECT_FALSE(subMenu->isVisible());
  EXPECT_EQ(destacados(), QStringList({"btnTransportadoras"}));

  doClica("btnCadastrosAuxiliares");
  // This entry closes the sub-menu but does not take the highlight, which stays on the entry
  // chosen before.
  doClica("btnNaturezaOperacao");
  EXPECT_FALSE(subMenu->isVisible());
  EXPECT_EQ(destacados(), QStringList({"btnTransportadoras"}));

  doClica("btnCadastrosAuxiliares");
  // Stands for the mouse moving onto the tab area. sendEvent delivers at once, so the sub-menu is
  // already hidden on the next line.
  QEvent entrada(QEvent::Enter);
  QApplication::sendEvent(Abas(), &entrada);
  EXPECT_FALSE(subMenu->isVisible());
  doClica("btnCadastrosAuxiliares");
  fPrincipal->findChild<QToolButton *>("imgFecharSubMenu")->click();
  EXPECT_FALSE(subMenu->isVisible());
}

TEST_F(PrincipalTest, HeaderDragsTheWindowAndAPlainClickOnTheCloseImageCloses) {
  fPrincipal->move(100, 100);
  const QPoint antes = fPrincipal->pos();
  auto *hora = fPrincipal->findChild<QLabel *>("lblHora");
  // Pressed at (5,5) and moved to (65,45), the window must follow by the difference, (60,40). The
  // drag starts on a label, so the header's children have to pass it on.
  QTest::mousePress(hora, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(hora, QPoint(65, 45));
  QTest::mouseRelease(hora, Qt::LeftButton, {}, QPoint(65, 45));
  EXPECT_EQ(fPrincipal->pos(), antes + QPoint(60, 40));
  EXPECT_TRUE(fPrincipal->isVisible());

  QTest::mouseClick(fPrincipal->findChild<QToolButton *>("imgFechar"), Qt::LeftButton);
  EXPECT_FALSE(fPrincipal->isVisible());
}

TEST_F(PrincipalTest, ACloseImageOfAnotherWindowClosesOnlyThatWindow) {
  // Settings, register edit windows and the validator name their close image the same way.
  QDialog dialogo(fPrincipal.get());
  // The dialog is a child of the main window, so a close rule that went by the object name alone
  // would close both.
  auto *fechar = new QToolButton(&dialogo);
  fechar->setObjectName(QStringLiteral("imgFechar"));
  QObject::connect(fechar, &QToolButton::clicked, &dialogo, &QDialog::reject);
  dialogo.show();
  ASSERT_TRUE(dialogo.isVisible());
  QTest::mouseClick(fechar, Qt::LeftButton);
  EXPECT_FALSE(dialogo.isVisible());
  EXPECT_EQ(dialogo.result(), QDialog::Rejected);
  EXPECT_TRUE(fPrincipal->isVisible());
}

TEST_F(PrincipalTest, MenuImageTogglesWideAndNarrow) {
  QWidget *menu = fPrincipal->findChild<QWidget *>("pnlMenu");
  EXPECT_TRUE(fPrincipal->IsMenuExpandido());
  EXPECT_EQ(menu->width(), TfrmPrincipal::LARGURA_MENU_EXPANDIDO);
  // Starts wide; the first click narrows the menu and leaves only icons on the buttons, the second
  // restores the width.
  fPrincipal->findChild<QToolButton *>("imgMenu")->click();
  EXPECT_FALSE(fPrincipal->IsMenuExpandido());
  EXPECT_EQ(menu->width(), TfrmPrincipal::LARGURA_MENU_RECOLHIDO);
  EXPECT_EQ(fPrincipal->findChild<QToolButton *>("btnEmissores")->toolButtonStyle(),
            Qt::ToolButtonIconOnly);
  fPrincipal->findChild<QToolButton *>("imgMenu")->click();
  EXPECT_EQ(menu->width(), TfrmPrincipal::LARGURA_MENU_EXPANDIDO);
}

TEST_F(PrincipalTest, OpeningErrorIsReportedAndTheClockRestarts) {
  // The return type is spelled out because the body only throws, and the lambda would otherwise be
  // deduced to return void.
  TRegistroFormularios::doRegistrar("frmIbptConsulta", [](QWidget *) -> QWidget * {
    throw EVelarix("[ERRO AO CONSULTAR IBPT] tabela vazia");
  });
  // Starts as true, so a false afterwards proves that the factory ran and that the timer was
  // stopped at that moment.
  bool relogioDuranteAbertura = true;
  TRegistroFormularios::doRegistrar("frmCstCClassTribConsulta", [&](QWidget *aDono) {
    relogioDuranteAbertura = fPrincipal->tmr1Minuto()->isActive();
    return new TJanelaTeste(aDono);
  });

  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  doClica("btnTabelaIbpt");
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Titulo, "ERRO");
  EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Mensagem, "[ERRO AO CONSULTAR IBPT] tabela vazia");
  EXPECT_EQ(LegendasAbas(), QStringList({"Principal"}));
  // The timer is stopped while a window opens and must run again even when the factory throws, or
  // the clock work would end with the first error.
  EXPECT_TRUE(fPrincipal->tmr1Minuto()->isActive());
  EXPECT_EQ(fPrincipal->tmr1Minuto()->interval(), 60000);

  doClica("btnCstCClassTrib");
  EXPECT_FALSE(relogioDuranteAbertura);
  EXPECT_TRUE(fPrincipal->tmr1Minuto()->isActive());
  EXPECT_EQ(LegendasAbas(), QStringList({"Principal", "CST / CClassTrib"}));
}

TEST_F(PrincipalTest, DarkBackdropCoversTheScreenWhileAModalWindowIsOpen) {
  bool fundoVisivel = false;
  double opacidade = 0;
  QPointer<QDialog> aberto;
  TRegistroFormularios::doRegistrar("frmConfiguracao", [&](QWidget *aDono) {
    auto *dialogo = new QDialog(aDono);
    aberto = dialogo;
    // The click blocks while the dialog runs its own event loop. The zero timer fires inside that
    // loop, samples the backdrop and closes the dialog, which lets the click return.
    QTimer::singleShot(0, dialogo, [&, dialogo] {
      QWidget *fundo = fPrincipal->FundoModal();
      fundoVisivel = fundo && fundo->isVisible();
      opacidade = fundo ? fundo->windowOpacity() : 0;
      dialogo->accept();
    });
    return dialogo;
  });
  fPrincipal->doAtualizaMenu();
  doClica("btnConfiguracoes");
  EXPECT_TRUE(fundoVisivel);
  // 180 of 255 is about 0.706; the tolerance allows for rounding of the opacity.
  EXPECT_NEAR(opacidade, 180 / 255.0, 0.01);
  EXPECT_FALSE(fPrincipal->FundoModal()->isVisible());
  EXPECT_TRUE(aberto.isNull()) << "the modal window is destroyed when it closes";

  // The alert dialog is modal too.
  bool fundoNoAlerta = false;
  // The hook runs while the alert is open and must end it with done().
  TfrmWindowsAlert::doDefineGanchoExibicao([&](TfrmWindowsAlert &dlg) {
    fundoNoAlerta = fPrincipal->FundoModal()->isVisible();
    dlg.done(mrOk);
  });
  TfrmWindowsAlert::doExibeDialogInformation("AVISO", "texto");
  EXPECT_TRUE(fundoNoAlerta);
  EXPECT_FALSE(fPrincipal->FundoModal()->isVisible());
}

TEST_F(PrincipalTest, FirstShowSetsTheClockAndQtTextsInPortuguese) {
  const QString hora = fPrincipal->findChild<QLabel *>("lblHora")->text();
  const QString data = fPrincipal->findChild<QLabel *>("lblData")->text();
  EXPECT_TRUE(QRegularExpression("^\\d{2}:\\d{2}$").match(hora).hasMatch()) << hora.toStdString();
  EXPECT_EQ(data, QDate::currentDate().toString("dd/MM/yyyy"));
  // Qt's own button texts come from a translator, so this shows that one for Portuguese is in
  // place.
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancelar");

  // The clock's own timer waits for the turn of the computer's minute.
  QTimer *relogio = fPrincipal->tmrRelogio();
  ASSERT_NE(relogio, nullptr);
  EXPECT_TRUE(relogio->isActive());
  EXPECT_TRUE(relogio->isSingleShot());
  // The longest wait is a full minute plus the 50 ms margin.
  EXPECT_LE(relogio->remainingTime(), 60050);
  // The wait is what is left of the minute plus 50 ms, so that the timer fires just after the
  // turn: at 30.500 s, 60000 - 30500 + 50 = 29550.
  const struct {
    const char *Nome;
    QTime Agora;
    int Esperado;
  } casos[] = {{"no início do minuto", QTime(12, 0, 0, 0), 60050},
               {"no meio", QTime(12, 0, 30, 500), 29550},
               {"quase virando", QTime(12, 0, 59, 900), 150}};
  for (const auto &c : casos)
    EXPECT_EQ(TfrmPrincipal::MsAteProximoMinuto(c.Agora), c.Esperado) << c.Nome;
}

// Creating the general service object runs the database upgrade; its failure is shown and
// start-up goes on.
TEST(TdmTest, CreationRunsTheUpgradeAndReportsItsError) {
  // This test has no fixture, so it clears the shared alert state itself.
  TfrmWindowsAlert::doLimpaGanchos();
  TfrmWindowsAlert::doLimpaHistorico();
  // The process id in the name keeps test programs running at the same time off each other's file.
  const QString arquivo = QDir::temp().filePath(
      QStringLiteral("velarix-tdm-%1.sqlite").arg(QCoreApplication::applicationPid()));
  QFile::remove(arquivo);
  // A database file that does not exist: the first column check fails.
  TdmDados::doCria(TConexaoQt::New(TTipoBanco::tbSQLite)->DataBase(arquivo));
  TfrmWindowsAlert::doDefineProximaResposta(mrOk);
  Tdm &modulo = Tdm::doCria();
  EXPECT_FALSE(modulo.FIsPossuiAtualizacao);
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Tipo, tmDanger);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Titulo, "ERRO AO ATUALIZAR BANCO !");
  // The message must name the database file, so that the user can tell which one failed.
  EXPECT_TRUE(TfrmWindowsAlert::doHistorico()[0].Mensagem.contains(arquivo))
      << TfrmWindowsAlert::doHistorico()[0].Mensagem.toStdString();
  EXPECT_EQ(&dm(), &modulo);

  // Only the first creation runs the upgrade.
  Tdm::doCria();
  // Still the one alert from the first creation; a second upgrade run would have added another.
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  Tdm::doLibera();
  // After the release, access must throw instead of handing out a reference to a destroyed object.
  EXPECT_THROW(dm(), EVelarix);
  TdmDados::doLibera();
  QFile::remove(arquivo);
}

} // namespace
