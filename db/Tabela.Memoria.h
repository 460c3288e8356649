// TTabelaMemoria: the in-memory table every register, form and lookup works on (the
// program's "client data set"). Query results are copied into it so that no cursor stays
// open on the connection; after the copy every field is writable and not required.
//
// Each row keeps its current values and the values it had when loaded (old values); a
// field assigned during the pending change has a new value, the others none, which is
// what the UPDATE builder of THelperDataSet decides on. Field marks (write, where, key)
// and tag 1 steer the generated statements. Browse/insert/edit states, filter, sort,
// locate and aggregates work on the visible rows. TModeloTabela exposes the table to Qt
// views, so grids bind to it directly.
#pragma once

#include "core/Helper.Constantes.h"

#include <QAbstractTableModel>
#include <QBitArray>
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

// Marks of a field for the generated statements.
enum TMarcaCampo : int { mcNenhuma = 0, mcEscrita = 0x1, mcWhere = 0x2, mcChave = 0x4 };

enum class TEstadoTabela { etBrowse, etInsert, etEdit };

class TTabelaMemoria;

class TCampo {
public:
  const QString &Nome() const { return fNome; }
  QMetaType::Type Tipo() const { return fTipo; }
  int Tamanho() const { return fTamanho; }
  int Indice() const { return fIndice; }
  bool IsBlob() const { return fTipo == QMetaType::QByteArray; }
  bool IsTexto() const { return fTipo == QMetaType::QString; }
  bool IsNumerico() const;

  // Marks: data fields start with write + where.
  int Marcas = mcEscrita | mcWhere;
  void doDefineMarcas(int aMarcas) { Marcas = aMarcas; }
  bool IsSomenteEscritaWhere() const { return Marcas == (mcEscrita | mcWhere); }
  bool IsSomenteChave() const { return Marcas == mcChave; }
  int Tag = 0;             // 1: always written by generated UPDATEs
  QString FormatoExibicao; // "##,##0.00", "#0.0000", "000000", "0.000" ...
  QString Titulo;          // column title for grids (the name when empty)

  // Values of the current record (the edit buffer while inserting or editing).
  QVariant Valor() const;
  bool IsNulo() const;
  void doAtribui(const QVariant &aValor);
  void doLimpaValor() { doAtribui(QVariant()); }
  QString AsString() const;
  int AsInteger() const;
  qlonglong AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  QDate AsDate() const;
  QDateTime AsDateTime() const;
  QByteArray AsBytes() const;
  // Value when the row was loaded (or last confirmed); null for an appended row.
  QVariant ValorAntigo() const;
  // Value assigned during the pending change; invalid when the field was not assigned.
  QVariant ValorNovo() const;
  bool IsModificado() const;
  // The current value shown with FormatoExibicao.
  QString TextoExibicao() const;

private:
  friend class TTabelaMemoria;
  TCampo(TTabelaMemoria *aTabela, const QString &aNome, QMetaType::Type aTipo, int aTamanho,
         int aIndice)
      : fTabela(aTabela), fNome(aNome), fTipo(aTipo), fTamanho(aTamanho), fIndice(aIndice) {}
  TTabelaMemoria *fTabela;
  QString fNome;
  QMetaType::Type fTipo;
  int fTamanho;
  int fIndice;
};

// Read access to one row, for filters.
class TRegistroMemoria {
public:
  TRegistroMemoria(const TTabelaMemoria &aTabela, int aLinha) : fTabela(aTabela), fLinha(aLinha) {}
  QVariant Valor(const QString &aCampo) const;

private:
  const TTabelaMemoria &fTabela;
  int fLinha;
};

class TTabelaMemoria : public QObject {
  Q_OBJECT
public:
  using TFiltro = std::function<bool(const TRegistroMemoria &)>;

  explicit TTabelaMemoria(QObject *aParent = nullptr);
  ~TTabelaMemoria() override;

  // Structure.
  TCampo *doAdicionaCampo(const QString &aNome, QMetaType::Type aTipo, int aTamanho = 0);
  void doLimpaEstrutura(); // fields and rows
  int QtdeCampos() const { return int(fCampos.size()); }
  TCampo *Campo(int aIndice) const { return fCampos.at(size_t(aIndice)).get(); }
  // Lookup ignores letter case (PostgreSQL answers in lower case). FieldByName raises
  // "Campo X não encontrado !" when the field is missing; FindField returns null.
  TCampo *FieldByName(const QString &aNome) const;
  TCampo *FindField(const QString &aNome) const;

