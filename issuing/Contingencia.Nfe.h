// SVC contingency of an emitter: whether its new invoices go to the state's own authorizer
// (tpEmis 1) or to the virtual contingency authorizer that serves the state (SVC-AN, tpEmis 6;
// SVC-RS, tpEmis 7), since when and why. The state is a row of TB_CONTINGENCIA per emitter, so
// every operator and every process on the database sees the same one.
//
// Also here: what counts as the state's authorizer being unavailable (connections refused, a
// number of consecutive time-outs, HTTP 5xx, cStat 108/109), and the settings of the switch
// (section "PARAMETROS" of the settings file).
#pragma once

#include "engine/model/NFe.Tipos.h"

#include <QDateTime>
#include <QString>

struct TEstadoContingencia {
  QString Modalidade; // "SVC-AN" or "SVC-RS"; empty: normal emission
  QDateTime Entrada;
  QString Justificativa;
  QString Origem; // "OPERADOR" or "AUTOMATICA"
  int FalhasSeguidas = 0;
  QDateTime UltimaVerificacao;
  QDateTime Saida; // the last return to normal emission

  bool IsAtiva() const { return !Modalidade.isEmpty(); }
  // teSVCAN, teSVCRS, or teNormal when not in contingency.
  TpcnTipoEmissao FormaEmissao() const;
  // "CONTINGÊNCIA SVC-AN desde 18/12/2026 09:15" or "EMISSÃO NORMAL".
  QString Texto() const;
};

// How a failed call to the state's authorizer is read.
enum class TFalhaAutorizador {
  faNenhuma,       // an answer of the authority, or a failure that says nothing of its service
  faRecusa,        // connection refused, name not resolved, connection closed without answer
  faTempoEsgotado, // no answer within the time-out
  faHttp5xx,       // the server answered with HTTP 5xx
  faParalisado     // cStat 108 or 109: the service is stopped
};

class TContingenciaNfe {
public:
  // xJust when the settings give none (or one under 15 characters).
  static QString JustificativaPadrao() { return QStringLiteral("SEFAZ de origem indisponivel"); }

  // Settings: "CONTINGENCIA_AUTOMATICA" (0/1, default 0), "CONTINGENCIA_TIMEOUTS" (consecutive
  // time-outs that make the authorizer unavailable, default 2), "CONTINGENCIA_INTERVALO"
  // (minutes between checks of the state's service while in contingency, default 5; 0 checks
  // before every send) and "CONTINGENCIA_JUSTIFICATIVA".
  static bool IsAutomaticaConfigurada();
  static int TempoEsgotadoParaEntrar();
  static int IntervaloVerificacaoMinutos();
  static QString JustificativaConfigurada();

  // The reading of a send or status failure: the engine's message and the cStat of the answer
  // (0 when none came).
  static TFalhaAutorizador doClassificaFalha(const QString &aMensagem, int aCStat);
  // True when the failure proves that the document never reached the authority (the
  // connection was never made, or the authority answered that it does not process): it may be
  // composed again for another emission form. Anything else leaves the document in doubt.
  static bool IsNaoRecebido(const QString &aMensagem, int aCStat);
  // "SVC-AN" -> teSVCAN, "SVC-RS" -> teSVCRS, anything else teNormal.
  static TpcnTipoEmissao FormaDe(const QString &aModalidade);
  // The emission form written in an access key (position 35), teNormal when unreadable.
  static TpcnTipoEmissao FormaDaChave(const QString &aChave);

  // The state of an emitter (a normal one when it has no row).
  static TEstadoContingencia doLer(int aIdEmpresa);
  // Enters contingency unless the emitter already is in it (the first entry stands). True when
  // this call made the change.
  static bool doEntrar(int aIdEmpresa, const QString &aModalidade, const QString &aJustificativa,
                       const QString &aOrigem, const QDateTime &aEntrada = QDateTime());
  // Back to normal emission; true when the emitter was in contingency.
  static bool doSair(int aIdEmpresa);
  // One more consecutive time-out of the state's authorizer; returns the count.
  static int doSomaTempoEsgotado(int aIdEmpresa);
  static void doZeraFalhas(int aIdEmpresa);
  static void doRegistraVerificacao(int aIdEmpresa, const QDateTime &aMomento);
  // True when the state's service is to be checked now (in contingency, and the interval has
  // passed since the entry or the last check).
  static bool IsVerificacaoDevida(const TEstadoContingencia &aEstado, const QDateTime &aAgora,
                                  int aIntervaloMinutos);

  // One line in the contingency log (Log/contingencia/Log-contingencia-ddmmyyyy.txt).
  static void doLog(const QString &aTexto);

private:
  static void doGaranteLinha(int aIdEmpresa);
};
