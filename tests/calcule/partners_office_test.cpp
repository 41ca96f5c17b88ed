// Spreadsheet export and import, word-processor placeholders, empty dates.
#include <gtest/gtest.h>

#include <fstream>

#include "base/date.h"
#include "base/text.h"
#include "calcule/partners/office.h"
#include "partners_support.h"
#include "platform/os.h"

namespace fs = std::filesystem;
using namespace partners;
using tables::Value;
using testsupport::command_output;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Runs a Python script of Debian's interpreter; what it prints (stderr too).
std::string python(const fs::path& dir, const std::string& script, const std::string& args = {}) {
    // Each call overwrites the same script.py in `dir`, so one test can run a writer script and
    // then a reader script in turn.
    write_file(dir / "script.py", script);
    // `args` goes into the shell command as it stands, so callers put their own single quotes
    // around paths. Because stderr is merged in, a Python traceback lands in the compared text or
    // in the message of the failing assertion.
    return command_output("/usr/bin/python3 '" + (dir / "script.py").string() + "' " + args + " 2>&1");
}

// True only when the import works and the output is exactly "1" and a line end. A missing
// interpreter gives empty output and counts as a missing module, so the tests are skipped instead
// of failing.
bool has_module(const std::string& module) {
    return command_output("/usr/bin/python3 -c 'import " + module + "; print(1)' 2>/dev/null") == "1\n";
}

// Has to be a macro: GTEST_SKIP returns from the function it is expanded in, and that must be the
// test body. Put it before any other step of the test.
#define REQUIRE_MODULE(m) \
    if (!has_module(m)) GTEST_SKIP() << "the Python module " << (m) << " is not installed (scripts/deps.sh)"

// Replaces the desktop's opener with a script that records its arguments, so exports can be
// checked without starting a real program. Imports go into the cursor `tmpxl`, which a test
// creates with tmpxl() and reads back as text with rows().
class Office : public partners_test::Fixture {
protected:
    void SetUp() override {
        log = tmp.path() / "opened.log";
        opener_ok = tmp.path() / "opener_ok.sh";
        // Each opening appends one line with its arguments, so the log shows what was opened, how
        // often and in which order. The log does not exist until the first opening.
        write_file(opener_ok, "#!/bin/sh\necho \"$@\" >> '" + log.string() + "'\nexit 0\n");
        // The script is started as a program of its own, so it needs the execute bit, which a
        // freshly written file lacks.
        fs::permissions(opener_ok, fs::perms::owner_all);
        platform::set_opener(opener_ok);
    }
    // The opener is set outside the fixture object and would otherwise still point to this test's
    // script when the next test runs.
    void TearDown() override { platform::set_opener({}); }

    // Makes the cursor `tmpxl` of the given fields.
    tables::Table* tmpxl(const tables::Structure& fields) {
        // A test may call this again with other fields: the new cursor takes over the alias and
        // starts without rows, so rows() then shows the latest import alone.
        auto t = ws.create_cursor("tmpxl", fields);
        EXPECT_TRUE(t);
        return t ? *t : nullptr;
    }
    // The rows of `tmpxl`, fields separated by "|" (texts trimmed, dates dd/mm/yyyy).
    std::vector<std::string> rows() {
        // Walks the cursor in its current order and leaves it at the end. A failed move also ends
        // the loop, so an error shows up as missing rows.
        std::vector<std::string> out;
        tables::Table* t = ws.table("tmpxl");
        for (auto s = t->go_top(); s && !t->eof(); s = t->skip(1)) {
            std::string line;
            for (int f = 0; f < t->field_count(); ++f) {
                if (f) line += "|";
                auto v = *t->get(f);
                switch (v.kind()) {
                    case tables::Kind::Number: {
                        char buf[32];
                        // "%g" drops trailing zeros and keeps six significant digits: 12.5000
                        // gives "12.5", an empty number "0", and -0.0001 is still written without
                        // an exponent.
                        std::snprintf(buf, sizeof buf, "%g", v.as_number());
                        line += buf;
                        break;
                    }
                    // The dash sets an empty date apart from an empty text, which leaves nothing
                    // between the separators.
                    case tables::Kind::Date: line += v.as_date().empty() ? "-" : base::to_dmy(v.as_date()); break;
                    case tables::Kind::Logical: line += v.as_bool() ? "T" : "F"; break;
                    default: line += std::string(base::rtrim(v.as_text())); break;
                }
            }
            out.push_back(line);
        }
        return out;
    }
    // A cursor of a text, a number with four decimals and a date.
    void make_export_cursor() {
        using namespace tables;
        // The three rows carry the awkward values: an apostrophe, an empty date, a Windows-1250
        // letter above 127 (0xBA, s with cedilla) and a negative number that uses the last of the
        // four decimals.
        auto c = ws.create_cursor("exp", {fchar("den", 20), fnum("pret", 10, 4), fdate("data")});
        ASSERT_TRUE(c);
        struct R {
            const char* den;
            double pret;
            base::Date data;
        } rs[] = {{"O'Brien", 12.5, base::make_date(2024, 3, 5)},
                  {"Ion", 3.1416, base::Date{}},
                  {"Sta\xBA", -0.0001, base::make_date(1999, 12, 31)}};
        for (const auto& r : rs) {
            ASSERT_TRUE((*c)->append_blank());
            ASSERT_TRUE((*c)->replace("den", Value(r.den)));
            ASSERT_TRUE((*c)->replace("pret", Value(r.pret)));
            ASSERT_TRUE((*c)->replace("data", Value(r.data)));
        }
    }

