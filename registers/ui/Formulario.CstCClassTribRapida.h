// TfrmConsultaRapidaCClasstrib: the quick pick of a CST/cClassTrib pair for the product
// register and the item entry. Four filters (CST, classification, CST description and
// classification name, the last two in upper case) searched at every change over the rows
// usable in the NF-e; inactive rows in light red and refused by "OK". The caller may preset
// and lock the CST filter, and reads the chosen row from cdsConsulta.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TTabelaMemoria;

class TfrmConsultaRapidaCClasstrib : public QDialog {
  Q_OBJECT
public:
  explicit TfrmConsultaRapidaCClasstrib(QWidget *aPai = nullptr);

  TTabelaMemoria *cdsConsulta = nullptr;
  QLineEdit *edtCst = nullptr;
  QLineEdit *edtCClasstrib = nullptr;
  QLineEdit *edtDescricaoCst = nullptr;
  QLineEdit *edtNomeCClasstrib = nullptr;
  QTableView *grdConsulta = nullptr;
  QPushButton *btnOk = nullptr;
  QLabel *imgFechar = nullptr;

  // Presets the CST filter and, when aTravar, keeps it from being changed.
  void doDefineCst(const QString &aCst, bool aTravar);
  void doPesquisar();
  // "OK": closes with Accepted unless the current row is inactive ("Registro está INATIVO.").
  void doConfirmar();

protected:
  void showEvent(QShowEvent *aEvento) override;
  bool eventFilter(QObject *aObjeto, QEvent *aEvento) override;
};
