/*
 * Runs manual updates from a frameless dialog. A button click passes through doTrata to a public
 * method, which gets a new engine from doCriaMotor, checks the connection with IsComInternet and
 * then lets the engine work while its handlers write to lblStatus and pbDownload. Report lines
 * gather in a list local to the run, which supplies the text of the exception thrown on failure.
 * Layouts and schemas share doAtualizaPacote, while the program update has its own flow and ends
 * by calling Reinicio.
 */
#include "update/ui/Formulario.Atualizacao.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Sinais.h"
#include "core/Helper.System.h"
#include "update/Sistema.Atualizacao.h"
#include "update/ui/Formulario.BarraTitulo.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// Button and check box handlers run inside this wrapper because an exception must not travel out
// of a slot into the Qt event loop. It catches what derives from std::exception and turns it into
// an error dialog, so the update methods can simply throw.
template <typename F> void doTrata(F &&aAcao) {
  try {
    aAcao();
  } catch (const std::exception &e) {
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
  }
}
} // namespace

// Returns a reference to a function-local static, so assigning to the result replaces the restart
// action for the whole process. The default is built on the first call.
std::function<void(const QString &aPrograma)> &TfrmAtualizacao::Reinicio() {
  static std::function<void(const QString &)> reinicio = [](const QString &aPrograma) {
    // The new instance waits for this one to end (and so to release the database) before it
    // opens anything.
    QString erro;
    // The new process must start before this one quits. If it cannot, the throw skips the exit and
    // the current program stays open with the error on screen.
    if (!THelperSinais::doIniciaPrograma(aPrograma, {}, THelperSystem::doPastaPrograma(), &erro))
      throw EVelarix(erro);
    // This only asks the event loop to stop; control still returns to the caller, which must be
    // able to finish normally.
    QCoreApplication::exit(0);
  };
  return reinicio;
}