    fs::path log, opener_ok;
};

// Prints one line per row with "|" between cells. openpyxl returns dates as datetime, so they are
// cut to the ISO day, and an empty cell prints as nothing rather than "None".
const char* read_xlsx_py = R"(
import sys, openpyxl, datetime
ws = openpyxl.load_workbook(sys.argv[1]).active
for row in ws.iter_rows(values_only=True):
    out = []
    for v in row:
        if isinstance(v, datetime.datetime): v = v.date().isoformat()
        out.append('' if v is None else str(v))
    print('|'.join(out))
)";

}  // namespace

// data_gol counts as empty not just null and blank dates but also days in 1900, with or without a
// time. The cases fix the border: 15 June 1900 is empty, 1 January 1901 is not.
TEST(EmptyDates, DataGol) {
    struct Case {
        Value v;
        bool empty;
    } cases[] = {
        {Value::null_of(tables::Kind::Date), true}, {Value(base::Date{}), true},
        {Value(base::make_date(1900, 6, 15)), true}, {Value(base::DateTime{base::make_date(1900, 1, 1).jdn, 5}), true},
        {Value(base::make_date(1901, 1, 1)), false}, {Value(base::make_date(2024, 3, 5)), false},
    };
    for (const auto& c : cases) EXPECT_EQ(data_gol(c.v), c.empty) << c.v.as_date().jdn;
}

// Values that are empty, 1900 dates included, become one blank rather than no text. Trailing
// blanks of a text are kept, numbers lose useless decimals, and a logical gives an error text. The
// time is in milliseconds: 37,230 seconds times 1000 reads as 10:20:30.
TEST(WordText, ReplacementTexts) {
    struct Case {
        Value v;
        std::string text;
    } cases[] = {
        {Value(), " "},
        {Value(base::make_date(1900, 1, 1)), " "},
        {Value(base::make_date(2024, 3, 5)), "05/03/2024"},
        {Value(base::DateTime{base::make_date(2024, 3, 5).jdn, (10 * 3600 + 20 * 60 + 30) * 1000}), "05/03/2024 10:20:30"},
        {Value(true), "!!! tip eronat L!!!"},
        {Value(""), " "},
        {Value("Ion "), "Ion "},
        {Value(12.5), "12.5"},
        {Value(7), "7"},
    };
    for (const auto& c : cases) EXPECT_EQ(word_text(c.v), c.text);
}

