// The framework's rules that need no window: control enabling, resize proportions, the modified
// marker, the error log and its dispatch, grid sorting, the filter row's conditions, the
// exports and the incremental-search combo's keys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/date.h"
#include "forms/enabling.h"
#include "forms/errlog.h"
#include "forms/export.h"
#include "forms/filter.h"
#include "forms/incsearch.h"
#include "forms/keys.h"
#include "forms/marker.h"
#include "forms/rowset.h"
#include "forms/sortgrid.h"
#include "forms/stretch.h"
#include "forms/textcheck.h"
#include "support/test_support.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;
using namespace forms;
using tables::Value;
using testsupport::read_file;
using testsupport::TempDir;

// --- control enabling

TEST(Enabling, TableByKindTagAndMode) {
    using K = control_kind;
    // An empty optional expects the rule to give no answer for that state, which is not the same
    // as false. The same Tag can act differently by kind: in edit mode "4" enables a command
    // button but disables a list, a text box or a button group.
    struct Case {
        K kind;
        const char* tag;
        bool editmode;
        bool read_only;
        std::optional<bool> enabled;
        std::optional<bool> ro;
        bool visit;
    } cases[] = {
        // command buttons: "4" follows the mode like any other Tag
        {K::command_button, "2", false, false, true, {}, false},
        {K::command_button, "2", true, false, false, {}, false},
        {K::command_button, "3", true, false, {}, {}, false},
        {K::command_button, "4", false, false, false, {}, false},
        {K::command_button, "4", true, false, true, {}, false},
        {K::command_button, "", true, false, true, {}, false},
        {K::command_button, "x", false, false, false, {}, false},
        // option and command groups
        {K::button_group, "2", true, false, false, {}, false},
        {K::button_group, "3", false, false, {}, {}, false},
        {K::button_group, "4", true, false, false, {}, false},
        {K::button_group, "", false, false, false, {}, false},
        // containers: "3" keeps everything inside
        {K::container, "3", true, false, {}, {}, false},
        {K::container, "4", true, false, {}, {}, true},
        {K::container, "", false, false, {}, {}, true},
        {K::page_frame, "3", true, false, {}, {}, true},
        // lists and grids
        {K::list, "2", false, false, true, {}, false},
        {K::list, "3", true, false, {}, {}, false},
        {K::list, "4", true, false, false, {}, false},
        {K::list, "", true, false, true, {}, false},
        {K::grid, "2", true, false, false, {}, false},
        {K::grid, "4", false, false, false, {}, false},
        {K::grid, "", false, false, false, {}, false},
        // text and check boxes; read-only ones are always disabled
        {K::text, "", true, true, false, {}, false},
        {K::text, "3", true, true, false, {}, false},
        {K::text, "2", false, false, true, {}, false},
        {K::text, "3", false, false, {}, {}, false},
        {K::text, "4", true, false, false, {}, false},
        {K::text, "", true, false, true, {}, false},
        // edit boxes follow the mode whatever their Tag, "2" inversely
        {K::edit_box, "3", true, false, true, false, false},
        {K::edit_box, "4", false, false, false, true, false},
        {K::edit_box, "", false, false, false, true, false},
        {K::edit_box, "2", true, false, false, true, false},
        {K::edit_box, "2", false, false, true, false, false},
        // labels, images, shapes
        {K::other, "", true, false, {}, {}, false},
        {K::other, "4", false, false, {}, {}, false},
    };
    for (const auto& c : cases) {
        auto e = enable_rule(c.kind, c.tag, c.editmode, c.read_only);
        // All rows fail on the same source lines, so the kind, Tag and mode are added to the
        // message to tell which row it was.
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " tag '" << c.tag << "' edit " << c.editmode);
        EXPECT_EQ(e.enabled, c.enabled);
        EXPECT_EQ(e.read_only, c.ro);
        EXPECT_EQ(e.visit_children, c.visit);
    }
}

// --- resize

TEST(Stretch, ProportionsAndFonts) {
    // The new size comes first, then the original one: 1600/800 gives a width ratio of 2 and
    // 600/600 a height ratio of 1. Lengths follow the ratio of their own direction, fonts the
    // smaller of the two.
    auto wide = make_ratios(1600, 600, 800, 600);
    EXPECT_EQ(scale_length(120, wide.width), 240);
    EXPECT_EQ(scale_length(30, wide.height), 30);
    EXPECT_EQ(scale_font(9, wide), 9);  // the smaller ratio is 1

    auto half = make_ratios(400, 300, 800, 600);
    // At a ratio of 0.5 the sizes come to 4, 3.5 and 3. The last one still gives 4, so fonts do
    // not shrink below that.
    for (double pt : {8.0, 7.0, 6.0}) EXPECT_EQ(scale_font(pt, half), 4) << pt;

    auto big = make_ratios(1000, 750, 800, 600);
    EXPECT_EQ(scale_font(9, big), 11);  // 11.25
    EXPECT_EQ(scale_length(3, make_ratios(5, 5, 10, 10).width), 2);  // 1.5 away from zero
}

