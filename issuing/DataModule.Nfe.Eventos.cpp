// Events of an authorized invoice (cancellation, correction letters), number voiding and the
// previews of their print-outs.
#include "issuing/DataModule.Nfe.h"

#include "core/Helper.Excecao.h"
#include "core/Helper.Sinais.h"
#include "db/Tabela.Memoria.h"
#include "engine/base/EOvraNFeException.h"
#include "issuing/Service.NfeEvento.h"

namespace {
// Describes the answer to the batch as a whole. The result of the single event is kept apart in
// its RetInfEvento and is reported by the callers.
QString MensagemLote(const TOvraNFe &aMotor) {
  const TNFeEnvEvento &e = aMotor.WebServices.EnvEvento;
  return QStringLiteral("LOTE: %1\r\nAMBIENTE: %2\r\nORGÃO: %3\r\nSTATUS: %4\r\nMOTIVO: %5")
      .arg(e.idLote)
      .arg(e.TpAmb == 1 ? QStringLiteral("1") : QStringLiteral("2"))
      .arg(e.cUF)
      .arg(e.cStat)
      .arg(e.xMotivo);
}

// The text of an event once normalised; shorter than 15 characters is refused before anything
// is composed or sent.
QString TextoMinimo(const QString &aTexto, const QString &aMensagem) {
  // The length is counted after trimming: 14 letters followed by a line break count as 14 and are
  // refused, though 15 or more characters were typed.
  const QString texto = TdmNFe::doTextoEvento(aTexto);
  if (texto.size() < 15) throw EVelarix(aMensagem);
  return texto;
}
} // namespace

// Each control character, DEL included, becomes one space, so a line break of CR and LF leaves
// two. Runs of spaces inside the text are kept; only the ends are trimmed. The result is both sent
// and stored, so the two texts agree.
QString TdmNFe::doTextoEvento(const QString &aTexto) {
  QString texto = aTexto;
  for (QChar &c : texto)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) c = QLatin1Char(' ');
  return texto.trimmed();
}

// The answer is judged at two levels: first the batch, then the event inside it. Nothing is
// recorded until both have passed, and a failure at any step leaves as an EVelarix prefixed with
// the operation's name.
void TdmNFe::doAutorizarCancelamento(int aNumero, int aSerie, const QString &aAmbiente,
                                     const QString &aJustificativa) {
  // Cleared first so that nothing from an earlier operation can be taken for this one's result.
  UltimoDialogo = TUltimoDialogoNfe();
  try {
    const QString justificativa = TextoMinimo(
        aJustificativa, QStringLiteral("Informe o MOTIVO com 15 caracteres ou mais !"));
    // Taken once, so the time sent in the event and the one stored with it are equal. The
    // authority's own registration time is stored separately, from dhRegEvento.
    const QDateTime momento = QDateTime::currentDateTime();
    doMensagemStatus(QString(), QStringLiteral("Carregando XML ..."));
    doConfiguraNFe();
    doCarregarXMLNFeFromNumero(aNumero, aSerie, aAmbiente);
    const TNFe &nfe = OvraNFe.NotasFiscais[0].NFe();
    OvraNFe.EventoNFe.Clear();
    OvraNFe.EventoNFe.idLote = 1;
    TEventoItem &ev = OvraNFe.EventoNFe.New();
    ev.InfEvento.CNPJ = cdsEmissor->FieldByName(QStringLiteral("CNPJ"))->AsString();
    ev.InfEvento.DataEvento = momento;
    ev.InfEvento.TpEvento = QStringLiteral("110111");
    // The key of the protocol is preferred; when the loaded XML carries none, the document's own
    // id stands in.
    ev.InfEvento.Chave = nfe.ProcNFe.chNFe.isEmpty() ? OvraNFe.NotasFiscais[0].NumID()
                                                     : nfe.ProcNFe.chNFe;
    ev.InfEvento.DetEvento.nProt = nfe.ProcNFe.nProt;
    ev.InfEvento.DetEvento.xJust = justificativa;
    // A cancellation is sent with sequence 1 and recorded with the same 1, unlike correction
    // letters, which are counted.
    ev.InfEvento.nSeqEvento = 1;
    // To the authorizer of the document's emission form (the SVC for a contingency one).
    doUsaFormaDaChave(ev.InfEvento.Chave);
    doMensagemStatus(QString(), QStringLiteral("Enviando evento de Cancelamento ..."));
    // From the send to the recording of its answer an ending signal waits.
    THelperSinais::TAdiaEncerramento adia;
    bool ok = false;
    try {
      ok = OvraNFe.EnviarEvento(1);
    } catch (const EOvraNFeException &) {
      // A refusal of the batch carries its answer; anything else (signature, schema,
      // transport) goes up with the engine's own text.
      if (OvraNFe.WebServices.EnvEvento.cStat == 0) throw;
      ok = false;
    }
    // Reached with ok false either because the engine returned it or because a refused batch was
    // caught above; in both cases EnvEvento holds the answer shown.
    if (!ok) throw EVelarix(MensagemLote(OvraNFe));
    const TRetInfEvento &ret = OvraNFe.EventoNFe.Evento.first().RetInfEvento;
    // 135 is the normal registration; 151 and 155 are cancellations accepted after the deadline.
    // All three cancel the invoice and are recorded, but the last two end in a notice instead of
    // the success message.
    if (ret.cStat != 135 && ret.cStat != 151 && ret.cStat != 155)
      throw EVelarix(QStringLiteral("ERRO AO CANCELAR NF-E: \r\nCÓDIGO: %1\r\nMOTIVO: %2")
                         .arg(ret.cStat)
                         .arg(ret.xMotivo));
    doMensagemStatus(QString(), QStringLiteral("Gravando Dados do Cancelamento ..."));
    // The invoice is marked cancelled first and the event is stored after it, while adia is still
    // alive; it lasts until the end of the try block.
    TServiceNfe::doGravaCancelamento(aNumero, aSerie, aAmbiente);
    TServiceNfeEvento::doGravaEvento(aNumero, aSerie, ret.XML, justificativa, ret.xMotivo,
                                     ret.cStat, ret.nProt, ret.dhRegEvento, momento, 1,
                                     QStringLiteral("Cancelamento"), QStringLiteral("CANC"),
                                     aAmbiente);
    doFecharStatus();
    if (ret.cStat == 135)
      doDialogoSucesso(QStringLiteral("AVISO"), QStringLiteral("CANCELAMENTO ENVIADO COM SUCESSO !"));
    else
      doDialogoInformacao(QStringLiteral("ATENÇÃO !"),
                          QStringLiteral("O PRAZO DE CANCELAMENTO DA SEFAZ ESTADUAL FOI "
                                         "ULTRAPASSADO.\r\n\r\nPORÉM A SEFAZ DEVOLVEU O PROTOCOLO "
                                         "DE CANCELAMENTO."));
  } catch (const std::exception &e) {
    doFecharStatus();
    throw EVelarix(QStringLiteral("[CANCELAMENTO NF-E]\r\n") + MensagemDaExcecao(e));
  }
}

