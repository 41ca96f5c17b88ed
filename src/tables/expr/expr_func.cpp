// Built-in functions of the expression language.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "base/codepage.h"
#include "base/round.h"
#include "base/text.h"
#include "tables/expr/expr_node.h"
#include "tables/dbf/table.h"

namespace tables::exprd {
namespace {

// Arguments of a function of at most N arguments, evaluated in order.
template <int N>
struct Args {
    // Backing store for computed arguments. v[i] may point here or to a value kept elsewhere, so a
    // result must be built before the Args object goes out of scope.
    Value scratch[N];
    const Value* v[N] = {};
    int n = 0;
    bool eval(const Node& node, State& st) {
        // Nothing here compares the count with N. A function must be listed in kBuiltins with a
        // maximum no larger than its Args size, or the loop would run past both arrays.
        n = static_cast<int>(node.kids.size());
        for (int i = 0; i < n; ++i) {
            v[i] = ev(*node.kids[static_cast<size_t>(i)], st, scratch[i]);
            // Stops at the first failing argument; the error is already in st, so callers just
            // return nullptr and later arguments are not evaluated.
            if (!v[i]) return false;
        }
        return true;
    }
    // Valid only for i < n after eval returned true; test optional arguments with has() first.
    const Value& operator[](int i) const { return *v[i]; }
    bool has(int i) const { return i < n; }
    // Called after the kind checks, so a wrong kind is reported as an error even when another
    // argument is null.
    bool any_null() const {
        for (int i = 0; i < n; ++i)
            if (v[i]->is_null()) return true;
        return false;
    }
};

// Argument kinds; an untyped null passes every check and makes the result null.
bool num(const Value& v) { return v.kind() == Kind::Number || v.kind() == Kind::Null; }
// Goes by kind, not by content: a null that carries the Number kind is still refused where a text
// is wanted.
bool txt(const Value& v) { return textlike(v.kind()) || v.kind() == Kind::Null; }
bool dat(const Value& v) { return datelike(v.kind()) || v.kind() == Kind::Null; }

const Value* text(Value& out, std::string s) {
    out = Value(std::move(s));
    return &out;
}
const Value* number(Value& out, double d) {
    out = Value(d);
    return &out;
}
const Value* logical(Value& out, bool b) {
    out = Value(b);
    return &out;
}
// The null keeps the kind the function would have returned, so an enclosing function's kind check
// treats it like an ordinary result.
const Value* null_of(Value& out, Kind k) {
    out = Value::null_of(k);
    return &out;
}
// Used before the oversized text is built where its length can be computed beforehand, and during
// building in STRTRAN.
const Value* too_long(State& st) { return fail(st, err::not_numeric, "String is too long to fit."); }

// A count or position argument as a non-negative size (negative counts as 0).
size_t count_arg(const Value& v) {
    // Clamped to the int range first, because converting an out-of-range double to an integer
    // directly is undefined. For example -3 gives 0, which LEFT turns into an empty text.
    int i = clamp_int(v.as_number());
    return i < 0 ? 0 : static_cast<size_t>(i);
}

using base::ltrim;
using base::rtrim;

// ---- numbers and texts

const Value* f_str(const Node& n, State& st, Value& out) {
    Args<3> a;
    if (!a.eval(n, st)) return nullptr;
    for (int i = 0; i < a.n; ++i)
        if (!num(a[i])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Text);
    // Left-out arguments take the defaults 10 and 0, the same as those declared for str_number.
    int width = a.has(1) ? clamp_int(a[1].as_number()) : 10;
    int decimals = a.has(2) ? clamp_int(a[2].as_number()) : 0;
    // A width outside 1..255 is an error, while negative decimals are merely raised to 0 below.
    if (width < 1 || width > 255) return bad_argument(st);
    return text(out, str_number(a[0].as_number(), width, std::max(decimals, 0)));
}

const Value* f_val(const Node& n, State& st, Value& out) {
    Args<1> a;
    if (!a.eval(n, st)) return nullptr;
    // Only texts are accepted; a number passed here is refused and not returned unchanged.
    if (!txt(a[0])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Number);
    return number(out, val(a[0].as_text()));
}

template <bool Upper>
const Value* f_case(const Node& n, State& st, Value& out) {
    Args<1> a;
    if (!a.eval(n, st)) return nullptr;
    if (!txt(a[0])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Text);
    const std::string& t = a[0].as_text();
    // Folds by code page 1250, so accented letters change case too, which the C locale's functions
    // would not promise.
    return text(out, Upper ? base::upper_1250(t) : base::lower_1250(t));
}

enum class Trim { Left, Right, Both };

template <Trim T>
const Value* f_trim(const Node& n, State& st, Value& out) {
    Args<1> a;
    if (!a.eval(n, st)) return nullptr;
    if (!txt(a[0])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Text);
    std::string_view s = a[0].as_text();
    // Both skips neither test, Left skips only the second and Right only the first. The view still
    // points into the argument, hence the copy into a new string on return.
    if (T != Trim::Right) s = ltrim(s);
    if (T != Trim::Left) s = rtrim(s);
    return text(out, std::string(s));
}

const Value* f_left(const Node& n, State& st, Value& out) {
    Args<2> a;
    if (!a.eval(n, st)) return nullptr;
    if (!txt(a[0]) || !num(a[1])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Text);
    const std::string& s = a[0].as_text();
    // The count is capped at the length, so LEFT("abc", 5) gives "abc" and a negative count gives
    // an empty text.
    return text(out, s.substr(0, std::min(count_arg(a[1]), s.size())));
}

const Value* f_right(const Node& n, State& st, Value& out) {
    Args<2> a;
    if (!a.eval(n, st)) return nullptr;
    if (!txt(a[0]) || !num(a[1])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Text);
    const std::string& s = a[0].as_text();
    // The cap also keeps s.size() - k from wrapping below zero: RIGHT("abc", 5) has k = 3 and
    // starts at 0.
    size_t k = std::min(count_arg(a[1]), s.size());
    return text(out, s.substr(s.size() - k));
}

// SUBSTR(text, start [, length]); a start before 1 or past the end gives an empty text.
const Value* f_substr(const Node& n, State& st, Value& out) {
    Args<3> a;
    if (!a.eval(n, st)) return nullptr;
    if (!txt(a[0]) || !num(a[1]) || (a.has(2) && !num(a[2]))) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Text);
    const std::string& s = a[0].as_text();
    int start = clamp_int(a[1].as_number());
    // The test against 1 comes first, so the cast to size_t never sees a negative start.
    if (start < 1 || static_cast<size_t>(start) > s.size()) return text(out, {});
    size_t from = static_cast<size_t>(start) - 1;
    size_t len = a.has(2) ? count_arg(a[2]) : s.size();
    // The length is cut to what remains after the start: SUBSTR("abcdef", 5, 10) has from = 4 and
    // min(10, 2), giving "ef".
    return text(out, s.substr(from, std::min(len, s.size() - from)));
}

// The text a PAD function pads: texts as they are, other values as TRANSFORM shows them.
std::string pad_text(const Value& v, const Settings& s) {
    if (textlike(v.kind())) return v.as_text();
    return transform(v, {}, s);
}

enum class Pad { Left, Right, Center };

template <Pad P>
const Value* f_pad(const Node& n, State& st, Value& out) {
    Args<3> a;
    if (!a.eval(n, st)) return nullptr;
    // The first argument has no kind check, since pad_text turns values that are not texts into
    // text.
    if (!num(a[1]) || (a.has(2) && !txt(a[2]))) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Text);
    size_t width = count_arg(a[1]);
    // Checked before anything is allocated, as the width comes straight from the expression.
    if (width > max_text) return too_long(st);
    // Only the first byte of the fill text is used; a missing or empty one means a blank.
    char fill = a.has(2) && !a[2].as_text().empty() ? a[2].as_text()[0] : ' ';
    std::string s = pad_text(a[0], st.set);
    if (s.size() >= width) {
        // All three variants cut on the right, PADL included: PADL("12345", 3) gives "123".
        s.resize(width);
        return text(out, std::move(s));
    }
    size_t missing = width - s.size();
    // An odd remainder goes to the right in PADC: PADC("abc", 6) has missing = 3, left = 1, so one
    // fill character before the text and two after.
    size_t left = P == Pad::Left ? missing : P == Pad::Right ? 0 : missing / 2;
    std::string r;
    r.reserve(width);
    r.append(left, fill).append(s).append(missing - left, fill);
    return text(out, std::move(r));
}

