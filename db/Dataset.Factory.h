// TFactoryDataset: a new query object for the process-wide engine value. Engines 0, 1
// and 2 all give the Qt query object; 3 and 4 are refused.
#pragma once

#include "db/Dataset.Interfaces.h"

class TFactoryDataset {
public:
  static iDatasetPtr New();
};
