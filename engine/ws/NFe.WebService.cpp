// The steps every web-service call shares: endpoint lookup, SOAP 1.2 envelope, send, unwrap,
// the answer header read once for all services, request and answer files.
#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Chave.h"
#include "engine/ssl/DFeSSL.XmlSign.h"
#include "engine/ws/NFe.XmlTexto.h"
#include "engine/ws/OvraNFe.h"

using namespace NFeXmlTexto;

// Contingency forms win over the state. Otherwise the first two digits of the first document's key
// give the state, so one document decides for the whole batch; an unknown code falls back to the
// configured state.
QString TWebServiceNFe::ChaveEndpoint() const {
  const int forma = fOwner.Configuracoes.Geral.FormaEmissao;
  if (forma == teSVCAN) return QStringLiteral("SVC-AN");
  if (forma == teSVCRS) return QStringLiteral("SVC-RS");
  if (fOwner.NotasFiscais.Count() > 0) {
    const QString uf = UFDoCodigo(fOwner.NotasFiscais[0].NumID().left(2).toInt());
    if (!uf.isEmpty()) return uf;
  }
  return fOwner.Configuracoes.WebServices.UF();
}

// Resets what a request and its answer fill in. Services with fields of their own extend it and
// call this version as well, as the status service does.
void TWebServiceNFe::doLimpar() {
  Msg.clear();
  RetornoWS.clear();
  RetWS.clear();
  EnvelopeSoap.clear();
  DadosMsg.clear();
  URL.clear();
  versao.clear();
  verAplic.clear();
  xMotivo.clear();
  TpAmb = cStat = cUF = 0;
  dhRecbto = QDateTime();
}

