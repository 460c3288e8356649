// TServiceCliente: the client register (TB_PESSOA) of each emitter, its save checks and the
// import of recipients from NF-e XML files.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QString>
#include <QStringList>
#include <functional>

class TTabelaMemoria;
class TNFe;

// Counters of an import from NF-e files.
struct TResultadoImportacao {
  int Lidos = 0;      // files processed
  int Inseridos = 0;  // recipients inserted
  int Duplicados = 0; // recipients already registered for the emitter
  QStringList Erros;  // one text per file that failed
  // "XML(s) Lido(s): ...\r\nRegistro(s) inserido(s): ...\r\nRegistro(s) duplicado(s): ..."
  QString Texto() const;
};

class TServiceCliente {
public:
  static inline const QString TABELA = QStringLiteral("TB_PESSOA");
  static inline const QString CHAVE = QStringLiteral("ID_PESSOA");

  // The emitter's clients; aIdEmpresa 0 = the current emitter of TdmDados.
  static void doConsultarClientes(const QString &aTermo, TTabelaMemoria *aCDS, int aIdEmpresa = 0,
                                  iConexaoPtr aConexao = nullptr);
  // Active clients for the type-ahead of the invoice form, at most 20.
  static void doPesquisaAutoComplete(const QString &aTermo, TTabelaMemoria *aCDS, int aIdEmpresa = 0,
                                     iConexaoPtr aConexao = nullptr);
  static void doConsultarPorId(int aId, TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static void doCarregaCampos(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  static bool IsDocumentoJaExiste(const QString &aDocumento, int aIdEmpresa = 0,
                                  iConexaoPtr aConexao = nullptr);
  static void doExcluir(int aId, iConexaoPtr aConexao = nullptr);

  // Defaults of a new row for the emitter.
  static void doNovoRegistro(TTabelaMemoria *aCDS, int aIdEmpresa);
  // The save checks: each failing one raises its message; the warnings that do not stop the
  // save ("Cliente contribuinte de ICMS faltando Inscrição Estadual !") come back.
  static QStringList doValidar(TTabelaMemoria *aCDS);
  // Writes the row (a new one gets the next id; an existing one keeps its emitter).
  static int doGravar(TTabelaMemoria *aCDS, iConexaoPtr aConexao = nullptr);
  // Appends to aDestino a copy of client aId for another emitter (key cleared).
  static void doDuplicar(int aId, TTabelaMemoria *aDestino, iConexaoPtr aConexao = nullptr);
  // "Deseja DUPLICAR o Cliente "NAME" ?"
  static QString doTextoDuplicar(const QString &aNome);

  // Imports the recipient of one loaded document for the emitter: true when inserted,
  // false when the document was already registered.
  static bool doImportarDestinatario(const TNFe &aNFe, int aIdEmpresa, iConexaoPtr aConexao = nullptr);
  // The issuer of a received document as a supplier of the emitter: inserted with CLIENTE "N"
  // and FORNECEDOR "S", or, when its CNPJ/CPF is registered already, that row marked as a
  // supplier. Returns the row's id; aNovo tells whether it was inserted.
  static int doImportarFornecedor(const TNFe &aNFe, int aIdEmpresa, bool *aNovo = nullptr,
                                  iConexaoPtr aConexao = nullptr);
  // Reads each file and imports its recipient; a file that fails is noted and skipped.
  // aProgresso receives "Lendo i de n XMLs ..." before each file.
  static TResultadoImportacao doImportarXml(const QStringList &aArquivos, int aIdEmpresa,
                                            const std::function<void(const QString &)> &aProgresso = {},
                                            iConexaoPtr aConexao = nullptr);
  // "Deseja IMPORTAR os clientes para o Emissor \nNAME ?"
  static QString doTextoImportar(const QString &aRazaoSocial);
};
