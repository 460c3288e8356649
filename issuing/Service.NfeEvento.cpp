/*
 * Stores and reads back the events of an invoice in TB_NFE_EVENTO and the voided number ranges in
 * TB_NFE_INUTILIZACAO. Both services build a statement from Novo(), bind its parameters by name
 * and end it with ExecSQL, OpenSQL into the caller's table, or ToResultInteger. Rows are written
 * and looked up under the emitter that is current when the method runs, so changing
 * dmDados()->fIdEmpresaEmissora changes what the next call sees. The event methods and the saving
 * of a voided range rethrow failures as EVelarix with a prefix naming the operation, while the
 * voided-range queries let the exception through as it was raised.
 */
#include "issuing/Service.NfeEvento.h"

#include "core/Helper.Excecao.h"
#include "db/DataModule.Dados.h"
#include "db/Dataset.Factory.h"
#include "db/Tabela.Memoria.h"


namespace {
// Starting point of the statements below, which therefore run on the connection held by dmDados().
iDatasetPtr Novo() {
  return TFactoryDataset::New()->Connection(dmDados()->fConexao);
}
// Read on each call, not cached, so a statement follows a change of the current emitter.
int Emissor() {
  return dmDados()->fIdEmpresaEmissora;
}
// Being [[noreturn]], it lets a method that returns int end in its catch block without a return
// value. The caller gets an EVelarix whatever the original type was; only the message text is
// carried over, behind the prefix.
[[noreturn]] void Relanca(const QString &aPrefixo, const std::exception &e) {
  throw EVelarix(aPrefixo + MensagemDaExcecao(e));
}
// The observation goes through the system's 8-bit code page: what it cannot hold is lost.
QString PorCodigo1252(const QString &aTexto) {
  QString r;
  for (const QChar c : aTexto) r += c.unicode() < 256 ? c : QLatin1Char('?');
  return r;
}
} // namespace

// Writes one event row with the values as given, apart from the reason and the observation. The
// caller chooses aSequencia; doCapturaUltimaSequencia gives the highest one stored so far. aTipo
// matters later: doCapturaHistoricoCCE finds only rows stored with exactly "CCE", and
// doCapturaXMLEvento matches on the same column.
void TServiceNfeEvento::doGravaEvento(int aNumero, int aSerie, const QString &aXML,
                                      const QString &aObservacao, const QString &aXMotivo,
                                      int aCStat, const QString &aProtocolo,
                                      const QDateTime &aDhRecbto, const QDateTime &aDhEvento,
                                      int aSequencia, const QString &aDescricao,
                                      const QString &aTipo, const QString &aAmbiente) {
  try {
    // The parameter names must match the placeholders, which differ from the column in one case:
    // ID_EMPRESA is bound as EMPRESA. XMOTIVO is cut to its first 1000 characters, so a reason of
    // 1200 loses the last 200 and a shorter one is stored whole. XML is passed on unaltered,
    // without the character replacement applied to OBSERVACAO.
    Novo()->Sql(QStringLiteral(
                    "INSERT INTO TB_NFE_EVENTO (ID_EMPRESA, SERIE, NUMERO, AMBIENTE, TIPO, "
                    "DESCRICAO, SEQUENCIA, DTHR_EVENTO, PROTOCOLO, DTHRRECBTO, CSTAT, XMOTIVO, "
                    "OBSERVACAO, XML) VALUES (:EMPRESA, :SERIE, :NUMERO, :AMBIENTE, :TIPO, "
                    ":DESCRICAO, :SEQUENCIA, :DTHR_EVENTO, :PROTOCOLO, :DTHRRECBTO, :CSTAT, "
                    ":XMOTIVO, :OBSERVACAO, :XML)"))
        ->ParamInteger(QStringLiteral("EMPRESA"), Emissor())
        ->ParamInteger(QStringLiteral("SERIE"), aSerie)
        ->ParamInteger(QStringLiteral("NUMERO"), aNumero)
        ->ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
        ->ParamString(QStringLiteral("TIPO"), aTipo)
        ->ParamString(QStringLiteral("DESCRICAO"), aDescricao)
        ->ParamInteger(QStringLiteral("SEQUENCIA"), aSequencia)
        ->ParamDateTime(QStringLiteral("DTHR_EVENTO"), aDhEvento)
        ->ParamString(QStringLiteral("PROTOCOLO"), aProtocolo)
        ->ParamDateTime(QStringLiteral("DTHRRECBTO"), aDhRecbto)
        ->ParamInteger(QStringLiteral("CSTAT"), aCStat)
        ->ParamString(QStringLiteral("XMOTIVO"), aXMotivo.left(1000))
        ->ParamString(QStringLiteral("OBSERVACAO"), PorCodigo1252(aObservacao))
        ->ParamString(QStringLiteral("XML"), aXML)
        ->ExecSQL();
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[GRAVAR EVENTO NF-E] "), e);
  }
}

