// TfrmIbptConsulta: the IBPT table in a tab, read only. "BAIXAR TABELA" in the place of
// "INCLUIR" asks for confirmation and opens the download window; an OK from it searches again.
#pragma once

#include "widgets/Formulario.PadraoConsulta.h"

class TfrmIbptDownload;

class TfrmIbptConsulta : public TfrmPadraoConsulta {
  Q_OBJECT
public:
  explicit TfrmIbptConsulta(QWidget *aPai = nullptr);
  void doIncluir() override;
  // Made for "BAIXAR TABELA" (tests replace it to give the window their own connection).
  std::function<TfrmIbptDownload *(QWidget *aDono)> fFabricaDownload;

protected:
  void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) override;
};