const Value* f_space(const Node& n, State& st, Value& out) {
    Args<1> a;
    if (!a.eval(n, st)) return nullptr;
    if (!num(a[0])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Text);
    size_t k = count_arg(a[0]);
    // The limit is tested before the string is allocated.
    if (k > max_text) return too_long(st);
    return text(out, std::string(k, ' '));
}

const Value* f_replicate(const Node& n, State& st, Value& out) {
    Args<2> a;
    if (!a.eval(n, st)) return nullptr;
    if (!txt(a[0]) || !num(a[1])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Text);
    const std::string& s = a[0].as_text();
    size_t k = count_arg(a[1]);
    // Dividing the limit avoids computing s.size() * k before it is known to fit, as the product
    // could overflow. The empty test keeps the divisor from being zero.
    if (!s.empty() && k > max_text / s.size()) return too_long(st);
    std::string r;
    r.reserve(s.size() * k);
    for (size_t i = 0; i < k; ++i) r += s;
    return text(out, std::move(r));
}

const Value* f_len(const Node& n, State& st, Value& out) {
    Args<1> a;
    if (!a.eval(n, st)) return nullptr;
    if (!txt(a[0])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Number);
    // Counts bytes, trailing blanks included: LEN("ab ") is 3.
    return number(out, static_cast<double>(a[0].as_text().size()));
}

