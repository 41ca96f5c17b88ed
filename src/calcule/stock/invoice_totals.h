#pragma once
// The invoice totals the value check calls: the supplier invoice's recomputation of the ledger
// and the client invoice's total and settled amount of the partner accounts.
#include "calcule/ledger/account_checks.h"
#include "calcule/partners/sums.h"
