/*
 * Lets start-up go on when nothing is missing for the database, and otherwise asks the user how to
 * get one. doExecuta takes the diagnosis, runs the dialog if needed and returns whether it was
 * accepted. That happens when doCriarBanco succeeds or when the settings window leaves nothing
 * missing. fSituacao holds the diagnosis behind the texts and is taken again after a failed
 * creation or a visit to the settings. While fTrabalhando is set, closing and a second creation
 * are refused.
 */
#include "app/Formulario.PrimeiroInicio.h"

#include "app/Formulario.Configuracao.h"
#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.System.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Read when the window is shown, so it must be set before that. doExecuta tests it too: a hook is
// what lets the window run on the offscreen platform.
TfrmPrimeiroInicio::TGanchoExibicao gGancho;
const QSize TAMANHO_INICIAL(780, 420);
constexpr int ALTURA_COM_PROGRESSO = 640;

using TFalta = TCriacaoBanco::TFaltaBanco;

// The border is 2px with and without focus, so gaining focus changes only its colour and the text
// does not shift.
QPushButton *doBotao(const QString &aNome, const QString &aTexto, const QString &aCor,
                     QWidget *aPai) {
  auto *b = new QPushButton(aTexto, aPai);
  b->setObjectName(aNome);
  b->setCursor(Qt::PointingHandCursor);
  b->setMinimumHeight(40);
  b->setMinimumWidth(250);
  // The focus frame shows where Tab and Enter act.
  b->setStyleSheet(
      QStringLiteral("QPushButton { background-color: %1; color: white; border: 2px solid %1;"
                     " border-radius: 4px; font-weight: bold; padding: 0 16px; }"
                     "QPushButton:hover { background-color: #1F5AA6; }"
                     "QPushButton:focus { border: 2px solid #FAB66B; }"
                     "QPushButton:disabled { background-color: #9AA5B5; border-color: #9AA5B5; }")
          .arg(aCor));
  return b;
}

// The database the "create here" choice makes.
QString BancoACriar(const TCriacaoBanco::TSituacaoBanco &aSituacao) {
  // Without a settings file no type is known and Firebird is taken; a file that names no database
  // still gives the type. A named one is resolved against the current directory: base.fdb with
  // /dados current gives /dados/base.fdb. The result is only shown and logged, not passed to
  // doInitPadrao, so both must arrive at the same path.
  switch (aSituacao.Falta) {
  case TFalta::fbSemIni:
    return TCriacaoBanco::doBancoPadrao(THelperSystem::doPastaPrograma(), TTipoBanco::tbFirebird);
  case TFalta::fbSemBanco:
    return TCriacaoBanco::doBancoPadrao(THelperSystem::doPastaPrograma(), aSituacao.Tipo);
  default:
    return QDir::cleanPath(QDir::current().absoluteFilePath(aSituacao.Database.trimmed()));
  }
}

QString NomeBanco(TTipoBanco aTipo) {
  return aTipo == TTipoBanco::tbFirebird ? QStringLiteral("Firebird embarcado")
                                         : Banco::NomeTipoBanco(aTipo);
}
} // namespace

