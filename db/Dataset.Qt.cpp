/*
 * Turns a statement built as text, with named placeholders and an ordered list of parameters, into
 * a Qt SQL query, runs it and copies result rows into in-memory tables. The clause builders append
 * to FSQL and the Param methods to FParams; ExecSQL and OpenSQL log both if the settings ask for
 * it, then hand over to doRoda, which connects, prepares, binds, executes and sorts errors into
 * kinds. Connection has to come before a run. After a run both texts and parameters are forgotten,
 * so one object can serve several statements in turn. ExecSQL closes the connection outside a
 * transaction, while OpenSQL leaves it open.
 */
#include "db/Dataset.Qt.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Log.Texto.h"
#include "db/Banco.Dialeto.h"
#include "db/Dataset.Factory.h"
#include "db/Helper.DataSet.h"
#include "db/Tabela.Memoria.h"

#include "db/Conexao.Espera.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#include <ibase.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
// The name changes with the local hour (day, month, year, two-digit hour), so the statements of
// one hour share a file.
QString NomeLogSql() {
  return QStringLiteral("LogSQL_") +
         QDateTime::currentDateTime().toString(QStringLiteral("ddMMyyyyhh")) +
         QStringLiteral(".txt");
}

// Converts the value to the declared type, whatever type the variant holds; text that is no number
// becomes 0 for tpInteger, without an error. Nulls keep their type, so that the driver still knows
// what kind of null it binds.
QVariant ValorParaDriver(const TParametro &p) {
  const bool nulo = !p.Valor.isValid() || p.Valor.isNull();
  switch (p.Tipo) {
  case TTipoParametro::tpInteger:
    return nulo ? QVariant(QMetaType(QMetaType::LongLong)) : QVariant(p.Valor.toLongLong());
  case TTipoParametro::tpString:
    return nulo ? QVariant(QMetaType(QMetaType::QString)) : QVariant(p.Valor.toString());
  case TTipoParametro::tpFloat:
    return nulo ? QVariant(QMetaType(QMetaType::Double)) : QVariant(p.Valor.toDouble());
  case TTipoParametro::tpBoolean:
    return nulo ? QVariant(QMetaType(QMetaType::Bool)) : QVariant(p.Valor.toBool());
  case TTipoParametro::tpDate:
    // A date-time given for a date parameter loses its time of day here.
    return nulo ? QVariant(QMetaType(QMetaType::QDate))
                : QVariant(p.Valor.metaType().id() == QMetaType::QDateTime
                               ? p.Valor.toDateTime().date()
                               : p.Valor.toDate());
  case TTipoParametro::tpDateTime:
    return nulo ? QVariant(QMetaType(QMetaType::QDateTime)) : QVariant(p.Valor.toDateTime());
  case TTipoParametro::tpTime:
    return nulo ? QVariant(QMetaType(QMetaType::QTime)) : QVariant(p.Valor.toTime());
  case TTipoParametro::tpBlob:
    return nulo ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(p.Valor.toByteArray());
  case TTipoParametro::tpVariant:
    // Without a declared type there is none to give the null, so an invalid variant stands for it.
    return nulo ? QVariant() : p.Valor;
  }
  return p.Valor;
}

