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
};
