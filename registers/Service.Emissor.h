// TServiceEmissor: the emitter register (TB_EMPRESA) and TServiceCrt, the tax-regime codes.
// The certificate and SMTP passwords are kept encrypted in the table ("ENC1:", see
// core/Helper.Segredo.h): every read decrypts them in memory (plain values of older databases
// read as they stand) and every write of a changed password encrypts it.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TTabelaMemoria;

// What the certificate test shows.
struct TInfoCertificado {
  QString RazaoSocial, CNPJ, NumeroSerie, Certificadora;
  QDate Validade;
  // The five lines of the "INFORMAÇÕES DO CERTIFICADO" dialog, joined by CR.
  QString Texto() const;
};

// One certificate of the tokens, as the chooser lists it.
struct TCertificadoInstalado {
  QString Serie, RazaoSocial, CNPJ;
  QDate Vencimento;
  QString Certificadora;
};

// The SMTP fields of the edit window for the test e-mail.
struct TTesteEmail {
  QString Servidor, Usuario, Senha, Porta, EmailTeste;
  bool SSL = false, TLS = false;
  QString CAExtra; // extra trusted CA (PEM file): setting PARAMETROS/SMTP_CA
};

class TServiceEmissor {
public:
  static inline const QString TABELA = QStringLiteral("TB_EMPRESA");
  static inline const QString CHAVE = QStringLiteral("ID_EMPRESA");

  static void doConsultar(const QString &aTermo, TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static void doCarregaEmissor(int aId, TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static void doCarregarEmissores(TTabelaMemoria *aCDS, const QString &aStatus = QString(),
                                  iConexaoPtr aConexao = nullptr);
  static void doCarregaCampos(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static bool CnpjNesseEnderecoJaExiste(const QString &aCnpj, const QString &aStatus, int aId,
                                        const QString &aEndereco, iConexaoPtr aConexao = nullptr);
  static bool doCNPJJaExiste(const QString &aCnpj, const QString &aStatus, int aId,
                             iConexaoPtr aConexao = nullptr);
  static void doExcluir(int aId, iConexaoPtr aConexao = nullptr);
  static void doInativarEmissor(int aId, iConexaoPtr aConexao = nullptr);
  static int ToCountEmissores(const QString &aStatus = QString(), iConexaoPtr aConexao = nullptr);
  // Invoices of the emitter in 'E', 'C' or 'D'.
  static int ToCountNfeGravadas(int aId, iConexaoPtr aConexao = nullptr);
  // The id of the first emitter with EMISSOR_PADRAO = 1 (0 when none).
  static int doEmissorPadrao(iConexaoPtr aConexao = nullptr);

  // "ATIVOS: n | INATIVOS: m".
  static QString doTotalizaEmissores(iConexaoPtr aConexao = nullptr);

  // The defaults of a new row (SMTP values from the settings file).
  static void doNovoRegistro(TTabelaMemoria *aCDS);
  // The save checks, each raising its message; then the write (returns the id).
  static void doValidar(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static int doGravar(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  // The delete rule: refused while invoices exist, then the delete.
  static void doVerificaExclusao(int aId, iConexaoPtr aConexao = nullptr);
  static void doVerificaInativacao(TTabelaMemoria *aCDS);

  // Stores an A1 file's bytes, sets the type and reads its serial number with the password
  // of the row; on a failed read CERTIFICADO_NUMERO is emptied and the engine's error raised.
  static void doCarregaCertificadoA1(TTabelaMemoria *aCDS, const QByteArray &aPFX);
  static QString doLerNumeroSerieA1(const QByteArray &aPFX, const QString &aSenha);
  // The certificate of the row (A1 bytes or file, A3 serial number) as the engine reads it.
  static TInfoCertificado doTestarCertificado(TTabelaMemoria *aCDS);
  // Why a certificate does not suit the emitter of CNPJ aCnpjEmissor on aHoje (empty when it
  // does): it has expired, or its CNPJ root (the first 8 digits) is not the emitter's, which
  // the authorization would refuse later. A CPF emitter or a certificate without CNPJ skips
  // the root check, as the signing check does.
  static QString doProblemaCertificado(const TInfoCertificado &aInfo, const QString &aCnpjEmissor,
                                       const QDate &aHoje);
  // The same for the certificate of the row, read as doTestarCertificado reads it; empty when
  // the row has no certificate that can be read (the read failure is told elsewhere).
  static QString doProblemaCertificado(TTabelaMemoria *aCDS, const QDate &aHoje);

  // The PKCS#11 module of the tokens (setting PARAMETROS/MODULO_PKCS11; empty = the
  // system's module proxy).
  static QString doModuloPKCS11();
  // The certificates of the tokens that carry a CNPJ, in the store's order.
  static QList<TCertificadoInstalado> doListarCertificados(const QString &aModulo = QString());

  // "TESTAR SERVIDOR DE E-MAIL": the checks in the window's order, then the test message
  // sent at once; aProgresso receives the status texts of the send.
  static void doTestarEmail(const TTesteEmail &aTeste,
                            const std::function<void(const QString &)> &aProgresso = {});

  // Secrets at rest.
  static QStringList CamposSecretos();
  static QString doCifraSegredo(const QString &aValor);
  static QString doDecifraSegredo(const QString &aValor);
  // Decrypts the secret columns of every row in memory and confirms them as the loaded
  // values (so an unchanged password is not written again).
  static void doDecifraSegredos(TTabelaMemoria *aCDS);
};

class TServiceCrt {
public:
  static void doCarregaCrt(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
};
