// A DANFE component for the engine tests: records each call and what the engine showed it.
#pragma once

#include "engine/nfe/NFe.Impressao.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

// Every print call ends in Ler, which logs the call's name and then copies what the linked engine
// exposes at that moment, so a test can check both the order of calls and the data the component
// could read. SetOvraNFe supplies the engine pointer and has to come before the print calls,
// because Ler reads through it. The in-memory PDF answers with a tiny body carrying the document
// number, or with no bytes when SemPaginas is set.
class TDANFEFalso : public iOvraNFeDANFE {
public:
  iOvraNFeImpressao *Fonte = nullptr;
  QStringList Chamadas;
  QList<int> NotasImpressas; // documents handed one by one
  // -1 means no print call has read the engine yet, which differs from an engine that holds zero.
  int NotasVistas = -1, EventosVistos = -1;
  QString ChaveDoEvento, ProtocoloCancelado, NumeroDaPrimeiraNota;
  TpcnTipoAmbiente AmbienteDoEvento = taHomologacao;
  const TInutilizacaoImpressao *Inut = nullptr;
  int nNFFinDaInut = 0;

  void SetOvraNFe(iOvraNFeImpressao *aOvraNFe) override { Fonte = aOvraNFe; }
  void ImprimirDANFE(const TNFe *aNFe) override {
    if (aNFe) NotasImpressas << aNFe->Ide.nNF;
    Ler("DANFE");
  }
  void ImprimirDANFEPDF(const TNFe *) override { Ler("DANFEPDF"); }
  void ImprimirDANFEPDF(QByteArray &aStream, const TNFe *aNFe) override {
    if (aNFe) NotasImpressas << aNFe->Ide.nNF;
    Ler("DANFEPDFSTREAM");
    aStream = SemPaginas ? QByteArray() : "%PDF-1.4 " + QByteArray::number(aNFe ? aNFe->Ide.nNF : 0);
  }
  bool SemPaginas = false; // the PDF came out empty (no template, no page)
  TpcnTipoImpressao TipoImpressao() const override { return Orientacao; }
  TpcnTipoImpressao Orientacao = tiRetrato;
  void ImprimirEVENTO(const TNFe *) override { Ler("EVENTO"); }
  void ImprimirEVENTOPDF(const TNFe *) override { Ler("EVENTOPDF"); }
  void ImprimirINUTILIZACAO(const TNFe *) override { Ler("INUTILIZACAO"); }
  void ImprimirINUTILIZACAOPDF(const TNFe *) override { Ler("INUTILIZACAOPDF"); }

private:
  void Ler(const QString &aChamada) {
    Chamadas << aChamada;
    // A fatal assertion returns from Ler only: the print method carries on, and the call is
    // already logged.
    ASSERT_NE(Fonte, nullptr) << aChamada.toStdString() << " sem o motor";
    NotasVistas = Fonte->QtdeNFe();
    if (NotasVistas > 0) NumeroDaPrimeiraNota = QString::number(Fonte->NFe(0).Ide.nNF);
    EventosVistos = Fonte->QtdeEventos();
    if (EventosVistos > 0) {
      ChaveDoEvento = Fonte->Evento(0).chNFe;
      ProtocoloCancelado = Fonte->Evento(0).nProtCancelado;
      AmbienteDoEvento = Fonte->Evento(0).tpAmb;
    }
    // Only the pointer is kept, so read it while the engine lives; nNFFin is copied out.
    Inut = Fonte->Inutilizacao();
    nNFFinDaInut = Inut ? Inut->nNFFin : 0;
  }
};