TfrmPrimeiroInicio::TfrmPrimeiroInicio(const TCriacaoBanco::TSituacaoBanco &aSituacao,
                                       QWidget *aPai)
    : QDialog(aPai), fSituacao(aSituacao) {
  setObjectName(QStringLiteral("frmPrimeiroInicio"));
  // A top-level window does not grow its height for wrapped labels by itself: the sizes are
  // given (the second one with room for the progress).
  setFixedWidth(TAMANHO_INICIAL.width());
  setStyleSheet(
      QStringLiteral("QDialog#frmPrimeiroInicio { background-color: white; }"
                     "#pnlTitulo { background-color: #143A74; }"
                     "#lblTitulo { color: white; font-size: 14pt; font-weight: bold; }"
                     "#lblMensagem { color: #383838; font-size: 11pt; }"
                     "#lblCriarBanco, #lblConfiguracoes { color: #383838; }"
                     "#lblProgresso { color: #143A74; font-weight: bold; }"
                     "QProgressBar { background-color: #E4E9F1; border: none; border-radius: 4px;"
                     " height: 12px; }"
                     "QProgressBar::chunk { background-color: #FAB66B; border-radius: 4px; }"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 16);
  layout->setSpacing(12);

  auto *barra = new QWidget(this);
  barra->setObjectName(QStringLiteral("pnlTitulo"));
  barra->setAttribute(Qt::WA_StyledBackground);
  barra->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto *layoutBarra = new QHBoxLayout(barra);
  layoutBarra->setContentsMargins(20, 14, 20, 14);
  lblTitulo = new QLabel(barra);
  lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
  layoutBarra->addWidget(lblTitulo, 1);
  layout->addWidget(barra);

  auto *corpo = new QVBoxLayout();
  corpo->setContentsMargins(24, 4, 24, 0);
  corpo->setSpacing(12);
  layout->addLayout(corpo);

  lblMensagem = new QLabel(this);
  lblMensagem->setObjectName(QStringLiteral("lblMensagem"));
  lblMensagem->setWordWrap(true);
  lblMensagem->setTextInteractionFlags(Qt::TextSelectableByMouse);
  corpo->addWidget(lblMensagem);

  auto *escolhas = new QGridLayout();
  escolhas->setHorizontalSpacing(16);
  escolhas->setVerticalSpacing(12);
  btnCriarBanco =
      doBotao(QStringLiteral("btnCriarBanco"), QStringLiteral("Criar banco de dados &aqui"),
              QStringLiteral("#16A085"), this);
  btnCriarBanco->setDefault(true);
  lblCriarBanco = new QLabel(this);
  lblCriarBanco->setObjectName(QStringLiteral("lblCriarBanco"));
  lblCriarBanco->setWordWrap(true);
  btnConfiguracoes = doBotao(QStringLiteral("btnConfiguracoes"), QStringLiteral("&Configurações"),
                             QStringLiteral("#143A74"), this);
  lblConfiguracoes = new QLabel(
      QStringLiteral("Abre as configurações para indicar o servidor e o banco de dados de uma "
                     "instalação em rede (Firebird ou PostgreSQL em outro computador)."),
      this);
  lblConfiguracoes->setObjectName(QStringLiteral("lblConfiguracoes"));
  lblConfiguracoes->setWordWrap(true);
  escolhas->addWidget(btnCriarBanco, 0, 0, Qt::AlignTop);
  escolhas->addWidget(lblCriarBanco, 0, 1);
  escolhas->addWidget(btnConfiguracoes, 1, 0, Qt::AlignTop);
  escolhas->addWidget(lblConfiguracoes, 1, 1);
  escolhas->setColumnStretch(1, 1);
  corpo->addLayout(escolhas);

  lblProgresso = new QLabel(this);
  lblProgresso->setObjectName(QStringLiteral("lblProgresso"));
  lblProgresso->setWordWrap(true);
  corpo->addWidget(lblProgresso);
  pbProgresso = new QProgressBar(this);
  pbProgresso->setObjectName(QStringLiteral("pbProgresso"));
  pbProgresso->setTextVisible(false);
  // A range of 0 to 1 at value 0 draws an empty bar; 0 to 0 would show Qt's busy animation.
  pbProgresso->setRange(0, 1);
  pbProgresso->setValue(0);
  corpo->addWidget(pbProgresso);
  memProgresso = new QPlainTextEdit(this);
  memProgresso->setObjectName(QStringLiteral("memProgresso"));
  memProgresso->setReadOnly(true);
  memProgresso->setFocusPolicy(Qt::NoFocus);
  memProgresso->setMinimumHeight(150);
  corpo->addWidget(memProgresso);
  // Hidden widgets take no room in the layout, which is why the window can start lower. The casts
  // give the braced list one element type.
  for (QWidget *w : {static_cast<QWidget *>(lblProgresso), static_cast<QWidget *>(pbProgresso),
                     static_cast<QWidget *>(memProgresso)})
    w->setVisible(false);

  corpo->addStretch(1);
  auto *rodape = new QHBoxLayout();
  rodape->addStretch(1);
  btnSair =
      doBotao(QStringLiteral("btnSair"), QStringLiteral("&Sair"), QStringLiteral("#383838"), this);
  btnSair->setMinimumWidth(120);
  rodape->addWidget(btnSair);
  corpo->addLayout(rodape);

  setTabOrder(btnCriarBanco, btnConfiguracoes);
  setTabOrder(btnConfiguracoes, btnSair);

  // doCriarBanco catches creation errors itself, so this slot has no try; doAbreConfiguracoes does
  // not, so the next one needs it.
  connect(btnCriarBanco, &QPushButton::clicked, this, [this] { doCriarBanco(); });
  connect(btnConfiguracoes, &QPushButton::clicked, this, [this] {
    try {
      doAbreConfiguracoes();
    } catch (const std::exception &e) {
      TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
    }
  });
  connect(btnSair, &QPushButton::clicked, this, &TfrmPrimeiroInicio::reject);

  doMostraSituacao();
  resize(TAMANHO_INICIAL);
}

QString TfrmPrimeiroInicio::doTituloFalta(const TCriacaoBanco::TSituacaoBanco &aSituacao) {
  switch (aSituacao.Falta) {
  case TFalta::fbSemIni:
    return QStringLiteral("ARQUIVO DE CONFIGURAÇÃO NÃO ENCONTRADO");
  case TFalta::fbSemBanco:
    return QStringLiteral("BANCO DE DADOS NÃO INDICADO");
  case TFalta::fbArquivoAusente:
    return QStringLiteral("BANCO DE DADOS NÃO ENCONTRADO");
  default:
    return QString();
  }
}

QString TfrmPrimeiroInicio::doTextoFalta(const TCriacaoBanco::TSituacaoBanco &aSituacao) {
  // Where two values are inserted they go into a single arg call, which replaces both markers in
  // one pass. With chained calls, a first path containing %2 would itself be altered.
  switch (aSituacao.Falta) {
  case TFalta::fbSemIni:
    return QStringLiteral("O arquivo %1 não existe na pasta do programa (%2). Sem ele o programa "
                          "não sabe qual banco de dados usar.")
        .arg(Constantes::ARQUIVO_INI, QDir::toNativeSeparators(THelperSystem::doPastaPrograma()));
  case TFalta::fbSemBanco:
    return QStringLiteral("O arquivo %1 não indica nenhum banco de dados (seção CONEXAO, chave "
                          "Database).")
        .arg(QDir::toNativeSeparators(aSituacao.Ini));
  case TFalta::fbArquivoAusente:
    return QStringLiteral("O banco de dados indicado em %1 (seção CONEXAO, chave Database) não "
                          "existe:\n%2")
        .arg(QDir::toNativeSeparators(aSituacao.Ini), aSituacao.Database);
  default:
    return QString();
  }
}

// A log that cannot be written must not stop start-up, so the failure ends as a warning. The
// progress callback depends on this: an exception here would be thrown into doInitPadrao.
void TfrmPrimeiroInicio::doGravaLog(const QString &aTexto) {
  try {
    THelperSystem::doGravaLog(QStringLiteral("logInicio.txt"), aTexto);
  } catch (const std::exception &e) {
    qWarning("Log de início não gravado: %s", qUtf8Printable(MensagemDaExcecao(e)));
  }
}

// Has to run after each change of fSituacao, or the window keeps describing the old problem.
void TfrmPrimeiroInicio::doMostraSituacao() {
  const QString titulo = doTituloFalta(fSituacao);
  lblTitulo->setText(titulo);
  setWindowTitle(QStringLiteral("Velarix - ") + titulo);
  lblMensagem->setText(doTextoFalta(fSituacao) + QStringLiteral("\n\nEscolha como continuar:"));
  // Names Firebird when there is no settings file, the same choice as in BancoACriar; the two must
  // stay in step.
  QString criar = QStringLiteral("Cria o banco de dados %1 %2 com as tabelas do programa e as "
                                 "tabelas de códigos")
                      .arg(NomeBanco(fSituacao.Falta == TFalta::fbSemIni ? TTipoBanco::tbFirebird
                                                                         : fSituacao.Tipo),
                           QDir::toNativeSeparators(BancoACriar(fSituacao)));
  // An absent file is already named in the settings, so writing its path is announced only in the
  // other cases.
  if (fSituacao.Falta != TFalta::fbArquivoAusente)
    criar += QStringLiteral(", e grava em %1 o caminho dele").arg(Constantes::ARQUIVO_INI);
  lblCriarBanco->setText(criar + QStringLiteral(" (para um computador só)."));
}

void TfrmPrimeiroInicio::doHabilita(bool aHabilitado) {
  for (QPushButton *b : {btnCriarBanco, btnConfiguracoes, btnSair})
    b->setEnabled(aHabilitado);
}

// Accepts the dialog and returns true on success; on failure the window stays open for another
// try. fTrabalhando is set before any events are processed, so a nested call returns at once, and
// it stays set until the error dialog has closed.
bool TfrmPrimeiroInicio::doCriarBanco() {
  if (fTrabalhando) return false;
  fTrabalhando = true;
  doHabilita(false);
  fProgresso.clear();
  memProgresso->clear();
  for (QWidget *w : {static_cast<QWidget *>(lblProgresso), static_cast<QWidget *>(pbProgresso),
                     static_cast<QWidget *>(memProgresso)})
    w->setVisible(true);
  // Removes the red a failed try may have left, so the dialog's own #lblProgresso rule applies
  // again.
  lblProgresso->setStyleSheet(QString());
  lblProgresso->setText(QStringLiteral("Criando o banco de dados ..."));
  pbProgresso->setRange(0, 1);
  pbProgresso->setValue(0);
  // A second try finds the window already grown. With top 300 and height 420 the centre is 509, so
  // the new top is 189 and the bottom 828; if the last free row is 767, the top moves up to 128.
  // The top is tested last and wins when both cannot fit.
  if (height() < ALTURA_COM_PROGRESSO) {
    // Grown about its centre, kept inside the screen (the bottom buttons stay reachable).
    QRect area = geometry();
    area.setHeight(ALTURA_COM_PROGRESSO);
    area.moveTop(geometry().center().y() - ALTURA_COM_PROGRESSO / 2);
    if (QScreen *tela = screen()) {
      const QRect livre = tela->availableGeometry();
      if (area.bottom() > livre.bottom()) area.moveBottom(livre.bottom());
      if (area.top() < livre.top()) area.moveTop(livre.top());
    }
    setGeometry(area);
  }
  doGravaLog(QStringLiteral("Criando o banco de dados %1").arg(BancoACriar(fSituacao)));
  // The creation blocks the event loop, so the window is painted explicitly first. Excluding user
  // input keeps clicks and keys from being handled in the middle of the work.
  repaint();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

  bool criado = false;
  try {
    // The creation runs here, on the interface thread; the window paints between its steps.
    TCriacaoBanco::doInitPadrao(THelperSystem::doPastaPrograma(), TCriacaoBanco::doPastaRecursos(),
                                [this](int aPasso, int aTotal, const QString &aTexto) {
                                  fProgresso << aTexto;
                                  doGravaLog(aTexto);
                                  // Range before value: QProgressBar ignores a value outside its
                                  // range, so step 5 of 12 would be lost while the range is 0 to
                                  // 1.
                                  pbProgresso->setRange(0, aTotal);
                                  pbProgresso->setValue(aPasso);
                                  lblProgresso->setText(aTexto);
                                  memProgresso->appendPlainText(aTexto);
                                  repaint();
                                  QCoreApplication::processEvents(
                                      QEventLoop::ExcludeUserInputEvents);
                                });
    criado = true;
  } catch (const std::exception &e) {
    const QString erro = MensagemDaExcecao(e);
    fProgresso << erro;
    doGravaLog(QStringLiteral("Erro ao criar o banco de dados: ") + erro);
    lblProgresso->setStyleSheet(QStringLiteral("color: #C0392B; font-weight: bold;"));
    lblProgresso->setText(QStringLiteral("Erro ao criar o banco de dados."));
    memProgresso->appendPlainText(erro);
    // The settings file may have gone back to how it was.
    fSituacao = TCriacaoBanco::doSituacao();
    doMostraSituacao();
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), erro);
  }
  // The buttons are enabled before setFocus because a disabled widget cannot take the focus.
  fTrabalhando = false;
  doHabilita(true);
  if (criado)
    accept();
  else
    btnCriarBanco->setFocus();
  return criado;
}

