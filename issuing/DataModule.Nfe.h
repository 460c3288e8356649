// TdmNFe: the NF-e service object, the last of the three created at start-up. It owns the NF-e
// engine and the DANFE component linked to it, the in-memory tables of the invoice being worked
// on, and every NF-e workflow: the engine configuration from the current emitter, the
// composition of the document from the stored invoice, authorization with the classification of
// its outcomes, the queries that settle an uncertain outcome, cancellation, correction letters
// and number voiding.
//
// It shows nothing itself: the progress window, the alert dialogs and the print preview are
// reached through the hooks in Dialogos, which the program's windows (issuing/ui) or the command
// line install. Unset hooks do nothing.
#pragma once

#include "db/Tabela.Memoria.h"
#include "engine/report/DANFE.Report.h"
#include "engine/ws/OvraNFe.h"
#include "issuing/Contingencia.Nfe.h"
#include "issuing/Email.Nfe.h"
#include "issuing/Service.Nfe.h"

#include <QObject>
#include <functional>

struct TDialogosNfe {
  // The progress window: show or update (title, message), close.
  std::function<void(const QString &aTitulo, const QString &aMensagem)> MensagemStatus;
  std::function<void()> FecharStatus;
  // Alert dialogs (title, text); the timed one closes itself after aSegundos.
  std::function<void(const QString &aTitulo, const QString &aMensagem)> Perigo;
  std::function<void(const QString &aTitulo, const QString &aMensagem)> Sucesso;
  std::function<void(const QString &aTitulo, const QString &aMensagem)> Informacao;
  std::function<void(const QString &aTitulo, const QString &aMensagem, int aSegundos)>
      SucessoTemporizado;
  // Lets the windows repaint while the engine works.
  std::function<void()> ProcessarEventos;
  // The operator's answer to entering SVC contingency (title, question); unset: not asked.
  std::function<bool(const QString &aTitulo, const QString &aMensagem)> ConfirmarContingencia;
};

// A processed file that could not be written yet: its path and text.
struct TArquivoPendenteNfe {
  QString Caminho;
  QString Conteudo;
};

// The last dialog a workflow showed; the command line prints it and exits by its kind.
struct TUltimoDialogoNfe {
  enum TTipo { tdNenhum, tdPerigo, tdSucesso, tdInformacao } Tipo = tdNenhum;
  QString Titulo, Mensagem;
};

class TdmNFe : public QObject {
  Q_OBJECT
public:
  static TdmNFe &doCria();
  static void doLibera();
  static bool IsCriado();

  ~TdmNFe() override;

  TOvraNFe OvraNFe;
  TOvraNFeDANFEFR OvraNFeDANFEFR;

  TTabelaMemoria *cdsCabecalho;
  TTabelaMemoria *cdsCliente;
  TTabelaMemoria *cdsItem;
  TTabelaMemoria *cdsEmissor;
  TTabelaMemoria *cdsTransportadora;
  TTabelaMemoria *cdsRegra;

  NotaFiscal *fNotaF = nullptr;
  bool fPossuiCsosn900 = false;
  double fICMSMonoRet = 0;
  double fqBCMonoRet = 0;

  TDialogosNfe Dialogos;
  TUltimoDialogoNfe UltimoDialogo;
  // The automatic e-mail of an authorized invoice (number, series, ambiente, recipient); set by
  // the e-mail workflow. A failure it raises is shown with the generic dialog.
  std::function<void(int aNumero, int aSerie, const QString &aAmbiente,
                      const QString &aDestinatario)>
      EnviarEmailAutomatico;

  // Deployment and test settings: the base folder of schemas and documents (empty: the program
  // folder), another documents folder, an endpoint table and an extra trusted CA for the SEFAZ
  // servers (empty: the shipped table, the system's CAs).
  QString PastaBase, PastaDocumentos, ArquivoServicos, ArquivoCAExtra;

