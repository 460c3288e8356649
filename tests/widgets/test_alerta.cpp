/*
 * Opens real alert dialogs and the wait window and checks what an operator would see and what the
 * caller gets back. Most alert tests install an action through doDefineGanchoExibicao. The dialog
 * runs that action once it is shown, the action presses keys or reads child widgets and then
 * closes it, and doExibeDialog returns the result. Other tests queue an answer with
 * doDefineProximaResposta, or give none, and read what doHistorico recorded. Hook, queued answers,
 * history and last instance are reached through static calls and would leak from one test to the
 * next, so the fixture resets them around each test.
 */
#include "tests/widgets/AmbienteQt.h"

#include "core/Helper.Excecao.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Sistema.Formulario.Aguarde.h"

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace {

// History is cleared before a test and not after it, so tests can compare absolute sizes such as 1
// or 2. Hooks are cleared at both ends, which also covers a test that leaves one installed.
class AlertaTest : public ::testing::Test {
protected:
  void SetUp() override {
    TfrmWindowsAlert::doLimpaGanchos();
    TfrmWindowsAlert::doLimpaHistorico();
  }
  void TearDown() override { TfrmWindowsAlert::doLimpaGanchos(); }

  // Shows a real dialog and runs aAcao on it once it is on screen.
  static int doExibeComAcao(TipoMensagem aTipo, const QString &aMensagem,
                            std::function<void(TfrmWindowsAlert &)> aAcao, int aMs = 0) {
    // The hook has to be in place before doExibeDialog, because that call returns only after the
    // dialog has closed. An action that leaves the dialog open would therefore block the test.
    TfrmWindowsAlert::doDefineGanchoExibicao(std::move(aAcao));
    // aMs is counted in timer ticks, not milliseconds: 20 shows 19 after the first tick. The
    // default 0 is used by the tests that need no countdown.
    const int resultado = TfrmWindowsAlert::doExibeDialog(aTipo, "TITULO", aMs, aMensagem);
    // Without this, a later alert in the same test would run the old action again.
    TfrmWindowsAlert::doDefineGanchoExibicao(nullptr);
    return resultado;
  }
};

// One row: the keys in Teclas are pressed in order on a single dialog of kind Tipo, and Esperado
// is the result that must come back.
struct TCasoTeclas {
  const char *Nome;
  TipoMensagem Tipo;
  QList<QPair<Qt::Key, Qt::KeyboardModifiers>> Teclas;
  bool NaAreaDaMensagem; // keys reach the message area first
  int Esperado;
};

class AlertaTeclasTest : public AlertaTest, public ::testing::WithParamInterface<TCasoTeclas> {};

TEST_P(AlertaTeclasTest, AnswersByKey) {
  const TCasoTeclas &caso = GetParam();
  const int resultado = doExibeComAcao(caso.Tipo, "Confirma?", [&](TfrmWindowsAlert &dlg) {
    QWidget *alvo = &dlg;
    // Widgets are found by object name, so renaming memMensagem makes findChild return null here.
    // The row that uses this path expects the same mrNo as DireitaEnter, which proves that the
    // text area does not swallow the arrow or Enter.
    if (caso.NaAreaDaMensagem) alvo = dlg.findChild<QTextEdit *>("memMensagem")->viewport();
    for (const auto &[tecla, mods] : caso.Teclas)
      if (dlg.isVisible()) QTest::keyClick(alvo, tecla, mods);
    // A key sequence that does not close the dialog fails the row instead of hanging it.
    if (dlg.isVisible()) dlg.done(-1);
  });
  EXPECT_EQ(resultado, caso.Esperado);
}

using K = QList<QPair<Qt::Key, Qt::KeyboardModifiers>>;
// SIM has the focus on opening, so Return alone gives mrYes, Right then Return gives mrNo, and
// Right, Left, Enter is back at mrYes. Kinds with a single OK also answer mrYes to Enter, while
// Esc gives mrCancel on both sorts. Nome becomes part of the GoogleTest name, so it must be unique
// and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Casos, AlertaTeclasTest,
    ::testing::Values(
        TCasoTeclas{"EnterLogoAoAbrir", tmQuestion, K{{Qt::Key_Return, Qt::NoModifier}}, false,
                    mrYes},
        TCasoTeclas{"DireitaEnter", tmQuestion,
                    K{{Qt::Key_Right, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}}, false,
                    mrNo},
        TCasoTeclas{"DireitaEsquerdaEnter", tmQuestionWarning,
                    K{{Qt::Key_Right, Qt::NoModifier},
                      {Qt::Key_Left, Qt::NoModifier},
                      {Qt::Key_Enter, Qt::KeypadModifier}},
                    false, mrYes},
        TCasoTeclas{"EscEmConfirmacao", tmQuestionDanger, K{{Qt::Key_Escape, Qt::NoModifier}},
                    false, mrCancel},
        TCasoTeclas{"EscEmAviso", tmDanger, K{{Qt::Key_Escape, Qt::NoModifier}}, false, mrCancel},
        TCasoTeclas{"SMinusculo", tmQuestionSuccess, K{{Qt::Key_S, Qt::NoModifier}}, false, mrYes},
        TCasoTeclas{"NMaiusculo", tmQuestion, K{{Qt::Key_N, Qt::ShiftModifier}}, false, mrNo},
        TCasoTeclas{"EnterNoOk", tmInformation, K{{Qt::Key_Return, Qt::NoModifier}}, false, mrYes},
        TCasoTeclas{"NNaoRespondeNoOk", tmWarning,
                    K{{Qt::Key_N, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}}, false, mrYes},
        TCasoTeclas{"DireitaNaoSaiDoOk", tmSuccess,
                    K{{Qt::Key_Right, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}}, false,
                    mrYes},
        TCasoTeclas{"TeclasPassamPeloDialogoAntes", tmQuestion,
                    K{{Qt::Key_Right, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}}, true,
                    mrNo}),
    [](const ::testing::TestParamInfo<TCasoTeclas> &info) { return info.param.Nome; });