// Computed anew for each saved file, so the request and the answer of one call may carry different
// times.
QString TWebServiceNFe::PrefixoArquivo() const {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

// The XML declaration is removed because it is legal only at the very start of a document, and
// here the message sits inside the envelope.
QString TWebServiceNFe::CorpoSoap(const QString &aServico) const {
  return QStringLiteral("<nfeDadosMsg xmlns=\"") + aServico + QStringLiteral("\">") +
         SemDeclaracao(DadosMsg) + QStringLiteral("</nfeDadosMsg>");
}

// The values go into one arg call, which substitutes them together, so a "%1" inside xMotivo is
// not taken for a placeholder.
QString TWebServiceNFe::Resumo() const {
  return QStringLiteral("Versão Layout: %1\r\nAmbiente: %2\r\nVersão Aplicativo: %3\r\n"
                        "Status Código: %4\r\nStatus Descrição: %5\r\nUF: %6\r\n"
                        "Recebimento: %7")
      .arg(versao, QString::number(TpAmb), verAplic, QString::number(cStat), xMotivo,
           QString::number(cUF), dhRecbto.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
}

void TWebServiceNFe::doSalvar(const QString &aNome, const QString &aConteudo, bool aSoap) const {
  const bool ligado =
      aSoap ? fOwner.Configuracoes.WebServices.Salvar : fOwner.Configuracoes.Geral.Salvar;
  if (!ligado || aConteudo.isEmpty()) return;
  fOwner.GravarArquivo(fOwner.PathSalvar() + QLatin1Char('/') + PrefixoArquivo() +
                           QLatin1Char('-') + aNome +
                           (aSoap ? QStringLiteral("-soap.xml") : QStringLiteral(".xml")),
                       aConteudo);
}

// The node belongs to aLeitor's document, so the reader must outlive its use. The raw answer is
// put in the error text to show what came back instead.
xmlNodePtr TWebServiceNFe::RaizResposta(const TLeitor &aLeitor, const char *aNome) const {
  xmlNodePtr r = TLeitor::Achar(aLeitor.Raiz(), aNome);
  if (!r)
    throw EOvraNFeException(QStringLiteral("Erro ao obter resposta do webservice.") + kCRLF +
                            RetornoWS);
  return r;
}

// The version is an attribute of the root, while the other fields may sit in a nested element
// given as aCampos. Absent fields become 0, empty text or an invalid date. Msg is set here, so a
// service that wants a longer message must change it afterwards.
void TWebServiceNFe::doLerCabecalho(xmlNodePtr aRaiz, xmlNodePtr aCampos) {
  xmlNodePtr c = aCampos ? aCampos : aRaiz;
  versao = TLeitor::Atributo(aRaiz, "versao");
  TpAmb = TLeitor::Inteiro(c, "tpAmb");
  verAplic = TLeitor::Texto(c, "verAplic");
  cStat = TLeitor::Inteiro(c, "cStat");
  xMotivo = TLeitor::Texto(c, "xMotivo");
  cUF = TLeitor::Inteiro(c, "cUF");
  dhRecbto = LerDataHora(TLeitor::Texto(c, "dhRecbto"));
  Msg = xMotivo;
}

// Runs one call from start to finish, with the subclass supplying names, message and answer
// handling. A false result means either that the authority's answer was not a success or that an
// error was marked as handled by the log handler; unhandled errors leave as exceptions.
bool TWebServiceNFe::Executar() {
  fOwner.GerarLog(QStringLiteral("Inicio ") + NomeClasse());
  doLimpar();
  bool ok = false;
  try {
    const TConfiguracoesNFe &cfg = fOwner.Configuracoes;
    // The version asked of the table is capped by the newest schema present for the message.
    fVersao = VersaoPadrao();
    double versaoSchema = 0;
    try {
      NomeArquivoSchema(fOwner.PathSchemas(), EsquemaMensagem(), VersaoPadrao(), &versaoSchema);
      // If the layout's version is 4.00 and the newest schema found is 3.10, fVersao becomes 3.10.
      // A zero means that no version was reported, and the default stays.
      if (versaoSchema > 0 && versaoSchema < fVersao) fVersao = versaoSchema;
    } catch (const EOvraNFeException &) {
      // No schema folder: the layout's own version stands.
    }
    // The lookup passes a fixed 4.00 rather than fVersao.
    const TEnderecoServico end =
        fOwner.Servicos().Localizar(QStringLiteral("NFe"), ChaveEndpoint(),
                                    cfg.WebServices.Ambiente == taProducao, NomeServico(), 4.00);
    URL = end.URL;
    fSecao = end.Secao;
    const QString servico =
        end.Namespace.isEmpty() ? kNsNFe + QStringLiteral("/wsdl/") + ServicoWsdl() : end.Namespace;
    QString acao =
        end.SoapAction.isEmpty() ? servico + QLatin1Char('/') + Operacao() : end.SoapAction;
    if (URL.isEmpty())
      throw EOvraNFeException(QStringLiteral("URL não definida para: ") + NomeClasse());
    if (servico.isEmpty())
      throw EOvraNFeException(QStringLiteral("Servico não definido para: ") + NomeClasse());
    if (acao.isEmpty())
      throw EOvraNFeException(QStringLiteral("SoapAction não definido para: ") + NomeClasse());
    // An asterisk in the table asks for an empty action. It is translated after the emptiness
    // check, which would otherwise reject it.
    if (acao == QLatin1String("*")) acao.clear();
    fOwner.SetStatus(StatusServico());

    // Has to run before the envelope is built, because CorpoSoap wraps whatever DadosMsg holds.
    doDefinirDadosMsg();
    const bool zip = false;
    EnvelopeSoap =
        QStringLiteral("<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                       "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>") +
        (zip ? QString() : CorpoSoap(servico)) + QStringLiteral("</soap12:Body></soap12:Envelope>");
    // Written before sending, so the request is on disk even when the connection fails.
    doSalvar(NomeArqEnvio(), DadosMsg, false);
    doSalvar(NomeArqEnvio(), EnvelopeSoap, true);

    RetornoWS = fOwner.EnviarSoap(URL, EnvelopeSoap, acao);
    // The authorities do not agree on the name of the result element, so the service's candidates
    // are tried in order.
    for (const QString &nome : NomesResultado()) {
      RetWS = ConteudoTexto(RetornoWS, nome);
      if (!RetWS.isEmpty()) break;
    }
    if (RetWS.isEmpty())
      throw EOvraNFeException(QStringLiteral("Erro ao obter resposta do webservice.") +
                              (RetornoWS.isEmpty() ? QString() : kCRLF + RetornoWS));
    ok = doTratarResposta();
    fOwner.GerarLog(Resumo());
    doSalvar(NomeArqResposta(), RetWS, false);
    doSalvar(NomeArqResposta(), RetornoWS, true);
    fOwner.SetStatus(TStatusOvraNFe::stIdle);
  } catch (const EOvraNFeException &e) {
    // The status goes back to idle before the error is reported, because GerarException may throw
    // and nothing after it would run.
    fOwner.SetStatus(TStatusOvraNFe::stIdle);
    QString texto = e.Mensagem();
    if (texto.contains(QStringLiteral("Erro Interno: 10060")))
      texto = QStringLiteral("Connection Time Out");
    fOwner.GerarException(texto);
    return false;
  } catch (const std::exception &e) {
    fOwner.SetStatus(TStatusOvraNFe::stIdle);
    fOwner.GerarException(QString::fromUtf8(e.what()));
    return false;
  }
  return ok;
}


// The services share one owner, and through it the same configuration, document list and
// connection settings.
TWebServicesNFe::TWebServicesNFe(TOvraNFe &aOwner)
    : StatusServico(aOwner), Enviar(aOwner), Retorno(aOwner), Consulta(aOwner),
      Inutilizacao(aOwner), EnvEvento(aOwner), fOwner(aOwner) {}