// A row lock wait on a Firebird server has no bound of its own (the driver's transactions
// wait): while a command runs, a watcher cancels it once the lock time-out has passed.
class TVigiaBloqueio {
public:
  // Starts the watcher thread only for a QIBASE connection with a usable handle. In the other
  // cases no thread exists, doTermina returns at once and Disparou stays false.
  explicit TVigiaBloqueio(const QSqlDatabase &aDb) {
    // The driver hands its attachment handle as a plain integer of the handle's size.
    const QVariant h = aDb.driver() ? aDb.driver()->handle() : QVariant();
    // The size check must come before the cast below, which reads the variant's raw bytes as an
    // isc_db_handle.
    if (aDb.driverName() != QLatin1String("QIBASE") || !h.isValid() ||
        h.metaType().sizeOf() != qsizetype(sizeof(isc_db_handle)))
      return;
    fHandle = *static_cast<const isc_db_handle *>(h.constData());
    if (!fHandle) return;
    fThread = std::thread([this] {
      std::unique_lock<std::mutex> trava(fMutex);
      // wait_for returns the predicate's value: true when the command ended in time, false when
      // the limit passed. The predicate also covers a doTermina that ran before this wait began,
      // whose notification would otherwise be missed, and spurious wake-ups.
      if (fPronta.wait_for(trava, std::chrono::milliseconds(Banco::LimiteBloqueioMs()),
                           [this] { return fTerminou; }))
        return;
      ISC_STATUS_ARRAY status;
      // Asks the server to break off what this attachment is running; the blocked exec in the
      // other thread then comes back with an error.
      fb_cancel_operation(status, &fHandle, fb_cancel_raise);
      // Set whether or not the cancel took effect, so the caller must also look at the result of
      // the command.
      fDisparou = true;
    });
  }
  // Covers the path where an exception leaves the scope early: destroying a std::thread that is
  // still joinable ends the program.
  ~TVigiaBloqueio() { doTermina(); }
  void doTermina() {
    // Makes a second call harmless: after the explicit call in doRoda the destructor finds nothing
    // left to join.
    if (!fThread.joinable()) return;
    {
      // The flag changes under the mutex so that the watcher cannot test it, find it false and
      // then sleep through the notification. The lock is released before join, because the watcher
      // needs it to wake up.
      std::lock_guard<std::mutex> trava(fMutex);
      fTerminou = true;
    }
    fPronta.notify_all();
    fThread.join();
  }
  // Read it only after doTermina: fDisparou is a plain bool written by the watcher thread, and the
  // join is what makes the value visible here.
  bool Disparou() const { return fDisparou; }

private:
  isc_db_handle fHandle = 0;
  std::thread fThread;
  std::mutex fMutex;
  std::condition_variable fPronta;
  // Shared by both threads and guarded by fMutex.
  bool fTerminou = false;
  bool fDisparou = false;
};

// Re-raises with a prefix, keeping the kinds the callers act on.
[[noreturn]] void Relanca(const QString &aPrefixo, const std::exception &e) {
  if (dynamic_cast<const EServidorInacessivel *>(&e))
    throw EServidorInacessivel(aPrefixo + MensagemDaExcecao(e));
  if (dynamic_cast<const EBloqueioBanco *>(&e))
    throw EBloqueioBanco(aPrefixo + MensagemDaExcecao(e));
  if (dynamic_cast<const EBancoEmUso *>(&e)) throw EBancoEmUso(aPrefixo + MensagemDaExcecao(e));
  // Any other exception, including a plain std::exception, reaches the callers as EVelarix.
  throw EVelarix(aPrefixo + MensagemDaExcecao(e));
}

// Gives the log the same type that ValorParaDriver binds, so the two switches must stay in step.
// For tpVariant the type comes from the value itself, and an invalid value gives UnknownType.
QMetaType::Type TipoLog(TTipoParametro aTipo, const QVariant &aValor) {
  switch (aTipo) {
  case TTipoParametro::tpInteger:
    return QMetaType::LongLong;
  case TTipoParametro::tpString:
    return QMetaType::QString;
  case TTipoParametro::tpFloat:
    return QMetaType::Double;
  case TTipoParametro::tpBoolean:
    return QMetaType::Bool;
  case TTipoParametro::tpDate:
    return QMetaType::QDate;
  case TTipoParametro::tpDateTime:
    return QMetaType::QDateTime;
  case TTipoParametro::tpTime:
    return QMetaType::QTime;
  case TTipoParametro::tpBlob:
    return QMetaType::QByteArray;
  case TTipoParametro::tpVariant:
    return aValor.isValid() ? QMetaType::Type(aValor.metaType().id()) : QMetaType::UnknownType;
  }
  return QMetaType::UnknownType;
}
} // namespace

