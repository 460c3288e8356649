// TdmNFe: the NF-e service object, the last of the three created at start-up. It will own
// the NF-e engine and its workflows; until those exist it is an empty single instance that
// keeps the creation order of the entry sequence.
#pragma once

#include <QObject>

class TdmNFe : public QObject {
  Q_OBJECT
public:
  static TdmNFe &doCria();
  static void doLibera();
  static bool IsCriado();

private:
  TdmNFe() = default;
};

// The instance made by TdmNFe::doCria; raises EVelarix before it exists.
TdmNFe &dmNFe();
