// Authorization of a batch (enviNFe) and the receipt query (consReciNFe) with its retries.
#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Chave.h"
#include "engine/ws/NFe.XmlTexto.h"
#include "engine/ws/OvraNFe.h"

#include <QThread>

#include <algorithm>

using namespace NFeXmlTexto;

QStringList TNFeRecepcao::NomesResultado() const {
  return {QStringLiteral("nfeResultMsg"), QStringLiteral("nfeAutorizacaoLoteResult"),
          QStringLiteral("nfeAutorizacaoLoteZipResult")};
}

// A synchronous send without a receipt got its final answer at once and is named "pro-lot". A
// synchronous send that did get a receipt is named like an asynchronous one.
QString TNFeRecepcao::NomeArqResposta() const {
  if (!Sincrono) return QStringLiteral("rec");
  return Recibo.isEmpty() ? QStringLiteral("pro-lot") : QStringLiteral("rec");
}

void TNFeRecepcao::doLimpar() {
  TWebServiceNFe::doLimpar();
  Recibo.clear();
  Protocolo.clear();
  TMed = 0;
}

// Builds the batch from every loaded document and stops at the first one whose environment differs
// from the configured one, so test and production documents cannot travel together. tpAmb is
// turned into 1 for production and 2 for anything else before comparing.
void TNFeRecepcao::doDefinirDadosMsg() {
  const int ambiente = fOwner.Configuracoes.WebServices.CodigoAmbiente();
  QString notas;
  for (int i = 0; i < fOwner.NotasFiscais.Count(); ++i) {
    const NotaFiscal &n = fOwner.NotasFiscais[i];
    if ((n.NFe().Ide.tpAmb == taProducao ? 1 : 2) != ambiente)
      throw EOvraNFeException(
          QStringLiteral("Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                         "(Configuracoes.WebServices.Ambiente)"));
    notas += TOvraNFe::NFeDoLote(n);
  }
  DadosMsg = QStringLiteral("<enviNFe xmlns=\"") + kNsNFe + QStringLiteral("\" versao=\"") +
             VersaoTexto() + QStringLiteral("\">") + Tag("idLote", Lote) +
             Tag("indSinc", Sincrono ? QStringLiteral("1") : QStringLiteral("0")) + notas +
             QStringLiteral("</enviNFe>");
  // The limit is 500 * 1024 = 512000, checked on the finished message, wrapper included. The text
  // shows size / 1024, so 614400 reads as 600 Kbytes.
  if (DadosMsg.size() > 512000)
    throw EOvraNFeException(
        QStringLiteral("Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: ") +
        QString::number(DadosMsg.size() / 1024) + QStringLiteral(" Kbytes"));
}

// Returns true in two different cases: the batch was accepted for later processing (103, with
// Recibo to query), or the document was authorized at once. Callers tell them apart by cStat.
bool TNFeRecepcao::doTratarResposta() {
  TLeitor l(RetWS);
  xmlNodePtr r = RaizResposta(l, "retEnviNFe");
  doLerCabecalho(r);
  // Saved because cStat is overwritten below with the protocol's status, while the batch status is
  // still needed to decide success.
  const int cStatLote = cStat;
  xmlNodePtr infRec = TLeitor::Filho(r, "infRec");
  Recibo = TLeitor::Texto(infRec, "nRec");
  TMed = TLeitor::Inteiro(infRec, "tMed");
  // A server may answer 103 even to a synchronous request; the result then has to be fetched with
  // the receipt, as in the asynchronous case.
  if (!Sincrono || cStatLote == 103) {
    Msg = xMotivo;
    return cStatLote == 103;
  }
  // Synchronous: read as a consultation answer; the protocol's status wins.
  const QString prot = ElementoTexto(RetWS, QStringLiteral("protNFe"));
  bool ok = false;
  // Without a protocol the batch itself was refused: cStat and xMotivo keep the batch values, and
  // the result is false.
  if (!prot.isEmpty()) {
    int cStatProt = 0;
    QString xMotivoProt;
    TLeitor lp(prot);
    xmlNodePtr ip = TLeitor::Achar(lp.Raiz(), "infProt");
    cStatProt = TLeitor::Inteiro(ip, "cStat");
    xMotivoProt = TLeitor::Texto(ip, "xMotivo");
    cStat = cStatProt;
    xMotivo = xMotivoProt;
    // Both levels must agree. Batch 104 with protocol 100 succeeds; batch 104 with any protocol
    // status other than 100 or 150 returns false, leaving the loaded document untouched and the
    // protocol's reason in Msg.
    ok = cStatLote == 104 && (cStatProt == 100 || cStatProt == 150);
    if (ok) {
      Protocolo = TLeitor::Texto(ip, "nProt");
      fOwner.doAplicarProtocolo(prot, cStatProt, xMotivoProt);
    }
  }
  // A refused document fails the call: the caller classifies the outcome by the reason text.
  Msg = xMotivo;
  return ok;
}

// ------------------------------------------------------------------------------ receipt

QStringList TNFeRetRecepcao::NomesResultado() const {
  return {QStringLiteral("nfeResultMsg"), QStringLiteral("nfeRetAutorizacaoLoteResult")};
}

void TNFeRetRecepcao::doLimpar() {
  TWebServiceNFe::doLimpar();
  Protocolo.clear();
  ChaveNFe.clear();
  xMsg.clear();
  cMsg = 0;
}

void TNFeRetRecepcao::doDefinirDadosMsg() {
  DadosMsg = QStringLiteral("<consReciNFe xmlns=\"") + kNsNFe + QStringLiteral("\" versao=\"") +
             VersaoTexto() + QStringLiteral("\">") +
             Tag("tpAmb", QString::number(fOwner.Configuracoes.WebServices.CodigoAmbiente())) +
             Tag("nRec", Recibo) + QStringLiteral("</consReciNFe>");
}

// True means only that the batch has been processed (104). Whether each document was authorized is
// decided from the protocols in ExecutarComTentativas.
bool TNFeRetRecepcao::doTratarResposta() {
  TLeitor l(RetWS);
  xmlNodePtr r = RaizResposta(l, "retConsReciNFe");
  doLerCabecalho(r);
  cMsg = TLeitor::Inteiro(r, "cMsg");
  xMsg = TLeitor::Texto(r, "xMsg");
  return cStat == 104;
}

// Queries the receipt until the batch leaves status 105, then applies the protocols. It blocks the
// calling thread while it sleeps. The result is true if at least one document was authorized, so a
// partly refused batch also returns true, with the refused ones listed in Msg.
bool TNFeRetRecepcao::ExecutarComTentativas() {
  const auto &ws = fOwner.Configuracoes.WebServices;
  const int tentativas = ws.Tentativas <= 0 ? 5 : ws.Tentativas;
  // Waits at least one second between queries, even when a shorter interval is configured.
  const int intervalo = std::max(1000, ws.IntervaloTentativas);
  Consultas = 0;
  if (ws.AguardarConsultaRet > 0) QThread::msleep((unsigned long)ws.AguardarConsultaRet);
  Executar();
  ++Consultas;
  // The first query does not count as a retry: with Tentativas = 3, Consultas goes from 1 to 4,
  // making four queries in all. The default of 5 allows six.
  while (cStat == 105 && Consultas <= tentativas) {
    QThread::msleep((unsigned long)intervalo);
    Executar();
    ++Consultas;
  }
  if (cStat != 104) {
    if (cStat == 105) fOwner.GerarException(Msg);
    return false;
  }
  // Every protocol of the batch: match by key, check the digest, keep the files.
  const QStringList prots = TodosElementos(RetWS, QStringLiteral("protNFe"));
  bool algumaConfirmada = false;
  QString naoConfirmadas;
  bool primeiro = true;
  for (const QString &prot : prots) {
    int c = 0;
    QString x;
    // c and x come back with the protocol's status and reason; the code below depends on them.
    fOwner.doAplicarProtocolo(prot, c, x);
    TLeitor lp(prot);
    xmlNodePtr ip = TLeitor::Achar(lp.Raiz(), "infProt");
    // The single-value fields describe the first protocol only. This also replaces cStat 104 with
    // that document's own status, so it has to come after the 104 check above.
    if (primeiro) {
      ChaveNFe = TLeitor::Texto(ip, "chNFe");
      Protocolo = TLeitor::Texto(ip, "nProt");
      cStat = c;
      xMotivo = x;
      primeiro = false;
    }
    algumaConfirmada = algumaConfirmada || c == 100 || c == 150;
  }
  // Goes through the loaded documents rather than the protocols, so one that received no protocol
  // is listed too. Each line reads number->status-reason.
  for (int i = 0; i < fOwner.NotasFiscais.Count(); ++i) {
    const NotaFiscal &n = fOwner.NotasFiscais[i];
    if (!n.Confirmada())
      naoConfirmadas += QString::number(n.NFe().Ide.nNF) + QStringLiteral("->") +
                        QString::number(n.cStat()) + QLatin1Char('-') + n.Msg() + kCRLF;
  }
  Msg = xMotivo;
  if (!naoConfirmadas.isEmpty())
    Msg += kCRLF + QStringLiteral("Nota(s) não confirmadas:") + kCRLF + naoConfirmadas;
  return algumaConfirmada;
}
