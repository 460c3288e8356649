/*
 * Runs the table update on a worker thread that posts its results back to the dialog. Showing the
 * window starts a timer, the timer starts doTarefa, and that downloads, reads and replaces in
 * turn. Its last act is to post doAoFinalizar, which joins the thread and then accepts the dialog
 * or leaves it open with the error. fExecutando is set before the thread starts and cleared after
 * the join, and reject() depends on it.
 */
#include "registers/ui/Formulario.IbptDownload.h"

#include "core/Helper.Excecao.h"
#include "db/Conexao.Factory.h"
#include "db/DataModule.Dados.h"
#include "registers/Service.Ibpt.h"
#include "widgets/Dialog.WindowsAlert.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Pads with zeros to at least two digits: 7 gives "07", while 1234 stays "1234".
QString Qtde(int aValor) {
  return QStringLiteral("%1").arg(aValor, 2, 10, QLatin1Char('0'));
}
} // namespace

TfrmIbptDownload::TfrmIbptDownload(QWidget *aPai) : QDialog(aPai) {
  setObjectName(QStringLiteral("frmIbptDownload"));
  setWindowTitle(QStringLiteral("DOWNLOAD TABELA IBPT"));
  setWindowFlag(Qt::FramelessWindowHint);
  setModal(true);
  resize(640, 420);
  fFabricaConexao = [] { return TFactoryConexao::New(); };

  auto *raiz = new QVBoxLayout(this);
  raiz->setContentsMargins(0, 0, 0, 0);
  auto *topo = new QWidget(this);
  topo->setObjectName(QStringLiteral("pnlTopo"));
  topo->setStyleSheet(QStringLiteral("background:#1e3a5f; color:white;"));
  auto *linhaTopo = new QHBoxLayout(topo);
  auto *titulo = new QLabel(QStringLiteral("DOWNLOAD TABELA IBPT"), topo);
  titulo->setObjectName(QStringLiteral("lblTitulo"));
  titulo->setStyleSheet(QStringLiteral("font-weight:bold; font-size:14px;"));
  imgFechar = new QLabel(QStringLiteral("✕"), topo);
  imgFechar->setObjectName(QStringLiteral("imgFechar"));
  imgFechar->setCursor(Qt::PointingHandCursor);
  imgFechar->installEventFilter(this);
  linhaTopo->addWidget(titulo);
  linhaTopo->addStretch();
  linhaTopo->addWidget(imgFechar);
  raiz->addWidget(topo);

  auto *conteudo = new QVBoxLayout;
  conteudo->setContentsMargins(12, 8, 12, 12);
  auto *contagens = new QHBoxLayout;
  lblQtdeAtual = new QLabel(this);
  lblQtdeAtual->setObjectName(QStringLiteral("lblQtdeAtual"));
  lblQtdeAtualizada = new QLabel(QStringLiteral("Qtde Atualizada: "), this);
  lblQtdeAtualizada->setObjectName(QStringLiteral("lblQtdeAtualizada"));
  contagens->addWidget(lblQtdeAtual);
  contagens->addStretch();
  contagens->addWidget(lblQtdeAtualizada);
  conteudo->addLayout(contagens);
  pbProgresso = new QProgressBar(this);
  pbProgresso->setObjectName(QStringLiteral("pbProgresso"));
  pbProgresso->setRange(0, 100);
  pbProgresso->setValue(0);
  conteudo->addWidget(pbProgresso);
  mmLog = new QPlainTextEdit(this);
  mmLog->setObjectName(QStringLiteral("mmLog"));
  mmLog->setReadOnly(true);
  conteudo->addWidget(mmLog, 1);
  raiz->addLayout(conteudo, 1);

  tmrIniciar = new QTimer(this);
  tmrIniciar->setObjectName(QStringLiteral("tmrIniciar"));
  tmrIniciar->setInterval(2000);
  tmrIniciar->setSingleShot(true);
  connect(tmrIniciar, &QTimer::timeout, this, &TfrmIbptDownload::doIniciar);
}

TfrmIbptDownload::~TfrmIbptDownload() {
  // Destroying a std::thread that is still joinable ends the program, so the window waits for the
  // task here.
  if (fTarefa.joinable()) fTarefa.join();
}

void TfrmIbptDownload::showEvent(QShowEvent *aEvento) {
  QDialog::showEvent(aEvento);
  // A dialog gets a show event again after being hidden, and this flag keeps that from starting a
  // second update.
  if (fIniciado) return;
  fIniciado = true;
  doLog(QStringLiteral("Iniciando ..."));
  lblQtdeAtual->setText(QStringLiteral("Qtde Atual: ") + Qtde(fQtdeAtual));
  tmrIniciar->start();
}

bool TfrmIbptDownload::eventFilter(QObject *aObjeto, QEvent *aEvento) {
  // A QLabel has no clicked signal, so the release is caught here and sent through reject(), where
  // the running task can refuse it.
  if (aObjeto == imgFechar && aEvento->type() == QEvent::MouseButtonRelease) {
    reject();
    return true;
  }
  return QDialog::eventFilter(aObjeto, aEvento);
}

