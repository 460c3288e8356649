// TfrmCertificadoDigital: the chooser of a certificate installed on the tokens
// ("CERTIFICADOS DIGITAIS INSTALADOS"). Lists the certificates that carry a CNPJ with serial
// number, holder, CNPJ, expiry and issuer; rows not selected are drawn by expiry (past:
// light red; today: yellow with white text). Double-click or "OK" closes with OK and the
// caller reads Serie().
#pragma once

#include "db/Tabela.Memoria.h"

#include <QDate>
#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QTableView;
struct TCertificadoInstalado;
struct TInfoCertificado;

class TfrmCertificadoDigital : public QDialog {
  Q_OBJECT
public:
  explicit TfrmCertificadoDigital(QWidget *aPai = nullptr);

  // The rows listed (SERIE, RAZAO_SOCIAL, CNPJ, VENCIMENTO "DD/MM/YYYY", CERTIFICADORA).
  TTabelaMemoria *cdsCertificados = nullptr;
  // Fills the list from the tokens of aModulo (empty = the configured module).
  void doCarregar(const QString &aModulo = QString());
  void doCarregar(const QList<TCertificadoInstalado> &aLista);
  // SERIE of the current row; empty when the list is empty.
  QString Serie() const;
  // The current row as certificate data (holder, CNPJ, expiry, serial, issuer); empty when the
  // list is empty.
  TInfoCertificado Escolhido() const;
  // Background and text colour of a row by its expiry, relative to aHoje (invalid = none).
  static std::pair<QColor, QColor> doCoresVencimento(const QDate &aVencimento,
                                                     const QDate &aHoje = QDate::currentDate());

  QTableView *grdCertificados() const { return fGrade; }
  QPushButton *btnOK() const { return fBtnOK; }

protected:
  void showEvent(QShowEvent *aEvento) override;

private:
  QTableView *fGrade = nullptr;
  QPushButton *fBtnOK = nullptr;
  QLabel *fLblTitulo = nullptr;
  bool fCarregado = false;
};
