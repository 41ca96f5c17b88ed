/*
 * Fills the fixture company's tables with documents and lines, and turns results into text that
 * can be compared. Tests add headers to o and lines to c; a line is tied to its header only by
 * refer holding the same text as nrf, so a line without a document can be made on purpose. Both
 * helpers leave their table on the new row, and callers rely on this to set further fields. For
 * larger comparisons, dump and report produce plain text, which golden checks line by line against
 * a stored file.
 */
#pragma once
// Helpers of the stock tests on the ledger's fixture company: document headers, movement
// lines and the location's method; table dumps, the check report as text, golden files.
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "base/date.h"
#include "base/text.h"
#include "calcule/ledger_support.h"
#include "calcule/proc.h"
#include "support/test_support.h"

namespace stocktest {


// Filled by position, so the order of the fields matters to every caller: {"B1", 20, 2, "RO200"}
// is document B1 of 20 March with tip_art 2 and partner RO200.
struct doc {
    std::string nrf;
    int day = 0;  // of March 2017
    int tip_art = 1;
    std::string cod_f = "RO100";
};
inline void add_doc(ledgertest::company& co, const doc& d) {
    auto& o = co.t("o");
    (void)o.append_blank();
    (void)o.replace("nrf", tables::Value(d.nrf));
    (void)o.replace("data", tables::Value(base::make_date(2017, 3, d.day)));
    (void)o.replace("tip_art", tables::Value(d.tip_art));
    (void)o.replace("cod_f", tables::Value(d.cod_f));
    (void)o.table_update();
}

// Also filled by position, with the tail left to its defaults: {"F1", "D1", "MARFA A", 1, true,
// 30, 7.00} brings 30 units into D1 at input price 7, with the other prices 0 and VAT 19. In the
// stock tests tip_art 0 marks an opening line.
struct mv {
    std::string refer, cod_g, den_m;
    int tip_art = 1;
    bool in = true;
    double cant = 0, pret_in = 0, pret_mag = 0, pret_out = 0, tva_v = 19;
};
inline void add_line(ledgertest::company& co, const mv& l) {
    // Results are discarded here, so a failed write shows only later, as a wrong figure in the
    // test.
    auto& c = co.t("c");
    (void)c.append_blank();
    (void)c.replace("refer", tables::Value(l.refer));
    (void)c.replace("cod_g", tables::Value(l.cod_g));
    (void)c.replace("den_m", tables::Value(l.den_m));
    (void)c.replace("tip_art", tables::Value(l.tip_art));
    (void)c.replace("in", tables::Value(l.in));
    (void)c.replace("cant", tables::Value(l.cant));
    (void)c.replace("pret_in", tables::Value(l.pret_in));
    (void)c.replace("pret_mag", tables::Value(l.pret_mag));
    (void)c.replace("pret_out", tables::Value(l.pret_out));
    (void)c.replace("tva_v", tables::Value(l.tva_v));
    (void)c.table_update();
}

// Sets the method of a location of the fixture (D1 depot, M1 shop).
inline void set_method(ledgertest::company& co, const std::string& cod_g, int tip_stoc) {
    // Changes the first row with this code and stops there. An unknown code changes nothing and
    // gives no error.
    auto& h = co.t("h");
    for (auto s = h.go_top(); s && !h.eof(); s = h.skip(1))
        if (base::rtrim(h.get("cod_g")->as_text()) == cod_g) {
            (void)h.replace("tip_stoc", tables::Value(tip_stoc));
            (void)h.table_update();
            return;
        }
}


namespace fs = std::filesystem;
// Aliases with the fields a dump shows.
using dump_list = std::vector<std::pair<std::string, std::vector<std::string>>>;

inline std::string cell(const tables::Value& v) {
    switch (v.kind()) {
        // Six significant digits are kept, so 1234567 would appear as 1.23457e+06, and trailing
        // zeros vanish.
        case tables::Kind::Number: return fmt::format("{:g}", v.as_number());
        case tables::Kind::Date: return base::to_dmy(v.as_date());
        case tables::Kind::Logical: return v.as_bool() ? "T" : "F";
        default: return std::string(base::rtrim(v.as_text()));
    }
}

// Every row of the dumped tables in physical order, "~" before a deleted one.
inline std::string dump(ledgertest::company& co, const dump_list& dumped) {
    std::string out;
    for (auto& [alias, fields] : dumped) {
        auto& t = co.t(alias);
        // Pending changes are written out before the rows are read.
        EXPECT_TRUE(t.flush());
        out += "[" + alias + "]\n";
        for (uint32_t r = 1; r <= t.row_count(); ++r) {
            EXPECT_TRUE(t.go(r));
            std::string line = t.deleted() ? "~" : "";
            // Fields are joined with a bar and nothing follows the last, so a deleted row of two
            // fields reads like "~A01|5".
            for (size_t f = 0; f < fields.size(); ++f) line += (f ? "|" : "") + cell(*t.get(fields[f]));
            out += line + "\n";
        }
    }
    return out;
}

inline std::string report() {
    auto path = calcule::proc::report_path();
    // No report is a valid outcome and compares as empty text.
    if (!path || !fs::exists(*path)) return {};
    std::string text = testsupport::read_file(*path);
    std::string out;
    // Drops a carriage return only when a line feed follows, so "a\r\nb" becomes "a\nb" while a
    // lone one is kept. The bound i + 1 protects the last character.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// Compares with a golden file; VDZ_WRITE_GOLDEN=1 writes it instead.
inline void golden(const std::filesystem::path& golden_dir, const std::string& name, const std::string& got) {
    auto file = golden_dir / name;
    // Only the presence of the variable counts, so any value switches to writing, and nothing is
    // compared in that run.
    if (std::getenv("VDZ_WRITE_GOLDEN")) {
        // Binary mode keeps line ends exactly as they are in the text; the temporary stream closes
        // at the end of the statement.
        std::ofstream(file, std::ios::binary) << got;
        return;
    }
    std::istringstream want(testsupport::read_file(file)), have(got);
    std::string w, h;
    int n = 0;
    // Runs until both texts are used up, so a shorter one shows "<end>" against each extra line of
    // the other. EXPECT lets the loop go on, and one run reports every differing line. A missing
    // line feed at the very end makes no difference to getline.
    while (true) {
        bool more_w = static_cast<bool>(std::getline(want, w));
        bool more_h = static_cast<bool>(std::getline(have, h));
        ++n;
        if (!more_w && !more_h) break;
        EXPECT_EQ(more_w ? w : "<end>", more_h ? h : "<end>") << name << " line " << n;
    }
}

}  // namespace stocktest
