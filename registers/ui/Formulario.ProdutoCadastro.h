// TfrmProdutoCadastro: the edit window of one product: the head fields, the emitter selector
// (enabled only for a duplicate) and the eight pages (ICMS, CFOP, PIS, COFINS, IPI, fuel,
// product information, tax reform with the CST/cClassTrib checks and quick pick).
#pragma once

#include "widgets/Formulario.PadraoCadastro.h"

#include <functional>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QToolButton;
class TfrmConsultaRapidaCClasstrib;

class TfrmProdutoCadastro : public TfrmPadraoCadastro {
  Q_OBJECT
public:
  explicit TfrmProdutoCadastro(QWidget *aPai = nullptr);

  QTabWidget *pgcPaginas = nullptr;
  QComboBox *cbxEmpresa = nullptr;
  QComboBox *cbxModalidadeIcms = nullptr;
  QComboBox *cbxModalidadeIcmsSt = nullptr;
  QLineEdit *edtRefCst = nullptr;
  QLineEdit *edtRefCClasstrib = nullptr;
  QLineEdit *edtDescricaoCst = nullptr;
  QLineEdit *edtNomeCClasstrib = nullptr;
  QPlainTextEdit *mmDescricaoCClasstrib = nullptr;
  QPlainTextEdit *mmRedacaoLc = nullptr;
  QToolButton *btnPesquisaCst = nullptr;
  QToolButton *btnPesquisaCClasstrib = nullptr;
  // Makes the quick pick (tests answer it without showing it).
  std::function<int(TfrmConsultaRapidaCClasstrib &aJanela)> fExecutaConsultaRapida;

  // The checks of leaving the two reform fields; false after showing the alert.
  bool doVerificaCst();
  bool doVerificaCClasstrib();
  void doPesquisaCClasstrib(bool aFiltrarCst);

protected:
  void doAoCarregar() override;
  void doValidar() override;
  void doGravarRegistro() override;
  bool eventFilter(QObject *aObjeto, QEvent *aEvento) override;

private:
  QLineEdit *Campo(QWidget *aPagina, const QString &aNome, const QString &aRotulo,
                   const QString &aCampo, int aLinha, int aColuna, int aColunas = 1);
  QComboBox *Lista(QWidget *aPagina, const QString &aNome, const QString &aRotulo,
                   const QString &aCampo, TTabelaMemoria *aCodigos, int aLinha, int aColuna,
                   int aColunas = 1);
  bool doFalhaReforma(const QString &aTitulo, const QString &aMensagem, QWidget *aFoco);
};
