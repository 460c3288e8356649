/*
 * Keeps operators who share a database from overwriting each other's invoice edits and from
 * sending one invoice twice at the same time. A save first calls doVerificaAlteracao, which holds
 * the invoice row and compares it with the values loaded earlier, and doRegistraAlteracao leaves
 * the operator and moment that a later refusal quotes. A send holds a TReservaEnvioNfe, a row of
 * TB_NFE_ENVIO inserted on construction and deleted on destruction. The claim prepares both tables
 * itself, whereas doRegistraAlteracao needs doPreparaTabelas to have run. The notice callback, the
 * retry count and the list of prepared databases are shared by the whole process, under two
 * mutexes.
 */
#include "issuing/Controle.Nfe.h"

#include "db/Conexao.Espera.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Service.Geral.h"
#include "db/Tabela.Memoria.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <mutex>

#include <signal.h>
#include <unistd.h>

namespace {
// The condition that picks one invoice in TB_NFE and in both control tables. Chave() binds exactly
// these four parameter names, so the two must change together.
const char *const kChave = "ID_EMPRESA = :EMPRESA AND SERIE = :SERIE AND NUMERO = :NUMERO AND "
                           "AMBIENTE = :AMBIENTE";

iDatasetPtr Novo(const iConexaoPtr &aConexao) {
  return TFactoryDataset::New()->Connection(aConexao);
}

iDatasetPtr Chave(iDatasetPtr aDs, const TChaveNfe &c) {
  return aDs->ParamInteger(QStringLiteral("EMPRESA"), c.IdEmpresa)
      ->ParamInteger(QStringLiteral("SERIE"), c.Serie)
      ->ParamInteger(QStringLiteral("NUMERO"), c.Numero)
      ->ParamString(QStringLiteral("AMBIENTE"), c.Ambiente);
}

QString Momento(const QDateTime &aMomento) {
  return aMomento.isValid() ? aMomento.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))
                            : QStringLiteral("(momento desconhecido)");
}

// Two loaded values are the same stored value: numbers by value (a NUMERIC may come back as
// text or as a double), dates by instant, the rest by text.
bool IsMesmoValor(const QVariant &a, const QVariant &b) {
  const bool nuloA = !a.isValid() || a.isNull(), nuloB = !b.isValid() || b.isNull();
  if (nuloA || nuloB) {
    // A null equals another null or an empty string, but not a zero: null against 0 counts as a
    // change.
    const auto vazio = [](const QVariant &v, bool nulo) {
      return nulo || (v.metaType().id() == QMetaType::QString && v.toString().isEmpty());
    };
    return vazio(a, nuloA) && vazio(b, nuloB);
  }
  bool okA = false, okB = false;
  const double da = a.toDouble(&okA), db = b.toDouble(&okB);
  // The text "10.50" and the double 10.5 both convert and are equal. The tolerance absorbs the
  // rounding of binary fractions.
  if (okA && okB) return std::fabs(da - db) < 1e-9;
  if (a.metaType().id() == QMetaType::QDateTime || b.metaType().id() == QMetaType::QDateTime)
    return a.toDateTime() == b.toDateTime();
  if (a.metaType().id() == QMetaType::QByteArray || b.metaType().id() == QMetaType::QByteArray)
    return a.toByteArray() == b.toByteArray();
  return a.toString() == b.toString();
}

// The machine id, or the host name when the system gives none, cut to the width of the MAQUINA
// column. Stored and compared values both come from here, so the cut cannot make them differ.
QString Maquina() {
  const QByteArray id = QSysInfo::machineUniqueId();
  return QString::fromLatin1(id.isEmpty() ? QSysInfo::machineHostName().toUtf8() : id).left(64);
}

// The claim of a process of this computer that no longer runs (killed, crashed).
bool IsProcessoLocalEncerrado(const QString &aMaquina, int aPid) {
  // A process number means something only on the computer that gave it, so a claim made elsewhere
  // is not judged here and can only expire by age.
  if (aPid <= 0 || aMaquina != Maquina() || aPid == int(::getpid())) return false;
  // Signal 0 delivers nothing and only tests whether the process exists. ESRCH means that it is
  // gone; a failure for lack of permission means that it runs under another user, so its claim
  // stands.
  return ::kill(pid_t(aPid), 0) != 0 && errno == ESRCH;
}

