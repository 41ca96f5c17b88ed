// Round trips with independent readers and writers: Debian's python3-dbf and python3-dbfread.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "support/test_support.h"
#include "tables/dbf/table.h"

using namespace tables;
using testsupport::TempDir;

namespace {

// Prints every row of a table as field values joined by "|", the same way from both readers.
const char* kReadScript = R"PY(
import sys, datetime, decimal
try:
    import dbf, dbfread
except ImportError:
    sys.exit(77)
def norm(v):
    if v is None: return 'None'
    if isinstance(v, bool): return 'T' if v else 'F'
    if isinstance(v, datetime.datetime): return v.isoformat()
    if isinstance(v, datetime.date): return v.isoformat()
    if isinstance(v, int): return str(v)
    if isinstance(v, (float, decimal.Decimal)): return repr(float(v))
    if isinstance(v, bytes): return v.hex()
    return str(v).rstrip()
path = sys.argv[1]
d = dbfread.DBF(path, encoding='cp1250', load=True)
for r in d.records:
    print('dbfread:' + '|'.join(norm(v) for v in r.values()))
for r in d.deleted:
    print('dbfread:*' + '|'.join(norm(v) for v in r.values()))
t = dbf.Table(path, codepage='cp1250')
t.open(dbf.READ_ONLY)
for r in t:
    print('dbf:' + ('*' if dbf.is_deleted(r) else '') + '|'.join(norm(v) for v in r))
t.close()
)PY";

const char* kWriteScript = R"PY(
import sys, datetime
try:
    import dbf
except ImportError:
    sys.exit(77)
t = dbf.Table(sys.argv[1], 'name C(12); amount N(12,2); ratio F(10,3); day D; ok L; notes M; id I; dbl B; stamp T',
              dbf_type='vfp', codepage='cp1250')
t.open(dbf.READ_WRITE)
t.append(('Ana', 12.5, -0.125, datetime.date(2012, 11, 30), True, 'memo text\r\nline 2', 42, 1.0 / 3,
          datetime.datetime(2024, 2, 29, 13, 35, 38)))
t.append(('\u0162ar\u0103', -3, 2.5, None, False, '', -7, -1e300, None))
t.append(('gone', 0, 0, datetime.date(1999, 12, 31), None, 'x' * 1000, -2147483647, 0.0, None))
dbf.delete(t[2])
t.close()
)PY";