// One exported file serves the whole test: openpyxl reads it first, then it is imported three
// times into differently typed cursors. The later steps depend on the file from the first one.
TEST_F(Office, ExportOpensTheFileAndReadsBack) {
    REQUIRE_MODULE("openpyxl");
    make_export_cursor();
    // Starting on row 2, neither the first nor the last, makes a lost position visible after the
    // export has walked the table.
    ASSERT_TRUE(ws.table("exp")->go(2));
    fs::path out = export_xl(p, ws, "exp", "lista.xls");
    EXPECT_EQ(ws.table("exp")->recno(), 2u);  // the alias stays on its row
    EXPECT_EQ(out, tmp.path() / "prg" / "lista.xlsx");
    // The whole log is compared, so this also proves that the file was opened exactly once.
    EXPECT_EQ(read_file(log), out.string() + "\n");
    EXPECT_TRUE(boxes().empty());
    // The workbook holds Unicode: the cursor's byte 0xBA comes back as the UTF-8 pair C5 9F. The
    // empty date of the second row is an empty cell.
    EXPECT_EQ(python(tmp.path(), read_xlsx_py, "'" + out.string() + "'"),
              "den|pret|data\n"
              "O'Brien|12.5|2024-03-05\n"
              "Ion|3.1416|\n"
              "Sta\xC5\x9F|-0.0001|1999-12-31\n");

    // Method 2 (the default): texts converted by the field's type; the heading row comes first.
    tmpxl({tables::fchar("a", 20), tables::fnum("b", 10, 4), tables::fdate("c")});
    std::vector<xl_bad_cell> bad;
    ASSERT_TRUE(xl_import(p, ws, out, &bad));
    // The heading row is imported like the others. "pret" does not convert to a number and leaves
    // 0, "data" leaves an empty date, and both cells are reported in `bad`.
    EXPECT_EQ(rows(), (std::vector<std::string>{"den|0|-", "O'Brien|12.5|05/03/2024", "Ion|3.1416|-",
                                                "Sta\xBA|-0.0001|31/12/1999"}));
    ASSERT_EQ(bad.size(), 2u);  // the headings of the number and date columns
    EXPECT_EQ(bad[0].row, 1);
    EXPECT_EQ(bad[0].column, 2);
    EXPECT_EQ(bad[0].text, "pret");
    EXPECT_EQ(bad[1].column, 3);
    // Both bad cells share a single message box; rows and columns are counted from 1 there, as in
    // `bad`.
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("rand 1, coloana 2: \"pret\""), std::string::npos) << boxes()[0];

    // Numbers and dates into character fields: their plain text.
    tmpxl({tables::fchar("a", 20), tables::fchar("b", 10), tables::fchar("c", 12)});
    ASSERT_TRUE(xl_import(p, ws, out, &bad));
    // `bad` still held the two cells of the previous import when it was passed in, so this also
    // checks that the import clears it.
    EXPECT_TRUE(bad.empty());
    EXPECT_EQ(rows(), (std::vector<std::string>{"den|pret|data", "O'Brien|12.5|05/03/2024", "Ion|3.1416|",
                                                "Sta\xBA|-0.0001|31/12/1999"}));

    // Method 1: values as stored; a number is no text.
    p.xl_import_metoda = 1;
    tmpxl({tables::fchar("a", 20), tables::fchar("b", 10), tables::fdate("c")});
    ASSERT_TRUE(xl_import(p, ws, out, &bad));
    // Without conversion, 12.5 leaves the character field `b` empty, while the heading "pret" is a
    // text and goes in. A stored date still fits a date field.
    EXPECT_EQ(rows(), (std::vector<std::string>{"den|pret|-", "O'Brien||05/03/2024", "Ion||-", "Sta\xBA||31/12/1999"}));
    // Cells are reported row by row: first "data" in row 1, column 3, then 12.5, 3.1416 and
    // -0.0001 from the second column.
    ASSERT_EQ(bad.size(), 4u);  // three numbers and one heading
    EXPECT_EQ(bad[0].row, 1);
    EXPECT_EQ(bad[0].column, 3);
    EXPECT_EQ(bad[1].text, "12.5");
}

