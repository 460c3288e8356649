// TAtualizacaoBanco: brings an installed database up to date. At every start a fixed list
// of column additions, each guarded by a column-existence check; after a program update
// the downloaded script "ScriptAtualizacaoVersoes.sql", cut at the running version, runs
// through the script executor and the version is recorded in TB_LOG_VERSAO. Works on
// every database kind: the statements are written for Firebird and translated.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QStringList>

struct TResultadoAtualizacao {
  int Verificacoes = 0; // existence checks made
  QStringList Comandos; // statements run, in order
};

class TAtualizacaoBanco {
public:
  // The start-up column additions. The first error stops the list (steps already done
  // stay); the caller shows it in the "ERRO AO ATUALIZAR BANCO !" alert and goes on.
  static TResultadoAtualizacao doAtualizacaoVersao3000(iConexaoPtr aConexao = nullptr);

  // The two ways the program reads version markers: the update window reduces a marker
  // to a number (3.0.0.12 -> 3000012); the update centre also accepts "--versão" without
  // the blank and an empty program version (then every section is taken).
  enum class TVarianteCorte { vcJanelaAtualizacao, vcCentralAtualizacao };

  // "-- versão 3.0.0.12" -> 3000012: a followed by b, c and d with at least two digits.
  // Raises "Erro: \r\n" + the conversion error for a marker that is not a version.
  static qlonglong doReduzVersao(const QString &aMarcador);
  // The four numbers of a marker or version text, by variant.
  static QList<qlonglong> doPartesVersao(const QString &aMarcador, TVarianteCorte aVariante);
  // Lines to run: from the first marker newer than aVersaoPrograma to the end of the
  // file, leaving out every line that contains "--". Empty when nothing is newer.
  static QStringList doCortaScript(const QStringList &aLinhas, const QString &aVersaoPrograma,
                                   TVarianteCorte aVariante = TVarianteCorte::vcJanelaAtualizacao);
  // Runs the collected lines and records aVersaoAtualizacao. Nothing collected: nothing
  // runs and no version is recorded (false). A failing statement stops the script and
  // records no version: raised as "Erro: \r\n" + message (update window) or
  // "[Erro ao Executar Instrução SQL] " + message (update centre).
  static bool doExecutaScript(const QStringList &aLinhasColetadas,
                              const QString &aVersaoAtualizacao,
                              TVarianteCorte aVariante = TVarianteCorte::vcJanelaAtualizacao,
                              iConexaoPtr aConexao = nullptr);
  // Reads the script file, cuts it at aVersaoPrograma and runs it (above). Creates
  // TB_LOG_VERSAO when missing; does nothing when aVersaoAtualizacao is already recorded.
  static bool doAplicaScript(const QString &aArquivo, const QString &aVersaoPrograma,
                             const QString &aVersaoAtualizacao,
                             TVarianteCorte aVariante = TVarianteCorte::vcJanelaAtualizacao,
                             iConexaoPtr aConexao = nullptr);
};
