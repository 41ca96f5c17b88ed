#pragma once
// Helpers of the posting tests: the fixture company with the posting fixtures added, and the
// note lines as a sorted multiset.
#include <filesystem>
#include <string>
#include <vector>

#include "calcule/ledger_support.h"
#include "calcule/run.h"
#include "support/test_support.h"

namespace ledgertest {

// The fixture folder of the posting tests.
std::filesystem::path posting_fixture();

// Loads a posting fixture file into the table of an alias.
void load_posting(company& co, const std::string& alias, const std::string& file);

// The note lines as "key_d|key_c|suma" (keys trimmed, suma with 2 decimals), with "nr_nota|" in
// front for the notes named in `numbered`; deleted rows left out; sorted.
std::vector<std::string> multiset_of(tables::Table& i, const std::vector<int>& numbered = {971, 998});

// Loads the month's documents, lines, fixed assets and payments of the posting fixture and posts
// them (documents, depreciation, payments): the fixture company's posted month. Throws on failure.
void post_fixture_month(company& co, calcule::run_ctx& ctx);

// Adds to the fixture chart the accounts the posted month reaches that it lacks: 4424 (VAT to
// recover, of the VAT closing) and 665 (exchange losses, of the revaluation line).
void complete_fixture_chart(company& co);

// The check report's text.
std::string report_text();

}  // namespace ledgertest
