// The engine object: the program's single way to the SEFAZ web services. It owns the
// configuration, the certificate hub (TDFeSSL), the invoice list (TNotasFiscais), the event
// list, the voiding request, the DANFE link (iOvraNFeDANFE) and one object per web service.
// Every service call follows the same steps (endpoint lookup, message, SOAP 1.2 envelope, HTTPS
// send under one lock, unwrap, parse, save request/answer files) and the engine adds the batch
// logic on top: synchronous or asynchronous authorization with receipt polling, protocol
// consultation, events and voiding. Answers are copied as text wherever they end up in a
// processed file (nfeProc, procEventoNFe, ProcInutNFe), so the signatures inside stay valid.
#pragma once

#include "engine/model/NFe.Classes.h"
#include "engine/nfe/NFe.Configuracoes.h"
#include "engine/nfe/NFe.Impressao.h"
#include "engine/nfe/NFe.NotasFiscais.h"
#include "engine/ssl/DFeSSL.h"
#include "engine/ws/NFe.Servicos.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class TOvraNFe;
struct _xmlNode;
namespace NFeXmlTexto {
class TLeitor;
}

enum class TStatusOvraNFe {
  stIdle,
  stNFeStatusServico,
  stNFeRecepcao,
  stNFeRetRecepcao,
  stNFeConsulta,
  stNFeCancelamento,
  stNFeInutilizacao,
  stNFeRecibo,
  stNFeCadastro,
  stNFeEmail,
  stNFeCCe,
  stNFeEvento,
  stConsNFeDest,
  stDownloadNFe,
  stAdmCSCNFCe,
  stDistDFeInt,
  stEnvioWebService
};

// ------------------------------------------------------------------------------ services

class TWebServiceNFe {
public:
  explicit TWebServiceNFe(TOvraNFe &aOwner) : fOwner(aOwner) {}
  virtual ~TWebServiceNFe() = default;

  // Runs the service; false (after raising unless the log handler took the error) on failure.
  bool Executar();

  QString Msg, RetornoWS, RetWS, EnvelopeSoap, DadosMsg, URL;
  QString versao, verAplic, xMotivo;
  int TpAmb = 0, cStat = 0, cUF = 0;
  QDateTime dhRecbto;

protected:
  virtual QString NomeClasse() const = 0;
  virtual QString NomeServico() const = 0; // table key, e.g. "NfeStatusServico"
  virtual QString ServicoWsdl() const = 0; // e.g. "NFeStatusServico4"
  virtual QString Operacao() const = 0;    // e.g. "nfeStatusServicoNF"
  virtual QString EsquemaMensagem() const = 0;
  virtual double VersaoPadrao() const { return 4.00; }
  virtual TStatusOvraNFe StatusServico() const = 0;
  virtual QString ChaveEndpoint() const;
  virtual QStringList NomesResultado() const = 0;
  virtual void doLimpar();
  virtual void doDefinirDadosMsg() = 0;
  virtual bool doTratarResposta() = 0;
  virtual QString PrefixoArquivo() const;
  virtual QString NomeArqEnvio() const = 0;
  virtual QString NomeArqResposta() const = 0;
  virtual QString Resumo() const;
  // What goes inside soap12:Body: the message in nfeDadosMsg of the service namespace (a
  // service whose WSDL wraps it in an operation element overrides this).
  virtual QString CorpoSoap(const QString &aServico) const;

  void doSalvar(const QString &aNome, const QString &aConteudo, bool aSoap) const;
  // The answer's element aNome (RetWS parsed by aLeitor); a missing one raises "Erro ao obter
  // resposta do webservice." with the raw answer.
  _xmlNode *RaizResposta(const NFeXmlTexto::TLeitor &aLeitor, const char *aNome) const;
  // The header every answer carries: versao (attribute of aRaiz) and tpAmb, verAplic, cStat,
  // xMotivo, cUF, dhRecbto (children of aCampos, or of aRaiz when null); Msg = xMotivo.
  void doLerCabecalho(_xmlNode *aRaiz, _xmlNode *aCampos = nullptr);
  QString VersaoTexto() const { return QString::number(fVersao, 'f', 2); }
  bool IsSVRS() const { return fSecao.contains(QStringLiteral("SVRS"), Qt::CaseInsensitive); }

