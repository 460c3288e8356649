// SVC contingency in the NF-e workflows: entering it when the state's authorizer is unavailable,
// the emission form of new documents while in it, and the return to normal emission when the
// state's status service answers 107 again.
#include "issuing/DataModule.Nfe.h"

#include "core/Helper.Excecao.h"
#include "db/DataModule.Dados.h"
#include "issuing/Service.Nfe.h"

namespace {
// Id of the issuing company, read from the shared data module on each call, so the contingency
// state handled below belongs to whichever company is set there at that moment.
int Emissor() {
  return dmDados()->fIdEmpresaEmissora;
}
// Reason phrase for the log and, in capitals, for the operator's question. faNenhuma ends in the
// default branch with an empty text, but doTrataIndisponibilidade returns before it would ask for
// that one.
QString TextoFalha(TFalhaAutorizador aFalha) {
  switch (aFalha) {
  case TFalhaAutorizador::faRecusa:
    return QStringLiteral("conexão recusada ou encerrada sem resposta");
  case TFalhaAutorizador::faTempoEsgotado:
    return QStringLiteral("sem resposta no tempo limite");
  case TFalhaAutorizador::faHttp5xx:
    return QStringLiteral("erro HTTP 5xx do servidor");
  case TFalhaAutorizador::faParalisado:
    return QStringLiteral("serviço paralisado");
  default:
    return QString();
  }
}
} // namespace

// Refreshes the cached fContingencia and returns a reference to it, not a copy, so a later call
// changes what the caller is looking at. doTrataIndisponibilidade tests this cache without reading
// it again.
const TEstadoContingencia &TdmNFe::doLeContingencia() {
  fContingencia = TContingenciaNfe::doLer(Emissor());
  return fContingencia;
}

// The emitter has to be loaded first because the UF comes from its row. An empty result means the
// services table names no SVC for that UF: doEntrarContingencia refuses to go on, while
// doTrataIndisponibilidade just makes no offer.
QString TdmNFe::doModalidadeContingencia() {
  doCarregaEmissor();
  const QString uf = cdsEmissor->FieldByName(QStringLiteral("UF"))->AsString().trimmed().toUpper();
  if (OvraNFe.Configuracoes.Arquivos.IniServicos != ArquivoServicos)
    OvraNFe.Configuracoes.Arquivos.IniServicos = ArquivoServicos;
  return OvraNFe.Servicos().ContingenciaSVC(QStringLiteral("NFe"), uf);
}

bool TdmNFe::doEntrarContingencia(const QString &aOrigem, const QString &aJustificativa) {
  const QString modalidade = doModalidadeContingencia();
  if (modalidade.isEmpty())
    throw EVelarix(QStringLiteral("[CONTINGÊNCIA NF-E] A tabela de serviços não indica o "
                                  "autorizador de contingência (SVC) da UF do emitente."));
  // False when the state did not change. The cache is reloaded either way, and before the
  // callback, so that listeners get the stored record and are called only on a real change.
  const bool mudou = TContingenciaNfe::doEntrar(Emissor(), modalidade, aJustificativa, aOrigem);
  doLeContingencia();
  if (mudou && ContingenciaMudou) ContingenciaMudou(fContingencia);
  return mudou;
}

bool TdmNFe::doSairContingencia() {
  const bool mudou = TContingenciaNfe::doSair(Emissor());
  doLeContingencia();
  if (mudou && ContingenciaMudou) ContingenciaMudou(fContingencia);
  return mudou;
}

// Returns true only when this call ended the contingency. aForcar skips the wait between checks,
// not the test that contingency is active.
bool TdmNFe::doVerificaRetornoContingencia(bool aForcar) {
  doLeContingencia();
  if (!fContingencia.IsAtiva()) return false;
  // The same instant serves the due test and the record of the check, so the interval counts from
  // the start of the query and not from its answer.
  const QDateTime agora = QDateTime::currentDateTime();
  if (!aForcar && !TContingenciaNfe::IsVerificacaoDevida(
                      fContingencia, agora, TContingenciaNfe::IntervaloVerificacaoMinutos()))
    return false;
  // Stays 0 when the query throws, which the test for 107 below treats like any other failure:
  // contingency goes on.
  int cStat = 0;
  QString erro;
  try {
    doConfiguraNFe();
    // The state's own service, not the SVC's.
    OvraNFe.Configuracoes.Geral.FormaEmissao = teNormal;
    OvraNFe.WebServices.StatusServico.Executar();
    cStat = OvraNFe.WebServices.StatusServico.cStat;
    erro = OvraNFe.WebServices.StatusServico.xMotivo;
  } catch (const std::exception &e) {
    erro = MensagemDaExcecao(e).simplified();
  }
  // Recorded whatever the outcome, so a failed query also starts a new interval instead of being
  // repeated at once.
  TContingenciaNfe::doRegistraVerificacao(Emissor(), agora);
  if (cStat != 107) {
    TContingenciaNfe::doLog(
        QStringLiteral("Emitente %1: serviço da SEFAZ de origem ainda "
                       "indisponível (%2%3)")
            .arg(Emissor())
            .arg(cStat ? QString::number(cStat) + QStringLiteral(" - ") : QString(),
                 erro.left(300)));
    // Reloaded after the check was recorded, so the cache does not keep the state from before it.
    doLeContingencia();
    return false;
  }
  return doSairContingencia();
}

