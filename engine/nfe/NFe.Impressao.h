// The DANFE link between the engine and its print component, declared on the engine's side so
// that neither needs the other's code: the engine object holds an iOvraNFeDANFE (the report
// module's TOvraNFeDANFEFR implements it) and hands it, as an iOvraNFeImpressao, the documents,
// events and voiding answer it has loaded. Printing with no component linked fails with
// doFalhaSemDANFE.
#pragma once

#include "engine/base/EOvraNFeException.h"
#include "engine/model/NFe.Classes.h"

#include <QDateTime>
#include <QString>

// A registered event as printed: the request's fields and the authority's answer.
struct TEventoImpressao {
  QString Id; // "ID" + type + key + sequence (54 characters)
  int cOrgao = 0;
  TpcnTipoAmbiente tpAmb = taHomologacao;
  QString CNPJ, chNFe;
  QDateTime dhEvento;
  QString tpEvento;
  int nSeqEvento = 1;
  QString versaoEvento, descEvento, xCorrecao, xCondUso, xJust, nProtCancelado;
  // EPEC: the document's issue, its recipient and values as the request declared them
  QDateTime dhEmi;
  int tpNF = -1;
  QString IE, UFDest, CNPJCPFDest, IEDest;
  double vNF = 0, vICMS = 0, vST = 0;
  // answer (retEvento)
  int cStat = 0;
  QString xMotivo, nProt;
  QDateTime dhRegEvento;
};

// The authority's answer to a voiding request.
struct TInutilizacaoImpressao {
  QString Id, CNPJ, nProt, xJust, versao, verAplic, xMotivo;
  int Modelo = 55, Serie = 0, Ano = 0, nNFIni = 0, nNFFin = 0, cStat = 0, cUF = 0;
  TpcnTipoAmbiente tpAmb = taHomologacao;
  QDateTime dhRecbto;
};

// What the DANFE needs of the engine: its loaded documents, events and voiding answer.
class iOvraNFeImpressao {
public:
  virtual ~iOvraNFeImpressao() = default;
  virtual int QtdeNFe() const = 0;
  virtual const TNFe &NFe(int aIndice) const = 0;
  virtual int QtdeEventos() const = 0;
  virtual const TEventoImpressao &Evento(int aIndice) const = 0;
  virtual const TInutilizacaoImpressao *Inutilizacao() const = 0;
};

// What the engine asks of its print component. A null document means every loaded one.
class iOvraNFeDANFE {
public:
  virtual ~iOvraNFeDANFE() = default;
  // The engine whose documents, events and voiding are printed; null unlinks it.
  virtual void SetOvraNFe(iOvraNFeImpressao *aOvraNFe) = 0;
  virtual void ImprimirDANFE(const TNFe *aNFe) = 0;
  virtual void ImprimirDANFEPDF(const TNFe *aNFe) = 0;
  // The PDF of aNFe (of every loaded one when null) into aStream; no file is written.
  virtual void ImprimirDANFEPDF(QByteArray &aStream, const TNFe *aNFe) = 0;
  // The orientation setting of the DANFE: new documents take it as their tpImp.
  virtual TpcnTipoImpressao TipoImpressao() const = 0;
  virtual void ImprimirEVENTO(const TNFe *aNFe) = 0;
  virtual void ImprimirEVENTOPDF(const TNFe *aNFe) = 0;
  virtual void ImprimirINUTILIZACAO(const TNFe *aNFe) = 0;
  virtual void ImprimirINUTILIZACAOPDF(const TNFe *aNFe) = 0;
};

// Raised by the engine operations that print when no DANFE component is linked.
[[noreturn]] inline void doFalhaSemDANFE() {
  throw EOvraNFeException(QStringLiteral("Componente DANFE não associado."));
}