  // Data and cursor (over the visible rows: filtered and sorted).
  void doLimpa(); // all rows, structure kept
  int RecordCount() const { return int(fVisiveis.size()); }
  int QtdeTotalLinhas() const { return int(fLinhas.size()); }
  bool IsVazia() const { return fVisiveis.empty(); }
  int RecNo() const { return fCursor; } // 0-based, -1 when empty
  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return fEof; }
  bool Bof() const { return fBof; }
  void doPosiciona(int aLinhaVisivel);

  TEstadoTabela Estado() const { return fEstado; }
  bool IsInserindo() const { return fEstado == TEstadoTabela::etInsert; }
  bool IsEditando() const { return fEstado == TEstadoTabela::etEdit; }
  void Append();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  // Appends a full row in one go (used by the copy from a query): no state change.
  void doAdicionaLinha(const QVector<QVariant> &aValores);
  // The same, taking the values over (bulk loads: no copy of the row).
  void doAdicionaLinha(QVector<QVariant> &&aValores);

  // Positions on the first visible row whose fields (names separated by ";") equal the
  // values. aSemCaixa ignores letter case, aParcial accepts a text that starts with the value.
  bool Locate(const QString &aCampos, const QVariantList &aValores, bool aSemCaixa = false,
              bool aParcial = false);
  void doFiltra(const TFiltro &aFiltro);
  void doRemoveFiltro() { doFiltra(TFiltro()); }
  bool IsFiltrada() const { return bool(fFiltro); }
  // Sorts by the fields named (separated by ";"); an empty text restores the load order.
  void doOrdena(const QString &aCampos, bool aDescendente = false);
  // Puts the loaded rows themselves in the ascending order of a text field, compared by
  // code point with nulls first (the order a binary collation gives), keeping the load
  // order between equal values; that becomes the load order. For a large result that the
  // database would sort slowly. Browse state only.
  void doOrdenaLinhasPorTexto(const QString &aCampo);
  // Sum, maximum, count or average of the non-null values of a field over the visible
  // rows; null when no value takes part (count then gives 0).
  QVariant doAgregado(const QString &aCampo, TAggregateRetorne aTipo) const;
  // The current values become the old values of every row (after a save).
  void doConfirmaAlteracoes();

  // Raw access for views: aLinha is a visible row.
  QVariant ValorLinha(int aLinha, int aCampo) const;
  void doAtribuiLinha(int aLinha, int aCampo, const QVariant &aValor);

signals:
  void EstruturaAlterada();
  void DadosAlterados();
  void LinhaAlterada(int aLinhaVisivel);
  void CursorMovido(int aLinhaVisivel);

private:
  friend class TCampo;
  friend class TRegistroMemoria;
  struct TLinha {
    QVector<QVariant> Atual;
    QVector<QVariant> Original;
    QBitArray Atribuido; // fields assigned since the row was loaded or confirmed
  };
  const QVector<QVariant> *LinhaCorrente() const;
  int IndiceReal() const; // row index of the cursor, -1 when empty
  void doRecalculaVisiveis(int aManterLinhaReal = -1);
  void doExigeBrowse(const char *aOperacao) const;
  void doDefineCursor(int aCursor);

  std::vector<std::unique_ptr<TCampo>> fCampos;
  std::vector<TLinha> fLinhas;
  std::vector<int> fVisiveis;
  int fCursor = -1;
  bool fEof = true;
  bool fBof = true;
  TEstadoTabela fEstado = TEstadoTabela::etBrowse;
  TLinha fBuffer;
  TFiltro fFiltro;
  QStringList fOrdem;
  bool fOrdemDescendente = false;
};

// Qt item model over a table: one column per field (title or name), display text in the
// field's format, edits go through Edit/Post of the table.
class TModeloTabela : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit TModeloTabela(TTabelaMemoria *aTabela, QObject *aParent = nullptr);
  int rowCount(const QModelIndex &aPai = QModelIndex()) const override;
  int columnCount(const QModelIndex &aPai = QModelIndex()) const override;
  QVariant data(const QModelIndex &aIndice, int aPapel = Qt::DisplayRole) const override;
  bool setData(const QModelIndex &aIndice, const QVariant &aValor,
               int aPapel = Qt::EditRole) override;
  QVariant headerData(int aSecao, Qt::Orientation aOrientacao,
                      int aPapel = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &aIndice) const override;
  TTabelaMemoria *Tabela() const { return fTabela; }

private:
  TTabelaMemoria *fTabela;
};

// Delphi-style display format of a number: "#"/"0" digits, "," thousands, "." decimals;
// shown with Brazilian separators (1.234,56).
QString doFormataNumero(double aValor, const QString &aFormato);
