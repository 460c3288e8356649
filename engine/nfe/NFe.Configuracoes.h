// The engine's one configuration, read by the SEFAZ client and the invoice list alike: the
// general options (writer, rule validator, digest check, request/answer files), the folder tree
// of the document files, the web-service identity and transport, and the certificate checks.
// A plain value object: the program fills it from the emitter (NF-e configuration) and the
// engine reads it.
#pragma once

#include "engine/model/NFe.Classes.h"
#include "engine/ssl/DFeSSL.Tipos.h"
#include "engine/xml/NFe.XmlWriter.h"

#include <QDate>
#include <QString>

class TDFeSSL;

struct TConfGeral {
  int ModeloDF = 55;
  double VersaoDF = 4.00;
  TpcnTipoEmissao FormaEmissao = teNormal; // SVC-AN / SVC-RS pick the contingency authorizer
  bool ExibirErroSchema = true;
  bool ValidarDigest = true;          // compare the protocol's digVal with the document's
  bool Salvar = false;                // save DadosMsg / RetWS files
  bool AtualizarXMLCancelado = false; // a consultation may replace a cancelled document's XML
  // Writer options
  QString FormatoAlerta = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
  bool RetirarAcentos = true;
  bool RetirarEspacos = true;
  bool IdentarXML = false;
  bool CamposFatObrigatorios = true;
  TForcarGeracaoTag ForcarGerarTagRejeicao938 = fgtNunca;
  TForcarGeracaoTag ForcarGerarTagRejeicao906 = fgtNunca;
  QString QuebraDeLinha = QStringLiteral("|");
  bool NormatizarMunicipios = false;
  QString PathArquivoMunicipios;
  TFusoHorario FusoHorario;
  // Technical contact's CSRT (hashCSRT)
  int IdCSRT = 0;
  QString CSRT;
};

struct TConfWebServices {
  QString UF() const { return fUF; }
  int UFCodigo() const { return fUFCodigo; }
  // Sets the state by its initials (and its IBGE code); unknown initials raise.
  void SetUF(const QString &aUF);
  TpcnTipoAmbiente Ambiente = taHomologacao;
  // The layout code of Ambiente: 1 production, 2 homologation.
  int CodigoAmbiente() const { return Ambiente == taProducao ? 1 : 2; }
  int TimeOut = 5000;
  int Tentativas = 5;
  int IntervaloTentativas = 1000;
  int AguardarConsultaRet = 0;
  bool AjustaAguardaConsultaRet = false;
  bool Salvar = false; // save the SOAP envelopes too
  QString ProxyHost, ProxyPort, ProxyUser, ProxyPass;
  TSSLType SSLType = TSSLType::LT_TLSv1_2;
  QString ResourceName = QStringLiteral("OvraNFeServicos");
  QString ArquivoCAExtra; // extra trusted CA (PEM) for the server certificate

private:
  QString fUF = QStringLiteral("SP");
  int fUFCodigo = 35;
};

struct TConfCertificados {
  bool VerificarValidade = true;
};

class TConfArquivos {
public:
  bool Salvar = true;
  bool SalvarEvento = true;
  bool SalvarApenasNFeProcessadas = false;
  QString PathNFe, PathInu, PathEvento;
  QString PathSalvar;  // empty: "Docs" under the program folder
  QString PathSchemas; // empty: "Schemas" under the program folder
  QString IniServicos; // endpoint table; empty: program folder + ResourceName + ".ini"
  bool SepararPorCNPJ = true;
  bool SepararPorIE = false;
  bool SepararPorModelo = true;
  bool SepararPorAno = false;
  bool AdicionarLiteral = true;
  bool EmissaoPathNFe = true; // date the document folder by dEmi instead of today
  // Folder of the running program; empty: the application's folder.
  QString PastaPrograma;
  QString GetPastaPrograma() const;
  // Folder of the shipped read-only resources (icp-brasil ...) when they are not in the
  // program folder (an installed package); empty: the program folder only.
  QString PastaRecursos;

  bool SepararPorMes() const { return fSepararPorMes; }
  bool SepararPorDia() const { return fSepararPorDia; }
  // A day level only makes sense inside a month level.
  void SetSepararPorMes(bool aValor);
  void SetSepararPorDia(bool aValor);

  QString GetPathSalvar() const;
  QString GetPathSchemas() const;

  // Folder rule shared by documents, events and voidings: aBase (or PathSalvar), then the
  // switched-on levels CNPJ, IE, model, date, literal; created when missing. An empty aCNPJ
  // takes the CNPJ of the certificate loaded in aSSL (when given).
  QString GetPath(const QString &aBase, const QString &aLiteral, const QString &aCNPJ,
                  const QString &aIE, const QString &aModelo, const QDate &aData,
                  TDFeSSL *aSSL = nullptr) const;

private:
  bool fSepararPorMes = true;
  bool fSepararPorDia = false;
};

struct TConfiguracoesNFe {
  TConfGeral Geral;
  TConfArquivos Arquivos;
  TConfWebServices WebServices;
  TConfCertificados Certificados;
};

// The engine's single write routine for document files: UTF-8 without byte-order mark, an
// XML declaration ensured, "<-><->" removed. aNome may carry its own folder; otherwise aPasta,
// otherwise PathSalvar. The text goes to a temporary file in the same folder, is flushed to
// the disk and read back, then renamed over the name, so a failed write leaves the old file
// whole. An accepted proof already under the name (IsComprovanteAceito) is never replaced:
// another text goes to "<name>-2.xml", "-3" ... and that path is returned. Raises "Nome de
// arquivo não informado" or "Erro ao salvar.\r\n" + why (naming the file and the free space).
QString GravarArquivoXML(const TConfArquivos &aConf, const QString &aNome, const QString &aConteudo,
                         const QString &aPasta = QString());

// An authorized nfeProc (100, 150), a registered procEventoNFe (135, 136, 155) or an accepted
// procInutNFe (102): files that only the user may replace or remove.
bool IsComprovanteAceito(const QString &aTexto);