void TfrmIbptDownload::reject() {
  // The table is being replaced: closing now would leave the task without its window.
  if (fExecutando) return;
  QDialog::reject();
}

void TfrmIbptDownload::doLog(const QString &aLinha) {
  mmLog->appendPlainText(aLinha);
}

void TfrmIbptDownload::doIniciar() {
  tmrIniciar->stop();
  pbProgresso->setValue(0);
  // Set before the thread exists, so there is no moment when the task runs and the window can
  // still be closed.
  fExecutando = true;
  // Assigning over a joinable std::thread would end the program.
  if (fTarefa.joinable()) fTarefa.join();
  fTarefa = std::thread([this] { doTarefa(); });
}

void TfrmIbptDownload::doTarefa() {
  // Everything the window shows goes through the interface thread.
  QPointer<TfrmIbptDownload> janela(this);
  // Queues the action for the window's own thread and returns at once. The QPointer is tested
  // again when the action runs, since the window may be gone by then. Actions run in the order
  // they were posted, so the final one comes after all the log lines.
  const auto naJanela = [janela](std::function<void(TfrmIbptDownload *)> aAcao) {
    QMetaObject::invokeMethod(
        janela.data(),
        [janela, aAcao] {
          if (janela) aAcao(janela.data());
        },
        Qt::QueuedConnection);
  };
  const auto log = [&](const QString &t) { naJanela([t](TfrmIbptDownload *j) { j->doLog(t); }); };
  QString erro;
  try {
    int ultimo = -1;
    const QString arquivo = TServiceIbpt::doBaixarArquivo(
        [&](qint64 recebidos, qint64 total) {
          // Without a known total there is no percentage, and the division below would fail on
          // zero.
          if (total <= 0) return;
          const int pct = int(recebidos * 100 / total);
          // Posts a percentage once: 512 of 2048 bytes gives 25, and further blocks that still
          // give 25 are dropped instead of filling the event queue.
          if (pct == ultimo) return;
          ultimo = pct;
          naJanela([pct](TfrmIbptDownload *j) { j->pbProgresso->setValue(pct); });
        },
        log);
    const TArquivoIbpt dados = TServiceIbpt::doLeArquivo(arquivo);
    for (const QString &aviso : dados.Avisos)
      log(aviso);
    const int total = int(dados.Registros.size());
    naJanela([total](TfrmIbptDownload *j) {
      // The bar now counts rows instead of percent. A range of 0 to 0 would turn it into a busy
      // indicator, so an empty file gets a maximum of 1.
      j->pbProgresso->setRange(0, qMax(total, 1));
      j->pbProgresso->setValue(0);
    });
    TAcompanhamentoIbpt a;
    a.Log = log;
    a.Progresso = [&](int posicao, int aTotal) {
      // With 600 rows the bar moves at 250, 500 and 600; the second test makes sure it reaches the
      // end.
      if (posicao % 250 == 0 || posicao == aTotal)
        naJanela([posicao](TfrmIbptDownload *j) { j->pbProgresso->setValue(posicao); });
    };
    const iConexaoPtr conexao = fFabricaConexao();
    try {
      TServiceIbpt::doSubstituiTabela(dados, a, conexao);
    } catch (...) {
      // Disconnects on the failure path too, then lets the outer handler turn the exception into
      // text.
      conexao->Desconectar();
      throw;
    }
    conexao->Desconectar();
  } catch (const std::exception &e) {
    erro = MensagemDaExcecao(e);
    // doAoFinalizar takes an empty text as success, so an exception without a message needs one
    // here.
    if (erro.isEmpty()) erro = QStringLiteral("Falha na atualização da tabela IBPT.");
  }
  naJanela([erro](TfrmIbptDownload *j) { j->doAoFinalizar(erro); });
}

void TfrmIbptDownload::doAoFinalizar(const QString &aErro) {
  // This call was the last thing the task posted, so the wait is short.
  if (fTarefa.joinable()) fTarefa.join();
  fExecutando = false;
  QString erro = aErro;
  if (erro.isEmpty()) {
    try {
      // The reload also supplies the new count. If it fails, the update is reported as an error
      // even though the task itself ended well.
      TServiceIbpt::doConsultar(QString(), dmDados()->cdsIBPT);
      fQtdeAtualizada = dmDados()->cdsIBPT->RecordCount();
      lblQtdeAtualizada->setText(QStringLiteral("Qtde Atualizada: ") + Qtde(fQtdeAtualizada));
      doLog(QStringLiteral("Download e Atualização finalizados com sucesso ..."));
    } catch (const std::exception &e) {
      erro = MensagemDaExcecao(e);
    }
  }
  if (!erro.isEmpty()) {
    doLog(erro);
    // Emitted before the modal alert, so listeners do not wait for the user to dismiss it.
    emit Finalizado(erro);
    TfrmWindowsAlert::doExibeDialogDanger(QStringLiteral("ERRO"), erro);
    // The dialog stays open with its log, and can now be closed because fExecutando is already
    // false.
    return;
  }
  emit Finalizado(QString());
  accept();
}
