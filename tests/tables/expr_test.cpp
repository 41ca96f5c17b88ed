// The expression language: a table of expressions with the host's results, errors, and the
// engine's shared comparison and STR helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/date.h"
#include "tables/expr/expr.h"

using namespace tables;

namespace {

// A context without tables: memory variables only.
class FakeContext : public EvalContext {
public:
    Settings s;
    std::map<std::string, Value> vars;
    const Settings& settings() const override { return s; }
    // No alias resolves here, so a qualified field ends in alias_not_found and a bare name can
    // only be a variable.
    Table* table(std::string_view) override { return nullptr; }
    // The name is lowercased before the search, so tests must store their variables under
    // lowercase keys.
    std::optional<Value> variable(std::string_view name) override {
        std::string key(name);
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto it = vars.find(key);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }
};

Value D(int y, int m, int d) { return Value(base::make_date(y, m, d)); }
// A DateTime pairs a day number with milliseconds since midnight: 10:20:30 is (36000 + 1200 + 30)
// * 1000 = 37230000.
Value DT(int y, int m, int d, int h, int mi, int s) {
    return Value(DateTime{base::make_date(y, m, d).jdn, (h * 3600 + mi * 60 + s) * 1000});
}
// A null still carries a kind, and the tables below check which kind each operator or function
// gives it.
Value Null(Kind k) { return Value::null_of(k); }

// Text for failure messages only. Null is handled before the switch because a null value also has
// a kind and would otherwise be read through an accessor for a value it does not hold.
std::string show(const Value& v) {
    std::string k = std::to_string(static_cast<int>(v.kind()));
    if (v.is_null()) return "null(kind " + k + ")";
    switch (v.kind()) {
        case Kind::Logical: return v.as_bool() ? ".T." : ".F.";
        case Kind::Number: return std::to_string(v.as_number());
        case Kind::Text: return "\"" + v.as_text() + "\"";
        case Kind::Date: return "date " + base::to_dtos(v.as_date());
        case Kind::DateTime: return "datetime " + base::to_dtos(v.as_date()) + " ms " + std::to_string(v.as_datetime().ms);
        default: return "kind " + k;
    }
}

// Nulls match only nulls of the same kind. Numbers may differ by 1e-9 of the wanted value, or by
// 1e-9 outright when that value is below 1, so wanting 1001 allows about 0.000001. Two equal
// infinities do not match here, since their difference is NaN; infinite results need isinf
// instead.
bool same(const Value& a, const Value& b) {
    if (a.is_null() || b.is_null()) return a.is_null() && b.is_null() && a.kind() == b.kind();
    if (a.kind() == Kind::Number && b.kind() == Kind::Number)
        return std::fabs(a.as_number() - b.as_number()) <= 1e-9 * std::max(1.0, std::fabs(b.as_number()));
    return a.identical(b);
}

struct Case {
    // Only the pointer is kept, so a text built at run time must outlive the run_cases call that
    // uses it.
    const char* expr;
    Value want;
};

// A failing row is reported and the loop goes on, so one bad expression does not hide the others.
// The continue is needed because a failed result has no value to compare.
void run_cases(FakeContext& ctx, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto r = evaluate(c.expr, ctx);
        if (!r) {
            ADD_FAILURE() << c.expr << " failed: " << r.error().code << " " << r.error().message;
            continue;
        }
        EXPECT_TRUE(same(*r, c.want)) << c.expr << " gave " << show(*r) << ", want " << show(c.want);
    }
}

// Grouping shows in the numbers. Powers group from the left, so 2 ^ 3 ^ 2 is 8 ^ 2 = 64 and not 2
// ^ 9. Unary minus binds looser than a power but tighter than %: -2 ^ 2 is -4, while -7 % 3 starts
// from -7. NOT covers a whole comparison but stops before OR, so NOT 1 = 1 OR 2 = 2 is true.
TEST(Expr, OperatorsAndPrecedence) {
    FakeContext ctx;
    // The remainder takes the sign of the divisor: -7 % 3 is -7 + 9 = 2 and 7 % -3 is 7 - 9 = -2.
    // Text minus moves the trailing blanks of the left side to the end, so 'ab  ' - 'cd' keeps all
    // six characters. An empty text is contained in nothing. Number equality allows for binary
    // rounding, or 0.1 + 0.2 = 0.3 would be false.
    run_cases(ctx, {
                       {"1 + 2 * 3", 7},
                       {"(1 + 2) * 3", 9},
                       {"2 ^ 3 ^ 2", 64},
                       {"-2 ^ 2", -4},
                       {"2 ** -1", 0.5},
                       {"10 - 2 - 3", 5},
                       {"7 / 2", 3.5},
                       {"7 % 3", 1},
                       {"-7 % 3", 2},
                       {"7 % -3", -2},
                       {".5 + 1.", 1.5},
                       {"1e3 + 1", 1001},
                       {"'ab' + \"cd\" + [ef]", "abcdef"},
                       {"'ab  ' - 'cd'", "abcd  "},
                       {"'  ' - 'x'", "x  "},
                       {"'abc' $ 'xxabcxx'", true},
                       {"'' $ 'abc'", false},
                       {"'abd' $ 'abc'", false},
                       {".T. AND .F.", false},
                       {".T. .AND. .T.", true},
                       {".F. OR .T.", true},
                       {".f. .or. .f.", false},
                       {"NOT .T.", false},
                       {"!.F.", true},
                       {".NOT. 1 = 2", true},
                       {"1 < 2 AND 'a' < 'b' OR .F.", true},
                       {"NOT 1 = 1 OR 2 = 2", true},
                       {"0.1 + 0.2 = 0.3", true},
                       {"1 / 3 * 3 = 1", true},
                       {"2 >= 2", true},
                       {"3 <= 2", false},
                       {"3 <> 2", true},
                       {"3 # 3", false},
                       {"3 != 3", false},
                       {".T. > .F.", true},
                   });
}