// The interface derives from enable_shared_from_this, so the object must be owned by a shared_ptr
// from the start.
iDatasetPtr TDatasetQt::New() {
  return iDatasetPtr(new TDatasetQt());
}

iDatasetPtr TFactoryDataset::New() {
  const int engine = Banco::TipoEngine();
  if (engine == 3 || engine == 4)
    throw EVelarix(QStringLiteral("Componente de Acesso RDW não implementado !"));
  // Numbers outside 0 to 4 are named in the message, so a setting of 7 reports component 7.
  if (engine < 0 || engine > 4)
    throw EVelarix(QStringLiteral("Componente de Acesso %1 não implementado !").arg(engine));
  return TDatasetQt::New();
}

QSqlDatabase TDatasetQt::Banco() {
  if (!FConexao) throw EVelarix(QStringLiteral("Consulta sem conexão com o banco de dados !"));
  return FConexao->RetornaConexao();
}

iDatasetPtr TDatasetQt::Connection(const iConexaoPtr &aConexao) {
  FConexao = aConexao;
  // A QSqlQuery belongs to the database it was created on, so the old one is dropped and the next
  // use creates one on the new connection.
  FQuery.reset();
  return Self();
}

QSqlQuery &TDatasetQt::Dataset() {
  // Created on first use; without a connection Banco() raises instead.
  if (!FQuery) FQuery = std::make_unique<QSqlQuery>(Banco());
  return *FQuery;
}

// Renews the query but leaves FSQL and FParams alone, which lets doRoda call it after the
// statement has been built, and again for a second attempt.
iDatasetPtr TDatasetQt::ResetComponent() {
  if (FQuery) {
    FQuery->finish();
    FQuery->clear();
  }
  FQuery = std::make_unique<QSqlQuery>(Banco());
  FOcorrencias.clear();
  return Self();
}

