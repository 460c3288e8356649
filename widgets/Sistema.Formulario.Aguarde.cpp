/*
 * Keeps one frameless, always-on-top dialog in gAguarde and shows or hides it around long work.
 * The AguardeProcessamento overloads and the thread variant go through Instancia and doExibe,
 * which sets the text, shows the window and pumps events so that it paints. Work run on the
 * interface thread stops the indicator until events are pumped again, while pool work reports back
 * through a queued call.
 */
#include "widgets/Sistema.Formulario.Aguarde.h"

#include "core/Helper.Excecao.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

// A ring of dots whose bright spot turns while the window is visible.
class TIndicadorAtividade : public QWidget {
public:
  explicit TIndicadorAtividade(QWidget *aPai) : QWidget(aPai) {
    setObjectName(QStringLiteral("aiIndicador"));
    setFixedSize(56, 56);
    fTimer.setInterval(90);
    QObject::connect(&fTimer, &QTimer::timeout, this, [this] {
      // Ten steps of 90 ms make one turn in 900 ms.
      fPasso = (fPasso + 1) % PONTOS;
      update();
    });
  }

protected:
  void showEvent(QShowEvent *) override { fTimer.start(); }
  void hideEvent(QHideEvent *) override { fTimer.stop(); }
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    for (int i = 0; i < PONTOS; ++i) {
      // Counts how many steps dot i trails the bright one; adding PONTOS keeps the remainder from
      // going negative. With fPasso 2, dot 0 is 2 behind and gets opacity 0.76, while dot 3 is 9
      // behind and gets the 0.15 floor.
      const int distancia = (fPasso - i + PONTOS) % PONTOS;
      QColor cor(Qt::white);
      cor.setAlphaF(qMax(0.15, 1.0 - distancia * 0.12));
      p.setPen(Qt::NoPen);
      p.setBrush(cor);
      // Without save and restore, each rotation would add to the previous one.
      p.save();
      p.rotate(i * 360.0 / PONTOS);
      p.drawEllipse(QPointF(0, -20), 4.5, 4.5);
      p.restore();
    }
  }

private:
  static constexpr int PONTOS = 10;
  QTimer fTimer;
  int fPasso = 0;
};

namespace {
// Turns null by itself when the dialog is deleted, so doCria can then build a new one.
QPointer<TfrmAguarde> gAguarde;
}

TfrmAguarde::TfrmAguarde(QWidget *aPai) : QDialog(aPai) {
  setObjectName(QStringLiteral("frmAguarde"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setWindowTitle(QStringLiteral("Velarix"));
  setStyleSheet(QStringLiteral("TfrmAguarde { background-color: #2980B9; }"
                               "QLabel { color: white; background: transparent; }"));

  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(40, 20, 40, 20);
  layout->setSpacing(24);
  layout->addStretch(1);
  aiIndicador = new TIndicadorAtividade(this);
  layout->addWidget(aiIndicador);
  auto *textos = new QVBoxLayout();
  textos->setSpacing(6);
  lblAguarde = new QLabel(QStringLiteral("por favor, aguarde ..."), this);
  lblAguarde->setObjectName(QStringLiteral("lblAguarde"));
  QFont f = lblAguarde->font();
  f.setPointSize(16);
  f.setBold(true);
  lblAguarde->setFont(f);
  lblMensagem = new QLabel(this);
  lblMensagem->setObjectName(QStringLiteral("lblMensagem"));
  lblMensagem->setWordWrap(true);
  QFont fm = lblMensagem->font();
  fm.setPointSize(12);
  lblMensagem->setFont(fm);
  textos->addWidget(lblAguarde);
  textos->addWidget(lblMensagem);
  layout->addLayout(textos, 0);
  layout->addStretch(1);

  QScreen *tela = QGuiApplication::primaryScreen();
  const QRect area = tela ? tela->geometry() : QRect(0, 0, 1366, 768);
  constexpr int altura = 130;
  setFixedSize(area.width(), altura);
  // Centres the band vertically: on the 1366x768 fallback its top is (768 - 130) / 2 = 319.
  move(area.x(), area.y() + (area.height() - altura) / 2);
}

TfrmAguarde *TfrmAguarde::doCria() {
  if (!gAguarde) gAguarde = new TfrmAguarde();
  return gAguarde;
}

TfrmAguarde *TfrmAguarde::Instancia() {
  return doCria();
}

void TfrmAguarde::doLibera() {
  delete gAguarde;
}

QString TfrmAguarde::Mensagem() const {
  return lblMensagem->text();
}

void TfrmAguarde::doExibe(const QString &AMessage) {
  lblMensagem->setText(AMessage.isEmpty() ? QStringLiteral("Processando ...") : AMessage);
  show();
  // Pumps events for 31 rounds, so the window can paint before the caller starts work that blocks
  // this thread.
  SleepNoFreeze(0);
}

void TfrmAguarde::AguardeProcessamento(const QString &AMessage) {
  Instancia()->doExibe(AMessage);
}

void TfrmAguarde::AguardeProcessamento(const QString &AMessage, const TProcedimento &AProc) {
  TfrmAguarde *janela = Instancia();
  janela->doExibe(AMessage);
  janela->raise();
  try {
    if (AProc) AProc();
  } catch (...) {
    Fechar();
    // Rethrows the same exception, with its type intact, once the window is hidden.
    throw;
  }
  Fechar();
}

void TfrmAguarde::AguardeProcessamentoThread(const QString &AMessage, const TProcedimento &AProc) {
  TfrmAguarde *janela = Instancia();
  janela->doExibe(AMessage);
  // The dialog may be deleted before the task ends; this pointer then reads null and the hide is
  // skipped.
  QPointer<TfrmAguarde> alvo(janela);
  // AProc is copied into the task because this method returns without waiting for it.
  QThreadPool::globalInstance()->start([alvo, AProc] {
    QString erro;
    try {
      if (AProc) AProc();
    } catch (const std::exception &e) {
      // Errors become text here, since an exception must not leave a pool task.
      erro = MensagemDaExcecao(e);
    } catch (...) {
      erro = QStringLiteral("Erro desconhecido.");
    }
    // Only the interface thread touches windows.
    QMetaObject::invokeMethod(
        qApp,
        [alvo, erro] {
          if (alvo) alvo->hide();
          if (!erro.isEmpty()) TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), erro);
        },
        Qt::QueuedConnection);
  });
  Fechar();
}

void TfrmAguarde::Fechar() {
  if (gAguarde) gAguarde->hide();
}

void TfrmAguarde::SleepNoFreeze(int aSegundo) {
  const int voltas = aSegundo == 0 ? 31 : aSegundo * 1000 + 1;
  for (int i = 0; i < voltas; ++i) {
    QThread::msleep(1);
    // Pending input and timers are handled here too, so other slots can run before the caller
    // continues.
    QCoreApplication::processEvents();
  }
}
