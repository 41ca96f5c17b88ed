/*
 * Builds a throwaway company on disk and hands out its tables. The constructor makes the folders,
 * copies the installation files in and reads the registry source. After that a table number leads
 * to its registry entry, the entry and a date lead to a path, and table() opens the file there or
 * creates it with its tags. Failures are reported to gtest and the caller still gets a value: an
 * empty entry or a null table.
 */
#include "month_fixture.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tables/index.h"

namespace fs = std::filesystem;

namespace monthtest {

company::company() {
    inst_ = dir_ / "instal3";
    data_ = dir_ / "firma";
    temp_ = dir_ / "temp";
    fs::create_directories(inst_);
    fs::create_directories(data_);
    fs::create_directories(temp_);
    for (const auto& e : fs::directory_iterator(testsupport::runtime_dir() / "instal3"))
        fs::copy_file(e.path(), inst_ / e.path().filename());
    auto src = core::registry::read_folder(fs::path(VDZ_TEST_FIXTURES) / "../../data/instal3/registry");
    EXPECT_TRUE(src.ok()) << (src.ok() ? "" : src.error().message);
    if (src) reg_ = *src;
}

const core::registry::table_entry& company::entry(int crt) const {
    for (const auto& t : reg_.tables)
        if (t.crt == crt) return t;
    // Static, so that the reference returned for an unknown number stays valid after the call.
    static core::registry::table_entry none;
    ADD_FAILURE() << "no registry table " << crt;
    return none;
}

fs::path company::file(int crt, base::Date d) const {
    const auto& e = entry(crt);
    base::Ymd y = base::ymd(d);
    std::string name = e.nume;
    // The month isn't padded but the year is: January 2012 adds 112, December 2012 adds 1212. A
    // monthly table never gets the yearly form.
    if (e.lunar)
        name += fmt::format("{}{:02}", y.month, y.year % 100);
    else if (e.anual)
        name += fmt::format("{:02}", y.year % 100);
    fs::path folder = e.tip_fis == core::registry::folder_install || e.tip_fis == core::registry::folder_companies
                          ? inst_
                          : data_;
    return folder / (name + ".dbf");
}

std::unique_ptr<tables::Table> company::table(int crt, base::Date d) {
    fs::path p = file(crt, d);
    if (fs::exists(p)) {
        auto t = tables::Table::open(p);
        EXPECT_TRUE(t.ok()) << p;
        return t ? std::move(*t) : nullptr;
    }
    const auto& e = entry(crt);
    auto t = tables::Table::create(p, core::registry::structure_of(e));
    EXPECT_TRUE(t.ok()) << p;
    if (!t) return nullptr;
    for (const auto& line : e.taguri) {
        auto il = core::registry::split_index_line(line);
        // A line without a key expression defines no tag.
        if (il.expr.empty()) continue;
        tables::TagInfo ti;
        ti.name = il.tag;
        ti.key_text = il.expr;
        ti.unique = il.unique;
        EXPECT_TRUE((*t)->add_tag(ti).ok()) << il.tag;
    }
    return std::move(*t);
}

void add(tables::Table& t, std::initializer_list<std::pair<const char*, tables::Value>> values) {
    // A failed assertion leaves only this function; the calling test goes on.
    ASSERT_TRUE(t.append_blank().ok());
    for (const auto& [f, v] : values) ASSERT_TRUE(t.replace(f, v).ok()) << f;
}

}  // namespace monthtest
