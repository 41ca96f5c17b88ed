/*
 * Builds a small table, changes it in an endless loop meant to be killed, and then judges the
 * files that are left. The judging reads them in two ways: through the engine, walking each tag
 * and comparing it with the rows, and as raw bytes, comparing the header's row count with the
 * records found before the end mark. The check functions return an empty string when all is well
 * and a description of the first problem otherwise. Callers make the table first, run a writer or
 * a single change in a process that is stopped, and check only once that process has ended.
 */
#pragma once
// What a crash left, as every later user meets it: shared by the crash tests and the kill loop
// of bench/. A writer loop that a test or benchmark kills at random moments.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tables/dbf/table.h"

namespace crashcheck {

using namespace tables;

// A file that cannot be opened gives the same empty string as an empty one.
inline std::string read_all(const std::filesystem::path& p) {
    FILE* f = std::fopen(p.c_str(), "rb");
    std::string out;
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

inline Result<std::unique_ptr<Table>> open_table(const std::filesystem::path& p, bool exclusive) {
    OpenOptions o;
    o.exclusive = exclusive;
    return Table::open(p, o);
}

// The key text is also what tags_match_rows evaluates on each row, so for that check it must be an
// expression the table can read.
inline TagInfo tag(const char* name, const char* key) {
    TagInfo t;
    t.name = name;
    t.key_text = key;
    return t;
}

// A table of ids, names and memos with a tag on each key field.
inline Status make_table(const std::filesystem::path& dir, int rows) {
    auto t = Table::create(dir / "t.dbf", {fnum("id", 6), fchar("name", 10), fmemo("notes")});
    if (!t) return t.error();
    for (int i = 1; i <= rows; ++i) {
        Status s = (*t)->append_blank();
        // Ids fall from 99 while names run from n1 upwards, so the two tags walk the rows in
        // different orders.
        if (s) s = (*t)->replace("id", Value(double(100 - i)));
        std::string name = "n";
        name += std::to_string(i);
        if (s) s = (*t)->replace("name", Value(name));
        if (s) s = (*t)->replace("notes", Value(std::string(static_cast<size_t>(i), 'm')));
        if (!s) return s;
    }
    // The tags come after the rows, so they are built from keys that already exist.
    if (auto s = (*t)->add_tag(tag("id", "id")); !s) return s;
    return (*t)->add_tag(tag("name", "name"));
}

// The row exists from the first step and gets its values one by one, so a stop in between may
// leave it partly filled. The checks accept that, as they compare row counts and keys, not these
// values.
inline Status append_row(Table& t) {
    if (auto s = t.append_blank(); !s) return s;
    if (auto s = t.replace("name", Value("new")); !s) return s;
    if (auto s = t.replace("id", Value(50.5)); !s) return s;
    if (auto s = t.replace("notes", Value("new notes")); !s) return s;
    return t.flush();
}

// Appends (up to `max_rows`), key and memo changes, deletes and recalls, each flushed, until
// killed. Returns only on an error (its exit code).
inline int writer_loop(const std::filesystem::path& dbf, bool exclusive, unsigned seed, uint32_t max_rows) {
    // The seed fixes the sequence of changes; only the moment of the kill varies.
    std::mt19937 r(seed);
    auto t = open_table(dbf, exclusive);
    if (!t) return 3;
    for (;;) {
        const uint32_t n = (*t)->row_count();
        Status s;
        switch (r() % 5) {
            case 0:
                // A full table falls through to a key change, so the loop keeps writing without
                // growing.
                if (n < max_rows) {
                    s = append_row(**t);
                    break;
                }
                [[fallthrough]];
            case 1: {
                // Gives a record number from 1 to n, so the table must start with at least one
                // row.
                s = (*t)->go(1 + r() % n);
                std::string name = "k";
                name += std::to_string(r() % 1000);
                if (s) s = (*t)->replace("name", Value(name));
                if (s) s = (*t)->replace("id", Value(double(r() % 500)));
                break;
            }
            case 2:
                s = (*t)->go(1 + r() % n);
                // Lengths run from 0 to 299, so memos are emptied, shortened and lengthened.
                if (s) s = (*t)->replace("notes", Value(std::string(r() % 300, 'x')));
                break;
            case 3:
                s = (*t)->go(1 + r() % n);
                if (s) s = (*t)->delete_row();
                break;
            default:
                s = (*t)->go(1 + r() % n);
                if (s) s = (*t)->recall();
        }
        if (s) s = (*t)->flush();
        if (!s) return 5;
    }
}

// The rows of the file as a reader that stops at the end-of-file mark counts them.
inline uint32_t rows_to_end_mark(const std::filesystem::path& dbf) {
    const std::string b = read_all(dbf);
    // Header length and record length are two-byte numbers, low byte first. The casts keep bytes
    // above 127 from turning negative and spoiling the result.
    const size_t hl = static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8;
    const size_t rl = static_cast<unsigned char>(b[10]) | static_cast<unsigned char>(b[11]) << 8;
    uint32_t n = 0;
    // Only whole records count. With a 296-byte header, 25-byte records and 20 rows, the mark is
    // at 796 and the count stops at 20.
    for (size_t at = hl; at + rl <= b.size() && b[at] != '\x1a'; at += rl) ++n;
    return n;
}

// Every tag walks every row once, in key order; "" when so, else what is wrong.
inline std::string tags_match_rows(Table& t) {
    const uint32_t n = t.row_count();
    for (const auto& tag : t.tags()) {
        if (!t.set_order(tag.name).ok()) return "cannot order by " + tag.name;
        std::vector<uint32_t> seen;
        std::string last_key;
        bool first = true;
        if (!t.go_top().ok()) return "go_top failed on " + tag.name;
        while (!t.eof()) {
            seen.push_back(t.recno());
            auto v = t.get(tag.key_text);
            if (!v) return "unreadable key";
            // Adding a million gives numbers of equal width, so text order is number order: 99 and
            // 100 become 1000099.000000 and 1000100.000000, where plain "99" would sort after
            // "100". This holds for keys from 0 to below nine million.
            std::string k = v->is_text() ? v->as_text() : std::to_string(1e6 + v->as_number());
            // Equal keys are allowed; only a step backwards is an error.
            if (!first && k < last_key) return tag.name + " out of order at row " + std::to_string(t.recno());
            first = false;
            last_key = k;
            if (!t.skip(1).ok()) return "skip failed on " + tag.name;
            // Ends the walk if the index loops back on itself; the surplus entries then fail the
            // comparison below.
            if (seen.size() > n + 1) break;
        }
        // The walk is in key order but the list below is in record order. Duplicates stay in, so a
        // row indexed twice is noticed.
        std::sort(seen.begin(), seen.end());
        std::vector<uint32_t> all;  // deleted rows are hidden
        for (uint32_t r = 1; r <= n; ++r)
            if (t.go(r).ok() && !t.deleted()) all.push_back(r);
        if (seen != all) return tag.name + " holds " + std::to_string(seen.size()) + " entries for " + std::to_string(n) + " rows";
    }
    return "";
}

// What a crash left, as every later user meets it: "" when sound.
inline std::string check_after_crash(const std::filesystem::path& dir, uint32_t rows_before, uint32_t rows_after) {
    const auto p = dir / "t.dbf";
    {
        OpenOptions ro;
        ro.read_only = true;
        auto t = Table::open(p, ro);
        if (!t) return "read-only open: " + t.error().message;
        // A read-only user may be told that the index is corrupt, but an index reported as good
        // must really match. The writable opens below are held to more: their index status must be
        // ok.
        if ((*t)->index_status().ok()) {
            if (auto w = tags_match_rows(**t); !w.empty()) return "read-only, index called sound: " + w;
        } else if ((*t)->index_status().code() != err::index_tag_corrupt) {
            return "read-only: " + (*t)->index_status().error().message;
        }
    }
    for (bool exclusive : {false, true}) {
        auto t = open_table(p, exclusive);
        if (!t) return "open: " + t.error().message;
        if (!(*t)->index_status().ok()) return "index: " + (*t)->index_status().error().message;
        const uint32_t n = (*t)->row_count();
        // The row in flight is either there or not; any other count means rows were lost or
        // invented.
        if (n != rows_before && n != rows_after) return "row count " + std::to_string(n);
        if (auto w = tags_match_rows(**t); !w.empty()) return w;
        for (uint32_t r = 1; r <= n; ++r) {
            if (!(*t)->go(r).ok()) return "row " + std::to_string(r) + " cannot be reached";
            // Deleted rows are included, since they can be recalled and their memos must still be
            // readable.
            if (!(*t)->get("notes").ok()) return "memo of row " + std::to_string(r) + " unreadable";
        }
    }
    const std::string head = read_all(p).substr(0, 8);
    uint32_t count = 0;
    // The count is in bytes 4 to 7, low byte first, so the loop starts from the highest: 15 00 00
    // 00 in hex gives 21.
    for (int b = 3; b >= 0; --b) count = count << 8 | static_cast<unsigned char>(head[4 + static_cast<size_t>(b)]);
    if (rows_to_end_mark(p) != count)
        return "the end-of-file mark and the row count disagree";
    return "";
}

}  // namespace crashcheck
