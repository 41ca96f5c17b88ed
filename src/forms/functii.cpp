/*
 * Flattens an XML text into rows and copies single values out of them into typed table fields.
 * xml2dbf cleans the text in a per-thread buffer, scan collects rows that are mostly views into
 * that buffer, and only then are the cursors tt and tt2 filled. tag_val works on the row where tt2
 * stands, so xml2dbf has to run first and the caller moves tt2 between calls. It compares the
 * element path, takes the value or one attribute, decodes it with valoare and lets write_value
 * convert it by field type. Copy failures come back inside TagValResult, cursor failures of
 * xml2dbf as a Status.
 */
#include "forms/functii.h"

#include <cstring>
#include <deque>
#include <vector>

#include "base/codepage.h"
#include "base/date.h"
#include "base/round.h"
#include "core/fold.h"
#include "tables/errors.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"

namespace forms {

using base::Result;
using base::Status;
using tables::Table;
using tables::Value;
namespace err = tables::err;

// ---------------------------------------------------------------- text helpers

std::string lower_text(std::string_view s) {
    // In valid UTF-8 the bytes above 127 are pieces of longer characters, which a byte-wise
    // Windows-1250 mapping would damage; there only ASCII letters are lowered.
    if (!base::valid_utf8(s)) return base::lower_1250(s);
    return base::ascii_lower(s);
}

namespace {

// Length of the leading "[+-]digits[.digits]" of `s`; `digits` counts its digits.
size_t numeric_prefix(std::string_view s, size_t& digits) {
    size_t i = 0;
    digits = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    // The point is consumed even without digits after it: "5." has length 2 and one digit, "." has
    // length 1 and none. Callers therefore test `digits`, not the length, to know whether there is
    // a number.
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    return i;
}

}  // namespace

double leading_number(std::string_view s) {
    s = trim(s);
    size_t digits;
    size_t n = numeric_prefix(s, digits);
    if (digits == 0) return 0.0;
    // Only the prefix reaches strtod, which would otherwise also accept an exponent: "1e5" gives 1
    // here.
    return std::strtod(std::string(s.substr(0, n)).c_str(), nullptr);
}

std::optional<double> parse_decimal(std::string_view s) {
    s = trim(s);
    size_t digits;
    // The prefix must reach the end of the trimmed text. "12.50" passes; "12,50" stops after 2 of
    // its 5 characters and is refused.
    if (numeric_prefix(s, digits) != s.size() || digits == 0) return std::nullopt;
    return std::strtod(std::string(s).c_str(), nullptr);
}

// ---------------------------------------------------------------- references

namespace {

// The character of a reference body (between "&" and ";"), 0 when it is not one.
char32_t reference(std::string_view body) {
    if (body == "amp") return '&';
    if (body == "lt") return '<';
    if (body == "gt") return '>';
    if (body == "quot") return '"';
    if (body == "apos") return '\'';
    if (body.size() < 2 || body[0] != '#') return 0;
    bool hex = body[1] == 'x';
    std::string_view digits = body.substr(hex ? 2 : 1);
    // Seven decimal digits are enough for the highest code point, so the limit of eight leaves
    // little room for leading zeros.
    if (digits.empty() || digits.size() > 8) return 0;
    char32_t cp = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return 0;
        cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(d);
        // Tested after each digit, so `cp` is at most 0x10FFFF before the next multiplication and
        // cannot overflow 32 bits.
        if (cp > 0x10FFFF) return 0;
    }
    // Zero is the caller's sign for "not a reference", and surrogates are not characters by
    // themselves; both leave the text as written.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return cp;
}

}  // namespace