// --- modified marker

TEST(Marker, KeysThatCountAndTheClearingCode) {
    marker m{"Facturi", false};
    // Keys that only move the caret or the focus, and Insert, must leave both the flag and the
    // title alone.
    for (int k : {key::tab, key::enter, key::home, key::end, key::insert, key::up, key::left, key::right, key::down}) {
        m.samodificat(k);
        EXPECT_FALSE(m.sa_modificat) << k;
    }
    EXPECT_EQ(m.caption, "Facturi");
    // Six counting codes arrive in a row, yet the title gets its "* " only once.
    for (int k : {int('a'), key::del, key::backspace, key::esc, key::changed_value, key::clicked}) m.samodificat(k);
    EXPECT_TRUE(m.sa_modificat);
    EXPECT_EQ(m.caption, "* Facturi");
    // key::saved clears the flag and takes the star and the blank off the title again.
    m.samodificat(key::saved);
    EXPECT_FALSE(m.sa_modificat);
    EXPECT_EQ(m.caption, "Facturi");

    marker plain{"Fara", true};
    // The flag is set but the title has no star, so clearing must not cut two letters off "Fara".
    plain.samodificat(key::saved);
    EXPECT_EQ(plain.caption, "Fara");
    // A cleared title is cut to 100 characters: of the 120 after the star, 100 remain.
    marker long_one{"* " + std::string(120, 'x'), true};
    long_one.samodificat(key::saved);
    EXPECT_EQ(long_one.caption, std::string(100, 'x'));
    // The first letter takes two bytes in UTF-8, and neither may be lost with the prefix. The
    // literal is split because the a of "ant" is a hex digit and would be read as part of the
    // escape \x98.
    marker utf{"* \xC8\x98" "ant", true};
    utf.samodificat(key::saved);
    EXPECT_EQ(utf.caption, "\xC8\x98" "ant");
}

// --- error log and dispatch

TEST(ErrorLog, EntryLayoutAndAppend) {
    // The time of day is held in milliseconds: 13:04:09 is 47049 seconds, so 47049000.
    base::DateTime when{base::make_date(2024, 3, 5).jdn, ((13 * 60 + 4) * 60 + 9) * 1000};
    EXPECT_EQ(err_log_entry(when, "formbrow.req1", "File 'x.dbf' does not exist.", "formbrow.cpp", 77),
              "05/03/2024 13:04:09 formbrow.req1 File 'x.dbf' does not exist.\r\n"
              "File 'x.dbf' does not exist.\r\nformbrow.cpp 77\r\n");
    // Without a source file and number the last line is left out. The message still appears twice,
    // once behind the time and place and once on a line of its own.
    EXPECT_EQ(err_log_entry(when, "u", "m"), "05/03/2024 13:04:09 u m\r\nm\r\n");

    TempDir d;
    // The first call creates the file and the second adds to its end.
    ASSERT_TRUE(append_log(d / "err.txt", "a\r\n"));
    ASSERT_TRUE(append_log(d / "err.txt", "b\r\n"));
    EXPECT_EQ(read_file(d / "err.txt"), "a\r\nb\r\n");
    testsupport::write_file(d / "victim", "keep");
    // A log path that is a symbolic link is refused. Following it would append the entry to
    // whatever file the link names, here victim.
    fs::create_symlink(d / "victim", d / "link.txt");
    EXPECT_FALSE(append_log(d / "link.txt", "x"));
    EXPECT_EQ(read_file(d / "victim"), "keep");
}

