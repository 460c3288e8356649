// The delivery of the client e-mail of an invoice: the message is built on the interface
// thread and handed over here; a worker thread sends it with up to three attempts. A delivery
// that fails on every attempt is never lost silently: it is written to the e-mail log
// (Log/email/Log-email-ddmmyyyy.txt) and kept as a notice for the operator, which the invoice
// list shows the next time it becomes active (doRetiraAvisos).
#pragma once

#include "core/Mail.Smtp.h"

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <memory>
#include <mutex>

// One hand-over: its outcome once the worker is done.
class TEntregaEmailNfe {
public:
  // Waits until the last attempt ended (aTimeoutMs < 0: no limit); true when it has ended.
  bool doAguardar(int aTimeoutMs = -1);
  bool IsConcluida() const;
  bool IsEnviada() const;
  int Tentativas() const;
  QString Erro() const; // text of the last failure
  QString Descricao() const { return fDescricao; }

private:
  friend class TFilaEmailNfe;
  explicit TEntregaEmailNfe(const QString &aDescricao) : fDescricao(aDescricao) {}
  void doConclui(bool aEnviada, int aTentativas, const QString &aErro);
  mutable std::mutex fMutex;
  std::condition_variable fFim;
  bool fConcluida = false, fEnviada = false;
  int fTentativas = 0;
  QString fErro;
  const QString fDescricao;
};

using TEntregaEmailNfePtr = std::shared_ptr<TEntregaEmailNfe>;

class TFilaEmailNfe {
public:
  static constexpr int kTentativas = 3;

  // Sends aMensagem on a worker thread; aDescricao names the document in the log and notice
  // ("NF-e 000000123/001").
  static TEntregaEmailNfePtr doEntregar(const TConfigEnvioSmtp &aConfig,
                                        const TMensagemEmail &aMensagem,
                                        const QString &aDescricao);
  // Pause between attempts (default 5 s; tests lower it).
  static void SetIntervaloTentativasMs(int aMs);
  static int IntervaloTentativasMs();
  // Waits for every delivery handed over so far (program end, command line).
  static void doAguardarTodas();

  // Notices of deliveries that failed for good, oldest first; taking them clears the queue.
  static QStringList doRetiraAvisos();
  static int QtdeAvisos();
  // The text of such a notice and of its log line.
  static QString TextoAviso(const QString &aDescricao, const QStringList &aPara,
                            const QString &aErro);
};