// Decodes in one pass from left to right and does not read its own output again, so an ampersand
// that comes out of a reference never starts another one with the text after it. Only letters
// given by references are folded; those already in `raw` as bytes are copied unchanged.
std::string functii::valoare(std::string_view raw) {
    size_t amp = raw.find('&');
    if (amp == std::string_view::npos) return std::string(raw);
    // Decided once, on the undecoded text, so that every added character is in the same encoding
    // as the bytes around it.
    const bool utf8 = base::valid_utf8(raw);
    std::string out;
    out.reserve(raw.size());
    size_t i = 0;
    while (amp != std::string_view::npos) {
        out.append(raw.substr(i, amp - i));
        size_t semi = raw.find(';', amp + 1);
        char32_t cp = 0;
        // A distance of 12 allows a body of 11 characters, enough for the longest accepted form,
        // "#x" with eight digits. A semicolon farther away is not considered.
        if (semi != std::string_view::npos && semi - amp <= 12) cp = reference(raw.substr(amp + 1, semi - amp - 1));
        if (cp == 0) {  // not a reference: stays as written
            out += '&';
            // Resumes right after the ampersand, not after the semicolon, so that a real reference
            // between the two is still found.
            i = amp + 1;
        } else {
            if (char plain = core::romanian_plain(cp)) out += plain;
            else if (cp < 0x80) out += static_cast<char>(cp);
            else {
                std::string ch;
                base::append_utf8(ch, cp);
                out += utf8 ? ch : base::from_utf8(ch, base::CodePage::cp1250);
            }
            i = semi + 1;
        }
        amp = raw.find('&', i);
    }
    out.append(raw.substr(i));
    return out;
}

std::optional<std::string> functii::atribut(std::string_view attributes, std::string_view name) {
    name = trim(name);
    if (name.empty()) return std::nullopt;
    std::string text = lower_text(attributes);
    std::string key = lower_text(name);
    if (text.find(key) == std::string::npos) return std::nullopt;
    // With the equals sign and the quote in the key, only name="..." written without blanks around
    // the sign is found; a value in single quotes gives nullopt.
    key += "=\"";
    size_t p = text.find(key);
    if (p == std::string::npos) return std::nullopt;
    p += key.size();
    size_t q = text.find('"', p);
    if (q == std::string::npos) return std::nullopt;
    return text.substr(p, q - p);
}

// ---------------------------------------------------------------- structures

const tables::Structure& functii::tt_structure() {
    using namespace tables;
    // write_tt addresses these fields by position, 0 to 5, so their order must not change. `pas`,
    // at position 6, keeps what append_blank gives it.
    static const Structure s = {fint("crt"),          fchar("nod", element_width), fchar("element", element_width),
                                fint("nivel"),        fchar("cimp", cimp_width),   fchar("formula", cimp_width),
                                fnum("pas", 1, 0)};
    return s;
}

const tables::Structure& functii::tt2_structure() {
    using namespace tables;
    // Resulting positions: `valoarea` 0, each tag at its own number (tag1 at 1, tag9 at 9),
    // `supliment` 10. write_tt2 and tag_val rely on them, so a field inserted in between would
    // shift their reads and writes.
    static const Structure s = [] {
        Structure r{fchar("valoarea", valoare_width)};
        for (int k = 1; k <= path_fields; ++k) r.push_back(fchar("tag" + std::to_string(k), element_width));
        r.push_back(fchar("supliment", cimp_width));
        return r;
    }();
    return s;
}

// ---------------------------------------------------------------- the scan

void blanks_trimmed(std::string_view text, std::string& s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    // `text` must not be a view into `s`, because this resize changes `s` before the copy reads
    // `text`. Inner blanks are replaced one for one, so the length is known beforehand.
    s.resize(e - b);
    const char* in = text.data() + b;
    char* out = s.data();
    for (size_t i = 0; i < e - b; ++i) {  // branch-free, so that it vectorises
        char c = in[i];
        out[i] = (c == '\t') | (c == '\r') | (c == '\n') ? ' ' : c;
    }
}

bool remove_comments(std::string& s) {
    static constexpr std::string_view kOpen = "<!--";
    size_t i = s.find(kOpen);
    if (i == std::string::npos) return false;
    std::string out;
    out.reserve(s.size());
    out.append(s, 0, i);
    bool removed = false;
    const size_t n = s.size();
    // `out` holds the text kept so far and `i` is the first input byte not yet handled; each round
    // removes one comment or leaves the loop.
    while (i < n) {
        // The next opener: the text kept so far may end with its first bytes, joined to what
        // follows by a removal; else the next one in the input.
        size_t open = std::string::npos, body = std::string::npos;
        // Tries the longest overlap first. If the kept text ends in "<!" and the input goes on
        // with "--", m = 2 matches: the opener starts at out.size() - 2 and the body at i + 2.
        // Before the first removal there is no joint to examine.
        for (size_t m = 3; removed && m >= 1; --m) {
            if (out.size() >= m && std::string_view(out).substr(out.size() - m) == kOpen.substr(0, m) &&
                std::string_view(s).substr(i, 4 - m) == kOpen.substr(m)) {
                open = out.size() - m;
                body = i + 4 - m;
                break;
            }
        }
        if (open == std::string::npos) {
            const size_t o = s.find(kOpen, i);
            if (o == std::string::npos) break;
            out.append(s, i, o - i);
            open = out.size();
            body = o + 4;
            // The text before the opener is already in `out`. Moving `i` up to the opener keeps
            // the final append from copying it twice when the comment turns out to be unclosed.
            i = o;
        }
        // The search starts behind the opener, so the opener's own dashes cannot serve as part of
        // the closing mark.
        const size_t close = s.find("-->", body);
        if (close == std::string::npos) break;  // an unclosed comment stays
        out.resize(open);
        i = close + 3;
        removed = true;
    }
    if (!removed) return false;
    if (i < n) out.append(s, i, std::string::npos);
    s.swap(out);
    return true;
}

