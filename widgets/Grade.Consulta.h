// The grid of every list window: TModeloConsulta shows an in-memory table (through its item
// model TModeloTabela) as button columns ("Editar", "Excluir", ...) followed by the data
// columns a window chooses; TDelegateBotao draws and clicks the buttons; TGradeConsulta is
// the view, with the "Não existem registros" notice on an empty table and the keys a
// keyboard user expects (Enter = the first button, Delete = "Excluir", Insert = include,
// F5 = refresh, typing = back to the search field).
#pragma once

#include "db/Tabela.Memoria.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QStringList>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

class QLabel;

// A data column: field of the table, caption, width, alignment and display format
// ("##,##0.00", "000000" ...; empty keeps the field's own).
struct TColunaGrade {
  TColunaGrade(const QString &aCampo, const QString &aTitulo = QString(), int aLargura = 120,
               Qt::Alignment aAlinhamento = Qt::AlignLeft | Qt::AlignVCenter,
               const QString &aFormato = QString())
      : Campo(aCampo), Titulo(aTitulo), Largura(aLargura), Alinhamento(aAlinhamento),
        Formato(aFormato) {}
  QString Campo;
  QString Titulo;
  int Largura = 120;
  Qt::Alignment Alinhamento = Qt::AlignLeft | Qt::AlignVCenter;
  QString Formato;
  // The text shown for a value (a status letter shown by its label ...); empty: the value.
  std::function<QString(const QVariant &)> Exibicao;
};

// A button column: its caption (also the text on the button), colour and action, which
// runs with the table positioned on the clicked row.
struct TColunaBotao {
  QString Nome;
  QColor Cor;
  std::function<void()> Acao;
  int Largura = 78;
  // Whether row aLinha shows the button (empty: every row); a hidden button is an empty
  // cell that does not react to the mouse.
  std::function<bool(TTabelaMemoria *, int aLinha)> Visivel;
};

class TModeloConsulta : public QAbstractTableModel {
  Q_OBJECT
public:
  static constexpr int PapelBotao = Qt::UserRole + 1; // colour of a button cell
  // True on a cell whose own colours stay visible when its row is selected (a status cell).
  static constexpr int PapelCorFixa = Qt::UserRole + 2;

  TModeloConsulta(TTabelaMemoria *aTabela, QObject *aPai = nullptr);

  void doDefineColunas(const QList<TColunaBotao> &aBotoes, const QList<TColunaGrade> &aColunas);
  const QList<TColunaBotao> &Botoes() const { return fBotoes; }
  const QList<TColunaGrade> &Colunas() const { return fColunas; }
  int QtdeBotoes() const { return int(fBotoes.size()); }
  bool IsColunaBotao(int aColuna) const { return aColuna >= 0 && aColuna < QtdeBotoes(); }
  // Column of a button by caption, -1 when absent.
  int ColunaBotao(const QString &aNome) const;
  // Column of a data field, -1 when absent.
  int ColunaCampo(const QString &aCampo) const;
  // Row colours (e.g. inactive emitters in light red); invalid colours keep the grid's. With
  // aCampos only the cells of those fields take them (and keep them on the selected row).
  using TEstiloLinha = std::function<std::pair<QColor, QColor>(TTabelaMemoria *, int aLinha)>;
  void doDefineEstiloLinha(TEstiloLinha aEstilo, const QStringList &aCampos = {});
  // Whether the button of column aColuna shows on row aLinha.
  bool IsBotaoVisivel(int aColuna, int aLinha) const;

  TTabelaMemoria *Tabela() const { return fTabela; }
  TModeloTabela *ModeloTabela() const { return fFonte; }

  int rowCount(const QModelIndex &aPai = QModelIndex()) const override;
  int columnCount(const QModelIndex &aPai = QModelIndex()) const override;
  QVariant data(const QModelIndex &aIndice, int aPapel = Qt::DisplayRole) const override;
  QVariant headerData(int aSecao, Qt::Orientation aOrientacao,
                      int aPapel = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &aIndice) const override;

private:
  void doMapeiaCampos();

  TTabelaMemoria *fTabela;
  TModeloTabela *fFonte;
  QList<TColunaBotao> fBotoes;
  QList<TColunaGrade> fColunas;
  QList<int> fIndiceCampo; // field index of each data column, -1 when the table lacks it
  TEstiloLinha fEstiloLinha;
  QStringList fCamposEstilo;
};

class TDelegateBotao : public QStyledItemDelegate {
  Q_OBJECT
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *aPintor, const QStyleOptionViewItem &aOpcao,
             const QModelIndex &aIndice) const override;
  QSize sizeHint(const QStyleOptionViewItem &aOpcao, const QModelIndex &aIndice) const override;
  // The button's rectangle inside a cell.
  static QRect RetanguloBotao(const QRect &aCelula);

signals:
  void Clicado(const QModelIndex &aIndice);

protected:
  bool editorEvent(QEvent *aEvento, QAbstractItemModel *aModelo, const QStyleOptionViewItem &aOpcao,
                   const QModelIndex &aIndice) override;
};

class TGradeConsulta : public QTableView {
  Q_OBJECT
public:
  explicit TGradeConsulta(QWidget *aPai = nullptr);
  void setModel(QAbstractItemModel *aModelo) override;
  TModeloConsulta *Modelo() const;
  // The "Não existem registros" notice over the empty grid.
  QLabel *lblSemRegistros() const { return fLblVazio; }
  // Applies the widths of the columns of the model.
  void doAjustaColunas();

signals:
  // A button of row aLinha was pressed (mouse, Enter or Delete).
  void BotaoAcionado(int aColuna, int aLinha);
  void PedidoIncluir();
  void PedidoAtualizar();
  // A printable key or Esc: the list window gives it to its search field.
  void TextoDigitado(const QString &aTexto);
  void PedidoPesquisa();

protected:
  void keyPressEvent(QKeyEvent *aEvento) override;
  void resizeEvent(QResizeEvent *aEvento) override;

private:
  void doAtualizaVazio();
  QLabel *fLblVazio = nullptr;
  TDelegateBotao *fDelegate = nullptr;
};