// AT, ATC and RAT: the position of the n-th occurrence (overlapping occurrences count), 0 when none.
template <bool Fold, bool Reverse>
const Value* f_at(const Node& n, State& st, Value& out) {
    Args<3> a;
    if (!a.eval(n, st)) return nullptr;
    if (!txt(a[0]) || !txt(a[1]) || (a.has(2) && !num(a[2]))) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Number);
    std::string needle = a[0].as_text(), hay = a[1].as_text();
    if (Fold) {
        // Both texts are folded on local copies. Positions in the folded text are returned as
        // positions in the original, which relies on the folding keeping each character at its
        // byte.
        needle = base::upper_1250(needle);
        hay = base::upper_1250(hay);
    }
    int want = a.has(2) ? clamp_int(a[2].as_number()) : 1;
    // Leaves at least one byte in the needle and no more than in the searched text, so the
    // subtraction for the reverse search cannot wrap.
    if (needle.empty() || needle.size() > hay.size() || want < 1) return number(out, 0);
    size_t found = std::string::npos;
    if (Reverse) {
        // The last place where the needle can still fit; the search then walks towards the start.
        size_t from = hay.size() - needle.size();
        for (int k = 0; k < want; ++k) {
            found = hay.rfind(needle, from);
            // A match at 0 has nothing before it, and found - 1 would wrap to a huge position. It
            // counts only if it is the occurrence asked for; otherwise there is none.
            if (found == std::string::npos || found == 0) {
                if (k + 1 < want) found = std::string::npos;
                break;
            }
            // Moves back by one byte and not by the needle's length, so overlaps count. RAT("a",
            // "banana", 2) finds offset 5, then 3, and returns 4.
            from = found - 1;
        }
    } else {
        size_t from = 0;
        for (int k = 0; k < want; ++k) {
            found = hay.find(needle, from);
            if (found == std::string::npos) break;
            // Steps one byte past the start of the match: AT("aa", "aaa", 2) finds offsets 0 and 1
            // and returns 2.
            from = found + 1;
        }
    }
    // Offsets start at 0 and results at 1, which leaves 0 free to mean not found.
    return number(out, found == std::string::npos ? 0.0 : static_cast<double>(found + 1));
}

// OCCURS counts the occurrences that do not overlap, as STRTRAN replaces them.
const Value* f_occurs(const Node& n, State& st, Value& out) {
    Args<2> a;
    if (!a.eval(n, st)) return nullptr;
    if (!txt(a[0]) || !txt(a[1])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Number);
    const std::string &needle = a[0].as_text(), &hay = a[1].as_text();
    // An empty needle would match everywhere without moving p forward, so the loop below would not
    // end.
    if (needle.empty()) return number(out, 0);
    double count = 0;
    // Skips the whole needle after a match: OCCURS("aa", "aaaa") finds offsets 0 and 2 and gives
    // 2.
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++count;
    return number(out, count);
}

// STRTRAN(text, find [, replacement [, first occurrence [, how many [, 1: ignore case]]]])
const Value* f_strtran(const Node& n, State& st, Value& out) {
    Args<6> a;
    if (!a.eval(n, st)) return nullptr;
    if (!txt(a[0]) || !txt(a[1]) || (a.has(2) && !txt(a[2]))) return bad_argument(st);
    for (int i = 3; i < a.n; ++i)
        if (!num(a[i])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Text);
    const std::string &s = a[0].as_text(), &find = a[1].as_text();
    std::string repl = a.has(2) ? a[2].as_text() : std::string();
    int first = a.has(3) ? clamp_int(a[3].as_number()) : 1;
    // Negative means no limit, which is also the default; 0 replaces nothing.
    int how_many = a.has(4) ? clamp_int(a[4].as_number()) : -1;
    // Only the lowest bit is looked at, so 3 ignores case as 1 does and 2 does not.
    bool fold = a.has(5) && (clamp_int(a[5].as_number()) & 1);
    if (find.empty()) return text(out, s);
    std::string hs = fold ? base::upper_1250(s) : std::string();
    std::string hf = fold ? base::upper_1250(find) : std::string();
    // The search runs on the folded copies but the result is cut from s, so unreplaced text keeps
    // its case. This needs folding to leave byte offsets unchanged.
    const std::string& hay = fold ? hs : s;
    const std::string& needle = fold ? hf : find;
    std::string r;
    size_t pos = 0;
    int seen = 0, done = 0;
    // The search goes on in the source text after each match, so replacements are not scanned
    // again and a replacement containing the needle cannot loop.
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) {
        ++seen;
        if (seen < first) continue;
        if (how_many >= 0 && done >= how_many) break;
        // Copies the untouched stretch since the last replacement, skipped matches included.
        // STRTRAN("aXbXcX", "X", "-", 2, 1) appends "aXb" and "-" at p = 3, breaks at the third
        // match, and the tail "cX" completes "aXb-cX".
        r.append(s, pos, p - pos).append(repl);
        // Checked inside the loop so that a long replacement is stopped early and not after the
        // whole result has been built.
        if (r.size() > max_text) return too_long(st);
        pos = p + needle.size();
        ++done;
    }
    r.append(s, pos, std::string::npos);
    if (r.size() > max_text) return too_long(st);
    return text(out, std::move(r));
}

