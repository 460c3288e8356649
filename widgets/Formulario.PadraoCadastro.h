// TfrmPadraoCadastro: the base of every edit window. Borderless, modal, centred on the
// screen: a top bar (title, close image; dragging it moves the window), a content panel
// where the concrete window puts its editors, a bottom bar with "GRAVAR".
//
// The window works on the current row of a table (the list window's cdsRegistro or any
// caller's), which the caller has put in insert or edit state. A concrete window:
//   - names its table, key column and key rule (doDefineTabela);
//   - adds its editors with doAdicionaCampo<QLineEdit>(...) (label + editor + binding) or
//     builds them itself and binds them with Vinculos().doVincula(editor, "FIELD");
//   - overrides doValidar() to raise EVelarix with the message of the first failing check;
//   - overrides doAoCarregar() / doGravarRegistro() when it needs more than one table.
// "GRAVAR" writes the editors into the row, runs the checks, and saves through
// THelperRegistro (INSERT with the key rule, or UPDATE); any error shows the "ERRO" alert,
// the window stays open and the row keeps what was typed. Close image or Esc: Cancel.
// Enter moves to the next field (a multi-line text keeps its Enter; Ctrl+Enter leaves it).
#pragma once

#include "db/Helper.Registro.h"
#include "widgets/Helper.Vinculo.h"

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <functional>

class QPushButton;
class TTabelaMemoria;

enum class TModoCadastro { Inclusao, Edicao, Duplicacao };

class TfrmPadraoCadastro : public QDialog {
  Q_OBJECT
public:
  using TGanchoExibicao = std::function<void(TfrmPadraoCadastro &aJanela)>;

  explicit TfrmPadraoCadastro(QWidget *aPai = nullptr);
  ~TfrmPadraoCadastro() override;

  // Binds the window to the current row of aCDS and fills the editors from it.
  void doVinculaRegistro(TTabelaMemoria *aCDS, TModoCadastro aModo);
  TTabelaMemoria *Registro() const { return fCDS; }
  TModoCadastro Modo() const { return fModo; }
  bool IsNovoRegistro() const { return fModo != TModoCadastro::Edicao; }

  // "GRAVAR": true when the row was saved and the window closed with OK.
  bool doGravar();

  QString Tabela() const { return fTabela; }
  QString CampoChave() const { return fCampoChave; }
  TRegraChave RegraChave() const { return fRegra; }
  TVinculoCampos &Vinculos() { return fVinculos; }

  QWidget *pnlTopo() const { return fPnlTopo; }
  QLabel *lblTitulo() const { return fLblTitulo; }
  QLabel *imgFechar() const { return fImgFechar; }
  QWidget *pnlConteudo() const { return fPnlConteudo; }
  QWidget *pnlRodape() const { return fPnlRodape; }
  QPushButton *btnGravar() const { return fBtnGravar; }

  // Tests: runs once per shown edit window, from the event loop, right after it appears.
  static void doDefineGanchoExibicao(TGanchoExibicao aGancho);

protected:
  void doDefineTitulo(const QString &aTitulo);
  void doDefineTabela(const QString &aTabela, const QString &aCampoChave, TRegraChave aRegra);

  // Adds "label above editor" at (aLinha, aColuna) of the content grid, spanning aColunas
  // columns, names the editor aNome and binds it to aCampo (none when empty).
  template <class TEditor>
  TEditor *doAdicionaCampo(const QString &aNome, const QString &aRotulo, const QString &aCampo,
                           int aLinha, int aColuna, int aColunas = 1) {
    auto *editor = new TEditor(fPnlConteudo);
    doPosicionaCampo(editor, aNome, aRotulo, aCampo, aLinha, aColuna, aColunas);
    return editor;
  }
  void doPosicionaCampo(QWidget *aEditor, const QString &aNome, const QString &aRotulo,
                        const QString &aCampo, int aLinha, int aColuna, int aColunas = 1);
  QGridLayout *GradeConteudo() const { return fGrade; }

  // Hooks.
  virtual void doAoCarregar() {}
  virtual void doValidar() {}
  // Saves the row; the default is THelperRegistro::doGravar with the table, key and rule.
  virtual void doGravarRegistro();

  void keyPressEvent(QKeyEvent *aEvento) override;
  bool eventFilter(QObject *aObjeto, QEvent *aEvento) override;
  void showEvent(QShowEvent *aEvento) override;

private:
  void doInstalaFiltros();
  bool doTrataTecla(QObject *aObjeto, QKeyEvent *aEvento);

  TTabelaMemoria *fCDS = nullptr;
  TModoCadastro fModo = TModoCadastro::Inclusao;
  QString fTabela;
  QString fCampoChave;
  TRegraChave fRegra = TRegraChave::rcBanco;
  TVinculoCampos fVinculos;

  QWidget *fPnlTopo = nullptr;
  QLabel *fLblTitulo = nullptr;
  QLabel *fImgFechar = nullptr;
  QWidget *fPnlConteudo = nullptr;
  QGridLayout *fGrade = nullptr;
  QWidget *fPnlRodape = nullptr;
  QPushButton *fBtnGravar = nullptr;
  QPoint fPontoArraste;
  bool fArrastando = false;
  bool fCentralizado = false;
};
