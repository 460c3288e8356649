/*
 * Ties together the document list, the web services, the endpoint table, the certificate and the
 * printing component. Enviar and Consultar run the services, which come back to this object for
 * the endpoint table and for EnviarSoap, the one place here where a request goes out.
 * doAplicarProtocolo writes an authority's protocol into the document with the same key. Failures
 * reported through GerarException become exceptions unless the log handler marks them as handled,
 * so code after such a call can still run.
 */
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

// Cuts the NFe element out of the signed text without parsing and rewriting it, because changed
// characters could break the signature.
QString TOvraNFe::NFeDoLote(const NotaFiscal &aNota) {
  return ElementoTexto(SemDeclaracao(aNota.XMLAssinado()), QStringLiteral("NFe"));
}

namespace {

// The digest in the document's own signature, which doAplicarProtocolo compares with the one the
// authority returns.
QString DigestValueDe(const NotaFiscal &aNota) {
  return ConteudoTexto(aNota.XMLAssinado(), QStringLiteral("DigestValue"));
}

} // namespace

// ---------------------------------------------------------------------------------------------

QString DescricaoTipoEvento(const QString &aTpEvento) {
  // The descriptions are written without accents, and an unknown type gives empty text.
  if (aTpEvento == QLatin1String("110110")) return QStringLiteral("Carta de Correcao");
  if (aTpEvento == QLatin1String("110111")) return QStringLiteral("Cancelamento");
  if (aTpEvento == QLatin1String("210200")) return QStringLiteral("Confirmacao da Operacao");
  if (aTpEvento == QLatin1String("210210")) return QStringLiteral("Ciencia da Operacao");
  if (aTpEvento == QLatin1String("210220")) return QStringLiteral("Desconhecimento da Operacao");
  if (aTpEvento == QLatin1String("210240")) return QStringLiteral("Operacao nao Realizada");
  return {};
}

// ------------------------------------------------------------------------------ engine

TOvraNFe::TOvraNFe() : WebServices(*this) {
  // The list's write routine reports through the engine's log, so one handler covers both.
  NotasFiscais.OnGerarLog = [this](const QString &aMensagem, bool &aTratado) {
    // The handler is looked up when a message arrives, so one assigned after construction still
    // works. The lambdas capture this object, which therefore must stay at the same address.
    if (OnGerarLog) OnGerarLog(aMensagem, aTratado);
  };
  // Passed as functions instead of pointers, so the list sees the component linked at the moment
  // of use.
  NotasFiscais.DANFE = [this] { return fDANFE; };
  NotasFiscais.Mail = [this] { return fMail; };
}
TOvraNFe::~TOvraNFe() {
  // Unlinks the component so that it does not keep a pointer to a destroyed engine.
  if (fDANFE) fDANFE->SetOvraNFe(nullptr);
}

// ------------------------------------------------------------------------------ DANFE link

void TOvraNFe::SetDANFE(iOvraNFeDANFE *aDANFE) {
  // Setting the component already linked does nothing. Otherwise the old one is unlinked before
  // the new one learns of this engine.
  if (fDANFE == aDANFE) return;
  if (fDANFE) fDANFE->SetOvraNFe(nullptr);
  fDANFE = aDANFE;
  if (fDANFE) fDANFE->SetOvraNFe(this);
}

// Refreshes the print data on each request, so the component sees the current state of the
// services. The dereference relies on doFalhaSemDANFE not returning.
iOvraNFeDANFE &TOvraNFe::DANFEAssociado() {
  if (!fDANFE) doFalhaSemDANFE();
  doPrepararImpressao();
  return *fDANFE;
}