// The filter drops the row with -0.0001. The tag puts "Ion" before "O'Brien", although they were
// appended the other way round. The name has no extension and gets .xlsx.
TEST_F(Office, ExportFollowsTheFilterAndTheOrder) {
    make_export_cursor();
    tables::Table* exp = ws.table("exp");
    tables::TagInfo tag;
    tag.name = "DEN";
    tag.key_text = "den";
    ASSERT_TRUE(exp->add_tag(tag));
    ASSERT_TRUE(exp->set_filter("pret > 0"));
    fs::path out = export_xl(p, ws, "exp", "filtru");
    EXPECT_EQ(out.filename(), "filtru.xlsx");
    tmpxl({tables::fchar("a", 20), tables::fnum("b", 10, 4)});
    // The list of bad cells is optional; the heading "pret" is refused here too, but the import
    // still succeeds.
    ASSERT_TRUE(xl_import(p, ws, out));
    EXPECT_EQ(rows(), (std::vector<std::string>{"den|0", "Ion|3.1416", "O'Brien|12.5"}));
}

TEST_F(Office, ExportRefusesFoldersAndFallsBackToTheFolder) {
    make_export_cursor();
    // A name with a folder separator of either kind, or no name, yields an empty path and one box
    // for each try. The missing log shows that nothing was opened.
    for (const char* name : {"../lista.xlsx", "a/b.xlsx", "a\\b.xls", ""})
        EXPECT_TRUE(export_xl(p, ws, "exp", name).empty()) << name;
    EXPECT_FALSE(fs::exists(log));
    EXPECT_EQ(boxes().size(), 4u);
    EXPECT_EQ(boxes()[0], "atentie|nume de fisier nepermis: ../lista.xlsx");

    // Clears the four refusals so that the count of boxes below covers the next export alone.
    ui.shown.clear();
    fs::path failing = tmp.path() / "opener_fails.sh";
    // This opener logs its argument before it fails, so the attempts can still be read from the
    // log.
    write_file(failing, "#!/bin/sh\necho \"$@\" >> '" + log.string() + "'\nexit 3\n");
    fs::permissions(failing, fs::perms::owner_all);
    platform::set_opener(failing);
    fs::path out = export_xl(p, ws, "exp", "lista.xlsx");
    EXPECT_TRUE(fs::exists(out));
    // After the file could not be opened, its folder is tried. The export still returns the path,
    // because the file itself was written.
    EXPECT_EQ(read_file(log), out.string() + "\n" + (tmp.path() / "prg").string() + "\n");
    auto b = boxes();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].substr(0, 15), "eroare in proc|");
    EXPECT_EQ(b[1], "atentie|s-a generat fisierul " + out.string());
}

TEST_F(Office, CsvColumnsAgainstFields) {
    fs::path csv = tmp.path() / "date.csv";
    // Covers a quoted separator ("b;c" is one cell), doubled quotes inside a quoted cell and CRLF
    // line ends. "007" shows whether the original text of a number survives.
    write_file(csv, "a;1.5;2;007\r\n\"b;c\";3;abc;\"y \"\"z\"\"\"\r\n");
    struct Case {
        tables::Structure fields;
        std::vector<std::string> rows;
        size_t bad;
    } cases[] = {
        {{tables::fchar("a", 5), tables::fnum("b", 8, 2), tables::fnum("c", 8)}, {"a|1.5|2", "b;c|3|0"}, 1},
        {{tables::fchar("a", 5), tables::fnum("b", 8, 2), tables::fnum("c", 8), tables::fchar("d", 8),
          tables::fchar("e", 8)},
         {"a|1.5|2|007|", "b;c|3|0|y \"z\"|"},  // a number's own text in a text field
         1},
    };
    // With three fields the fourth column is ignored; with five, the last field stays empty. In
    // both cases "abc" in the numeric third field becomes 0 and is the one bad cell, in row 2,
    // column 3.
    for (const auto& c : cases) {
        tmpxl(c.fields);
        std::vector<xl_bad_cell> bad;
        ASSERT_TRUE(xl_import(p, ws, csv, &bad));
        EXPECT_EQ(rows(), c.rows);
        ASSERT_EQ(bad.size(), c.bad);
        EXPECT_EQ(bad[0].row, 2);
        EXPECT_EQ(bad[0].column, 3);
        EXPECT_EQ(bad[0].text, "abc");
    }
}

