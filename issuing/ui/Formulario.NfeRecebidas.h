// TfrmNfeRecebidas ("NF-e RECEBIDAS"): the NF-e that suppliers issued to the current emitter,
// in the list window style: search by supplier, CNPJ or key, a period, and per row the actions
// Manifestar (the four recipient events), Baixar XML, DANFE and Importar; "BAIXAR DA SEFAZ"
// runs the download with a progress window that can interrupt it. Everything goes through
// TServiceNfeRecebida and, for Importar, the register services.
#pragma once

#include "widgets/Formulario.PadraoConsulta.h"

#include <functional>

class QDateEdit;
class QMenu;

class TfrmNfeRecebidas : public TfrmPadraoConsulta {
  Q_OBJECT
public:
  explicit TfrmNfeRecebidas(QWidget *aPai = nullptr);

  QDateEdit *edtDataInicial, *edtDataFinal;
  QPushButton *btnBaixar;
  QMenu *mnuManifestar;

  void doBaixar();
  // The current row's document: the manifest event aTipo ("210210" ...), its XML into a folder,
  // its DANFE, its import into the registers.
  void doManifestar(const QString &aTipo);
  void doBaixarXml();
  void doDanfe();
  void doImportar();

  // Replaceable for tests: the folder for "Baixar XML" and the justification of "Operação não
  // Realizada" (empty: the user gave up).
  static std::function<QString(QWidget *)> EscolhePasta;
  static std::function<QString(QWidget *)> PedeJustificativa;

protected:
  void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) override;

private:
  QString Chave() const;
  // The search again, staying on the row of aChave (an action's refresh keeps the user's row).
  void doPesquisarNaChave(const QString &aChave);
};
