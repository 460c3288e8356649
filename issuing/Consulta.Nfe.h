// The rules of the invoice list that need no window: which action a row's status allows, the
// status colours of the grid, the legal-deadline check of a cancellation, and the support
// access code (a salted hash kept in the settings file; no code is built in).
#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>

enum class TAcaoNfe {
  Editar,
  Excluir,
  Autorizar,
  Cancelar,
  Danfe,
  Email,
  Clonar,
  CartaCorrecao,        // "Enviar Carta de Correção" and "Imprimir Carta Correção"
  ConsultarNfe,         // "Consultar NF-e"
  ConsultarNfeSefaz,    // "Consultar NF-e na SEFAZ"
  ImprimirCancelamento, // "Imprimir Evento Cancelamento"
  ConsultarEventos,     // "Consultar Eventos NF-e"
  Incluir,
  StatusSefaz,
  ExportarXml,
  ValidarOnline,
  Inutilizar,
  AjusteSuporte
};

class TRegrasConsultaNfe {
public:
  // Whether aAcao is on for a row in status aLetra ("A", "E", "C", "D", "T", "P", "I", "R").
  static bool IsDisponivel(TAcaoNfe aAcao, const QString &aLetra);
  // Background and text of the status cell; invalid colours keep the grid's.
  static QColor CorFundo(const QString &aLetra);
  static QColor CorTexto(const QString &aLetra);
  // Whole hours from the authorization to aAgora; above 23 the cancellation is late.
  static qint64 HorasDesdeAutorizacao(const QDateTime &aDhRecbto, const QDateTime &aAgora);
  static bool IsPrazoCancelamentoVencido(const QDateTime &aDhRecbto, const QDateTime &aAgora);
  static QString TextoPrazoCancelamento();
};

// The support technician's access code: PARAMETROS/SUPORTE_SENHA_HASH in the settings file
// holds "salt:sha256(salt + code)" in hex. Without it no code is accepted.
class TSenhaSuporte {
public:
  static bool IsDefinida();
  static bool IsValida(const QString &aCodigo);
  // Stores a new code (fresh random salt).
  static void doDefinir(const QString &aCodigo);
  // The stored form of aCodigo with aSal (exposed for tests).
  static QString doHash(const QString &aSal, const QString &aCodigo);
};

// The adjustment of a stuck invoice by support: the status letters by position of the
// "Situação" list and the log line of each adjustment.
class TAjusteSuporteNfe {
public:
  static const QStringList &Situacoes(); // "Em Digitação", "Autorizada", ...
  static QString LetraDaSituacao(int aIndice);
  static int IndiceDaLetra(const QString &aLetra); // -1 when not in the list
  // Checks (in the window's order) and writes the adjustment with TServiceNfe; logs
  // "AJUSTE SUPORTE: NF-e n/serie: situação A -> T, cStat x -> y, chave k1 -> k2" to
  // Log/suporte. Raises EVelarix with the window's message on a failed check (the title is
  // before the first "|").
  static void doGravar(int aNumero, int aSerie, const QString &aSituacaoAtual, int aCStatAtual,
                       const QString &aChaveAtual, const QString &aCodigo, int aIndiceSituacao,
                       const QString &aCStat, const QString &aChaveNova, const QString &aXML);
};

// The online validation of an invoice: the validator page's address (setting
// PARAMETROS/VALIDADOR_NFE_URL), the invoice's XML composed and not signed, and the script the
// embedded browser runs on the page: the XML into the element "txtxml", a click on
// "btnvalidar", the page scrolled down 900 pixels.
class TValidacaoOnlineNfe {
public:
  static QString Endereco();
  static QString doXMLParaValidacao(int aNumero, int aSerie, const QString &aAmbiente,
                                    int aIdCliente);
  static QString doScriptPreenchimento(const QString &aXML);
};