namespace {

std::string_view cut(std::string_view s, size_t width) { return s.substr(0, core::cut_at_char(s, width)); }

// Removes every "c?c:" (one pass over the text, as a replace-all does), in place.
void remove_prefix(std::string& s, char middle) {
    const char* d = s.data();
    const size_t n = s.size();
    // `r` is the start of the text not yet moved, `w` the end of the result, `p` where the next
    // colon is looked for. `w` never passes `r`, so unread text is not overwritten.
    size_t r = 0, w = 0, p = 0;
    char* out = s.data();
    while (p < n) {
        const void* hit = std::memchr(d + p, ':', n - p);
        if (!hit) break;
        size_t q = static_cast<const char*>(hit) - d;
        // The bound r + 3 stops a match from reaching back over a prefix already removed: with
        // middle 'a', "ccac:ac:" becomes "cac:" and stays so.
        if (q >= r + 3 && d[q - 3] == 'c' && d[q - 2] == middle && d[q - 1] == 'c') {
            size_t len = q - 3 - r;
            if (w != r) std::memmove(out + w, d + r, len);
            w += len;
            r = q + 1;
        }
        p = q + 1;
    }
    if (w != r) std::memmove(out + w, d + r, n - r);
    s.resize(w + (n - r));
}

// The texts are views into the scanned text, into Flat::owned or of a literal, so a row is usable
// only while those are unchanged.
struct TtRow {
    std::string_view nod, element, cimp, formula;
    int nivel = 0;
};

struct Tt2Row {
    std::string_view valoarea, supliment;
    std::array<std::string_view, functii::path_fields> tag{};
};

struct Flat {
    std::vector<TtRow> tt;
    std::vector<Tt2Row> tt2;
    // A deque, because its push_back leaves existing elements in place. In a vector, growth would
    // move the strings and break views into them, above all for short texts stored inside the
    // string object.
    std::deque<std::string> owned;  // texts that are not parts of the scanned text
    void clear() {
        tt.clear();
        tt2.clear();
        owned.clear();
    }
};

// Working memory of the flattening, kept between calls so that its capacity is reused.
struct Scratch {
    std::string text;
    Flat flat;
};
// One per thread, so flattenings in different threads do not share rows. The next xml2dbf on the
// same thread overwrites the text that earlier rows point into.
thread_local Scratch scratch;

// Cuts the text at each '>' and judges every piece by what it holds. For an element `a` with text
// 12 inside a root `r`, the closing piece is "12</a": the value is "12" and the path is tag1 = r,
// tag2 = a. Relies on blanks_trimmed having turned tabs and line breaks into blanks, since only '
// ' is tested here.
void scan(std::string_view s, Flat& f) {
    std::vector<std::string_view> path(22);  // path[level]; grows with deeper nesting
    size_t level = 0;
    const char* d = s.data();
    const size_t n = s.size();
    size_t start = 0;
    while (start < n) {
        const void* gt = std::memchr(d + start, '>', n - start);
        size_t end = gt ? static_cast<const char*>(gt) - d : n;
        std::string_view piece(d + start, end - start);
        start = end + 1;
        if (piece.empty()) continue;
        size_t lt = piece.find('<');
        if (lt == std::string_view::npos) continue;  // text without a tag
        if (piece.find("<?", lt) != std::string_view::npos) continue;
        if (piece.find("</", lt) != std::string_view::npos) {
            std::string_view value = piece.substr(0, lt);
            // A value made only of blanks, such as the indentation before a parent's closing tag,
            // gives no row.
            if (value.find_first_not_of(' ') != std::string_view::npos) {
                if (!f.tt.empty()) f.tt.back().cimp = cut(trim(value), functii::cimp_width);
                Tt2Row row;
                // Kept with its outer blanks, unlike `cimp` above; tag_val trims it when reading.
                row.valoarea = cut(value, functii::valoare_width);
                // Levels beyond the ninth are not stored. Levels deeper than the current one are
                // empty, because closing an element clears its entry.
                for (size_t k = 0; k < functii::path_fields; ++k)
                    if (k + 1 < path.size()) row.tag[k] = path[k + 1];
                f.tt2.push_back(row);
            }
            // A closing tag without an open element leaves the level at 0 instead of wrapping the
            // unsigned counter.
            if (level > 0) {
                if (level < path.size()) path[level] = {};
                --level;
            }
            continue;
        }
        // A start tag. Text before it (mixed content) is dropped; declarations and CDATA
        // sections ("<!") are skipped so that they do not open a level.
        std::string_view tag = rtrim(piece.substr(lt));
        if (tag.size() > 1 && tag[1] == '!') continue;
        // Has to be read before the slashes are taken out below, as afterwards nothing marks the
        // element as empty.
        const bool empty_element = tag.back() == '/';
        if (tag.find('/') != std::string_view::npos) {
            std::string t;
            t.reserve(tag.size());
            for (char c : tag)
                if (c != '/') t += c;
            f.owned.push_back(std::move(t));
            tag = f.owned.back();
        }
        size_t blank = tag.find(' ');
        std::string_view name = cut(tag.substr(1, blank == std::string_view::npos ? std::string_view::npos : blank - 1),
                                    functii::element_width);
        ++level;
        if (level >= path.size()) path.resize(level * 2);
        path[level] = name;
        TtRow row;
        // Level 1 has no parent element, so the fixed name "oxml" stands in its place.
        row.nod = level == 1 ? std::string_view("oxml") : path[level - 1];
        row.element = name;
        row.nivel = static_cast<int>(level);
        if (blank != std::string_view::npos && tag.find_first_not_of(' ', blank) != std::string_view::npos) {
            // From the first blank on, with the blank added at the end.
            std::string_view rest = tag.substr(blank, functii::valoare_width - 1);
            std::string attr;
            attr.reserve(rest.size() + 1);
            attr.append(rest);
            attr += ' ';
            // The added blank makes this text differ from the scanned one, so it needs storage of
            // its own that lives as long as the rows.
            f.owned.push_back(std::move(attr));
            std::string_view a = cut(f.owned.back(), functii::cimp_width);
            row.formula = a;
            if (!f.tt2.empty()) f.tt2.back().supliment = a;
        }
        f.tt.push_back(row);
        // No closing tag will follow, so the level opened above is closed at once; the next start
        // tag becomes a sibling, not a child.
        if (empty_element) {
            path[level] = {};
            --level;
        }
    }
}

// Numbers the rows from 1 in document order. Stops at the first failure, leaving the rows already
// written in the cursor.
Status write_tt(Table& t, const Flat& f) {
    uint32_t crt = 0;
    for (const TtRow& r : f.tt) {
        if (auto st = t.append_blank(); !st) return st;
        Status st = t.replace(0, Value(static_cast<int64_t>(++crt)));
        if (st) st = t.replace(1, Value(r.nod));
        if (st) st = t.replace(2, Value(r.element));
        if (st) st = t.replace(3, Value(r.nivel));
        if (st && !r.cimp.empty()) st = t.replace(4, Value(r.cimp));
        if (st && !r.formula.empty()) st = t.replace(5, Value(r.formula));
        if (!st) return st;
    }
    return {};
}

Status write_tt2(Table& t, const Flat& f) {
    for (const Tt2Row& r : f.tt2) {
        if (auto st = t.append_blank(); !st) return st;
        Status st = t.replace(0, Value(r.valoarea));
        // Field 1 + k takes tag[k]; empty levels are skipped and stay as append_blank left them.
        for (int k = 0; st && k < functii::path_fields; ++k)
            if (!r.tag[k].empty()) st = t.replace(1 + k, Value(r.tag[k]));
        if (st && !r.supliment.empty()) st = t.replace(1 + functii::path_fields, Value(r.supliment));
        if (!st) return st;
    }
    return {};
}

bool same_structure(const tables::Structure& a, const tables::Structure& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].type != b[i].type || a[i].width != b[i].width ||
            a[i].decimals != b[i].decimals)
            return false;
    return true;
}