// CHRTRAN(text, from, to): each character of `from` becomes the one at its place in `to`,
// or goes when `to` is shorter.
const Value* f_chrtran(const Node& n, State& st, Value& out) {
    Args<3> a;
    if (!a.eval(n, st)) return nullptr;
    if (!txt(a[0]) || !txt(a[1]) || !txt(a[2])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Text);
    const std::string &s = a[0].as_text(), &from = a[1].as_text(), &to = a[2].as_text();
    std::array<int, 256> map;
    map.fill(-1);  // -1 unchanged, -2 removed
    // Runs from the last character to the first so that the first of repeated characters in from
    // wins: CHRTRAN("abc", "aba", "xyz") maps a to z, b to y, then a to x, giving "xyc".
    for (size_t i = from.size(); i-- > 0;)
        map[static_cast<unsigned char>(from[i])] = i < to.size() ? static_cast<unsigned char>(to[i]) : -2;
    std::string r;
    r.reserve(s.size());
    for (char c : s) {
        // The unsigned cast keeps bytes above 127 from becoming negative indexes.
        int m = map[static_cast<unsigned char>(c)];
        if (m == -1) r += c;
        else if (m >= 0) r += static_cast<char>(m);
    }
    return text(out, std::move(r));
}

const Value* f_chr(const Node& n, State& st, Value& out) {
    Args<1> a;
    if (!a.eval(n, st)) return nullptr;
    if (!num(a[0])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Text);
    int c = clamp_int(a[0].as_number());
    // One text character is one byte, so a code outside 0..255 is an error and is not wrapped
    // round.
    if (c < 0 || c > 255) return bad_argument(st);
    return text(out, std::string(1, static_cast<char>(c)));
}

const Value* f_asc(const Node& n, State& st, Value& out) {
    Args<1> a;
    if (!a.eval(n, st)) return nullptr;
    if (!txt(a[0])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Number);
    const std::string& s = a[0].as_text();
    // Read as unsigned, so bytes above 127 give 128..255. An empty text gives 0, the same as a
    // text starting with a zero byte.
    return number(out, s.empty() ? 0.0 : static_cast<unsigned char>(s[0]));
}

// LIKE(pattern, text): "*" any run, "?" any one character; trailing blanks of both are ignored.
bool like(std::string_view p, std::string_view s) {
    size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == '?' || p[pi] == s[si])) {
            ++pi;
            ++si;
        } else if (pi < p.size() && p[pi] == '*') {
            // Remembers the star and lets it match nothing at first; mark is where the text after
            // its run starts.
            star = pi++;
            mark = si;
        } else if (star != std::string_view::npos) {
            // On a mismatch the latest star takes one more character and the rest of the pattern
            // is retried. With "a*c" and "abcbc" the first c matches too early, so the star grows
            // until it covers "bcb".
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '*') ++pi;
    // The text is used up; the pattern matches only if nothing but stars was left of it.
    return pi == p.size();
}

const Value* f_like(const Node& n, State& st, Value& out) {
    Args<2> a;
    if (!a.eval(n, st)) return nullptr;
    if (!txt(a[0]) || !txt(a[1])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Logical);
    return logical(out, like(rtrim(a[0].as_text()), rtrim(a[1].as_text())));
}

const Value* f_transform(const Node& n, State& st, Value& out) {
    Args<2> a;
    if (!a.eval(n, st)) return nullptr;
    if (a.has(1) && !txt(a[1])) return bad_argument(st);
    std::string_view pic = a.has(1) ? std::string_view(a[1].as_text()) : std::string_view{};
    // A null value gets no null result here: it goes to transform like any other, and the result
    // is a text.
    return text(out, transform(a[0], pic, st.set));
}

// ---- logic and null

const Value* f_iif(const Node& n, State& st, Value& out) {
    Value s;
    // The children are indexed directly, so the exact count of 3 in kBuiltins must be enforced
    // before the call.
    const Value* c = ev(*n.kids[0], st, s);
    if (!c) return nullptr;
    if (c->kind() != Kind::Logical && c->kind() != Kind::Null) return bad_argument(st);
    // Only the chosen branch is evaluated, so the other one may contain something that would fail
    // for this row. The branch writes straight into out.
    return ev(*n.kids[c->as_bool() ? 1 : 2], st, out);
}

const Value* f_nvl(const Node& n, State& st, Value& out) {
    // out serves both children in turn: once the first is known to be null its value is no longer
    // needed, and the second may overwrite it. The second is evaluated only in that case.
    const Value* v = ev(*n.kids[0], st, out);
    if (!v) return nullptr;
    if (!v->is_null()) return v;
    return ev(*n.kids[1], st, out);
}

const Value* f_isnull(const Node& n, State& st, Value& out) {
    Value s;
    const Value* v = ev(*n.kids[0], st, s);
    if (!v) return nullptr;
    // Returns a plain logical, never a null, so it can be used directly as a condition.
    return logical(out, v->is_null());
}