// Highest SEQUENCIA of the invoice in that environment, taken over its events of all types because
// TIPO is not in the filter. With sequences 1 and 2 stored it returns 2.
int TServiceNfeEvento::doCapturaUltimaSequencia(int aNumero, int aSerie,
                                                const QString &aAmbiente) {
  try {
    // MAX over no rows is NULL in SQL; COALESCE turns it into 0, so an invoice without events
    // gives 0.
    return int(Novo()
                   ->Select(QStringLiteral("COALESCE( MAX(SEQUENCIA), 0 )"))
                   ->From(QStringLiteral("TB_NFE_EVENTO"))
                   ->Where(QStringLiteral("ID_EMPRESA = :EMPRESA AND SERIE = :SERIE AND NUMERO = "
                                          ":NUMERO AND AMBIENTE = :AMBIENTE"))
                   ->ParamInteger(QStringLiteral("EMPRESA"), Emissor())
                   ->ParamInteger(QStringLiteral("SERIE"), aSerie)
                   ->ParamInteger(QStringLiteral("NUMERO"), aNumero)
                   ->ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
                   ->ToResultInteger());
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[CONSULTAR SEQUENCIA EVENTO NF-E] "), e);
  }
}

// Despite the name, it fetches at most one row: the correction with the highest SEQUENCIA. With
// corrections 1, 2 and 3 stored, only the text of 3 comes back; with none, the query yields no
// row.
void TServiceNfeEvento::doCapturaHistoricoCCE(int aNumero, int aSerie, TTabelaMemoria *aCDS,
                                              const QString &aAmbiente) {
  try {
    Novo()->Select(QStringLiteral("SEQUENCIA, OBSERVACAO"))
        ->From(QStringLiteral("TB_NFE_EVENTO"))
        ->Where(QStringLiteral("ID_EMPRESA = :EMPRESA AND SERIE = :SERIE AND NUMERO = :NUMERO "
                               "AND AMBIENTE = :AMBIENTE AND TIPO = 'CCE'"))
        ->ParamInteger(QStringLiteral("EMPRESA"), Emissor())
        ->ParamInteger(QStringLiteral("SERIE"), aSerie)
        ->ParamInteger(QStringLiteral("NUMERO"), aNumero)
        ->ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
        ->OrderDesc(QStringLiteral("SEQUENCIA"))
        ->Limit(1)
        ->OpenSQL(aCDS);
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[CONSULTAR HISTÓRICO CCE] "), e);
  }
}

// The XML of the latest event of one type. The descending order together with Limit(1) picks the
// highest SEQUENCIA, so removing either would change which document the caller gets.
void TServiceNfeEvento::doCapturaXMLEvento(int aNumero, int aSerie, TTabelaMemoria *aCDS,
                                           const QString &aTipo) {
  try {
    Novo()->Select(QStringLiteral("XML"))
        ->From(QStringLiteral("TB_NFE_EVENTO"))
        ->Where(QStringLiteral("ID_EMPRESA = :EMPRESA AND SERIE = :SERIE AND NUMERO = :NUMERO "
                               "AND TIPO = :TIPO"))
        ->ParamInteger(QStringLiteral("EMPRESA"), Emissor())
        ->ParamInteger(QStringLiteral("SERIE"), aSerie)
        ->ParamInteger(QStringLiteral("NUMERO"), aNumero)
        ->ParamString(QStringLiteral("TIPO"), aTipo)
        ->OrderDesc(QStringLiteral("SEQUENCIA"))
        ->Limit(1)
        ->OpenSQL(aCDS);
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[CONSULTAR XML EVENTO NF-E] "), e);
  }
}