// Runs a script with the system's python; 77 means the modules are missing.
int run_python(const std::filesystem::path& dir, const char* script, const std::filesystem::path& arg, std::string* out) {
    auto sp = dir / "script.py";
    testsupport::write_file(sp, script);
    std::string cmd = "/usr/bin/python3 '" + sp.string() + "' '" + arg.string() + "' 2>&1";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    int st = pclose(f);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace

TEST(RoundTrip, TablesWrittenHereReadTheSameInPythonReaders) {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is absent";
    TempDir d;
    auto p = d / "ours.dbf";
    {
        FieldDef f = fnum("ratio", 10, 3);
        f.type = 'F';
        FieldDef b;
        b.name = "dbl";
        b.type = 'B';
        b.decimals = 4;
        FieldDef y;
        y.name = "money";
        y.type = 'Y';
        auto t = Table::create(p, {fchar("name", 12), fnum("amount", 12, 2), f, fdate("day"), flogical("ok"), fmemo("notes"),
                                   fint("id", true, 5, 2), b, y, fdatetime("stamp")});
        ASSERT_TRUE(t.ok()) << t.error().message;
        Table& x = **t;
        ASSERT_TRUE(x.append_blank().ok());
        ASSERT_TRUE(x.replace("name", Value("\xDE" "ar\xE3")).ok());  // Windows-1250 bytes
        ASSERT_TRUE(x.replace("amount", Value(1234567.895)).ok());
        ASSERT_TRUE(x.replace("ratio", Value(-0.125)).ok());
        ASSERT_TRUE(x.replace("day", Value(base::make_date(2012, 11, 30))).ok());
        ASSERT_TRUE(x.replace("ok", Value(true)).ok());
        ASSERT_TRUE(x.replace("notes", Value(std::string(700, 'm') + "\r\nend")).ok());
        ASSERT_TRUE(x.replace("dbl", Value(1.0 / 3)).ok());
        ASSERT_TRUE(x.replace("money", Value(-12.3457)).ok());
        ASSERT_TRUE(x.replace("stamp", Value(DateTime{base::make_date(2024, 2, 29).jdn, 13 * 3600000 + 35 * 60000 + 38000})).ok());
        ASSERT_TRUE(x.append_blank().ok());
        ASSERT_TRUE(x.replace("name", Value("blank row")).ok());
        ASSERT_TRUE(x.append_blank().ok());
        ASSERT_TRUE(x.replace("name", Value("deleted")).ok());
        ASSERT_TRUE(x.replace("notes", Value("short memo")).ok());
        ASSERT_TRUE(x.delete_row().ok());
    }
    std::string out;
    int rc = run_python(d.path(), kReadScript, p, &out);
    if (rc == 77) GTEST_SKIP() << "python3-dbf or python3-dbfread is not installed";
    ASSERT_EQ(rc, 0) << out;
    const std::string r1 = "Ţară|1234567.9|-0.125|2012-11-30|T|" + std::string(700, 'm') + "\r\nend|5|0.3333333333333333|-12.3457|2024-02-29T13:35:38";
    // Blank numbers and logicals (as a new row holds them) read as None in both; dbfread reads
    // an empty memo as None too.
    const std::string r2 = "blank row|None|None|None|None||7|0.0|0.0|None";
    const std::string r3 = "deleted|None|None|None|None|short memo|9|0.0|0.0|None";
    std::string want = "dbfread:" + r1 + "\n" + "dbfread:blank row|None|None|None|None|None|7|0.0|0.0|None\n" + "dbfread:*" + r3 +
                       "\n" + "dbf:" + r1 + "\n" + "dbf:" + r2 + "\n" + "dbf:*" + r3 + "\n";
    EXPECT_EQ(out, want);
}

TEST(RoundTrip, TablesWrittenByPythonDbfOpenHere) {
    if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "/usr/bin/python3 is absent";
    TempDir d;
    auto p = d / "theirs.dbf";
    std::string out;
    int rc = run_python(d.path(), kWriteScript, p, &out);
    if (rc == 77) GTEST_SKIP() << "python3-dbf is not installed";
    ASSERT_EQ(rc, 0) << out;
    auto t = Table::open(p);
    ASSERT_TRUE(t.ok()) << t.error().message;
    Table& x = **t;
    EXPECT_EQ(x.codepage(), base::CodePage::cp1250);
    ASSERT_EQ(x.row_count(), 3u);
    ASSERT_TRUE(x.go(1).ok());
    EXPECT_EQ(x.get("name")->as_text(), "Ana         ");
    EXPECT_EQ(x.get("amount")->as_number(), 12.5);
    EXPECT_EQ(x.get("ratio")->as_number(), -0.125);
    EXPECT_EQ(x.get("day")->as_date(), base::make_date(2012, 11, 30));
    EXPECT_TRUE(x.get("ok")->as_bool());
    EXPECT_EQ(x.get("notes")->as_text(), "memo text\r\nline 2");
    EXPECT_EQ(x.get("id")->as_number(), 42);
    EXPECT_EQ(x.get("dbl")->as_number(), 1.0 / 3);
    EXPECT_EQ(x.get("stamp")->as_datetime(), (DateTime{base::make_date(2024, 2, 29).jdn, (13 * 3600 + 35 * 60 + 38) * 1000}));
    ASSERT_TRUE(x.go(2).ok());
    EXPECT_EQ(x.get("name")->as_text(), "\xDE" "ar\xE3        ");
    EXPECT_EQ(x.get("amount")->as_number(), -3);
    EXPECT_TRUE(x.get("day")->as_date().empty());
    EXPECT_FALSE(x.get("ok")->as_bool());
    EXPECT_EQ(x.get("notes")->as_text(), "");
    EXPECT_EQ(x.get("dbl")->as_number(), -1e300);
    EXPECT_TRUE(x.get("stamp")->as_datetime().empty());
    ASSERT_TRUE(x.go(3).ok());
    EXPECT_TRUE(x.deleted());
    EXPECT_EQ(x.get("notes")->as_text(), std::string(1000, 'x'));
    EXPECT_EQ(x.get("id")->as_number(), -2147483647);
    // and it takes our appends
    ASSERT_TRUE(x.append_blank().ok());
    ASSERT_TRUE(x.replace("notes", Value("ours")).ok());
    ASSERT_TRUE(x.flush().ok());
    out.clear();
    ASSERT_EQ(run_python(d.path(), kReadScript, p, &out), 0) << out;
    EXPECT_NE(out.find("\ndbf:|None|None|None|None|ours|0|0.0|None\n"), std::string::npos) << out;
}