TEST(Expr, TextComparisonFollowsExact) {
    FakeContext ctx;
    // With EXACT on, the shorter side counts as padded with blanks, so 'ab' equals 'ab ' and ''
    // equals ' '. The ordering operators agree: 'ab' < 'ab ' is false because the two are equal.
    // Only == also compares the length.
    ctx.s.exact = true;
    run_cases(ctx, {
                       {"'abc' = 'abc'", true},
                       {"'ab' = 'abc'", false},
                       {"'abc' = 'ab'", false},
                       {"'ab' = 'ab '", true},
                       {"'ab ' = 'ab'", true},
                       {"'' = ' '", true},
                       {"'ab' = ''", false},
                       {"'ab' == 'ab '", false},
                       {"'ab' == 'ab'", true},
                       {"'ab' <> 'ab  '", false},
                       {"'ab' < 'ab '", false},
                       {"'a' < 'b'", true},
                       {"'b' > 'a '", true},
                   });
    // With EXACT off, = asks whether the left side begins with the right side, so swapping the
    // operands can change the answer: 'abc' = 'ab' is true and 'ab' = 'abc' is false. An empty
    // right side matches any text. The other operators stay consistent with this, so 'abc' > 'ab'
    // is false and 'abc' >= 'ab' is true. INLIST follows the same rule with its first argument on
    // the left, while == ignores the setting.
    ctx.s.exact = false;
    run_cases(ctx, {
                       {"'abc' = 'abc'", true},
                       {"'ab' = 'abc'", false},
                       {"'abc' = 'ab'", true},
                       {"'abc' = 'ab '", false},
                       {"'ab' = 'ab '", false},
                       {"'ab ' = 'ab'", true},
                       {"'' = 'ab'", false},
                       {"'ab' = ''", true},
                       {"'' = ' '", false},
                       {"' ' = ''", true},
                       {"'abc' == 'ab'", false},
                       {"'abc' <> 'ab'", false},
                       {"'abc' >= 'ab'", true},
                       {"'abc' > 'ab'", false},
                       {"INLIST('abc', 'x', 'ab')", true},
                   });
}

// Logic has three values. AND with one false side is false and OR with one true side is true
// whatever the other side is; otherwise a null operand makes the result null. Arithmetic and
// comparisons give null for any null operand, in the kind the operator would have returned.
TEST(Expr, NullPropagation) {
    FakeContext ctx;
    // Some functions do not simply pass null on. IIF treats a null condition as false and takes
    // the last argument. INLIST keeps looking past a null candidate and is true on a later match,
    // but null rather than false when nothing matches. EMPTY of null is false, and TRANSFORM turns
    // null into visible text.
    run_cases(ctx, {
                       {".NULL. + 1", Null(Kind::Number)},
                       {"1 - .NULL.", Null(Kind::Number)},
                       {"'a' + .NULL.", Null(Kind::Text)},
                       {".NULL. * 2", Null(Kind::Number)},
                       {".NULL. = 1", Null(Kind::Logical)},
                       {"'a' < .NULL.", Null(Kind::Logical)},
                       {".NULL. $ 'abc'", Null(Kind::Logical)},
                       {".NULL. AND .F.", false},
                       {".F. AND .NULL.", false},
                       {".NULL. AND .T.", Null(Kind::Logical)},
                       {".NULL. OR .T.", true},
                       {".NULL. OR .F.", Null(Kind::Logical)},
                       {"NOT .NULL.", Null(Kind::Logical)},
                       {"-.NULL.", Null(Kind::Number)},
                       {"ISNULL(.NULL. + 1)", true},
                       {"ISNULL(0)", false},
                       {"NVL(.NULL., 5)", 5},
                       {"NVL(3, 5)", 3},
                       {"EMPTY(.NULL.)", false},
                       {"UPPER(.NULL.)", Null(Kind::Text)},
                       {"STR(.NULL.)", Null(Kind::Text)},
                       {"IIF(.NULL., 1, 2)", 2},
                       {"INLIST(1, .NULL., 2)", Null(Kind::Logical)},
                       {"INLIST(1, .NULL., 1)", true},
                       {"MAX(1, .NULL.)", Null(Kind::Number)},
                       {"BETWEEN(.NULL., 1, 2)", Null(Kind::Logical)},
                       {"TRANSFORM(.NULL.)", ".NULL."},
                   });
}