// A new, empty cursor under `alias`. A cursor left there by an earlier flattening, untouched
// since (no index, filter or relation of its own), is emptied in place: the same as a new one,
// without making and removing a file for every document.
Result<Table*> fresh_cursor(tables::Workspace& ws, std::string_view alias, const tables::Structure& fields) {
    if (ws.used(alias)) {
        Table* t = ws.table(alias);
        if (t && t->temporary() && t->exclusive() && t->tags().empty() && t->filter_text().empty() &&
            same_structure(t->structure(), fields)) {
            // Relations are not part of the test above; they are dropped here so that the emptied
            // cursor starts without them. If zap fails, a new cursor is created instead.
            ws.clear_relations(alias);
            if (t->zap()) return t;
        }
    }
    return ws.create_cursor(std::string(alias), fields);
}

}  // namespace

functii::functii(tables::Workspace& ws) : ws_(ws) {}

// The cleaning steps come before scan because it cuts at each '>' and would take markup inside a
// comment for elements. Cursors are touched only after the whole text is scanned, and tt is
// written before tt2 is made, so a failure on tt2 leaves tt already replaced.
base::Status functii::xml2dbf(std::string_view text) {
    std::string& s = scratch.text;
    Flat& flat = scratch.flat;
    flat.clear();
    blanks_trimmed(text, s);
    remove_comments(s);  // a comment joined by a removal goes in the same pass
    remove_prefix(s, 'a');
    remove_prefix(s, 'b');
    // Estimates of the row counts that only save reallocations; more rows than this still fit.
    flat.tt.reserve(s.size() / 48);
    flat.tt2.reserve(s.size() / 80);
    scan(s, flat);

    auto tt = fresh_cursor(ws_, "tt", tt_structure());
    if (!tt) return tt.error();
    if (auto st = write_tt(**tt, flat); !st) return st;
    auto tt2 = fresh_cursor(ws_, "tt2", tt2_structure());
    if (!tt2) return tt2.error();
    if (auto st = write_tt2(**tt2, flat); !st) return st;
    if (auto st = ws_.select("tt2"); !st) return st;
    // Without values there is no last row to go to; tt2 is then selected but empty.
    if (!flat.tt2.empty()) return (*tt2)->go_bottom();
    return {};
}

