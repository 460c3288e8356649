// TCriacaoBanco: creates the program's database and its tables, and fills the code tables
// from the shipped CSV files (municipalities, CFOP, CST/CSOSN, PIS/COFINS/IPI, origins,
// CRT, payment means, units, cClassTrib); the IBPT table starts empty. The creation script
// is resources/db/Criacao.sql, one text for every kind (types come from TDialeto).
//
// Firebird embedded: the .fdb file is created through the client library (Qt's driver
// cannot create databases). SQLite: the file is created empty. PostgreSQL and MySQL: a
// missing database is created through the server when the login may.
// Nothing is left half-made: on failure the tables created by the run are dropped (and a
// database file made by it removed), and the error says what still exists.
//
// doSituacao tells, before anything connects, whether the settings name a database at all
// (the program's first start asks it); doInitPadrao is the one creation that `velarix db
// init` and the program's first-start window both run.
#pragma once

#include "db/Conexao.Interfaces.h"

#include <QStringList>
#include <functional>

class TCriacaoBanco {
public:
  struct TTabelaSemente {
    QString Tabela;
    QString Arquivo; // CSV file in the "tabelas" folder
  };
  // The seeded tables, in creation order.
  static const QList<TTabelaSemente> &Sementes();
  // Every table of the program (the creation script's tables plus TB_LOG_VERSAO).
  static QStringList Tabelas();

  // Creates the database named by aConexao when missing, then the tables and the seed
  // rows. aPastaRecursos holds "db/Criacao.sql" and "tabelas/*.csv". Raises when the
  // tables already exist ("... já existem"), leaving the database as it was, except after an
  // interrupted creation (IsCriacaoInterrompida), whose seed rows it then writes. aProgresso
  // receives one line per step.
  static void doInit(const iConexaoPtr &aConexao, const QString &aPastaRecursos,
                     const std::function<void(const QString &)> &aProgresso = {});

  // The creation script in the dialect of aTipo.
  static QString doScriptCriacao(const QString &aPastaRecursos, TTipoBanco aTipo);

  // Creates an empty Firebird database file (embedded when aServidor is empty) with
  // UTF-8 as default character set. Raises with the client library's message.
  static void doCriaBancoFirebird(const QString &aArquivo, const QString &aServidor,
                                  const QString &aPorta, const QString &aUsuario,
                                  const QString &aSenha);

  // PostgreSQL and MySQL: when the named database does not exist, creates it (UTF-8)
  // through the server's maintenance database with the same login.
  static void doCriaBancoNoServidor(const iConexaoPtr &aConexao,
                                    const std::function<void(const QString &)> &aProgresso = {});

  // Switches the synchronous writes ("forced writes") of an embedded Firebird file.
  static void doDefineEscritaForcada(const QString &aArquivo, const QString &aUsuario,
                                     bool aForcada);

  // Kind, server version and the row count of every seeded table; with aPastaRecursos, what
  // is missing (a seeded table with fewer rows than its file, no version record) in Faltas.
  struct TInformacao {
    QString Tipo, Engine, VersaoServidor;
    QList<QPair<QString, qlonglong>> Contagens;
    QStringList Faltas;
    // Firebird only: the synchronous-write state ("ligada", or what was done about it).
    QString EscritaForcada;
  };
  static TInformacao doVerifica(const iConexaoPtr &aConexao,
                                const QString &aPastaRecursos = QString());
  // Every table there and no row in any seeded table nor in TB_LOG_VERSAO: a creation that
  // stopped between the structure and the seed rows (doInit takes it up).
  static bool IsCriacaoInterrompida(const iConexaoPtr &aConexao);

  // Reads a CSV file of the shipped tables (comma separated, quotes doubled, header line).
  static QList<QStringList> doLeCsv(const QString &aArquivo);

  // What is missing before the program can open its database, read from the settings file
  // of the current folder without connecting. Only file databases (embedded Firebird, that
  // is "Servidor" empty, and SQLite) are looked at; a server is the server's business.
  enum class TFaltaBanco {
    fbNenhuma,        // a server, or a database file that exists
    fbSemIni,         // no settings file
    fbSemBanco,       // the settings name no database ("Database" empty)
    fbArquivoAusente, // the settings name a database file that is not there
  };
  struct TSituacaoBanco {
    TFaltaBanco Falta = TFaltaBanco::fbNenhuma;
    QString Ini; // full path of the settings file
    TTipoBanco Tipo = TTipoBanco::tbFirebird;
    QString Database; // as written in the settings (empty without one)
  };
  static TSituacaoBanco doSituacao();

  // The database doInitPadrao creates when the settings name none: aPasta/velarix.fdb
  // (velarix.sqlite for a SQLite installation).
  static QString doBancoPadrao(const QString &aPasta, TTipoBanco aTipo);

  // Folder with the shipped "db/Criacao.sql" and "tabelas/": aPreferida when given; else the
  // program folder when it holds them, else the folder of the running executable when that
  // does (a data folder set apart from the installation), else the program folder.
  static QString doPastaRecursos(const QString &aPreferida = QString());

  // One step of doInitPadrao: aPasso of aTotal (the last step is aTotal), with its text.
  using TProgressoInit = std::function<void(int aPasso, int aTotal, const QString &aTexto)>;
  struct TResultadoInit {
    bool IniGravado = false; // the settings file was written by this run
    QString Ini;
    TTipoBanco Tipo = TTipoBanco::tbFirebird;
    QString Database;
    qint64 Milissegundos = 0;
  };
  // Creates the program's database as `velarix db init` does. Without a settings file in the
  // current folder, writes one for the embedded Firebird file velarix.fdb of aPastaBanco;
  // with one that names no file database, fills "Database" the same way. The folder of a
  // named file is created when missing. Then doInit with the settings' connection.
  static TResultadoInit doInitPadrao(const QString &aPastaBanco, const QString &aPastaRecursos,
                                     const TProgressoInit &aProgresso = {});
};