// Follows the steps of doAutorizarCancelamento, with two differences: the letter is numbered, and
// the status of the invoice itself is left alone.
void TdmNFe::doAutorizarCartaCorrecao(int aNumero, int aSerie, const QString &aAmbiente,
                                      const QString &aCorrecao) {
  UltimoDialogo = TUltimoDialogoNfe();
  try {
    const QString correcao = TextoMinimo(
        aCorrecao, QStringLiteral("Informe o MOTIVO com mais de 15 caracteres !"));
    const QDateTime momento = QDateTime::currentDateTime();
    // One above the last recorded letter, so after letters 1 and 2 this one is 3. The same value
    // is sent and stored; it must be read before the new event is recorded.
    const int sequencia = TServiceNfeEvento::doCapturaUltimaSequencia(aNumero, aSerie, aAmbiente) + 1;
    doConfiguraNFe();
    doCarregarXMLNFeFromNumero(aNumero, aSerie, aAmbiente);
    const TNFe &nfe = OvraNFe.NotasFiscais[0].NFe();
    OvraNFe.EventoNFe.Clear();
    OvraNFe.EventoNFe.idLote = 1;
    TEventoItem &ev = OvraNFe.EventoNFe.New();
    ev.InfEvento.CNPJ = cdsEmissor->FieldByName(QStringLiteral("CNPJ"))->AsString();
    ev.InfEvento.DataEvento = momento;
    ev.InfEvento.TpEvento = QStringLiteral("110110");
    ev.InfEvento.Chave = nfe.ProcNFe.chNFe.isEmpty() ? OvraNFe.NotasFiscais[0].NumID()
                                                     : nfe.ProcNFe.chNFe;
    ev.InfEvento.nSeqEvento = sequencia;
    ev.InfEvento.DetEvento.xCorrecao = correcao;
    doUsaFormaDaChave(ev.InfEvento.Chave);
    // From the send to the recording of its answer an ending signal waits.
    THelperSinais::TAdiaEncerramento adia;
    bool ok = false;
    try {
      ok = OvraNFe.EnviarEvento(1);
    } catch (const EOvraNFeException &) {
      // A refusal of the batch carries its answer; anything else (signature, schema,
      // transport) goes up with the engine's own text.
      if (OvraNFe.WebServices.EnvEvento.cStat == 0) throw;
      ok = false;
    }
    if (!ok) throw EVelarix(MensagemLote(OvraNFe));
    const TRetInfEvento &ret = OvraNFe.EventoNFe.Evento.first().RetInfEvento;
    // Only 135 counts here, as a correction letter has no late acceptance. A refusal throws before
    // the event is stored, so its sequence is not recorded as used.
    if (ret.cStat != 135)
      throw EVelarix(QStringLiteral("CÓDIGO:%1\r\nMOTIVO: %2").arg(ret.cStat).arg(ret.xMotivo));
    TServiceNfeEvento::doGravaEvento(aNumero, aSerie, ret.XML, correcao, ret.xMotivo, ret.cStat,
                                     ret.nProt, ret.dhRegEvento, momento, sequencia,
                                     QStringLiteral("Carta de Correção"), QStringLiteral("CCE"),
                                     aAmbiente);
    doFecharStatus();
    doDialogoSucesso(QStringLiteral("AVISO"), QStringLiteral("CORREÇÃO ENVIADA COM SUCESSO !"));
  } catch (const std::exception &e) {
    doFecharStatus();
    throw EVelarix(QStringLiteral("[CARTA DE CORREÇÃO NF-E]\r\n") + MensagemDaExcecao(e));
  }
}

