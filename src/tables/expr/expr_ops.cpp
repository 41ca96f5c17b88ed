// Operands and operators of the expression language.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tables/expr/expr_node.h"
#include "tables/dbf/table.h"

namespace tables::exprd {

// Evaluates operands and operators over a compiled tree: an operator runs its child nodes through
// ev, checks the kinds of the two values, deals with nulls and writes its result into the caller's
// scratch value. A null pointer means failure, and the error is then already in the State, so
// callers pass the null up unchanged. A null value is an ordinary result and travels as a Value.
// Literals come straight from the node, while fields and variables are fetched through the context
// at evaluation time, fields with a cache slot that remembers where the name was found. The
// comparison rules at the end serve the relational operators and are shared through the header.
const Value* fail(State& st, int code, std::string message) {
    st.error = Error{code, std::move(message)};
    return nullptr;
}

// The null pointer is handed back so that an operator can report the error and leave in one return
// statement.
const Value* type_mismatch(State& st) { return fail(st, err::data_type_mismatch, "Operator/operand type mismatch."); }

// Uses the same error code as a text that grows too long and as the parser's wrong argument count;
// the message tells them apart.
const Value* bad_argument(State& st) {
    return fail(st, err::not_numeric, "Function argument value, type, or count is invalid.");
}

namespace {

// Limits for a computed day number, both inclusive; date_result and datetime_result refuse what
// lies outside them.
constexpr int32_t kMinJdn = 1721426;  // 0001-01-01
constexpr int32_t kMaxJdn = 5373484;  // 9999-12-31
constexpr int64_t kDayMs = 86400000;

// Any arithmetic that leaves the number range (0/0, a power of a negative base) gives an infinity.
double checked(double d) { return std::isnan(d) ? HUGE_VAL : d; }

// Only `stored` is folded to upper case, so `upper` must already be in upper case, as Node::name
// is. Folding covers a to z, and other bytes must match exactly.
bool same_name(std::string_view stored, std::string_view upper) {
    if (stored.size() != upper.size()) return false;
    for (size_t i = 0; i < upper.size(); ++i) {
        char c = stored[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

// Evaluates the two operands of a binary node and owns the scratch values they may be written to.
// The pointers can refer to sa and sb, so they are good only while the Pair lives, and a copied
// Pair would still point into the old one.
struct Pair {
    Value sa, sb;
    const Value* a = nullptr;
    const Value* b = nullptr;
    bool eval(const Node& n, State& st) {
        // The left side goes first, and its failure skips the right side, so the error reported is
        // the leftmost one.
        a = ev(*n.kids[0], st, sa);
        if (!a) return false;
        b = ev(*n.kids[1], st, sb);
        return b != nullptr;
    }
};

// Null result of an operator: typed after the operand that has a type.
const Value* null_result(Value& out, Kind k) {
    out = Value::null_of(k == Kind::Null ? Kind::Null : k);
    return &out;
}

// Takes the day number as 64 bits so that the range test comes before the narrowing to 32 bits; a
// sum beyond the limits becomes an error and cannot wrap into a valid day.
const Value* date_result(State& st, Value& out, int64_t jdn) {
    if (jdn < kMinJdn || jdn > kMaxJdn) return fail(st, err::numeric_overflow, "Date/Datetime evaluated to an invalid value.");
    out = Value(Date{static_cast<int32_t>(jdn)});
    return &out;
}

// Splits a count of milliseconds into whole days and the rest of the day. Half a day past day
// 2460000 gives day 2460000 and ms 43200000.
const Value* datetime_result(State& st, Value& out, double ms_total) {
    double day = std::floor(ms_total / kDayMs);
    // Written as a negated "inside the range" test so that NaN, which fails both comparisons, is
    // refused too.
    if (!(day >= kMinJdn && day <= kMaxJdn))
        return fail(st, err::numeric_overflow, "Date/Datetime evaluated to an invalid value.");
    auto ms = static_cast<int32_t>(ms_total - day * kDayMs);
    // The clamp keeps the time of day within 0 to 86399999 whatever the floating-point subtraction
    // leaves.
    out = Value(DateTime{static_cast<int32_t>(day), std::clamp(ms, 0, static_cast<int32_t>(kDayMs - 1))});
    return &out;
}

// Day number times milliseconds stays near 4.6e14 at the upper date limit, well under 2^53, so
// whole milliseconds are exact in a double.
double datetime_ms(DateTime t) { return static_cast<double>(t.jdn) * kDayMs + t.ms; }

// A date moved by whole days, a date-time by seconds; the empty date stays empty.
const Value* shift_date(State& st, Value& out, const Value& d, double n) {
    if (d.kind() == Kind::Date) {
        Date date = d.as_date();
        if (date.empty()) return out = Value(Date{}), &out;
        // Fractions of a day are cut toward zero: adding 1.9 moves one day forward, adding -1.9
        // one day back.
        double days = std::trunc(n);
        // A shift this large, an infinity or NaN could not be converted to an integer with a
        // defined result. Passing -1, a day number below the minimum, makes date_result report the
        // overflow.
        if (!(std::fabs(days) < 1e8)) return date_result(st, out, -1);
        return date_result(st, out, date.jdn + static_cast<int64_t>(days));
    }
    DateTime t = d.as_datetime();
    if (t.empty()) return out = Value(DateTime{}), &out;
    // Seconds become whole milliseconds, rounded to the nearest: 1.5 gives 1500 and 0.0004 gives
    // 0.
    double ms = std::round(n * 1000.0);
    // The same device as for dates: -1 ms falls on day -1, which datetime_result refuses. The
    // bound is far above the span of valid dates, about 3.2e14 ms.
    if (!(std::fabs(ms) < 1e16)) return datetime_result(st, out, -1);
    return datetime_result(st, out, datetime_ms(t) + ms);
}

// The pair of kinds picks the meaning: texts are joined, numbers added, and a date or date-time is
// moved by a number standing on either side. Typed nulls take the same branches as values, so a
// null text plus a number is still a type mismatch.
const Value* op_add(const Node& n, State& st, Value& out) {
    Pair p;
    if (!p.eval(n, st)) return nullptr;
    const Value &a = *p.a, &b = *p.b;
    Kind ka = a.kind(), kb = b.kind();
    if (textlike(ka) && textlike(kb)) {
        if (a.is_null() || b.is_null()) return null_result(out, Kind::Text);
        const std::string &x = a.as_text(), &y = b.as_text();
        // Tested before the reserve, so an oversized result costs no allocation.
        if (x.size() + y.size() > max_text) return fail(st, err::not_numeric, "String is too long to fit.");
        std::string r;
        r.reserve(x.size() + y.size());
        r.append(x).append(y);
        out = Value(std::move(r));
        return &out;
    }
    if (ka == Kind::Number && kb == Kind::Number) {
        if (a.is_null() || b.is_null()) return null_result(out, Kind::Number);
        out = Value(checked(a.as_number() + b.as_number()));
        return &out;
    }
    if (datelike(ka) && kb == Kind::Number) {
        if (a.is_null() || b.is_null()) return null_result(out, ka);
        return shift_date(st, out, a, b.as_number());
    }
    if (ka == Kind::Number && datelike(kb)) {
        if (a.is_null() || b.is_null()) return null_result(out, kb);
        return shift_date(st, out, b, a.as_number());
    }
    // Reached when no typed pair matched. An untyped null takes the other side's kind, and two
    // untyped nulls give an untyped null.
    if (ka == Kind::Null || kb == Kind::Null) return null_result(out, ka == Kind::Null ? kb : ka);
    return type_mismatch(st);
}

// Differs from op_add in that two dates or two date-times can be subtracted, and a number may
// stand only on the right of a date. A date minus a date-time matches no branch and is a type
// mismatch, although the two can be compared.
const Value* op_sub(const Node& n, State& st, Value& out) {
    Pair p;
    if (!p.eval(n, st)) return nullptr;
    const Value &a = *p.a, &b = *p.b;
    Kind ka = a.kind(), kb = b.kind();
    if (textlike(ka) && textlike(kb)) {
        // The left side's trailing blanks move to the end of the result.
        if (a.is_null() || b.is_null()) return null_result(out, Kind::Text);
        const std::string &x = a.as_text(), &y = b.as_text();
        if (x.size() + y.size() > max_text) return fail(st, err::not_numeric, "String is too long to fit.");
        // For "ab  " minus "cd", keep is 2 and the result is "abcd  ": the total length stays the
        // sum of both. A left side of blanks only has keep 0, so all of it moves behind the right
        // side.
        size_t keep = x.find_last_not_of(' ');
        keep = keep == std::string::npos ? 0 : keep + 1;
        std::string r;
        r.reserve(x.size() + y.size());
        r.append(x, 0, keep).append(y).append(x.size() - keep, ' ');
        out = Value(std::move(r));
        return &out;
    }
    if (ka == Kind::Number && kb == Kind::Number) {
        if (a.is_null() || b.is_null()) return null_result(out, Kind::Number);
        out = Value(checked(a.as_number() - b.as_number()));
        return &out;
    }
    if (ka == Kind::Date && kb == Kind::Date) {
        if (a.is_null() || b.is_null()) return null_result(out, Kind::Number);
        // The difference of two dates is in days; converting to double before subtracting avoids
        // integer overflow.
        out = Value(static_cast<double>(a.as_date().jdn) - b.as_date().jdn);
        return &out;
    }
    if (ka == Kind::DateTime && kb == Kind::DateTime) {
        if (a.is_null() || b.is_null()) return null_result(out, Kind::Number);
        // The difference of two date-times is in seconds, with milliseconds as the fraction: 1500
        // ms apart gives 1.5.
        out = Value((datetime_ms(a.as_datetime()) - datetime_ms(b.as_datetime())) / 1000.0);
        return &out;
    }
    if (datelike(ka) && kb == Kind::Number) {
        if (a.is_null() || b.is_null()) return null_result(out, ka);
        return shift_date(st, out, a, -b.as_number());
    }
    if (ka == Kind::Null || kb == Kind::Null) return null_result(out, ka == Kind::Null ? kb : ka);
    return type_mismatch(st);
}

// Shared frame of the multiplying operators and the power. The kinds are checked before the nulls,
// so a null text is a type mismatch, while an untyped null gives a null number.
template <class F>
const Value* arithmetic(const Node& n, State& st, Value& out, F f) {
    Pair p;
    if (!p.eval(n, st)) return nullptr;
    Kind ka = p.a->kind(), kb = p.b->kind();
    bool na = ka == Kind::Number || ka == Kind::Null, nb = kb == Kind::Number || kb == Kind::Null;
    if (!na || !nb) return type_mismatch(st);
    if (p.a->is_null() || p.b->is_null()) return null_result(out, Kind::Number);
    out = Value(checked(f(p.a->as_number(), p.b->as_number())));
    return &out;
}

double divide(double a, double b) {
    // Division by zero is a value and no error. The sign follows the dividend alone, so 0/0 gives
    // plus infinity.
    if (b == 0) return a < 0 ? -HUGE_VAL : HUGE_VAL;
    return a / b;
}

// The remainder takes the divisor's sign: -7 % 3 is 2.
double modulo(double a, double b) {
    if (b == 0) return a < 0 ? -HUGE_VAL : HUGE_VAL;
    double r = std::fmod(a, b);
    // fmod takes the dividend's sign, so a nonzero remainder with the other sign is moved by one
    // divisor: 7 % -3 has fmod 1 and becomes -2. A zero remainder must stay out of this, or 6 % -3
    // would give -3.
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    return r;
}

const Value* op_mul(const Node& n, State& st, Value& out) {
    return arithmetic(n, st, out, [](double a, double b) { return a * b; });
}
const Value* op_div(const Node& n, State& st, Value& out) { return arithmetic(n, st, out, divide); }
const Value* op_mod(const Node& n, State& st, Value& out) { return arithmetic(n, st, out, modulo); }
const Value* op_pow(const Node& n, State& st, Value& out) {
    return arithmetic(n, st, out, [](double a, double b) { return std::pow(a, b); });
}

enum class Rel { Eq, ExactEq, Ne, Lt, Le, Gt, Ge };

// One body for the relational operators; R is fixed when the operator table is built. The result
// is a logical, or a null logical when an operand is null.
template <Rel R>
const Value* op_rel(const Node& n, State& st, Value& out) {
    Pair p;
    if (!p.eval(n, st)) return nullptr;
    const Value &a = *p.a, &b = *p.b;
    if (a.is_null() || b.is_null()) {
        Kind ka = a.kind(), kb = b.kind();
        // Typed nulls still have to be comparable.
        if (ka != Kind::Null && kb != Kind::Null) {
            // A date and a date-time count as comparable here, as they do in compare_for_operator;
            // the two lists have to stay in step.
            bool ok = (textlike(ka) && textlike(kb)) || (datelike(ka) && datelike(kb)) || ka == kb;
            if (!ok) return type_mismatch(st);
        }
        out = Value::null_of(Kind::Logical);
        return &out;
    }
    bool r = false;
    // "==" takes texts byte for byte, trailing blanks included; "=" follows the exact setting.
    if (R == Rel::ExactEq && textlike(a.kind()) && textlike(b.kind())) {
        r = a.as_text() == b.as_text();
    } else {
        int c = 0;
        // The setting matters for texts alone. With exact off, "abc" = "ab" is true but "ab" =
        // "abc" is false, so the order of the operands counts.
        if (!compare_for_operator(a, b, R == Rel::ExactEq || st.set.exact, st, c)) return nullptr;
        switch (R) {
            case Rel::Eq:
            case Rel::ExactEq: r = c == 0; break;
            case Rel::Ne: r = c != 0; break;
            case Rel::Lt: r = c < 0; break;
            case Rel::Le: r = c <= 0; break;
            case Rel::Gt: r = c > 0; break;
            case Rel::Ge: r = c >= 0; break;
        }
    }
    out = Value(r);
    return &out;
}

// True when the left text occurs in the right one, compared byte for byte with case: "b" $ "abc"
// is true, "B" $ "abc" is false.
const Value* op_contains(const Node& n, State& st, Value& out) {
    Pair p;
    if (!p.eval(n, st)) return nullptr;
    Kind ka = p.a->kind(), kb = p.b->kind();
    bool ta = textlike(ka) || ka == Kind::Null, tb = textlike(kb) || kb == Kind::Null;
    if (!ta || !tb) return type_mismatch(st);
    if (p.a->is_null() || p.b->is_null()) return null_result(out, Kind::Logical);
    const std::string &needle = p.a->as_text(), &hay = p.b->as_text();
    // find would report an empty needle at position 0, so the empty text is excluded first and
    // counts as not contained.
    out = Value(!needle.empty() && hay.find(needle) != std::string::npos);
    return &out;
}

// A logical operand: 1 true, 0 false, -1 null; -2 (error set) for another type.
int logical(const Value& v, State& st) {
    // An untyped null has its own kind, so it must be recognized before the test for a logical
    // kind would refuse it.
    if (v.kind() == Kind::Null) return -1;
    if (v.kind() != Kind::Logical) {
        type_mismatch(st);
        return -2;
    }
    if (v.is_null()) return -1;
    return v.as_bool() ? 1 : 0;
}

// AND and OR with short circuit and the three-valued rules: false AND null is false,
// true OR null is true, otherwise null wins.
template <bool IsAnd>
const Value* op_logic(const Node& n, State& st, Value& out) {
    Value sa;
    const Value* a = ev(*n.kids[0], st, sa);
    if (!a) return nullptr;
    int la = logical(*a, st);
    if (la == -2) return nullptr;
    // The right side is not evaluated here, so its errors do not show: .F. AND 1 is false, with no
    // type mismatch.
    if (la == (IsAnd ? 0 : 1)) return out = Value(!IsAnd ? true : false), &out;
    Value sb;
    const Value* b = ev(*n.kids[1], st, sb);
    if (!b) return nullptr;
    int lb = logical(*b, st);
    if (lb == -2) return nullptr;
    // A deciding right side wins even when the left side was null, so this test has to precede the
    // null test.
    if (lb == (IsAnd ? 0 : 1)) return out = Value(!IsAnd), &out;
    if (la == -1 || lb == -1) return null_result(out, Kind::Logical);
    // Neither side decided and neither is null, so both are true for AND and both false for OR,
    // which is the value of IsAnd.
    out = Value(IsAnd);
    return &out;
}

}  // namespace

const Value* op_not(const Node& n, State& st, Value& out) {
    Value s;
    const Value* a = ev(*n.kids[0], st, s);
    if (!a) return nullptr;
    int l = logical(*a, st);
    if (l == -2) return nullptr;
    if (l == -1) return null_result(out, Kind::Logical);
    out = Value(l == 0);
    return &out;
}

// The result for a null operand is a null number, also when the operand was an untyped null;
// op_plus passes such a null on as it is.
const Value* op_neg(const Node& n, State& st, Value& out) {
    Value s;
    const Value* a = ev(*n.kids[0], st, s);
    if (!a) return nullptr;
    if (a->kind() != Kind::Number && a->kind() != Kind::Null) return type_mismatch(st);
    if (a->is_null()) return null_result(out, Kind::Number);
    out = Value(-a->as_number());
    return &out;
}

// Checks the kind and returns the operand itself. The caller's scratch serves the child directly,
// since nothing else is built here.
const Value* op_plus(const Node& n, State& st, Value& out) {
    const Value* a = ev(*n.kids[0], st, out);
    if (!a) return nullptr;
    if (a->kind() != Kind::Number && a->kind() != Kind::Null) return type_mismatch(st);
    return a;
}

// Called while parsing, so evaluation pays nothing for the search. Matching is exact, so the word
// operators must be passed in upper case.
EvalFn binary_operator(std::string_view op) {
    static const struct {
        const char* text;
        EvalFn fn;
    } ops[] = {
        {"+", op_add},
        {"-", op_sub},
        {"*", op_mul},
        {"/", op_div},
        {"%", op_mod},
        {"^", op_pow},
        {"**", op_pow},
        {"=", op_rel<Rel::Eq>},
        {"==", op_rel<Rel::ExactEq>},
        {"<>", op_rel<Rel::Ne>},
        {"!=", op_rel<Rel::Ne>},
        {"#", op_rel<Rel::Ne>},
        {"<", op_rel<Rel::Lt>},
        {"<=", op_rel<Rel::Le>},
        {">", op_rel<Rel::Gt>},
        {">=", op_rel<Rel::Ge>},
        {"$", op_contains},
        {"AND", op_logic<true>},
        {"OR", op_logic<false>},
    };
    for (const auto& o : ops)
        if (op == o.text) return o.fn;
    return nullptr;
}

// Returns a pointer into the tree, without a copy; it is good as long as the node lives and must
// not be written through.
const Value* eval_literal(const Node& n, State&, Value&) { return &n.lit; }

const Value* eval_date_literal(const Node& n, State& st, Value& out) {
    // The parser stored one reading per date order, so a changed setting takes effect without
    // compiling again. The enum's value is the index and must stay within 0 to 2.
    out = Value(n.dates[static_cast<int>(st.set.date_order)]);
    return &out;
}

const Value* eval_datetime_literal(const Node& n, State& st, Value& out) {
    out = Value(n.datetimes[static_cast<int>(st.set.date_order)]);
    return &out;
}

const Value* eval_variable(const Node& n, State& st, Value& out) {
    // The lookup uses the spelling from the text, while the message below shows the upper-case
    // name.
    auto v = st.ctx.variable(n.written);
    if (!v) return fail(st, err::field_not_found, "Variable '" + n.name + "' is not found.");
    out = std::move(*v);
    return &out;
}

// A field: the table for the alias is asked each time (the context may have changed it); the
// field's position is looked up only when the table differs from the last one or its field there
// no longer carries the name. A bare name that is no field of the default table is a variable.
const Value* eval_field(const Node& n, State& st, Value& out) {
    Table* t = st.ctx.table(n.alias);
    if (!t) {
        if (n.alias.empty()) return eval_variable(n, st, out);
        return fail(st, err::alias_not_found, "Alias '" + n.alias + "' is not found.");
    }
    Expr::Slot& slot = st.slots[n.slot];
    int index = slot.field;
    // The order matters: the index is checked against the structure before it is used to read a
    // field name. The name test also catches a table whose structure has changed behind the same
    // pointer.
    if (slot.table != t || index < 0 || index >= static_cast<int>(t->structure().size()) ||
        !same_name(t->structure()[static_cast<size_t>(index)].name, n.name)) {
        index = t->field_index(n.name);
        slot.table = t;
        // A miss is stored as a negative index, which fails the test above, so the name is
        // searched again at the next evaluation.
        slot.field = index;
    }
    if (index < 0) {
        if (n.alias.empty()) return eval_variable(n, st, out);
        return fail(st, err::field_not_found, "Variable '" + n.name + "' is not found.");
    }
    auto r = t->get(index);
    if (!r) {
        st.error = r.error();
        return nullptr;
    }
    out = std::move(*r);
    return &out;
}

// ---- comparison rules

int compare_text(std::string_view a, std::string_view b, bool exact) {
    // The cut gives "abc" against "ab" as equal, and an empty right side equals every left side. A
    // longer right side is left alone.
    if (!exact && b.size() <= a.size()) a = a.substr(0, b.size());
    size_t common = std::min(a.size(), b.size());
    if (common > 0) {
        int c = std::memcmp(a.data(), b.data(), common);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // After the cut above, a difference in length means that the left side is the shorter one, so
    // the result is -1.
    if (!exact) return a.size() < b.size() ? -1 : 1;
    // Exact: the shorter one is padded with blanks.
    std::string_view rest = a.size() > b.size() ? a.substr(common) : b.substr(common);
    int sign = a.size() > b.size() ? 1 : -1;
    for (char ch : rest) {
        auto c = static_cast<unsigned char>(ch);
        // The first nonblank byte decides, compared unsigned as memcmp does. "ab" equals "ab  ",
        // but "ab" is greater than "ab" followed by a tab, since a tab is below a blank.
        if (c != ' ') return c > ' ' ? sign : -sign;
    }
    return 0;
}

// Numbers equal to 15 significant digits count as equal (0.1 + 0.2 = 0.3).
bool numbers_equal(double a, double b) {
    if (a == b) return true;
    // Without this, an infinity would equal any number, because both the difference and the
    // tolerance below would be infinite.
    if (!std::isfinite(a) || !std::isfinite(b)) return false;
    // The tolerance scales with the larger value: 0.1 + 0.2 differs from 0.3 by about 5.6e-17,
    // under the allowed 3e-16. Near zero it shrinks too, so 0 and 1e-300 stay different.
    return std::fabs(a - b) <= 1e-15 * std::max(std::fabs(a), std::fabs(b));
}

// Sets result below, at or above zero. The operands must not be null, which op_rel has sorted out
// before calling.
bool compare_for_operator(const Value& a, const Value& b, bool exact, State& st, int& result) {
    Kind ka = a.kind(), kb = b.kind();
    if (textlike(ka) && textlike(kb)) {
        result = compare_text(a.as_text(), b.as_text(), exact);
        return true;
    }
    if (ka == Kind::Number && kb == Kind::Number) {
        double x = a.as_number(), y = b.as_number();
        // Equality is tested first, so that two numbers that count as equal are neither less nor
        // greater than each other.
        result = numbers_equal(x, y) ? 0 : (x < y ? -1 : 1);
        return true;
    }
    if (ka == Kind::Date && kb == Kind::Date) {
        result = a.as_date() < b.as_date() ? -1 : (b.as_date() < a.as_date() ? 1 : 0);
        return true;
    }
    if (datelike(ka) && datelike(kb)) {
        DateTime x = a.as_datetime(), y = b.as_datetime();
        result = x < y ? -1 : (y < x ? 1 : 0);
        return true;
    }
    if (ka == Kind::Logical && kb == Kind::Logical) {
        // False sorts before true: .T. against .F. gives 1.
        result = static_cast<int>(a.as_bool()) - static_cast<int>(b.as_bool());
        return true;
    }
    type_mismatch(st);
    return false;
}

// Cuts the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2; NaN gives 0. The lower limit is
// -2147483647, so a result can be negated without overflow.
int clamp_int(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return 2147483647;
    if (d <= -2147483647.0) return -2147483647;
    return static_cast<int>(d);
}

}  // namespace tables::exprd
