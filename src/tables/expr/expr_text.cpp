// Texts of values: STR, TRANSFORM, dates and times as text, and text read as numbers and dates.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/codepage.h"
#include "base/round.h"
#include "base/text.h"
#include "tables/expr/expr_node.h"

namespace tables {

using namespace exprd;

namespace {

// Fixed-point text of a value already rounded to `decimals`; no "-0".
std::string fixed(double v, int decimals) {
    // Minus zero compares equal to zero, so this assignment replaces it with plain zero before
    // either branch can print a sign.
    if (v == 0) v = 0.0;
    // Below 1e15 a whole double converts to uint64_t exactly. The cap of 18 decimals keeps the
    // longest result, a sign, 15 digits, a point and 18 zeros, at 35 characters, within the
    // 40-byte buffer that is filled from its end backwards.
    if (std::fabs(v) < 1e15 && v == std::trunc(v) && decimals <= 18) {
        // Whole numbers (keys on numeric fields) without the formatter.
        char buf[40];
        char* e = buf + sizeof buf;
        char* p = e;
        for (int i = 0; i < decimals; ++i) *--p = '0';
        if (decimals > 0) *--p = '.';
        auto u = static_cast<uint64_t>(std::fabs(v));
        // The body runs once even when u is 0, so zero still gets its digit: 0 with two decimals
        // gives "0.00".
        do {
            *--p = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) *--p = '-';
        return std::string(p, static_cast<size_t>(e - p));
    }
    char buf[400];
    int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    // A result that failed or was cut short comes back as an empty text, not as a truncated
    // number.
    if (n < 0 || n >= static_cast<int>(sizeof buf)) return {};
    return std::string(buf, static_cast<size_t>(n));
}

// Rounding for display: whole numbers need none (the common case of keys on numbers).
double display_round(double v, int decimals) {
    if (std::fabs(v) < 1e15 && v == std::trunc(v)) return v;
    return base::round_to(v, decimals);
}

}  // namespace

// Returns exactly width characters, right-aligned, or all asterisks when the number cannot be
// shown; a width below 1 gives an empty text. Each pass rounds the original n again with one
// decimal fewer, so rounding errors do not pile up. With n = 9.99, width 3 and 2 decimals, "9.99"
// and then "10.0" are too long, and the pass without decimals gives " 10".
std::string str_number(double n, int width, int decimals) {
    if (width < 1) return {};
    width = std::min(width, 255);
    decimals = std::clamp(decimals, 0, 18);
    static const double kLimit[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14,
                                    1e15, 1e16, 1e17, 1e18, 1e19, 1e20};
    // The table is indexed by width and ends at 20, so larger widths compute the power. At or
    // above this limit even the whole part has more digits than the field.
    double limit = width <= 20 ? kLimit[width] : std::pow(10.0, width);
    if (!std::isfinite(n) || std::fabs(n) >= limit) return std::string(static_cast<size_t>(width), '*');
    // Decimals that do not fit are dropped one by one; then the leading zero of a fraction.
    for (int d = std::min(decimals, width - 1); d >= 0; --d) {
        std::string s = fixed(display_round(n, d), d);
        if (d > 0 && static_cast<int>(s.size()) > width) {
            size_t zero = s[0] == '-' ? 1 : 0;
            // The zero is removed only when that single character makes the text fit: 0.5 in width
            // 3 with 2 decimals turns "0.50" into ".50". For a negative number the zero sits after
            // the sign, so "-0.5" becomes "-.5".
            if (s.compare(zero, 2, "0.") == 0 && static_cast<int>(s.size()) == width + 1) s.erase(zero, 1);
        }
        if (static_cast<int>(s.size()) <= width) return std::string(static_cast<size_t>(width) - s.size(), ' ') + s;
    }
    // Reached when even the whole number is too long: 999.6 in width 3 passes the limit test but
    // rounds to "1000", and -5 in width 1 has no room for its sign.
    return std::string(static_cast<size_t>(width), '*');
}

// The two sides are not interchangeable. Without exact, a right text longer than the left is
// unequal at once, and only otherwise does compare_text decide.
bool text_equal(std::string_view left, std::string_view right, bool exact) {
    if (!exact && right.size() > left.size()) return false;
    return compare_text(left, right, exact) == 0;
}

// Returns a negative, zero or positive result. Two nulls are equal and a null sorts before any
// other value; this test has to come first because the accessors below are used on the assumption
// that a value is present.
int compare_values(const Value& a, const Value& b) {
    if (a.is_null() || b.is_null()) return a.is_null() == b.is_null() ? 0 : (a.is_null() ? -1 : 1);
    Kind ka = a.kind(), kb = b.kind();
    if (textlike(ka) && textlike(kb)) return compare_text(a.as_text(), b.as_text(), true);
    if (datelike(ka) && datelike(kb)) {
        DateTime x = a.as_datetime(), y = b.as_datetime();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    // Values of unrelated kinds are ordered by the position of their kind in the Kind enumeration,
    // so reordering its enumerators changes how mixed values sort.
    if (ka != kb) return ka < kb ? -1 : 1;
    switch (ka) {
        case Kind::Number: {
            double x = a.as_number(), y = b.as_number();
            return x < y ? -1 : (y < x ? 1 : 0);
        }
        case Kind::Logical: return static_cast<int>(a.as_bool()) - static_cast<int>(b.as_bool());
        default: return 0;
    }
}

namespace exprd {

// Shortest plain text with up to 15 significant digits. Whole numbers below 1e15 go straight to
// fixed, very large or very small magnitudes use the general format, which may show an exponent,
// and the rest are printed with spare decimals and trimmed.
std::string number_text(double d) {
    if (!std::isfinite(d)) return std::string(10, '*');
    if (std::fabs(d) < 1e15 && d == std::trunc(d)) return fixed(d, 0);
    double mag = std::fabs(d);
    if (mag >= 1e15 || mag < 1e-18) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15g", d);
        return buf;
    }
    // Position of the first significant digit relative to the point. 1234.5 has 4 digits before
    // the point, so 11 decimals are printed and "1234.50000000000" is trimmed to "1234.5"; 0.00123
    // gives -2 and so 17 decimals.
    int digits = static_cast<int>(std::floor(std::log10(mag))) + 1;
    int decimals = std::clamp(15 - digits, 0, 18);
    std::string s = fixed(d, decimals);
    // Zeros are stripped only behind a point. With 15 whole digits no decimals are printed, and
    // trimming then would change the value.
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    if (s == "-0") s = "0";
    return s;
}

namespace {

std::string date_parts(const base::Ymd& v, const Settings& s) {
    char buf[32];
    char sep = s.date_sep;
    int year = s.century ? v.year : v.year % 100;
    const char* yf = s.century ? "%04d" : "%02d";
    char y[8];
    std::snprintf(y, sizeof y, yf, year);
    switch (s.date_order) {
        case DateOrder::DMY: std::snprintf(buf, sizeof buf, "%02d%c%02d%c%s", v.day, sep, v.month, sep, y); break;
        case DateOrder::MDY: std::snprintf(buf, sizeof buf, "%02d%c%02d%c%s", v.month, sep, v.day, sep, y); break;
        case DateOrder::YMD: std::snprintf(buf, sizeof buf, "%s%c%02d%c%02d", y, sep, v.month, sep, v.day); break;
    }
    return buf;
}

// Has the same length and separators as a filled date under the same settings, so empty and real
// dates line up in a column.
std::string blank_date(const Settings& s) {
    std::string y(s.century ? 4 : 2, ' ');
    std::string sep(1, s.date_sep);
    if (s.date_order == DateOrder::YMD) return y + sep + "  " + sep + "  ";
    return "  " + sep + "  " + sep + y;
}

}  // namespace

// Year, month and day as eight digits, independent of the settings, so comparing the texts also
// compares the dates. An empty date is eight blanks and keeps the width.
std::string dtos_text(Date d) {
    if (d.empty()) return std::string(8, ' ');
    base::Ymd v = base::ymd(d);
    char buf[8];
    int y = v.year;
    for (int i = 3; i >= 0; --i, y /= 10) buf[i] = static_cast<char>('0' + y % 10);
    buf[4] = static_cast<char>('0' + v.month / 10);
    buf[5] = static_cast<char>('0' + v.month % 10);
    buf[6] = static_cast<char>('0' + v.day / 10);
    buf[7] = static_cast<char>('0' + v.day % 10);
    return std::string(buf, 8);
}

std::string date_text(Date d, const Settings& s) {
    if (d.empty()) return blank_date(s);
    return date_parts(base::ymd(d), s);
}

std::string time_text(int32_t ms) {
    // Out-of-range input is pinned to the day, so the hour never passes 23. Milliseconds are cut
    // off, not rounded: 86399999 shows as 23:59:59.
    int secs = std::clamp(ms, 0, 86399999) / 1000;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", secs / 3600, secs / 60 % 60, secs % 60);
    return buf;
}

std::string datetime_text(DateTime t, const Settings& s) {
    // The blank time part is nine characters, as long as the space and hh:mm:ss of a filled value.
    if (t.empty()) return blank_date(s) + "   :  :  ";
    return date_text(Date{t.jdn}, s) + " " + time_text(t.ms);
}

// Reads three digit groups in the given order, separated by '/', '.' or '-', which may be mixed.
// An empty Date means the text was blank, while nullopt means it was not a valid date; callers
// must keep the two apart.
std::optional<Date> parse_date(std::string_view text, DateOrder order) {
    int parts[3] = {0, 0, 0};
    int lens[3] = {0, 0, 0};
    int n = 0;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = text.size();
    while (end > i && text[end - 1] == ' ') --end;
    // An unfilled entry such as "  /  /  " counts as blank too, not as an error.
    if (text.substr(i, end - i).find_first_not_of(" /.-") == std::string_view::npos) return Date{};
    for (; i < end; ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            // At most four digits per group, which also keeps the sum from overflowing.
            if (++lens[n] > 4) return std::nullopt;
            parts[n] = parts[n] * 10 + (c - '0');
        } else if ((c == '/' || c == '.' || c == '-') && n < 2 && lens[n] > 0) {
            ++n;
        } else {
            return std::nullopt;
        }
    }
    if (n != 2 || lens[2] == 0) return std::nullopt;
    int y = 0, m = 0, d = 0, ylen = 0;
    switch (order) {
        case DateOrder::DMY: d = parts[0], m = parts[1], y = parts[2], ylen = lens[2]; break;
        case DateOrder::MDY: m = parts[0], d = parts[1], y = parts[2], ylen = lens[2]; break;
        case DateOrder::YMD: y = parts[0], m = parts[1], d = parts[2], ylen = lens[0]; break;
    }
    // Only the year may have more than two digits, and its place depends on the order, so
    // "2024-01-05" is refused under DMY.
    if (order != DateOrder::YMD && (lens[0] > 2 || lens[1] > 2)) return std::nullopt;
    if (order == DateOrder::YMD && (lens[1] > 2 || lens[2] > 2)) return std::nullopt;
    // The number of digits typed decides, not the value: "49" becomes 2049 and "50" becomes 1950,
    // while "0049" stays year 49.
    if (ylen <= 2) y += (y < 50 ? 2000 : 1900);  // as the rest of the system reads two-digit years
    if (!base::valid_ymd(y, m, d)) return std::nullopt;
    return base::make_date(y, m, d);
}

// Returns milliseconds since midnight, or nullopt for a malformed time. Minutes and seconds may be
// left out: "7 PM" gives hour 19 and 68400000. Blank text, or only blanks and colons, counts as
// midnight.
std::optional<int32_t> parse_time(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.find_first_not_of(" :") == std::string_view::npos) return 0;
    int half = 0;  // 1 AM, 2 PM
    if (text.size() >= 2) {
        std::string_view tail = text.substr(text.size() - 2);
        if (tail == "AM" || tail == "am" || tail == "PM" || tail == "pm") {
            half = (tail[0] == 'A' || tail[0] == 'a') ? 1 : 2;
            text.remove_suffix(2);
            while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        }
    }
    int parts[3] = {0, 0, 0};
    int lens[3] = {0, 0, 0};
    int n = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (++lens[n] > 2) return std::nullopt;
            parts[n] = parts[n] * 10 + (c - '0');
        } else if (c == ':' && n < 2 && lens[n] > 0) {
            ++n;
        } else {
            return std::nullopt;
        }
    }
    // The last group must have digits, which refuses "12:" and a bare "AM".
    if (lens[n] == 0) return std::nullopt;
    int h = parts[0], m = parts[1], s = parts[2];
    if (half) {
        if (h < 1 || h > 12) return std::nullopt;
        // On the 12-hour clock 12 comes first: 12 AM is hour 0 and 12 PM stays 12.
        if (half == 1 && h == 12) h = 0;
        if (half == 2 && h != 12) h += 12;
    }
    if (h > 23 || m > 59 || s > 59) return std::nullopt;
    return (h * 3600 + m * 60 + s) * 1000;
}