const Value* f_empty(const Node& n, State& st, Value& out) {
    Value s;
    const Value* v = ev(*n.kids[0], st, s);
    if (!v) return nullptr;
    // Null is not empty; this must come before the switch, which reads the value by its kind.
    if (v->is_null()) return logical(out, false);
    bool e = false;
    switch (v->kind()) {
        case Kind::Text: e = v->as_text().find_first_not_of(" \t\r\n") == std::string::npos; break;
        // Unlike a text, a blob holding only blanks or line ends is not empty.
        case Kind::Blob: e = v->as_text().empty(); break;
        case Kind::Number: e = v->as_number() == 0; break;
        case Kind::Date:
        case Kind::DateTime: e = v->as_datetime().empty(); break;
        case Kind::Logical: e = !v->as_bool(); break;
        case Kind::Null: e = false; break;
    }
    return logical(out, e);
}

const Value* f_between(const Node& n, State& st, Value& out) {
    Args<3> a;
    if (!a.eval(n, st)) return nullptr;
    if (a.any_null()) return null_of(out, Kind::Logical);
    int lo = 0, hi = 0;
    // compare_for_operator reports an error by returning false and otherwise puts the order in its
    // last argument, so its return value is not the result of the comparison.
    if (!compare_for_operator(a[0], a[1], st.set.exact, st, lo)) return nullptr;
    if (!compare_for_operator(a[0], a[2], st.set.exact, st, hi)) return nullptr;
    // Both bounds are included.
    return logical(out, lo >= 0 && hi <= 0);
}

// INLIST(value, item, ...): true when the value equals an item ("=" rules); null when it does
// not and the value or an item is null.
const Value* f_inlist(const Node& n, State& st, Value& out) {
    Value sx;
    const Value* x = ev(*n.kids[0], st, sx);
    if (!x) return nullptr;
    // A null value makes a match impossible, yet the items are still evaluated, so an error in one
    // of them is reported in preference to a null result.
    bool saw_null = x->is_null();
    for (size_t i = 1; i < n.kids.size(); ++i) {
        Value s;
        const Value* item = ev(*n.kids[i], st, s);
        if (!item) return nullptr;
        if (item->is_null() || x->is_null()) {
            saw_null = true;
            continue;
        }
        int c = 0;
        if (!compare_for_operator(*x, *item, st.set.exact, st, c)) return nullptr;
        // The first match ends the search and later items are not evaluated. A null seen earlier
        // does not matter then: with the value 2 and the items null and 2 the result is true,
        // while with the value 3 it is null.
        if (c == 0) return logical(out, true);
    }
    if (saw_null) return null_of(out, Kind::Logical);
    return logical(out, false);
}

template <bool Max>
const Value* f_minmax(const Node& n, State& st, Value& out) {
    // Holds a copy and not a pointer, because an argument computed into s is gone at the end of
    // its round.
    Value best;
    bool have = false, saw_null = false;
    for (const auto& kid : n.kids) {
        Value s;
        const Value* v = ev(*kid, st, s);
        if (!v) return nullptr;
        if (v->is_null()) {
            // The loop goes on after a null so that later arguments can still report errors and
            // give the null its kind.
            saw_null = true;
            continue;
        }
        if (have) {
            int c = 0;
            // Exact comparison is passed whatever the setting says, so a text and its longer
            // continuation do not count as equal and the result does not depend on the order of
            // the arguments for that reason.
            if (!compare_for_operator(*v, best, true, st, c)) return nullptr;
            if (Max ? c > 0 : c < 0) best = *v;
        } else {
            best = *v;
            have = true;
        }
    }
    // One null makes the whole result null, with the kind of the best value so far, or untyped
    // when all were null.
    if (saw_null) return null_of(out, have ? best.kind() : Kind::Null);
    out = std::move(best);
    return &out;
}

// ---- numbers

const Value* f_round(const Node& n, State& st, Value& out) {
    Args<2> a;
    if (!a.eval(n, st)) return nullptr;
    if (!num(a[0]) || !num(a[1])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Number);
    double v = a[0].as_number();
    // Limited to 15 places either way, about the number of significant decimal digits a double
    // holds.
    int d = std::clamp(clamp_int(a[1].as_number()), -15, 15);
    if (!std::isfinite(v)) return number(out, v);
    if (d >= 0) return number(out, base::round_to(v, d));
    // Negative places round to the left of the point: ROUND(1260, -2) divides by 100, rounds 12.6
    // to 13 and multiplies back to 1300.
    double scale = std::pow(10.0, -d);
    return number(out, base::round_to(v / scale, 0) * scale);
}

template <double (*F)(double)>
const Value* f_num1(const Node& n, State& st, Value& out) {
    Args<1> a;
    if (!a.eval(n, st)) return nullptr;
    if (!num(a[0])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Number);
    double r = F(a[0].as_number());
    // Turns negative zero into plain zero: INT(-0.4) truncates to -0.0, whose sign could otherwise
    // show in later formatting.
    return number(out, r == 0 ? 0.0 : r);
}
double trunc_(double d) { return std::trunc(d); }
double abs_(double d) { return std::fabs(d); }