// ---------------------------------------------------------------- tag_val

namespace {

// The date of "YYYY-MM-DD", with an optional time zone ("Z", "+02:00") after it.
std::optional<base::Date> ubl_date(std::string_view s) {
    if (s.size() < 10) return std::nullopt;
    // The zone is accepted but not applied: "2024-05-01+02:00" gives 1 May 2024.
    std::string_view rest = s.substr(10);
    bool zone = rest.empty() || rest == "Z" ||
                (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':');
    if (!zone) return std::nullopt;
    return base::from_iso(s.substr(0, 10));
}

// "YYYY-MM-DDThh:mm[:ss[.fff]]" or a bare date (midnight).
std::optional<base::DateTime> ubl_datetime(std::string_view s) {
    auto day = base::from_iso(s.substr(0, 10));
    if (!day || (s.size() > 10 && s[10] != 'T' && s[10] != ' ')) return std::nullopt;
    base::DateTime dt{day->jdn, 0};
    if (s.size() <= 11) return dt;
    std::string_view t = s.substr(11);
    auto num = [&](size_t at) -> int {
        if (t.size() < at + 2 || t[at] < '0' || t[at] > '9' || t[at + 1] < '0' || t[at + 1] > '9') return -1;
        return (t[at] - '0') * 10 + (t[at + 1] - '0');
    };
    // -1 marks a missing or malformed part and is refused below. Hours and minutes are required
    // once a time is given.
    int h = num(0), m = t.size() >= 5 && t[2] == ':' ? num(3) : -1, sec = 0;
    if (t.size() >= 8 && t[5] == ':') sec = num(6);
    if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) return std::nullopt;
    // "14:05:30" gives ((14 * 60 + 5) * 60 + 30) * 1000 = 50730000. Fractions of a second and
    // anything after them are ignored.
    dt.ms = ((h * 60 + m) * 60 + sec) * 1000;
    return dt;
}

}  // namespace