struct TCasoAltura {
  const char *Nome;
  const char *Mensagem;
  int AlturaEsperada;
  bool BarraDeRolagem;
};

class AlertaAlturaTest : public AlertaTest, public ::testing::WithParamInterface<TCasoAltura> {};

TEST_P(AlertaAlturaTest, HeightAndScrollBarFollowTheLineCount) {
  const TCasoAltura &caso = GetParam();
  int altura = 0;
  bool barra = false;
  doExibeComAcao(tmInformation, QString::fromUtf8(caso.Mensagem), [&](TfrmWindowsAlert &dlg) {
    // Measured before done(), since closing hides the window and isVisible() on the scroll bar
    // would then be false whatever the line count.
    altura = dlg.height();
    barra = dlg.findChild<QTextEdit *>("memMensagem")->verticalScrollBar()->isVisible();
    dlg.done(mrOk);
  });
  EXPECT_EQ(altura, caso.AlturaEsperada);
  EXPECT_EQ(barra, caso.BarraDeRolagem);
}

// Up to four lines keep the default height, and each further line in these rows adds 25 pixels:
// five lines give +25, eight give 4 x 25 = +100. The scroll bar starts at the fourth line, so it
// is what shows that a final line break does not count as a line. A CR LF pair counts as one
// break.
INSTANTIATE_TEST_SUITE_P(
    Casos, AlertaAlturaTest,
    ::testing::Values(
        TCasoAltura{"UmaLinha", "Registro gravado.", TfrmWindowsAlert::ALTURA_PADRAO, false},
        TCasoAltura{"TresLinhas", "a\nb\nc", TfrmWindowsAlert::ALTURA_PADRAO, false},
        TCasoAltura{"TresLinhasComQuebraFinal", "a\r\nb\r\nc\r\n", TfrmWindowsAlert::ALTURA_PADRAO,
                    false},
        TCasoAltura{"QuatroLinhas", "a\nb\nc\nd", TfrmWindowsAlert::ALTURA_PADRAO, true},
        TCasoAltura{"CincoLinhas", "[ERRO]\r\na\r\nb\r\nc\r\nd",
                    TfrmWindowsAlert::ALTURA_PADRAO + 25, true},
        TCasoAltura{"OitoLinhas", "1\n2\n3\n4\n5\n6\n7\n8", TfrmWindowsAlert::ALTURA_PADRAO + 100,
                    true}),
    [](const ::testing::TestParamInfo<TCasoAltura> &info) { return info.param.Nome; });

