/*
 * Sends invoice e-mails in the background: doEntregar registers a shared delivery record, starts a
 * detached thread and returns the record at once. The thread makes the attempts and publishes the
 * outcome through doConclui; when the last one fails it first tries to log the failure and queues
 * a notice. The record's own mutex guards its outcome, while one queue mutex guards both the
 * pending deliveries and the notices. doAguardarTodas empties the pending list and waits on what
 * it held; doRetiraAvisos takes the notices and drops finished records.
 */
#include "issuing/Email.Nfe.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Log.h"

#include <QDateTime>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Atomic because detached workers read it while another thread may set it; a changed value applies
// from a worker's next pause.
std::atomic<int> gIntervaloMs{5000};

std::mutex &MutexFila() {
  static std::mutex m;
  return m;
}
QStringList &Avisos() {
  static QStringList l;
  return l;
}
QList<TEntregaEmailNfePtr> &Pendentes() {
  static QList<TEntregaEmailNfePtr> l;
  return l;
}

} // namespace

// The predicate is tested before sleeping, so a wait that starts after the delivery ended returns
// at once, and a spurious wake-up does not end it early. A timeout of 0 is a plain poll.
bool TEntregaEmailNfe::doAguardar(int aTimeoutMs) {
  std::unique_lock<std::mutex> trava(fMutex);
  if (aTimeoutMs < 0) {
    fFim.wait(trava, [this] { return fConcluida; });
    return true;
  }
  return fFim.wait_for(trava, std::chrono::milliseconds(aTimeoutMs), [this] { return fConcluida; });
}

bool TEntregaEmailNfe::IsConcluida() const {
  std::lock_guard<std::mutex> trava(fMutex);
  return fConcluida;
}

bool TEntregaEmailNfe::IsEnviada() const {
  std::lock_guard<std::mutex> trava(fMutex);
  return fEnviada;
}

int TEntregaEmailNfe::Tentativas() const {
  std::lock_guard<std::mutex> trava(fMutex);
  return fTentativas;
}

QString TEntregaEmailNfe::Erro() const {
  std::lock_guard<std::mutex> trava(fMutex);
  return fErro;
}

// The four fields change under one lock, so a thread that sees fConcluida set also finds the
// matching result, count and error.
void TEntregaEmailNfe::doConclui(bool aEnviada, int aTentativas, const QString &aErro) {
  {
    std::lock_guard<std::mutex> trava(fMutex);
    fConcluida = true;
    fEnviada = aEnviada;
    fTentativas = aTentativas;
    fErro = aErro;
  }
  fFim.notify_all();
}

void TFilaEmailNfe::SetIntervaloTentativasMs(int aMs) {
  gIntervaloMs = qMax(0, aMs);
}

int TFilaEmailNfe::IntervaloTentativasMs() {
  return gIntervaloMs;
}

QString TFilaEmailNfe::TextoAviso(const QString &aDescricao, const QStringList &aPara,
                                  const QString &aErro) {
  // Line breaks in the error text become spaces, which keeps a multi-line server reply within one
  // log line.
  return QStringLiteral("O e-mail da %1 para %2 não foi enviado após %3 tentativas: %4")
      .arg(aDescricao, aPara.join(QStringLiteral(", ")))
      .arg(kTentativas)
      .arg(QString(aErro).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
}

TEntregaEmailNfePtr TFilaEmailNfe::doEntregar(const TConfigEnvioSmtp &aConfig,
                                              const TMensagemEmail &aMensagem,
                                              const QString &aDescricao) {
  TEntregaEmailNfePtr entrega(new TEntregaEmailNfe(aDescricao));
  {
    std::lock_guard<std::mutex> trava(MutexFila());
    // Registered before the thread starts, so a doAguardarTodas called right after the hand-over
    // already waits for it.
    Pendentes() << entrega;
  }
  // Everything is captured by value because the thread outlives this call; the shared pointer
  // keeps the record alive even when the caller and the pending list have let go of it.
  std::thread([aConfig, aMensagem, entrega]() {
    QString erro;
    int tentativa = 0;
    for (tentativa = 1; tentativa <= kTentativas; ++tentativa) {
      try {
        TMailSmtp::doEnviar(aConfig, aMensagem);
        entrega->doConclui(true, tentativa, QString());
        return;
      } catch (const std::exception &e) {
        erro = MensagemDaExcecao(e);
      } catch (...) {
        erro = QStringLiteral("falha desconhecida");
      }
      // No pause follows the last attempt: three attempts at 5000 ms pause for 10 seconds in
      // total.
      if (tentativa < kTentativas && gIntervaloMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(gIntervaloMs.load()));
    }
    const QString aviso = TextoAviso(entrega->Descricao(), aMensagem.Para, erro);
    try {
      THelperLog::doGravaLog(QStringLiteral("Log-email-") +
                                 QDate::currentDate().toString(QStringLiteral("ddMMyyyy")) +
                                 QStringLiteral(".txt"),
                             QStringLiteral("email"), QStringLiteral("ERRO: ") + aviso, true);
    } catch (...) {
      // The notice below still reaches the operator.
    }
    {
      std::lock_guard<std::mutex> trava(MutexFila());
      Avisos() << aviso;
    }
    // Concluded last, so whoever doAguardar wakes already finds the notice in the queue.
    entrega->doConclui(false, kTentativas, erro);
  }).detach();
  return entrega;
}

void TFilaEmailNfe::doAguardarTodas() {
  QList<TEntregaEmailNfePtr> lista;
  {
    std::lock_guard<std::mutex> trava(MutexFila());
    // Copied out so that the waiting happens without the queue mutex: a failing worker needs that
    // mutex to add its notice before it concludes, and holding it here would deadlock.
    lista = Pendentes();
    Pendentes().clear();
  }
  for (const auto &e : lista) e->doAguardar();
}

QStringList TFilaEmailNfe::doRetiraAvisos() {
  std::lock_guard<std::mutex> trava(MutexFila());
  QStringList l = Avisos();
  Avisos().clear();
  // Finished deliveries are no longer waited for.
  Pendentes().erase(std::remove_if(Pendentes().begin(), Pendentes().end(),
                                   [](const TEntregaEmailNfePtr &e) { return e->IsConcluida(); }),
                    Pendentes().end());
  return l;
}

int TFilaEmailNfe::QtdeAvisos() {
  std::lock_guard<std::mutex> trava(MutexFila());
  return int(Avisos().size());
}