  // --- SVC contingency (DataModule.Nfe.Contingencia.cpp)
  // The current emitter's contingency state as the last workflow read it.
  TEstadoContingencia fContingencia;
  // Enter contingency by itself when the state's authorizer is unavailable (the command
  // line's "--contingencia automatica"); the setting CONTINGENCIA_AUTOMATICA=1 does the same.
  bool ContingenciaAutomatica = false;
  // Called after every change of the contingency state (the windows refresh their label).
  std::function<void(const TEstadoContingencia &aEstado)> ContingenciaMudou;
  // The SVC that serves the current emitter's state, from the endpoint table ("" when none).
  QString doModalidadeContingencia();
  // Reads the current emitter's state into fContingencia.
  const TEstadoContingencia &doLeContingencia();
  // Enters contingency for the current emitter with the SVC of its state; aOrigem "OPERADOR"
  // or "AUTOMATICA". False when it already was in contingency.
  bool doEntrarContingencia(const QString &aOrigem, const QString &aJustificativa);
  bool doSairContingencia();
  // In contingency, asks the state's status service when the interval has passed (or now,
  // with aForcar); a 107 brings the emitter back to normal emission. True on that return.
  bool doVerificaRetornoContingencia(bool aForcar);

  // Letter -> TStatusNfe ordinal.
  static int doStatusNfe(const QString &aLetra);

  // --- engine configuration
  void doCarregaEmissor();
  void doConfiguraNFe();
  // The check before a SEFAZ call: a real connection attempt to the host of aServico
  // ("NFeAutorizacao", "RecepcaoEvento" ...) for the emitter's state and environment. When the
  // engine cannot be configured or the table lacks the service, the general Internet probe
  // answers instead (the call itself then reports what is wrong). An authorization whose
  // state's host refuses while the machine is online goes on too: the send detects the outage
  // and offers SVC contingency.
  bool IsSefazAcessivel(const QString &aServico);
  void doCarregarXMLNFeFromNumero(int aNumero, int aSerie, const QString &aAmbiente);
  void doCarregarXMLNFeFromChave(const QString &aChave);
  void OvraNFeStatusChange(TStatusOvraNFe aStatus);
  void OvraNFeGerarLog(const QString &aLinha, bool &aTratado);

  // --- composition
  void doCarregaDadosPreenchimentoNFe(int aNumero, int aSerie, const QString &aAmbiente,
                                      int aIdCliente);
  void doPreencherDadosNFe();
  bool IsPreencheTagsRTC() const;
  bool IsClienteConsumidorFinal() const;
  void doPreencherCabecalho();
  void doPreencherEmitente();
  void doPreencherDestinatario();
  void doPreencherTransportadora();
  void doPreencherVolume();
  void doPreencherNFeRerenciada();
  void doPreencherItens();
  void doPreencherFormaPagamento();
  void doPreencherTotalizadores();
  void doPreencherCnpjAutorizados();
  void doPreencheGuiaTransitoAnimal();
  void doPreencherRodape();

  // --- authorization
  void doPreparaAutorizaNFe(int aNumero, int aSerie, const QString &aAmbiente, int aIdCliente);
  void doAssinaValidaPreenchimentoNFe();
  void doValidarRegraNegocio();
  void doAutorizarNFe();
  void doConsultaNFeTimeout(int aNumero, int aSerie, const QString &aAmbiente);
  void doConsultaStatusNFe(const QString &aChave);
  void doConsultaStatusSEFAZ();
  // The classification of a failed send: the handler's name for a message (tests, logs).
  static QString doClassificaFalhaEnvio(const QString &aMensagem);

  // --- events and voiding
  // The reason or correction text as it is sent: line breaks, tabs and other control
  // characters become spaces and the ends are trimmed (the event schemas refuse both), so the
  // 15-character minimum is counted on what SEFAZ will read.
  static QString doTextoEvento(const QString &aTexto);
  void doAutorizarCancelamento(int aNumero, int aSerie, const QString &aAmbiente,
                               const QString &aJustificativa);
  void doAutorizarCartaCorrecao(int aNumero, int aSerie, const QString &aAmbiente,
                                const QString &aCorrecao);
  void doAutorizarInutilizacao(int aSerie, int aAno, const QString &aJustificativa,
                               const QString &aAmbiente, int aNumeroFinal, int aNumeroInicial);
  void doCarregarXMLEvento(int aNumero, int aSerie, const QString &aAmbiente,
                           const QString &aTipo);
  void doImprimeInutilizacao(const QString &aXML);

