// TServiceIbpt: the IBPT tax-burden table TB_IBPT. Search and emptying as every register,
// plus the published file: its reader (13 fields, quotes, the "Ex" repair, line reports),
// the replacement of the whole table from one file in a single transaction, and the
// download of the installation's state file from the update server.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TTabelaMemoria;

// One record of the published file.
struct TRegistroIbpt {
  QString Codigo;
  QString Ex;
  int Tipo = 0;
  QString Descricao;
  double Nacional = 0, Importado = 0, Estadual = 0, Municipal = 0;
};

// The records of a file and what the reading saw.
struct TArquivoIbpt {
  QList<TRegistroIbpt> Registros;
  QStringList Avisos; // "Linha %d: ..." for every skipped line
  QDate Inicio, Fim;  // validity of the whole file (its first record)
  QString Chave, Versao, Fonte;
};

// Calls made while the table is replaced. Each may be empty. They run on the caller's thread.
struct TAcompanhamentoIbpt {
  std::function<void(const QString &aLinha)> Log;
  std::function<void(int aPosicao, int aTotal)> Progresso;
};

class TServiceIbpt {
public:
  // Setting (section PARAMETROS) with the installation's state abbreviation; it names the
  // state file of the download.
  static const QString CHAVE_UF;
  // Fewest records a file must hold to replace the table.
  static constexpr int MINIMO_REGISTROS = 1000;
  static constexpr int QTDE_CAMPOS = 13;

  // "*" from TB_IBPT ordered by DESCRICAO, for a non-empty term only the rows whose upper-cased
  // description or code contains it; ID_CODIGO, EXTIPI and TIPO are the key.
  static void doConsultar(const QString &aTermo, TTabelaMemoria *aTabela);
  static void doLimpaTabela();

  // A rate as the file writes it: "." or "," as separator, all but the last dropped;
  // empty or unreadable is 0.
  static double doLeNumero(const QString &aTexto);
  // The fields of one line: ";" separated, a field may be enclosed in double quotes
  // (a doubled quote inside is one quote); fields are trimmed.
  static QStringList doSeparaCampos(const QString &aLinha);
  // Reads the published layout from text (the header line is skipped).
  static TArquivoIbpt doLeTexto(const QString &aTexto);
  // Reads a file: UTF-8, or Windows-1252 when the bytes are not valid UTF-8.
  // Raises "Arquivo não encontrado: " + name or "Arquivo de tabela IBPT não pode ser aberto!".
  static TArquivoIbpt doLeArquivo(const QString &aArquivo);

  // Replaces TB_IBPT by the records in one transaction: at any failure the old table stays
  // whole. Raises "Não existem registros de baixados !" below the floor and
  // "Não existem itens para inserção !" for none. Returns the rows written.
  // aConexao: the connection to write through (a worker thread's own); empty = the program's.
  static int doSubstituiTabela(const TArquivoIbpt &aArquivo,
                               const TAcompanhamentoIbpt &aAcompanha = {},
                               iConexaoPtr aConexao = nullptr);
  // Reads aArquivo, reports its skipped lines to the log, replaces the table and reloads
  // TdmDados::cdsIBPT (when the data object exists). Returns the rows written.
  static int doImportarArquivo(const QString &aArquivo, const TAcompanhamentoIbpt &aAcompanha = {});

  // "TabelaIBPTax" + the installation's state + ".csv", or "TabelaIBPT.csv" without one.
  static QString doNomeArquivo();
  // Update server base address + "atualizacao/ibpt/" + the file name.
  static QString doUrlDownload(const QString &aNomeArquivo);
  // Fetches the state file into the program folder (an old copy is deleted first) and
  // returns its path. aBytes receives received/total bytes (total 0 when unknown).
  static QString doBaixarArquivo(const std::function<void(qint64, qint64)> &aBytes = {},
                                 const std::function<void(const QString &)> &aLog = {});
};