TEST(ErrorLog, DispatchByNumber) {
    using A = error_reply::action;
    // These four numbers are passed over without a message.
    for (int silent : {1494, 1705, 125, 111}) EXPECT_EQ(dispatch_error(silent, "m", "", false, false).what, A::nothing);
    auto r = dispatch_error(39, "m", "", false, false);
    EXPECT_EQ(r.text, "numar prea mare ");
    EXPECT_EQ(r.title, "FO");
    r = dispatch_error(1585, "m", "", false, false);
    EXPECT_EQ(r.text, "inregistrarea a fost modificata de alt utilizator");
    EXPECT_EQ(r.title, "atentie");
    r = dispatch_error(202, "m", "", false, false);
    EXPECT_EQ(r.text, "Cale eronata");
    EXPECT_TRUE(r.browse_soc);
    // The third argument is trimmed and put in front of the text for error 109.
    r = dispatch_error(109, "m", "  efact ", false, false);
    EXPECT_EQ(r.text, "efact- acces interzis\rse utilizeaza");
    // The same error 12 has three outcomes: the fourth argument gives run_command even when the
    // fifth is true as well, the fifth alone gives a question, and with neither there is a plain
    // message.
    EXPECT_EQ(dispatch_error(12, "m", "", true, true).what, A::run_command);
    r = dispatch_error(12, "Variable 'X' is not found.", "", false, true);
    EXPECT_EQ(r.what, A::question);
    EXPECT_EQ(r.text, "Variable 'X' is not found.\rstep on ?");
    r = dispatch_error(12, "Variable 'X' is not found.", "", false, false);
    EXPECT_EQ(r.what, A::message);
    EXPECT_EQ(r.title, "EROARE !!!");
    EXPECT_EQ(r.icon, platform::Icon::Warning);
}

// --- sorting state

TEST(SortState, PlainAndShiftClicks) {
    sort_state s;
    sort_field a{0, 'C', 10}, b{1, 'N', 12}, c{2, 'D', 8}, d{3, 'C', 20};
    auto o = s.click(1, a, false);
    ASSERT_EQ(o.what, sort_state::outcome::kind::sort);
    // The third member of a piece is true for a plain click and false for the pieces of a Shift
    // sort.
    EXPECT_EQ(o.spec, (sort_spec{{0, 'C', true}}));
    EXPECT_TRUE(s.in_order(1));

    // Column 1 was sorted by a plain click and is not carried over into the Shift list, so the
    // list begins with B and column 1 loses its mark.
    o = s.click(2, b, true);  // first Shift+click: B alone
    EXPECT_EQ(o.spec, (sort_spec{{1, 'N', false}}));
    EXPECT_FALSE(s.in_order(1));
    EXPECT_TRUE(s.in_order(2));

    o = s.click(3, c, true);  // B then C
    EXPECT_EQ(o.spec, (sort_spec{{1, 'N', false}, {2, 'D', false}}));
    EXPECT_TRUE(s.in_order(2) && s.in_order(3));

    // A plain click ends the Shift series: the marks of columns 2 and 3 go, and alciteleashift is
    // back at 0.
    o = s.click(4, d, false);
    EXPECT_EQ(o.spec, (sort_spec{{3, 'C', true}}));
    EXPECT_TRUE(s.in_order(4));
    EXPECT_FALSE(s.in_order(2) || s.in_order(3));
    EXPECT_EQ(s.alciteleashift, 0);
}

TEST(SortState, TooLongAndUnusablePieces) {
    sort_state s;
    s.click(1, sort_field{0, 'C', 10}, false);
    s.click(1, sort_field{0, 'C', 10}, true);
    // The list would now hold character fields of widths 10 and 200, and the sort is refused as
    // too_long.
    EXPECT_EQ(s.click(2, sort_field{1, 'C', 200}, true).what, sort_state::outcome::kind::too_long);

    sort_state m;
    // A logical field can be sorted by itself, even as the first piece of a Shift list, but not
    // together with a second piece. After that the series keeps failing, also for a numeric
    // column, until a plain click starts over.
    m.click(1, sort_field{0, 'L', 1}, false);
    auto first = m.click(1, sort_field{0, 'L', 1}, true);  // still a single sort
    EXPECT_EQ(first.what, sort_state::outcome::kind::sort);
    EXPECT_EQ(m.click(2, sort_field{1, 'C', 10}, true).what, sort_state::outcome::kind::failed);
    EXPECT_EQ(m.click(3, sort_field{2, 'N', 10}, true).what, sort_state::outcome::kind::failed);
    EXPECT_EQ(m.click(3, sort_field{2, 'N', 10}, false).what, sort_state::outcome::kind::sort);
    // A click on a column that has no field to sort by changes nothing and is not a failure.
    EXPECT_EQ(m.click(3, std::nullopt, false).what, sort_state::outcome::kind::none);
}

// --- row lists over a table

namespace {
// Writes the given rows to a table file and opens it again through the workspace under the alias
// t, so that rowsets, filters and exports work on a real table.
struct Fixture {
    TempDir dir;
    tables::Workspace ws;
    tables::Table* t = nullptr;