TfrmAtualizacao::TfrmAtualizacao(QWidget *aPai) : QDialog(aPai, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmAtualizacao"));
  // Set before doMontaBarraTitulo, which copies the window title into its label once; a later
  // change would not reach the bar.
  setWindowTitle(QStringLiteral("FERRAMENTA DE ATUALIZAÇÃO"));
  setMinimumWidth(560);
  setStyleSheet(QStringLiteral(
      "QDialog#frmAtualizacao { background-color: white; border: 1px solid #143A74; }"
      "#pnlTitulo { background-color: #143A74; }"
      "#lblTitulo { color: white; font-size: 12pt; font-weight: bold; }"
      "#imgFechar { color: white; background: transparent; border: none; font-size: 14pt; }"
      "QPushButton { background-color: #143A74; color: white; border: none; border-radius: 4px;"
      " font-weight: bold; padding: 12px; font-size: 10pt; }"
      "QPushButton:hover { background-color: #1F5AA6; }"
      "#lblStatus { color: #143A74; font-weight: bold; }"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 16);
  doMontaBarraTitulo(this, layout);

  auto *corpo = new QVBoxLayout();
  corpo->setContentsMargins(20, 12, 20, 0);
  corpo->setSpacing(10);
  layout->addLayout(corpo);
  // Takes the member pointer by reference, so each call both creates the button and fills the
  // member. The calls must come before the connects below, and their order is the order on screen.
  auto botao = [&](QPushButton *&aBotao, const QString &aNome, const QString &aTexto) {
    aBotao = new QPushButton(aTexto, this);
    aBotao->setObjectName(aNome);
    aBotao->setCursor(Qt::PointingHandCursor);
    corpo->addWidget(aBotao);
  };
  botao(btnAtualizarSistema, QStringLiteral("btnAtualizarSistema"), QStringLiteral("ATUALIZAR SISTEMA"));
  botao(btnAtualizarLayout, QStringLiteral("btnAtualizarLayout"),
        QStringLiteral("ATUALIZAR LAYOUT IMPRESSÃO"));
  botao(btnAtualizarSchemas, QStringLiteral("btnAtualizarSchemas"), QStringLiteral("ATUALIZAR SCHEMAS"));
  ckbServidor = new QCheckBox(QStringLiteral("Esse computador é o Servidor"), this);
  ckbServidor->setObjectName(QStringLiteral("ckbServidor"));
  corpo->addWidget(ckbServidor);
  lblStatus = new QLabel(this);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  corpo->addWidget(lblStatus);
  pbDownload = new QProgressBar(this);
  pbDownload->setObjectName(QStringLiteral("pbDownload"));
  pbDownload->setTextVisible(false);
  corpo->addWidget(pbDownload);

  // The stored value is loaded before toggled is connected, so opening the window does not write
  // the setting back.
  ckbServidor->setChecked(
      THelperIni::doLeBoolean(Constantes::SECAO_PARAMETROS, QStringLiteral("COMPUTADOR_SERVIDOR"), true));
  connect(ckbServidor, &QCheckBox::toggled, this, [](bool aMarcado) {
    doTrata([aMarcado] {
      THelperIni::doGravaBoolean(Constantes::SECAO_PARAMETROS, QStringLiteral("COMPUTADOR_SERVIDOR"),
                                 aMarcado);
    });
  });
  connect(btnAtualizarSistema, &QPushButton::clicked, this, [this] { doTrata([this] { doAtualizarSistema(); }); });
  connect(btnAtualizarLayout, &QPushButton::clicked, this, [this] { doTrata([this] { doAtualizarLayout(); }); });
  connect(btnAtualizarSchemas, &QPushButton::clicked, this, [this] { doTrata([this] { doAtualizarSchemas(); }); });
}

// Called through the engine's progress handler, which ignores the result. A total of zero or less
// means the size is unknown: percentage and bar are then left alone and the result is false.
bool TfrmAtualizacao::doProgressoDownload(qint64 aRecebido, qint64 aTotal) {
  // A negative fTotalAnunciado means no size has been seen in this run; doCriaMotor resets it, so
  // a second update begins with the starting text again.
  if (aRecebido == 0 && fTotalAnunciado < 0) {
    lblStatus->setText(QStringLiteral("Iniciando Download ... "));
    pbDownload->setValue(0);
    // The maximum is at least 1 because a QProgressBar with range 0 to 0 turns into a busy
    // indicator. A first notice of (0, -1) therefore gives an empty bar with maximum 1.
    pbDownload->setMaximum(int(qMax<qint64>(aTotal, 1)));
  }
  if (aTotal > 0) {
    fTotalAnunciado = aTotal;
    pbDownload->setMaximum(int(aTotal));
    pbDownload->setValue(int(aRecebido));
    const QLocale local(QLocale::Portuguese, QLocale::Brazil);
    // With 1,000,000 of 4,000,000 bytes received the percentage is 25, shown without decimals. The
    // second number is formatted with three decimals and the Brazilian comma.
    lblStatus->setText(local.toString(double(aRecebido) * 100.0 / double(aTotal), 'f', 0) +
                       QStringLiteral("% Baixando ... ") +
                       local.toString(double(aRecebido) / 1024.0 / 1024.0, 'f', 3) +
                       QStringLiteral(" KBs"));
  }
  // The download keeps control away from the event loop, so the label and bar are repainted only
  // if pending events are handled here.
  QCoreApplication::processEvents();
  if (aTotal > 0 && aRecebido == aTotal) {
    lblStatus->setText(QStringLiteral("Finalizando Download ... "));
    return true;
  }
  return false;
}

// The error list is captured by reference and must outlive the engine. Callers declare it first,
// so it is destroyed after their own engine pointer.
std::shared_ptr<TSistemaAtualizacao> TfrmAtualizacao::doCriaMotor(QStringList &aErros) {
  auto motor = TSistemaAtualizacao::New(Constantes::EXECUTAVEL_INSTALADO);
  fTotalAnunciado = -1;
  motor->SetEventoLog([this](const QString &t) {
    lblStatus->setText(t);
    QCoreApplication::processEvents();
  });
  motor->SetEventoReport([&aErros](const QString &t) {
    QString linha = t;
    // Drops the separator block and surrounding blanks, so "\r\n-------------------\r\nFalha" is
    // kept as "Falha" and the lines can be joined into one message.
    linha.remove(QStringLiteral("\r\n-------------------\r\n"));
    aErros << linha.trimmed();
  });
  motor->SetEventoProgresso([this](qint64 r, qint64 t) { doProgressoDownload(r, t); });
  return motor;
}

// Tests the engine's own base address and tells the user itself when that fails, so callers just
// return without another message.
bool TfrmAtualizacao::IsComInternet(const std::shared_ptr<TSistemaAtualizacao> &aMotor) {
  if (THelperSystem::IsPossuiInternet(aMotor->UrlBase())) return true;
  lblStatus->setText(QStringLiteral("Sem conexão com internet !"));
  TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), QStringLiteral("SEM CONEXÃO COM A INTERNET !"));
  return false;
}

