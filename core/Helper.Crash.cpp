/*
 * Writes a text report when the process dies and later offers the reports on disk for mailing.
 * doInstala renders the folder and header into fixed buffers, because the signal handler may
 * neither allocate nor call Qt; EscreveRelatorio then joins those buffers with the time, ids,
 * cause and stack trace. doSinal and doTerminate both lead there, and gRelatando lets just one of
 * them write. On a later run the sending half reads the files back, taking subject and title from
 * the header lines, and renames each file once it is dealt with.
 */
#include "core/Helper.Crash.h"

#include "core/Helper.Constantes.h"
#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Log.h"
#include "core/Helper.System.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

const QString THelperCrash::TITULO = QStringLiteral("SISTEMA VELARIX");
const QString THelperCrash::PREFIXO_ASSUNTO = QStringLiteral("ERRO VELARIX CLIENTE: ");
const QString THelperCrash::PREFIXO_ARQUIVO = QStringLiteral("Relatorio-Erro-");

namespace {

const int SINAIS[] = {SIGSEGV, SIGABRT, SIGFPE, SIGBUS};
constexpr int MAX_QUADROS = 128;
constexpr size_t TAMANHO_TEXTO = 4096;

// Everything the handler needs, prepared beforehand. Two copies of the header text, so that
// doDefineEmpresa never rewrites the one a crashing thread may be reading.
struct TPreparado {
  char Pasta[2048] = {0}; // folder + "/" + file prefix
  char Cabecalho[2][TAMANHO_TEXTO] = {{0}, {0}};
  // Index of the header copy that EscreveRelatorio reads; PreparaCabecalho fills the other one and
  // then switches.
  std::atomic<int> Atual{0};
  std::atomic<bool> Instalado{false};
};
TPreparado gPreparado;
std::atomic<bool> gRelatando{false}; // one report per process: the first fault wins
std::atomic<bool> gConcluido{false}; // the report is on disk
QString gPastaLog;
QString gVersao;
// Static because the kernel keeps using this memory as the handler's stack after doInstala has
// returned.
char gPilhaAlternativa[64 * 1024];

// --- async-signal-safe pieces -------------------------------------------------------------

size_t Tamanho(const char *s) {
  size_t n = 0;
  while (s[n])
    ++n;
  return n;
}

// write may take only part of the buffer or be interrupted by a signal, so the loop goes on from
// where it stopped. On another error the rest is dropped, since a crashing process has nobody to
// tell.
void Escreve(int aFd, const char *s, size_t n) {
  while (n > 0) {
    const ssize_t r = ::write(aFd, s, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s += r;
    n -= size_t(r);
  }
}

void Escreve(int aFd, const char *s) {
  Escreve(aFd, s, Tamanho(s));
}

// Decimal digits of v into aDestino (at least aMinimo digits); returns the end.
char *Numero(char *aDestino, unsigned long long v, int aMinimo = 1) {
  // Digits come out last first, are padded with zeros and then copied in reverse: 7 with a minimum
  // of 2 is stored as "7", "0" and written as "07". The do-while makes 0 yield one digit. The
  // result points at the closing zero byte, so the next piece of text overwrites it.
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = char('0' + v % 10);
    v /= 10;
  } while (v > 0);
  while (n < aMinimo)
    tmp[n++] = '0';
  while (n > 0)
    *aDestino++ = tmp[--n];
  *aDestino = 0;
  return aDestino;
}

void EscreveNumero(int aFd, unsigned long long v) {
  char buf[24];
  Escreve(aFd, buf, size_t(Numero(buf, v) - buf));
}

struct TDataUtc {
  long long Ano;
  unsigned Mes, Dia, Hora, Minuto, Segundo;
};

// Civil date of a UTC time by days arithmetic (no locale, no time-zone file).
TDataUtc DataUtc(time_t t) {
  long long dias = t / 86400;
  long long resto = t % 86400;
  // Division truncates toward zero, so a time before 1970 needs a borrow: -1 gives day 0 and rest
  // -1, corrected to day -1 and 86399 seconds, which is 23:59:59.
  if (resto < 0) {
    resto += 86400;
    --dias;
  }
  // Moves day zero from 1970-01-01 to 1 March of year 0. With years starting in March the leap day
  // comes last and does not disturb the month arithmetic. Example: 2000-02-29 is day 11016, here
  // 730484.
  dias += 719468;
  const long long era = (dias >= 0 ? dias : dias - 146096) / 146097;
  // Day within a 400-year cycle of 146097 days, 0 to 146096. The example falls in era 4 on day
  // 146096, the last one of its cycle.
  const unsigned doe = unsigned(dias - era * 146097);
  // Takes the leap days out before dividing by 365. For day 146096 this is (146096 - 100 + 4 - 1)
  // / 365 = 399; without the correction it would give 400, a year outside the cycle.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March as 0; five months from March span 153 days. The example has doy 365,
  // so mp is 11, the day is 365 - 337 + 1 = 29 and the month 11 - 9 = 2. January and February
  // belong to the next civil year, hence the 1 added below: 399 + 1600 + 1 = 2000.
  const unsigned mp = (5 * doy + 2) / 153;
  TDataUtc d;
  d.Dia = doy - (153 * mp + 2) / 5 + 1;
  d.Mes = mp < 10 ? mp + 3 : mp - 9;
  d.Ano = (long long)yoe + era * 400 + (d.Mes <= 2 ? 1 : 0);
  d.Hora = unsigned(resto / 3600);
  d.Minuto = unsigned(resto % 3600 / 60);
  d.Segundo = unsigned(resto % 60);
  return d;
}

const char *NomeSinal(int aSinal) {
  switch (aSinal) {
  case SIGSEGV:
    return "SIGSEGV (acesso inválido à memória)";
  case SIGABRT:
    return "SIGABRT (programa abortado)";
  case SIGFPE:
    return "SIGFPE (erro aritmético)";
  case SIGBUS:
    return "SIGBUS (erro de barramento)";
  default:
    return "sinal";
  }
}

void EscreveRelatorio(int aSinal, const char *aErro) {
  // Before doInstala has finished there is no folder or header to use, so nothing is written.
  if (!gPreparado.Instalado.load()) return;
  const time_t agora = ::time(nullptr);
  const TDataUtc d = DataUtc(agora);
  const pid_t pid = ::getpid();

  // <folder>/Relatorio-Erro-YYYYMMDD-HHMMSS-<pid>.txt
  char caminho[sizeof(gPreparado.Pasta) + 64];
  char *p = caminho;
  for (const char *s = gPreparado.Pasta; *s; ++s)
    *p++ = *s;
  p = Numero(p, (unsigned long long)d.Ano, 4);
  p = Numero(p, d.Mes, 2);
  p = Numero(p, d.Dia, 2);
  *p++ = '-';
  p = Numero(p, d.Hora, 2);
  p = Numero(p, d.Minuto, 2);
  p = Numero(p, d.Segundo, 2);
  *p++ = '-';
  p = Numero(p, (unsigned long long)pid);
  const char sufixo[] = ".txt";
  for (const char *s = sufixo; *s; ++s)
    *p++ = *s;
  *p = 0;

  // O_EXCL never overwrites a report: a second one from the same process within the same second is
  // silently skipped. Mode 0600 keeps the file to its owner.
  const int fd = ::open(caminho, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  Escreve(fd, gPreparado.Cabecalho[gPreparado.Atual.load()]);
  char data[64];
  char *q = data;
  q = Numero(q, (unsigned long long)d.Ano, 4);
  *q++ = '-';
  q = Numero(q, d.Mes, 2);
  *q++ = '-';
  q = Numero(q, d.Dia, 2);
  *q++ = ' ';
  q = Numero(q, d.Hora, 2);
  *q++ = ':';
  q = Numero(q, d.Minuto, 2);
  *q++ = ':';
  q = Numero(q, d.Segundo, 2);
  *q = 0;
  Escreve(fd, "Data: ");
  Escreve(fd, data);
  Escreve(fd, " UTC\nProcesso: ");
  EscreveNumero(fd, (unsigned long long)pid);
  Escreve(fd, "\nThread: ");
  EscreveNumero(fd, (unsigned long long)::syscall(SYS_gettid));
  Escreve(fd, "\n");
  if (aSinal > 0) {
    Escreve(fd, "Sinal: ");
    EscreveNumero(fd, (unsigned long long)aSinal);
    Escreve(fd, " ");
    Escreve(fd, NomeSinal(aSinal));
    Escreve(fd, "\n");
  }
  if (aErro && *aErro) {
    Escreve(fd, "Erro: ");
    Escreve(fd, aErro);
    Escreve(fd, "\n");
  }
  // The trace goes last because walking a damaged stack can fault again; what was written before
  // it is already in the file.
  Escreve(fd, "Pilha:\n");
  void *quadros[MAX_QUADROS];
  const int n = ::backtrace(quadros, MAX_QUADROS);
  ::backtrace_symbols_fd(quadros, n, fd);
  ::fsync(fd);
  ::close(fd);
}

void doSinal(int aSinal, siginfo_t *, void *) {
  // exchange sets the flag and returns its old value in one step, so of two threads faulting
  // together exactly one gets false and writes.
  if (!gRelatando.exchange(true)) {
    EscreveRelatorio(aSinal, nullptr);
    gConcluido.store(true);
  } else {
    // Another thread is writing the report: give it up to two seconds before this fault
    // ends the process.
    const timespec pausa{0, 10 * 1000 * 1000};
    for (int i = 0; i < 200 && !gConcluido.load(); ++i)
      ::nanosleep(&pausa, nullptr);
  }
  // Default action again, then the same signal: the process ends as it would have (core
  // dump, exit status), and the caller sees the real cause.
  struct sigaction padrao {};
  // The signal stays blocked while its own handler runs, so the one raised below is delivered with
  // the default action when this function returns.
  padrao.sa_handler = SIG_DFL;
  sigemptyset(&padrao.sa_mask);
  ::sigaction(aSinal, &padrao, nullptr);
  ::raise(aSinal);
}

// Not a signal context: the exception's text can be taken with the usual means.
void doTerminate() {
  if (!gRelatando.exchange(true)) {
    QByteArray texto = "Exceção não tratada";
    if (const std::exception_ptr atual = std::current_exception()) {
      try {
        std::rethrow_exception(atual);
      } catch (const std::exception &e) {
        texto += ": " + MensagemDaExcecao(e).toUtf8();
      } catch (...) {
        texto += " (tipo desconhecido)";
      }
    } else {
      texto = "std::terminate chamado sem exceção ativa";
    }
    EscreveRelatorio(0, texto.constData());
    gConcluido.store(true);
  }
  std::abort(); // SIGABRT: its handler sees the report written and only ends the process
}

// Cuts text that does not fit and always ends it with a zero byte, which the handler's loops rely
// on. aTamanho must be at least 1.
void Copia(char *aDestino, size_t aTamanho, const QByteArray &aTexto) {
  const size_t n = std::min(aTamanho - 1, size_t(aTexto.size()));
  memcpy(aDestino, aTexto.constData(), n);
  aDestino[n] = 0;
}

QString EmpresaPadrao() {
  return THelperIni::doLeString(Constantes::SECAO_PARAMETROS, QStringLiteral("EMPRESA_INSTALACAO"));
}

void PreparaCabecalho(const QString &aEmpresa) {
  // The labels "Título: " and "Assunto: " are read back by Campo when the report is mailed, so
  // both places must change together. The three-argument arg replaces in one pass, so a "%1"
  // inside a company name stays as typed.
  const QString texto = QStringLiteral("RELATÓRIO DE ERRO\nTítulo: %1\nAssunto: %2\nVersão: %3\n")
                            .arg(THelperCrash::TITULO, THelperCrash::doAssunto(aEmpresa), gVersao);
  // The index is switched only after the free copy is complete, so a crash halfway through still
  // finds the previous header whole.
  const int livre = 1 - gPreparado.Atual.load();
  Copia(gPreparado.Cabecalho[livre], TAMANHO_TEXTO, texto.toUtf8());
  gPreparado.Atual.store(livre);
}

QString PastaOuPadrao(const QString &aPasta) {
  return aPasta.isEmpty() ? THelperCrash::doPastaPadrao() : aPasta;
}

// "Assunto: ..." of a report, read back when it is mailed.
QString Campo(const QString &aTexto, const QString &aNome) {
  for (const QString &linha : aTexto.split(QLatin1Char('\n'))) {
    if (linha.startsWith(aNome + QStringLiteral(": ")))
      return linha.mid(aNome.size() + 2).trimmed();
  }
  return {};
}

} // namespace

QString THelperCrash::doAssunto(const QString &aEmpresa) {
  QString empresa = aEmpresa;
  // A line break in the company name would split the header line, and Campo would read back only
  // its first part. "Loja\nSul" becomes "Loja Sul".
  empresa.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return PREFIXO_ASSUNTO + empresa.trimmed();
}

QString THelperCrash::doPastaPadrao() {
  return QDir::cleanPath(THelperLog::doPastaLog());
}

void THelperCrash::doInstala(const QString &aPastaLog, const QString &aEmpresa) {
  // Made absolute so that a later change of working directory does not move the reports.
  gPastaLog = QDir(PastaOuPadrao(aPastaLog)).absolutePath();
  QDir().mkpath(gPastaLog);
  gVersao = THelperSystem::doGetBuildInfo();
  Copia(gPreparado.Pasta, sizeof(gPreparado.Pasta),
        QFile::encodeName(QDir(gPastaLog).filePath(PREFIXO_ARQUIVO)));
  PreparaCabecalho(aEmpresa.isEmpty() ? EmpresaPadrao() : aEmpresa);

  // backtrace() loads its unwinder on first use; do that here, not in the handler.
  void *quadros[4];
  ::backtrace(quadros, 4);

  // A stack of its own, so that a stack overflow can still be reported.
  stack_t pilha{};
  pilha.ss_sp = gPilhaAlternativa;
  pilha.ss_size = sizeof(gPilhaAlternativa);
  ::sigaltstack(&pilha, nullptr);
  // Without SA_ONSTACK the handler would run on the faulting stack and ignore the alternate one
  // set above.
  for (int sinal : SINAIS) {
    struct sigaction acao {};
    acao.sa_sigaction = &doSinal;
    sigemptyset(&acao.sa_mask);
    acao.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigaction(sinal, &acao, nullptr);
  }
  std::set_terminate(&doTerminate);
  // Set last: it tells EscreveRelatorio that folder and header are ready.
  gPreparado.Instalado.store(true);
}

void THelperCrash::doDefineEmpresa(const QString &aEmpresa) {
  PreparaCabecalho(aEmpresa);
}

// Leaves gRelatando alone, so a report written on request does not use up the one reserved for a
// real crash.
void THelperCrash::doEscreveRelatorio(int aSinal, const char *aErro) {
  EscreveRelatorio(aSinal, aErro);
}

QStringList THelperCrash::doRelatoriosPendentes(const QString &aPastaLog) {
  const QDir pasta(PastaOuPadrao(aPastaLog));
  QStringList lista;
  // Names carry a zero-padded date and time, so sorting by name is sorting by age. Reports already
  // handled end in ".enviado" or ".descartado" after the ".txt" and no longer match.
  for (const QString &nome :
       pasta.entryList({PREFIXO_ARQUIVO + QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
    lista << pasta.filePath(nome);
  return lista;
}

bool THelperCrash::doConfigEnvioPadrao(TEnvioRelatorio &aEnvio) {
  const QString secao = Constantes::SECAO_PARAMETROS;
  auto le = [&secao](const char *aChave, const QString &aPadrao = QString()) {
    return THelperIni::doLeString(secao, QString::fromLatin1(aChave), aPadrao).trimmed();
  };
  aEnvio.Smtp.Servidor = le("SMTP_HOST", le("SMTP_RELAY_HOST"));
  aEnvio.Smtp.Porta = le("SMTP_PORTA", QStringLiteral("587")).toInt();
  aEnvio.Smtp.Usuario = le("SMTP_USUARIO");
  // Read without the trim used for the other values, so blanks at either end stay part of the
  // password.
  aEnvio.Smtp.Senha = THelperIni::doLeString(secao, QStringLiteral("SMTP_KEY"));
  aEnvio.Smtp.TLS = le("SMTP_TLS", QStringLiteral("T")) == QLatin1String("T");
  aEnvio.Smtp.SSL = le("SMTP_SSL", QStringLiteral("F")) == QLatin1String("T");
  aEnvio.De = le("SMTP_REMETENTE");
  if (aEnvio.De.isEmpty() && TMailSmtp::IsEnderecoValido(aEnvio.Smtp.Usuario))
    aEnvio.De = aEnvio.Smtp.Usuario;
  aEnvio.NomeDe = TITULO;
  aEnvio.Para = le(
      "EMAIL_SUPORTE",
      THelperIni::doLeString(Constantes::SECAO_SOFTWARE_HOUSE, QStringLiteral("EMAIL")).trimmed());
  return !aEnvio.Smtp.Servidor.isEmpty() && TMailSmtp::IsEnderecoValido(aEnvio.De) &&
         TMailSmtp::IsEnderecoValido(aEnvio.Para);
}

int THelperCrash::doOfereceRelatoriosPendentes(
    const TEnvioRelatorio &aEnvio, const std::function<bool(const QString &)> &aPergunta,
    QString *aErro, const QString &aPastaLog) {
  int enviados = 0;
  for (const QString &arquivo : doRelatoriosPendentes(aPastaLog)) {
    // A missing callback counts as a refusal: the report is marked declined and is not offered
    // again.
    if (!aPergunta || !aPergunta(arquivo)) {
      QFile::rename(arquivo, arquivo + QStringLiteral(".descartado"));
      continue;
    }
    try {
      QFile f(arquivo);
      if (!f.open(QIODevice::ReadOnly))
        throw EVelarix(QStringLiteral("Não foi possível ler o relatório de erro %1.").arg(arquivo));
      const QByteArray dados = f.readAll();
      f.close();
      const QString texto = QString::fromUtf8(dados);
      TMensagemEmail m;
      m.De = aEnvio.De;
      m.NomeDe = aEnvio.NomeDe;
      m.Para = TMailSmtp::doSeparaEnderecos(aEnvio.Para);
      m.Assunto = Campo(texto, QStringLiteral("Assunto"));
      if (m.Assunto.isEmpty()) m.Assunto = doAssunto(EmpresaPadrao());
      const QString titulo = Campo(texto, QStringLiteral("Título"));
      m.CorpoTexto = (titulo.isEmpty() ? TITULO : titulo) + QStringLiteral("\n\n") + texto;
      m.Anexos << TAnexoEmail{QFileInfo(arquivo).fileName(), dados, QStringLiteral("text/plain"),
                              QString()};
      // Must come before the rename: a failed send raises, skips the rename and leaves the file
      // pending, while the loop goes on with the next report.
      TMailSmtp::doEnviar(aEnvio.Smtp, m);
      QFile::rename(arquivo, arquivo + QStringLiteral(".enviado"));
      ++enviados;
    } catch (const std::exception &e) {
      if (aErro) {
        // Messages are added to whatever the caller's string already holds, one per line; it is
        // not cleared first.
        if (!aErro->isEmpty()) *aErro += QStringLiteral("\r\n");
        *aErro += MensagemDaExcecao(e);
      }
    }
  }
  return enviados;
}