// Copies the events and the number-voiding answer into plain structures that the printing side
// reads through QtdeEventos, Evento and Inutilizacao. Requests and answers are merged here: the
// event's own fields come from InfEvento, its status and protocol from RetInfEvento.
void TOvraNFe::doPrepararImpressao() {
  fEventosImpressao.clear();
  for (const TEventoItem &item : EventoNFe.Evento) {
    const TInfEvento &inf = item.InfEvento;
    const TRetInfEvento &ret = item.RetInfEvento;
    TEventoImpressao e;
    e.Id = inf.ID;
    e.cOrgao = inf.cOrgao;
    // Just the value 1 means production; anything else, including an unset 0, is treated as the
    // test environment.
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
  // A zero status means that no answer has been read. The structure is reset before the early
  // return so that data of an earlier voiding does not linger.
  fTemInutImpressao = r.cStat != 0;
  fInutImpressao = TInutilizacaoImpressao();
  if (!fTemInutImpressao) return;
  fInutImpressao.Id = r.Id;
  fInutImpressao.CNPJ = r.CNPJ;
  fInutImpressao.nProt = r.nProt;
  // The answer does not repeat the justification: it is the request's.
  fInutImpressao.xJust = r.xJust.isEmpty() ? InutNFe.xJust : r.xJust;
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

// Counts the copy made by doPrepararImpressao, so events added later do not show until the next
// preparation.
int TOvraNFe::QtdeEventos() const {
  return static_cast<int>(fEventosImpressao.size());
}

// The index must lie between 0 and QtdeEventos() - 1. The reference is good until the next
// preparation rebuilds the list.
const TEventoImpressao &TOvraNFe::Evento(int aIndice) const {
  return fEventosImpressao.at(aIndice);
}

// Null when there is no voiding answer to print; otherwise it points to a member of this object,
// which the caller must not free.
const TInutilizacaoImpressao *TOvraNFe::Inutilizacao() const {
  return fTemInutImpressao ? &fInutImpressao : nullptr;
}

// Setting the same status again does not call the handler, so listeners hear of changes and not of
// repeats.
void TOvraNFe::SetStatus(TStatusOvraNFe aStatus) {
  if (fStatus == aStatus) return;
  fStatus = aStatus;
  if (OnStatusChange) OnStatusChange(aStatus);
}

void TOvraNFe::GerarLog(const QString &aMensagem) {
  bool tratado = false;
  if (OnGerarLog) OnGerarLog(aMensagem, tratado);
}

// Logs first and throws afterwards, unless the handler sets aTratado. Callers must therefore cope
// with this method returning normally.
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

// Follows the configured form and state without looking at loaded documents, so for a document of
// another state the address can differ from the one its sending uses.
QString TOvraNFe::UrlServico(const QString &aServico) {
  const int forma = Configuracoes.Geral.FormaEmissao;
  const QString chave = forma == teSVCAN   ? QStringLiteral("SVC-AN")
                        : forma == teSVCRS ? QStringLiteral("SVC-RS")
                                           : Configuracoes.WebServices.UF();
  return Servicos()
      .Localizar(QStringLiteral("NFe"), chave, Configuracoes.WebServices.Ambiente == taProducao,
                 aServico, 4.00)
      .URL;
}

// Keeps the table in memory and reloads it when its path or modification time changes, so an
// edited table takes effect without a restart. The returned reference is good until a later call
// reloads.
const TServicosNFe &TOvraNFe::Servicos() {
  // The named table, else the one beside the program, else the shipped copy among the
  // resources, else the table built into the program.
  QString arquivo = Configuracoes.Arquivos.IniServicos;
  // The search beside the program and among the resources happens when no table is named. A named
  // file that does not exist leads straight to the built-in table.
  if (arquivo.isEmpty()) {
    const QString nome = Configuracoes.WebServices.ResourceName + QStringLiteral(".ini");
    arquivo = PastaPrograma() + QLatin1Char('/') + nome;
    if (!QFile::exists(arquivo) && !Configuracoes.Arquivos.PastaRecursos.isEmpty() &&
        QFile::exists(Configuracoes.Arquivos.PastaRecursos + QLatin1Char('/') + nome))
      arquivo = Configuracoes.Arquivos.PastaRecursos + QLatin1Char('/') + nome;
  }
  const QString origem = QFile::exists(arquivo) ? arquivo : QString();
  if (!fServicos ||
      fServicosOrigem != origem + QLatin1Char('|') +
                             (origem.isEmpty()
                                  ? QString()
                                  : QFileInfo(origem).lastModified().toString(Qt::ISODateWithMs))) {
    fServicos = std::make_unique<TServicosNFe>();
    fServicos->Carregar(origem, Configuracoes.WebServices.ResourceName);
    // Recorded after Carregar has succeeded, so a load that threw is tried again at the next call.
    // The separator and the time are part of the text, so the same path with a newer time counts
    // as a different source.
    fServicosOrigem =
        origem + QLatin1Char('|') +
        (origem.isEmpty() ? QString()
                          : QFileInfo(origem).lastModified().toString(Qt::ISODateWithMs));
  }
  return *fServicos;
}

QString TOvraNFe::PastaEvento(const QString &aCNPJ, const QString &aTpEvento) {
  QString pasta = PastaPorRegra(Configuracoes.Arquivos.PathEvento, QStringLiteral("Evento"), aCNPJ,
                                QStringLiteral("NFe"), QDate());
  // With the literal on, a correction letter goes to "CCe/", a cancellation to "Cancelamento/",
  // and any other type to a folder named after its code. The base already ends in a slash, so the
  // names are simply appended.
  if (Configuracoes.Arquivos.AdicionarLiteral) {
    if (aTpEvento == QLatin1String("110110"))
      pasta += QStringLiteral("CCe/");
    else if (aTpEvento == QLatin1String("110111"))
      pasta += QStringLiteral("Cancelamento/");
    else
      pasta += aTpEvento + QLatin1Char('/');
    QDir().mkpath(pasta);
  }
  return pasta;
}

// Adds the closing slash that PastaEvento relies on when it appends a folder name.
QString TOvraNFe::PastaPorRegra(const QString &aBase, const QString &aLiteral, const QString &aCNPJ,
                                const QString &aModelo, const QDate &aData) {
  return Configuracoes.Arquivos.GetPath(aBase, aLiteral, aCNPJ, QString(), aModelo, aData, &SSL) +
         QLatin1Char('/');
}

// Returns quietly when no certificate is configured or the check is switched off. A certificate
// without a valid expiry date is let through as well; a date already past raises the error.
void TOvraNFe::doVerificarCertificado() {
  const bool configurado = !SSL.ArquivoPFX().isEmpty() || !SSL.DadosPFX().isEmpty() ||
                           !SSL.URLPFX().isEmpty() || !SSL.NumeroSerie().isEmpty();
  if (!configurado || !Configuracoes.Certificados.VerificarValidade) return;
  const QDateTime venc = SSL.GetCertDataVenc();
  if (venc.isValid() && venc < QDateTime::currentDateTime())
    throw EOvraNFeException(QStringLiteral("Data de Validade do Certificado já expirou: ") +
                            venc.toString(QStringLiteral("dd/MM/yyyy")));
}

// Gathers address, proxy, time-out and certificate settings into one request, sends it and returns
// the body as text. The certificate's validity is checked here too, because queries reach this
// point without passing through Enviar.
QString TOvraNFe::EnviarSoap(const QString &aURL, const QString &aEnvelope,
                             const QString &aSoapAction) {
  doVerificarCertificado();
  TRequisicaoHttp req;
  req.URL = aURL;
  // An envelope that carries a signature travels byte for byte; others are declared UTF-8.
  QString envelope = aEnvelope;
  // The declaration is added when the text has neither a signature nor a declaration of its own; a
  // second one would make the XML invalid.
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
  for (const QString &pasta : {PastaPrograma(), Configuracoes.Arquivos.PastaRecursos}) {
    const QString icp = pasta + QStringLiteral("/icp-brasil/icp-brasil-bundle.pem");
    // The first folder that has the bundle wins, the program's before the resources'. An empty
    // folder name is excluded because it would turn into a path at the root of the disk.
    if (!pasta.isEmpty() && QFile::exists(icp)) {
      req.ArquivoICPBrasil = icp;
      break;
    }
  }
  const bool configurado = !SSL.ArquivoPFX().isEmpty() || !SSL.DadosPFX().isEmpty() ||
                           !SSL.URLPFX().isEmpty() || !SSL.NumeroSerie().isEmpty();
  // The client certificate goes along when one is configured and the SSL settings ask for it;
  // otherwise the request leaves without it.
  if (configurado && SSL.UseCertificateHTTP()) {
    req.Certificado = SSL.Certificado();
    req.Chave = SSL.ChavePrivada();
  }
  // Held just for the transfer, so this engine sends one request at a time while requests are
  // still prepared outside the lock.
  std::lock_guard<std::mutex> trava(fTravaEnvio);
  return QString::fromUtf8(EnviarHttp(req).Corpo);
}

// aPrefixoErro is put before the validator's message, so the caller decides how the failure is
// introduced.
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
  // A second pass, so that validation starts after the whole list has gone through signing.
  for (int i = 0; i < NotasFiscais.Count(); ++i)
    NotasFiscais[i].Validar();
}

// Finds the document by the key in the protocol and stores the authority's answer in it. False
// means either that there is no infProt, with the output arguments untouched, or that no loaded
// document has this key, with both already filled.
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
    // Statuses 100 and 150 authorize the document, so for them the authority's digest must equal
    // the one in the local signature. A rejection skips the comparison. The error is raised before
    // the document is changed.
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
    // The document's XML is replaced by the processed one when GerarXML succeeds, and saving
    // follows the Arquivos.Salvar setting. A document that is not confirmed keeps its XML but
    // still receives the status and reason.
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

// Sends the listed documents as one batch: checks, signing and validation, transmission, then the
// query of the result if it is still pending. Printing comes last, so it sees the protocols
// already applied.
bool TOvraNFe::Enviar(qint64 aLote, bool aImprimir, bool aSincrono, bool aZipado) {
  if (NotasFiscais.Count() == 0)
    GerarException(QStringLiteral("ERRO: Nenhuma NF-e adicionada ao Lote"));
  // Fifty documents pass; the fifty-first raises the error.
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
  // Done before the wait for the result, so that ReciboGuardado can find the receipt if the query
  // below fails or is interrupted.
  doGuardarRecibo(env);
  bool ok = true;
  // A synchronous answer that carries a receipt means the authority chose to process later.
  if (!aSincrono || !env.Recibo.isEmpty()) {
    TNFeRetRecepcao &ret = WebServices.Retorno;
    // The query uses the receipt just received, replacing any number left in the service by an
    // earlier batch.
    ret.Recibo = env.Recibo;
    ok = ret.ExecutarComTentativas();
    if (!ok) GerarException(ret.Msg);
  }
  // Uses the linked component directly, so without one the printing is skipped instead of failing.
  // Documents that were not confirmed are left out.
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
    // A document not yet saved has no file name, so the one it would get is computed. Just its
    // folder is used, which puts the receipt where the document belongs.
    const QString assinado = n.NomeArq.isEmpty() ? n.CalcularNomeArquivoCompleto() : n.NomeArq;
    // Stores the complete answer under the document's key; ReciboGuardado later picks the number
    // out of it.
    GravarArquivo(QFileInfo(assinado).path() + QLatin1Char('/') + n.NumID() +
                      QStringLiteral("-rec.xml"),
                  aEnvio.RetWS);
  }
}

