// TFactoryExecDDL: the script executor for the process-wide engine value. Engines 0, 1
// and 2 share the Qt executor; 3 (UniDAC) and 4 (RESTDW) are refused.
#pragma once

#include "db/ExecDDL.Interfaces.h"

class TFactoryExecDDL {
public:
  static iExecDDLPtr New(const iConexaoPtr &AConexao);
};