// The events of the invoice, whatever their type, with their XML, oldest first by the time of the
// event itself (DTHR_EVENTO). doConsultarEventosNfe sorts by the time of receipt instead, so the
// two lists can differ in order.
void TServiceNfeEvento::doCapturaEventos(int aNumero, int aSerie, TTabelaMemoria *aCDS) {
  try {
    Novo()->Select(QStringLiteral("XML, TIPO, DESCRICAO, SEQUENCIA"))
        ->From(QStringLiteral("TB_NFE_EVENTO"))
        ->Where(QStringLiteral("ID_EMPRESA = :EMPRESA AND SERIE = :SERIE AND NUMERO = :NUMERO"))
        ->ParamInteger(QStringLiteral("EMPRESA"), Emissor())
        ->ParamInteger(QStringLiteral("SERIE"), aSerie)
        ->ParamInteger(QStringLiteral("NUMERO"), aNumero)
        ->OrderAsc(QStringLiteral("DTHR_EVENTO"))
        ->OpenSQL(aCDS);
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[CONSULTAR XML EVENTOS NF-E] "), e);
  }
}

// Full event rows of the invoice in one environment, in order of receipt.
void TServiceNfeEvento::doConsultarEventosNfe(int aNumero, int aSerie, TTabelaMemoria *aCDS,
                                              const QString &aAmbiente) {
  try {
    // E.* already brings OBSERVACAO, so the VARCHAR(3000) copy needs its own name, OBSERVACAO1.
    // Code reading the result can rely on both columns, and renaming the alias would break
    // whatever looks it up by name.
    Novo()->Sql(QStringLiteral(
                    "SELECT E.*, CAST(E.OBSERVACAO AS VARCHAR(3000)) AS OBSERVACAO1 FROM "
                    "TB_NFE_EVENTO E WHERE E.ID_EMPRESA = :EMPRESA AND E.SERIE = :SERIE AND "
                    "E.NUMERO = :NUMERO AND E.AMBIENTE = :AMBIENTE ORDER BY E.DTHRRECBTO"))
        ->ParamInteger(QStringLiteral("EMPRESA"), Emissor())
        ->ParamInteger(QStringLiteral("SERIE"), aSerie)
        ->ParamInteger(QStringLiteral("NUMERO"), aNumero)
        ->ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
        ->OpenSQL(aCDS);
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[CONSULTAR EVENTOS NF-E] "), e);
  }
}

