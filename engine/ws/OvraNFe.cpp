#include "engine/ws/OvraNFe.h"

#include "engine/base/EOvraNFeException.h"
#include "engine/docs/Docs.Funcoes.h"
#include "engine/model/NFe.Chave.h"
#include "engine/ssl/DFeSSL.XmlSign.h"
#include "engine/ws/NFe.Http.h"
#include "engine/ws/NFe.XmlTexto.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>

using namespace NFeXmlTexto;

namespace {

const QString kNsNFe = QStringLiteral("http://www.portalfiscal.inf.br/nfe");
const QString kCRLF = QStringLiteral("\r\n");
const QString kAspas = QStringLiteral("\"");
const QString kDeclaracao = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// --- reading answers: libxml2 for fields, raw text for the parts copied into files

// The signed NFe element of a document as it travels in the batch: no declaration, and only
// the NFe when the list holds it inside its nfeProc.
QString NFeDoLote(const NotaFiscal &aNota) {
  return ElementoTexto(SemDeclaracao(aNota.XMLAssinado()), QStringLiteral("NFe"));
}

QString DigestValueDe(const NotaFiscal &aNota) {
  return ConteudoTexto(aNota.XMLAssinado(), QStringLiteral("DigestValue"));
}

} // namespace

// ---------------------------------------------------------------------------------------------

QString DescricaoTipoEvento(const QString &aTpEvento) {
  if (aTpEvento == QLatin1String("110110")) return QStringLiteral("Carta de Correcao");
  if (aTpEvento == QLatin1String("110111")) return QStringLiteral("Cancelamento");
  return {};
}

// ------------------------------------------------------------------------------ engine

TOvraNFe::TOvraNFe() : WebServices(*this) {
  // The list's write routine reports through the engine's log, so one handler covers both.
  NotasFiscais.OnGerarLog = [this](const QString &aMensagem, bool &aTratado) {
    if (OnGerarLog) OnGerarLog(aMensagem, aTratado);
  };
  NotasFiscais.DANFE = [this] { return fDANFE; };
}
TOvraNFe::~TOvraNFe() {
  if (fDANFE) fDANFE->SetOvraNFe(nullptr);
}

// ------------------------------------------------------------------------------ DANFE link

void TOvraNFe::SetDANFE(iOvraNFeDANFE *aDANFE) {
  if (fDANFE == aDANFE) return;
  if (fDANFE) fDANFE->SetOvraNFe(nullptr);
  fDANFE = aDANFE;
  if (fDANFE) fDANFE->SetOvraNFe(this);
}

iOvraNFeDANFE &TOvraNFe::DANFEAssociado() {
  if (!fDANFE) doFalhaSemDANFE();
  doPrepararImpressao();
  return *fDANFE;
}

void TOvraNFe::doPrepararImpressao() {
  fEventosImpressao.clear();
  for (const TEventoItem &item : EventoNFe.Evento) {
    const TInfEvento &inf = item.InfEvento;
    const TRetInfEvento &ret = item.RetInfEvento;
    TEventoImpressao e;
    e.Id = inf.ID;
    e.cOrgao = inf.cOrgao;
    e.tpAmb = inf.tpAmbiente == 1 ? taProducao : taHomologacao;
    e.CNPJ = inf.CNPJ;
    e.chNFe = inf.Chave;
    e.dhEvento = inf.DataEvento;
    e.tpEvento = inf.TpEvento;
    e.nSeqEvento = inf.nSeqEvento;
    e.versaoEvento = inf.VersaoEvento;
    e.descEvento = inf.DetEvento.DescEvento;
    e.xCorrecao = inf.DetEvento.xCorrecao;
    e.xCondUso = inf.DetEvento.xCondUso;
    e.xJust = inf.DetEvento.xJust;
    e.nProtCancelado = inf.DetEvento.nProt;
    e.cStat = ret.cStat;
    e.xMotivo = ret.xMotivo;
    e.nProt = ret.nProt;
    e.dhRegEvento = ret.dhRegEvento;
    fEventosImpressao.append(e);
  }
  const auto &r = InutNFe.RetInutNFe;
  fTemInutImpressao = r.cStat != 0;
  fInutImpressao = TInutilizacaoImpressao();
  if (!fTemInutImpressao) return;
  fInutImpressao.Id = r.Id;
  fInutImpressao.CNPJ = r.CNPJ;
  fInutImpressao.nProt = r.nProt;
  fInutImpressao.xJust = r.xJust;
  fInutImpressao.versao = r.versao;
  fInutImpressao.verAplic = r.verAplic;
  fInutImpressao.xMotivo = r.xMotivo;
  fInutImpressao.Modelo = r.Modelo;
  fInutImpressao.Serie = r.Serie;
  fInutImpressao.Ano = r.ano;
  fInutImpressao.nNFIni = r.nNFIni;
  fInutImpressao.nNFFin = r.nNFFin;
  fInutImpressao.cStat = r.cStat;
  fInutImpressao.cUF = r.cUF;
  fInutImpressao.tpAmb = r.tpAmb == 1 ? taProducao : taHomologacao;
  fInutImpressao.dhRecbto = r.dhRecbto;
}