// The result of exec is not used, since the settings window has no path that accepts. The new
// diagnosis decides: with nothing missing, start-up goes on without creating a database here.
void TfrmPrimeiroInicio::doAbreConfiguracoes() {
  doGravaLog(QStringLiteral("Configurações abertas"));
  {
    // The inner block destroys the settings window before the diagnosis is taken and the focus
    // returns here.
    TfrmConfiguracao configuracoes(this);
    configuracoes.exec();
  }
  fSituacao = TCriacaoBanco::doSituacao();
  if (fSituacao.Falta == TFalta::fbNenhuma) {
    doGravaLog(QStringLiteral("Configurações gravadas; o banco de dados indicado é usado"));
    accept();
    return;
  }
  doGravaLog(QStringLiteral("Configurações fechadas; ainda: ") + doTituloFalta(fSituacao));
  doMostraSituacao();
  // Back from the settings window the keyboard works here again.
  activateWindow();
  btnConfiguracoes->setFocus();
}

void TfrmPrimeiroInicio::showEvent(QShowEvent *aEvento) {
  QDialog::showEvent(aEvento);
  // Spontaneous shows come from the window system, such as a restore after minimising; skipping
  // them leaves the focus alone and does not repeat the hook.
  if (aEvento->spontaneous()) return;
  activateWindow();
  btnCriarBanco->setFocus();
  if (gGancho) {
    // The hook waits for the event loop, so it meets a running dialog that it can close. The copy
    // survives a doLimpaGanchos in between, and with this as context the call is dropped if the
    // window is destroyed first.
    const TGanchoExibicao gancho = gGancho;
    QTimer::singleShot(0, this, [this, gancho] { gancho(*this); });
  }
}

