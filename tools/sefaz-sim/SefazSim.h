// velarix-sefaz-sim: a local stand-in for the SEFAZ NF-e web services (layout 4.00), used by
// the tests and by the demo mode instead of the real authorizers.
//
// It is deliberately independent of the engine: it parses, validates and verifies with
// libxml2/xmlsec/OpenSSL directly, so a fault in the engine cannot hide itself by being
// mirrored here. It listens on 127.0.0.1 only, over TLS with a mandatory client certificate
// issued by the CA given in --ca-clientes, one thread per connection, every request bounded in
// size and time, one answer per connection ("Connection: close").
//
// Service URLs are https://127.0.0.1:PORT/<STATE-or-AUTHORIZER>/<P|H>/<service>; the endpoint
// table written to --servicos-saida points every state and authorizer of both models to them.
// The path's P/H is the environment the server answers for (tpAmb 1/2).
//
// What is checked, in this order, as a real authorizer does: SOAP 1.2 envelope and the service
// namespace of nfeDadosMsg (else HTTP 500 with a SOAP Fault), message schema (official XSDs:
// 225 for an authorization batch, 215 otherwise), XML signatures (297), tpAmb (252), the
// access-key check digit (236); then the business answer (107/108, 103/104/105/106, 100, 204,
// 539, 452, 217, 128 with 135/155/573/218/222/494, 102/563). The emission form must suit the
// authorizer: a state refuses the SVC forms (570) and an SVC refuses any form but its own, 6 at
// SVC-AN and 7 at SVC-RS (713); a contingency form needs xJust (557) and the normal one carries
// none (556). All authorizers share one document store, as the SVC hands its documents over to
// the state: a number used at one is a duplicate at the other.
//
// Misbehaviour is driven through the control path on the same server (also TLS + client
// certificate): GET /controle?acao=NAME[&vezes=N][&espera=MS][&horas=H]. The actions:
//   processando       the next N receipt queries answer 105
//   sincrono-103      the next N synchronous batches answer 103 with a receipt
//   timeout           the next N service requests wait ESPERA ms (default 15000), then close
//   fechar            the next N service requests close the connection without answering
//   http500           the next N service requests answer HTTP 500 with a SOAP Fault
//   consumo-indevido  the next N service requests answer cStat 656 "Rejeição: Consumo Indevido"
//   paralisado        the next N service requests answer cStat 108
//   nao-xml           the next N service requests answer a body that is not XML
//   digval-errado     the next N authorization protocols carry a wrong digVal
//   atrasar           the next N service requests are processed as usual (a batch is authorized
//                     and kept), then their answer is held ESPERA ms (default 15000) before it
//                     is written: a client may die after the authority decided, before it heard
//   relogio           move the server clock H hours forward (cancellation deadline tests)
//   fora              with autorizador=UF (a state's initials or SVC-AN, SVC-RS): every
//                     connection to that authorizer is closed at once, without processing or
//                     answering, for the next N calls (vezes) or until limpar
//   paralisado        with autorizador=UF: that authorizer alone answers cStat 108, for the next
//                     N calls (vezes) or until limpar
//   limpar            forget every pending misbehaviour and the request counters
//   zerar             also forget every document, event, batch and voided range
//   distribuir        (with cnpj=C&quantidade=N[&ambiente=1|2]) N documents issued to C by other
//                     emitters join the national distribution service: a summary (resNFe)
//                     each, the full document (procNFe) once C has manifested Ciência or
//                     Confirmação (see SefazSim.Recebidas.cpp)
//   contagem          answer "service=count" lines and "service.ms=t1,t2,..." arrival times
//                     (milliseconds since the server started) of every service request
// State (documents, events, batches, voided ranges) lives in memory and, with --estado FILE,
// is also written to FILE after every change and read back at start.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct TSimConfig {
  int Porta = 0;
  std::string Certificado;
  std::string Chave;
  std::string CaClientes;
  std::string ServicosSaida;
  std::string Estado;
  std::string Esquemas;
};

// The answer of one service request, before it goes over the wire.
struct TSimResposta {
  enum TAcao { raResponder, raFechar };
  TAcao Acao = raResponder;
  int StatusHttp = 200;
  std::string ContentType = "application/soap+xml; charset=utf-8";
  std::string Corpo;
  int EsperaMs = 0;
};

class TSefazSim {
public:
  explicit TSefazSim(const TSimConfig &aConfig);
  ~TSefazSim();

  // Loads schemas and state, binds the socket and writes the endpoint table; throws
  // std::runtime_error with a Portuguese text on failure.
  void doPreparar();
  // Accept loop; returns when doParar is called.
  void doExecutar();
  void doParar() { fParar = true; }
  int Porta() const { return fPorta; }

