// Writes the label table structura.dbf from its readable source (structura.txt):
//   structura_gen <source.txt> <structura.dbf>
// Source lines: "tag2 | tag3 | tag4 | tag5 | label", "-" for an empty part, "#" comments.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "einvoice/detail.h"
#include "forms/functii.h"
#include "tables/dbf/table.h"

namespace fs = std::filesystem;

namespace {

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

int fail(const std::string& msg) {
    std::fprintf(stderr, "structura_gen: %s\n", msg.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: structura_gen <source.txt> <structura.dbf>");
    std::ifstream in(argv[1]);
    if (!in) return fail(std::string("cannot read ") + argv[1]);

    std::vector<std::vector<std::string>> rows;
    std::string line;
    // The number counts every line read, skipped ones included, so an error points at the true
    // line of the source.
    for (int no = 1; std::getline(in, line); ++no) {
        std::string t = trimmed(line);
        // A comment is recognised only at the start of the trimmed line; a # further on is part of
        // the data.
        if (t.empty() || t[0] == '#') continue;
        std::vector<std::string> parts;
        size_t start = 0;
        // Keeps empty parts and always adds the piece after the last bar, so four bars give
        // exactly five parts. A label therefore cannot contain a bar.
        for (;;) {
            size_t bar = t.find('|', start);
            parts.push_back(trimmed(t.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        if (parts.size() != 5 || parts[0].empty() || parts[0] == "-")
            return fail(std::string(argv[1]) + ":" + std::to_string(no) + ": expected tag2 | tag3 | tag4 | tag5 | label");
        // Only the four tags are treated this way; a label of "-" is stored as written.
        for (size_t k = 0; k < 4; ++k)
            if (parts[k] == "-") parts[k].clear();
        // Widths are compared in bytes, so a letter that takes two bytes counts twice. A part that
        // is too long stops the run before the output folder is touched.
        constexpr size_t element_width = forms::functii::element_width, label_width = forms::functii::valoare_width;
        for (size_t k = 0; k < 4; ++k)
            if (parts[k].size() > element_width)
                return fail(std::string(argv[1]) + ":" + std::to_string(no) + ": element name over " +
                            std::to_string(element_width));
        if (parts[4].size() > label_width)
            return fail(std::string(argv[1]) + ":" + std::to_string(no) + ": label over " + std::to_string(label_width));
        rows.push_back(std::move(parts));
    }

    const tables::Structure& fields = einvoice::structura_structure();
    fs::path out = argv[2];
    // Built beside the target, so the rename stays within one file system; the process id keeps
    // parallel runs apart.
    fs::path tmp = out.parent_path() / ("structura_gen_" + std::to_string(::getpid()) + ".dbf");
    std::error_code ec;
    // The error is not looked at: a bare file name has an empty parent path and needs no folder,
    // and a folder that is really missing shows up when the table is created.
    fs::create_directories(out.parent_path(), ec);
    fs::remove(tmp, ec);
    {
        // The table object lives in this block, so it is gone before the file is renamed.
        auto t = tables::Table::create(tmp, fields);
        if (!t) return fail("cannot create " + tmp.string() + ": " + t.error().message);
        for (const auto& r : rows) {
            tables::Status st = (*t)->append_blank();
            // Part k goes to field k, so the columns of the source must stand in the order of the
            // structure's first five fields. The first failure ends the loop.
            for (int k = 0; st && k < 5; ++k) st = (*t)->replace(k, tables::Value(r[k]));
            if (!st) return fail("cannot write " + tmp.string() + ": " + st.error().message);
        }
        if (auto st = (*t)->flush(); !st) return fail("cannot write " + tmp.string() + ": " + st.error().message);
    }
    // The target changes only here, after all rows are written and flushed; an earlier failure
    // leaves the previous file in place.
    fs::rename(tmp, out, ec);
    if (ec) return fail("cannot rename to " + out.string() + ": " + ec.message());
    return 0;
}
