// Crash report. Fatal signals (SIGSEGV, SIGABRT, SIGFPE, SIGBUS) and C++ exceptions that
// nobody caught (std::terminate) write one report file into the "Log" folder: title
// "SISTEMA VELARIX", subject "ERRO VELARIX CLIENTE: " + the installation's company, time,
// program version, process and thread ids, the signal or the exception text, and the back
// trace. The signal handler does only async-signal-safe work: every text is prepared when
// the handler is installed, the file is written with open/write/close, the time is turned
// into a date by arithmetic, and the trace is written by backtrace_symbols_fd (backtrace is
// warmed up at install so that it loads nothing in the handler). Then the signal is raised
// again with the default action, so the process still ends as it would have.
//
// At the next start, doOfereceRelatoriosPendentes finds the reports left in "Log" and, when
// SMTP is configured, asks (through a callback) whether to mail each to the makers' support
// address. A mailed report is renamed "*.enviado", a declined one "*.descartado"; a report
// whose send failed stays pending for the next start.
#pragma once

#include "core/Mail.Smtp.h"

#include <QString>
#include <QStringList>

#include <functional>

class THelperCrash {
public:
  static const QString TITULO;          // "SISTEMA VELARIX"
  static const QString PREFIXO_ASSUNTO; // "ERRO VELARIX CLIENTE: "
  static const QString PREFIXO_ARQUIVO; // "Relatorio-Erro-"

  // Installs the handlers. aPastaLog: the reports' folder (empty = program folder + "/Log",
  // created when missing). aEmpresa: company name for the subject (empty = the setting
  // PARAMETROS/EMPRESA_INSTALACAO). Call once, early in main(); a later call replaces the
  // folder and the texts.
  static void doInstala(const QString &aPastaLog = QString(), const QString &aEmpresa = QString());
  // Changes the company named in the subject of later reports (e.g. once the default
  // emitter is known).
  static void doDefineEmpresa(const QString &aEmpresa);
  static QString doAssunto(const QString &aEmpresa);
  static QString doPastaPadrao();

  // Reports waiting to be offered, oldest first (full paths).
  static QStringList doRelatoriosPendentes(const QString &aPastaLog = QString());

  struct TEnvioRelatorio {
    TConfigEnvioSmtp Smtp;
    QString De, NomeDe; // sender
    QString Para;       // support address
  };
  // The sending set-up from the settings (section PARAMETROS): the relay "SMTP_HOST" (or
  // "SMTP_RELAY_HOST"), "SMTP_PORTA", "SMTP_USUARIO", "SMTP_KEY", "SMTP_TLS"/"SMTP_SSL"
  // ("T" = on), sender "SMTP_REMETENTE" (else the user when it is an address), support
  // address "EMAIL_SUPORTE" (else SOFTWARE_HOUSE/EMAIL). False when any of host, sender and
  // support address is missing: SMTP is not configured.
  static bool doConfigEnvioPadrao(TEnvioRelatorio &aEnvio);

  // For every pending report: aPergunta(report path) true -> mail it (subject and title
  // from the report, its text as the body and as the attached file) and mark it sent;
  // false -> mark it declined. Returns how many were mailed; a failed send leaves its
  // report pending and its message in *aErro (the others are still offered).
  static int doOfereceRelatoriosPendentes(const TEnvioRelatorio &aEnvio,
                                          const std::function<bool(const QString &)> &aPergunta,
                                          QString *aErro = nullptr,
                                          const QString &aPastaLog = QString());

  // Writes a report now, as the handlers do (tests, diagnostics). aSinal 0 = no signal.
  static void doEscreveRelatorio(int aSinal, const char *aErro);
};
