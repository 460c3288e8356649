// TfrmProdutoConsulta: the product list of the current emitter in a tab: the 21 columns of the
// grid, "Duplicar", "IMPORTAR VIA XML" and the reform spreadsheet actions.
#pragma once

#include "widgets/Formulario.PadraoConsulta.h"

#include <functional>

class TfrmProdutoConsulta : public TfrmPadraoConsulta {
  Q_OBJECT
public:
  explicit TfrmProdutoConsulta(QWidget *aPai = nullptr);

  // File choices (tests answer them without a dialog); empty = cancelled.
  std::function<QStringList()> fEscolheXmls;
  std::function<QString()> fEscolheExportacao;
  std::function<QString()> fEscolhePlanilha;

  void doImportarXml();
  void doExportarPlanilha();
  void doImportarPlanilha();

protected:
  void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) override;
  TfrmPadraoCadastro *doCriaCadastro() override;
  void doNovoRegistro(TTabelaMemoria *aCDS) override;
  void doExcluirRegistro(TTabelaMemoria *aCDS) override;
};