// Guards gAviso and gRetentativas.
std::mutex gMutexAviso;
std::function<void(const QString &)> gAviso;
int gRetentativas = 0;

// Guards gTabelasProntas.
std::mutex gMutexTabelas;
QSet<QString> gTabelasProntas; // databases (kind, server, port, name) already checked
} // namespace

QString TControleNfe::Operador() {
  // VELARIX_OPERADOR takes precedence over user@host. Both are cut to 120 characters, the width of
  // the OPERADOR columns.
  const QString definido = qEnvironmentVariable("VELARIX_OPERADOR").trimmed();
  if (!definido.isEmpty()) return definido.left(120);
  const QString usuario = qEnvironmentVariable("USER", QStringLiteral("operador"));
  return (usuario + QLatin1Char('@') + QSysInfo::machineHostName()).left(120);
}

// Replaces the previous callback; an empty function turns the notices off, though doAvisa goes on
// counting.
void TControleNfe::doDefineAviso(std::function<void(const QString &)> aAviso) {
  std::lock_guard<std::mutex> trava(gMutexAviso);
  gAviso = std::move(aAviso);
}

void TControleNfe::doAvisa(const QString &aAviso) {
  std::function<void(const QString &)> aviso;
  {
    // The callback is copied under the lock and called after its release, so it may itself call
    // QtdeRetentativas or doDefineAviso. The mutex is not recursive, and calling it while locked
    // would block on itself.
    std::lock_guard<std::mutex> trava(gMutexAviso);
    ++gRetentativas;
    aviso = gAviso;
  }
  if (aviso) aviso(aAviso);
}

int TControleNfe::QtdeRetentativas() {
  std::lock_guard<std::mutex> trava(gMutexAviso);
  return gRetentativas;
}

void TControleNfe::doPreparaTabelas(const iConexaoPtr &aConexao) {
  const QString banco =
      QStringLiteral("%1|%2|%3|%4")
          .arg(int(aConexao->TipoBanco()))
          .arg(aConexao->ValorServer(), aConexao->ValorPorta(), aConexao->ValorDataBase());
  {
    // The lock is not held while the tables are made, so two threads may both get past this test.
    // The existence checks below cover that case.
    std::lock_guard<std::mutex> trava(gMutexTabelas);
    if (gTabelasProntas.contains(banco)) return;
  }
  // The primary key of TB_NFE_ENVIO is what makes a claim exclusive: a second insert for the same
  // invoice fails. In TB_NFE_ALTERACAO it keeps one row per invoice, the last change.
  const QList<QPair<QString, QString>> tabelas = {
      {QStringLiteral("TB_NFE_ENVIO"),
       QStringLiteral("CREATE TABLE TB_NFE_ENVIO (ID_EMPRESA INTEGER NOT NULL, SERIE INTEGER NOT "
                      "NULL, NUMERO INTEGER NOT NULL, AMBIENTE VARCHAR(1) NOT NULL, OPERADOR "
                      "VARCHAR(120), TOKEN VARCHAR(40), INICIO TIMESTAMP, MAQUINA VARCHAR(64), "
                      "PID INTEGER, PRIMARY KEY (ID_EMPRESA, SERIE, NUMERO, AMBIENTE))")},
      {QStringLiteral("TB_NFE_ALTERACAO"),
       QStringLiteral("CREATE TABLE TB_NFE_ALTERACAO (ID_EMPRESA INTEGER NOT NULL, SERIE INTEGER "
                      "NOT NULL, NUMERO INTEGER NOT NULL, AMBIENTE VARCHAR(1) NOT NULL, OPERADOR "
                      "VARCHAR(120), MOMENTO TIMESTAMP, PRIMARY KEY (ID_EMPRESA, SERIE, NUMERO, "
                      "AMBIENTE))")}};
  for (const auto &[tabela, ddl] : tabelas) {
    if (TServiceGeral::IsTabelaExiste(tabela, aConexao)) continue;
    try {
      Novo(aConexao)->Sql(ddl)->ExecSQL();
    } catch (const std::exception &) {
      // Another operator's program created it at the same moment.
      if (!TServiceGeral::IsTabelaExiste(tabela, aConexao)) throw;
    }
  }
  // Reached only when both tables exist. After an exception the database stays unmarked, and the
  // next call checks it again.
  std::lock_guard<std::mutex> trava(gMutexTabelas);
  gTabelasProntas.insert(banco);
}