// The leading number of a text: blanks before it skipped, then a sign, digits, a decimal point
// and an exponent; reading stops at the first character that does not continue the number.
double val(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    size_t b = i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits_from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    size_t int_digits = i - digits_from;
    size_t frac_digits = 0;
    if (i < t.size() && t[i] == '.') {
        size_t j = i + 1;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
        frac_digits = j - i - 1;
        // A lone point is not taken as part of a number, but "5." and ".5" both are.
        if (int_digits + frac_digits > 0) i = j;
    }
    if (int_digits + frac_digits == 0) return 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
        // The exponent is accepted only with at least one digit after it, so "5e" and "5e+" both
        // read as 5.
        if (j < t.size() && t[j] >= '0' && t[j] <= '9') {
            while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
            i = j;
        }
    }
    // strtod needs a terminated string, which a view does not promise. Copying only the scanned
    // part also keeps it from accepting forms such as hexadecimal or "inf".
    std::string s(t.substr(b, i - b));
    double d = std::strtod(s.c_str(), nullptr);
    return std::isfinite(d) ? d : (d < 0 ? -HUGE_VAL : HUGE_VAL);
}

namespace {

// The mask is a view into the picture passed to split_picture, so that text must outlive this
// object.
struct Picture {
    std::string functions;  // upper-case function codes after "@"
    std::string_view mask;  // the template
    bool has(char c) const { return functions.find(c) != std::string::npos; }
};

Picture split_picture(std::string_view pic) {
    Picture p;
    if (!pic.empty() && pic.front() == '@') {
        size_t blank = pic.find(' ');
        // The codes run from after '@' to the first blank, and the rest is the mask: "@R 99-99"
        // gives "R" and "99-99". Without a blank the mask is empty.
        std::string_view codes = pic.substr(1, blank == std::string_view::npos ? std::string_view::npos : blank - 1);
        for (char c : codes) p.functions += base::upper_1250(c);
        p.mask = blank == std::string_view::npos ? std::string_view{} : pic.substr(blank + 1);
    } else {
        p.mask = pic;
    }
    return p;
}

bool digit_place(char c) { return c == '9' || c == '#'; }

// The result is always as long as the mask. Digit places before and after the first point are
// counted, the value is rounded to the decimal places, and its digits are laid over a copy of the
// mask. For -12.5 in "9,999.99" the whole part is filled from the right as 2, 1, '-', then blanks,
// giving "  -12.50".
std::string number_with_mask(double v, const Picture& p) {
    std::string_view mask = p.mask;
    size_t point = mask.find('.');
    int int_places = 0, dec_places = 0;
    for (size_t i = 0; i < mask.size(); ++i)
        if (digit_place(mask[i])) (point != std::string_view::npos && i > point ? dec_places : int_places)++;
    if (point == std::string_view::npos) point = mask.size();
    if (!std::isfinite(v)) return std::string(mask.size(), '*');
    double r = display_round(v, dec_places);
    if (r == 0) r = 0.0;
    std::string digits = fixed(std::fabs(r), dec_places);
    std::string int_digits = digits.substr(0, digits.find('.'));
    std::string dec_digits = dec_places > 0 ? digits.substr(digits.find('.') + 1) : std::string();
    bool negative = r < 0;
    // A mask such as ".99" has no place for the leading zero, so 0.5 shows as ".50" and does not
    // overflow.
    if (int_digits == "0" && int_places == 0) int_digits.clear();
    // The sign needs a digit place of its own: -12 does not fit "99" and gives asterisks.
    if (static_cast<int>(int_digits.size()) + (negative ? 1 : 0) > int_places)
        return std::string(mask.size(), '*');
    // Tested on the rounded value, so 0.004 in "9.99" with @Z is blank as well.
    if (p.has('Z') && r == 0) return std::string(mask.size(), ' ');
    std::string out(mask);
    // Whole part, right to left: digits, then the sign, then blanks (zeros with @L); a comma
    // shows only with a digit to its left.
    int next = static_cast<int>(int_digits.size()) - 1;
    bool sign_done = !negative;
    for (size_t k = point; k-- > 0;) {
        char c = mask[k];
        if (digit_place(c)) {
            if (next >= 0) {
                out[k] = int_digits[static_cast<size_t>(next--)];
            } else if (!sign_done && !p.has('L')) {
                out[k] = '-';
                sign_done = true;
            } else {
                out[k] = p.has('L') ? '0' : ' ';
            }
        } else if (c == ',') {
            out[k] = next >= 0 ? ',' : ' ';
        }
    }
    if (!sign_done) {  // @L: the sign takes the first place
        size_t first = mask.find_first_of("9#");
        // The size check above kept a place for the sign, so this overwrites a filler zero and not
        // a digit: -12 with "@L 9999" gives "-012".
        if (first != std::string_view::npos && first < point) out[first] = '-';
    }
    size_t di = 0;
    for (size_t k = point + 1; k < mask.size(); ++k)
        if (digit_place(mask[k])) out[k] = di < dec_digits.size() ? dec_digits[di++] : '0';
    return out;
}

// Walks the mask; longer text is cut off and shorter text is padded with blanks. Place characters
// do not check what they receive, and only '!' changes it, to upper case.
std::string text_with_mask(std::string_view text, const Picture& p) {
    bool insert = p.has('R');
    std::string out;
    out.reserve(p.mask.size());
    size_t i = 0;
    for (char c : p.mask) {
        bool place = c == 'X' || c == '9' || c == '#' || c == 'A' || c == 'N' || c == '!' || c == 'Y' || c == 'L' ||
                     c == 'x' || c == 'a' || c == 'n';
        if (place) {
            char ch = i < text.size() ? text[i] : ' ';
            ++i;
            out += c == '!' ? base::upper_1250(ch) : ch;
        } else {
            out += c;
            // Without @R a literal replaces the text character at its position. "1234" in "99-99"
            // gives "12-4 ", but with @R it gives "12-34".
            if (!insert) ++i;
        }
    }
    return out;
}

}  // namespace

