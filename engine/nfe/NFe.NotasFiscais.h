// The engine's invoice list: each NotaFiscal owns its document (TNFe) and keeps the XML it
// last generated or loaded; the list generates, signs (after the CNPJ ownership check),
// validates against the schemas, verifies signatures, runs the business rules, loads files
// (bare NFe, nfeProc, the legacy procNFe, several documents in one text) and writes them into
// the engine's folder tree. It relies on the writer and reader (engine/xml), the security hub
// (engine/ssl) and the rule validator (engine/regras), all bound to one configuration.
#pragma once

#include "engine/model/NFe.Classes.h"
#include "engine/nfe/NFe.Configuracoes.h"
#include "engine/nfe/NFe.Impressao.h"
#include "engine/nfe/NFe.Mail.h"

#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TDFeSSL;
class TNotasFiscais;
struct _xmlDoc;

class NotaFiscal {
public:
  explicit NotaFiscal(TNotasFiscais &aOwner);
  NotaFiscal(const NotaFiscal &) = delete;
  NotaFiscal &operator=(const NotaFiscal &) = delete;
  ~NotaFiscal();

  TNFe &NFe() { return fNFe; }
  const TNFe &NFe() const { return fNFe; }

  QString XMLOriginal() const { return fXMLOriginal; }
  // Always kept with a UTF-8 declaration; XMLAssinado follows when the text is signed.
  void SetXMLOriginal(const QString &aXML);
  QString XMLAssinado() const { return fXMLAssinado; }
  QString NomeArq;
  QString Alertas;
  QString ErroValidacao;
  QString ErroValidacaoCompleto;
  QString ErroRegrasdeNegocios;

  int cStat() const { return fNFe.ProcNFe.cStat; }
  QString Msg() const { return fNFe.ProcNFe.xMotivo; }
  QString NumID() const;
  bool Confirmada() const { return cStat() == 100 || cStat() == 150; }
  bool Processada() const { return Confirmada(); }
  bool Cancelada() const;

  QString GerarXML();
  void Assinar();
  void Validar();
  bool VerificarAssinatura();
  bool ValidarRegrasdeNegocios();
  bool LerXML(const QString &aXML);
  bool GravarXML(const QString &aNomeArquivo = QString(), const QString &aPathArquivo = QString());
  bool GravarStream(QIODevice &aStream);
  QString CalcularNomeArquivoCompleto(const QString &aNomeArquivo = QString(),
                                      const QString &aPathArquivo = QString());

  // Print (or preview) / export as PDF this document's DANFE; into aStream, the PDF bytes
  // without a file. Without a print component: "Componente DA" + model name + " não associado.".
  void Imprimir();
  void ImprimirPDF();
  void ImprimirPDF(QIODevice &aStream);
  // Mails this document through the list's mail component ("Componente OvraMail não
  // associado" without one): the XML from memory as NumID + "-nfe.xml" and, with aEnviaPDF,
  // its DANFE as NumID + "-nfe.pdf" made in memory (no file left behind), then aAnexos.
  void EnviarEmail(const QString &aPara, const QString &aAssunto, const QString &aMensagem,
                   bool aEnviaPDF = true, const QStringList &aCC = {},
                   const QList<TAnexoEmail> &aAnexos = {}, const QString &aResponderPara = {},
                   const QStringList &aCCO = {});

private:
  iOvraNFeDANFE &DANFEDoModelo();
  QString CalcularNomeArquivo() const;
  QString CalcularPathArquivo();
  // Runs the writer; with aSerializar the text becomes XMLOriginal, otherwise the writer's
  // tree is returned and XMLOriginal is left as it was.
  std::shared_ptr<_xmlDoc> doGerar(bool aSerializar);
  void doGuardarArvore(std::shared_ptr<_xmlDoc> aArvore);
  void doSoltarArvore();

  TNotasFiscais &fOwner;
  TNFe fNFe;
  QString fXMLOriginal;
  QString fXMLAssinado;
  // The signer's tree of fXMLAssinado, for the schema check that follows the signing; dropped
  // as soon as the text changes or the check has run.
  std::shared_ptr<_xmlDoc> fArvore;
};

class TNotasFiscais {
public:
  TNotasFiscais(TConfiguracoesNFe &aConfiguracoes, TDFeSSL &aSSL);
  TNotasFiscais(const TNotasFiscais &) = delete;
  TNotasFiscais &operator=(const TNotasFiscais &) = delete;

  TConfiguracoesNFe &Configuracoes() { return fConfiguracoes; }
  TDFeSSL &SSL() { return fSSL; }
  // Engine log; a handler may mark a failure handled so that the write routine goes on.
  std::function<void(const QString &aMensagem, bool &aTratado)> OnGerarLog;

  NotaFiscal &Add();
  NotaFiscal &Insert(int aIndice);
  NotaFiscal &Items(int aIndice) { return *fItens.at(static_cast<size_t>(aIndice)); }
  const NotaFiscal &Items(int aIndice) const { return *fItens.at(static_cast<size_t>(aIndice)); }
  NotaFiscal &operator[](int aIndice) { return Items(aIndice); }
  const NotaFiscal &operator[](int aIndice) const { return Items(aIndice); }
  int Count() const { return static_cast<int>(fItens.size()); }
  void Clear() { fItens.clear(); }
  ~TNotasFiscais();

  void GerarNFe();
  void Assinar();
  void Validar();
  bool VerificarAssinatura(QString &aErros);
  bool ValidarRegrasdeNegocios(QString &aErros);

  bool LoadFromFile(const QString &aCaminhoArquivo, bool aGerarNFe = false);
  bool LoadFromString(const QString &aXML, bool aGerarNFe = false);
  bool LoadFromStream(QIODevice &aStream, bool aGerarNFe = false);
  bool GravarXML(const QString &aPathNomeArquivo = QString());

  // The print component of the engine that owns the list (its DANFE link); the list keeps no
  // copy of it, so linking or unlinking the component in the engine is seen here at once.
  std::function<iOvraNFeDANFE *()> DANFE;
  // Print (or preview) / export as PDF the DANFE of every loaded document.
  void Imprimir();
  void ImprimirPDF();
  void ImprimirPDF(QIODevice &aStream);

  // The mail component of the engine that owns the list (none: null).
  std::function<TOvraMail *()> Mail;

  // The write routine of the engine with its logging rule (see GravarArquivoXML).
  QString GravarArquivo(const QString &aNome, const QString &aConteudo,
                        const QString &aPasta = QString());

private:
  int doCarregar(const QString &aTexto, bool aGerarNFe);

  friend class NotaFiscal;

  TConfiguracoesNFe &fConfiguracoes;
  TDFeSSL &fSSL;
  std::vector<std::unique_ptr<NotaFiscal>> fItens;
  // At most one item keeps its signed tree (a 50-item tree takes about a megabyte): signing
  // a batch item by item does not pile them up.
  NotaFiscal *fComArvore = nullptr;
};