  TOvraNFe &fOwner;
  double fVersao = 4.00;
  QString fSecao;
};

class TNFeStatusServico : public TWebServiceNFe {
public:
  using TWebServiceNFe::TWebServiceNFe;
  int TMed = 0;
  QDateTime dhRetorno;
  QString xObs;

protected:
  QString NomeClasse() const override { return QStringLiteral("TNFeStatusServico"); }
  QString NomeServico() const override { return QStringLiteral("NfeStatusServico"); }
  QString ServicoWsdl() const override { return QStringLiteral("NFeStatusServico4"); }
  QString Operacao() const override { return QStringLiteral("nfeStatusServicoNF"); }
  QString EsquemaMensagem() const override { return QStringLiteral("consStatServ"); }
  TStatusOvraNFe StatusServico() const override { return TStatusOvraNFe::stNFeStatusServico; }
  QString ChaveEndpoint() const override;
  QStringList NomesResultado() const override;
  void doLimpar() override;
  void doDefinirDadosMsg() override;
  bool doTratarResposta() override;
  QString NomeArqEnvio() const override { return QStringLiteral("ped-sta"); }
  QString NomeArqResposta() const override { return QStringLiteral("sta"); }
};

class TNFeRecepcao : public TWebServiceNFe {
public:
  using TWebServiceNFe::TWebServiceNFe;
  QString Lote, Recibo, Protocolo;
  int TMed = 0;
  bool Sincrono = false;
  bool Zipado = false;

protected:
  QString NomeClasse() const override { return QStringLiteral("TNFeRecepcao"); }
  QString NomeServico() const override { return QStringLiteral("NFeAutorizacao"); }
  QString ServicoWsdl() const override { return QStringLiteral("NFeAutorizacao4"); }
  QString Operacao() const override { return QStringLiteral("nfeAutorizacaoLote"); }
  QString EsquemaMensagem() const override { return QStringLiteral("enviNFe"); }
  TStatusOvraNFe StatusServico() const override { return TStatusOvraNFe::stNFeRecepcao; }
  QStringList NomesResultado() const override;
  void doLimpar() override;
  void doDefinirDadosMsg() override;
  bool doTratarResposta() override;
  QString PrefixoArquivo() const override { return Lote; }
  QString NomeArqEnvio() const override { return QStringLiteral("env-lot"); }
  QString NomeArqResposta() const override;
};

class TNFeRetRecepcao : public TWebServiceNFe {
public:
  using TWebServiceNFe::TWebServiceNFe;
  QString Recibo, Protocolo, ChaveNFe, xMsg;
  int cMsg = 0;
  int Consultas = 0; // calls made by the last ExecutarComTentativas

  // Calls the service until the batch leaves processing (105) or the retries run out.
  bool ExecutarComTentativas();

protected:
  QString NomeClasse() const override { return QStringLiteral("TNFeRetRecepcao"); }
  QString NomeServico() const override { return QStringLiteral("NFeRetAutorizacao"); }
  QString ServicoWsdl() const override { return QStringLiteral("NFeRetAutorizacao4"); }
  QString Operacao() const override { return QStringLiteral("nfeRetAutorizacaoLote"); }
  QString EsquemaMensagem() const override { return QStringLiteral("consReciNFe"); }
  TStatusOvraNFe StatusServico() const override { return TStatusOvraNFe::stNFeRetRecepcao; }
  QStringList NomesResultado() const override;
  void doLimpar() override;
  void doDefinirDadosMsg() override;
  bool doTratarResposta() override;
  QString PrefixoArquivo() const override { return Recibo; }
  QString NomeArqEnvio() const override { return QStringLiteral("ped-rec"); }
  QString NomeArqResposta() const override { return QStringLiteral("pro-rec"); }
};