namespace {
// Lists the folders to search, in order, leaving out empty, nonexistent and repeated ones so that
// the same tree is not scanned twice when both settings are equal.
QStringList PastasDeDocumentos(const TConfArquivos &aArquivos) {
  QStringList pastas;
  for (const QString &p : {aArquivos.PathNFe, aArquivos.GetPathSalvar()})
    if (!p.isEmpty() && QDir(p).exists() && !pastas.contains(p)) pastas << p;
  return pastas;
}
} // namespace

// Searches the document folders and their subfolders for a signed copy. Returns empty text when
// the key does not have 44 digits or when nothing signed is found.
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
      // The first signed copy is kept as a candidate, and one with the plain name replaces it.
      // With "-nfe-2.xml" found first and "-nfe.xml" second the latter wins, and in the reverse
      // order it stays.
      if (achado.isEmpty() || QFileInfo(caminho).fileName() == chave + QStringLiteral("-nfe.xml"))
        achado = caminho;
    }
  }
  return achado;
}

// Finds the receipt number saved by doGuardarRecibo, for asking again about a batch whose result
// is not known yet. Empty text means that there is none or that the key is not 44 digits long.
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
      // A file without a number does not end the search; another copy may still have it.
      if (!recibo.isEmpty()) return recibo;
    }
  }
  return {};
}

// With a key, asks about that one document; without one, asks about each document in the list. In
// the second case the service object ends up holding the answer for the last document, because
// Executar clears its fields on every call.
bool TOvraNFe::Consultar(const QString &aChave, bool aExtrairEventos) {
  TNFeConsulta &c = WebServices.Consulta;
  c.ExtrairEventos = aExtrairEventos;
  if (!aChave.isEmpty()) {
    c.SetNFeChave(aChave);
    bool naLista = false;
    for (int i = 0; i < NotasFiscais.Count() && !naLista; ++i)
      naLista = NotasFiscais[i].NumID() == c.NFeChave();
    // A document that is not in the list is loaded from disk when a signed copy exists. If none is
    // found, the query still goes ahead with the key alone.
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
    // Executar stands on the left of the && so that it runs even after an earlier failure. With
    // the operands swapped, the first false would keep the remaining documents from being queried.
    ok = c.Executar() && ok;
  }
  return ok;
}
