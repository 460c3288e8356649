// Service status (consStatServ).
#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Chave.h"
#include "engine/ws/NFe.XmlTexto.h"
#include "engine/ws/OvraNFe.h"

using namespace NFeXmlTexto;

// Differs from the base version in not looking at loaded documents: outside the two contingency
// forms, the configured state decides, so the status can be asked with an empty list.
QString TNFeStatusServico::ChaveEndpoint() const {
  const int forma = fOwner.Configuracoes.Geral.FormaEmissao;
  if (forma == teSVCAN) return QStringLiteral("SVC-AN");
  if (forma == teSVCRS) return QStringLiteral("SVC-RS");
  return fOwner.Configuracoes.WebServices.UF();
}

// Executar tries these element names in order and keeps the first one with content.
QStringList TNFeStatusServico::NomesResultado() const {
  return {QStringLiteral("nfeResultMsg"), QStringLiteral("nfeStatusServicoNF2Result"),
          QStringLiteral("nfeStatusServicoNFResult")};
}

// Executar calls this before sending, so a failed query cannot leave the previous tMed or xObs
// behind.
void TNFeStatusServico::doLimpar() {
  TWebServiceNFe::doLimpar();
  TMed = 0;
  dhRetorno = QDateTime();
  xObs.clear();
}

void TNFeStatusServico::doDefinirDadosMsg() {
  const auto &ws = fOwner.Configuracoes.WebServices;
  DadosMsg = QStringLiteral("<consStatServ xmlns=\"") + kNsNFe + QStringLiteral("\" versao=\"") +
             VersaoTexto() + QStringLiteral("\">") +
             Tag("tpAmb", QString::number(ws.CodigoAmbiente())) +
             Tag("cUF", QString::number(ws.UFCodigo())) + Tag("xServ", QStringLiteral("STATUS")) +
             QStringLiteral("</consStatServ>");
}

bool TNFeStatusServico::doTratarResposta() {
  TLeitor l(RetWS);
  xmlNodePtr r = RaizResposta(l, "retConsStatServ");
  doLerCabecalho(r);
  // An absent or non-numeric tMed reads as 0. With AjustaAguardaConsultaRet on, it also overwrites
  // the configured wait, so a tMed of 2 stores 2000.
  TMed = TLeitor::Inteiro(r, "tMed");
  dhRetorno = LerDataHora(TLeitor::Texto(r, "dhRetorno"));
  xObs = TLeitor::Texto(r, "xObs");
  Msg = xMotivo + kCRLF + xObs;
  if (fOwner.Configuracoes.WebServices.AjustaAguardaConsultaRet)
    fOwner.Configuracoes.WebServices.AguardarConsultaRet = TMed * 1000;
  // SVRS has been seen to answer in daylight-saving time that no longer exists.
  if (IsSVRS() && dhRecbto.isValid() && dhRecbto.secsTo(QDateTime::currentDateTime()) > 50 * 60)
    dhRecbto = dhRecbto.addSecs(-3600);
  // Status 107 means the service is in operation; any other status makes Executar return false
  // without raising an exception.
  return cStat == 107;
}