void TOvraNFe::ImprimirEvento() {
  DANFEAssociado().ImprimirEVENTO(nullptr);
}
void TOvraNFe::ImprimirEventoPDF() {
  DANFEAssociado().ImprimirEVENTOPDF(nullptr);
}
void TOvraNFe::ImprimirInutilizacao() {
  DANFEAssociado().ImprimirINUTILIZACAO(nullptr);
}
void TOvraNFe::ImprimirInutilizacaoPDF() {
  DANFEAssociado().ImprimirINUTILIZACAOPDF(nullptr);
}

int TOvraNFe::QtdeEventos() const {
  return static_cast<int>(fEventosImpressao.size());
}

const TEventoImpressao &TOvraNFe::Evento(int aIndice) const {
  return fEventosImpressao.at(aIndice);
}

const TInutilizacaoImpressao *TOvraNFe::Inutilizacao() const {
  return fTemInutImpressao ? &fInutImpressao : nullptr;
}

void TOvraNFe::SetStatus(TStatusOvraNFe aStatus) {
  if (fStatus == aStatus) return;
  fStatus = aStatus;
  if (OnStatusChange) OnStatusChange(aStatus);
}

void TOvraNFe::GerarLog(const QString &aMensagem) {
  bool tratado = false;
  if (OnGerarLog) OnGerarLog(aMensagem, tratado);
}

void TOvraNFe::GerarException(const QString &aMensagem) {
  bool tratado = false;
  if (OnGerarLog) OnGerarLog(QStringLiteral("ERRO: ") + aMensagem, tratado);
  if (!tratado) throw EOvraNFeException(aMensagem);
}

QString TOvraNFe::GravarArquivo(const QString &aNome, const QString &aConteudo) {
  return NotasFiscais.GravarArquivo(aNome, aConteudo);
}

QString TOvraNFe::PastaPrograma() const {
  return Configuracoes.Arquivos.GetPastaPrograma();
}

QString TOvraNFe::PathSalvar() const {
  return Configuracoes.Arquivos.GetPathSalvar();
}

QString TOvraNFe::PathSchemas() const {
  return Configuracoes.Arquivos.GetPathSchemas();
}

const TServicosNFe &TOvraNFe::Servicos() {
  QString arquivo = Configuracoes.Arquivos.IniServicos;
  if (arquivo.isEmpty())
    arquivo = PastaPrograma() + QLatin1Char('/') + Configuracoes.WebServices.ResourceName +
              QStringLiteral(".ini");
  const QString origem = QFile::exists(arquivo) ? arquivo : QString();
  if (!fServicos ||
      fServicosOrigem != origem + QLatin1Char('|') +
                             (origem.isEmpty()
                                  ? QString()
                                  : QFileInfo(origem).lastModified().toString(Qt::ISODateWithMs))) {
    fServicos = std::make_unique<TServicosNFe>();
    fServicos->Carregar(origem, Configuracoes.WebServices.ResourceName);
    fServicosOrigem =
        origem + QLatin1Char('|') +
        (origem.isEmpty() ? QString()
                          : QFileInfo(origem).lastModified().toString(Qt::ISODateWithMs));
  }
  return *fServicos;
}

QString TOvraNFe::PastaPorRegra(const QString &aBase, const QString &aLiteral, const QString &aCNPJ,
                                const QString &aModelo, const QDate &aData) {
  return Configuracoes.Arquivos.GetPath(aBase, aLiteral, aCNPJ, QString(), aModelo, aData, &SSL) +
         QLatin1Char('/');
}

void TOvraNFe::doVerificarCertificado() {
  const bool configurado = !SSL.ArquivoPFX().isEmpty() || !SSL.DadosPFX().isEmpty() ||
                           !SSL.URLPFX().isEmpty() || !SSL.NumeroSerie().isEmpty();
  if (!configurado || !Configuracoes.Certificados.VerificarValidade) return;
  const QDateTime venc = SSL.GetCertDataVenc();
  if (venc.isValid() && venc < QDateTime::currentDateTime())
    throw EOvraNFeException(QStringLiteral("Data de Validade do Certificado já expirou: ") +
                            venc.toString(QStringLiteral("dd/MM/yyyy")));
}