class TNFeConsulta : public TWebServiceNFe {
public:
  using TWebServiceNFe::TWebServiceNFe;
  QString NFeChave() const { return fNFeChave; }
  // Keeps the digits; an invalid key raises "Chave "<key>" inválida.".
  void SetNFeChave(const QString &aChave);
  QString Protocolo, XMotivo, RetNFeDFe, protNFe, retCancNFe;
  QDateTime DhRecbto;
  QStringList procEventoNFe; // every returned event, as text
  bool ExtrairEventos = false;

protected:
  QString NomeClasse() const override { return QStringLiteral("TNFeConsulta"); }
  QString NomeServico() const override { return QStringLiteral("NfeConsultaProtocolo"); }
  QString ServicoWsdl() const override { return QStringLiteral("NFeConsultaProtocolo4"); }
  QString Operacao() const override { return QStringLiteral("nfeConsultaNF"); }
  QString EsquemaMensagem() const override { return QStringLiteral("consSitNFe"); }
  TStatusOvraNFe StatusServico() const override { return TStatusOvraNFe::stNFeConsulta; }
  QString ChaveEndpoint() const override;
  QStringList NomesResultado() const override;
  void doLimpar() override;
  void doDefinirDadosMsg() override;
  bool doTratarResposta() override;
  QString NomeArqEnvio() const override { return QStringLiteral("ped-sit"); }
  QString NomeArqResposta() const override { return QStringLiteral("sit"); }

private:
  QString fNFeChave;
};

class TNFeInutilizacao : public TWebServiceNFe {
public:
  using TWebServiceNFe::TWebServiceNFe;
  QString ID, Protocolo, CNPJ, Justificativa, NomeArquivo, XML_ProcInutNFe, XML_InutNFe;
  int Modelo = 55, Serie = 0, Ano = 0, NumeroInicial = 0, NumeroFinal = 0;

protected:
  QString NomeClasse() const override { return QStringLiteral("TNFeInutilizacao"); }
  QString NomeServico() const override { return QStringLiteral("NfeInutilizacao"); }
  QString ServicoWsdl() const override { return QStringLiteral("NFeInutilizacao4"); }
  QString Operacao() const override { return QStringLiteral("nfeInutilizacaoNF"); }
  QString EsquemaMensagem() const override { return QStringLiteral("inutNFe"); }
  TStatusOvraNFe StatusServico() const override { return TStatusOvraNFe::stNFeInutilizacao; }
  QString ChaveEndpoint() const override;
  QStringList NomesResultado() const override;
  void doLimpar() override;
  void doDefinirDadosMsg() override;
  bool doTratarResposta() override;
  QString PrefixoArquivo() const override;
  QString NomeArqEnvio() const override { return QStringLiteral("ped-inu"); }
  QString NomeArqResposta() const override { return QStringLiteral("inu"); }
};

// ------------------------------------------------------------------------------ events

struct TDetEvento {
  QString Versao = QStringLiteral("1.00");
  QString DescEvento, xCorrecao, xCondUso, nProt, xJust, IE;
};

struct TInfEvento {
  QString ID;
  int cOrgao = 0;
  int tpAmbiente = 2;
  QString CNPJ;
  QString Chave;
  QDateTime DataEvento;
  QString TpEvento; // "110110", "110111"
  int nSeqEvento = 0;
  QString VersaoEvento = QStringLiteral("1.00");
  TDetEvento DetEvento;
};

struct TRetInfEvento {
  QString Id, NomeArquivo, verAplic, xMotivo, chNFe, tpEvento, xEvento, CNPJDest, emailDest, nProt,
      chNFePend, XML;
  int tpAmb = 0, cOrgao = 0, cStat = 0, nSeqEvento = 0, cOrgaoAutor = 0;
  QDateTime dhRegEvento;
};

struct TEventoItem {
  TInfEvento InfEvento;
  TRetInfEvento RetInfEvento;
  QString signature; // the Signature element of the signed event, as text
  QString XML;       // the file this item was read from / the processed event
  QString XMLAssinado;
};

class TEventoNFe {
public:
  qint64 idLote = 0;
  QString Versao = QStringLiteral("1.00");
  QList<TEventoItem> Evento;
  QString XmlEnvio;

  TEventoItem &New() { return Evento.emplace_back(); }
  void Clear() { Evento.clear(); }
  // Appends one event read from a procEventoNFe (or a bare envEvento/evento).
  void LerXMLFromString(const QString &aXml);
};