TEST_F(Office, XlsxOfAnotherWriter) {
    REQUIRE_MODULE("openpyxl");
    fs::path xlsx = tmp.path() / "altul.xlsx";
    // The printed output is kept only to explain the failure if the workbook was not created.
    std::string out = python(tmp.path(), R"(
import sys, openpyxl, datetime
wb = openpyxl.Workbook()
wb.create_sheet('a doua')
wb.active = 1
ws = wb.active
ws.append(['den', 'pret', 'data', 'activ'])
ws.append(["D'Arc Ștefan", 12.5, datetime.date(2024, 3, 5), True])
ws['A4'] = 'dupa un rand gol'
ws['E4'] = None
wb['Sheet']['A1'] = 'foaia inactiva'
wb.save(sys.argv[1])
)", "'" + xlsx.string() + "'");
    ASSERT_TRUE(fs::exists(xlsx)) << out;
    tmpxl({tables::fchar("a", 20), tables::fnum("b", 10, 4), tables::fdate("c"), tables::flogical("d")});
    std::vector<xl_bad_cell> bad;
    ASSERT_TRUE(xl_import(p, ws, xlsx, &bad));
    // The active sheet; shared strings; the date by its number format; U+0218 has no Windows-1250 form.
    EXPECT_EQ(rows(), (std::vector<std::string>{"den|0|-|F", "D'Arc ?tefan|12.5|05/03/2024|T", "|0|-|F",
                                                "dupa un rand gol|0|-|F"}));
    // Row 3 of the sheet was never written, yet it arrives as an empty row. Empty cells are not
    // bad cells, so only the three headings count.
    EXPECT_EQ(bad.size(), 3u);  // the headings of the number, date and logical columns
}

TEST_F(Office, XlsThroughFreexl) {
    REQUIRE_MODULE("xlwt");
    fs::path xls = tmp.path() / "vechi.xls";
    std::string out = python(tmp.path(), R"(
import sys, xlwt, datetime
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('Foaie1')
ws.write(0, 0, 'den'); ws.write(0, 1, 'pret'); ws.write(0, 2, 'data')
ws.write(1, 0, "Ştefan"); ws.write(1, 1, 12.5)
ws.write(1, 2, datetime.date(2024, 3, 5), xlwt.easyxf(num_format_str='DD/MM/YYYY'))
ws.write(2, 0, 'x'); ws.write(2, 1, 7)
wb.save(sys.argv[1])
)", "'" + xls.string() + "'");
    ASSERT_TRUE(fs::exists(xls)) << out;
    // A date in an .xls cell is a number with a date format, and the third column checks that it
    // arrives as a date. The last row has no date cell, which gives an empty date and no bad cell.
    tmpxl({tables::fchar("a", 20), tables::fnum("b", 10, 4), tables::fdate("c")});
    std::vector<xl_bad_cell> bad;
    ASSERT_TRUE(xl_import(p, ws, xls, &bad)) << (boxes().empty() ? "" : boxes().back());
    EXPECT_EQ(rows(), (std::vector<std::string>{"den|0|-", "\xAA" "tefan|12.5|05/03/2024", "x|7|-"}));
    EXPECT_EQ(bad.size(), 2u);
}

TEST_F(Office, DbfThroughTheEngine) {
    using namespace tables;
    fs::path dbf = tmp.path() / "parteneri.dbf";
    {
        // The inner block lets go of the table before xl_import opens the same file.
        auto t = Table::create(dbf, {fchar("den", 10), fnum("sold", 8, 2), flogical("activ")});
        ASSERT_TRUE(t);
        ASSERT_TRUE((*t)->append_blank());
        ASSERT_TRUE((*t)->replace("den", Value("Alfa")));
        ASSERT_TRUE((*t)->replace("sold", Value(10.25)));
        ASSERT_TRUE((*t)->replace("activ", Value(true)));
    }
    tmpxl({fchar("a", 10), fnum("b", 8, 2), flogical("c")});
    ASSERT_TRUE(xl_import(p, ws, dbf));
    // The field names come in as the first row, like the heading row of a sheet, so "sold" gives 0
    // and "activ" gives false.
    EXPECT_EQ(rows(), (std::vector<std::string>{"den|0|F", "Alfa|10.25|T"}));
}

