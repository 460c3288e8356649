// Protocol consultation by key (consSitNFe) and what it does to a loaded document.
#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Chave.h"
#include "engine/ws/NFe.XmlTexto.h"
#include "engine/ws/OvraNFe.h"

using namespace NFeXmlTexto;

// Throws before storing anything, so a rejected key leaves the previous one in place. The message
// quotes the text as it was given, not the reduced digits.
void TNFeConsulta::SetNFeChave(const QString &aChave) {
  const QString digitos = DigitosDoDocumento(aChave);
  if (!ChaveAcessoValida(digitos))
    throw EOvraNFeException(QStringLiteral("Chave ") + kAspas + aChave + kAspas +
                            QStringLiteral(" inválida."));
  fNFeChave = digitos;
}

// Contingency modes win over the key. Otherwise the first two digits of the key give the state, so
// a document issued in another state is queried there and not at the configured one. The
// configured state serves only when those digits match none.
QString TNFeConsulta::ChaveEndpoint() const {
  const int forma = fOwner.Configuracoes.Geral.FormaEmissao;
  if (forma == teSVCAN) return QStringLiteral("SVC-AN");
  if (forma == teSVCRS) return QStringLiteral("SVC-RS");
  const QString uf = UFDoCodigo(fNFeChave.left(2).toInt());
  return uf.isEmpty() ? fOwner.Configuracoes.WebServices.UF() : uf;
}

QStringList TNFeConsulta::NomesResultado() const {
  return {QStringLiteral("nfeResultMsg"), QStringLiteral("nfeConsultaNF2Result"),
          QStringLiteral("nfeConsultaNFResult")};
}

void TNFeConsulta::doLimpar() {
  TWebServiceNFe::doLimpar();
  Protocolo.clear();
  XMotivo.clear();
  RetNFeDFe.clear();
  protNFe.clear();
  retCancNFe.clear();
  procEventoNFe.clear();
  DhRecbto = QDateTime();
}

void TNFeConsulta::doDefinirDadosMsg() {
  DadosMsg = QStringLiteral("<consSitNFe xmlns=\"") + kNsNFe + QStringLiteral("\" versao=\"") +
             VersaoTexto() + QStringLiteral("\">") +
             Tag("tpAmb", QString::number(fOwner.Configuracoes.WebServices.CodigoAmbiente())) +
             Tag("xServ", QStringLiteral("CONSULTAR")) + Tag("chNFe", fNFeChave) +
             QStringLiteral("</consSitNFe>");
}

// Reads the answer, updates the matching loaded document and saves the events. XMotivo and xMotivo
// are separate fields: the first ends up with the protocol's reason when there is one, the second
// keeps the reason of the query, which is what Msg shows.
bool TNFeConsulta::doTratarResposta() {
  TLeitor l(RetWS);
  xmlNodePtr r = RaizResposta(l, "retConsSitNFe");
  doLerCabecalho(r);
  XMotivo = xMotivo;
  protNFe = ElementoTexto(RetWS, QStringLiteral("protNFe"));
  retCancNFe = ElementoTexto(RetWS, QStringLiteral("retCancNFe"));
  procEventoNFe = TodosElementos(RetWS, QStringLiteral("procEventoNFe"));
  if (!protNFe.isEmpty()) {
    TLeitor lp(protNFe);
    xmlNodePtr ip = TLeitor::Achar(lp.Raiz(), "infProt");
    Protocolo = TLeitor::Texto(ip, "nProt");
    DhRecbto = LerDataHora(TLeitor::Texto(ip, "dhRecbto"));
    XMotivo = TLeitor::Texto(ip, "xMotivo");
  }
  Msg = xMotivo;
  const bool autorizada = cStat == 100 || cStat == 150;
  const bool cancelada = cStat == 101 || cStat == 151 || cStat == 155;
  // A protocol is required because it is what gets applied; a status of 100 without one changes no
  // document.
  if ((autorizada || cancelada) && !protNFe.isEmpty()) {
    for (int i = 0; i < fOwner.NotasFiscais.Count(); ++i) {
      const NotaFiscal &n = fOwner.NotasFiscais[i];
      if (n.NumID() != fNFeChave) continue;
      // With AtualizarXMLCancelado off, a cancelled document keeps its current XML and no NFeDFe
      // is built. Events are still handled below.
      if (cancelada && !fOwner.Configuracoes.Geral.AtualizarXMLCancelado) break;
      int c = 0;
      QString x;
      fOwner.doAplicarProtocolo(protNFe, c, x);
      if (!procEventoNFe.isEmpty() && !n.XMLOriginal().isEmpty()) {
        // Joins the document and its events under one root. The document's own XML declaration is
        // removed because a declaration may appear only at the very start of a file.
        RetNFeDFe = kDeclaracao + QStringLiteral("<NFeDFe><procNFe versao=\"") + VersaoTexto() +
                    QStringLiteral("\">") + SemDeclaracao(n.XMLOriginal()) +
                    QStringLiteral("</procNFe>") + procEventoNFe.join(QString()) +
                    QStringLiteral("</NFeDFe>");
        if (fOwner.Configuracoes.Arquivos.Salvar)
          fOwner.GravarArquivo(fOwner.PathSalvar() + QLatin1Char('/') + fNFeChave +
                                   QStringLiteral("-NFeDFe.xml"),
                               RetNFeDFe);
      }
      break;
    }
  }
  // Does not depend on the loop above: events are saved even if no loaded document has this key.
  if (ExtrairEventos && fOwner.Configuracoes.Arquivos.SalvarEvento) {
    for (const QString &proc : procEventoNFe) {
      TLeitor le(proc);
      xmlNodePtr inf = TLeitor::Achar(le.Raiz(), "infEvento");
      const QString id = TLeitor::Atributo(inf, "Id");
      // An event names its author by CNPJ or CPF, so joining the two texts yields whichever is
      // present.
      const QString pasta = fOwner.PastaEvento(
          TLeitor::Texto(inf, "CNPJ") + TLeitor::Texto(inf, "CPF"), TLeitor::Texto(inf, "tpEvento"));
      fOwner.GravarArquivo(pasta + DigitosDoDocumento(id) + QStringLiteral("-procEventoNFe.xml"),
                           kDeclaracao + proc);
    }
  }
  QString eventos;
  for (const QString &proc : procEventoNFe) {
    TLeitor le(proc);
    xmlNodePtr inf = TLeitor::Achar(le.Raiz(), "infEvento");
    eventos += QStringLiteral("Número de sequência: %1\r\nCódigo do evento: %2\r\n")
                   .arg(TLeitor::Texto(inf, "nSeqEvento"), TLeitor::Texto(inf, "tpEvento"));
  }
  if (!eventos.isEmpty()) fOwner.GerarLog(eventos);
  // A cancelled document counts as a successful query too, so callers must read cStat to know
  // whether it is still valid.
  return autorizada || cancelada;
}