// Each kind paints its colour over the band and offers its own choices.
TEST_F(AlertaTest, KindsColourTheBandAndPlaceTheirChoices) {
  // Cor is written as RRGGBB without alpha. A question kind shares its colour with the plain kind
  // of the same severity, so DuasEscolhas is what tells the two apart.
  const struct {
    TipoMensagem Tipo;
    QRgb Cor;
    bool DuasEscolhas;
  } casos[] = {
      {tmDanger, 0xEA2027, false},        {tmSuccess, 0x10AC84, false},
      {tmWarning, 0xCA9A1E, false},       {tmInformation, 0x2980B9, false},
      {tmQuestion, 0x2980B9, true},       {tmQuestionWarning, 0xCA9A1E, true},
      {tmQuestionDanger, 0xEA2027, true}, {tmQuestionSuccess, 0x10AC84, true},
  };
  for (const auto &caso : casos) {
    SCOPED_TRACE(int(caso.Tipo));
    doExibeComAcao(caso.Tipo, "mensagem", [&](TfrmWindowsAlert &dlg) {
      const QImage imagem = dlg.grab().toImage();
      // QImage::pixel returns the alpha in the top byte, so 0xEA2027 has to become 0xFFEA2027 to
      // compare equal.
      const QRgb esperado = caso.Cor | 0xFF000000u;
      // Title bar, message area and footer corners all carry the kind's colour.
      EXPECT_EQ(imagem.pixel(imagem.width() - 3, 3), esperado);
      EXPECT_EQ(imagem.pixel(imagem.width() - 20, imagem.height() / 2), esperado);
      EXPECT_EQ(imagem.pixel(3, imagem.height() - 3), esperado);

      auto *sim = dlg.findChild<QLabel *>("lblSim");
      auto *nao = dlg.findChild<QLabel *>("lblNao");
      // Label positions are relative to their parent, so the centre is taken from the parent and
      // not from the dialog.
      const int centro = sim->parentWidget()->width() / 2;
      EXPECT_EQ(nao->isVisible(), caso.DuasEscolhas);
      if (caso.DuasEscolhas) {
        EXPECT_EQ(sim->text(), "SIM");
        EXPECT_EQ(nao->text(), "NÃO");
        // QRect::right() is x + width - 1, hence the + 1. With a parent 1000 wide, SIM ends at 490
        // and NÃO starts at 510, a gap of 20 centred on 500.
        EXPECT_EQ(sim->geometry().right() + 1, centro - 10);
        EXPECT_EQ(nao->x(), centro + 10);
        EXPECT_EQ(nao->y(), 3);
      } else {
        EXPECT_EQ(sim->text(), "OK");
        // One pixel of slack absorbs the integer halves when a width is odd.
        EXPECT_LE(qAbs(sim->geometry().center().x() - centro), 1);
      }
      EXPECT_EQ(sim->y(), 3);
      EXPECT_TRUE(dlg.isModal());
      EXPECT_EQ(dlg.width(), dlg.screen()->geometry().width());
      dlg.done(mrOk);
    });
  }
}