// Literals with a caret are read year first under any setting, while plain ones follow the date
// order of the context. They also differ on impossible days: {31/02/2012} is an empty date,
// whereas a caret literal with such a day is a syntax error.
TEST(Expr, DatesAndDateArithmetic) {
    FakeContext ctx;
    // Adding a number means days for a date and seconds for a datetime: 10:20:30 + 90 is 10:22:00,
    // and one second after 23:59:59 is the next day. Differences use the same units, 50 days or
    // 3600 seconds. An empty date stays empty through + and GOMONTH. GOMONTH clips to the end of
    // the target month, so January 31 plus one month is February 29 in the leap year 2012. DOW
    // counts Sunday as 1 unless its second argument moves the start: Monday is 2, or 1 with
    // DOW(..., 2).
    run_cases(ctx, {
                       {"{^2012-11-05}", D(2012, 11, 5)},
                       {"{^2012/11/05}", D(2012, 11, 5)},
                       {"{05/11/2012}", D(2012, 11, 5)},
                       {"{5.11.2012}", D(2012, 11, 5)},
                       {"{}", Value(Date{})},
                       {"{  /  /    }", Value(Date{})},
                       {"{31/02/2012}", Value(Date{})},
                       {"{^2012-11-05} + 30", D(2012, 12, 5)},
                       {"30 + {^2012-11-05}", D(2012, 12, 5)},
                       {"{^2012-03-01} - 1", D(2012, 2, 29)},
                       {"{^2012-12-25} - {^2012-11-05}", 50},
                       {"{^2012-11-05} - {^2012-12-25}", -50},
                       {"{} + 1", Value(Date{})},
                       {"{^2012-11-05} < {^2012-11-06}", true},
                       {"{^2012-11-05} = {05/11/2012}", true},
                       {"{^2012-11-05 10:20:30}", DT(2012, 11, 5, 10, 20, 30)},
                       {"{^2012-11-05 10:20:30} + 90", DT(2012, 11, 5, 10, 22, 0)},
                       {"{^2012-11-05 23:59:59} + 1", DT(2012, 11, 6, 0, 0, 0)},
                       {"{^2012-11-05 10:00:00} - {^2012-11-05 09:00:00}", 3600},
                       {"{^2012-11-05 02:00 PM}", DT(2012, 11, 5, 14, 0, 0)},
                       {"DTOS({^2012-11-05})", "20121105"},
                       {"DTOS({})", "        "},
                       {"DTOS({^2012-11-05 10:20:30})", "20121105"},
                       {"DTOC({^2012-11-05})", "05/11/2012"},
                       {"DTOC({^2012-11-05}, 1)", "20121105"},
                       {"DTOC({})", "  /  /    "},
                       {"CTOD('05/11/2012')", D(2012, 11, 5)},
                       {"CTOD(' 5/1/2012 ')", D(2012, 1, 5)},
                       {"CTOD('05/11/12')", D(2012, 11, 5)},
                       {"CTOD('31/02/2012')", Value(Date{})},
                       {"CTOD('garbage')", Value(Date{})},
                       {"TTOC({^2012-11-05 10:20:30})", "05/11/2012 10:20:30"},
                       {"TTOC({^2012-11-05 10:20:30}, 1)", "20121105102030"},
                       {"TTOC({^2012-11-05 10:20:30}, 2)", "10:20:30"},
                       {"TTOC({^2012-11-05 10:20:30}, 3)", "2012-11-05T10:20:30"},
                       {"DTOT({^2012-11-05})", DT(2012, 11, 5, 0, 0, 0)},
                       {"YEAR({^2012-11-05})", 2012},
                       {"MONTH({^2012-11-05})", 11},
                       {"DAY({^2012-11-05})", 5},
                       {"YEAR({})", 0},
                       {"DOW({^2012-11-05})", 2},
                       {"DOW({^2012-11-04})", 1},
                       {"DOW({^2012-11-05}, 2)", 1},
                       {"GOMONTH({^2012-01-31}, 1)", D(2012, 2, 29)},
                       {"GOMONTH({^2012-01-31}, -2)", D(2011, 11, 30)},
                       {"GOMONTH({}, 1)", Value(Date{})},
                       {"DATE(2012, 11, 5)", D(2012, 11, 5)},
                       {"DATETIME(2012, 11, 5, 10, 20, 30)", DT(2012, 11, 5, 10, 20, 30)},
                       {"EMPTY({})", true},
                       {"EMPTY({^2012-11-05})", false},
                   });
    // The same literal now means May 11, not November 5, so the order is taken from the settings
    // of the context and is not fixed in the language.
    ctx.s.date_order = DateOrder::MDY;
    run_cases(ctx, {
                       {"{05/11/2012}", D(2012, 5, 11)},
                       {"DTOC({^2012-11-05})", "11/05/2012"},
                       {"CTOD('11/05/2012')", D(2012, 11, 5)},
                   });
    ctx.s.date_order = DateOrder::YMD;
    // The separator shapes what DTOC writes. Reading is more lenient: {5.11.2012} was accepted
    // above while the separator was still a slash.
    ctx.s.date_sep = '.';
    run_cases(ctx, {{"DTOC({^2012-11-05})", "2012.11.05"}, {"{2012.11.05}", D(2012, 11, 5)}});
    // Order and separator go back to the first values, so that the century switch is the only
    // difference in the next case.
    ctx.s.date_order = DateOrder::DMY;
    ctx.s.date_sep = '/';
    ctx.s.century = false;
    run_cases(ctx, {{"DTOC({^2012-11-05})", "05/11/12"}});
}

