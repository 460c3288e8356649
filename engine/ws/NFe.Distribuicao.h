// The national distribution service (NFeDistribuicaoDFe, "AN"): the documents and events that
// name a CNPJ as interested party, by NSU (distNSU: everything after the last NSU seen, consNSU:
// one NSU) or by access key (consChNFe). Each answer carries up to 50 docZip entries (gzip +
// base64) with their NSU and schema name, the last NSU of the answer and the greatest NSU the
// service holds for the CNPJ. The caller owns the pacing rules (the service answers 656 to a
// CNPJ that asks again too soon); this object only makes one call and decodes it.
#pragma once

#include "engine/ws/OvraNFe.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct TDocDistribuicao {
  qint64 NSU = 0;
  QString Schema; // "resNFe_v1.01.xsd", "procNFe_v4.00.xsd", "resEvento_1.01.xsd" ...
  QString Xml;    // the decoded document, as the service compressed it
  // The schema's root name without version ("resNFe", "procNFe", "resEvento", "procEventoNFe").
  QString Tipo() const;
};

// Base64 + gzip of one docZip; raises EOvraNFeException when it is neither, or when the decoded
// document passes aLimite bytes (a compressed bomb is refused before it fills memory).
QString DescompactarDocZip(const QByteArray &aBase64, qsizetype aLimite = 8 * 1024 * 1024);
// The other way round (gzip, then base64): the stand-in's and the tests' encoding.
QByteArray CompactarDocZip(const QString &aXml);

class TNFeDistribuicaoDFe : public TWebServiceNFe {
public:
  using TWebServiceNFe::TWebServiceNFe;

  // The question: the interested party, its state, and one of ultNSU / NSU / chNFe.
  QString CNPJCPF;
  int cUFAutor = 0;
  qint64 UltNSU = -1; // distNSU when >= 0
  qint64 NSU = -1;    // consNSU when >= 0
  QString ChNFe;      // consChNFe when not empty

  // The answer (cStat 138 with documents, 137 none; 656 and others are refusals).
  qint64 UltNSURetorno = 0, MaxNSU = 0;
  QDateTime dhResp;
  QList<TDocDistribuicao> Documentos;

protected:
  QString NomeClasse() const override { return QStringLiteral("TNFeDistribuicaoDFe"); }
  QString NomeServico() const override { return QStringLiteral("NFeDistribuicaoDFe"); }
  QString ServicoWsdl() const override { return QStringLiteral("NFeDistribuicaoDFe"); }
  QString Operacao() const override { return QStringLiteral("nfeDistDFeInteresse"); }
  QString EsquemaMensagem() const override { return QStringLiteral("distDFeInt"); }
  double VersaoPadrao() const override { return 1.01; }
  TStatusOvraNFe StatusServico() const override { return TStatusOvraNFe::stDistDFeInt; }
  QString ChaveEndpoint() const override { return QStringLiteral("AN"); }
  QStringList NomesResultado() const override;
  QString CorpoSoap(const QString &aServico) const override;
  void doLimpar() override;
  void doDefinirDadosMsg() override;
  bool doTratarResposta() override;
  QString NomeArqEnvio() const override { return QStringLiteral("con-dist-dfe"); }
  QString NomeArqResposta() const override { return QStringLiteral("dist-dfe"); }
};
