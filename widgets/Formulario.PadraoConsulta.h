// TfrmPadraoConsulta: the base of every list window hosted in a tab of the main window.
// Header with the title ("CADASTRO DE ..." until the window sets its own) and "PESQUISAR",
// the upper-case search field with its image, the buttons "FECHAR", "INCLUIR" and
// "ATUALIZAR", and the grid over cdsRegistro whose first columns are the buttons "Editar"
// and "Excluir" (plus any the window adds) and then the window's data columns.
//
// A concrete list window sets title, hint and columns in its constructor and implements:
//   doConsultar(term, table)    the service search (bound parameters: THelperPesquisa);
//   doCriaCadastro()            its edit window (nullptr: the register has none);
//   doExcluirRegistro(table)    the service delete by the current row's key;
//   doNovoRegistro(table)       optional defaults of an appended row.
// The base runs the search on show and on every keystroke, INCLUIR/Editar/Excluir/
// ATUALIZAR/FECHAR with their dialogs, duplicating a row, and shows every error in the
// "ERRO" alert (a silent abort shows nothing).
// Keys: Down or Enter in the search field goes to the grid; in the grid Enter = "Editar"
// (or the focused button), Delete = "Excluir", Insert = "INCLUIR", F5 = "ATUALIZAR", Esc
// or typing goes back to the search field.
#pragma once

#include "widgets/Formulario.PadraoCadastro.h"
#include "widgets/Grade.Consulta.h"

#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;

class TfrmPadraoConsulta : public QWidget {
  Q_OBJECT
public:
  explicit TfrmPadraoConsulta(QWidget *aPai = nullptr);
  ~TfrmPadraoConsulta() override;

  // The rows the grid shows, filled by the search.
  TTabelaMemoria *cdsRegistro = nullptr;

  // Runs the service search with the search field's text into cdsRegistro.
  void doPesquisar();
  // The actions of the buttons and keys (also reachable for the main window and tests).
  virtual void doIncluir();
  void doEditar();
  void doExcluir();
  virtual void doAtualizar();
  void doFechar();
  // Duplicates the current row: asks aPergunta ("CONFIRMAÇÃO"), lets aLeRegistro read the
  // row into a second table, appends its copy to cdsRegistro and opens the edit window on
  // it (mode Duplicacao); saving inserts it with a new key, as "INCLUIR" does.
  void doDuplicar(const QString &aPergunta,
                  const std::function<void(TTabelaMemoria *aOrigem)> &aLeRegistro);

  QLabel *lblTitulo() const { return fLblTitulo; }
  QLabel *lblPesquisar() const { return fLblPesquisar; }
  QLineEdit *edtPesquisar() const { return fEdtPesquisar; }
  QLabel *imgPesquisar() const { return fImgPesquisar; }
  QPushButton *btnFechar() const { return fBtnFechar; }
  QPushButton *btnIncluir() const { return fBtnIncluir; }
  QPushButton *btnAtualizar() const { return fBtnAtualizar; }
  TGradeConsulta *grdRegistro() const { return fGrade; }
  TModeloConsulta *Modelo() const { return fModelo; }

protected:
  void doDefineTitulo(const QString &aTitulo);
  void doDefineDicaPesquisa(const QString &aDica);
  void doAdicionaColuna(const TColunaGrade &aColuna);
  // A button column after the others ("Duplicar", "Inativar" ...); aAcao runs with
  // cdsRegistro on the clicked row, its errors go to the "ERRO" alert.
  void doAdicionaBotao(const QString &aNome, const QColor &aCor, std::function<void()> aAcao,
                       int aLargura = 78);
  void doRemoveBotao(const QString &aNome);
  // Shows the button aNome only on the rows aVisivel accepts (the others get an empty cell).
  void doDefineVisibilidadeBotao(const QString &aNome,
                                 std::function<bool(TTabelaMemoria *, int aLinha)> aVisivel);
  // A button in the header, left of "ATUALIZAR" ("IMPORTAR VIA XML" ...).
  QPushButton *doAdicionaBotaoCabecalho(const QString &aNome, const QString &aTexto,
                                        const QColor &aCor, std::function<void()> aAcao);
  // A button in the header's style whose action runs as the header buttons' do, not yet
  // placed (for a group of the window's own).
  QPushButton *doCriaBotaoAcao(const QString &aNome, const QString &aTexto, const QColor &aCor,
                               std::function<void()> aAcao);
  // Places aWidget right of the search field (the field keeps the rest of the width).
  void doAdicionaJuntoPesquisa(QWidget *aWidget);
  // Runs aAcao, showing its error in the "ERRO" alert; true when it ran through.
  bool doExecutaProtegido(const std::function<void()> &aAcao);
  // Positions cdsRegistro on a grid row (no-op while it is inserting or editing).
  void doPosicionaLinha(int aLinha);

  // Hooks.
  virtual void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS) = 0;
  virtual TfrmPadraoCadastro *doCriaCadastro() { return nullptr; }
  virtual void doNovoRegistro(TTabelaMemoria *aCDS) { Q_UNUSED(aCDS); }
  virtual void doExcluirRegistro(TTabelaMemoria *aCDS);

  void showEvent(QShowEvent *aEvento) override;
  bool eventFilter(QObject *aObjeto, QEvent *aEvento) override;

private:
  void doAplicaColunas();
  QPushButton *doCriaBotaoCabecalho(const QString &aNome, const QString &aTexto,
                                    const QColor &aCor);
  void doAbreCadastro(TModoCadastro aModo);
  void doAoAcionarBotao(int aColuna, int aLinha);

  QList<TColunaBotao> fBotoes;
  QList<TColunaGrade> fColunas;
  bool fPesquisouAoExibir = false;

  QLabel *fLblTitulo = nullptr;
  QLabel *fLblPesquisar = nullptr;
  QLineEdit *fEdtPesquisar = nullptr;
  QLabel *fImgPesquisar = nullptr;
  QPushButton *fBtnFechar = nullptr;
  QPushButton *fBtnIncluir = nullptr;
  QPushButton *fBtnAtualizar = nullptr;
  QHBoxLayout *fLayoutBotoes = nullptr;
  QHBoxLayout *fLayoutPesquisa = nullptr;
  TGradeConsulta *fGrade = nullptr;
  TModeloConsulta *fModelo = nullptr;
};