// Formats by the kind of the value, then applies the trimming functions to the result. For dates
// the mask is ignored and only the function codes count.
std::string transform(const Value& v, std::string_view picture, const Settings& s) {
    if (v.is_null()) return ".NULL.";
    Picture p = split_picture(picture);
    std::string r;
    switch (v.kind()) {
        case Kind::Number: {
            double d = v.as_number();
            if (p.mask.empty()) {
                // Without a mask there is no width to fill, so @Z turns zero into an empty text
                // here, whereas number_with_mask returns blanks.
                r = p.has('Z') && d == 0 ? std::string() : number_text(d);
            } else {
                r = number_with_mask(d, p);
            }
            break;
        }
        case Kind::Text:
        case Kind::Blob: {
            const std::string& t = v.as_text();
            r = p.mask.empty() ? t : text_with_mask(t, p);
            if (p.has('!')) r = base::upper_1250(r);
            break;
        }
        case Kind::Date: {
            // A copy, so that @E can force day-month-year order for this one value while the
            // caller's settings stay as they are.
            Settings ds = s;
            if (p.has('E')) ds.date_order = DateOrder::DMY;
            r = date_text(v.as_date(), ds);
            break;
        }
        case Kind::DateTime: {
            Settings ds = s;
            if (p.has('E')) ds.date_order = DateOrder::DMY;
            r = datetime_text(v.as_datetime(), ds);
            break;
        }
        case Kind::Logical:
            if (!p.mask.empty() && (p.mask[0] == 'Y' || p.mask[0] == 'y'))
                r.assign(1, v.as_bool() ? 'Y' : 'N');
            else
                r = v.as_bool() ? ".T." : ".F.";
            break;
        case Kind::Null: return ".NULL.";
    }
    if (p.has('T')) r = std::string(base::trim(r));
    // Moves the text to the left and keeps its length by padding on the right. It runs after @T,
    // so with both codes the width kept is the trimmed one.
    if (p.has('B')) {
        size_t width = r.size();
        r = std::string(base::trim(r));
        r.resize(width, ' ');
    }
    return r;
}

}  // namespace exprd
}  // namespace tables
