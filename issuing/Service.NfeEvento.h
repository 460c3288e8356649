// Records of the accepted events of an invoice (TB_NFE_EVENTO: cancellation "CANC" and
// correction letters "CCE") and of the voided number ranges (TB_NFE_INUTILIZACAO), both on the
// current emitter.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// A forward declaration is enough here because the table appears below only as a pointer; code
// that creates or reads one needs its full header.
class TTabelaMemoria;

// Neither class has fields or instance methods, so no object carries state between calls. The
// query methods that return void take a table owned by the caller.
class TServiceNfeEvento {
public:
  // aDhRecbto and aDhEvento sit side by side with the same type, and so do several strings, so
  // swapped arguments still compile.
  static void doGravaEvento(int aNumero, int aSerie, const QString &aXML,
                            const QString &aObservacao, const QString &aXMotivo, int aCStat,
                            const QString &aProtocolo, const QDateTime &aDhRecbto,
                            const QDateTime &aDhEvento, int aSequencia,
                            const QString &aDescricao, const QString &aTipo,
                            const QString &aAmbiente);
  static int doCapturaUltimaSequencia(int aNumero, int aSerie, const QString &aAmbiente);
  static void doCapturaHistoricoCCE(int aNumero, int aSerie, TTabelaMemoria *aCDS,
                                    const QString &aAmbiente);
  static void doCapturaXMLEvento(int aNumero, int aSerie, TTabelaMemoria *aCDS,
                                 const QString &aTipo);
  static void doCapturaEventos(int aNumero, int aSerie, TTabelaMemoria *aCDS);
  static void doConsultarEventosNfe(int aNumero, int aSerie, TTabelaMemoria *aCDS,
                                    const QString &aAmbiente);
};

class TServiceNfeInutilizacao {
public:
  // The two ends of the range stand far apart, aNumInicial second and aNumFinal last, with aSerie
  // just before it. All are int, so a mix-up compiles silently.
  static void doGravarInutilizacao(int aAno, int aNumInicial, const QString &aXML,
                                   const QDateTime &aDhRecbto, const QString &aProtocolo,
                                   const QString &aJustificativa, const QString &aAmbiente,
                                   int aSerie, int aNumFinal);
  static void doConsultaInutilizacao(TTabelaMemoria *aCDS);
  static void doConsultaInutilizacaoPorData(TTabelaMemoria *aCDS, const QDate &aInicio,
                                            const QDate &aFim);
  static int doQtdeNfeInutilizacao();
};