class TNFeEnvEvento : public TWebServiceNFe {
public:
  using TWebServiceNFe::TWebServiceNFe;
  qint64 idLote = 0;
  QString CNPJ, IE, XmlRetorno;

protected:
  QString NomeClasse() const override { return QStringLiteral("TNFeEnvEvento"); }
  QString NomeServico() const override { return QStringLiteral("RecepcaoEvento"); }
  QString ServicoWsdl() const override { return QStringLiteral("NFeRecepcaoEvento4"); }
  QString Operacao() const override { return QStringLiteral("nfeRecepcaoEvento"); }
  QString EsquemaMensagem() const override { return QStringLiteral("envEvento"); }
  double VersaoPadrao() const override { return 1.00; }
  TStatusOvraNFe StatusServico() const override { return TStatusOvraNFe::stNFeEvento; }
  QString ChaveEndpoint() const override;
  QStringList NomesResultado() const override;
  void doLimpar() override;
  void doDefinirDadosMsg() override;
  bool doTratarResposta() override;
  QString PrefixoArquivo() const override { return QString::number(idLote); }
  QString NomeArqEnvio() const override { return QStringLiteral("ped-eve"); }
  QString NomeArqResposta() const override { return QStringLiteral("eve"); }
};

// Voiding request and answer read back from a stored ProcInutNFe.
struct TInutNFe {
  int tpAmb = 0, cUF = 0, ano = 0, modelo = 0, serie = 0, nNFIni = 0, nNFFin = 0;
  QString CNPJ, xJust, IDInutilizacao, Versao;
  struct {
    QString versao, Id, verAplic, xMotivo, xJust, CNPJ, nProt;
    int tpAmb = 0, cStat = 0, cUF = 0, ano = 0, Modelo = 0, Serie = 0, nNFIni = 0, nNFFin = 0;
    QDateTime dhRecbto;
  } RetInutNFe;
  void LerXMLFromString(const QString &aXml);
};

class TWebServicesNFe {
public:
  explicit TWebServicesNFe(TOvraNFe &aOwner);
  TNFeStatusServico StatusServico;
  TNFeRecepcao Enviar;
  TNFeRetRecepcao Retorno;
  TNFeConsulta Consulta;
  TNFeInutilizacao Inutilizacao;
  TNFeEnvEvento EnvEvento;

  // Voids a number range; raises with the answer's xMotivo for anything but 102.
  bool Inutiliza(const QString &aCNPJ, const QString &aJustificativa, int aNumeroFinal,
                 int aNumeroInicial, int aSerie, int aModelo, int aAno);

private:
  TOvraNFe &fOwner;
};

// ------------------------------------------------------------------------------ engine

class TOvraNFe : public iOvraNFeImpressao {
public:
  TOvraNFe();
  ~TOvraNFe() override;
  TOvraNFe(const TOvraNFe &) = delete;
  TOvraNFe &operator=(const TOvraNFe &) = delete;

  TConfiguracoesNFe Configuracoes;
  TDFeSSL SSL;
  TNotasFiscais NotasFiscais{Configuracoes, SSL};
  TEventoNFe EventoNFe;
  TInutNFe InutNFe;
  TWebServicesNFe WebServices;

  TStatusOvraNFe Status() const { return fStatus; }

  // The DANFE link. Linking hands the component this engine as its source of documents, events
  // and voiding; the owner unlinks (null) before destroying a component that outlives it.
  iOvraNFeDANFE *DANFE() const { return fDANFE; }
  void SetDANFE(iOvraNFeDANFE *aDANFE);
  // Hand the loaded events / voiding to the DANFE component; without one they raise
  // "Componente DANFE não associado.".
  void ImprimirEvento();
  void ImprimirEventoPDF();
  void ImprimirInutilizacao();
  void ImprimirInutilizacaoPDF();

  // The mail link: the component a document's e-mail goes through (NotaFiscal::EnviarEmail);
  // not owned, null unlinks it.
  TOvraMail *Mail() const { return fMail; }
  void SetMail(TOvraMail *aMail) { fMail = aMail; }