TEST(Expr, ClockFunctionsReadTheSystemClock) {
    FakeContext ctx;
    // The clock is pinned to a day and the milliseconds since its midnight, so that DATE, DATETIME
    // and TIME have results that can be compared exactly.
    base::set_today(base::make_date(2012, 11, 5), (10 * 3600 + 20 * 60 + 30) * 1000);
    run_cases(ctx, {
                       {"DATE()", D(2012, 11, 5)},
                       {"DATE() + 1", D(2012, 11, 6)},
                       {"DATETIME()", DT(2012, 11, 5, 10, 20, 30)},
                       {"TIME()", "10:20:30"},
                   });
    // The pinned clock lives outside ctx and would carry over into later tests, so it is cleared
    // here. Failed rows in run_cases do not end the test, so this line is still reached after
    // them.
    base::set_today(Date{});
}

TEST(Expr, StrAndVal) {
    FakeContext ctx;
    // When the width is too small, decimals are given up before digits: 12.345 in width 4 becomes
    // 12.3, and 123.45 becomes ' 123' because a point and one decimal would need five columns. A
    // leading zero is dropped in the same way, giving .123. Only when the whole part does not fit,
    // or the number is infinite, is the field filled with asterisks. VAL reads the longest numeric
    // start and ignores the rest: '1e' gives 1, and a comma ends the number.
    run_cases(ctx, {
                       {"STR(123)", "       123"},
                       {"STR(-5.5)", "        -6"},
                       {"STR(2.5)", "         3"},
                       {"STR(-0.4)", "         0"},
                       {"STR(123.456, 8, 2)", "  123.46"},
                       {"STR(2.675, 6, 2)", "  2.68"},
                       {"STR(1.005, 4, 2)", "1.01"},
                       {"STR(12345, 3)", "***"},
                       {"STR(-1234, 4)", "****"},
                       {"STR(12.345, 4, 2)", "12.3"},
                       {"STR(123.45, 4, 2)", " 123"},
                       {"STR(0.123, 4, 3)", ".123"},
                       {"STR(1 / 0)", "**********"},
                       {"STR(-1 / 0, 5)", "*****"},
                       {"STR(42, 10, 2)", "     42.00"},
                       {"STR(1e15, 20)", "    1000000000000000"},
                       {"VAL('  12.5abc')", 12.5},
                       {"VAL('abc')", 0},
                       {"VAL('-3')", -3},
                       {"VAL('+3.25')", 3.25},
                       {"VAL('1e3')", 1000},
                       {"VAL('1e')", 1},
                       {"VAL('1,5')", 1},
                       {"VAL('.5')", 0.5},
                       {"VAL('')", 0},
                       {"VAL('-')", 0},
                   });
    EXPECT_EQ(str_number(3.14159, 6, 3), " 3.142");
    // Rounding comes before the width check: 99999.5 becomes 100000, which needs six columns and
    // not five.
    EXPECT_EQ(str_number(99999.5, 5), "*****");
    // NaN is passed straight to the helper here and must fill the field with asterisks just as an
    // overflow does.
    EXPECT_EQ(str_number(std::nan(""), 4), "****");
}

