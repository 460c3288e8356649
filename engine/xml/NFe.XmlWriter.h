// The NF-e writer: turns one in-memory document (TNFe) into the XML of layout 4.00 through a
// libxml2 tree. Element names, order and codes are the layout's; the writer decides
// formatting, which optional groups appear, which ICMS/IPI/PIS/COFINS/IBSCBS group a tax
// situation takes, and fills a few document fields itself (Id, cDV, cNF, "SEM GTIN", the
// homologation recipient name). Problems in the content never raise: each becomes one line
// of ListaDeAlertas() and the XML is produced anyway.
#pragma once

#include "engine/model/NFe.Classes.h"

#include <QString>
#include <QStringList>
#include <memory>

struct _xmlDoc;

enum TpcnTagAssinatura { taSempre, taNunca, taSomenteSeAssinada, taSomenteParaNaoAssinada };
enum TForcarGeracaoTag { fgtNunca, fgtSomenteProducao, fgtSomenteHomologacao, fgtSempre };

struct TNFeXmlWriterOptions {
  QString FormatoAlerta = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
  bool RetirarAcentos = true;
  bool RetirarEspacos = true;
  bool IdentarXML = false;
  QString QuebraLinha = QStringLiteral("|");
  bool SuprimirDecimais = false;
  bool SomenteValidar = false;
  QChar DecimalChar = QLatin1Char('.');
  TpcnTagAssinatura GerarTagAssinatura = taSomenteSeAssinada;
  bool CamposFatObrigatorios = true;
  TForcarGeracaoTag ForcarGerarTagRejeicao938 = fgtNunca;
  TForcarGeracaoTag ForcarGerarTagRejeicao906 = fgtNunca;
  bool AjustarTagNro = false;
  bool GerarTagIPIparaNaoTributado = true;
  bool NormatizarMunicipios = false;
  QString PathArquivoMunicipios;
  bool ValidarInscricoes = false;
  bool ValidarListaServicos = false;
};

// Where the UTC offset of dhEmi, dhSaiEnt, dhCont and dhRecbto comes from.
enum TModoFusoHorario {
  fhSistema,  // the operating system's offset at that moment
  fhTabelaUF, // by the emitter's state
  fhFixo      // a fixed text such as "-03:00"
};

struct TFusoHorario {
  TModoFusoHorario Modo = fhSistema;
  QString Fixo = QStringLiteral("-03:00");
  bool HorarioVerao = false; // per-state table only

  // "+hh:mm" / "-hh:mm" for a local date-time of a document from state acUF.
  QString Offset(const QDateTime &aLocal, int acUF) const;
  // The offset in seconds in force at aInstante for a document of state acUF.
  int Segundos(const QDateTime &aInstante, int acUF) const;
  // aInstante (any time spec; a local date-time is the machine's clock) as the same instant in
  // the chosen offset.
  QDateTime NoFuso(const QDateTime &aInstante, int acUF) const;
  // "yyyy-MM-ddThh:mm:ss" of the instant in the chosen offset followed by that offset
  // (25 characters): what every date-time sent carries.
  QString Formatar(const QDateTime &aInstante, int acUF) const;
  // A document date-time (dEmi, dSaiEnt, dhCont) for aInstante: its clock in the chosen
  // offset, which the writer sends with that offset. The document's own date-times are held
  // that way, as the reader reads them; the machine's clock goes through here first.
  TDataHora DataHora(const QDateTime &aInstante, int acUF) const;
  // The current clock in the chosen offset, as a plain date-time comparable with the
  // document's own (the business rules' "now").
  QDateTime Agora(int acUF) const;
};

// UTC offset of a state by the per-state table (AM, RR, RO, MT, MS -04:00; AC -05:00; the
// rest -03:00; one hour later in daylight saving for the states that keep it).
QString OffsetDaUF(const QString &aUF, bool aHorarioVerao);
// State initials of an IBGE state code ("" when unknown).
QString SiglaDaUF(int acUF);

class TNFeXmlWriter {
public:
  explicit TNFeXmlWriter(TNFe &aNFe);
  ~TNFeXmlWriter();
  TNFeXmlWriter(const TNFeXmlWriter &) = delete;
  TNFeXmlWriter &operator=(const TNFeXmlWriter &) = delete;

  TNFeXmlWriterOptions &Opcoes() { return fOpcoes; }
  TFusoHorario &Fuso() { return fFuso; }
  // CSRT of the technical contact: hashCSRT is written only when both are set.
  void DefinirCSRT(int aIdCSRT, const QString &aCSRT) {
    fIdCSRT = aIdCSRT;
    fCSRT = aCSRT;
  }

  // Builds the tree for the document and, when aSerializar, writes it out into Xml(). True
  // when a tree was built (false only with SomenteValidar); alerts never make it fail. A
  // serialisation failure raises.
  bool GerarXml(bool aSerializar = true);
  // The serialised document: UTF-8, no XML declaration, no self-closing tags.
  QString Xml() const { return fXml; }
  // The tree of the last generation (libxml2), for a caller that goes on working on it (the
  // signer) instead of parsing Xml() again. Indentation (IdentarXML) exists only in Xml().
  std::shared_ptr<_xmlDoc> Arvore() const { return fArvore; }
  const QStringList &ListaDeAlertas() const { return fAlertas; }

private:
  struct TImpl;
  TNFe &fNFe;
  TNFeXmlWriterOptions fOpcoes;
  TFusoHorario fFuso;
  int fIdCSRT = 0;
  QString fCSRT;
  QString fXml;
  std::shared_ptr<_xmlDoc> fArvore;
  QStringList fAlertas;
};
