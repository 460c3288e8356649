// The offer, at start-up, to mail the crash reports the last run left in "Log": when SMTP is
// configured (THelperCrash::doConfigEnvioPadrao) each report is offered in a confirmation
// and, on Yes, mailed to the support address while the wait window shows; a failed send is
// shown in the "ERRO" alert and its report stays for the next start.
#pragma once

void doOfereceRelatoriosDeErro();
