// Received NF-e of the current emitter: what the national distribution service gives for its
// CNPJ (summaries, full documents and the events about them) kept in TB_NFE_RECEBIDA and
// TB_NFE_RECEBIDA_EVENTO and as files under the documents folder by month, and the recipient's
// manifest sent to the national event service.
//
// The service refuses with 656 a CNPJ that asks again too soon, and a refusal holds for an hour.
// So the download by NSU asks nothing for one hour after an answer 137, or once the last NSU read
// equals the greatest the service holds; that time is kept in TB_NFE_RECEBIDA_NSU, so it holds
// after a restart and for every operator of the database. Queries by key are not held by it.
// Relies on TdmNFe for the engine configured from the emitter (certificate, environment).
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class TTabelaMemoria;
struct TDocDistribuicao;

struct TResultadoDownloadRecebidas {
  int Consultas = 0;  // calls to the distribution service (by NSU and by key)
  int Documentos = 0; // docZip entries stored (summaries, full documents, events)
  int Completos = 0;  // full documents fetched by key after a manifest
  bool Interrompido = false;
  bool Aguardando = false; // the one-hour guard held the NSU query back
  QDateTime Proxima;       // when the NSU query may run again
  qint64 UltNSU = 0, MaxNSU = 0;
};

struct TManifestacaoRecebida {
  QString Tipo; // "210200" ...
  int CStat = 0;
  QString XMotivo, Protocolo, Arquivo;
  QDateTime DhRegEvento;
};

class TServiceNfeRecebida {
public:
  // "ciencia", "confirmacao", "desconhecimento", "nao-realizada" -> "210210", "210200",
  // "210220", "210240"; an event code passes as it is; empty for anything else.
  static QString TipoManifestacao(const QString &aNome);
  // Portuguese name of a manifest event ("Ciência da Operação" ...), empty for other codes.
  static QString DescricaoManifestacao(const QString &aTipo);
  // Text of the situation letter: "A" Autorizada, "C" Cancelada, "D" Denegada.
  static QString DescricaoSituacao(const QString &aLetra);

  // Downloads by NSU until nothing is left (unless the guard holds), then fetches by key the
  // full documents of every manifested summary. aProgresso gets a line per call and stops the
  // loop by answering false (what was stored stays stored). Raises with the service's text on
  // a refusal (a 656 also sets the guard).
  static TResultadoDownloadRecebidas
  doBaixar(const std::function<bool(const QString &aEtapa)> &aProgresso = {});
  // consChNFe for one key; true when a document came (stored).
  static bool doBaixarPorChave(const QString &aChave,
                               TResultadoDownloadRecebidas *aResultado = nullptr);

  // Sends one manifest event (checked: known document, justification of 15 to 255 characters
  // for 210240, none after a final manifest for Ciência) and records it when registered.
  static TManifestacaoRecebida doManifestar(const QString &aChave, const QString &aTipo,
                                            const QString &aJustificativa = QString());

  // The list: supplier, key, issue date, value, situation, manifest state; aBusca matches the
  // supplier's name or CNPJ or the key; null dates leave the period open.
  static void doConsultar(TTabelaMemoria *aCDS, const QString &aBusca = QString(),
                          const QDate &aInicio = QDate(), const QDate &aFim = QDate());
  static void doConsultarEventos(const QString &aChave, TTabelaMemoria *aCDS);
  // The stored document (procNFe when complete, else the summary); empty when unknown.
  static QString XmlDocumento(const QString &aChave, bool *aCompleto = nullptr);
  // Writes the full document of aChave into aPasta ("<key>-procNFe.xml"), fetching it by key
  // first when only the summary is stored and the manifest allows it; returns the file.
  static QString doExportarXml(const QString &aChave, const QString &aPasta);
  static void doMarcarImportada(const QString &aChave);
  // Loads the last registered manifest of aChave (and the full document when stored) into the
  // engine, for its print-out (TOvraNFe::ImprimirEvento / ImprimirEventoPDF). Raises when the
  // document has no manifest.
  static void doCarregarManifestacao(const QString &aChave);

  // Stores one decoded entry of the service (tests feed it directly too).
  static void doGravarDocumento(const TDocDistribuicao &aDoc);

private:
  static QString PastaMes(const QDateTime &aEmissao);
};