// Positions count from 1, and a position or length out of range gives shorter or empty text, not
// an error: SUBSTR('abc', 10) and SUBSTR('abc', 0) are both empty. Searching for an empty text
// finds nothing, so AT and OCCURS give 0 and STRTRAN leaves its input unchanged.
TEST(Expr, TextFunctions) {
    FakeContext ctx;
    // Windows-1250: a-breve E3/C3, a-circumflex E2/C2, i-circumflex EE/CE, s-cedilla BA/AA, t-cedilla FE/DE.
    std::string lower = "\xE3\xE2\xEE\xBA\xFE";
    // The bytes stand in the same order as in lower, because the two cases below compare the
    // converted texts byte by byte.
    std::string upper = "\xC3\xC2\xCE\xAA\xDE";
    // These expressions stay in named strings because the table holds bare pointers to them.
    std::string up_expr = "UPPER('ma" + lower + "')";
    std::string low_expr = "LOWER('MA" + upper + "')";
    // PADC puts the odd blank on the right, so 'ab' in 5 gets one blank before and two after. PADL
    // and PADR both cut from the right when the text is too long. RAT counts occurrences from the
    // end. STRTRAN with 2, 1 skips the first X and replaces just one, giving aXb-cX; a count of -1
    // means no limit, and the last 1 ignores case. CHRTRAN removes characters without a partner: a
    // becomes x and b disappears, giving xcxc.
    run_cases(ctx, {
                       {up_expr.c_str(), Value("MA" + upper)},
                       {low_expr.c_str(), Value("ma" + lower)},
                       {"ALLTRIM('  ab c  ')", "ab c"},
                       {"LTRIM('  ab  ')", "ab  "},
                       {"RTRIM('  ab  ')", "  ab"},
                       {"TRIM('ab  ')", "ab"},
                       {"ALLTRIM('   ')", ""},
                       {"LEFT('abcdef', 2)", "ab"},
                       {"LEFT('ab', 5)", "ab"},
                       {"LEFT('ab', -1)", ""},
                       {"RIGHT('abcdef', 2)", "ef"},
                       {"RIGHT('ab', 9)", "ab"},
                       {"SUBSTR('abcdef', 2, 3)", "bcd"},
                       {"SUBSTR('abcdef', 5)", "ef"},
                       {"SUBSTR('abcdef', 5, 10)", "ef"},
                       {"SUBSTR('abc', 10)", ""},
                       {"SUBSTR('abc', 0)", ""},
                       {"PADL('ab', 5)", "   ab"},
                       {"PADR('ab', 5, '*')", "ab***"},
                       {"PADC('ab', 6)", "  ab  "},
                       {"PADC('ab', 5)", " ab  "},
                       {"PADL('abcdef', 3)", "abc"},
                       {"PADR('abcdef', 3)", "abc"},
                       {"PADL(5, 3)", "  5"},
                       {"PADL(12.5, 6, '0')", "0012.5"},
                       {"SPACE(3)", "   "},
                       {"SPACE(-1)", ""},
                       {"REPLICATE('ab', 3)", "ababab"},
                       {"LEN('abc  ')", 5},
                       {"LEN('')", 0},
                       {"AT('b', 'abcb')", 2},
                       {"AT('b', 'abcb', 2)", 4},
                       {"AT('b', 'abcb', 3)", 0},
                       {"AT('', 'abc')", 0},
                       {"ATC('B', 'abc')", 2},
                       {"RAT('b', 'abcb')", 4},
                       {"RAT('b', 'abcb', 2)", 2},
                       {"RAT('a', 'abc', 2)", 0},
                       {"STRTRAN('aXbXc', 'X', '-')", "a-b-c"},
                       {"STRTRAN('aXbXc', 'X')", "abc"},
                       {"STRTRAN('aXbXcX', 'X', '-', 2, 1)", "aXb-cX"},
                       {"STRTRAN('axbXc', 'X', '--', 1, -1, 1)", "a--b--c"},
                       {"STRTRAN('abc', '', 'x')", "abc"},
                       {"CHRTRAN('abcabc', 'ab', 'x')", "xcxc"},
                       {"OCCURS('a', 'banana')", 3},
                       {"OCCURS('', 'banana')", 0},
                       {"CHR(65)", "A"},
                       {"ASC('A')", 65},
                       {"ASC('')", 0},
                       {"LIKE('ab*', 'abcd')", true},
                       {"LIKE('a?c', 'abc')", true},
                       {"LIKE('ab*', 'xab')", false},
                       {"LIKE('*ab', 'xxab  ')", true},
                       {"LIKE('*b*d', 'abcd')", true},
                       {"EMPTY('  ')", true},
                       {"EMPTY('a')", false},
                       {"EMPTY(0)", true},
                       {"EMPTY(.F.)", true},
                       {"EMPTY(1)", false},
                   });
}

// INT cuts toward zero, so -3.7 gives -3, but MOD rounds its quotient down, so MOD(-7, 3) is 2
// just like the % operator.
TEST(Expr, NumbersLogicAndLists) {
    FakeContext ctx;
    // Negative decimals round to the left of the point: 1250 to hundreds is 1300, with the half
    // going away from zero. MIN, MAX and BETWEEN also order texts, and MAX takes dates. AND and OR
    // stop as soon as the left side decides, so the type error in 1 / 'x' is never raised.
    run_cases(ctx, {
                       {"ROUND(2.675, 2)", 2.68},
                       {"ROUND(-2.5, 0)", -3},
                       {"ROUND(1250, -2)", 1300},
                       {"INT(-3.7)", -3},
                       {"INT(3.7)", 3},
                       {"ABS(-2)", 2},
                       {"MOD(-7, 3)", 2},
                       {"MOD(7.5, 2)", 1.5},
                       {"MAX(1, 5, 3)", 5},
                       {"MIN('b', 'a', 'c')", "a"},
                       {"MAX({^2012-01-01}, {^2013-01-01})", D(2013, 1, 1)},
                       {"BETWEEN(5, 1, 10)", true},
                       {"BETWEEN(11, 1, 10)", false},
                       {"BETWEEN('b', 'a', 'c')", true},
                       {"INLIST(2, 1, 2, 3)", true},
                       {"INLIST('x', 'a', 'b')", false},
                       {"IIF(.T., 1, 2)", 1},
                       {"IIF(1 > 2, 'a', 'b')", "b"},
                       // The branch not taken is not evaluated.
                       {"IIF(.T., 1, nosuchvar)", 1},
                       {".F. AND nosuchvar", false},
                       {".T. OR 1 / 'x' = 1", true},
                       {"str(5, 2) + upper('a')", " 5A"},
                   });
}