// Records a voided range as a single row holding its two ends: numbers 10 to 15 make one row, not
// six. In the argument list aNumFinal comes last, right after aSerie and far from aNumInicial; all
// are int, so the compiler will not notice a swap.
void TServiceNfeInutilizacao::doGravarInutilizacao(int aAno, int aNumInicial, const QString &aXML,
                                                   const QDateTime &aDhRecbto,
                                                   const QString &aProtocolo,
                                                   const QString &aJustificativa,
                                                   const QString &aAmbiente, int aSerie,
                                                   int aNumFinal) {
  try {
    // DTHR_CADASTRO is the database's own clock at the insert, whereas DTHRRECBTO is the receipt
    // time handed in by the caller. The queries below sort and filter by the latter.
    Novo()->Sql(QStringLiteral(
                    "INSERT INTO TB_NFE_INUTILIZACAO (DTHR_CADASTRO, ANO, NUM_INICIAL, NUM_FINAL, "
                    "SERIE, PROTOCOLO, DTHRRECBTO, JUSTIFICATIVA, XML, ID_EMPRESA, AMBIENTE) VALUES "
                    "(current_timestamp, :ANO, :INICIAL, :FINAL, :SERIE, :PROTOCOLO, :DTHRRECBTO, "
                    ":JUSTIFICATIVA, :XML, :EMPRESA, :AMBIENTE)"))
        ->ParamInteger(QStringLiteral("ANO"), aAno)
        ->ParamInteger(QStringLiteral("INICIAL"), aNumInicial)
        ->ParamInteger(QStringLiteral("FINAL"), aNumFinal)
        ->ParamInteger(QStringLiteral("SERIE"), aSerie)
        ->ParamString(QStringLiteral("PROTOCOLO"), aProtocolo)
        ->ParamDateTime(QStringLiteral("DTHRRECBTO"), aDhRecbto)
        ->ParamString(QStringLiteral("JUSTIFICATIVA"), aJustificativa)
        ->ParamString(QStringLiteral("XML"), aXML)
        ->ParamInteger(QStringLiteral("EMPRESA"), Emissor())
        ->ParamString(QStringLiteral("AMBIENTE"), aAmbiente)
        ->ExecSQL();
  } catch (const std::exception &e) {
    Relanca(QStringLiteral("[GRAVAR INUTILIZAÇÃO NUMERAÇÃO] "), e);
  }
}

// The emitter's voided ranges, latest receipt first. JUSTIFICATIVA1 is a VARCHAR(2000) copy beside
// the JUSTIFICATIVA that I.* already returns.
void TServiceNfeInutilizacao::doConsultaInutilizacao(TTabelaMemoria *aCDS) {
  Novo()->Sql(QStringLiteral("SELECT I.*, CAST(JUSTIFICATIVA AS VARCHAR(2000)) AS JUSTIFICATIVA1 "
                             "FROM TB_NFE_INUTILIZACAO I WHERE I.ID_EMPRESA = :EMPRESA ORDER BY "
                             "I.DTHRRECBTO DESC"))
      ->ParamInteger(QStringLiteral("EMPRESA"), Emissor())
      ->OpenSQL(aCDS);
}

// Same columns and order as doConsultaInutilizacao, limited to receipts from aInicio to aFim, both
// days included.
void TServiceNfeInutilizacao::doConsultaInutilizacaoPorData(TTabelaMemoria *aCDS,
                                                            const QDate &aInicio,
                                                            const QDate &aFim) {
  // The cast to DATE drops the time of day before comparing. A receipt at 23:50 on the 31st thus
  // matches when aFim is the 31st; compared as a timestamp, it would fall after that day's
  // midnight and be left out. BETWEEN matches nothing when aInicio is later than aFim.
  Novo()->Sql(QStringLiteral("SELECT I.*, CAST(JUSTIFICATIVA AS VARCHAR(2000)) AS JUSTIFICATIVA1 "
                             "FROM TB_NFE_INUTILIZACAO I WHERE I.ID_EMPRESA = :EMPRESA AND "
                             "CAST(I.DTHRRECBTO AS DATE) BETWEEN :DTI AND :DTF ORDER BY "
                             "I.DTHRRECBTO DESC"))
      ->ParamInteger(QStringLiteral("EMPRESA"), Emissor())
      ->ParamDate(QStringLiteral("DTI"), aInicio)
      ->ParamDate(QStringLiteral("DTF"), aFim)
      ->OpenSQL(aCDS);
}

// Counts rows, that is voided ranges and not the invoice numbers inside them: one range from 10 to
// 15 adds 1. An emitter without any gives 0, since COUNT(*) returns a row even then and needs no
// COALESCE.
int TServiceNfeInutilizacao::doQtdeNfeInutilizacao() {
  return int(Novo()
                 ->Select(QStringLiteral("COUNT(*)"))
                 ->From(QStringLiteral("TB_NFE_INUTILIZACAO"))
                 ->Where(QStringLiteral("ID_EMPRESA = :EMPRESA"))
                 ->ParamInteger(QStringLiteral("EMPRESA"), Emissor())
                 ->ToResultInteger());
}
