// TFactoryConexao: builds the program's connection from section "CONEXAO" of the settings
// file. Nothing connects yet.
#pragma once

#include "db/Conexao.Interfaces.h"

class TFactoryConexao {
public:
  // Reads TIPO_BANCO and TIPO_ENGINE into the process-wide values, then Database,
  // User_name, Password, Porta, Servidor and Driver. Engines 0, 1 and 2 all give the Qt
  // connection; 3 and 4 are refused, as is any unknown engine or database kind.
  static iConexaoPtr New();
  // A database file named relative to the settings file's folder ("velarix.fdb") is taken
  // from that folder, so a program folder moved or copied elsewhere keeps finding its
  // database; absolute paths, server databases ("host:path", a "Servidor") and database
  // names of the server kinds stay as written.
  static QString doCaminhoBanco(const QString &aDatabase, TTipoBanco aTipo,
                                const QString &aServidor);
  // The inverse for writing the settings: a file inside that folder becomes relative.
  static QString doCaminhoParaIni(const QString &aArquivo);
};
