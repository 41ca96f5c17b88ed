// Database containers: a .dbc is a table whose memo and index files are its .dct and .dcx; it is
// created and opened as the table it is, and its member tables' backlink names it.
#include <gtest/gtest.h>

#include "engine2_support.h"
#include "support/test_support.h"
#include "tables/dbf/table.h"

using namespace tables;
using testsupport::TempDir;

namespace {

// Prints the container's rows as python3-dbfread reads them, its memos from the .dct.
const char* kReadContainer = R"PY(
import sys
try:
    import dbfread
    from dbfread.memo import VFPMemoFile
except ImportError:
    sys.exit(77)
d = dbfread.DBF(sys.argv[1], ignore_missing_memofile=True, raw=True)
memo = VFPMemoFile(sys.argv[1][:-2] + 'ct')
for r in d:
    out = []
    for f in d.fields:
        v = r[f.name]
        if f.type == 'M':
            b = int.from_bytes(v, 'little')
            out.append(bytes(memo[b]).decode('cp1250') if b else '')
        elif f.type == 'I':
            out.append(str(int.from_bytes(v, 'little', signed=True)))
        else:
            out.append(v.decode('cp1250').rstrip())
    print('|'.join(out))
)PY";

// Appends the shell's exit status to the output as a last "rc=" line, so one call brings back both
// the rows and the status. The result is the text before that marker; when no marker came back, rc
// is -1 and the whole output is returned.
std::string python_rows(const std::filesystem::path& dir, const std::filesystem::path& dbc, int* rc) {
    auto sp = dir / "read.py";
    testsupport::write_file(sp, kReadContainer);
    std::string out = testsupport::command_output("/usr/bin/python3 '" + sp.string() + "' '" + dbc.string() + "' 2>&1; echo rc=$?");
    // Searched from the end, so an "rc=" inside a printed row or an error message is not taken for
    // the status.
    const size_t at = out.rfind("rc=");
    *rc = at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 3);
    return at == std::string::npos ? out : out.substr(0, at);
}

// The order here is the column order of the rows printed by the script. The memo fields are what
// give the container a memo file.
Structure container_fields() {
    return {fint("objectid"), fint("parentid"), fchar("objecttype", 10), fchar("objectname", 128), fmemo("property"),
            fmemo("code"), fchar("riinfo", 6), fmemo("user")};
}

}  // namespace

TEST(DatabaseContainers, OpenAsTablesWithTheirMemoAndIndexFilesAndNameTheirMembers) {
    TempDir d;
    const auto dbc = d / "shop.dbc";
    {
        // The block ends the life of both tables before their files are looked at as plain bytes
        // and opened again.
        auto t = Table::create(dbc, container_fields());
        ASSERT_TRUE(t.ok()) << t.error().message;
        // Each parent is the id of an earlier row, or the row's own: the field (3) belongs to the
        // table (2), which belongs to the database (1).
        struct Row {
            int id, parent;
            const char* type;
            const char* name;
            const char* property;
        } rows[] = {{1, 1, "Database", "Database", "version 1"},
                    {2, 1, "Table", "items", "path items.dbf"},
                    {3, 2, "Field", "code", ""}};
        for (const auto& r : rows) {
            ASSERT_TRUE((*t)->append_blank().ok());
            ASSERT_TRUE((*t)->replace("objectid", Value(r.id)).ok());
            ASSERT_TRUE((*t)->replace("parentid", Value(r.parent)).ok());
            ASSERT_TRUE((*t)->replace("objecttype", Value(r.type)).ok());
            ASSERT_TRUE((*t)->replace("objectname", Value(r.name)).ok());
            ASSERT_TRUE((*t)->replace("property", Value(r.property)).ok());
        }
        // STR without a length gives ten characters and objecttype is ten wide, so a name starts
        // at the 21st character of the key.
        ASSERT_TRUE((*t)->add_tag(e2test::tag("objectname", "STR(parentid)+objecttype+LOWER(objectname)")).ok());
        ASSERT_TRUE((*t)->add_tag(e2test::tag("objecttype", "STR(parentid)+objecttype")).ok());
        CreateOptions member;
        member.backlink = "shop.dbc";
        auto items = Table::create(d / "items.dbf", {fchar("code", 8)}, member);
        ASSERT_TRUE(items.ok()) << items.error().message;
    }
    for (const char* f : {"shop.dct", "shop.dcx"}) EXPECT_TRUE(std::filesystem::exists(d / f)) << f;
    EXPECT_FALSE(std::filesystem::exists(d / "shop.fpt"));
    EXPECT_FALSE(std::filesystem::exists(d / "shop.cdx"));
    const std::string head = testsupport::read_file(dbc), member = testsupport::read_file(d / "items.dbf");
    // Byte 28 of the header holds the flags: 1 for the index, 2 for the memo and 4 for the
    // container, together 7. The mask ignores higher bits.
    EXPECT_EQ(head[28] & 0x07, 0x07) << "index, memo and container flags";
    EXPECT_EQ(member[28] & 0x04, 0) << "a member is not a container";

    // The order of the passes matters: the shared one changes the memo and flushes, and the
    // exclusive one must then find the changed text.
    for (bool exclusive : {false, true}) {
        auto t = e2test::open_table(dbc, exclusive);
        ASSERT_TRUE(t.ok()) << t.error().message;
        EXPECT_TRUE((*t)->index_status().ok());
        EXPECT_EQ((*t)->tags().size(), 2u);
        ASSERT_TRUE((*t)->set_order("objectname").ok());
        // The parent 1 padded to ten characters, then "Table" padded to ten, then the start of the
        // name. This is shorter than the full key, whose name part is 128 wide.
        ASSERT_TRUE((*t)->seek(Value("         1Table     items")).ok());
        ASSERT_TRUE((*t)->found());
        EXPECT_EQ((*t)->recno(), 2u);
        EXPECT_EQ(e2test::text(**t, "property"), exclusive ? "path items.dbf, changed" : "path items.dbf");
        if (!exclusive) {
            ASSERT_TRUE((*t)->replace("property", Value("path items.dbf, changed")).ok());
            ASSERT_TRUE((*t)->flush().ok());
        }
    }
    auto items = Table::open(d / "items.dbf");
    ASSERT_TRUE(items.ok());
    EXPECT_EQ((*items)->backlink(), "shop.dbc");

    // The checks above have already run by now, so a machine without Python loses only the
    // comparison with an outside reader.
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is absent";
    int rc = 0;
    const std::string out = python_rows(d.path(), dbc, &rc);
    if (rc == 77) GTEST_SKIP() << "python3-dbfread is not installed";
    ASSERT_EQ(rc, 0) << out;
    // Eight fields give seven bars a row. The three bars ending the first two rows stand before
    // the empty code, riinfo and user; the third row has four because its property is empty too.
    EXPECT_EQ(out,
              "1|1|Database|Database|version 1|||\n"
              "2|1|Table|items|path items.dbf, changed|||\n"
              "3|2|Field|code||||\n");
}