  // One HTTP request (method, path with query, body) to its answer. Public for the server
  // loop; safe to call from several threads.
  TSimResposta doAtender(const std::string &aMetodo, const std::string &aCaminho,
                         const std::string &aCorpo);

private:
  struct TDocumento {
    std::string Chave, Protocolo, DigVal, ChaveNumero, ProtNFe;
    int64_t Autorizacao = 0; // seconds, server clock
    int Situacao = 100;      // 100 authorized, 101/155 cancelled
  };
  struct TEventoReg {
    std::string Chave, TpEvento, ProcEvento;
    int Sequencia = 0;
  };
  struct TFaixa {
    std::string Cnpj, Modelo, Serie, TpAmb;
    long long Inicial = 0, Final = 0;
  };
  struct TContexto;
  // A document of the distribution service, issued to Destinatario.
  struct TRecebida {
    std::string Chave, Destinatario, TpAmb, ProcNFe, ResNFe;
    bool Liberada = false; // its procNFe has been given an NSU
  };
  struct TNsu {
    long long NSU = 0;
    std::string Schema, Xml;
  };
  struct TFilaDistribuicao {
    std::vector<TNsu> Documentos;
    int64_t Bloqueio = 0; // no distNSU before this (server clock) once nothing was left
  };

  void doCarregarEsquemas();
  void doEscreverServicos();
  void doCarregarEstado();
  void doGravarEstado();
  int64_t Agora() const;
  std::string DataHora(int64_t aSegundos) const;
  std::string NovoProtocolo(const std::string &aCUF);

  TSimResposta doControle(const std::string &aConsulta);
  std::string doStatus(TContexto &aCtx);
  std::string doAutorizar(TContexto &aCtx);
  std::string doRetAutorizacao(TContexto &aCtx);
  std::string doConsultar(TContexto &aCtx);
  std::string doEvento(TContexto &aCtx);
  std::string doInutilizar(TContexto &aCtx);
  std::string RespostaSimples(TContexto &aCtx, int aCStat, const std::string &aXMotivo);
  std::string ProcessarNFe(TContexto &aCtx, void *aNFe, const std::string &aRecibo,
                           bool aDigValErrado);
  bool IsConsumirFalha(const std::string &aNome);
  // Per-authorizer misbehaviour ("fora", "paralisado"): consumes one call; -1 means until limpar.
  bool IsConsumirFalhaAutorizador(std::map<std::string, int> &aFalhas,
                                  const std::string &aAutorizador);
  // The emission-form rules of an authorizer for one document: 0 when they hold.
  int doRegraFormaEmissao(const std::string &aAutorizador, void *aInfNFe, std::string &aXMotivo);
  // National distribution service and the recipient's manifest (SefazSim.Recebidas.cpp).
  std::string doDistribuir(const std::string &aConsulta);
  TSimResposta doDistribuicao(const std::string &aTpAmb, const std::string &aCorpo);
  static bool IsManifesto(void *aEnvEvento);
  std::string doManifesto(void *aEnvEvento, const std::string &aTpAmb);
  std::string NovoNsu(TFilaDistribuicao &aFila, const std::string &aSchema,
                      const std::string &aXml);
  std::string AssinarNoSimulador(const std::string &aXml, const char *aPai, const char *aAlvo);

  TSimConfig fConfig;
  int fSocket = -1;
  int fPorta = 0;
  std::atomic<bool> fParar{false};
  void *fSslCtx = nullptr;
  std::map<std::string, void *> fEsquemas; // xmlSchemaPtr by message name

  std::mutex fTrava;                             // guards everything below
  std::map<std::string, TDocumento> fDocumentos; // by access key
  std::map<std::string, std::string> fNumeros;   // cnpj|mod|serie|nNF|tpAmb -> key
  std::vector<TEventoReg> fEventos;
  std::map<std::string, std::string> fLotes;    // nRec -> protNFe texts
  std::map<std::string, std::string> fLotesCUF; // nRec -> cUF
  std::vector<TFaixa> fFaixas;
  std::map<std::string, int> fFalhas; // pending misbehaviour counters
  std::map<std::string, int> fForaAutorizador;       // authorizer -> calls left (-1: until limpar)
  std::map<std::string, int> fParalisadoAutorizador; // same, for cStat 108
  int fEsperaTimeout = 15000;
  int fEsperaAtraso = 15000;
  int64_t fDeslocamento = 0; // seconds added to the clock
  long long fSequencia = 0;
  std::map<std::string, std::vector<long long>> fChegadas;
  std::map<std::string, TRecebida> fRecebidas;            // by access key
  std::map<std::string, TFilaDistribuicao> fDistribuicao; // by CNPJ + "|" + tpAmb
  long long fNumeroRecebida = 0;
  int64_t fInicioMs = 0;
};
