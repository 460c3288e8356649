/*
 * Holds the one TdmNFe in a file-level pointer: doCria makes it on the first call and returns that
 * same object afterwards, and dmNFe raises before doCria has run and again once doLibera has
 * destroyed it.
 */
#include "app/DataModule.Nfe.h"

#include "core/Helper.Excecao.h"
#include "engine/report/ui/Report.Preview.h"

#include <memory>

namespace {
std::unique_ptr<TdmNFe> gDmNFe;
}

TdmNFe::TdmNFe() {
  OvraNFe.SetDANFE(&OvraNFeDANFEFR);
  doInstalaImpressaoComJanelas(OvraNFeDANFEFR);
}

// The engine goes first: it unlinks the component before either is destroyed.
TdmNFe::~TdmNFe() {
  OvraNFe.SetDANFE(nullptr);
}

TdmNFe &TdmNFe::doCria() {
  if (!gDmNFe) gDmNFe.reset(new TdmNFe());
  return *gDmNFe;
}

void TdmNFe::doLibera() {
  gDmNFe.reset();
}

bool TdmNFe::IsCriado() {
  return gDmNFe != nullptr;
}

TdmNFe &dmNFe() {
  if (!gDmNFe) throw EVelarix(QStringLiteral("O módulo de NF-e do sistema não foi iniciado."));
  return *gDmNFe;
}
