// TfrmNfeCadastro: the invoice entry form. It edits the header row the invoice list put in
// insert or edit state, keeps the items in its own in-memory table (typed in the item window
// TfrmNfeCadastroProduto), computes the totals with TCalculoTotais and, on "GRAVAR", runs the
// entry checks and has TServiceNfe::doGravarNfe write the header and every item in one
// transaction: a failure writes nothing and the window stays open.
#pragma once

#include "issuing/Calculo.Totais.h"
#include "widgets/Formulario.PadraoCadastro.h"

#include <functional>
#include <memory>

class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableView;
class QTabWidget;
class TGradeConsulta;
class TModeloConsulta;
class TModeloTabela;
class TfrmNfeCadastroProduto;

class TfrmNfeCadastro : public TfrmPadraoCadastro {
  Q_OBJECT
public:
  explicit TfrmNfeCadastro(QWidget *aPai = nullptr);
  ~TfrmNfeCadastro() override;

  // The emitter the invoice belongs to (set by the list; 0 = the current one).
  int fCrt = 0;
  bool fPreencheTagsRTC = false;

  TTabelaMemoria *Itens() const { return cdsItens.get(); }
  // "Adicionar item", "Editar", "Excluir".
  void doAdicionarItem();
  void doEditarItem();
  void doExcluirItem();
  // Totals into the header row, with or without the discount total.
  void doCalculaTotalItens(bool aComDesconto);
  // "ZERAR DESCONTOS NOS ITENS", after the operator confirms.
  void doZerarDescontos();
  void doPesquisaCliente(const QString &aTexto);
  void doSelecionaCliente();

  // Tests: runs on every item window before it is shown (fill it, answer it).
  using TGanchoItem = std::function<void(TfrmNfeCadastroProduto &aJanela)>;
  static void doDefineGanchoItem(TGanchoItem aGancho);

  // Escape or the close image: an invoice with typed, unsaved data is discarded only after
  // the operator confirms.
  void reject() override;

protected:
  void doAoCarregar() override;
  void doValidar() override;
  void doGravarRegistro() override;
  bool eventFilter(QObject *aObjeto, QEvent *aEvento) override;
  void showEvent(QShowEvent *aEvento) override;

private:
  // What the fields show, to tell whether anything was typed since the form was loaded.
  QStringList doFotografaCampos() const;
  void doMonta();
  void doGravaNotaEItens();
  bool doExibeItem(TfrmNfeCadastroProduto &aJanela);
  void doAtualizaRodape();
  void doAjustaPrevisaoEntrega();
  int Crt() const;

  std::unique_ptr<TTabelaMemoria> cdsItens;
  std::unique_ptr<TTabelaMemoria> cdsClientes;
  std::unique_ptr<TTabelaMemoria> cdsMensagens;
  TModeloConsulta *fModeloItens = nullptr;
  TModeloTabela *fModeloClientes = nullptr;

  QComboBox *cbxNatureza = nullptr;
  QLineEdit *edtCliente = nullptr;
  QTableView *grdClientes = nullptr;
  QComboBox *cbxMeioPagamento = nullptr;
  QComboBox *cbxFinalidade = nullptr;
  QComboBox *cbxDestino = nullptr;
  QComboBox *cbxTipo = nullptr;
  QComboBox *cbxFrete = nullptr;
  QComboBox *cbxTransportadora = nullptr;
  QComboBox *cbxMensagem = nullptr;
  QComboBox *cbxTipoAtendimento = nullptr;
  QComboBox *cbxTipoGuia = nullptr;
  QDateEdit *edtPrevisaoEntrega = nullptr;
  QDateTimeEdit *edtEmissao = nullptr;
  QPlainTextEdit *mmoObservacao = nullptr;
  TGradeConsulta *grdItens = nullptr;
  QTabWidget *pgcNfe = nullptr;
  QLabel *lblTotalNota = nullptr;
  bool fGravada = false; // the header row was written once (later saves update it)
  QStringList fCamposCarregados;
  bool fItensAlterados = false; // an item was added or changed and is not saved yet
  bool fFotografado = false;    // fCamposCarregados holds the fields as first shown
};
