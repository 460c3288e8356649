// Invoice records: the header table TB_NFE and the item table TB_NFE_ITEM, the status letter
// of an invoice (TStatusNfe) and the two record services. Every operation builds its statement
// through the query layer on dmDados()->fConexao and, unless an argument names the emitter,
// works on the current emitter (dmDados()->fIdEmpresaEmissora).
#pragma once

#include "core/Helper.Constantes.h"
#include "db/Conexao.Interfaces.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

class TTabelaMemoria;

// TStatusNfe (core/Helper.Constantes.h): ordinals are what the workflows switch on.

// Letter -> status (upper-cased first); anything else is tnfNone.
TStatusNfe StatusNfeDaLetra(const QString &aLetra);
QString LetraDoStatusNfe(TStatusNfe aStatus);
// "DIGITAÇÃO", "AUTORIZADA", ... as the invoice list shows them; "" for tnfNone.
QString RotuloStatusNfe(TStatusNfe aStatus);

class TServiceNfe {
public:
  // COALESCE(MAX(NUMERO), 0) + 1 of the series and ambiente, raised to the emitter's
  // NUMERO_NOTA when that is larger.
  static int doGeraNumeroNfe(int aIdEmpresa, int aSerie, const QString &aAmbiente,
                             iConexaoPtr aConexao = nullptr);
  static void doConsultarNfe(int aNumero, int aSerie, const QString &aAmbiente,
                             TTabelaMemoria *aCDS);
  // Header (with NATUREZA_OPERACAO), client, carrier and items joined with products.
  static void doCarregaDataSetNotaFiscal(int aNumero, int aSerie, const QString &aAmbiente,
                                         int aIdCliente, const QList<TTabelaMemoria *> &aCDS);
  static void doCapturaXMLNFePorChave(const QString &aChave, TTabelaMemoria *aCDS);
  static void doCapturaXMLNFePorNumero(int aNumero, int aSerie, TTabelaMemoria *aCDS,
                                       const QString &aAmbiente);
  static QString doRetornaXMLNFePorChave(const QString &aChave);
  static void doGravaXMLNFe(int aNumero, int aSerie, const QString &aXML, const QString &aStatus,
                            const QString &aAmbiente);
  static void doGravarStatus(const QString &aStatus, int aNumero, const QString &aXMotivo,
                             int aCStat, const QString &aXML, const QDateTime &aDhRecbto,
                             const QString &aProtocolo, const QString &aChave,
                             const QString &aAmbiente, int aSerie);
  // Stores the access key, its numeric code and the signed XML before the document is sent,
  // so that an answer lost on the way can be recovered by asking SEFAZ about that key.
  static void doGravaChaveEnvio(int aNumero, int aSerie, const QString &aAmbiente,
                                const QString &aChave, int aCodigoNumerico, const QString &aXML);
  static void doGravaCancelamento(int aNumero, int aSerie, const QString &aAmbiente);
  static void doGravaAjusteNFe(const QString &aStatus, const QString &aChaveAtual, int aCStat,
                               const QString &aXML, const QString &aChaveNova);
  static int doClonarNFe(int aNumero, int aSerie, const QString &aAmbiente);
  static void doExcluir(int aNumero, int aSerie, const QString &aAmbiente, int aIdEmpresa);
  static void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS, int aLimite = 100);
  static void doConsultarNfeStatusPeriodo(const QString &aStatus, TTabelaMemoria *aCDS,
                                          const QDate &aInicio, const QDate &aFim);
  static int doQtdeNfeAutorizada();
  static int doQtdeNfeCancelada();
  static int doQtdeNfeEmDigitacao();
  static int doQtdeNfeProcessada(int aIdEmpresa);

  // Saves a new invoice (header + items) in one transaction. A header without NUMERO takes
  // the next number inside the transaction; when another session stored that number first
  // the save is retried with the following one. Values are stored as given; unknown column
  // names are refused. Returns the number stored.
  static int doSalvarNovaNfe(const QJsonObject &aNfe, const QList<QJsonObject> &aItens);
};

class TServiceNfeItem {
public:
  static void doConsultarItemNfe(int aNumero, int aSerie, TTabelaMemoria *aCDS,
                                 const QString &aAmbiente, int aIdEmpresa);
  static void doExcluir(int aNumero, int aSerie, const QString &aAmbiente, int aItem,
                        int aIdEmpresa);
  static void doExcluirItensNFe(int aNumero, int aSerie, const QString &aAmbiente,
                                int aIdEmpresa);
};

// A fresh pseudo-random numeric code of the access key, 0 .. 99 999 998.
int NovoCodigoNumerico();