TEST_F(AlertaTest, FocusedOrHoveredChoiceIsBoldAndUnderlined) {
  doExibeComAcao(tmQuestion, "Confirma?", [](TfrmWindowsAlert &dlg) {
    auto *sim = dlg.findChild<QLabel *>("lblSim");
    auto *nao = dlg.findChild<QLabel *>("lblNao");
    auto destacado = [](QLabel *l) { return l->font().bold() && l->font().underline(); };
    EXPECT_TRUE(destacado(sim));
    EXPECT_FALSE(destacado(nao));

    QTest::keyClick(&dlg, Qt::Key_Right);
    EXPECT_FALSE(destacado(sim));
    EXPECT_TRUE(destacado(nao));

    // Hover is simulated by sending the event directly, so the result does not depend on where the
    // real pointer is. sendEvent does not take ownership, which lets the same two objects be sent
    // again to NÃO below.
    QEvent entrada(QEvent::Enter);
    QApplication::sendEvent(sim, &entrada);
    EXPECT_TRUE(destacado(sim));
    QEvent saida(QEvent::Leave);
    QApplication::sendEvent(sim, &saida);
    // The focus is on NÃO after the Right key, so SIM was marked by the hover alone and loses the
    // mark when the pointer leaves.
    EXPECT_FALSE(destacado(sim));
    // Leaving the focused choice keeps its mark.
    QApplication::sendEvent(nao, &entrada);
    QApplication::sendEvent(nao, &saida);
    EXPECT_TRUE(destacado(nao));
    dlg.done(mrCancel);
  });
}

TEST_F(AlertaTest, MouseOnChoicesAndIcon) {
  EXPECT_EQ(doExibeComAcao(tmQuestion, "x",
                           [](TfrmWindowsAlert &dlg) {
                             QTest::mouseClick(dlg.findChild<QLabel *>("lblNao"), Qt::LeftButton);
                           }),
            mrNo);
  EXPECT_EQ(doExibeComAcao(tmQuestion, "x",
                           [](TfrmWindowsAlert &dlg) {
                             QTest::mouseClick(dlg.findChild<QLabel *>("lblSim"), Qt::LeftButton);
                           }),
            mrYes);
  // A click on the icon closes the alert with mrCancel, the same result as Esc.
  EXPECT_EQ(doExibeComAcao(tmDanger, "x",
                           [](TfrmWindowsAlert &dlg) {
                             QTest::mouseClick(dlg.findChild<QLabel *>("imgIcone"), Qt::LeftButton);
                           }),
            mrCancel);
}

TEST_F(AlertaTest, TimedVariantCountsDownOnTheFirstChoice) {
  QStringList textos;
  doExibeComAcao(
      tmInformation, "Status do serviço",
      [&](TfrmWindowsAlert &dlg) {
        auto *sim = dlg.findChild<QLabel *>("lblSim");
        textos << sim->text();
        // Calling the timer handler directly replaces a wait of one second per tick. The plain OK
        // shows until the first tick; from 20 the label then reads 19 and 18.
        dlg.tmrTempoTimer();
        textos << sim->text();
        dlg.tmrTempoTimer();
        textos << sim->text();
        dlg.done(mrCancel);
      },
      20);
  EXPECT_EQ(textos, QStringList({"OK", "OK ( 19 )", "OK ( 18 )"}));
}

// The empty hook matters: with neither a hook nor a queued answer the dialog returns mrCancel
// without waiting, as the next test shows. Running out of time gives mrOk, unlike Enter on OK,
// which gives mrYes.
TEST_F(AlertaTest, TimedVariantClosesByItselfWithOk) {
  // Shown for real and left alone: one tick of the one-second timer closes it.
  TfrmWindowsAlert::doDefineGanchoExibicao([](TfrmWindowsAlert &) {});
  EXPECT_EQ(TfrmWindowsAlert::doExibeDialog(tmInformation, "STATUS", 1, "Serviço em operação"),
            mrOk);
}