const Value* f_mod(const Node& n, State& st, Value& out) {
    Args<2> a;
    if (!a.eval(n, st)) return nullptr;
    if (!num(a[0]) || !num(a[1])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Number);
    double x = a[0].as_number(), y = a[1].as_number();
    // Division by zero gives an infinity with the sign of x and not an error, in line with the
    // rule for arithmetic in expr.h.
    if (y == 0) return number(out, x < 0 ? -HUGE_VAL : HUGE_VAL);
    double r = std::fmod(x, y);
    // fmod takes the sign of the dividend, while the result here takes that of the divisor:
    // MOD(-7, 3) goes from -1 to 2, and MOD(7, -3) from 1 to -2.
    if (r != 0 && ((r < 0) != (y < 0))) r += y;
    // fmod gives NaN for an infinite dividend; an infinite number takes its place, as NaN would
    // break later comparisons.
    return number(out, std::isnan(r) ? HUGE_VAL : r);
}

// ---- dates

const Value* f_dtos(const Node& n, State& st, Value& out) {
    Args<1> a;
    if (!a.eval(n, st)) return nullptr;
    if (!dat(a[0])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Text);
    return text(out, dtos_text(a[0].as_date()));
}

const Value* f_dtoc(const Node& n, State& st, Value& out) {
    Args<2> a;
    if (!a.eval(n, st)) return nullptr;
    if (!dat(a[0]) || (a.has(1) && !num(a[1]))) return bad_argument(st);
    if (a[0].is_null()) return null_of(out, Kind::Text);
    // With 1 the text is the same as that of DTOS and ignores the settings, which suits index
    // keys; otherwise the date settings decide the form.
    if (a.has(1) && clamp_int(a[1].as_number()) == 1) return text(out, dtos_text(a[0].as_date()));
    return text(out, date_text(a[0].as_date(), st.set));
}

const Value* f_ctod(const Node& n, State& st, Value& out) {
    Args<1> a;
    if (!a.eval(n, st)) return nullptr;
    if (!txt(a[0])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Date);
    // Text that is not a date in the set order gives the empty date and not an error.
    out = Value(parse_date(a[0].as_text(), st.set.date_order).value_or(Date{}));
    return &out;
}

// TTOC(t [, 1: yyyymmddhhmmss | 2: the time only | 3: yyyy-mm-ddThh:mm:ss])
const Value* f_ttoc(const Node& n, State& st, Value& out) {
    Args<2> a;
    if (!a.eval(n, st)) return nullptr;
    if (!dat(a[0]) || (a.has(1) && !num(a[1]))) return bad_argument(st);
    if (a[0].is_null()) return null_of(out, Kind::Text);
    DateTime t = a[0].as_datetime();
    int mode = a.has(1) ? clamp_int(a[1].as_number()) : 0;
    // The empty value shows a blank time with its colons, not midnight.
    if (mode == 2) return text(out, t.empty() ? std::string("  :  :  ") : time_text(t.ms));
    if (mode == 1 || mode == 3) {
        // Blanks of the same width as a filled value, 14 or 19 characters, keep keys and columns
        // the same length.
        if (t.empty()) return text(out, std::string(mode == 1 ? 14 : 19, ' '));
        base::Ymd d = base::ymd(Date{t.jdn});
        // Milliseconds are dropped, not rounded: 3661999 gives 3661 seconds, shown as 01:01:01.
        int secs = t.ms / 1000;
        char buf[32];
        std::snprintf(buf, sizeof buf, mode == 1 ? "%04d%02d%02d%02d%02d%02d" : "%04d-%02d-%02dT%02d:%02d:%02d", d.year,
                      d.month, d.day, secs / 3600, secs / 60 % 60, secs % 60);
        return text(out, buf);
    }
    return text(out, datetime_text(t, st.set));
}

const Value* f_dtot(const Node& n, State& st, Value& out) {
    Args<1> a;
    if (!a.eval(n, st)) return nullptr;
    if (!dat(a[0])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::DateTime);
    out = Value(a[0].as_datetime());
    return &out;
}

enum class Part { Year, Month, Day };

template <Part P>
const Value* f_part(const Node& n, State& st, Value& out) {
    Args<1> a;
    if (!a.eval(n, st)) return nullptr;
    if (!dat(a[0])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Number);
    Date d = a[0].as_date();
    // The empty date has no calendar parts, so it gives 0 before ymd is called.
    if (d.empty()) return number(out, 0);
    base::Ymd v = base::ymd(d);
    return number(out, P == Part::Year ? v.year : P == Part::Month ? v.month : v.day);
}