QString TOvraNFe::EnviarSoap(const QString &aURL, const QString &aEnvelope,
                             const QString &aSoapAction) {
  doVerificarCertificado();
  TRequisicaoHttp req;
  req.URL = aURL;
  // An envelope that carries a signature travels byte for byte; others are declared UTF-8.
  QString envelope = aEnvelope;
  if (!envelope.contains(QStringLiteral("<Signature")) &&
      !envelope.startsWith(QStringLiteral("<?xml")))
    envelope = kDeclaracao + envelope;
  req.Corpo = envelope.toUtf8();
  req.SoapAction = aSoapAction;
  req.TimeOut = Configuracoes.WebServices.TimeOut;
  req.SSLType = Configuracoes.WebServices.SSLType;
  req.ProxyHost = Configuracoes.WebServices.ProxyHost;
  req.ProxyPort = Configuracoes.WebServices.ProxyPort;
  req.ProxyUser = Configuracoes.WebServices.ProxyUser;
  req.ProxyPass = Configuracoes.WebServices.ProxyPass;
  req.ArquivoCAExtra = Configuracoes.WebServices.ArquivoCAExtra;
  QString icp = PastaPrograma() + QStringLiteral("/icp-brasil/icp-brasil-bundle.pem");
  if (QFile::exists(icp)) req.ArquivoICPBrasil = icp;
  const bool configurado = !SSL.ArquivoPFX().isEmpty() || !SSL.DadosPFX().isEmpty() ||
                           !SSL.URLPFX().isEmpty() || !SSL.NumeroSerie().isEmpty();
  if (configurado && SSL.UseCertificateHTTP()) {
    req.Certificado = SSL.Certificado();
    req.Chave = SSL.ChavePrivada();
  }
  std::lock_guard<std::mutex> trava(fTravaEnvio);
  return QString::fromUtf8(EnviarHttp(req).Corpo);
}

void TOvraNFe::doValidarSchema(const QString &aXml, const QString &aBase, double aVersao,
                               const QString &aPrefixoErro) {
  const QString arquivo = NomeArquivoSchema(PathSchemas(), aBase, aVersao);
  if (!QFile::exists(arquivo))
    throw EOvraNFeException(QStringLiteral("Schema do Evento não foi definido"));
  QString erro;
  if (!SSL.Validar(aXml, arquivo, erro)) throw EOvraNFeException(aPrefixoErro + erro);
}

void TOvraNFe::doPrepararNotas() {
  // A document that arrives signed travels as it is: signing again would change its digest.
  // Its signature must still hold: a document changed after signing is refused here.
  for (int i = 0; i < NotasFiscais.Count(); ++i) {
    NotaFiscal &n = NotasFiscais[i];
    if (!n.XMLAssinado().contains(QStringLiteral("<Signature"))) {
      n.Assinar();
    } else if (!n.VerificarAssinatura()) {
      GerarException(QStringLiteral("A assinatura do documento %1 não confere; ele não será "
                                    "enviado como está.\r\n")
                         .arg(n.NumID()) +
                     n.ErroValidacao);
    }
  }
  for (int i = 0; i < NotasFiscais.Count(); ++i)
    NotasFiscais[i].Validar();
}

bool TOvraNFe::doAplicarProtocolo(const QString &aProtNFe, int &aCStat, QString &aXMotivo) {
  TLeitor l(aProtNFe);
  xmlNodePtr inf = TLeitor::Achar(l.Raiz(), "infProt");
  if (!inf) return false;
  const QString chave = TLeitor::Texto(inf, "chNFe");
  aCStat = TLeitor::Inteiro(inf, "cStat");
  aXMotivo = TLeitor::Texto(inf, "xMotivo");
  for (int i = 0; i < NotasFiscais.Count(); ++i) {
    NotaFiscal &n = NotasFiscais[i];
    if (n.NumID() != chave) continue;
    const QString digVal = TLeitor::Texto(inf, "digVal");
    if ((aCStat == 100 || aCStat == 150) && Configuracoes.Geral.ValidarDigest &&
        digVal != DigestValueDe(n))
      throw EOvraNFeException(QStringLiteral("DigestValue do documento ") + chave +
                              QStringLiteral(" não confere."));
    TProcNFe &p = n.NFe().ProcNFe;
    p.tpAmb = TLeitor::Inteiro(inf, "tpAmb") == 1 ? taProducao : taHomologacao;
    p.verAplic = TLeitor::Texto(inf, "verAplic");
    p.chNFe = chave;
    p.dhRecbto = TDataHora::De(LerDataHora(TLeitor::Texto(inf, "dhRecbto")));
    p.nProt = TLeitor::Texto(inf, "nProt");
    p.digVal = digVal;
    p.cStat = aCStat;
    p.xMotivo = aXMotivo;
    p.cMsg = TLeitor::Inteiro(inf, "cMsg");
    p.xMsg = TLeitor::Texto(inf, "xMsg");
    p.Versao = QStringLiteral("4.00");
    p.XML_prot = QString(aProtNFe).replace(QLatin1Char('\''), QLatin1Char('"'));
    p.XML_NFe = NFeDoLote(n);
    if (n.Confirmada()) {
      QString proc;
      if (p.GerarXML(proc)) n.SetXMLOriginal(proc);
      if (Configuracoes.Arquivos.Salvar) {
        n.GravarXML();
        p.PathNFe = n.NomeArq;
      }
    }
    return true;
  }
  return false;
}