// A picture fixes the width of the result. In 999,999.99 a comma with no digit before it turns
// blank, so 1234.5 fills the ten columns as two blanks and 1,234.50, and a minus sign sits
// directly before the first digit. A number too large for the picture fills it with asterisks.
TEST(Expr, Transform) {
    FakeContext ctx;
    // With @R the slashes are inserted between the characters of the text. Without it a literal
    // replaces the character at its place: in XX-XX the dash swallows the C of ABCDEF, leaving
    // AB-DE. @Z blanks a zero, @L fills with zeros and @B aligns to the left. Without a picture a
    // number is shown in short form, so 0.1 + 0.2 prints as 0.3.
    run_cases(ctx, {
                       {"TRANSFORM(1234.5, '999,999.99')", "  1,234.50"},
                       {"TRANSFORM(-1234.5, '999,999.99')", " -1,234.50"},
                       {"TRANSFORM(1234567, '999,999')", "*******"},
                       {"TRANSFORM(12.345, '99.99')", "12.35"},
                       {"TRANSFORM(0.5, '999.99')", "  0.50"},
                       {"TRANSFORM(0, '@Z 999.99')", "      "},
                       {"TRANSFORM(5, '@Z 999.99')", "  5.00"},
                       {"TRANSFORM(-5, '9999')", "  -5"},
                       {"TRANSFORM(42, '@L 9999')", "0042"},
                       {"TRANSFORM(42, '@B 9999')", "42  "},
                       {"TRANSFORM(5)", "5"},
                       {"TRANSFORM(12.5)", "12.5"},
                       {"TRANSFORM(0.1 + 0.2)", "0.3"},
                       {"TRANSFORM('abc', '@!')", "ABC"},
                       {"TRANSFORM('05112012', '@R 99/99/9999')", "05/11/2012"},
                       {"TRANSFORM('ABCDEF', 'XX-XX')", "AB-DE"},
                       {"TRANSFORM('abc', '!!X')", "ABc"},
                       {"TRANSFORM({^2012-11-05})", "05/11/2012"},
                       {"TRANSFORM(.T.)", ".T."},
                       {"TRANSFORM('  ab  ', '@T')", "ab"},
                   });
}

TEST(Expr, VariablesAndNames) {
    FakeContext ctx;
    ctx.vars["x"] = Value(5);
    ctx.vars["nume"] = Value("Ion");
    // Both m. and M-> lead to the memory variables, never to a table named m, and the case of the
    // name does not matter.
    run_cases(ctx, {
                       {"x + 1", 6},
                       {"m.x * 2", 10},
                       {"M->x", 5},
                       {"m.nume + '!'", "Ion!"},
                       {"X = 5 .AND. m.x = 5", true},
                   });
}

struct ErrorCase {
    const char* expr;
    int code;
};

// Errors found while compiling and errors found while evaluating both come back through evaluate
// as codes. A wrong operand of an operator is data_type_mismatch, but a wrong type, count or range
// of function arguments is not_numeric. An unknown function is file_not_found. A name after m. is
// a missing variable and so field_not_found, while any other unknown qualifier is alias_not_found.
TEST(Expr, ErrorsAreResultsWithTheEngineNumbers) {
    FakeContext ctx;
    // The size cases matter as much as the type cases: SPACE(1e12) and REPLICATE('ab', 1e9) have
    // to come back as errors instead of huge texts, and a date moved beyond the last day of year
    // 9999 is an overflow.
    std::vector<ErrorCase> cases = {
        {"1 +", err::syntax},
        {"(1", err::syntax},
        {"'abc", err::syntax},
        {"[abc", err::syntax},
        {"1 2", err::syntax},
        {")", err::syntax},
        {"a..b", err::syntax},
        {"1 = = 2", err::syntax},
        {"UPPER('a'", err::syntax},
        {"UPPER('a',)", err::syntax},
        {"{^2012-02-30}", err::syntax},
        {"{^2012-11-05 25:00}", err::syntax},
        {"12abc", err::syntax},
        {"@", err::syntax},
        {"efact.nrf(1)", err::syntax},
        {"1 + 'a'", err::data_type_mismatch},
        {"'a' - 1", err::data_type_mismatch},
        {"'a' * 'b'", err::data_type_mismatch},
        {"-'a'", err::data_type_mismatch},
        {"1 = 'a'", err::data_type_mismatch},
        {"{^2012-11-05} < 1", err::data_type_mismatch},
        {"1 $ 'a'", err::data_type_mismatch},
        {"1 AND .T.", err::data_type_mismatch},
        {"NOT 'a'", err::data_type_mismatch},
        {"{^2012-11-05} + {^2012-11-05}", err::data_type_mismatch},
        {"{^9999-12-31} + 1", err::numeric_overflow},
        {"{^2012-11-05} + 1e300", err::numeric_overflow},
        {"UPPER(1)", err::not_numeric},
        {"STR('a')", err::not_numeric},
        {"STR(5, 0)", err::not_numeric},
        {"STR()", err::not_numeric},
        {"LEFT('a')", err::not_numeric},
        {"IIF(1, 2, 3)", err::not_numeric},
        {"CHR(300)", err::not_numeric},
        {"SPACE(1e12)", err::not_numeric},
        {"REPLICATE('ab', 1e9)", err::not_numeric},
        {"DATE(2012, 2, 30)", err::not_numeric},
        {"YEAR('x')", err::not_numeric},
        {"nosuchvar", err::field_not_found},
        {"m.nosuchvar", err::field_not_found},
        {"efact.nrf", err::alias_not_found},
        {"efact->nrf", err::alias_not_found},
        {"RECNO('zz')", err::alias_not_found},
        {"nosuchfunction(1)", err::file_not_found},
    };
    for (const auto& c : cases) {
        auto r = evaluate(c.expr, ctx);
        // This has to stop the test, because the lines below read the error, which a successful
        // result does not have. The value is shown only when the assertion fails, and then it
        // exists.
        ASSERT_FALSE(r.ok()) << c.expr << " gave " << show(*r);
        EXPECT_EQ(r.code(), c.code) << c.expr << ": " << r.error().message;
        EXPECT_FALSE(r.error().message.empty()) << c.expr;
    }
}

