// TServiceProduto: the product register TB_PRODUTO of the current emitter. Search (with the
// joined classification texts), type-ahead for the item entry, read by id, existence checks,
// delete, the defaults of a new row, the save checks the edit window and `velarix` share,
// and the save itself (insert with the next id, or update by key).
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

class TTabelaMemoria;

// A failed reform-code check: the alert's title and text.
struct TFalhaReforma {
  QString Titulo;
  QString Mensagem;
};

class TServiceProduto {
public:
  // Display-only columns of the list (joined from the classification table).
  static const QStringList CAMPOS_EXIBICAO;
  // ICMS and substitution base determination lists (index = stored value).
  static const QStringList MODALIDADES_ICMS;
  static const QStringList MODALIDADES_ICMS_ST;

  static void doConsultar(const QString &aTermo, TTabelaMemoria *aTabela);
  static void doPesquisaAutoComplete(const QString &aTermo, TTabelaMemoria *aTabela);
  static void doConsultarPorId(int aId, TTabelaMemoria *aTabela);
  static bool IsCodigoJaExiste(const QString &aCodigo);
  static bool IsDescricaoJaExiste(const QString &aDescricao);
  static bool IsGtinJaExiste(const QString &aGtin);
  static void doExcluir(int aId);

  // The emitter of the current row of TdmDados::cdsEmissores (0 when there is none).
  static int IdEmpresaAtual();

  // Fills the defaults of the row being appended; aHoje picks the reform rates of 2026.
  static void doValoresPadrao(TTabelaMemoria *aTabela, const QDate &aHoje = QDate::currentDate());
  // The CST and classification checks of the reform page, in order; nullopt when both pass
  // (or both are empty). aDescricaoCst/aResultado receive the looked-up texts.
  static std::optional<TFalhaReforma>
  doVerificaReforma(const QString &aCst, const QString &aCClasstrib,
                    QString *aDescricaoCst = nullptr, QString *aNome = nullptr,
                    QString *aDescricao = nullptr, QString *aRedacao = nullptr);
  // The field checks of "GRAVAR" on the current row, raising the first failing message.
  static void doValidar(TTabelaMemoria *aTabela);
  // Inserts (new id, the row's ID_EMPRESA or aIdEmpresa when set) or updates by key the
  // current row (after doValidar). The three reform rates are always written on update.
  static void doGravar(TTabelaMemoria *aTabela, int aIdEmpresa = 0);
};