// Call it in the transaction of the save and before the save writes TB_NFE, with aConexao being
// the connection that saves. Run later, it would find the operator's own changes and refuse them;
// on another connection, the row would not be held for the save.
void TControleNfe::doVerificaAlteracao(const TChaveNfe &aChave, TTabelaMemoria *aCabecalho,
                                       const iConexaoPtr &aConexao) {
  // Builds the refusal without throwing it, naming whoever TB_NFE_ALTERACAO records. With no such
  // row the text says "outro operador" and "(momento desconhecido)".
  const auto descreve = [&](const QStringList &aColunas) {
    QString quem = QStringLiteral("outro operador");
    QDateTime quando;
    try {
      TTabelaMemoria t;
      Chave(Novo(aConexao)->Sql(QStringLiteral("SELECT OPERADOR, MOMENTO FROM TB_NFE_ALTERACAO "
                                               "WHERE ") +
                                QString::fromLatin1(kChave)),
            aChave)
          ->OpenSQL(&t);
      if (!t.IsVazia()) {
        t.First();
        quem = t.FieldByName(QStringLiteral("OPERADOR"))->AsString();
        quando = t.FieldByName(QStringLiteral("MOMENTO"))->AsDateTime();
      }
    } catch (const std::exception &) {
      // The refusal stands even when its details cannot be read.
    }
    return EAlteracaoConcorrente(
        QStringLiteral("A NF-e %1 foi alterada por %2 em %3, depois que você a abriu%4. Suas "
                       "alterações NÃO foram gravadas, para não apagar as dele: feche a nota, "
                       "abra-a de novo e refaça as mudanças.")
            .arg(aChave.Numero)
            .arg(quem, Momento(quando),
                 aColunas.isEmpty() ? QString()
                                    : QStringLiteral(" (campos: %1)").arg(aColunas.join(", "))));
  };
  TTabelaMemoria atual;
  try {
    // Takes the row for this transaction: a save running elsewhere is waited for (within
    // the lock time-out) and a change committed since this transaction began is refused.
    Chave(Novo(aConexao)->Sql(QStringLiteral("UPDATE TB_NFE SET SITUACAO = SITUACAO WHERE ") +
                              QString::fromLatin1(kChave)),
          aChave)
        ->ExecSQL();
    Chave(Novo(aConexao)->Sql(QStringLiteral("SELECT * FROM TB_NFE WHERE ") +
                              QString::fromLatin1(kChave)),
          aChave)
        ->OpenSQL(&atual);
  } catch (const EBloqueioBanco &e) {
    // Firebird reports a row changed since the transaction began as a concurrent update, and only
    // that becomes a refusal. Other lock failures, such as a wait that ran out, go on unchanged
    // because they do not prove that the invoice was altered.
    if (!MensagemDaExcecao(e).toLower().contains(QLatin1String("concurrent update"))) throw;
    throw descreve({});
  } catch (const std::exception &e) {
    if (MensagemDaExcecao(e).toLower().contains(QLatin1String("concurrent update")))
      throw descreve({});
    throw;
  }
  // The update above does not fail when it matches no row, so a deleted invoice shows up only
  // here.
  if (atual.IsVazia())
    throw EVelarix(QStringLiteral("A NF-e %1 foi excluída por outro operador depois que você a "
                                  "abriu; suas alterações não foram gravadas.")
                       .arg(aChave.Numero));
  atual.First();
  QStringList diferentes;
  for (int i = 0; i < atual.QtdeCampos(); ++i) {
    const TCampo *guardado = atual.Campo(i);
    const TCampo *lido = aCabecalho->FindField(guardado->Nome());
    // A column that was not loaded into aCabecalho has nothing to be compared with.
    if (!lido) continue;
    // The stored value is compared with the one loaded, not with what the operator typed. Loaded
    // 100, typed 120 and stored 100 is no conflict; with 110 stored the save is refused and the
    // field is named.
    if (!IsMesmoValor(lido->ValorAntigo(), guardado->Valor())) diferentes << guardado->Nome();
  }
  if (!diferentes.isEmpty()) throw descreve(diferentes);
}