// Esc, the window's close button and Sair lead here. Returning without calling QDialog keeps the
// window open while the creation runs.
void TfrmPrimeiroInicio::reject() {
  if (fTrabalhando) return;
  QDialog::reject();
}

bool TfrmPrimeiroInicio::doExecuta() {
  const TCriacaoBanco::TSituacaoBanco situacao = TCriacaoBanco::doSituacao();
  if (situacao.Falta == TFalta::fbNenhuma) return true;
  // The line break that doTextoFalta puts before the database path becomes a space, to keep the
  // log entry on one line.
  doGravaLog(doTituloFalta(situacao) + QStringLiteral(": ") +
             doTextoFalta(situacao).replace(QLatin1Char('\n'), QLatin1Char(' ')));
  TfrmPrimeiroInicio janela(situacao);
  // With a hook set, the window runs even on this platform, because the hook can answer.
  if (!gGancho && QGuiApplication::platformName() == QLatin1String("offscreen")) {
    // Nobody can answer on the headless platform: the program ends as if "Sair" were chosen.
    qWarning("Janela de início sem resposta na plataforma offscreen: programa encerrado.");
    doGravaLog(
        QStringLiteral("Plataforma offscreen, sem ninguém para escolher: programa encerrado"));
    return false;
  }
  const bool continua = janela.exec() == QDialog::Accepted;
  if (!continua)
    doGravaLog(QStringLiteral("Programa encerrado na janela de início, sem banco de dados"));
  return continua;
}

void TfrmPrimeiroInicio::doDefineGanchoExibicao(TGanchoExibicao aGancho) {
  gGancho = std::move(aGancho);
}

// Afterwards showEvent schedules nothing, and on the offscreen platform doExecuta again returns
// false when something is missing.
void TfrmPrimeiroInicio::doLimpaGanchos() {
  gGancho = nullptr;
}
