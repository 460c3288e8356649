/*
 * Decides how an emitter's new invoices are authorized and reads failed calls for what they say
 * about the state's service. The answer lives in the emitter's row of TB_CONTINGENCIA, where a
 * NULL MODALIDADE means normal emission; nothing is cached, so doLer sees what other processes
 * wrote. Each change is a single UPDATE whose WHERE clause or arithmetic lets the database settle
 * races between processes. Entering and counting time-outs first make sure that the row exists,
 * while leaving, resetting and recording a check simply change nothing when it does not.
 */
#include "issuing/Contingencia.Nfe.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Ini.h"
#include "core/Helper.Log.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"

#include <QRegularExpression>

namespace {
const QString kParametros = QStringLiteral("PARAMETROS");

iDatasetPtr Novo() {
  return TFactoryDataset::New()->Connection(dmDados()->fConexao);
}
// Turns a database error into an EVelarix with the prefix of this module. Methods that call doLer
// inside their own try block catch EVelarix first and pass it on, because a second trip through
// here would put the prefix twice.
[[noreturn]] void Relanca(const std::exception &e) {
  throw EVelarix(QStringLiteral("[CONTINGÊNCIA NF-E] ") + MensagemDaExcecao(e));
}
// Database timestamps keep whole seconds.
QDateTime Segundos(const QDateTime &aMomento) {
  // An invalid moment stands for now, which is how doEntrar gets its default entry and doSair its
  // exit time. 09:15:30.750 becomes 09:15:30.000.
  const QDateTime m = aMomento.isValid() ? aMomento : QDateTime::currentDateTime();
  return m.addMSecs(-m.time().msec());
}
} // namespace

TpcnTipoEmissao TEstadoContingencia::FormaEmissao() const {
  return TContingenciaNfe::FormaDe(Modalidade);
}

