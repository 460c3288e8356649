// Reading the print input of an event (procEventoNFe, or a bare evento) and of a voiding
// answer (procInutNFe or retInutNFe) straight from their XML files, for the command line and
// for printing stored answers. Elements are found by local name; the signature is skipped.
#pragma once

#include "engine/report/DANFE.Report.h"

// Both raise EOvraNFeException when the text is not XML or lacks the expected group.
TEventoImpressao LerEventoImpressao(const QString &aXml);
TInutilizacaoImpressao LerInutilizacaoImpressao(const QString &aXml);