// The final number comes before the initial one in the parameters. Both are int, so swapped
// arguments would compile without a warning.
void TdmNFe::doAutorizarInutilizacao(int aSerie, int aAno, const QString &aJustificativa,
                                     const QString &aAmbiente, int aNumeroFinal,
                                     int aNumeroInicial) {
  UltimoDialogo = TUltimoDialogoNfe();
  try {
    const QString justificativa = TextoMinimo(
        aJustificativa, QStringLiteral("Informe o MOTIVO com mais de 15 caracteres !"));
    doConfiguraNFe();
    // Voiding is no SVC service: it always goes to the state, in contingency too.
    OvraNFe.Configuracoes.Geral.FormaEmissao = teNormal;
    // A reference to the service object that the call fills, so the authority's answer can still
    // be read after an exception.
    TNFeInutilizacao &inu = OvraNFe.WebServices.Inutilizacao;
    // From the send to the recording of its answer an ending signal waits.
    THelperSinais::TAdiaEncerramento adia;
    try {
      // 55 is the document model of the NF-e.
      OvraNFe.WebServices.Inutiliza(cdsEmissor->FieldByName(QStringLiteral("CNPJ"))->AsString(),
                                    justificativa, aNumeroFinal, aNumeroInicial, aSerie, 55, aAno);
    } catch (const EOvraNFeException &) {
      // With cStat 0 no answer arrived and the engine's error goes up. With any other code the
      // exception is dropped, and the test below reports the code and reason.
      if (inu.cStat == 0) throw;
    }
    // 102 is the authority's confirmation of the voiding; any other code leaves without a record.
    if (inu.cStat != 102)
      throw EVelarix(QStringLiteral("CÓDIGO: %1\r\nMOTIVO: %2").arg(inu.cStat).arg(inu.xMotivo));
    TServiceNfeInutilizacao::doGravarInutilizacao(aAno, aNumeroInicial, inu.XML_ProcInutNFe,
                                                  inu.dhRecbto, inu.Protocolo, justificativa,
                                                  aAmbiente, aSerie, aNumeroFinal);
    doFecharStatus();
    doDialogoSucesso(QStringLiteral("AVISO"), QStringLiteral("INUTILIZAÇÃO ENVIADA COM SUCESSO !"));
  } catch (const std::exception &e) {
    doFecharStatus();
    throw EVelarix(QStringLiteral("[INUTILIZAÇÃO NF-E]\r\n") + MensagemDaExcecao(e));
  }
}

// Loads the invoice and then one of its events into the engine and shows the preview. aTipo takes
// the codes the events are stored with, such as CANC or CCE, and the first row found is the one
// shown.
void TdmNFe::doCarregarXMLEvento(int aNumero, int aSerie, const QString &aAmbiente,
                                 const QString &aTipo) {
  try {
    doCarregarXMLNFeFromNumero(aNumero, aSerie, aAmbiente);
    TTabelaMemoria t;
    TServiceNfeEvento::doCapturaXMLEvento(aNumero, aSerie, &t, aTipo);
    t.First();
    if (t.IsVazia() || t.FieldByName(QStringLiteral("XML"))->AsString().isEmpty())
      throw EVelarix(QStringLiteral("XML DO EVENTO NÃO ENCONTRADO"));
    OvraNFe.EventoNFe.Clear();
    OvraNFe.EventoNFe.LerXMLFromString(t.FieldByName(QStringLiteral("XML"))->AsString());
    // Set on the shared print component and not restored here, so it remains on after this
    // preview.
    OvraNFeDANFEFR.MostraPreview = true;
    OvraNFe.ImprimirEvento();
  } catch (const std::exception &e) {
    throw EVelarix(QStringLiteral("[CARREGAR XML DA NF-E + EVENTO]\r\n") + MensagemDaExcecao(e));
  }
}

// Works from the voiding XML it is given, without looking anything up by number; the engine is
// configured before the XML is read and printed.
void TdmNFe::doImprimeInutilizacao(const QString &aXML) {
  try {
    doConfiguraNFe();
    OvraNFe.InutNFe.LerXMLFromString(aXML);
    OvraNFe.ImprimirInutilizacao();
  } catch (const std::exception &e) {
    throw EVelarix(QStringLiteral("[ERRO AO IMPRIMIR INUTILIZAÇÃO]\r\n") + MensagemDaExcecao(e));
  }
}