TEST(Expr, SyntaxErrorsNameThePosition) {
    // The text is 12 characters long, so the missing operand is reported at 13, one past the end.
    // Positions count from 1.
    auto r = Expr::compile("nrf = 'a' + ");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.code(), err::syntax);
    EXPECT_NE(r.error().message.find("position 13"), std::string::npos) << r.error().message;
    // The closing parenthesis, the first token that cannot stand there, is character 14.
    auto q = Expr::compile("upper(nrf) # )");
    ASSERT_FALSE(q.ok());
    EXPECT_NE(q.error().message.find("position 14"), std::string::npos) << q.error().message;
}

TEST(Expr, HostileInputNeverCrashes) {
    FakeContext ctx;
    // Nesting must be cut off with a syntax error; following 20000 levels by recursion could
    // exhaust the stack.
    std::string deep(20000, '(');
    deep += "1" + std::string(20000, ')');
    EXPECT_EQ(Expr::compile(deep).code(), err::syntax);
    // Unary operators nest just as parentheses do, so they need the same limit.
    std::string negs(20000, '-');
    EXPECT_EQ(Expr::compile(negs + "1").code(), err::syntax);
    // A sum has no parentheses, but because it groups from the left each term adds a level. 5000
    // additions are refused, while the 300 further down must pass.
    std::string chain = "1";
    for (int i = 0; i < 5000; ++i) chain += "+1";
    EXPECT_EQ(Expr::compile(chain).code(), err::syntax);
    // A long but reasonable concatenation still works.
    std::string concat = "'a'";
    for (int i = 0; i < 300; ++i) concat += "+'a'";
    auto r = evaluate(concat, ctx);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->as_text().size(), 301u);
    // Every prefix of a valid expression compiles or fails cleanly.
    std::string text = "IIF(DTOS({^2012-11-05}) + STR(1.5, 5, 1) $ [x] .AND. !EMPTY(m.v), 'a' - \"b\", 1e2)";
    // The loop runs from the empty text to the whole one, cutting inside strings, dates, numbers
    // and dotted operators. Results are not checked; the point is that both compiling and
    // evaluating return.
    for (size_t i = 0; i <= text.size(); ++i) {
        auto e = Expr::compile(text.substr(0, i));
        if (e) (void)e->eval(ctx);
    }
    // Every byte value is tried before and after a digit. The string is built with a count, so the
    // zero byte is kept as a character and does not end the text.
    for (unsigned c = 0; c < 256; ++c) {
        std::string one(1, static_cast<char>(c));
        auto e = Expr::compile(one + "1" + one);
        if (e) (void)e->eval(ctx);
    }
}

// Division by zero is a value and not an error. It is checked with isinf because the tolerance in
// same() cannot match infinities.
TEST(Expr, DivisionByZeroGivesAnInfiniteNumber) {
    FakeContext ctx;
    auto r = evaluate("1 / 0", ctx);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(std::isinf(r->as_number()) && r->as_number() > 0);
    r = evaluate("-1 / 0", ctx);
    EXPECT_TRUE(std::isinf(r->as_number()) && r->as_number() < 0);
    r = evaluate("0 / 0", ctx);  // no NaN: ordering stays sound
    EXPECT_TRUE(std::isinf(r->as_number()));
    // The square root of a negative number would be NaN in plain floating point. Only the absence
    // of NaN is required here, not a particular value.
    r = evaluate("(-8) ^ 0.5", ctx);
    EXPECT_FALSE(std::isnan(r->as_number()));
    // A zero divisor in MOD also gives a number above 1e300 and not an error.
    r = evaluate("MOD(5, 0) > 1e300", ctx);
    EXPECT_TRUE(r->as_bool());
}

TEST(Expr, CompiledOnceEvaluatedManyWithCurrentSettings) {
    FakeContext ctx;
    // Compiled before EXACT is set, then evaluated under both settings: the two answers differ, so
    // the setting is read at evaluation and not stored in the expression.
    auto e = Expr::compile("'abc' = 'ab'");
    ASSERT_TRUE(e.ok());
    ctx.s.exact = true;
    EXPECT_FALSE(e->eval(ctx)->as_bool());
    ctx.s.exact = false;
    EXPECT_TRUE(e->eval(ctx)->as_bool());
    // A copy keeps the source text and can be evaluated on its own. EXACT is still off here, so
    // the test holds.
    Expr copy = *e;
    EXPECT_EQ(copy.text(), "'abc' = 'ab'");
    EXPECT_TRUE(copy.test(ctx).value());
    ctx.vars["v"] = Value(1);
    auto f = Expr::compile("v + 1");
    // v was 1 at compile time and is 41 now, so the result 42 shows that no value was captured.
    ctx.vars["v"] = Value(41);
    EXPECT_EQ(f->eval(ctx)->as_number(), 42);
}

// A blank expression evaluates to null, yet test() accepts it, as if no condition had been set. A
// null that comes from a real expression does not pass, so test() must tell the two apart by
// emptiness and not by the value.
TEST(Expr, EmptyExpressionAndTest) {
    FakeContext ctx;
    auto e = Expr::compile("   ");
    ASSERT_TRUE(e.ok());
    EXPECT_TRUE(e->empty());
    EXPECT_TRUE(e->eval(ctx)->is_null());
    EXPECT_TRUE(e->test(ctx).value());
    EXPECT_TRUE(Expr().test(ctx).value());
    EXPECT_FALSE(Expr::compile("1")->empty());
    EXPECT_FALSE(Expr::compile("1")->test(ctx).value());       // not a logical
    EXPECT_FALSE(Expr::compile(".NULL.")->test(ctx).value());  // null
    // An evaluation error is handed on by test() and not turned into false, so callers can tell a
    // failed condition from one that does not hold.
    EXPECT_EQ(Expr::compile("1 + 'a'")->test(ctx).code(), err::data_type_mismatch);
}

