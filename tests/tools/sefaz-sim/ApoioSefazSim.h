// Test support around the SEFAZ stand-in: a throw-away PKI (CA, server and client
// certificates, an expired client certificate), the stand-in process itself, a plain libcurl
// client with a client certificate, an XML-DSig signer written directly over xmlsec, and test
// NF-e documents derived from a real signed sample. Shared by the stand-in's tests and the
// web-service client's tests.
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

struct TCertificadosTeste {
  QString Pasta;
  QString Ca; // PEM of the CA that issued everything below
  QString Servidor, ServidorChave;
  QString Cliente, ClienteChave; // PEM
  QString ClienteP12;            // PKCS#12 of the client, password Senha
  QString VencidoP12;            // PKCS#12 of a client certificate that expired yesterday
  QString Vencido, VencidoChave;
  QString Senha = QStringLiteral("senha-teste");
  std::string Cnpj = "03645616000108";
};

// Creates the PKI in aPasta; the client certificate names the CNPJ as ICP-Brasil does.
TCertificadosTeste GerarCertificados(const QString &aPasta);

struct TRespostaTeste {
  int CodigoCurl = 0;
  long StatusHttp = 0;
  std::string Corpo;
  std::string Erro;
};

class TSimuladorTeste {
public:
  TSimuladorTeste();
  ~TSimuladorTeste();
  // Starts the stand-in on an ephemeral port; false (with Falha()) when it did not start.
  bool Iniciar(const QString &aEstado = QString());
  void Parar();
  QString Falha() const { return fFalha; }
  const TCertificadosTeste &Certificados() const { return fCerts; }
  QString Pasta() const { return fPasta.path(); }
  QString Servicos() const { return fServicos; }
  int Porta() const { return fPorta; }
  std::string Url(const std::string &aAutorizador, const std::string &aAmbiente,
                  const std::string &aServico) const;
  // GET /controle?aConsulta; returns the body.
  std::string Controle(const std::string &aConsulta) const;
  // Number of requests the stand-in received for a service key (from "contagem").
  int Contagem(const std::string &aServico) const;
  TRespostaTeste Post(const std::string &aUrl, const std::string &aCorpo, long aTimeoutMs = 10000,
                      bool aComCertificado = true) const;

private:
  QTemporaryDir fPasta;
  TCertificadosTeste fCerts;
  std::unique_ptr<QProcess> fProcesso;
  QString fServicos;
  QString fFalha;
  int fPorta = 0;
};

// SOAP 1.2 envelope around aMensagem for the WSDL service name (e.g. "NFeAutorizacao4").
std::string EnvelopeSoap(const std::string &aWsdl, const std::string &aMensagem);

// Signs the element aAssinado (by its Id) that is a child of the first element named aPai of
// aXml, with an enveloped RSA-SHA1 signature appended to aPai; returns the whole text.
std::string AssinarXml(const std::string &aXml, const std::string &aPai,
                       const std::string &aAssinado, const QString &aChavePem,
                       const QString &aCertPem);

// Access key check digit (modulo 11) of the first 43 digits.
int DigitoChave(const std::string &a43);

// A signed NF-e (without XML declaration) from the homologation sample of SP, with the
// given number and random code; its key in *aChave. aAssinar false leaves it unsigned.
std::string NFeTeste(const TCertificadosTeste &aCerts, int aNumero, int aCodigo,
                     std::string *aChave, int aSerie = 1, bool aAssinar = true);

// Runs xmlsec1 on a file: true when the signature of the element named aElementoId verifies
// with a certificate issued by aCaPem; the tool's output in *aSaida.
bool IsAssinaturaValidaXmlsec1(const QString &aArquivo, const QString &aElementoId,
                               const QString &aCaPem, QString *aSaida = nullptr);

// Content of the first element with local name aNome in aXml ("" when absent).
std::string ValorTag(const std::string &aXml, const std::string &aNome);

// Validates the first element named aRaiz of aXml (isolated as its own document) against the
// schema file of the shipped package; returns "" or the errors.
std::string ErrosEsquema(const std::string &aXml, const std::string &aRaiz,
                         const std::string &aArquivoXsd);