// Replaces each :name by a question mark in a single pass and records the names. "A = :ID OR B =
// :id" becomes "A = ? OR B = ?", with Ocorrencias ID, id and Distintos just ID, since letter case
// does not count. Quoted text, comments and casts are copied unchanged, so a colon inside them is
// not taken for a placeholder.
TDatasetQt::TSqlPosicional TDatasetQt::doConvertePlaceholders(const QString &aSql) {
  TSqlPosicional r;
  r.Sql.reserve(aSql.size());
  const int n = int(aSql.size());
  auto isInicioNome = [](QChar c) { return c.isLetter() || c == '_'; };
  auto isNome = [](QChar c) { return c.isLetterOrNumber() || c == '_' || c == '$'; };
  for (int i = 0; i < n; ++i) {
    const QChar c = aSql[i];
    if (c == '\'' || c == '"') { // quoted text or name: copy through the closing quote
      int j = i + 1;
      while (j < n) {
        if (aSql[j] == c) {
          // A doubled quote is an escaped one and does not end the text: in 'a'':b' the scan goes
          // on to the last quote, and :b stays text.
          if (j + 1 < n && aSql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      r.Sql += aSql.mid(i, j - i + 1);
      // Leaves i on the closing quote, and the loop's ++i steps past it. Without a closing quote j
      // equals n, the rest is copied and the loop ends.
      i = j;
      continue;
    }
    if (c == '-' && i + 1 < n && aSql[i + 1] == '-') { // line comment
      int j = int(aSql.indexOf('\n', i));
      if (j < 0) j = n - 1;
      r.Sql += aSql.mid(i, j - i + 1);
      i = j;
      continue;
    }
    if (c == '/' && i + 1 < n && aSql[i + 1] == '*') { // block comment
      int j = int(aSql.indexOf(QStringLiteral("*/"), i + 2));
      j = j < 0 ? n - 1 : j + 1;
      r.Sql += aSql.mid(i, j - i + 1);
      i = j;
      continue;
    }
    if (c == ':' && i + 1 < n && aSql[i + 1] == ':') { // PostgreSQL cast
      r.Sql += QStringLiteral("::");
      ++i;
      continue;
    }
    // A colon right after a name character is no placeholder: in "A:B" it is copied as it stands.
    // The name must start with a letter or underscore, so ":1" is copied too.
    if (c == ':' && i + 1 < n && isInicioNome(aSql[i + 1]) && (i == 0 || !isNome(aSql[i - 1]))) {
      int j = i + 1;
      while (j < n && isNome(aSql[j]))
        ++j;
      const QString nome = aSql.mid(i + 1, j - i - 1);
      r.Ocorrencias << nome;
      if (!r.Distintos.contains(nome, Qt::CaseInsensitive)) r.Distintos << nome;
      r.Sql += '?';
      i = j - 1;
      continue;
    }
    r.Sql += c;
  }
  return r;
}

// Works on a copy for the log and leaves the statement to be run unchanged. "SENHA = 'a''b'"
// becomes "SENHA = '********'"; longer names such as SENHA_EMAIL match too, and the doubled quote
// keeps the whole literal in the match.
QString TDatasetQt::doMascaraSegredos(const QString &aSql) {
  static const QRegularExpression segredo(
      QStringLiteral(
          "((?:PASSWORD|SENHA|SMTP_KEY)\\w*\\s*(?:=|\\bTO\\b|\\bBY\\b)?\\s*)'(?:[^']|'')*'"),
      QRegularExpression::CaseInsensitiveOption);
  QString texto = aSql;
  return texto.replace(segredo, QStringLiteral("\\1'********'"));
}

iDatasetPtr TDatasetQt::StoreLog() {
  TLogTexto::New()
      ->Diretorio(QStringLiteral("SQL"))
      ->NomeArquivo(NomeLogSql())
      ->GravarLogSql(doMascaraSegredos(FSQL));
  TParametrosLog parametros;
  for (const TParametro &p : FParams) {
    TParametroLog l;
    l.Nome = p.Nome;
    l.Tipo = TipoLog(p.Tipo, p.Valor);
    l.IsBlob = p.Tipo == TTipoParametro::tpBlob;
    const bool nulo = !p.Valor.isValid() || p.Valor.isNull();
    l.Valor = nulo ? QVariant(QMetaType(l.Tipo)) : ValorParaDriver(p);
    // Must follow the assignment of l.Valor, which it overwrites. Type and blob flag change as
    // well, because the mask is text even when the secret was a blob. A null secret is still
    // logged as null.
    if (THelperDataSet::IsNomeSecreto(p.Nome) && !nulo) {
      l.Tipo = QMetaType::QString;
      l.IsBlob = false;
      l.Valor = QStringLiteral("********");
    }
    parametros << l;
  }
  TLogTexto::New()
      ->Diretorio(QStringLiteral("SQL"))
      ->NomeArquivo(NomeLogSql())
      ->GravarLogParams(parametros);
  return Self();
}

iDatasetPtr TDatasetQt::SetParams(const TParametros &aParams) {
  FParams = aParams;
  return Self();
}

// Leaves its result in FOcorrencias and FPosicional, which BindParams and doExecuta read; the
// three must run in this order, after ResetComponent.
void TDatasetQt::doPrepara() {
  const TSqlPosicional posicional = doConvertePlaceholders(FSQL);
  FOcorrencias = posicional.Ocorrencias;
  FPosicional = posicional.Sql;
  // PostgreSQL cannot prepare DDL: statements without placeholders run directly.
  if (FOcorrencias.isEmpty()) return;
  if (!Dataset().prepare(posicional.Sql)) throw EVelarix(FQuery->lastError().text().trimmed());
}

bool TDatasetQt::doExecuta() {
  // Chooses the same way as doPrepara: no placeholders means nothing was prepared, so the text is
  // passed directly; otherwise the prepared query runs.
  return FOcorrencias.isEmpty() ? FQuery->exec(FPosicional) : FQuery->exec();
}

iDatasetPtr TDatasetQt::BindParams() {
  // The n-th parameter belongs to the n-th distinct placeholder, whatever its name.
  QStringList distintos;
  for (const QString &nome : FOcorrencias)
    if (!distintos.contains(nome, Qt::CaseInsensitive)) distintos << nome;
  // Too few parameters raise an error naming the first placeholder left without one; surplus ones
  // are ignored.
  if (FParams.size() < distintos.size())
    throw EVelarix(QStringLiteral("Parâmetro %1 sem valor !").arg(distintos[FParams.size()]));
  // Binds by marker position. With :ID, :NOME, :id the distinct list is ID, NOME, so markers 0 and
  // 2 take FParams[0] and marker 1 takes FParams[1].
  for (int i = 0; i < FOcorrencias.size(); ++i) {
    const int posicao = int(distintos.indexOf(FOcorrencias[i]));
    int k = posicao;
    if (k < 0) // same name in another letter case
      for (int d = 0; d < distintos.size(); ++d)
        if (distintos[d].compare(FOcorrencias[i], Qt::CaseInsensitive) == 0) k = d;
    const TParametro &p = FParams[k];
    const QSql::ParamType tipo =
        p.Tipo == TTipoParametro::tpBlob ? QSql::In | QSql::Binary : QSql::In;
    Dataset().bindValue(i, ValorParaDriver(p), tipo);
  }
  return Self();
}

// Returns normally only when the statement succeeded, with FQuery still active so that OpenSQL can
// read its rows. Each failure leaves as an exception whose kind tells the callers what happened.
void TDatasetQt::doRoda(bool aConsulta) {
  // False for SQLite and for Firebird without a server name; lost-connection handling and the lock
  // watcher apply only when this is true.
  const bool servidor = FConexao->TipoBanco() != TTipoBanco::tbSQLite &&
                        !(FConexao->TipoBanco() == TTipoBanco::tbFirebird &&
                          FConexao->ValorServer().trimmed().isEmpty());
  for (int tentativa = 1;; ++tentativa) {
    // Needed on each attempt, as an earlier ExecSQL or the failure handling below may have closed
    // the connection. It stands outside the try, so its own errors go straight to the caller.
    FConexao->Conectar();
    QString erro;
    bool cancelado = false;
    try {
      ResetComponent();
      // Has to be set before the query runs. The rows are read once, front to back, so the driver
      // need not cache them.
      if (aConsulta) FQuery->setForwardOnly(true);
      doPrepara();
      BindParams();
      bool ok = false;
      if (servidor && !aConsulta && FConexao->TipoBanco() == TTipoBanco::tbFirebird) {
        TVigiaBloqueio vigia(Banco());
        ok = doExecuta();
        // Stops the watcher before Disparou is read, and before a later statement on the same
        // attachment could be cancelled by mistake.
        vigia.doTermina();
        // A command that succeeds just as the limit passes counts as done, even though the watcher
        // fired.
        cancelado = !ok && vigia.Disparou();
      } else {
        ok = doExecuta();
      }
      if (ok) return;
      erro = FQuery->lastError().text().trimmed();
    } catch (const EVelarix &e) {
      erro = e.Mensagem();
      // Failures from prepare arrive here as EVelarix. Only a lost connection goes on to the
      // handling below; the rest keep their original exception.
      if (!Banco::IsErroConexaoPerdida(erro)) throw;
    }
    // Tested first, so that a cancel from the watcher is reported as a lock and not by the
    // driver's cancellation text.
    if (cancelado)
      throw EBloqueioBanco(QStringLiteral("Tempo de espera por bloqueio esgotado (%1 ms): outro "
                                          "operador mantém este registro em uso.\r\nDetalhe: %2")
                               .arg(Banco::LimiteBloqueioMs())
                               .arg(erro));
    if (servidor && Banco::IsErroConexaoPerdida(erro)) {
      // Read before Desconectar, since afterwards the state of the broken transaction could no
      // longer be relied on. Within a transaction there is no second attempt: the earlier
      // statements went down with the connection, and repeating just this one would save a part of
      // the operation.
      const bool emTransacao = FConexao->isTransacaoAberta();
      FQuery.reset();
      FConexao->Desconectar();
      if (emTransacao)
        throw EServidorInacessivel(
            QStringLiteral("A conexão com o servidor de banco de dados caiu no meio da operação; "
                           "nada desta operação foi gravado. Tente novamente.\r\nDetalhe: %1")
                .arg(erro));
      // Outside a transaction nothing is half-done: the statement runs again on a new
      // connection (a server that is still away makes Conectar say so).
      if (tentativa < 2) continue;
      // Reached when the second attempt has lost its connection too.
      throw EServidorInacessivel(
          QStringLiteral("Servidor de banco de dados inacessível. Verifique se o servidor está "
                         "ligado e se a rede o alcança, e tente novamente.\r\nDetalhe: %1")
              .arg(erro));
    }
    if (Banco::IsErroBloqueio(erro)) throw EBloqueioBanco(erro);
    throw EVelarix(erro);
  }
}

// The builders append to FSQL, so without this the next statement would be added to the previous
// one and its parameters would follow the old ones.
void TDatasetQt::doEsquece() {
  FSQL.clear();
  FParams.clear();
}

iDatasetPtr TDatasetQt::ExecSQL() {
  // A blank statement is not an error: nothing runs, and pending parameters are dropped so they
  // cannot reach the next statement.
  if (FSQL.trimmed().isEmpty()) {
    doEsquece();
    return Self();
  }
  try {
    if (!FConexao) throw EVelarix(QStringLiteral("Consulta sem conexão com o banco de dados !"));
    if (THelperIni::doLeBoolean(QStringLiteral("PARAMETROS"), QStringLiteral("GRAVAR_LOG_SQL"),
                                false))
      StoreLog();
    doRoda(false);
    FQuery->finish();
    // A connection with an open transaction must stay open, or the work done so far would be lost.
    // The query goes first because it depends on the connection.
    if (!FConexao->isTransacaoAberta()) {
      FQuery.reset();
      FConexao->Desconectar();
    }
  } catch (const std::exception &e) {
    // Comes before Relanca, which does not return.
    doEsquece();
    Relanca(QStringLiteral("Erro [EXECUTAR SQL]: "), e);
  }
  doEsquece();
  return Self();
}

// With a null acds the query still runs and its rows are discarded. A blank statement returns
// early and leaves the table as it was.
iDatasetPtr TDatasetQt::OpenSQL(TTabelaMemoria *acds) {
  if (FSQL.trimmed().isEmpty()) {
    doEsquece();
    return Self();
  }
  try {
    if (THelperIni::doLeBoolean(QStringLiteral("PARAMETROS"), QStringLiteral("GRAVAR_LOG_SQL"),
                                false))
      StoreLog();
    if (!FConexao) throw EVelarix(QStringLiteral("Consulta sem conexão com o banco de dados !"));
    doRoda(true);
    // The copy reads from the live query, so it has to come before finish.
    if (acds)
      THelperDataSet::doCopyDataToClientDataSet(*FQuery, acds,
                                                TDialeto::IsNomesMinusculos(FConexao->TipoBanco()));
    FQuery->finish();
  } catch (const std::exception &e) {
    doEsquece();
    Relanca(QStringLiteral("Erro [EXECUTAR CONSULTA]: "), e);
  }
  doEsquece();
  return Self();
}

iDatasetPtr TDatasetQt::OpenCDS_Array(const QStringList &asql,
                                      const QList<TTabelaMemoria *> &acds) {
  // Pairs statements and tables by index. With two statements and three tables the third gets an
  // empty statement and stays untouched; statements beyond the last table do not run. Pending
  // parameters serve the first statement only, as each OpenSQL clears them.
  for (int i = 0; i < acds.size(); ++i) {
    Sql(i < asql.size() ? asql[i] : QString());
    OpenSQL(acds[i]);
  }
  return Self();
}

std::unique_ptr<TTabelaMemoria> TDatasetQt::OpenSQLToCDS() {
  auto tabela = std::make_unique<TTabelaMemoria>();
  try {
    OpenSQL(tabela.get());
  } catch (const std::exception &e) {
    // OpenSQL has already put its own prefix on the message, so this one goes in front of it.
    Relanca(QStringLiteral("Erro [RETORNAR CLIENTDATASET]: "), e);
  }
  return tabela;
}

// Binding follows the order of these calls and ignores the name, but StoreLog uses the name to
// decide whether the value is masked.
iDatasetPtr TDatasetQt::doAdicionaParametro(const QString &aNome, TTipoParametro aTipo,
                                            const QVariant &aValor) {
  FParams.append(TParametro{aNome, aTipo, aValor});
  return Self();
}

iDatasetPtr TDatasetQt::ParamInteger(const QString &aChave, qlonglong aValue) {
  return doAdicionaParametro(aChave, TTipoParametro::tpInteger, aValue);
}
iDatasetPtr TDatasetQt::ParamString(const QString &aChave, const QString &aValue) {
  return doAdicionaParametro(aChave, TTipoParametro::tpString, aValue);
}
iDatasetPtr TDatasetQt::ParamFloat(const QString &aChave, double aValue) {
  return doAdicionaParametro(aChave, TTipoParametro::tpFloat, aValue);
}
iDatasetPtr TDatasetQt::ParamBoolean(const QString &aChave, bool aValue) {
  return doAdicionaParametro(aChave, TTipoParametro::tpBoolean, aValue);
}
iDatasetPtr TDatasetQt::ParamDate(const QString &aChave, const QDate &aValue) {
  return doAdicionaParametro(aChave, TTipoParametro::tpDate, aValue);
}
iDatasetPtr TDatasetQt::ParamDateTime(const QString &aChave, const QDateTime &aValue) {
  return doAdicionaParametro(aChave, TTipoParametro::tpDateTime, aValue);
}
iDatasetPtr TDatasetQt::ParamTime(const QString &aChave, const QTime &aValue) {
  return doAdicionaParametro(aChave, TTipoParametro::tpTime, aValue);
}
iDatasetPtr TDatasetQt::ParamBloby(const QString &aChave, const QByteArray &aValue) {
  // A real blob parameter: dropping it would shift every later parameter onto the wrong
  // placeholder.
  return doAdicionaParametro(aChave, TTipoParametro::tpBlob, aValue);
}

// Counts the rows fetched, not a value in them: a SELECT COUNT(*) gives 1 here, and
// ToResultInteger is the call that reads its number.
int TDatasetQt::ToCount() {
  TTabelaMemoria tabela;
  OpenSQL(&tabela);
  return tabela.RecordCount();
}

qlonglong TDatasetQt::ToResultInteger() {
  TTabelaMemoria tabela;
  OpenSQL(&tabela);
  // No row or no column gives 0, which the caller cannot tell from a stored 0.
  return tabela.IsVazia() || tabela.QtdeCampos() == 0 ? 0 : tabela.Campo(0)->AsLargeInt();
}

double TDatasetQt::ToResultDouble() {
  TTabelaMemoria tabela;
  OpenSQL(&tabela);
  return tabela.IsVazia() || tabela.QtdeCampos() == 0 ? 0 : tabela.Campo(0)->AsFloat();
}

QString TDatasetQt::ToResultString() {
  TTabelaMemoria tabela;
  OpenSQL(&tabela);
  return tabela.IsVazia() || tabela.QtdeCampos() == 0 ? QString() : tabela.Campo(0)->AsString();
}

QDateTime TDatasetQt::ToResultDate() {
  TTabelaMemoria tabela;
  OpenSQL(&tabela);
  // An empty result gives an invalid QDateTime, which the caller can test with isValid.
  return tabela.IsVazia() || tabela.QtdeCampos() == 0 ? QDateTime() : tabela.Campo(0)->AsDateTime();
}

iDatasetPtr TDatasetQt::doAdicionaLinha(const QString &aLinha) {
  // The line break keeps clauses apart and ends a "--" comment at the end of its own clause.
  FSQL += aLinha + '\n';
  return Self();
}

iDatasetPtr TDatasetQt::Select(const QString &asql) {
  return doAdicionaLinha("SELECT  " + asql);
}
iDatasetPtr TDatasetQt::SelectAdd(const QString &asql) {
  return doAdicionaLinha(asql);
}
iDatasetPtr TDatasetQt::From(const QString &asql) {
  return doAdicionaLinha("FROM " + asql);
}
iDatasetPtr TDatasetQt::Join(const QString &ATabela, const QString &ACampoLeft,
                             const QString &ACampoRight) {
  return doAdicionaLinha("INNER JOIN  " + ATabela + " ON " + ACampoLeft + " = " + ACampoRight);
}
iDatasetPtr TDatasetQt::LeftJoin(const QString &ATabela, const QString &ACampoLeft,
                                 const QString &ACampoRight) {
  return doAdicionaLinha("LEFT JOIN  " + ATabela + " ON " + ACampoLeft + " = " + ACampoRight);
}
iDatasetPtr TDatasetQt::RightJoin(const QString &ATabela, const QString &ACampoLeft,
                                  const QString &ACampoRight) {
  return doAdicionaLinha("RIGHT JOIN  " + ATabela + " ON " + ACampoLeft + " = " + ACampoRight);
}
iDatasetPtr TDatasetQt::Where(const QString &asql) {
  // A blank condition adds nothing, not even the keyword.
  return asql.trimmed().isEmpty() ? Self() : doAdicionaLinha("WHERE " + asql);
}
iDatasetPtr TDatasetQt::WhereAdd(const QString &asql) {
  // Adds no keyword of its own, so the text must bring its AND or OR.
  return asql.trimmed().isEmpty() ? Self() : doAdicionaLinha(asql);
}
iDatasetPtr TDatasetQt::Limit(int ALimite) {
  const TTipoBanco tipo = FConexao ? FConexao->TipoBanco() : Banco::TipoBanco();
  // Rewrites the text built so far, so clauses appended later are not seen by doLimita. Without a
  // connection the dialect comes from the process-wide setting.
  FSQL = TDialeto::doLimita(FSQL, ALimite, tipo);
  return Self();
}
iDatasetPtr TDatasetQt::OrderDesc(const QString &asql) {
  // DESC is added once, at the end: for "A, B" only B sorts downwards, and A keeps the default
  // ascending order.
  return doAdicionaLinha("ORDER BY  " + asql + " DESC");
}
iDatasetPtr TDatasetQt::OrderAsc(const QString &asql) {
  return doAdicionaLinha("ORDER BY  " + asql + " ASC");
}
iDatasetPtr TDatasetQt::Group(const QString &asql) {
  return doAdicionaLinha("GROUP BY " + asql);
}
iDatasetPtr TDatasetQt::Having(const QString &asql) {
  return doAdicionaLinha("HAVING " + asql);
}
iDatasetPtr TDatasetQt::UnionAll() {
  return doAdicionaLinha(QStringLiteral("UNION ALL"));
}
iDatasetPtr TDatasetQt::Concatenar(const QStringList &AValores, const QString &AApelido) {
  const TTipoBanco tipo = FConexao ? FConexao->TipoBanco() : Banco::TipoBanco();
  return doAdicionaLinha(TDialeto::doConcatenar(AValores, AApelido, tipo));
}
iDatasetPtr TDatasetQt::Sql(const QString &asql) {
  // Replaces the text but keeps pending parameters. An empty asql leaves no statement, and the
  // next run then does nothing.
  FSQL.clear();
  return asql.isEmpty() ? Self() : doAdicionaLinha(asql);
}