void TControleNfe::doRegistraAlteracao(const TChaveNfe &aChave, const iConexaoPtr &aConexao) {
  const QDateTime agora = QDateTime::currentDateTime();
  // The count decides between update and insert. When doVerificaAlteracao has run first in the
  // same transaction, its hold on the invoice row keeps another save of that invoice from counting
  // zero at the same time.
  const int linhas =
      Chave(Novo(aConexao)->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_NFE_ALTERACAO WHERE ") +
                                QString::fromLatin1(kChave)),
            aChave)
          ->ToResultInteger();
  if (linhas > 0) {
    Chave(Novo(aConexao)
              ->Sql(QStringLiteral("UPDATE TB_NFE_ALTERACAO SET OPERADOR = :OPERADOR, MOMENTO = "
                                   ":MOMENTO WHERE ") +
                    QString::fromLatin1(kChave))
              ->ParamString(QStringLiteral("OPERADOR"), Operador())
              ->ParamDateTime(QStringLiteral("MOMENTO"), agora),
          aChave)
        ->ExecSQL();
    return;
  }
  Novo(aConexao)
      ->Sql(QStringLiteral("INSERT INTO TB_NFE_ALTERACAO (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, "
                           "OPERADOR, MOMENTO) VALUES (:EMPRESA, :SERIE, :NUMERO, :AMBIENTE, "
                           ":OPERADOR, :MOMENTO)"))
      ->ParamInteger(QStringLiteral("EMPRESA"), aChave.IdEmpresa)
      ->ParamInteger(QStringLiteral("SERIE"), aChave.Serie)
      ->ParamInteger(QStringLiteral("NUMERO"), aChave.Numero)
      ->ParamString(QStringLiteral("AMBIENTE"), aChave.Ambiente)
      ->ParamString(QStringLiteral("OPERADOR"), Operador())
      ->ParamDateTime(QStringLiteral("MOMENTO"), agora)
      ->ExecSQL();
}

// ------------------------------------------------------------------------------ send claim

TReservaEnvioNfe::TReservaEnvioNfe(const TChaveNfe &aChave)
    : fChave(aChave), fToken(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  // The tables must exist before the first insert; otherwise doTenta would take a missing table
  // for a claim held by someone else and then fail on reading it.
  TControleNfe::doPreparaTabelas(dmDados()->fConexao);
  fObtida = doTenta();
}

TReservaEnvioNfe::~TReservaEnvioNfe() {
  // A claim that was not obtained belongs to another send and must not be deleted.
  if (!fObtida) return;
  try {
    // The token limits the delete to this object's own row. If the claim expired and another
    // process took it over, the row carries a different token and stays.
    Chave(Novo(dmDados()->fConexao)
              ->Sql(QStringLiteral("DELETE FROM TB_NFE_ENVIO WHERE TOKEN = :TOKEN AND ") +
                    QString::fromLatin1(kChave))
              ->ParamString(QStringLiteral("TOKEN"), fToken),
          fChave)
        ->ExecSQL();
  } catch (const std::exception &) {
    // The server went away: the claim expires after PrazoEnvioMinutos.
  }
}