// True tells the caller to issue the invoice again at once: contingency was entered and the state
// never received the document. Every other outcome is false, including an entry that leaves the
// invoice in doubt.
bool TdmNFe::doTrataIndisponibilidade(const QString &aMensagem, int aCStat) {
  // A failure of the SVC itself goes through the outcome table only.
  if (fContingencia.IsAtiva()) return false;
  const TFalhaAutorizador falha = TContingenciaNfe::doClassificaFalha(aMensagem, aCStat);
  if (falha == TFalhaAutorizador::faNenhuma) {
    // The authority answered: the time-outs are no longer consecutive.
    if (fContingencia.FalhasSeguidas > 0) TContingenciaNfe::doZeraFalhas(Emissor());
    return false;
  }
  // Nothing left this machine (or the authority refused to process it): the key stored before
  // the send is dropped, so that the next attempt composes the invoice again (for the SVC when
  // in contingency) instead of asking a stopped authorizer about a key it never received.
  const bool naoRecebido = TContingenciaNfe::IsNaoRecebido(aMensagem, aCStat);
  // Stores an empty key under the invoice's number, series and environment letter while keeping
  // its cNF. It reads the invoice through fNotaF, which must point to the one being sent.
  auto descartaChave = [this] {
    const NotaFiscal &n = *fNotaF;
    TServiceNfe::doGravaChaveEnvio(n.NFe().Ide.nNF, n.NFe().Ide.serie,
                                   n.NFe().Ide.tpAmb == taProducao ? QStringLiteral("P")
                                                                   : QStringLiteral("H"),
                                   QString(), n.NFe().Ide.cNF, QString());
  };
  // Only time-outs need repetition; the other failures go on at the first occurrence. With a
  // threshold of 3, the first two return here with the stored key untouched and the third
  // continues.
  if (falha == TFalhaAutorizador::faTempoEsgotado) {
    const int seguidas = TContingenciaNfe::doSomaTempoEsgotado(Emissor());
    // The cached count is what the branch for an answering authority tests before it zeroes the
    // stored one, so it must follow the new value.
    fContingencia.FalhasSeguidas = seguidas;
    if (seguidas < TContingenciaNfe::TempoEsgotadoParaEntrar()) return false;
  }
  const QString modalidade = doModalidadeContingencia();
  const QString motivo = TextoFalha(falha);
  TContingenciaNfe::doLog(QStringLiteral("Emitente %1: autorizador da SEFAZ de origem "
                                         "indisponível (%2)")
                              .arg(Emissor())
                              .arg(motivo));
  QString origem;
  // origem doubles as the decision: it stays empty when there is no SVC, when no confirmation
  // callback is set or when the operator declines, and empty means no entry.
  if (modalidade.isEmpty()) {
    origem.clear();
  } else if (ContingenciaAutomatica || TContingenciaNfe::IsAutomaticaConfigurada()) {
    origem = QStringLiteral("AUTOMATICA");
  } else if (Dialogos.ConfirmarContingencia &&
             Dialogos.ConfirmarContingencia(
                 QStringLiteral("SEFAZ DE ORIGEM INDISPONÍVEL"),
                 QStringLiteral("O AUTORIZADOR DA SEFAZ DE ORIGEM ESTÁ INDISPONÍVEL (%1).\r\n\r\n"
                                "DESEJA ENTRAR EM CONTINGÊNCIA %2 E EMITIR AS PRÓXIMAS NF-E "
                                "PELA SEFAZ VIRTUAL DE CONTINGÊNCIA?")
                     .arg(motivo.toUpper(), modalidade))) {
    origem = QStringLiteral("OPERADOR");
  }
  if (origem.isEmpty()) {
    if (naoRecebido) descartaChave();
    return false;
  }
  doEntrarContingencia(origem, TContingenciaNfe::JustificativaConfigurada());
  doDialogoInformacao(
      QStringLiteral("CONTINGÊNCIA %1").arg(fContingencia.Modalidade),
      QStringLiteral("ENTRADA EM CONTINGÊNCIA %1 EM %2.\r\nJUSTIFICATIVA: %3\r\n\r\n")
              .arg(fContingencia.Modalidade,
                   fContingencia.Entrada.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                   fContingencia.Justificativa) +
          (naoRecebido ? QStringLiteral("A NF-E NÃO CHEGOU À SEFAZ DE ORIGEM E SERÁ EMITIDA EM "
                                        "CONTINGÊNCIA.")
                       : QStringLiteral("A NF-E PODE TER CHEGADO À SEFAZ DE ORIGEM: ELA FICA EM "
                                        "DÚVIDA ATÉ SER CONSULTADA, E NÃO É ENVIADA DE NOVO EM "
                                        "CONTINGÊNCIA.")));
  // An invoice that may have arrived keeps its stored key, so it can be queried later; sending it
  // again through the SVC could authorize it twice.
  if (!naoRecebido) return false;
  descartaChave();
  return true;
}

// Call it after doConfiguraNFe, as the event methods do, so the configuration cannot replace the
// form. The setting stays on the shared engine until something sets it again.
void TdmNFe::doUsaFormaDaChave(const QString &aChave) {
  OvraNFe.Configuracoes.Geral.FormaEmissao = TContingenciaNfe::FormaDaChave(aChave);
}
