// TdmDados: the data service object. Holds the program's connection, the current issuing
// company and the in-memory lookup tables the windows bind to. One instance, created
// explicitly by the program's entry sequence (doCria) and reached through dmDados().
#pragma once

#include "db/Conexao.Interfaces.h"
#include "db/Tabela.Memoria.h"

#include <QObject>
#include <functional>

class TdmDados : public QObject {
  Q_OBJECT
public:
  // Creates the single instance over aConexao (not yet opened); replaces an earlier one.
  static TdmDados *doCria(const iConexaoPtr &aConexao);
  static void doLibera();
  ~TdmDados() override;

  iConexaoPtr fConexao;
  int fIdEmpresaEmissora = 0;

  TTabelaMemoria *cdsEmissores;
  TTabelaMemoria *cdsIBPT;
  TTabelaMemoria *cdsUnidade;
  TTabelaMemoria *cdsUnidadeTributavel;
  TTabelaMemoria *cdsOrigem;
  TTabelaMemoria *cdsPis;
  TTabelaMemoria *cdsCofins;
  TTabelaMemoria *cdsIpi;
  TTabelaMemoria *cdsCfop;
  TTabelaMemoria *cdsCstCsosn;
  TTabelaMemoria *cdsCidade;

  // How errors of doCarregaCodigosFiscais and doFiltraCidade reach the user: the shell
  // sets the "ERRO" alert here; unset, they are raised to the caller.
  std::function<void(const QString &aTitulo, const QString &aMensagem)> fMostraErro;

  // Every emitter with LABEL = RAZAO_SOCIAL - CNPJ, ordered by RAZAO_SOCIAL, the secret
  // columns decrypted in memory; the list stays on the current emitter when it has one.
  // Reloaded by the emitter register after every insert, update, deletion and inactivation.
  void doCarregaEmissores();
  // The emitter columns kept encrypted in the table ("ENC1:", core/Helper.Segredo.h).
  static const QStringList &CamposSecretosEmissor();
  // Decrypts those columns of every row in memory (plain values of older databases stay as
  // they are) and confirms the result as the loaded values.
  static void doDecifraSegredosEmissor(TTabelaMemoria *aCDS);
  // Folder of the key file of the secrets: the folder of the settings file.
  static QString doPastaChaveSegredos();
  // Positions cdsEmissores on the company; false when it is not in the list.
  bool doLocalizaEmissor(int aIdEmpresa);
  // Units, origins, PIS/COFINS/IPI codes, CFOPs and the ICMS codes of the current
  // company's regime (CSOSN for Simples Nacional).
  void doCarregaCodigosFiscais();
  // Municipalities of a state (all of them for an empty aUF), "NAME - UF" ordered by name.
  void doFiltraCidade(const QString &aUF);

  // The lookup statements in the connection's dialect.
  static QString SqlOrigem(TTipoBanco aTipo);
  static QString SqlPis(TTipoBanco aTipo);
  static QString SqlCofins(TTipoBanco aTipo);
  static QString SqlIpi(TTipoBanco aTipo);
  static QString SqlCstCsosn(bool aSimplesNacional, TTipoBanco aTipo);
  static QString SqlCidade(bool aComUF, TTipoBanco aTipo);

private:
  explicit TdmDados(const iConexaoPtr &aConexao);
  void doMostraOuRelanca(const std::exception &e);
};

// The single data service object; raises when the program has not created it.
TdmDados *dmDados();
