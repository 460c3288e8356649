// TServiceCstCClassTrib: the IBS/CBS situation codes and tax classifications
// (TB_REF_CCLASSTRIB_IBS_CBS). Look-ups for the product register, the item entry and
// composition, and the refresh of the table from the makers' service, written as one
// upsert per record in the database's own form.
#pragma once

#include <QDateTime>
#include <QString>
#include <functional>

class TTabelaMemoria;

struct TResultadoCClasstrib {
  bool Encontrado = false;
  QString Descricao, Redacao, Nome;
};

class TServiceCstCClassTrib {
public:
  // Days after which the start-up refreshes the table.
  static constexpr int DIAS_VALIDADE = 30;

  // The placeholder of a LIKE pattern: Firebird types a parameter after the column it is
  // compared with, so a pattern longer than a short column is cast to a wide text first.
  static QString ParametroLike(const QString &aNome);

  // Every row (whatever its document indicators), for a non-empty term only those whose
  // CST, classification or upper-cased descriptions/legal text contain it.
  static void doConsultar(const QString &aTermo, TTabelaMemoria *aTabela);
  // Rows usable in the NF-e (IND_NFE = 1) matching every non-empty filter.
  static void doConsultaFull(const QString &aCst, const QString &aDescricaoCst,
                             TTabelaMemoria *aTabela, const QString &aNomeCClasstrib,
                             const QString &aCClasstrib);
  // The rule row of one classification.
  static void doConsultarCClasstrib(const QString &aCClasstrib, TTabelaMemoria *aTabela);
  static TResultadoCClasstrib ProcurarCClasstrib(const QString &aCst, const QString &aCClasstrib);
  static QString ProcurarDescricaoCST(const QString &aCst);
  // True when the table is empty or its update stamp is 30 or more whole days old.
  static bool PodeAtualizar(const QDateTime &aAgora = QDateTime::currentDateTime());

  // The upsert of one record in the connection's dialect.
  static QString doSqlUpsert();
  // Writes every record of a service answer ({"result": [...]}); returns the records
  // written. A failing record stops with "ERRO - CCLASSTRIB: " + its code + CR LF + the
  // error; the ones before stay written.
  static int doAtualizaTabela(const QByteArray &aCorpo,
                              const QDateTime &aAgora = QDateTime::currentDateTime());
  // GET <makers' service>/tributacao/cclasstrib: the body, raising "Requisição retornou
  // vazia " for another status or an empty body.
  static QByteArray doBaixarDados();
  // Manual and start-up update: the internet check, the download and the table update.
  // aEtapa receives the wait texts. Returns the records written.
  static int doAtualizarDoServico(const std::function<void(const QString &)> &aEtapa = {});
};