  // --- iOvraNFeImpressao: what the DANFE component reads back
  int QtdeNFe() const override { return NotasFiscais.Count(); }
  const TNFe &NFe(int aIndice) const override { return NotasFiscais[aIndice].NFe(); }
  int QtdeEventos() const override;
  const TEventoImpressao &Evento(int aIndice) const override;
  const TInutilizacaoImpressao *Inutilizacao() const override;

  std::function<void(TStatusOvraNFe)> OnStatusChange;
  std::function<void(const QString &aMensagem, bool &aTratado)> OnGerarLog;

  bool Enviar(qint64 aLote, bool aImprimir = false, bool aSincrono = false, bool aZipado = false);
  // By key: a document of that key not in the list is first looked up in the folder tree
  // (LocalizarDocumento) and loaded, so that an authorized answer becomes its nfeProc.
  bool Consultar(const QString &aChave = QString(), bool aExtrairEventos = false);
  // The signed document (or nfeProc) of a key in the document folder tree; empty when none.
  QString LocalizarDocumento(const QString &aChave);
  // Receipt number of the last batch that carried the document of aChave, as saved beside its
  // signed XML ("<key>-rec.xml") when the batch was received; empty when none.
  QString ReciboGuardado(const QString &aChave);
  bool EnviarEvento(qint64 aIdLote);

  // --- used by the service objects
  // The signed NFe element of a document as it travels in the batch: no declaration, and only
  // the NFe when the list holds it inside its nfeProc.
  static QString NFeDoLote(const NotaFiscal &aNota);
  void SetStatus(TStatusOvraNFe aStatus);
  void GerarLog(const QString &aMensagem);
  // Logs "ERRO: " + text and raises, unless the log handler marks it handled.
  void GerarException(const QString &aMensagem);
  const TServicosNFe &Servicos();
  // Address of a web service of the endpoint table ("NFeAutorizacao", "RecepcaoEvento" ...)
  // for the configured authorizer (the contingency one under SVC-AN/SVC-RS, else the state)
  // and environment: the server a check before a SEFAZ call tries. Raises as the call would
  // when the table lacks the service.
  QString UrlServico(const QString &aServico);
  QString PastaPrograma() const;
  QString PathSalvar() const;
  QString PathSchemas() const;
  // Folder rule shared by events and voidings; created when missing.
  QString PastaPorRegra(const QString &aBase, const QString &aLiteral, const QString &aCNPJ,
                        const QString &aModelo, const QDate &aData);
  // Folder of a processed event: the folder rule over PathEvento with literal "Evento", then, with
  // AdicionarLiteral, one level named after the event type ("CCe", "Cancelamento"); created.
  QString PastaEvento(const QString &aCNPJ, const QString &aTpEvento);
  // The engine's single write routine (the invoice list's, with its logging rule); returns the
  // path written.
  QString GravarArquivo(const QString &aNome, const QString &aConteudo);
  QString EnviarSoap(const QString &aURL, const QString &aEnvelope, const QString &aSoapAction);
  void doVerificarCertificado();
  void doGuardarRecibo(const TNFeRecepcao &aEnvio);
  // Applies a protNFe (as text) to the matching document of the invoice list; an authorized
  // one becomes its nfeProc, saved by the list; false when no document matches.
  bool doAplicarProtocolo(const QString &aProtNFe, int &aCStat, QString &aXMotivo);
  void doValidarSchema(const QString &aXml, const QString &aBase, double aVersao,
                       const QString &aPrefixoErro);

private:
  void doPrepararNotas();
  iOvraNFeDANFE &DANFEAssociado();
  void doPrepararImpressao();

  iOvraNFeDANFE *fDANFE = nullptr;
  TOvraMail *fMail = nullptr;
  // The loaded events and voiding in the form the print-outs read, rebuilt before each print.
  QList<TEventoImpressao> fEventosImpressao;
  TInutilizacaoImpressao fInutImpressao;
  bool fTemInutImpressao = false;

  TStatusOvraNFe fStatus = TStatusOvraNFe::stIdle;
  std::mutex fTravaEnvio;
  std::unique_ptr<TServicosNFe> fServicos;
  QString fServicosOrigem;
};

// Texts of the event types the program sends.
QString DescricaoTipoEvento(const QString &aTpEvento);