// DOW(date [, first day of the week, 1 = Sunday])
const Value* f_dow(const Node& n, State& st, Value& out) {
    Args<2> a;
    if (!a.eval(n, st)) return nullptr;
    if (!dat(a[0]) || (a.has(1) && !num(a[1]))) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Number);
    Date d = a[0].as_date();
    if (d.empty()) return number(out, 0);
    int first = a.has(1) ? clamp_int(a[1].as_number()) : 1;
    if (first < 1 || first > 7) first = 1;
    // Turns the week so that first becomes 1; adding 7 keeps the left side of % from going
    // negative. With first = 2, day 1 gives (1 - 2 + 7) % 7 + 1 = 7 and day 2 gives 1.
    return number(out, (base::day_of_week(d) - first + 7) % 7 + 1);
}

const Value* f_gomonth(const Node& n, State& st, Value& out) {
    Args<2> a;
    if (!a.eval(n, st)) return nullptr;
    if (!dat(a[0]) || !num(a[1])) return bad_argument(st);
    // A null result keeps the kind the real one would have, a date and time for a date and time
    // argument and a date otherwise.
    if (a.any_null()) return null_of(out, a[0].kind() == Kind::DateTime ? Kind::DateTime : Kind::Date);
    // Limits the shift to 10000 years either way, which keeps the month arithmetic well inside
    // int.
    int months = std::clamp(clamp_int(a[1].as_number()), -120000, 120000);
    Date d = base::add_months(a[0].as_date(), months);
    if (a[0].kind() == Kind::DateTime) {
        // The time of day is carried over from the argument, and dropped when the shifted date is
        // empty.
        out = Value(d.empty() ? DateTime{} : DateTime{d.jdn, a[0].as_datetime().ms});
    } else {
        out = Value(d);
    }
    return &out;
}

// DATE() today, DATE(y, m, d) a given day.
const Value* f_date(const Node& n, State& st, Value& out) {
    if (n.kids.empty()) {
        out = Value(base::today());
        return &out;
    }
    // kBuiltins can only state the range 0..3, so one or two arguments are refused here.
    if (n.kids.size() != 3) return bad_argument(st);
    Args<3> a;
    if (!a.eval(n, st)) return nullptr;
    for (int i = 0; i < 3; ++i)
        if (!num(a[i])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::Date);
    int y = clamp_int(a[0].as_number()), m = clamp_int(a[1].as_number()), d = clamp_int(a[2].as_number());
    // An impossible day such as 30 February is an error here, whereas CTOD gives the empty date
    // for text it cannot read.
    if (!base::valid_ymd(y, m, d)) return bad_argument(st);
    out = Value(base::make_date(y, m, d));
    return &out;
}

// DATETIME() now, DATETIME(y, m, d [, h [, mi [, s]]]) a given moment.
const Value* f_datetime(const Node& n, State& st, Value& out) {
    if (n.kids.empty()) {
        out = Value(base::now());
        return &out;
    }
    // As with DATE, the range in kBuiltins lets one or two arguments through, and these are
    // refused here.
    if (n.kids.size() < 3) return bad_argument(st);
    Args<6> a;
    if (!a.eval(n, st)) return nullptr;
    for (int i = 0; i < a.n; ++i)
        if (!num(a[i])) return bad_argument(st);
    if (a.any_null()) return null_of(out, Kind::DateTime);
    // Zero-filled, so time parts left out mean midnight, the full hour or the full minute.
    int p[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < a.n; ++i) p[i] = clamp_int(a[i].as_number());
    if (!base::valid_ymd(p[0], p[1], p[2]) || p[3] < 0 || p[3] > 23 || p[4] < 0 || p[4] > 59 || p[5] < 0 || p[5] > 59)
        return bad_argument(st);
    // The time is kept as milliseconds since midnight: 13:05:09 is (46800 + 300 + 9) * 1000 =
    // 47109000.
    out = Value(DateTime{base::make_date(p[0], p[1], p[2]).jdn, (p[3] * 3600 + p[4] * 60 + p[5]) * 1000});
    return &out;
}

const Value* f_time(const Node& n, State& st, Value& out) {
    Args<1> a;
    if (!a.eval(n, st)) return nullptr;
    return text(out, time_text(base::now().ms));
}

// ---- the rows of a table

// The table a function's optional alias argument names; nullptr (no error) for the default
// area when it holds none.
bool alias_table(const Node& n, State& st, Table*& t) {
    // False means an error is already stored in st. True can still leave t null, so callers must
    // test it.
    if (n.kids.empty()) {
        t = st.ctx.table({});
        return true;
    }
    Value s;
    const Value* v = ev(*n.kids[0], st, s);
    if (!v) return false;
    if (!textlike(v->kind()) || v->is_null()) {
        bad_argument(st);
        return false;
    }
    // The view points into the evaluated value, so it is used before s goes out of scope. Trimming
    // lets an alias come from a blank-padded field, and an all-blank one means the default table.
    std::string_view alias = rtrim(ltrim(v->as_text()));
    t = st.ctx.table(alias);
    if (!t && !alias.empty()) {
        fail(st, err::alias_not_found, "Alias '" + std::string(alias) + "' is not found.");
        return false;
    }
    return true;
}