    // name C(30), amount N(10,2), day D, stamp T, flag L; rows are given as tuples.
    struct row {
        // A null pointer stores a database null, which is not the same as an empty text.
        const char* name;
        double amount;
        base::Date day;
        base::DateTime stamp;
        bool flag;
        bool deleted = false;
    };
    explicit Fixture(const std::vector<row>& rows) {
        using namespace tables;
        Structure st{fchar("name", 30, true), fnum("amount", 10, 2), fdate("day"), fdatetime("stamp"),
                     flogical("flag")};
        auto c = Table::create(dir / "t.dbf", st);
        EXPECT_TRUE(c) << c.error().message;
        for (const auto& r : rows) {
            EXPECT_TRUE((*c)->append_blank());
            if (r.name) (void)(*c)->replace("name", Value(r.name));
            else (void)(*c)->replace("name", Value::null_of(Kind::Text));
            (void)(*c)->replace("amount", Value(r.amount));
            (void)(*c)->replace("day", Value(r.day));
            (void)(*c)->replace("stamp", Value(r.stamp));
            (void)(*c)->replace("flag", Value(r.flag));
            // Deleting only marks the row. It stays in the file and keeps its record number, which
            // the Rowset test relies on.
            if (r.deleted) (void)(*c)->delete_row();
        }
        // Lets go of the creating table before the workspace opens the same file.
        c->reset();
        auto u = ws.use(dir / "t.dbf", tables::UseOptions{.alias = "t", .select = true});
        EXPECT_TRUE(u) << u.error().message;
        t = *u;
    }

    std::vector<std::string> names(rowset& rs) {
        std::vector<std::string> out;
        for (size_t i = 0; i < rs.size(); ++i) {
            // Takes the first of the row's chosen fields, so a test has to put name first in
            // set_fields.
            const auto& v = rs.values(i)[0];
            std::string s = v.is_null() ? "<null>" : v.as_text();
            // Cuts the blanks that fill the field up to 30 characters. For a blank text
            // find_last_not_of gives npos, and npos + 1 wraps round to 0, which leaves an empty
            // string.
            out.push_back(s.substr(0, s.find_last_not_of(' ') + 1));
        }
        return out;
    }
};

base::Date day(int y, int m, int d) { return base::make_date(y, m, d); }
// Hours become milliseconds of the day: 9 gives 32400000.
base::DateTime at(int y, int m, int d, int h) { return {day(y, m, d).jdn, h * 3600000}; }
}  // namespace

TEST(Rowset, HidesDeletedRowsAndSortsByTypedValues) {
    // The rows get record numbers 1 to 5 in this order. Number 3 is deleted, number 4 has no name,
    // and alfa and Alfa share the amount 3 to make a tie.
    Fixture f({{"beta", -5, day(2024, 2, 1), at(2024, 2, 1, 9), true},
               {"alfa", 3, day(2023, 12, 31), at(2024, 2, 1, 8), false},
               {"gone", 0, {}, {}, false, true},
               {nullptr, 12.5, day(2024, 1, 15), at(2023, 5, 5, 1), true},
               {"Alfa", 3, {}, at(2024, 2, 1, 23), false}});
    rowset rs(*f.t);
    rs.set_fields({0});
    ASSERT_TRUE(rs.requery());
    EXPECT_EQ(f.names(rs), (std::vector<std::string>{"beta", "alfa", "<null>", "Alfa"}));

    ASSERT_TRUE(rs.sort({{0, 'C', true}}));  // nulls first, then byte order
    EXPECT_EQ(f.names(rs), (std::vector<std::string>{"<null>", "Alfa", "alfa", "beta"}));
    // The sort before this one had put Alfa ahead of alfa. They now come back in record order, so
    // ties fall back to the file and not to the last sort.
    ASSERT_TRUE(rs.sort({{1, 'N', false}}));  // negative numbers first; ties keep their order
    EXPECT_EQ(f.names(rs), (std::vector<std::string>{"beta", "alfa", "Alfa", "<null>"}));
    // As text 01/02/2024 would stand before 15/01/2024 and 31/12/2023; by value beta comes last.
    // The empty date of Alfa sorts before the filled ones.
    ASSERT_TRUE(rs.sort({{2, 'D', false}}));  // by date, not by the day-first text
    EXPECT_EQ(f.names(rs), (std::vector<std::string>{"Alfa", "alfa", "<null>", "beta"}));
    ASSERT_TRUE(rs.sort({{3, 'T', false}}));  // the time of day counts
    EXPECT_EQ(f.names(rs), (std::vector<std::string>{"<null>", "alfa", "beta", "Alfa"}));
    // alfa and Alfa tie on the amount 3, so the second key decides, and a capital A has the lower
    // byte value.
    ASSERT_TRUE(rs.sort({{1, 'N', false}, {0, 'C', false}}));
    EXPECT_EQ(f.names(rs), (std::vector<std::string>{"beta", "Alfa", "alfa", "<null>"}));

    // The record pointer is where it was; moving in the grid's order moves it.
    ASSERT_TRUE(rs.go(1));
    // Grid rows count from 0, so row 1 is Alfa. Its record number is 5 because the deleted record
    // 3 still takes up a number.
    EXPECT_EQ(f.t->recno(), 5u);
    EXPECT_EQ(rs.current_row(), 1u);
    ASSERT_TRUE(rs.go_past_end());
    EXPECT_TRUE(f.t->eof());
    // A table at its end stands on no grid row, so the answer is empty, not the last row.
    EXPECT_FALSE(rs.current_row());
    // The sort survives a requery.
    ASSERT_TRUE(rs.requery());
    EXPECT_EQ(f.names(rs), (std::vector<std::string>{"beta", "Alfa", "alfa", "<null>"}));
    // Reading the rows again must not move the table either: it was left past the end and still
    // is.
    EXPECT_TRUE(f.t->eof());
}

