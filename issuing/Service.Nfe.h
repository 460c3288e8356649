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
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QVariantMap>

class TTabelaMemoria;

// TStatusNfe (core/Helper.Constantes.h): ordinals are what the workflows switch on.

// Letter -> status (upper-cased first); anything else is tnfNone.
TStatusNfe StatusNfeDaLetra(const QString &aLetra);
QString LetraDoStatusNfe(TStatusNfe aStatus);
// "DIGITAÇÃO", "AUTORIZADA", ... as the invoice list shows them; "" for tnfNone.
QString RotuloStatusNfe(TStatusNfe aStatus);

// The look-up lists of the entry form.
enum class TListaCadastroNfe {
  lcNaturezas,       // TB_NATOPERACAO by DESCRICAO
  lcMeiosPagamento,  // CODIGO, DESCRICAO of TB_FORMA_PAGAMENTO by CODIGO
  lcMensagens,       // DESCRICAO, MENSAGEM_PADRAO of TB_MENSAGEM_ADICIONAL by DESCRICAO
  lcTransportadoras, // ID_TRANSPORTADORA, RAZAO_SOCIAL of TB_TRANSPORTADORA by id
};

class TCampo;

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

  static void doCarregaListaCadastro(TListaCadastroNfe aLista, TTabelaMemoria *aCDS);

  // The defaults of a new invoice of the emitter, as the invoice list gives its new row
  // (NUMERO excepted: the save takes it): SERIE and AMBIENTE by the emitter's environment,
  // SITUACAO "A", issue and exit time aAgora, type, purpose, payment, freight, the zeros and a
  // fresh CODIGO_NUMERICO. With a client, DESTINO_OPERACAO and CLIENTE_CONSUMIDOR_FINAL are what
  // picking it in the entry form gives; OBSERVACAO is the first default footer message.
  // The series an emitter issues under in an environment ("P" or "H"), the one the new
  // invoice and the voiding dialog propose: in production the "Série" typed for the emitter
  // (never below "Nº Série Inicial"); in homologation "Nº Série Inicial" when one was set
  // (above 0), otherwise the "Série" typed.
  static int SerieEmissor(const QString &aAmbiente, int aSerie, int aSerieInicial);
  static QVariantMap doValoresNovaNfe(int aIdEmpresa, int aIdPessoa = 0,
                                      const QDateTime &aAgora = QDateTime::currentDateTime());

  // Saves an invoice with its items in one transaction; a failure writes nothing. The header
  // is the current row of aCabecalho: inserted when aNova, else updated by its key (only the
  // changed columns, OBSERVACAO always). Item rows whose STATUS is "E" are updated by key,
  // every other row is inserted with the header's key. With aNumeroAutomatico a new header
  // takes the next number inside the transaction, and the next one again when another
  // session stored that number first. Display-only columns (NOME, EMAIL, DESCRICAO, NCM_TEMP,
  // STATUS) are never written. Returns the number stored.
  static int doGravarNfe(TTabelaMemoria *aCabecalho, TTabelaMemoria *aItens, bool aNova,
                         bool aNumeroAutomatico = false);

  // A new invoice given as column maps (header of TB_NFE, items of TB_NFE_ITEM), saved by
  // doGravarNfe. Without NUMERO the next number is taken. Unknown column names and values that
  // do not fit their column (an integer out of range or with decimals) are refused before
  // anything is written. Returns the number stored.
  static int doSalvarNovaNfe(const QJsonObject &aNfe, const QList<QJsonObject> &aItens);
  // A JSON value for an integer column: a whole number inside the column's range (NUMERO
  // 1..999999999, SERIE 0..999, else the column type's), or an error naming the column and
  // the range. Nothing out of range is ever converted.
  static qlonglong doInteiroJson(const QJsonValue &aValor, const TCampo *aCampo);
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