bool TReservaEnvioNfe::doTenta() {
  const iConexaoPtr conexao = dmDados()->fConexao;
  // The insert itself is the test, with no look beforehand that another process could overtake.
  // The second round serves only to insert again after a release or a takeover.
  for (int tentativa = 0; tentativa < 2; ++tentativa) {
    try {
      Novo(conexao)
          ->Sql(QStringLiteral("INSERT INTO TB_NFE_ENVIO (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, "
                               "OPERADOR, TOKEN, INICIO, MAQUINA, PID) VALUES (:EMPRESA, :SERIE, "
                               ":NUMERO, :AMBIENTE, :OPERADOR, :TOKEN, :INICIO, :MAQUINA, :PID)"))
          ->ParamInteger(QStringLiteral("EMPRESA"), fChave.IdEmpresa)
          ->ParamInteger(QStringLiteral("SERIE"), fChave.Serie)
          ->ParamInteger(QStringLiteral("NUMERO"), fChave.Numero)
          ->ParamString(QStringLiteral("AMBIENTE"), fChave.Ambiente)
          ->ParamString(QStringLiteral("OPERADOR"), TControleNfe::Operador())
          ->ParamString(QStringLiteral("TOKEN"), fToken)
          ->ParamDateTime(QStringLiteral("INICIO"), QDateTime::currentDateTime())
          ->ParamString(QStringLiteral("MAQUINA"), Maquina())
          ->ParamInteger(QStringLiteral("PID"), int(::getpid()))
          ->ExecSQL();
      return true;
    } catch (const EServidorInacessivel &) {
      // With the server out of reach the claim cannot be read either, so the caller gets this
      // error instead of a refusal.
      throw;
    } catch (const std::exception &) {
      TTabelaMemoria t;
      Chave(Novo(conexao)->Sql(QStringLiteral("SELECT OPERADOR, INICIO, MAQUINA, PID, TOKEN FROM "
                                              "TB_NFE_ENVIO WHERE ") +
                               QString::fromLatin1(kChave)),
            fChave)
          ->OpenSQL(&t);
      if (t.IsVazia()) {
        // Released between the insert and the look: try once more.
        if (tentativa == 0) continue;
        // The insert failed twice and no claim is there to explain it, so its own error goes on to
        // the caller.
        throw;
      }
      t.First();
      // Kept so that the caller can tell who holds the claim and since when. They are also filled
      // when the claim is then taken over, so they name a current holder only if fObtida is false.
      fOperador = t.FieldByName(QStringLiteral("OPERADOR"))->AsString();
      fInicio = t.FieldByName(QStringLiteral("INICIO"))->AsDateTime();
      // A claim of a program that died in the middle (a process of this computer that is
      // gone, or a claim older than any send) is taken over: the stored key makes the send
      // ask SEFAZ about that key first.
      const bool morto =
          IsProcessoLocalEncerrado(t.FieldByName(QStringLiteral("MAQUINA"))->AsString(),
                                   t.FieldByName(QStringLiteral("PID"))->AsInteger());
      // A claim without INICIO does not expire by age.
      const bool vencido =
          fInicio.isValid() &&
          fInicio.addSecs(TControleNfe::PrazoEnvioMinutos * 60) < QDateTime::currentDateTime();
      if (tentativa == 0 && (morto || vencido)) {
        // Deletes by the token just read. If another process took the claim over in the meantime,
        // its new row has another token and survives, the next insert fails and the result is
        // false.
        Chave(Novo(conexao)
                  ->Sql(QStringLiteral("DELETE FROM TB_NFE_ENVIO WHERE TOKEN = :TOKEN AND ") +
                        QString::fromLatin1(kChave))
                  ->ParamString(QStringLiteral("TOKEN"),
                                t.FieldByName(QStringLiteral("TOKEN"))->AsString()),
              fChave)
            ->ExecSQL();
        continue;
      }
      return false;
    }
  }
  return false;
}

// Waits for the claim to disappear but does not take it: after true, another process may still
// claim the invoice first, so a new TReservaEnvioNfe is needed to send. A limit of 0 returns false
// without asking the database.
bool TReservaEnvioNfe::doAguardaOutroEnvio(int aLimiteMs) {
  const QDeadlineTimer prazo(aLimiteMs);
  while (!prazo.hasExpired()) {
    const int linhas = Chave(Novo(dmDados()->fConexao)
                                 ->Sql(QStringLiteral("SELECT COUNT(*) FROM TB_NFE_ENVIO WHERE ") +
                                       QString::fromLatin1(kChave)),
                             fChave)
                           ->ToResultInteger();
    if (linhas == 0) return true;
    // Keeps the windows alive during the wait. Event handlers run inside this call, so the caller
    // must be ready for user actions before it returns.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    // Spaces the queries: a limit of 1000 ms makes about ten of them at most.
    QThread::msleep(100);
  }
  return false;
}
