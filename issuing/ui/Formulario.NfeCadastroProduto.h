// TfrmNfeCadastroProduto: the item window of the invoice entry form. It edits the current row
// of the form's in-memory item table (nothing is written to the database here): the product
// is found by a type-ahead, its fiscal data copied into the item, only the tax groups the
// item's codes need are shown, and the calculation triggers run as fields are left. The
// arithmetic is TCalculoItem's and the rules TRegrasItemNfe's; this class only binds them to
// editors.
#pragma once

#include <functional>

#include "issuing/Calculo.Item.Regras.h"
#include "widgets/Formulario.PadraoCadastro.h"

#include <QPointer>
#include <memory>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QTabWidget;
class QTableView;
class QCheckBox;
class TModeloTabela;
class TfrmConsultaRapidaCClasstrib;

class TfrmNfeCadastroProduto : public TfrmPadraoCadastro {
  Q_OBJECT
public:
  explicit TfrmNfeCadastroProduto(QWidget *aPai = nullptr);
  ~TfrmNfeCadastroProduto() override;

  // Set by the entry form before the window is shown.
  int fFinalidadeNotaFiscal = 0; // 0 normal, 1 complementary, 2 adjustment, 3 return
  int fDestinoOperacao = 0;      // 0 inside the state, 1 other state, 2 abroad
  int fTipoNotaFiscal = 1;       // 0 inbound, 1 outbound
  int fModalidadeFrete = 0;      // 0 issuer, 1 recipient, 2 third party, 3 none
  QString fPedido;
  int fCrt = 0;                  // the emitter's CRT (0: read from the current emitter)
  double fAliquotaSN = 0;        // the emitter's ALIQUOTA_SN
  bool fPreencheTagsRTC = false; // the emitter fills the IBS/CBS groups
  int fEnquadramentoEmpresa = 0; // CRT - 1, derived on show

  // The search grid's product at aLinha becomes the item's product.
  void doCarregaProduto();
  // The product type-ahead with a text (empty: the first products).
  void doPesquisaProduto(const QString &aTexto);
  TGruposItem Grupos() const { return fGrupos; }
  // The buttons beside "Cód. CST" (aPorCst false) and "Cód. CClassTrib" (true, needs a CST):
  // the quick CST/cClassTrib pick; its row gives the item's codes and reductions.
  void doConsultaCClassTrib(bool aPorCst);
  // Replaceable for tests: shows the quick pick, returns its dialog result.
  static std::function<int(TfrmConsultaRapidaCClasstrib &aJanela)> ExecutaConsultaRapida;

protected:
  void doAoCarregar() override;
  void doValidar() override;
  void doGravarRegistro() override;
  bool eventFilter(QObject *aObjeto, QEvent *aEvento) override;

private:
  void doMonta();
  QLineEdit *Numero(QWidget *aPai, QGridLayout *aGrade, const QString &aNome,
                    const QString &aRotulo, const QString &aCampo, int aLinha, int aColuna,
                    bool aSomenteLeitura = false);
  QComboBox *Lista(QWidget *aPai, QGridLayout *aGrade, const QString &aNome,
                   const QString &aRotulo, const QString &aCampo, int aLinha, int aColuna,
                   int aColunas = 1);
  void doPreencheLista(QComboBox *aLista, TTabelaMemoria *aTabela, const QString &aCampoCodigo,
                       const QString &aCampoRotulo);
  void doLigaGatilho(QLineEdit *aEditor, TGatilhoCalculo aGatilho);
  void doExecutaGatilho(TGatilhoCalculo aGatilho, QLineEdit *aOrigem = nullptr);
  void doAvaliaGrupos(const QString &aCodigo);
  void doAjustaCfop();
  TContextoItemNfe ContextoItem() const;
  TContextoCalculo ContextoCalculo() const;

  TGruposItem fGrupos;
  TProdutoCalculo fProdutoCalculo;
  TTabelaIbptCalculo fIbpt;
  TFontesCalculo fFontes;
  std::unique_ptr<TTabelaMemoria> cdsPesquisa;
  std::unique_ptr<TTabelaMemoria> cdsProduto;
  TModeloTabela *fModeloPesquisa = nullptr;
  bool fCarregando = false;

  QLineEdit *edtDescricao = nullptr;
  QTableView *grdProdutos = nullptr;
  QLineEdit *edtQuantidade = nullptr;
  QComboBox *cbxUnd = nullptr;
  QComboBox *cbxCfop = nullptr;
  QComboBox *cbxCstSimples = nullptr;
  QComboBox *cbxCstNormal = nullptr;
  QComboBox *cbxOrigemSimples = nullptr;
  QComboBox *cbxOrigemNormal = nullptr;
  QLineEdit *edtBaseIpi = nullptr;
  QLineEdit *edtIbsCbsCst = nullptr;
  QCheckBox *chkIpiIcms = nullptr;
  QTabWidget *pgcImpostos = nullptr;
  QTabWidget *pgcReforma = nullptr;
  QWidget *tsSimplesNacional = nullptr;
  QWidget *tsRegimeNormal = nullptr;
  QWidget *tsPartilha = nullptr;
  QGroupBox *grpIcmsProprio = nullptr;
  QGroupBox *grpIcmsSTNormal = nullptr;
  QGroupBox *grpIcmsSTSimples = nullptr;
  QGroupBox *grpDevolucaoIpi = nullptr;
  QGroupBox *grpCreditoSimples = nullptr;
  QGroupBox *grpCsosn900 = nullptr;
  QList<QLineEdit *> fValoresImposto; // editable only in complementary, adjustment, return
};
