// TfrmCstCClassTribConsulta: the CST x cClassTrib table in a tab, read only, inactive rows in
// light red. "BAIXAR TABELA" in the place of "INCLUIR" refreshes the table from the makers'
// service behind the wait window, then searches again.
#pragma once

#include "widgets/Formulario.PadraoConsulta.h"

class TfrmCstCClassTribConsulta : public TfrmPadraoConsulta {
  Q_OBJECT
public:
  explicit TfrmCstCClassTribConsulta(QWidget *aPai = nullptr);
  void doIncluir() override;

protected:
  void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) override;
};