enum class Row { Deleted, Recno, Reccount, Eof, Bof, Found };

template <Row R>
const Value* f_row(const Node& n, State& st, Value& out) {
    Table* t = nullptr;
    if (!alias_table(n, st, t)) return nullptr;
    switch (R) {
        // Without a table the answers are false and 0, so an expression evaluated with no table
        // open does not fail here.
        case Row::Deleted: return logical(out, t && t->deleted());
        case Row::Recno: return number(out, t ? t->recno() : 0.0);
        case Row::Reccount: return number(out, t ? t->row_count() : 0.0);
        case Row::Eof: return logical(out, t && t->eof());
        case Row::Bof: return logical(out, t && t->bof());
        case Row::Found: return logical(out, t && t->found());
    }
    return nullptr;
}

// Must stay in ascending byte order of the upper-case names, because find_builtin searches by
// halving; an entry out of place may not be found. The numbers are the least and greatest argument
// counts, and the functions rely on them when they index children or size their Args.
constexpr Builtin kBuiltins[] = {
    {"ABS", 1, 1, f_num1<abs_>},
    {"ALLTRIM", 1, 1, f_trim<Trim::Both>},
    {"ASC", 1, 1, f_asc},
    {"AT", 2, 3, f_at<false, false>},
    {"ATC", 2, 3, f_at<true, false>},
    {"BETWEEN", 3, 3, f_between},
    {"BOF", 0, 1, f_row<Row::Bof>},
    {"CHR", 1, 1, f_chr},
    {"CHRTRAN", 3, 3, f_chrtran},
    {"CTOD", 1, 1, f_ctod},
    {"DATE", 0, 3, f_date},
    {"DATETIME", 0, 6, f_datetime},
    {"DAY", 1, 1, f_part<Part::Day>},
    {"DELETED", 0, 1, f_row<Row::Deleted>},
    {"DOW", 1, 2, f_dow},
    {"DTOC", 1, 2, f_dtoc},
    {"DTOS", 1, 1, f_dtos},
    {"DTOT", 1, 1, f_dtot},
    {"EMPTY", 1, 1, f_empty},
    {"EOF", 0, 1, f_row<Row::Eof>},
    {"FOUND", 0, 1, f_row<Row::Found>},
    {"GOMONTH", 2, 2, f_gomonth},
    {"IIF", 3, 3, f_iif},
    {"INLIST", 2, 255, f_inlist},
    {"INT", 1, 1, f_num1<trunc_>},
    {"ISNULL", 1, 1, f_isnull},
    {"LEFT", 2, 2, f_left},
    {"LEN", 1, 1, f_len},
    {"LIKE", 2, 2, f_like},
    {"LOWER", 1, 1, f_case<false>},
    {"LTRIM", 1, 1, f_trim<Trim::Left>},
    {"MAX", 2, 255, f_minmax<true>},
    {"MIN", 2, 255, f_minmax<false>},
    {"MOD", 2, 2, f_mod},
    {"MONTH", 1, 1, f_part<Part::Month>},
    {"NVL", 2, 2, f_nvl},
    {"OCCURS", 2, 2, f_occurs},
    {"PADC", 2, 3, f_pad<Pad::Center>},
    {"PADL", 2, 3, f_pad<Pad::Left>},
    {"PADR", 2, 3, f_pad<Pad::Right>},
    {"RAT", 2, 3, f_at<false, true>},
    {"RECCOUNT", 0, 1, f_row<Row::Reccount>},
    {"RECNO", 0, 1, f_row<Row::Recno>},
    {"REPLICATE", 2, 2, f_replicate},
    {"RIGHT", 2, 2, f_right},
    {"ROUND", 2, 2, f_round},
    {"RTRIM", 1, 1, f_trim<Trim::Right>},
    {"SPACE", 1, 1, f_space},
    {"STR", 1, 3, f_str},
    {"STRTRAN", 2, 6, f_strtran},
    {"SUBSTR", 2, 3, f_substr},
    {"TIME", 0, 1, f_time},
    {"TRANSFORM", 1, 2, f_transform},
    {"TRIM", 1, 1, f_trim<Trim::Right>},
    {"TTOC", 1, 2, f_ttoc},
    {"UPPER", 1, 1, f_case<true>},
    {"VAL", 1, 1, f_val},
    {"YEAR", 1, 1, f_part<Part::Year>},
};

}  // namespace

// The name must already be upper-cased. The pointer refers to the static table, so it stays valid
// for the whole run.
const Builtin* find_builtin(std::string_view upper_name) {
    auto it = std::lower_bound(std::begin(kBuiltins), std::end(kBuiltins), upper_name,
                               [](const Builtin& b, std::string_view name) { return std::string_view(b.name) < name; });
    // lower_bound gives the first name not less than the one sought, which need not be equal:
    // "LEFTX" lands on LEN.
    if (it == std::end(kBuiltins) || std::string_view(it->name) != upper_name) return nullptr;
    return it;
}

}  // namespace tables::exprd