bool TOvraNFe::Enviar(qint64 aLote, bool aImprimir, bool aSincrono, bool aZipado) {
  if (NotasFiscais.Count() == 0)
    GerarException(QStringLiteral("ERRO: Nenhuma NF-e adicionada ao Lote"));
  if (NotasFiscais.Count() > 50)
    GerarException(
        QStringLiteral("ERRO: Conjunto de NF-e transmitidas (máximo de 50 NF-e) excedido. "
                       "Quantidade atual: ") +
        QString::number(NotasFiscais.Count()));
  // An expired certificate stops the send before anything is signed or written.
  doVerificarCertificado();
  doPrepararNotas();
  TNFeRecepcao &env = WebServices.Enviar;
  env.Lote = QString::number(aLote);
  env.Sincrono = aSincrono;
  env.Zipado = aZipado;
  if (!env.Executar()) GerarException(env.Msg);
  doGuardarRecibo(env);
  bool ok = true;
  // A synchronous answer that carries a receipt means the authority chose to process later.
  if (!aSincrono || !env.Recibo.isEmpty()) {
    TNFeRetRecepcao &ret = WebServices.Retorno;
    ret.Recibo = env.Recibo;
    ok = ret.ExecutarComTentativas();
    if (!ok) GerarException(ret.Msg);
  }
  if (ok && aImprimir && fDANFE)
    for (int i = 0; i < NotasFiscais.Count(); ++i)
      if (NotasFiscais[i].Confirmada()) fDANFE->ImprimirDANFE(&NotasFiscais[i].NFe());
  return ok;
}

// The receipt of a batch the authority will process later is kept beside each signed
// document, so that a later run (after a time-out, a kill, a long queue) can ask for it.
void TOvraNFe::doGuardarRecibo(const TNFeRecepcao &aEnvio) {
  if (aEnvio.Recibo.isEmpty() || !Configuracoes.Arquivos.Salvar) return;
  for (int i = 0; i < NotasFiscais.Count(); ++i) {
    NotaFiscal &n = NotasFiscais[i];
    const QString assinado = n.NomeArq.isEmpty() ? n.CalcularNomeArquivoCompleto() : n.NomeArq;
    GravarArquivo(QFileInfo(assinado).path() + QLatin1Char('/') + n.NumID() +
                      QStringLiteral("-rec.xml"),
                  aEnvio.RetWS);
  }
}

namespace {
QStringList PastasDeDocumentos(const TConfArquivos &aArquivos) {
  QStringList pastas;
  for (const QString &p : {aArquivos.PathNFe, aArquivos.GetPathSalvar()})
    if (!p.isEmpty() && QDir(p).exists() && !pastas.contains(p)) pastas << p;
  return pastas;
}
} // namespace