// `field` must be a valid index of the structure, as it is not checked here. A failure carries the
// lower-case field name, the unconverted text and the error, with `written` left false.
TagValResult functii::write_value(Table& t, int field, std::string_view text) {
    const tables::FieldDef& fd = t.structure()[field];
    TagValResult r;
    auto fail = [&](int code, std::string msg) {
        r.failure = CopyFailure{base::ascii_lower(fd.name), std::string(text), base::make_error(code, std::move(msg))};
        return r;
    };
    Status st;
    switch (fd.type) {
        case 'N': case 'F': case 'I': case 'B': case 'Y': {
            auto v = parse_decimal(text);
            if (!v) return fail(err::not_numeric, "nu este un numar");
            // Integer fields keep no decimals and type 'Y' keeps four; the others use the count
            // from their definition.
            int dec = fd.type == 'I' ? 0 : fd.type == 'Y' ? 4 : fd.decimals;
            st = t.replace(field, Value(base::round_to(*v, dec)));
            break;
        }
        case 'D': {
            auto d = ubl_date(trim(text));
            // Unlike an unreadable number, an unreadable date is not reported as a failure: the
            // empty date replaces what the field held.
            st = t.replace(field, Value(d ? *d : base::Date{}));
            break;
        }
        case 'T': {
            auto d = ubl_datetime(trim(text));
            st = t.replace(field, Value(d ? *d : base::DateTime{}));
            break;
        }
        // Everything but "true" in any case and "1" stores false, and no text is refused.
        case 'L': st = t.replace(field, Value(iequal(trim(text), "true") || trim(text) == "1")); break;
        default:
            if (fd.is_memo()) st = t.replace(field, Value(text));
            else st = t.replace(field, Value(cut(text, static_cast<size_t>(fd.width))));
    }
    if (!st) return fail(st.code(), st.error().message);
    r.written = true;
    return r;
}

// An empty result means that nothing applied: no path part given, no current row, another path, or
// an empty value or target. A failure is set only once there is a value to copy and its alias,
// field or conversion fails.
TagValResult functii::tag_val(std::string_view tag2, std::string_view tag3, std::string_view tag4,
                              std::string_view tag5, std::string_view tag6, std::string_view attribute,
                              std::string_view target) {
    const std::string_view parts[5] = {trim(tag2), trim(tag3), trim(tag4), trim(tag5), trim(tag6)};
    bool any = false;
    for (auto p : parts) any = any || !p.empty();
    if (!any) return {};
    Table* t2 = ws_.table("tt2");
    if (!t2 || t2->eof() || t2->bof()) return {};
    for (int k = 0; k < 5; ++k) {
        // An omitted part matches any element at that level, and tag1 is not compared at all.
        // Levels below the last given part are not looked at either, so a deeper row can match
        // too.
        if (parts[k].empty()) continue;
        auto v = t2->get(k + 2);  // tag2 is field 2 (valoarea, tag1, tag2, ...)
        if (!v || !iequal(rtrim(v->as_text()), parts[k])) return {};
    }
    std::string raw;
    if (trim(attribute).empty()) {
        auto v = t2->get(0);
        if (!v) return {};
        raw = trim(v->as_text());
    } else {
        auto v = t2->get(1 + path_fields);
        if (!v) return {};
        auto a = atribut(v->as_text(), attribute);
        // A missing attribute leaves the target untouched and is not a failure, so optional
        // attributes need no special handling by the caller.
        if (!a) return {};
        raw = std::move(*a);
    }
    target = trim(target);
    if (raw.empty() || target.empty()) return {};

    Table* dest = nullptr;
    std::string_view field = target;
    if (size_t dot = target.find('.'); dot != std::string_view::npos) {
        std::string_view alias = target.substr(0, dot);
        field = target.substr(dot + 1);
        // The selection outlasts the call, even when the field is then not found; a later target
        // without an alias refers to this table.
        if (!ws_.select(alias)) {
            TagValResult r;
            r.failure = CopyFailure{base::ascii_lower(field), valoare(raw),
                                    base::make_error(err::alias_not_found, "alias negasit: " + std::string(alias))};
            return r;
        }
    }
    // Without an alias this is whatever table is selected, which right after xml2dbf is tt2
    // itself.
    dest = ws_.current();
    int idx = dest ? dest->field_index(field) : -1;
    if (idx < 0) {
        TagValResult r;
        r.failure = CopyFailure{base::ascii_lower(field), valoare(raw),
                                base::make_error(err::field_not_found, "camp negasit: " + std::string(field))};
        return r;
    }
    return write_value(*dest, idx, valoare(raw));
}

}  // namespace forms