TEST_F(AlertaTest, HeadlessDialogWithoutAnAnswerDoesNotWait) {
  EXPECT_EQ(TfrmWindowsAlert::doExibeConfirmation("ESQUECIDO", "sem resposta"), mrCancel);
  // The unanswered alert is still recorded. ASSERT stops the test here so that index 0 is not read
  // from an empty list.
  ASSERT_EQ(TfrmWindowsAlert::doHistorico().size(), 1);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico()[0].Titulo, "ESQUECIDO");
}

// Answers leave the queue first in, first out: the deletion question takes mrNo and the save
// question takes mrYes.
TEST_F(AlertaTest, QueuedAnswersAreUsedInOrderAndRecorded) {
  TfrmWindowsAlert::doDefineProximaResposta(mrNo);
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  EXPECT_EQ(TfrmWindowsAlert::doExibeConfirmationDanger("EXCLUIR", "Excluir o registro?"), mrNo);
  EXPECT_EQ(TfrmWindowsAlert::doExibeConfirmation("GRAVAR", "Gravar?"), mrYes);

  const auto &historico = TfrmWindowsAlert::doHistorico();
  ASSERT_EQ(historico.size(), 2);
  EXPECT_EQ(historico[0].Tipo, tmQuestionDanger);
  EXPECT_EQ(historico[0].Titulo, "EXCLUIR");
  EXPECT_EQ(historico[0].Mensagem, "Excluir o registro?");
  EXPECT_EQ(historico[0].Resultado, mrNo);
  EXPECT_EQ(historico[1].Tipo, tmQuestion);
}

TEST_F(AlertaTest, EachCallReleasesThePreviousInstance) {
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  TfrmWindowsAlert::doExibeDialogDanger("ERRO", "primeiro");
  // The dialog outlives the call that showed it and is released by the next alert, so a caller
  // must not keep a plain pointer to it. QPointer turns null when the object is destroyed.
  QPointer<TfrmWindowsAlert> primeiro = TfrmWindowsAlert::doUltimaInstancia();
  // Were this null already, the isNull() check below would pass without proving anything.
  ASSERT_TRUE(primeiro);
  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  TfrmWindowsAlert::doExibeDialogDanger("ERRO", "segundo");
  EXPECT_TRUE(primeiro.isNull());
  EXPECT_TRUE(TfrmWindowsAlert::doUltimaInstancia());
}

// An alert opened while another one waits for its answer leaves both usable.
TEST_F(AlertaTest, NestedAlertDoesNotDestroyTheOpenOne) {
  int interno = 0;
  const int externo = doExibeComAcao(tmQuestion, "externo", [&](TfrmWindowsAlert &dlg) {
    // The hook is swapped so that the inner alert gets its own action instead of running the outer
    // one again.
    TfrmWindowsAlert::doDefineGanchoExibicao(
        [](TfrmWindowsAlert &d) { QTest::keyClick(&d, Qt::Key_N); });
    interno = TfrmWindowsAlert::doExibeConfirmation("INTERNO", "interno");
    TfrmWindowsAlert::doDefineGanchoExibicao(nullptr);
    // Answering the outer dialog after the inner one has closed shows that it is still alive and
    // still takes keys.
    QTest::keyClick(&dlg, Qt::Key_S);
  });
  EXPECT_EQ(interno, mrNo);
  EXPECT_EQ(externo, mrYes);
}

class AguardeTest : public AlertaTest {
protected:
  // The wait window is a shared instance, so it is hidden here for the next test. The base
  // TearDown must be called by hand because this override replaces it.
  void TearDown() override {
    TfrmAguarde::Fechar();
    AlertaTest::TearDown();
  }
};