TEST_F(Office, ImportFailures) {
    fs::path junk = tmp.path() / "stricat.xlsx";
    write_file(junk, "not a zip file");
    // The missing cursor is reported before anything is said about the file, although the file is
    // broken as well.
    EXPECT_FALSE(xl_import(p, ws, junk));  // no tmpxl yet
    EXPECT_EQ(boxes(), std::vector<std::string>{"atentie|creati fisierul TMPXL"});
    tmpxl({tables::fchar("a", 5)});
    ui.shown.clear();
    for (const fs::path& f : {junk, tmp.path() / "lipsa.csv", tmp.path() / "text.doc"}) {
        // The .doc file is created so that it fails for its type; lipsa.csv is left out on purpose
        // and fails because it does not exist.
        if (f.extension() == ".doc") write_file(f, "x");
        EXPECT_FALSE(xl_import(p, ws, f));
        ASSERT_FALSE(boxes().empty());
        EXPECT_NE(boxes().back().find(f.string()), std::string::npos) << boxes().back();
    }
    // Without a path the import asks for a file. No answer is queued in ui.files yet, which stands
    // for cancelling.
    EXPECT_FALSE(xl_import(p, ws));  // the dialog cancelled
    EXPECT_EQ(ui.shown.back().kind, "open_file");
    // None of the failed imports may leave a partly filled cursor.
    EXPECT_EQ(ws.table("tmpxl")->row_count(), 0u);

    fs::path chosen = tmp.path() / "ales.csv";
    write_file(chosen, "unu\ndoi\n");
    ui.files.push_back(chosen);
    EXPECT_TRUE(xl_import(p, ws));
    EXPECT_EQ(rows(), (std::vector<std::string>{"unu", "doi"}));
}

TEST_F(Office, AnOversizedSheetIsRefused) {
    // Few cells, but far apart: the used range would hold millions.
    fs::path xlsx = tmp.path() / "rar.xlsx";
    // Column XFD is the 16,384th, so 300 rows with one cell each span 300 × 16,384 = 4,915,200
    // cells. The parts are zipped by hand, so no spreadsheet module is needed.
    std::string made = python(tmp.path(), R"(
import sys, zipfile
rows = ''.join('<row r="%d"><c r="XFD%d"><v>1</v></c></row>' % (i, i) for i in range(1, 301))
files = {
 'xl/workbook.xml': '<workbook xmlns:r="r"><sheets><sheet name="a" sheetId="1" r:id="rId1"/></sheets></workbook>',
 'xl/_rels/workbook.xml.rels': '<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>',
 'xl/worksheets/sheet1.xml': '<worksheet><sheetData>' + rows + '</sheetData></worksheet>',
}
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, text in files.items(): z.writestr(name, text)
)", "'" + xlsx.string() + "'");
    ASSERT_TRUE(fs::exists(xlsx)) << made;
    tmpxl({tables::fchar("a", 5)});
    EXPECT_FALSE(xl_import(p, ws, xlsx));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_NE(boxes()[0].find("de celule"), std::string::npos) << boxes()[0];
    EXPECT_EQ(ws.table("tmpxl")->row_count(), 0u);
}

namespace {

// The first placeholder is split between a bold run "<va" and a plain run "R1>", and its letters
// differ in case from the name searched for. The second one lies within a single run.
const char* make_docx_py = R"(
import sys, docx
d = docx.Document()
p = d.add_paragraph('Stimate ')
r = p.add_run('<va'); r.bold = True
p.add_run('R1> si <var1>, ')
p.add_run('data: <var2>.')
d.add_paragraph('nimic de inlocuit')
d.save(sys.argv[1])
)";

// Prints the bold flag of each run after the text, so a replacement that merges runs or loses
// formatting shows up.
const char* read_docx_py = R"(
import sys, docx
for p in docx.Document(sys.argv[1]).paragraphs:
    print(p.text + ' / ' + ','.join(str(r.bold) for r in p.runs))
)";

}  // namespace