QString TEstadoContingencia::Texto() const {
  if (!IsAtiva()) return QStringLiteral("EMISSÃO NORMAL");
  return QStringLiteral("CONTINGÊNCIA %1 desde %2")
      .arg(Modalidade, Entrada.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
}

// Only the value 1 switches it on; a missing setting or another number leaves it off.
bool TContingenciaNfe::IsAutomaticaConfigurada() {
  return THelperIni::doLeInteger(kParametros, QStringLiteral("CONTINGENCIA_AUTOMATICA"), 0) == 1;
}

int TContingenciaNfe::TempoEsgotadoParaEntrar() {
  // A setting of 0 or less counts as 1, so the threshold always asks for at least one time-out.
  return qMax(1, THelperIni::doLeInteger(kParametros, QStringLiteral("CONTINGENCIA_TIMEOUTS"), 2));
}

int TContingenciaNfe::IntervaloVerificacaoMinutos() {
  // Negative values become 0, which IsVerificacaoDevida takes as a check on every call.
  return qMax(0, THelperIni::doLeInteger(kParametros, QStringLiteral("CONTINGENCIA_INTERVALO"), 5));
}

QString TContingenciaNfe::JustificativaConfigurada() {
  // Runs of spaces and line breaks are collapsed before measuring, so blanks cannot fill up the
  // minimum length.
  const QString j =
      THelperIni::doLeString(kParametros, QStringLiteral("CONTINGENCIA_JUSTIFICATIVA"), QString())
          .simplified();
  // Gives a text that doEntrar accepts, within its 15 to 256 characters. A longer setting is cut
  // here, whereas doEntrar refuses a longer text.
  return j.size() >= 15 ? j.left(256) : JustificativaPadrao();
}

// The first match wins, so the order matters: a message with both "Erro Interno: 12029" and the
// word timeout is a refusal, not a time-out, and does not depend on a count of consecutive
// failures. The cStat comes first because it is the authority's own answer.
TFalhaAutorizador TContingenciaNfe::doClassificaFalha(const QString &aMensagem, int aCStat) {
  const QString alta = aMensagem.toUpper();
  if (aCStat == 108 || aCStat == 109 || alta.contains(QStringLiteral("PARALISADO")))
    return TFalhaAutorizador::faParalisado;
  // WinINet error numbers: 12029 cannot connect, 12007 name not resolved, 12030 connection
  // aborted, 12031 connection reset.
  for (const char *codigo : {"12029", "12007", "12030", "12031"})
    if (aMensagem.contains(QStringLiteral("Erro Interno: ") + QLatin1String(codigo)))
      return TFalhaAutorizador::faRecusa;
  // 12002 is the WinINet time-out and 10060 the Winsock one. The words are compared in upper case,
  // so their case in the message does not matter.
  if (aMensagem.contains(QStringLiteral("Erro Interno: 12002")) ||
      aMensagem.contains(QStringLiteral("10060")) || alta.contains(QStringLiteral("TIMEOUT")) ||
      alta.contains(QStringLiteral("TIME OUT")))
    return TFalhaAutorizador::faTempoEsgotado;
  // The word boundary asks for exactly three digits: "Erro HTTP: 503" matches and "Erro HTTP:
  // 5031" does not.
  static const QRegularExpression http5xx(QStringLiteral("Erro HTTP: 5\\d\\d\\b"));
  if (http5xx.match(aMensagem).hasMatch()) return TFalhaAutorizador::faHttp5xx;
  return TFalhaAutorizador::faNenhuma;
}

// Narrower than faRecusa: 12030 and 12031 are left out because they break a connection that
// existed, over which the request may already have gone. Time-outs are left out for the same
// reason. Widening this list risks composing again an invoice that the authority already holds.
bool TContingenciaNfe::IsNaoRecebido(const QString &aMensagem, int aCStat) {
  if (aCStat == 108 || aCStat == 109) return true;
  // The connection was never made: nothing of the request left this machine.
  return aMensagem.contains(QStringLiteral("Erro Interno: 12029")) ||
         aMensagem.contains(QStringLiteral("Erro Interno: 12007"));
}

// Also serves as the validity test of this class: doEntrar refuses, and doLer clears, a text for
// which this gives teNormal.
TpcnTipoEmissao TContingenciaNfe::FormaDe(const QString &aModalidade) {
  const QString m = aModalidade.trimmed().toUpper();
  if (m == QLatin1String("SVC-AN")) return teSVCAN;
  if (m == QLatin1String("SVC-RS")) return teSVCRS;
  return teNormal;
}

TpcnTipoEmissao TContingenciaNfe::FormaDaChave(const QString &aChave) {
  const QString chave = aChave.trimmed();
  if (chave.size() != 44) return teNormal;
  // Index 34 is position 35 of the key, after state (2), year and month (4), CNPJ (14), model (2),
  // series (3) and number (9): 2 + 4 + 14 + 2 + 3 + 9 = 34. The length test above also keeps this
  // access within the string.
  switch (chave.at(34).unicode()) {
  case '6':
    return teSVCAN;
  case '7':
    return teSVCRS;
  default:
    return teNormal;
  }
}

TEstadoContingencia TContingenciaNfe::doLer(int aIdEmpresa) {
  TEstadoContingencia e;
  try {
    TTabelaMemoria t;
    Novo()
        ->Sql(QStringLiteral("SELECT MODALIDADE, DTHR_ENTRADA, JUSTIFICATIVA, ORIGEM, "
                             "FALHAS_SEGUIDAS, DTHR_VERIFICACAO, DTHR_SAIDA FROM TB_CONTINGENCIA "
                             "WHERE ID_EMPRESA = :EMPRESA"))
        ->ParamInteger(QStringLiteral("EMPRESA"), aIdEmpresa)
        ->OpenSQL(&t);
    // No row yet: the default state, with an empty Modalidade and no failures, is normal emission.
    if (t.IsVazia()) return e;
    t.First();
    e.Modalidade = t.FieldByName(QStringLiteral("MODALIDADE"))->AsString().trimmed().toUpper();
    // NULL or an unknown text reads as normal emission, so IsAtiva and FormaEmissao cannot
    // disagree. The other fields are still filled: after doSair, Entrada and Justificativa
    // describe the last contingency, so check IsAtiva before using them.
    if (FormaDe(e.Modalidade) == teNormal) e.Modalidade.clear();
    e.Entrada = t.FieldByName(QStringLiteral("DTHR_ENTRADA"))->AsDateTime();
    e.Justificativa = t.FieldByName(QStringLiteral("JUSTIFICATIVA"))->AsString();
    e.Origem = t.FieldByName(QStringLiteral("ORIGEM"))->AsString();
    e.FalhasSeguidas = t.FieldByName(QStringLiteral("FALHAS_SEGUIDAS"))->AsInteger();
    e.UltimaVerificacao = t.FieldByName(QStringLiteral("DTHR_VERIFICACAO"))->AsDateTime();
    e.Saida = t.FieldByName(QStringLiteral("DTHR_SAIDA"))->AsDateTime();
  } catch (const std::exception &ex) {
    Relanca(ex);
  }
  return e;
}

// The emitter's row, made when missing. Two processes may make it at once: the loser's insert
// fails on the key and the row is there all the same.
void TContingenciaNfe::doGaranteLinha(int aIdEmpresa) {
  const int existe = Novo()
                         ->Sql(QStringLiteral("SELECT ID_EMPRESA FROM TB_CONTINGENCIA WHERE "
                                              "ID_EMPRESA = :EMPRESA"))
                         ->ParamInteger(QStringLiteral("EMPRESA"), aIdEmpresa)
                         ->ToCount();
  if (existe > 0) return;
  try {
    Novo()
        ->Sql(QStringLiteral("INSERT INTO TB_CONTINGENCIA (ID_EMPRESA, FALHAS_SEGUIDAS) VALUES "
                             "(:EMPRESA, 0)"))
        ->ParamInteger(QStringLiteral("EMPRESA"), aIdEmpresa)
        ->ExecSQL();
  } catch (const std::exception &) {
    // A row found now means that another process inserted it, and the error is dropped. With no
    // row the insert failed for another reason, and that first error goes on to the caller.
    if (Novo()
            ->Sql(QStringLiteral("SELECT ID_EMPRESA FROM TB_CONTINGENCIA WHERE ID_EMPRESA = "
                                 ":EMPRESA"))
            ->ParamInteger(QStringLiteral("EMPRESA"), aIdEmpresa)
            ->ToCount() == 0)
      throw;
  }
}

bool TContingenciaNfe::doEntrar(int aIdEmpresa, const QString &aModalidade,
                                const QString &aJustificativa, const QString &aOrigem,
                                const QDateTime &aEntrada) {
  const QString modalidade = aModalidade.trimmed().toUpper();
  // Both arguments are checked before the database is touched, so a refused entry leaves the row
  // and its failure count as they were.
  if (FormaDe(modalidade) == teNormal)
    throw EVelarix(QStringLiteral("[CONTINGÊNCIA NF-E] Autorizador de contingência inválido: %1 "
                                  "(use SVC-AN ou SVC-RS)")
                       .arg(aModalidade));
  const QString justificativa = aJustificativa.simplified();
  if (justificativa.size() < 15 || justificativa.size() > 256)
    throw EVelarix(QStringLiteral("[CONTINGÊNCIA NF-E] A justificativa da contingência deve ter "
                                  "de 15 a 256 caracteres."));
  try {
    doGaranteLinha(aIdEmpresa);
    // The same moment goes into DTHR_VERIFICACAO, so the first check of the state's service falls
    // due one full interval after the entry: entered at 09:15 with 5 minutes, at 09:20.
    const QDateTime entrada = Segundos(aEntrada);
    // Only a row in normal emission changes: of two processes entering at once, the first
    // entry stands.
    Novo()
        ->Sql(QStringLiteral("UPDATE TB_CONTINGENCIA SET MODALIDADE = :MODALIDADE, DTHR_ENTRADA "
                             "= :ENTRADA, JUSTIFICATIVA = :JUSTIFICATIVA, ORIGEM = :ORIGEM, "
                             "DTHR_VERIFICACAO = :ENTRADA2, FALHAS_SEGUIDAS = 0 WHERE ID_EMPRESA "
                             "= :EMPRESA AND MODALIDADE IS NULL"))
        ->ParamString(QStringLiteral("MODALIDADE"), modalidade)
        ->ParamDateTime(QStringLiteral("ENTRADA"), entrada)
        ->ParamString(QStringLiteral("JUSTIFICATIVA"), justificativa)
        ->ParamString(QStringLiteral("ORIGEM"), aOrigem)
        ->ParamDateTime(QStringLiteral("ENTRADA2"), entrada)
        ->ParamInteger(QStringLiteral("EMPRESA"), aIdEmpresa)
        ->ExecSQL();
    // The update does not say here whether it changed the row, so the row is read back and
    // compared with what this call wrote. If another process entered at 09:15:02 and this call
    // carried 09:15:04, the entries differ and the result is false.
    const TEstadoContingencia agora = doLer(aIdEmpresa);
    const QString formato = QStringLiteral("yyyyMMddHHmmss");
    const bool mudou = agora.Modalidade == modalidade &&
                       agora.Entrada.toString(formato) == entrada.toString(formato) &&
                       agora.Origem == aOrigem;
    if (mudou)
      doLog(QStringLiteral("Emitente %1: ENTRADA EM CONTINGÊNCIA %2 (%3) em %4, justificativa: %5")
                .arg(aIdEmpresa)
                .arg(modalidade, aOrigem.toLower(),
                     entrada.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")), justificativa));
    return mudou;
  } catch (const EVelarix &) {
    throw;
  } catch (const std::exception &e) {
    Relanca(e);
  }
}

bool TContingenciaNfe::doSair(int aIdEmpresa) {
  try {
    // Read before the update, which clears the MODALIDADE that the log line needs.
    const TEstadoContingencia antes = doLer(aIdEmpresa);
    if (!antes.IsAtiva()) return false;
    // The condition on MODALIDADE keeps the DTHR_SAIDA of another process that left contingency
    // between the read above and this update.
    Novo()
        ->Sql(QStringLiteral("UPDATE TB_CONTINGENCIA SET MODALIDADE = NULL, FALHAS_SEGUIDAS = 0, "
                             "DTHR_SAIDA = :SAIDA WHERE ID_EMPRESA = :EMPRESA AND MODALIDADE IS "
                             "NOT NULL"))
        ->ParamDateTime(QStringLiteral("SAIDA"), Segundos(QDateTime()))
        ->ParamInteger(QStringLiteral("EMPRESA"), aIdEmpresa)
        ->ExecSQL();
    doLog(
        QStringLiteral("Emitente %1: SAÍDA DA CONTINGÊNCIA %2 (em contingência desde %3): "
                       "emissão normal")
            .arg(aIdEmpresa)
            .arg(antes.Modalidade, antes.Entrada.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
    return true;
  } catch (const EVelarix &) {
    throw;
  } catch (const std::exception &e) {
    Relanca(e);
  }
}

int TContingenciaNfe::doSomaTempoEsgotado(int aIdEmpresa) {
  try {
    doGaranteLinha(aIdEmpresa);
    // The addition is done by the database, not on a value read earlier, so time-outs reported by
    // two processes at once both count. A NULL count starts from 0.
    Novo()
        ->Sql(QStringLiteral("UPDATE TB_CONTINGENCIA SET FALHAS_SEGUIDAS = COALESCE("
                             "FALHAS_SEGUIDAS, 0) + 1 WHERE ID_EMPRESA = :EMPRESA"))
        ->ParamInteger(QStringLiteral("EMPRESA"), aIdEmpresa)
        ->ExecSQL();
    // Read after the update, so the number may already include time-outs added by other processes.
    return doLer(aIdEmpresa).FalhasSeguidas;
  } catch (const EVelarix &) {
    throw;
  } catch (const std::exception &e) {
    Relanca(e);
  }
}

void TContingenciaNfe::doZeraFalhas(int aIdEmpresa) {
  try {
    // The last condition avoids writing a row whose count is already 0. A NULL count is not
    // matched either, but doSomaTempoEsgotado treats it as 0.
    Novo()
        ->Sql(QStringLiteral("UPDATE TB_CONTINGENCIA SET FALHAS_SEGUIDAS = 0 WHERE ID_EMPRESA = "
                             ":EMPRESA AND FALHAS_SEGUIDAS <> 0"))
        ->ParamInteger(QStringLiteral("EMPRESA"), aIdEmpresa)
        ->ExecSQL();
  } catch (const std::exception &e) {
    Relanca(e);
  }
}

void TContingenciaNfe::doRegistraVerificacao(int aIdEmpresa, const QDateTime &aMomento) {
  try {
    Novo()
        ->Sql(QStringLiteral("UPDATE TB_CONTINGENCIA SET DTHR_VERIFICACAO = :MOMENTO WHERE "
                             "ID_EMPRESA = :EMPRESA"))
        ->ParamDateTime(QStringLiteral("MOMENTO"), Segundos(aMomento))
        ->ParamInteger(QStringLiteral("EMPRESA"), aIdEmpresa)
        ->ExecSQL();
  } catch (const std::exception &e) {
    Relanca(e);
  }
}

bool TContingenciaNfe::IsVerificacaoDevida(const TEstadoContingencia &aEstado,
                                           const QDateTime &aAgora, int aIntervaloMinutos) {
  if (!aEstado.IsAtiva()) return false;
  // Without a recorded check the interval runs from the entry.
  const QDateTime base =
      aEstado.UltimaVerificacao.isValid() ? aEstado.UltimaVerificacao : aEstado.Entrada;
  if (!base.isValid() || aIntervaloMinutos <= 0) return true;
  // With 5 minutes and a last check at 09:15:00, 09:19:59 gives 299 seconds and is too early,
  // while 09:20:00 gives 300 and is due. The product is made in 64 bits so that a very large
  // interval does not overflow.
  return base.secsTo(aAgora) >= qint64(aIntervaloMinutos) * 60;
}

// doEntrar and doSair call this after their update, inside the try block. An exception leaving
// here would report as failed a change that was already made.
void TContingenciaNfe::doLog(const QString &aTexto) {
  try {
    THelperLog::doGravaLog(QStringLiteral("Log-contingencia-") +
                               QDate::currentDate().toString(QStringLiteral("ddMMyyyy")) +
                               QStringLiteral(".txt"),
                           QStringLiteral("contingencia"), aTexto, true);
  } catch (...) {
    // A log that cannot be written never stops issuing.
  }
}
