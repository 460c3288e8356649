/*
 * Searches for pending updates and installs them, showing the engine's messages in a list.
 * ProcurarAtualizacao and ExecutarAtualizacao follow the same path: clear the list, switch to the
 * busy view with doEmAndamento, build a new engine in doCriaMotor, run it and switch back. The
 * search enables btnBaixar when something is pending. No engine is kept between the two steps, so
 * the installation reads the force box and the database version afresh. Both methods catch
 * standard exceptions themselves, which lets the buttons connect to them directly.
 */
#include "update/ui/Formulario.AtualizacaoAutomatica.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "db/DataModule.Dados.h"
#include "update/Sistema.Atualizacao.h"
#include "update/ui/Formulario.BarraTitulo.h"
#include "widgets/Dialog.WindowsAlert.h"
#include "widgets/Formulario.Registro.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

TfrmAtualizacaoAutomatica::TfrmAtualizacaoAutomatica(QWidget *aPai)
    : QDialog(aPai, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmAtualizacaoAutomatica"));
  // Must precede doMontaBarraTitulo, which reads the window title once to fill its label.
  setWindowTitle(QStringLiteral("CENTRAL DE ATUALIZAÇÕES"));
  setMinimumSize(720, 460);
  setStyleSheet(QStringLiteral(
      "QDialog#frmAtualizacaoAutomatica { background-color: white; border: 1px solid #143A74; }"
      "#pnlTitulo { background-color: #143A74; }"
      "#lblTitulo { color: white; font-size: 12pt; font-weight: bold; }"
      "#imgFechar { color: white; background: transparent; border: none; font-size: 14pt; }"
      "#lstRelatorio { font-family: monospace; font-size: 10pt; border: 1px solid #D8DEE8; }"
      "#lblProgresso { color: #143A74; font-weight: bold; }"
      "#btnBaixar { background-color: #16A085; color: white; border: none; border-radius: 4px;"
      " font-weight: bold; padding: 10px 18px; }"
      "#btnBaixar:disabled { background-color: #A8C8C0; }"
      "#btnNaoAtualizar { background-color: #C0392B; color: white; border: none; border-radius: 4px;"
      " font-weight: bold; padding: 10px 18px; }"
      "#btnProcurar { color: #1F5AA6; background: transparent; border: none;"
      " text-decoration: underline; }"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 16);
  doMontaBarraTitulo(this, layout);

  auto *corpo = new QVBoxLayout();
  corpo->setContentsMargins(20, 10, 20, 0);
  layout->addLayout(corpo, 1);
  auto *topo = new QHBoxLayout();
  btnProcurar = new QPushButton(QStringLiteral("Procurar Atualizações"), this);
  btnProcurar->setObjectName(QStringLiteral("btnProcurar"));
  btnProcurar->setCursor(Qt::PointingHandCursor);
  ckbForcar = new QCheckBox(QStringLiteral("Forçar Atualização Geral"), this);
  ckbForcar->setObjectName(QStringLiteral("ckbForcar"));
  topo->addWidget(btnProcurar);
  topo->addStretch(1);
  topo->addWidget(ckbForcar);
  corpo->addLayout(topo);
  lstRelatorio = new QListWidget(this);
  lstRelatorio->setObjectName(QStringLiteral("lstRelatorio"));
  corpo->addWidget(lstRelatorio, 1);

  // Label and bar sit in one container so that doEmAndamento can show or hide both with a single
  // call.
  pnlProgresso = new QWidget(this);
  pnlProgresso->setObjectName(QStringLiteral("pnlProgresso"));
  auto *layoutProgresso = new QVBoxLayout(pnlProgresso);
  layoutProgresso->setContentsMargins(0, 0, 0, 0);
  lblProgresso = new QLabel(pnlProgresso);
  lblProgresso->setObjectName(QStringLiteral("lblProgresso"));
  pbDownload = new QProgressBar(pnlProgresso);
  pbDownload->setObjectName(QStringLiteral("pbDownload"));
  pbDownload->setTextVisible(false);
  // Range 0 to 0 makes the bar a moving busy indicator, which suits the time before a download
  // size is known.
  pbDownload->setRange(0, 0);
  layoutProgresso->addWidget(lblProgresso);
  layoutProgresso->addWidget(pbDownload);
  pnlProgresso->hide();
  corpo->addWidget(pnlProgresso);

  auto *botoes = new QHBoxLayout();
  btnBaixar = new QPushButton(QStringLiteral("Quero baixar as Atualizações !"), this);
  btnBaixar->setObjectName(QStringLiteral("btnBaixar"));
  // Stays disabled until a search reports something to install.
  btnBaixar->setEnabled(false);
  btnNaoAtualizar = new QPushButton(QStringLiteral("Não quero Atualizar agora !"), this);
  btnNaoAtualizar->setObjectName(QStringLiteral("btnNaoAtualizar"));
  botoes->addWidget(btnNaoAtualizar);
  botoes->addStretch(1);
  botoes->addWidget(btnBaixar);
  corpo->addLayout(botoes);

  connect(btnProcurar, &QPushButton::clicked, this, &TfrmAtualizacaoAutomatica::ProcurarAtualizacao);
  connect(btnBaixar, &QPushButton::clicked, this, &TfrmAtualizacaoAutomatica::ExecutarAtualizacao);
  connect(btnNaoAtualizar, &QPushButton::clicked, this, &QDialog::reject);
}

// Changes only the flag and two widgets; it starts no search. With btnProcurar hidden, the code
// that opens the window has to call ProcurarAtualizacao. The force box keeps its state while
// hidden and doCriaMotor still reads it.
void TfrmAtualizacaoAutomatica::SetAutomatica(bool aAutomatica) {
  fAutomatica = aAutomatica;
  btnProcurar->setVisible(!aAutomatica);
  ckbForcar->setVisible(!aAutomatica);
}

// Needs the data module's connection. doCriaMotor calls it inside the try blocks of the two public
// methods, so an exception here ends in their error dialog.
QString TfrmAtualizacaoAutomatica::UltimaVersaoNoBanco() {
  return TSistemaAtualizacao::UltimaVersaoNoBanco(dmDados()->fConexao);
}

// EventoUpdateBDPadrao returns a callable bound to the connection and to a line writer; it is
// invoked at once with the statements and the version, and its messages land in lstRelatorio.
void TfrmAtualizacaoAutomatica::ExecutaUpdate(const QStringList &AInstrucoes, const QString &aVersao) {
  TSistemaAtualizacao::EventoUpdateBDPadrao(dmDados()->fConexao, [this](const QString &t) {
    lstRelatorio->addItem(t);
  })(AInstrucoes, aVersao);
}

// Builds an engine for one run. The handlers hold this window's pointer and write to its widgets,
// so the window must outlive the engine and the handlers must run on the GUI thread.
std::shared_ptr<TSistemaAtualizacao> TfrmAtualizacaoAutomatica::doCriaMotor() {
  auto motor = TSistemaAtualizacao::New(Constantes::EXECUTAVEL_INSTALADO);
  motor->SetEventoLog([this](const QString &t) {
    lblProgresso->setText(t);
    QCoreApplication::processEvents();
  });
  motor->SetEventoReport([this](const QString &t) {
    // An error line comes after a separator of dashes: the list shows the message alone.
    QString linha = t;
    // Removing the dashes leaves the line breaks around them, which trimmed then takes off.
    linha.remove(QStringLiteral("-------------------"));
    lstRelatorio->addItem(linha.trimmed());
    QCoreApplication::processEvents();
  });
  motor->SetEventoUpdateBD(
      [this](const QStringList &aInstrucoes, const QString &aVersao) { ExecutaUpdate(aInstrucoes, aVersao); });
  motor->SetEventoProgresso([this](qint64 aRecebido, qint64 aTotal) {
    // Progress is scaled to thousandths because QProgressBar takes int values while byte counts
    // are 64-bit. With an unknown total the range goes back to 0 to 0, the busy indicator.
    pbDownload->setRange(0, aTotal > 0 ? 1000 : 0);
    // Multiplying before dividing keeps the fraction in integer arithmetic: 50 of 200 bytes gives
    // 50000 / 200 = 250, a quarter of the bar. Dividing first would give 0 until the end.
    if (aTotal > 0) pbDownload->setValue(int(aRecebido * 1000 / aTotal));
    QCoreApplication::processEvents();
  });
  motor->SetForcarAtualizacaoGeral(ckbForcar->isChecked());
  motor->SetVersaoBanco(UltimaVersaoNoBanco());
  return motor;
}

// Swaps the two bottom buttons for the progress panel and back. Every path that passes true must
// later pass false, error paths included, or the buttons stay hidden.
void TfrmAtualizacaoAutomatica::doEmAndamento(bool aAndamento) {
  pnlProgresso->setVisible(aAndamento);
  btnBaixar->setVisible(!aAndamento);
  btnNaoAtualizar->setVisible(!aAndamento);
  if (aAndamento) lblProgresso->setText(QStringLiteral("Iniciando ..."));
  // Lets the new layout appear before the caller starts work that holds up the event loop.
  QCoreApplication::processEvents();
}

// Clearing the list first matters beyond looks: a count of zero after the report is what reveals
// that the server gave no answer.
void TfrmAtualizacaoAutomatica::ProcurarAtualizacao() {
  lstRelatorio->clear();
  doEmAndamento(true);
  try {
    auto motor = doCriaMotor();
    motor->RelatorioAtualizacaoPendente(true);
    // Set on every completed search, so a later search that finds nothing disables the button
    // again. An exception before this point leaves it as it was.
    btnBaixar->setEnabled(motor->IsPossuiAtualizacao());
    // The engine stops without a line when the server does not answer: say so.
    if (lstRelatorio->count() == 0)
      lstRelatorio->addItem(QStringLiteral("Sem conexão com o servidor de atualizações (%1) !")
                                .arg(motor->UrlBase()));
  } catch (const std::exception &e) {
    // The busy view is closed before the modal alert, so the window behind it no longer looks as
    // if work were going on.
    doEmAndamento(false);
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
    return;
  }
  doEmAndamento(false);
}

// Installs with a new engine rather than the one used for the search. The outcome reaches the user
// as report lines in the list, or as an alert when an exception is thrown.
void TfrmAtualizacaoAutomatica::ExecutarAtualizacao() {
  lstRelatorio->clear();
  doEmAndamento(true);
  try {
    auto motor = doCriaMotor();
    motor->ExecutarAtualizacaoComIni(true);
  } catch (const std::exception &e) {
    doEmAndamento(false);
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), MensagemDaExcecao(e));
    return;
  }
  doEmAndamento(false);
}

// Uses the same name as the constructor's object name; aDono becomes the Qt parent.
VELARIX_FORMULARIO("frmAtualizacaoAutomatica",
                   [](QWidget *aDono) { return new TfrmAtualizacaoAutomatica(aDono); });