  // --- document e-mail, print-outs by status, XML export (DataModule.Nfe.Email.cpp)
  // The client mail of an authorized invoice: built here, handed to the worker thread
  // (TFilaEmailNfe, 3 attempts); the returned delivery tells how it ended.
  TEntregaEmailNfePtr doEnviarEmailAutomatico(int aNumero, int aSerie, const QString &aAmbiente,
                                              const QString &aEmailContador,
                                              const QString &aEmailCopia,
                                              const QString &aEmailDestinatario);
  // The body of the client mail, one line per entry.
  QStringList doGetMensagemEmail(const TNFe &aNFe) const;
  // The current emitter's SMTP settings (cdsEmissor loaded).
  TConfigEnvioSmtp doConfigSmtp() const;
  // The DANFE as the invoice list prints it, by the row's status, into the PDF aArquivo:
  // "D" refused, "A" composed and signed (not sent), "E" the stored document, "C" the stored
  // document with the cancelled watermark followed by the cancellation print-out; "T", "P",
  // "I", "R" print nothing (empty result). Returns the file written.
  QString doGerarDanfePdf(int aNumero, int aSerie, const QString &aAmbiente,
                          const QString &aArquivo);
  void doExportarXMLNFe(int aNumero, int aSerie, int aIdCliente, const QString &aAmbiente,
                        const QString &aArquivo, const QString &aStatus);
  // Folders of the engine configuration: the document tree ("ARQUIVOS/") and the templates.
  QString PastaArquivos() const;
  QString PastaModelos() const;
  // Extra trusted CA for the SMTP server (tests, private relays).
  QString ArquivoCAExtraSmtp;

  // Dialog helpers: remember the dialog, then call the hook.
  void doMensagemStatus(const QString &aTitulo, const QString &aMensagem);
  void doFecharStatus();
  void doDialogoPerigo(const QString &aTitulo, const QString &aMensagem);
  void doDialogoSucesso(const QString &aTitulo, const QString &aMensagem, int aSegundos = 0);
  void doDialogoInformacao(const QString &aTitulo, const QString &aMensagem);

private:
  TdmNFe();
  QString PastaProgramaBase() const;
  void doGravarStatusNota(const QString &aLetra, int aCStat);
  void doGravarLetraNota(const QString &aLetra);
  bool doConsultaChaveGuardada(int aNumero, int aSerie, const QString &aAmbiente,
                               const QString &aChave);
  void doTrataFalhaEnvio(const QString &aMensagem);
  // A failed send to the state's authorizer: counts it, and when the authorizer is unavailable
  // enters contingency (automatically or on the operator's word). True when the document never
  // reached the authority and is to be composed again for the SVC.
  bool doTrataIndisponibilidade(const QString &aMensagem, int aCStat);
  // The consultation of a key goes to the authorizer of the key's emission form.
  void doUsaFormaDaChave(const QString &aChave);
  bool fReenviarEmContingencia = false;
  void doTrataNFeAutorizada(int aCStat);
  void doTrataNFeAutorizadaSemArquivo(int aCStat, const QString &aMotivo);
  void doTrataFalhaGravacaoNoEnvio(const QString &aMotivo);
  void doGravarArquivosPendentes();
  // Processed files that could not be written when their authorization came (full disk).
  QList<TArquivoPendenteNfe> fArquivosPendentes;
  void doTrataNFeDenegada(int aCStat);
  void doTrataNFeRetornoDesconhecido();
  void doTrataErroTimeout();
  void doTrataNFeEmProcessamento();
  void doTrataErroConsumoIndevido();
  void doTrataErroDuplicidade(const QString &aMensagem);
  void doTrataErroServicoParalisado();
  void doTrataErroGeneridoSefaz(const QString &aTexto);
  void doTrataErroInternoSefaz(const QString &aMensagem);
  void doTrataErroNaoEnviada(const QString &aMensagem);
  void doTrataErroGenerico(const QString &aMensagem);
};

// The instance made by TdmNFe::doCria; raises EVelarix before it exists.
TdmNFe &dmNFe();
