#pragma once
// Helpers of the stock tests: table dumps, the check report as text, golden files.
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

namespace fs = std::filesystem;
// Aliases with the fields a dump shows.
using dump_list = std::vector<std::pair<std::string, std::vector<std::string>>>;

inline std::string cell(const tables::Value& v) {
    switch (v.kind()) {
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
        EXPECT_TRUE(t.flush());
        out += "[" + alias + "]\n";
        for (uint32_t r = 1; r <= t.row_count(); ++r) {
            EXPECT_TRUE(t.go(r));
            std::string line = t.deleted() ? "~" : "";
            for (size_t f = 0; f < fields.size(); ++f) line += (f ? "|" : "") + cell(*t.get(fields[f]));
            out += line + "\n";
        }
    }
    return out;
}

inline std::string report() {
    auto path = calcule::proc::report_path();
    if (!path || !fs::exists(*path)) return {};
    std::string text = testsupport::read_file(*path);
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

// Compares with a golden file; VDZ_WRITE_GOLDEN=1 writes it instead.
inline void golden(const std::filesystem::path& golden_dir, const std::string& name, const std::string& got) {
    auto file = golden_dir / name;
    if (std::getenv("VDZ_WRITE_GOLDEN")) {
        std::ofstream(file, std::ios::binary) << got;
        return;
    }
    std::istringstream want(testsupport::read_file(file)), have(got);
    std::string w, h;
    int n = 0;
    while (true) {
        bool more_w = static_cast<bool>(std::getline(want, w));
        bool more_h = static_cast<bool>(std::getline(have, h));
        ++n;
        if (!more_w && !more_h) break;
        EXPECT_EQ(more_w ? w : "<end>", more_h ? h : "<end>") << name << " line " << n;
    }
}


}  // namespace stocktest