// --- filter row conditions

TEST(Filter, LikePatterns) {
    EXPECT_TRUE(like("ab*", "abc"));
    EXPECT_TRUE(like("a?c", "abc"));
    // A question mark stands for exactly one character, and there are two between a and c.
    EXPECT_FALSE(like("a?c", "abbc"));
    EXPECT_TRUE(like("*b*", "abc"));
    EXPECT_TRUE(like("*", ""));
    EXPECT_FALSE(like("ab*", "xab"));
    // The star may not stop at the first c, since the pattern has to cover the text to its end.
    EXPECT_TRUE(like("*c", "abcabc"));
    EXPECT_TRUE(like("a*b*c", "axxbyyc"));
}

TEST(Filter, ComparisonTextsAndOperators) {
    const auto cp = base::CodePage::cp1250;
    // Numbers are compared as whole numbers: 12.5 is rounded up to 13, and -0.4 gives "0" without
    // a minus sign.
    EXPECT_EQ(comparison_text(Value(12.5), 'N', cp), "13");
    EXPECT_EQ(comparison_text(Value(-0.4), 'N', cp), "0");
    EXPECT_EQ(comparison_text(Value(7), 'I', cp), "7");
    EXPECT_EQ(comparison_text(Value(true), 'L', cp), "1");
    EXPECT_EQ(comparison_text(Value(day(2024, 3, 12)), 'D', cp), "12/03/2024");
    // An empty date gives its blank mask, which is still a text. Only null gives no result at all,
    // as the last check of this group shows.
    EXPECT_EQ(comparison_text(Value(base::Date{}), 'D', cp), "  /  /    ");
    EXPECT_EQ(comparison_text(Value(at(2024, 3, 12, 14)), 'T', cp), "12/03/2024 14:00:00");
    // Trimming and lower case on this side are what let "ABcd" pass for a typed "ab".
    EXPECT_EQ(comparison_text(Value("  ABc  "), 'C', cp), "abc");
    EXPECT_FALSE(comparison_text(Value::null_of(tables::Kind::Text), 'C', cp));

    // The wildcards work with op_starts but are plain characters with op_equals, where "a*" finds
    // only "a*". Dates are compared in their day-first text, so "12/03" with op_starts finds that
    // day in any year.
    struct Case {
        Value v;
        char type;
        int op;
        // The text as typed into the filter row. "nil" has its special meaning only with op_equals
        // and op_not_contains; with op_starts it is ordinary text and finds "nilson".
        const char* typed;
        bool passes;
    } cases[] = {
        {Value("ABcd"), 'C', op_starts, "ab", true},
        {Value("xab"), 'C', op_starts, "ab", false},
        {Value("abc"), 'C', op_starts, "a?c", true},
        {Value("xyab"), 'C', op_ends, "ab", true},
        {Value("ab "), 'C', op_equals, "ab", true},
        {Value("abc"), 'C', op_equals, "ab", false},
        {Value("a*"), 'C', op_equals, "a*", true},
        {Value("abc"), 'C', op_equals, "a*", false},
        {Value("o'brien"), 'C', op_contains, "'b", true},
        {Value("abc"), 'C', op_not_contains, "b", false},
        {Value("ac"), 'C', op_not_contains, "b", true},
        {Value(day(2024, 3, 12)), 'D', op_starts, "12/03", true},
        {Value(day(2023, 3, 12)), 'D', op_starts, "12/03", true},
        {Value(day(2024, 4, 12)), 'D', op_starts, "12/03", false},
        {Value(12.5), 'N', op_equals, "13", true},
        {Value(true), 'L', op_equals, "1", true},
        // "nil": empty or null with "este egal", the others with "nu contine"
        {Value("   "), 'C', op_equals, "nil", true},
        {Value::null_of(tables::Kind::Text), 'C', op_equals, "nil", true},
        {Value("x"), 'C', op_equals, "nil", false},
        {Value("x"), 'C', op_not_contains, "nil", true},
        {Value::null_of(tables::Kind::Number), 'N', op_not_contains, "nil", false},
        {Value(0), 'N', op_equals, "nil", false},
        {Value(base::Date{}), 'D', op_equals, "nil", false},
        {Value("nilson"), 'C', op_starts, "nil", true},
        {Value::null_of(tables::Kind::Text), 'C', op_starts, "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(column_passes(c.v, c.type, c.op, c.typed, cp), c.passes)
            << c.type << " op " << c.op << " '" << c.typed << "'";

    EXPECT_TRUE(takes_part(" a "));
    // The blank mask of an untouched date field counts as nothing typed.
    EXPECT_FALSE(takes_part("  /  /    "));
    // The operators go round: after 5 comes 1 again.
    EXPECT_EQ(next_operator(5), 1);
    EXPECT_EQ(next_operator(2), 3);
}

TEST(Filter, TypedTextIsDataNotExpression) {
    Fixture f({{"o'brien", 1, {}, {}, false},
               {"x\") OR .T. OR (\"", 2, {}, {}, false},
               {"plain", 3, {}, {}, false},
               {"OBrien", 4, {}, {}, true}});
    std::vector<filter_column> cols{{"'b", op_contains, "name", 'C'}};
    auto built = build_table_filter(cols, 1, f.t->codepage());
    ASSERT_FALSE(built.unsupported);
    // The typed text may not appear in the condition, which names a variable holding it. An
    // apostrophe can then not end a string inside the expression.
    EXPECT_EQ(built.condition.find("'b"), std::string::npos);
    // The condition refers to these variables by name, so they are set in the workspace before the
    // filter is evaluated.
    for (auto& [n, v] : built.variables) f.ws.set_variable(n, v);
    ASSERT_TRUE(f.t->set_filter(combine_filters(built.condition, "")));
    rowset rs(*f.t);
    rs.set_fields({0});
    ASSERT_TRUE(rs.requery());
    // OBrien is left out because the apostrophe itself is part of what is searched for.
    EXPECT_EQ(f.names(rs), (std::vector<std::string>{"o'brien"}));

    // A quote, bracket or operator typed into the row is searched for.
    cols = {{"\") OR .T. OR (\"", op_contains, "name", 'C'}};
    built = build_table_filter(cols, 1, f.t->codepage());
    for (auto& [n, v] : built.variables) f.ws.set_variable(n, v);
    ASSERT_TRUE(f.t->set_filter(built.condition));
    ASSERT_TRUE(rs.requery());
    // Pasted into the expression, the .T. would let all four rows through. A single row shows that
    // it was looked for as text.
    EXPECT_EQ(rs.size(), 1u);

    // Two columns and the form's own condition.
    cols = {{"*", op_starts, "name", 'C'}, {"1", op_equals, "flag", 'L'}};
    built = build_table_filter(cols, 1, f.t->codepage());
    for (auto& [n, v] : built.variables) f.ws.set_variable(n, v);
    ASSERT_TRUE(f.t->set_filter(combine_filters(built.condition, "amount > 3")));
    ASSERT_TRUE(rs.requery());
    // The star matches any name, so the other two conditions decide: OBrien has the flag set, and
    // its amount 4 is above 3.
    EXPECT_EQ(f.names(rs), (std::vector<std::string>{"OBrien"}));

    // A column of a type the row cannot filter stops the build; earlier columns stay.
    cols = {{"pl", op_starts, "name", 'C'}, {"1", op_equals, "x", 'Y'}, {"2", op_equals, "amount", 'N'}};
    built = build_table_filter(cols, 1, f.t->codepage());
    // The result names the type that stopped the build. Only the name column before it has left a
    // variable; amount, which stands behind it, is not reached.
    EXPECT_EQ(built.unsupported, 'Y');
    EXPECT_EQ(built.variables.size(), 1u);
    EXPECT_EQ(combine_filters("", ""), "");
    EXPECT_EQ(combine_filters("", "a > 1"), "a > 1");
    // The form's own condition is bracketed because AND binds tighter than OR: without brackets a
    // row with b true would pass whatever was typed.
    EXPECT_EQ(combine_filters("c", "a > 1 OR b"), "c AND (a > 1 OR b)");
}

TEST(Filter, SqlTermsBindTheTypedText) {
    std::vector<filter_column> cols{{" 12/03 ", op_starts, "data", 'D'}, {"a'b", op_not_contains, "nume", 'C'},
                                    {"Nil", op_equals, "x", 'C'}, {"  /  /  ", op_starts, "d2", 'D'}};
    auto terms = build_sql_terms(cols);
    // Four columns give three terms, as the blank date mask takes no part.
    ASSERT_EQ(terms.size(), 3u);
    // The blanks and the slash are dropped and the percent sign stands for the rest, so " 12/03 "
    // becomes 1203%.
    EXPECT_EQ(terms[0].value, "1203%");
    EXPECT_EQ(terms[1].how, sql_term::compare::not_like);
    // The apostrophe stays single, as the text is handed over as a value and not written into the
    // statement.
    EXPECT_EQ(terms[1].value, "%a'b%");
    EXPECT_EQ(terms[2].how, sql_term::compare::equal);
    EXPECT_EQ(terms[2].value, "nil");
}

// --- exports

TEST(Export, DelimitedTextQuotesAndOrder) {
    Fixture f({{"say \"hi\"", 1.5, day(2024, 1, 2), {}, true}, {"b  ", -2, {}, {}, false}});
    rowset rs(*f.t);
    // This limits the fields that rs.values gives, not the export: the file below still has all
    // five.
    rs.set_fields({0});
    ASSERT_TRUE(rs.requery());
    // The export follows the order of the rowset, so the row with -2 comes first although it was
    // added second.
    ASSERT_TRUE(rs.sort({{1, 'N', false}}));
    ASSERT_TRUE(export_text(rs, f.dir / "out.txt"));
    // Texts lose their trailing blanks and inner quotes are doubled. An empty date is written as
    // eight blanks, while an empty date with time leaves nothing between its commas.
    EXPECT_EQ(read_file(f.dir / "out.txt"),
              "\"b\",-2.00,        ,,F\r\n"
              "\"say \"\"hi\"\"\",1.50,20240102,,T\r\n");
    ASSERT_TRUE(export_xlsx(rs, f.dir / "out.xlsx"));
    // An xlsx file is a ZIP archive, and those begin with the letters PK.
    EXPECT_EQ(read_file(f.dir / "out.xlsx").substr(0, 2), "PK");
    // The export does not create missing folders; it fails.
    EXPECT_FALSE(export_text(rs, f.dir / "no" / "such" / "x.txt"));
}

// A table of UTF-8 text (the invoices' own names) exported with the grid's code page: the files
// hold the names as the grid shows them; bytes that are not UTF-8 read as Windows-1250.
TEST(Export, TextsAreDecodedAsTheGridShowsThem) {
    // The bytes C3 A4 are one letter in UTF-8. BA alone is not valid UTF-8, so it is read as
    // Windows-1250 and written to the file as C5 9F.
    Fixture f({{"Telefonitj\xC3\xA4nster AB", 1, {}, {}, true}, {"Bra\xBAov", 2, {}, {}, false}});
    rowset rs(*f.t);
    ASSERT_TRUE(rs.requery());
    ASSERT_TRUE(export_text(rs, f.dir / "out.txt", base::CodePage::utf8));
    EXPECT_EQ(read_file(f.dir / "out.txt"),
              "\"Telefonitj\xC3\xA4nster AB\",1.00,        ,,T\r\n"
              "\"Bra\xC5\x9Fov\",2.00,        ,,F\r\n");
    // Without the grid's code page, the table's own (Windows-1250).
    ASSERT_TRUE(export_text(rs, f.dir / "cp.txt"));
    // Read as Windows-1250, C3 and A4 are two separate characters, written as C4 82 and C2 A4.
    // With these four bytes the quoted name is 24 bytes long, hence the length of the cut.
    EXPECT_EQ(read_file(f.dir / "cp.txt").substr(0, 24), "\"Telefonitj\xC4\x82\xC2\xA4nster AB\"");
    ASSERT_TRUE(export_xlsx(rs, f.dir / "out.xlsx", base::CodePage::utf8));
    // The texts of a workbook lie in a packed XML part, which unzip -p writes to its output
    // without leaving a file.
    const std::string sheet = testsupport::command_output("unzip -p '" + (f.dir / "out.xlsx").string() + "' xl/sharedStrings.xml");
    if (sheet.empty()) GTEST_SKIP() << "unzip is not installed";
    EXPECT_NE(sheet.find("Telefonitj\xC3\xA4nster AB"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("Bra\xC5\x9Fov"), std::string::npos) << sheet;
}

// --- incremental search combo

TEST(IncSearch, CompletesFromTheCursorAndRefusesUnknownText) {
    // The names are deliberately unsorted, ALFA before ALBA, to show that completion follows the
    // order of the cursor and not the alphabet.
    std::vector<std::string> names{"ALFA", "ALBA", "BETA"};
    // Both callbacks refer to the local vector, so it has to outlive rows.
    inc_rows rows{[&] { return names.size(); }, [&](size_t i) { return names[i]; }};
    auto fits = [](std::string_view) { return true; };
    inc_search s;
    inc_key a{inc_key::name::character, 'a'}, l{inc_key::name::character, 'l'}, x{inc_key::name::character, 'x'};
    s.key(a, rows, fits);
    auto o = s.key(l, rows, fits);
    EXPECT_TRUE(o.handled);
    EXPECT_EQ(s.csearchstring, "AL");
    EXPECT_EQ(s.display, "ALFA");  // the first in the cursor
    EXPECT_EQ(s.caret, 2);
    EXPECT_EQ(s.sel_start, 2);
    // The selection covers "FA", the part that was completed and not typed, so the next key
    // replaces it.
    EXPECT_EQ(s.sel_length, 2);
    EXPECT_EQ(s.row, 0u);

    o = s.key(x, rows, fits);
    // "ALX" begins no row, so the key is refused with a beep, and the search text, the display and
    // the row stay as they were.
    EXPECT_TRUE(o.beep);
    EXPECT_EQ(s.csearchstring, "AL");
    EXPECT_EQ(s.display, "ALFA");
    EXPECT_EQ(s.row, 0u);

    s.key({inc_key::name::down}, rows, fits);
    EXPECT_EQ(s.display, "ALBA");
    // Moving by arrow clears the search text, so the next letter starts a new search.
    EXPECT_EQ(s.csearchstring, "");
    // The first of these two presses reaches BETA and the second has nowhere to go.
    s.key({inc_key::name::down}, rows, fits);
    s.key({inc_key::name::down}, rows, fits);
    EXPECT_EQ(s.display, "BETA");  // stays on the last row
    s.key({inc_key::name::up}, rows, fits);
    EXPECT_EQ(s.display, "ALBA");

    // With adding allowed, an unknown text stays as typed.
    inc_search add;
    add.permite_adaugare = true;
    add.key(x, rows, fits);
    EXPECT_FALSE(add.key({inc_key::name::character, 'y'}, rows, fits).beep);
    EXPECT_EQ(add.display, "XY");
    // Nothing was completed, so nothing is selected. The typed letters appear in upper case here
    // too.
    EXPECT_EQ(add.sel_length, 0);

    // Backspace takes back a character of the search text.
    s.display = "ALFA";
    // Set by hand as if three letters had been typed, so the step does not depend on the moves
    // above.
    s.csearchstring = "ALF";
    s.caret = 3;
    s.sel_length = 0;
    s.key({inc_key::name::backspace}, rows, fits);
    EXPECT_EQ(s.csearchstring, "AL");
    // ALFA also begins with "AL", but Backspace does not complete again; otherwise the letter just
    // removed would come straight back.
    EXPECT_EQ(s.display, "AL");
    EXPECT_EQ(s.caret, 2);
    // A key the search has no use for is reported as not handled, so the caller can tell it from
    // one that was dealt with.
    EXPECT_FALSE(s.key({inc_key::name::other}, rows, fits).handled);
}

// Both kinds of quote and square brackets are refused, while dots and blanks are allowed. A blank
// in front of the quote, as in " 'abc ", does not hide it.
TEST(TextCheck, ForbiddenCharactersAnywhereInsideTheValue) {
    EXPECT_FALSE(has_forbidden_characters("S.C. Alfa SRL"));
    EXPECT_FALSE(has_forbidden_characters("   "));
    EXPECT_TRUE(has_forbidden_characters("Alfa \"SRL\""));
    EXPECT_TRUE(has_forbidden_characters(" 'abc "));
    EXPECT_TRUE(has_forbidden_characters("a[1]"));
}