QString TOvraNFe::LocalizarDocumento(const QString &aChave) {
  const QString chave = DigitosDoDocumento(aChave);
  if (chave.size() != 44) return {};
  QString achado;
  for (const QString &pasta : PastasDeDocumentos(Configuracoes.Arquivos)) {
    QDirIterator it(pasta, {chave + QStringLiteral("-nfe*.xml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString caminho = it.next();
      QFile f(caminho);
      if (!f.open(QIODevice::ReadOnly)) continue;
      const QByteArray bytes = f.readAll();
      if (!bytes.contains("<Signature")) continue;
      // An authorized copy wins; otherwise the plain name, then any other copy.
      if (IsComprovanteAceito(QString::fromUtf8(bytes))) return caminho;
      if (achado.isEmpty() || QFileInfo(caminho).fileName() == chave + QStringLiteral("-nfe.xml"))
        achado = caminho;
    }
  }
  return achado;
}

QString TOvraNFe::ReciboGuardado(const QString &aChave) {
  const QString chave = DigitosDoDocumento(aChave);
  if (chave.size() != 44) return {};
  for (const QString &pasta : PastasDeDocumentos(Configuracoes.Arquivos)) {
    QDirIterator it(pasta, {chave + QStringLiteral("-rec.xml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      QFile f(it.next());
      if (!f.open(QIODevice::ReadOnly)) continue;
      static const QRegularExpression reRecibo(QStringLiteral("<nRec>(\\d+)</nRec>"));
      const QString recibo = reRecibo.match(QString::fromUtf8(f.readAll())).captured(1);
      if (!recibo.isEmpty()) return recibo;
    }
  }
  return {};
}

bool TOvraNFe::Consultar(const QString &aChave, bool aExtrairEventos) {
  TNFeConsulta &c = WebServices.Consulta;
  c.ExtrairEventos = aExtrairEventos;
  if (!aChave.isEmpty()) {
    c.SetNFeChave(aChave);
    bool naLista = false;
    for (int i = 0; i < NotasFiscais.Count() && !naLista; ++i)
      naLista = NotasFiscais[i].NumID() == c.NFeChave();
    if (!naLista) {
      const QString arquivo = LocalizarDocumento(c.NFeChave());
      if (!arquivo.isEmpty()) NotasFiscais.LoadFromFile(arquivo);
    }
    return c.Executar();
  }
  if (NotasFiscais.Count() == 0) GerarException(QStringLiteral("ERRO: Nenhuma NF-e carregada"));
  bool ok = true;
  for (int i = 0; i < NotasFiscais.Count(); ++i) {
    c.SetNFeChave(NotasFiscais[i].NumID());
    ok = c.Executar() && ok;
  }
  return ok;
}

// ------------------------------------------------------------------------------ base service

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

QString TWebServiceNFe::PrefixoArquivo() const {
  return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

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
      if (versaoSchema > 0 && versaoSchema < fVersao) fVersao = versaoSchema;
    } catch (const EOvraNFeException &) {
      // No schema folder: the layout's own version stands.
    }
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
    if (acao == QLatin1String("*")) acao.clear();
    fOwner.SetStatus(StatusServico());

    doDefinirDadosMsg();
    const bool zip = false;
    EnvelopeSoap =
        QStringLiteral("<soap12:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                       "xmlns:soap12=\"http://www.w3.org/2003/05/soap-envelope\"><soap12:Body>") +
        (zip ? QString()
             : QStringLiteral("<nfeDadosMsg xmlns=\"") + servico + QStringLiteral("\">") +
                   SemDeclaracao(DadosMsg) + QStringLiteral("</nfeDadosMsg>")) +
        QStringLiteral("</soap12:Body></soap12:Envelope>");
    doSalvar(NomeArqEnvio(), DadosMsg, false);
    doSalvar(NomeArqEnvio(), EnvelopeSoap, true);

    RetornoWS = fOwner.EnviarSoap(URL, EnvelopeSoap, acao);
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

// ------------------------------------------------------------------------------ status

QString TNFeStatusServico::ChaveEndpoint() const {
  const int forma = fOwner.Configuracoes.Geral.FormaEmissao;
  if (forma == teSVCAN) return QStringLiteral("SVC-AN");
  if (forma == teSVCRS) return QStringLiteral("SVC-RS");
  return fOwner.Configuracoes.WebServices.UF();
}

QStringList TNFeStatusServico::NomesResultado() const {
  return {QStringLiteral("nfeResultMsg"), QStringLiteral("nfeStatusServicoNF2Result"),
          QStringLiteral("nfeStatusServicoNFResult")};
}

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
  xmlNodePtr r = TLeitor::Achar(l.Raiz(), "retConsStatServ");
  if (!r)
    throw EOvraNFeException(QStringLiteral("Erro ao obter resposta do webservice.") + kCRLF +
                            RetornoWS);
  versao = TLeitor::Atributo(r, "versao");
  TpAmb = TLeitor::Inteiro(r, "tpAmb");
  verAplic = TLeitor::Texto(r, "verAplic");
  cStat = TLeitor::Inteiro(r, "cStat");
  xMotivo = TLeitor::Texto(r, "xMotivo");
  cUF = TLeitor::Inteiro(r, "cUF");
  dhRecbto = LerDataHora(TLeitor::Texto(r, "dhRecbto"));
  TMed = TLeitor::Inteiro(r, "tMed");
  dhRetorno = LerDataHora(TLeitor::Texto(r, "dhRetorno"));
  xObs = TLeitor::Texto(r, "xObs");
  Msg = xMotivo + kCRLF + xObs;
  if (fOwner.Configuracoes.WebServices.AjustaAguardaConsultaRet)
    fOwner.Configuracoes.WebServices.AguardarConsultaRet = TMed * 1000;
  // SVRS has been seen to answer in daylight-saving time that no longer exists.
  if (IsSVRS() && dhRecbto.isValid() && dhRecbto.secsTo(QDateTime::currentDateTime()) > 50 * 60)
    dhRecbto = dhRecbto.addSecs(-3600);
  return cStat == 107;
}

// ------------------------------------------------------------------------------ authorization

QStringList TNFeRecepcao::NomesResultado() const {
  return {QStringLiteral("nfeResultMsg"), QStringLiteral("nfeAutorizacaoLoteResult"),
          QStringLiteral("nfeAutorizacaoLoteZipResult")};
}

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

void TNFeRecepcao::doDefinirDadosMsg() {
  const int ambiente = fOwner.Configuracoes.WebServices.CodigoAmbiente();
  QString notas;
  for (int i = 0; i < fOwner.NotasFiscais.Count(); ++i) {
    const NotaFiscal &n = fOwner.NotasFiscais[i];
    if ((n.NFe().Ide.tpAmb == taProducao ? 1 : 2) != ambiente)
      throw EOvraNFeException(
          QStringLiteral("Ambiente do XML (tpAmb) é diferente do configurado no Componente "
                         "(Configuracoes.WebServices.Ambiente)"));
    notas += NFeDoLote(n);
  }
  DadosMsg = QStringLiteral("<enviNFe xmlns=\"") + kNsNFe + QStringLiteral("\" versao=\"") +
             VersaoTexto() + QStringLiteral("\">") + Tag("idLote", Lote) +
             Tag("indSinc", Sincrono ? QStringLiteral("1") : QStringLiteral("0")) + notas +
             QStringLiteral("</enviNFe>");
  if (DadosMsg.size() > 512000)
    throw EOvraNFeException(
        QStringLiteral("Tamanho do XML de Dados superior a 500 Kbytes. Tamanho atual: ") +
        QString::number(DadosMsg.size() / 1024) + QStringLiteral(" Kbytes"));
}

bool TNFeRecepcao::doTratarResposta() {
  TLeitor l(RetWS);
  xmlNodePtr r = TLeitor::Achar(l.Raiz(), "retEnviNFe");
  if (!r)
    throw EOvraNFeException(QStringLiteral("Erro ao obter resposta do webservice.") + kCRLF +
                            RetornoWS);
  versao = TLeitor::Atributo(r, "versao");
  TpAmb = TLeitor::Inteiro(r, "tpAmb");
  verAplic = TLeitor::Texto(r, "verAplic");
  cUF = TLeitor::Inteiro(r, "cUF");
  dhRecbto = LerDataHora(TLeitor::Texto(r, "dhRecbto"));
  const int cStatLote = TLeitor::Inteiro(r, "cStat");
  const QString xMotivoLote = TLeitor::Texto(r, "xMotivo");
  xmlNodePtr infRec = TLeitor::Filho(r, "infRec");
  Recibo = TLeitor::Texto(infRec, "nRec");
  TMed = TLeitor::Inteiro(infRec, "tMed");
  cStat = cStatLote;
  xMotivo = xMotivoLote;
  if (!Sincrono || cStatLote == 103) {
    Msg = xMotivo;
    return cStatLote == 103;
  }
  // Synchronous: read as a consultation answer; the protocol's status wins.
  const QString prot = ElementoTexto(RetWS, QStringLiteral("protNFe"));
  bool ok = false;
  if (!prot.isEmpty()) {
    int cStatProt = 0;
    QString xMotivoProt;
    TLeitor lp(prot);
    xmlNodePtr ip = TLeitor::Achar(lp.Raiz(), "infProt");
    cStatProt = TLeitor::Inteiro(ip, "cStat");
    xMotivoProt = TLeitor::Texto(ip, "xMotivo");
    cStat = cStatProt;
    xMotivo = xMotivoProt;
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

bool TNFeRetRecepcao::doTratarResposta() {
  TLeitor l(RetWS);
  xmlNodePtr r = TLeitor::Achar(l.Raiz(), "retConsReciNFe");
  if (!r)
    throw EOvraNFeException(QStringLiteral("Erro ao obter resposta do webservice.") + kCRLF +
                            RetornoWS);
  versao = TLeitor::Atributo(r, "versao");
  TpAmb = TLeitor::Inteiro(r, "tpAmb");
  verAplic = TLeitor::Texto(r, "verAplic");
  cStat = TLeitor::Inteiro(r, "cStat");
  xMotivo = TLeitor::Texto(r, "xMotivo");
  cUF = TLeitor::Inteiro(r, "cUF");
  dhRecbto = LerDataHora(TLeitor::Texto(r, "dhRecbto"));
  cMsg = TLeitor::Inteiro(r, "cMsg");
  xMsg = TLeitor::Texto(r, "xMsg");
  Msg = xMotivo;
  return cStat == 104;
}

bool TNFeRetRecepcao::ExecutarComTentativas() {
  const auto &ws = fOwner.Configuracoes.WebServices;
  const int tentativas = ws.Tentativas <= 0 ? 5 : ws.Tentativas;
  const int intervalo = std::max(1000, ws.IntervaloTentativas);
  Consultas = 0;
  if (ws.AguardarConsultaRet > 0) QThread::msleep((unsigned long)ws.AguardarConsultaRet);
  Executar();
  ++Consultas;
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
    fOwner.doAplicarProtocolo(prot, c, x);
    TLeitor lp(prot);
    xmlNodePtr ip = TLeitor::Achar(lp.Raiz(), "infProt");
    if (primeiro) {
      ChaveNFe = TLeitor::Texto(ip, "chNFe");
      Protocolo = TLeitor::Texto(ip, "nProt");
      cStat = c;
      xMotivo = x;
      primeiro = false;
    }
    algumaConfirmada = algumaConfirmada || c == 100 || c == 150;
  }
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

// ------------------------------------------------------------------------------ consultation

void TNFeConsulta::SetNFeChave(const QString &aChave) {
  const QString digitos = DigitosDoDocumento(aChave);
  if (!ChaveAcessoValida(digitos))
    throw EOvraNFeException(QStringLiteral("Chave ") + kAspas + aChave + kAspas +
                            QStringLiteral(" inválida."));
  fNFeChave = digitos;
}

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

bool TNFeConsulta::doTratarResposta() {
  TLeitor l(RetWS);
  xmlNodePtr r = TLeitor::Achar(l.Raiz(), "retConsSitNFe");
  if (!r)
    throw EOvraNFeException(QStringLiteral("Erro ao obter resposta do webservice.") + kCRLF +
                            RetornoWS);
  versao = TLeitor::Atributo(r, "versao");
  TpAmb = TLeitor::Inteiro(r, "tpAmb");
  verAplic = TLeitor::Texto(r, "verAplic");
  cStat = TLeitor::Inteiro(r, "cStat");
  xMotivo = XMotivo = TLeitor::Texto(r, "xMotivo");
  cUF = TLeitor::Inteiro(r, "cUF");
  dhRecbto = LerDataHora(TLeitor::Texto(r, "dhRecbto"));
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
  if ((autorizada || cancelada) && !protNFe.isEmpty()) {
    for (int i = 0; i < fOwner.NotasFiscais.Count(); ++i) {
      const NotaFiscal &n = fOwner.NotasFiscais[i];
      if (n.NumID() != fNFeChave) continue;
      if (cancelada && !fOwner.Configuracoes.Geral.AtualizarXMLCancelado) break;
      int c = 0;
      QString x;
      fOwner.doAplicarProtocolo(protNFe, c, x);
      if (!procEventoNFe.isEmpty() && !n.XMLOriginal().isEmpty()) {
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
  if (ExtrairEventos && fOwner.Configuracoes.Arquivos.SalvarEvento) {
    for (const QString &proc : procEventoNFe) {
      TLeitor le(proc);
      xmlNodePtr inf = TLeitor::Achar(le.Raiz(), "infEvento");
      const QString id = TLeitor::Atributo(inf, "Id");
      const QString tipo = TLeitor::Texto(inf, "tpEvento");
      const QString pasta = fOwner.PastaPorRegra(
          fOwner.Configuracoes.Arquivos.PathEvento, QStringLiteral("Evento"),
          TLeitor::Texto(inf, "CNPJ") + TLeitor::Texto(inf, "CPF"), QStringLiteral("NFe"), QDate());
      fOwner.GravarArquivo(pasta + DigitosDoDocumento(id) + QStringLiteral("-procEventoNFe.xml"),
                           kDeclaracao + proc);
      Q_UNUSED(tipo);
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
  return autorizada || cancelada;
}

// ------------------------------------------------------------------------------ voiding

QString TNFeInutilizacao::ChaveEndpoint() const {
  const int forma = fOwner.Configuracoes.Geral.FormaEmissao;
  if (forma == teSVCAN) return QStringLiteral("SVC-AN");
  if (forma == teSVCRS) return QStringLiteral("SVC-RS");
  return fOwner.Configuracoes.WebServices.UF();
}

QStringList TNFeInutilizacao::NomesResultado() const {
  return {QStringLiteral("nfeResultMsg"), QStringLiteral("nfeInutilizacaoNF2Result"),
          QStringLiteral("nfeInutilizacaoNFResult")};
}

QString TNFeInutilizacao::PrefixoArquivo() const {
  return DigitosDoDocumento(ID);
}

void TNFeInutilizacao::doLimpar() {
  TWebServiceNFe::doLimpar();
  Protocolo.clear();
  NomeArquivo.clear();
  XML_ProcInutNFe.clear();
  XML_InutNFe.clear();
}

void TNFeInutilizacao::doDefinirDadosMsg() {
  const auto &ws = fOwner.Configuracoes.WebServices;
  if (Modelo != 55 && Modelo != 65)
    throw EOvraNFeException(QStringLiteral("Modelo Inválido: ") + QString::number(Modelo));
  const int ano = Ano > 2000 ? Ano - 2000 : Ano;
  const QString doc = DigitosDoDocumento(CNPJ);
  const bool cpf = doc.size() == 11 && ws.UFCodigo() == 51;
  const QString docId =
      cpf ? QStringLiteral("000") + doc : doc.rightJustified(14, QLatin1Char('0'));
  ID = QStringLiteral("ID") + QString::number(ws.UFCodigo()).rightJustified(2, QLatin1Char('0')) +
       QString::number(ano).rightJustified(2, QLatin1Char('0')) + docId +
       QString::number(Modelo).rightJustified(2, QLatin1Char('0')) +
       QString::number(Serie).rightJustified(3, QLatin1Char('0')) +
       QString::number(NumeroInicial).rightJustified(9, QLatin1Char('0')) +
       QString::number(NumeroFinal).rightJustified(9, QLatin1Char('0'));
  const QString pedido =
      QStringLiteral("<inutNFe xmlns=\"") + kNsNFe + QStringLiteral("\" versao=\"") +
      VersaoTexto() + QStringLiteral("\"><infInut Id=\"") + ID + QStringLiteral("\">") +
      Tag("tpAmb", QString::number(ws.CodigoAmbiente())) +
      Tag("xServ", QStringLiteral("INUTILIZAR")) + Tag("cUF", QString::number(ws.UFCodigo())) +
      Tag("ano", QString::number(ano).rightJustified(2, QLatin1Char('0'))) +
      Tag(cpf ? QStringLiteral("CPF") : QStringLiteral("CNPJ"), doc) +
      Tag("mod", QString::number(Modelo)) + Tag("serie", QString::number(Serie)) +
      Tag("nNFIni", QString::number(NumeroInicial)) + Tag("nNFFin", QString::number(NumeroFinal)) +
      Tag("xJust", SemAcentos(Justificativa)) + QStringLiteral("</infInut></inutNFe>");
  try {
    XML_InutNFe = ElementoTexto(SemDeclaracao(fOwner.SSL.Assinar(pedido, QStringLiteral("inutNFe"),
                                                                 QStringLiteral("infInut"))),
                                QStringLiteral("inutNFe"));
  } catch (const EOvraNFeException &e) {
    throw EOvraNFeException(
        QStringLiteral("Falha ao assinar Inutilização Nota Fiscal Eletrônica ") + e.Mensagem());
  }
  DadosMsg = XML_InutNFe;
}

bool TNFeInutilizacao::doTratarResposta() {
  TLeitor l(RetWS);
  xmlNodePtr r = TLeitor::Achar(l.Raiz(), "retInutNFe");
  if (!r)
    throw EOvraNFeException(QStringLiteral("Erro ao obter resposta do webservice.") + kCRLF +
                            RetornoWS);
  xmlNodePtr inf = TLeitor::Filho(r, "infInut");
  versao = TLeitor::Atributo(r, "versao");
  TpAmb = TLeitor::Inteiro(inf, "tpAmb");
  verAplic = TLeitor::Texto(inf, "verAplic");
  cStat = TLeitor::Inteiro(inf, "cStat");
  xMotivo = TLeitor::Texto(inf, "xMotivo");
  cUF = TLeitor::Inteiro(inf, "cUF");
  dhRecbto = LerDataHora(TLeitor::Texto(inf, "dhRecbto"));
  Protocolo = TLeitor::Texto(inf, "nProt");
  Msg = xMotivo;
  if (cStat == 102 || cStat == 563) {
    XML_ProcInutNFe = kDeclaracao + QStringLiteral("<ProcInutNFe versao=\"") + VersaoTexto() +
                      QStringLiteral("\" xmlns=\"") + kNsNFe + QStringLiteral("\">") + XML_InutNFe +
                      ElementoTexto(RetWS, QStringLiteral("retInutNFe")) +
                      QStringLiteral("</ProcInutNFe>");
    const QString pasta = fOwner.PastaPorRegra(
        fOwner.Configuracoes.Arquivos.PathInu, QStringLiteral("Inu"), CNPJ,
        Modelo == 65 ? QStringLiteral("NFCe") : QStringLiteral("NFe"), QDate());
    NomeArquivo = pasta + DigitosDoDocumento(ID) + QStringLiteral("-procInutNFe.xml");
    // A range voided before ("already voided", 563) keeps the accepted proof on disk.
    QFile anterior(NomeArquivo);
    const bool jaAceita = cStat == 563 && anterior.open(QIODevice::ReadOnly) &&
                          IsComprovanteAceito(QString::fromUtf8(anterior.readAll()));
    if (fOwner.Configuracoes.Arquivos.Salvar && !jaAceita) {
      const QString gravado = fOwner.GravarArquivo(NomeArquivo, XML_ProcInutNFe);
      if (!gravado.isEmpty()) NomeArquivo = gravado;
    }
  }
  return cStat == 102;
}

TWebServicesNFe::TWebServicesNFe(TOvraNFe &aOwner)
    : StatusServico(aOwner), Enviar(aOwner), Retorno(aOwner), Consulta(aOwner),
      Inutilizacao(aOwner), EnvEvento(aOwner), fOwner(aOwner) {}

bool TWebServicesNFe::Inutiliza(const QString &aCNPJ, const QString &aJustificativa,
                                int aNumeroFinal, int aNumeroInicial, int aSerie, int aModelo,
                                int aAno) {
  const QString doc = DigitosDoDocumento(aCNPJ);
  if (!(doc.size() == 14 ? ValidarCNPJ(doc) : ValidarCPF(doc)).isEmpty())
    fOwner.GerarException(QStringLiteral("CNPJ: ") + doc + QStringLiteral(", inválido."));
  const QString just = aJustificativa.trimmed();
  if (just.isEmpty())
    fOwner.GerarException(QStringLiteral(
        "Informar uma Justificativa para Inutilização de numeração da Nota Fiscal Eletronica"));
  if (just.size() < 15)
    fOwner.GerarException(QStringLiteral("A Justificativa para Inutilização de numeração da Nota "
                                         "Fiscal Eletronica deve ter no minimo 15 caracteres"));
  Inutilizacao.CNPJ = doc;
  Inutilizacao.Justificativa = just;
  Inutilizacao.NumeroFinal = aNumeroFinal;
  Inutilizacao.NumeroInicial = aNumeroInicial;
  Inutilizacao.Serie = aSerie;
  Inutilizacao.Modelo = aModelo;
  Inutilizacao.Ano = aAno;
  const bool ok = Inutilizacao.Executar();
  if (!ok) fOwner.GerarException(Inutilizacao.Msg);
  return ok;
}