TEST_F(Office, DocxPlaceholdersAcrossRuns) {
    REQUIRE_MODULE("docx");
    fs::path src = tmp.path() / "model.docx";
    std::string made = python(tmp.path(), make_docx_py, "'" + src.string() + "'");
    ASSERT_TRUE(fs::exists(src)) << made;
    auto doc = word_document::open(src);
    ASSERT_TRUE(doc) << doc.error().message;
    // One call replaces both occurrences, "<vaR1>" and "<var1>", so upper and lower case do not
    // matter. The value is Windows-1250 text and reaches the document as Unicode.
    word_inlocuieste("<var1>", Value("Ion \xBAi Ana"), *doc);
    word_inlocuieste("<var2>", Value(base::make_date(2024, 3, 5)), *doc);
    // A placeholder that does not occur in the document leaves it unchanged.
    word_inlocuieste("<var9>", Value("x"), *doc);
    fs::path out = tmp.path() / "rezultat.docx";
    ASSERT_TRUE(doc->save_as(out));
    EXPECT_EQ(python(tmp.path(), read_docx_py, "'" + out.string() + "'"),
              "Stimate Ion \xC5\x9Fi Ana si Ion \xC5\x9Fi Ana, data: 05/03/2024. / None,True,None,None\n"
              "nimic de inlocuit / None\n");
    // Replacements stay in the open document until save_as, so the model on disk still has its
    // placeholders.
    EXPECT_EQ(python(tmp.path(), read_docx_py, "'" + src.string() + "'").substr(0, 30), "Stimate <vaR1> si <var1>, data");
}

TEST_F(Office, OdtPlaceholders) {
    fs::path src = tmp.path() / "model.odt";
    std::string made = python(tmp.path(), R"(
import sys, zipfile
content = ('<?xml version="1.0" encoding="UTF-8"?>'
  '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
  'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:text>'
  '<text:p>Catre <text:span>&lt;VAR</text:span>1&gt;, suma <text:s/>&lt;var3&gt;</text:p>'
  '</office:text></office:body></office:document-content>')
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(zipfile.ZipInfo('mimetype'), 'application/vnd.oasis.opendocument.text')
    z.writestr('content.xml', content, compress_type=zipfile.ZIP_DEFLATED)
)", "'" + src.string() + "'");
    ASSERT_TRUE(fs::exists(src)) << made;
    auto doc = word_document::open(src);
    ASSERT_TRUE(doc) << doc.error().message;
    // The placeholder starts inside a span and ends after it, in capitals, so it must be found
    // across the element's border.
    word_inlocuieste("<var1>", Value("Alfa SRL"), *doc);
    word_inlocuieste("<var3>", Value(12.5), *doc);
    fs::path out = tmp.path() / "rezultat.odt";
    ASSERT_TRUE(doc->save_as(out));
    auto again = word_document::open(out);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->plain_text(), "Catre Alfa SRL, suma 12.5\n");
    // In an OpenDocument package the mimetype entry has to come first in the archive, so saving
    // must keep the order of the entries.
    EXPECT_EQ(python(tmp.path(), "import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).namelist()[0])\n",
                     "'" + out.string() + "'"),
              "mimetype\n");
}

TEST_F(Office, WordListeazaFillsTheExample) {
    REQUIRE_MODULE("docx");
    fs::path dir = tmp.path() / "lucru";
    fs::create_directories(dir);
    std::string made = python(tmp.path(), R"(
import sys, docx
d = docx.Document()
d.add_paragraph('<var1> si <var3>')
d.save(sys.argv[1])
)", "'" + (dir / "word2.docx").string() + "'");
    std::string before = read_file(dir / "word2.docx");
    fs::path old = fs::current_path();
    // word_listeaza takes no path: it reads word2.docx and writes word3.docx in the current
    // folder, so the test has to move there.
    fs::current_path(dir);
    word_listeaza(p);
    // Goes back before the checks, because a failed ASSERT leaves the test at once and later tests
    // would run in the wrong folder.
    fs::current_path(old);
    EXPECT_EQ(read_file(dir / "word2.docx"), before);
    auto doc = word_document::open(dir / "word3.docx");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->plain_text(), "text pentru var1 si text pentru var3\n");
}
