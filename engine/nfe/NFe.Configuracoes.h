// Configuration of the engine read by the invoice list and its files: the general options
// passed to the XML writer and the rule validator, the web-service identity the rules compare
// against, and the folder tree of the document files. A plain value object: the program fills
// it from the emitter (NF-e configuration) and the engine reads it.
#pragma once

#include "engine/model/NFe.Classes.h"
#include "engine/xml/NFe.XmlWriter.h"

#include <QDate>
#include <QString>

class TDFeSSL;

struct TNFeConfGeral {
  int ModeloDF = 55;
  double VersaoDF = 4.00;
  TpcnTipoEmissao FormaEmissao = teNormal;
  bool ExibirErroSchema = true;
  // Writer options
  QString FormatoAlerta = QStringLiteral("TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.");
  bool RetirarAcentos = true;
  bool RetirarEspacos = true;
  bool IdentarXML = false;
  bool CamposFatObrigatorios = true;
  TForcarGeracaoTag ForcarGerarTagRejeicao938 = fgtNunca;
  TForcarGeracaoTag ForcarGerarTagRejeicao906 = fgtNunca;
  QString QuebraDeLinha = QStringLiteral(";");
  bool NormatizarMunicipios = false;
  QString PathArquivoMunicipios;
  TFusoHorario FusoHorario;
  // Technical contact's CSRT (hashCSRT)
  int IdCSRT = 0;
  QString CSRT;
};

struct TNFeConfWebServices {
  TpcnTipoAmbiente Ambiente = taHomologacao;
  QString UF = QStringLiteral("SP");
  int UFCodigo = 35;
};

class TNFeConfArquivos {
public:
  bool Salvar = true;
  bool SalvarApenasNFeProcessadas = false;
  QString PathNFe, PathInu, PathEvento;
  QString PathSalvar;  // empty: "Docs" under the program folder
  QString PathSchemas; // empty: "Schemas" under the program folder
  bool SepararPorCNPJ = true;
  bool SepararPorIE = false;
  bool SepararPorModelo = true;
  bool SepararPorAno = false;
  bool AdicionarLiteral = true;
  bool EmissaoPathNFe = true; // date the document folder by dEmi instead of today
  // Folder of the running program; empty: the application's folder.
  QString PastaPrograma;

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

struct TNFeConfiguracoes {
  TNFeConfGeral Geral;
  TNFeConfWebServices WebServices;
  TNFeConfArquivos Arquivos;
};

// The engine's single write routine for document files: UTF-8 without byte-order mark, an
// XML declaration ensured, "<-><->" removed. aNome may carry its own folder; otherwise aPasta,
// otherwise PathSalvar. Raises "Nome de arquivo não informado" or "Erro ao salvar.\r\n" + why.
QString GravarArquivoXML(const TNFeConfArquivos &aConf, const QString &aNome,
                         const QString &aConteudo, const QString &aPasta = QString());
