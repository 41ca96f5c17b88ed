/*
 * Fills a test company from the posting fixtures, posts its month and turns the written note lines
 * into text that tests can compare. Rows are loaded by alias into tables that are already open,
 * which is why post_fixture_month opens the fixed asset tables between two loads and posts only
 * after all loads. A failed load or posting throws with the file's or step's name, so a test never
 * goes on with half a month.
 */
#include "calcule/ledger_posting_support.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "base/text.h"
#include "calcule/ledger/depreciation.h"
#include "calcule/ledger/payments.h"
#include "calcule/ledger/posting.h"
#include "calcule/proc.h"

namespace ledgertest {

std::filesystem::path posting_fixture() { return testsupport::own_fixture("ledger") / "posting"; }

void load_posting(company& co, const std::string& alias, const std::string& file) {
    if (auto s = load_rows(co.t(alias), posting_fixture() / file); !s)
        throw std::runtime_error(file + ": " + s.error().message);
}

std::vector<std::string> multiset_of(tables::Table& i, const std::vector<int>& numbered) {
    std::vector<std::string> out;
    (void)i.flush();
    (void)i.set_order("");
    const uint32_t n = i.row_count();
    for (uint32_t rec = 1; rec <= n; ++rec) {
        // Rows are visited by record number, and deleted ones still count in it, so they are
        // skipped here.
        if (!i.go(rec) || i.deleted()) continue;
        int nr = static_cast<int>(i.get("nr_nota")->as_number());
        std::string s;
        // Only the listed notes show their number, as in "971|key_d|key_c|10.00"; for others a
        // changed number makes no difference.
        if (std::find(numbered.begin(), numbered.end(), nr) != numbered.end()) s = fmt::format("{}|", nr);
        s += fmt::format("{}|{}|{:.2f}", base::rtrim(i.get("key_d")->as_text()), base::rtrim(i.get("key_c")->as_text()),
                         i.get("suma")->as_number());
        out.push_back(s);
    }
    // Sorting removes the order of writing but keeps duplicates, so a line posted twice is still
    // noticed.
    std::sort(out.begin(), out.end());
    return out;
}

void post_fixture_month(company& co, calcule::run_ctx& ctx) {
    auto check = [](base::Status s, const char* what) {
        if (!s) throw std::runtime_error(std::string(what) + ": " + s.error().message);
    };
    ctx.cls_d = co.date;
    load_posting(co, "o", "fact.txt");
    load_posting(co, "c", "misc.txt");
    check(ledger::open_mifix(co.proc1), "open_mifix");
    load_posting(co, "mifix", "mifix.txt");
    load_posting(co, "mifix2", "mifix2.txt");
    load_posting(co, "j", "plat.txt");
    check(ledger::cont_fct(co.proc1, ctx, 0), "cont_fct");
    check(ledger::cont_mf(co.proc1), "cont_mf");
    check(ledger::cont_plt(co.proc1), "cont_plt");
}

void complete_fixture_chart(company& co) {
    auto& f = co.t("f");
    for (auto [sint, nume] : {std::pair{"4424", "TVA DE RECUPERAT"},
                              std::pair{"665", "CHELTUIELI DIN DIFERENTE DE CURS VALUTAR"}}) {
        auto check = [&](base::Status s) {
            if (!s) throw std::runtime_error(std::string("cont ") + sint + ": " + s.error().message);
        };
        check(f.append_blank());
        check(f.replace("key", tables::Value(sint)));
        check(f.replace("sint", tables::Value(sint)));
        check(f.replace("nume", tables::Value(nume)));
        check(f.replace("tip_p", tables::Value("A")));
        check(f.table_update());
    }
}

std::string report_text() {
    auto p = calcule::proc::report_path();
    // No report path and no file at that path both give an empty text.
    if (!p || !std::filesystem::exists(*p)) return {};
    return testsupport::read_file(*p);
}

}  // namespace ledgertest