TEST(Expr, RowFunctionsWithoutATable) {
    FakeContext ctx;
    // With no current table the functions without an argument give zero or false. Only naming an
    // unknown alias, as in RECNO('zz'), is an error.
    run_cases(ctx, {
                       {"RECNO()", 0},
                       {"RECCOUNT()", 0},
                       {"DELETED()", false},
                       {"EOF()", false},
                       {"BOF()", false},
                       {"FOUND()", false},
                   });
}

TEST(Expr, RegisteredFunctions) {
    FakeContext ctx;
    // The two numbers are the least and greatest argument counts. The body reads args[0] without a
    // check and relies on the count being enforced before the call. Registration takes no context,
    // so it is not undone when ctx goes away.
    register_function("lei_test", 1, 2, [](EvalContext&, std::span<const Value> args) -> Result<Value> {
        return Value("lei " + std::to_string(static_cast<int>(args[0].as_number())) +
                     (args.size() > 1 ? args[1].as_text() : std::string()));
    });
    auto r = evaluate("LEI_TEST(5) + Lei_Test(6, '!')", ctx);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->as_text(), "lei 5lei 6!");
    // Too few arguments are rejected with not_numeric before the function body runs.
    EXPECT_EQ(evaluate("lei_test()", ctx).code(), err::not_numeric);

    // Compiled before its function exists: found at evaluation once registered.
    auto later = Expr::compile("later_test(2) * 3");
    // An unknown function does not stop compilation; the error comes only when the expression is
    // evaluated.
    ASSERT_TRUE(later.ok());
    EXPECT_EQ(later->eval(ctx).code(), err::file_not_found);
    register_function("LATER_TEST", 1, 1,
                      [](EvalContext&, std::span<const Value> a) -> Result<Value> { return Value(a[0].as_number() + 1); });
    // The function adds one, so (2 + 1) * 3 = 9. It was registered in capitals and is called in
    // lowercase.
    EXPECT_EQ(later->eval(ctx)->as_number(), 9);

    // A new registration replaces the old one, also in compiled expressions.
    auto e = Expr::compile("lei_test(1)");
    register_function("LEI_TEST", 1, 1, [](EvalContext&, std::span<const Value>) -> Result<Value> { return Value("x"); });
    EXPECT_EQ(e->eval(ctx)->as_text(), "x");

    // A registered function's error comes back as the expression's error.
    register_function("fails_test", 0, 0, [](EvalContext&, std::span<const Value>) -> Result<Value> {
        return Error{err::not_numeric, "bad"};
    });
    EXPECT_EQ(evaluate("fails_test()", ctx).code(), err::not_numeric);
}

// This order takes no settings, so EXACT has no influence on it. Shorter text counts as padded
// with blanks: 'ab' equals 'ab  ' but comes before 'abc'. That is also why 'a' followed by byte 1
// sorts below 'a', since 1 is less than the blank's 32.
TEST(ExprHelpers, CompareValues) {
    EXPECT_EQ(compare_values(Value("ab"), Value("ab  ")), 0);
    EXPECT_EQ(compare_values(Value("ab"), Value("abc")), -1);
    EXPECT_EQ(compare_values(Value("b"), Value("abc")), 1);
    EXPECT_EQ(compare_values(Value("a\x01"), Value("a")), -1);  // below a blank
    EXPECT_EQ(compare_values(Value("\xE3"), Value("z")), 1);    // bytes compare unsigned
    // Null sorts below every value, and two nulls are equal even when their kinds differ, as the
    // untyped and the text null show below.
    EXPECT_EQ(compare_values(Value(), Value(1)), -1);
    EXPECT_EQ(compare_values(Value(1), Value::null_of(Kind::Number)), 1);
    EXPECT_EQ(compare_values(Value(), Value::null_of(Kind::Text)), 0);
    EXPECT_EQ(compare_values(Value(2), Value(10)), -1);
    EXPECT_EQ(compare_values(D(2012, 1, 2), D(2012, 1, 1)), 1);
    // A date compared with a datetime counts as midnight of its day.
    EXPECT_EQ(compare_values(D(2012, 1, 1), DT(2012, 1, 1, 0, 0, 0)), 0);
    EXPECT_EQ(compare_values(Value(false), Value(true)), -1);
}

// The last argument is EXACT. When it is true, trailing blanks do not count on either side; when
// it is false, the first text must begin with the second, so 'ab' does not equal the longer 'ab '.
TEST(ExprHelpers, TextEqual) {
    EXPECT_TRUE(text_equal("ab", "ab  ", true));
    EXPECT_TRUE(text_equal("ab  ", "ab", true));
    EXPECT_FALSE(text_equal("abc", "ab", true));
    EXPECT_TRUE(text_equal("abc", "ab", false));
    EXPECT_TRUE(text_equal("abc", "", false));
    EXPECT_FALSE(text_equal("ab", "ab ", false));
    EXPECT_FALSE(text_equal("", "a", false));
}

}  // namespace
