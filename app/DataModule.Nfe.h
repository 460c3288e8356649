// TdmNFe: the NF-e service object, the last of the three created at start-up. It owns the
// NF-e engine and the DANFE component linked to it as the engine's print-out; the print-outs
// preview and print through the program's windows. The workflows that configure the engine
// from the current emitter arrive with the issuing windows.
#pragma once

#include "engine/report/DANFE.Report.h"
#include "engine/ws/OvraNFe.h"

#include <QObject>

class TdmNFe : public QObject {
  Q_OBJECT
public:
  static TdmNFe &doCria();
  static void doLibera();
  static bool IsCriado();

  ~TdmNFe() override;

  TOvraNFe OvraNFe;
  TOvraNFeDANFEFR OvraNFeDANFEFR;

private:
  TdmNFe();
};

// The instance made by TdmNFe::doCria; raises EVelarix before it exists.
TdmNFe &dmNFe();