void TfrmAtualizacao::doAtualizarSistema() {
  QStringList erros;
  auto motor = doCriaMotor(erros);
  if (!IsComInternet(motor)) return;
  // The signed descriptor is fetched and checked before anything is offered.
  QString oferecida;
  // Picks the server version of the program section from the evaluated components; it stays empty
  // when that section is not among them, which the next test treats as nothing to install.
  for (const TComponenteAtualizacao &c : motor->doAvaliaComponentes(true))
    if (c.Secao == TSistemaAtualizacao::SECAO_PROGRAMA) oferecida = c.VersaoServidor;
  if (oferecida.isEmpty() ||
      !TSistemaAtualizacao::VersaoOnlineEhMaior(THelperSystem::doGetBuildInfo(), oferecida)) {
    TfrmWindowsAlert::doExibeDialogInformation(QStringLiteral("AVISO"),
                                               QStringLiteral("Não existe versão disponível !"));
    return;
  }
  if (motor->IsModoInstalado()) {
    // The package manager owns the installed program: point to the new package instead.
    TfrmWindowsAlert::doExibeDialogInformation(
        QStringLiteral("AVISO"),
        QStringLiteral("Existe uma versão disponível [ %1 ] !\r\n\r\nEste computador usa o "
                       "pacote instalado do Velarix: baixe o novo pacote em\r\n%2\r\ne instale-o "
                       "(apt install ./%3).")
            .arg(oferecida, motor->UrlPacote(oferecida),
                 QFileInfo(QUrl(motor->UrlPacote(oferecida)).path()).fileName()));
    return;
  }
  // Any answer other than mrYes, closing the box included, leaves before the engine has been asked
  // to install.
  if (TfrmWindowsAlert::doExibeConfirmation(
          QStringLiteral("AVISO"), QStringLiteral("Existe uma versão disponível [ %1 ] !\r\n\r\nDeseja "
                                                  "fazer o Download ?")
                                       .arg(oferecida)) != mrYes)
    return;
  QString reiniciar;
  // The handler only notes the program path. The restart itself waits until the success message
  // has been closed, at the end of this method.
  motor->SetEventoReinicia([&reiniciar](const QString &p) { reiniciar = p; });
  motor->SetSomenteSecoes({TSistemaAtualizacao::SECAO_SQL, TSistemaAtualizacao::SECAO_PROGRAMA});
  // Success needs both a true result and a path to restart. Otherwise the collected report lines
  // become the error text, or the general message when there are none.
  if (!motor->ExecutarAtualizacaoComIni(false) || reiniciar.isEmpty())
    throw EVelarix(erros.isEmpty() ? QStringLiteral("Houve um erro ao baixar o Executável !\r\n\r\nTente "
                                                    "novamente mais tarde.")
                                   : erros.join(QStringLiteral("\r\n")));
  lblStatus->setText(QStringLiteral("Executável atualizado com Sucesso ..."));
  TfrmWindowsAlert::doExibeDialogSuccess(
      QStringLiteral("MENSAGEM DO SISTEMA"),
      QStringLiteral("Executável atualizado com sucesso !\r\n\r\nSistema será reiniciado."));
  // An empty std::function would throw when called, so clearing Reinicio turns the restart off.
  if (Reinicio()) Reinicio()(reiniciar);
}

// Common flow for packages that replace data but not the program. aSecao limits the engine to one
// section, and the forced mode is set because the user asked for that package explicitly, with no
// version comparison here.
void TfrmAtualizacao::doAtualizaPacote(const QString &aSecao, const QString &aDescompactando,
                                       const QString &aStatusFim, const QString &aMensagemFim) {
  QStringList erros;
  auto motor = doCriaMotor(erros);
  if (!IsComInternet(motor)) return;
  motor->SetSomenteSecoes({aSecao});
  motor->SetForcarAtualizacaoGeral(true);
  // Set after doCriaMotor so that it takes the place of the general log handler: lines beginning
  // with "Baixando" show the unpacking text instead, and others pass unchanged.
  motor->SetEventoLog([this, aDescompactando](const QString &t) {
    lblStatus->setText(t.startsWith(QLatin1String("Baixando")) ? aDescompactando : t);
    QCoreApplication::processEvents();
  });
  motor->SetEventoReinicia([](const QString &) {}); // a package needs no restart
  // Stricter than the program update: a single report line counts as failure even when the engine
  // returns true.
  if (!motor->ExecutarAtualizacaoComIni(true) || !erros.isEmpty())
    throw EVelarix(erros.isEmpty() ? QStringLiteral("Sem conexão com o servidor de atualização.")
                                   : erros.join(QStringLiteral("\r\n")));
  lblStatus->setText(aStatusFim);
  TfrmWindowsAlert::doExibeDialogSuccess(QStringLiteral("MENSAGEM DO SISTEMA"), aMensagemFim);
}

// Print layouts travel in the section named by SECAO_DANFE; only the section and the texts differ
// from the schema update.
void TfrmAtualizacao::doAtualizarLayout() {
  doAtualizaPacote(TSistemaAtualizacao::SECAO_DANFE, QStringLiteral("Descompactando Layouts ..."),
                   QStringLiteral("Layouts atualizados com Sucesso ..."),
                   QStringLiteral("Layouts atualizados com sucesso !"));
}

void TfrmAtualizacao::doAtualizarSchemas() {
  doAtualizaPacote(TSistemaAtualizacao::SECAO_SCHEMAS, QStringLiteral("Descompactando Schemas ..."),
                   QStringLiteral("Schemas atualizados com Sucesso ..."),
                   QStringLiteral("Schemas atualizados com sucesso !"));
}

// The name matches the object name set in the constructor, and aDono becomes the Qt parent that
// owns the window.
VELARIX_FORMULARIO("frmAtualizacao", [](QWidget *aDono) { return new TfrmAtualizacao(aDono); });