TEST_F(AguardeTest, ShowsTheMessageOrProcessingAndHidesOnFechar) {
  TfrmAguarde::AguardeProcessamento(QString());
  TfrmAguarde *janela = TfrmAguarde::Instancia();
  EXPECT_TRUE(janela->isVisible());
  EXPECT_EQ(janela->Mensagem(), "Processando ...");
  EXPECT_EQ(janela->findChild<QLabel *>("lblAguarde")->text(), "por favor, aguarde ...");
  EXPECT_EQ(janela->width(), janela->screen()->geometry().width());

  // A second call changes the text of the window already shown; Instancia() keeps returning the
  // same pointer.
  TfrmAguarde::AguardeProcessamento("Importando clientes ...");
  EXPECT_EQ(janela->Mensagem(), "Importando clientes ...");
  EXPECT_EQ(TfrmAguarde::Instancia(), janela);
  TfrmAguarde::Fechar();
  // Fechar hides the window without destroying it, so the pointer can still be used.
  EXPECT_FALSE(janela->isVisible());
}

TEST_F(AguardeTest, ProcedureRunsWithTheWindowShownAndItHidesEvenOnError) {
  bool visivelDurante = false;
  QString mensagemDurante;
  // This overload runs the procedure before it returns, so the captured values can be read
  // straight after.
  TfrmAguarde::AguardeProcessamento("Gravando ...", [&] {
    visivelDurante = TfrmAguarde::Instancia()->isVisible();
    mensagemDurante = TfrmAguarde::Instancia()->Mensagem();
  });
  EXPECT_TRUE(visivelDurante);
  EXPECT_EQ(mensagemDurante, "Gravando ...");
  EXPECT_FALSE(TfrmAguarde::Instancia()->isVisible());

  // The exception reaches the caller unchanged in type, and the window is hidden by then. The
  // thread variant reports through an alert instead.
  EXPECT_THROW(TfrmAguarde::AguardeProcessamento("Gravando ...",
                                                 [] { throw EVelarix("[ERRO AO GRAVAR] falhou"); }),
               EVelarix);
  EXPECT_FALSE(TfrmAguarde::Instancia()->isVisible());
}

TEST_F(AguardeTest, SleepNoFreezeRunsPendingHandlers) {
  bool executou = false;
  // A zero timer fires only when events are processed, so the flag proves that SleepNoFreeze
  // handles them even for a duration of 0.
  QTimer::singleShot(0, [&] { executou = true; });
  TfrmAguarde::SleepNoFreeze(0);
  EXPECT_TRUE(executou);
}

TEST_F(AguardeTest, ThreadVariantRunsOffTheInterfaceThreadAndReportsErrors) {
  // Atomic because the worker thread writes these while the test thread reads them.
  std::atomic<bool> outraThread{false};
  std::atomic<bool> terminou{false};
  TfrmAguarde::AguardeProcessamentoThread("Baixando ...", [&] {
    outraThread = QThread::currentThread() != qApp->thread();
    // Set last, so that once the wait sees it, outraThread already holds its final value.
    terminou = true;
  });
  // qWaitFor keeps processing events while it polls, for at most 5000 ms, so work posted to the
  // interface thread can run meanwhile.
  ASSERT_TRUE(QTest::qWaitFor([&] { return terminou.load(); }, 5000));
  EXPECT_TRUE(outraThread);
  EXPECT_FALSE(TfrmAguarde::Instancia()->isVisible());

  TfrmWindowsAlert::doDefineProximaResposta(mrYes);
  TfrmAguarde::AguardeProcessamentoThread("Baixando ...",
                                          [] { throw EVelarix("Falha no download."); });
  // The failing procedure sets no flag, so the test waits for the alert to be recorded. The
  // exception text becomes the message of a tmDanger alert titled ERRO.
  ASSERT_TRUE(QTest::qWaitFor([] { return !TfrmWindowsAlert::doHistorico().isEmpty(); }, 5000));
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Tipo, tmDanger);
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Titulo, "ERRO");
  EXPECT_EQ(TfrmWindowsAlert::doHistorico().last().Mensagem, "Falha no download.");
}

} // namespace
