// Values as a layout shows them, word wrapping, the approximate metrics and the run clauses.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "base/codepage.h"
#include "base/round.h"
#include "base/text.h"
#include "platform/report.h"

namespace platform::report {
namespace {

// A point is 1/72 inch and an inch is 25.4 mm, so font sizes in points become millimetres: 10 pt
// is about 3.53 mm.
constexpr double mm_per_pt = 25.4 / 72.0;

// Returns the byte index just after the character at i, judged by its lead byte alone. A byte that
// can't lead a sequence counts as one character, so a scan still advances, and a sequence cut off
// at the end is clamped to s.size().
size_t utf8_next(std::string_view s, size_t i) {
    if (i >= s.size()) return s.size();
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    return std::min(s.size(), i + n);
}

// Needs no font data: each character, not each byte, gets the same fixed share of the font size.
// Ten characters at 10 pt come to about 19.4 mm regular and 21.2 mm bold.
class Approximate : public TextMetrics {
public:
    double width(const Font& f, std::string_view s) override {
        size_t n = 0;
        for (size_t i = 0; i < s.size(); i = utf8_next(s, i)) ++n;
        return static_cast<double>(n) * f.size * mm_per_pt * (f.bold ? 0.6 : 0.55);
    }
    double line_height(const Font& f) override { return f.size * mm_per_pt * 1.2; }
};

std::string rtrim(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\0')) --n;
    return std::string(s.substr(0, n));
}

// Digits of a rounded non-negative number with grouping and the decimal point.
std::string number_text(double v, int decimals, bool group, char point, char sep) {
    double r = base::round_to(v, decimals);
    if (r == 0) r = 0;  // no "-0"
    char buf[512];
    // The sign is left out here and put back later, so the grouping below counts digits only.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(r));
    std::string digits(buf);
    std::string frac;
    if (auto dot = digits.find('.'); dot != std::string::npos) {
        frac = digits.substr(dot + 1);
        digits.resize(dot);
    }
    std::string out;
    if (r < 0) out += '-';
    // A zero separator turns grouping off even when the picture asks for it.
    if (group && sep) {
        for (size_t i = 0; i < digits.size(); ++i) {
            // A separator goes in where the digits still to come are a multiple of three: 1234567
            // gets one at i = 1 (six left) and i = 4 (three left). The test i > 0 keeps 123456
            // from starting with one.
            if (i > 0 && (digits.size() - i) % 3 == 0) out += sep;
            out += digits[i];
        }
    } else {
        out += digits;
    }
    if (decimals > 0) {
        out += point;
        out += frac;
    }
    return out;
}

std::string two(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", n);
    return b;
}

// Without a picture the settings choose order, separator and century. With one, yyyy, yy, mm and
// dd are replaced in either case and other characters are copied as they are.
std::string date_text(base::Date d, const std::string& picture, const tables::Settings& st) {
    if (d.empty()) return {};
    auto p = base::ymd(d);
    if (picture.empty()) {
        std::string y = st.century ? std::to_string(p.year) : two(p.year % 100);
        std::string sep(1, st.date_sep);
        switch (st.date_order) {
            case tables::DateOrder::MDY: return two(p.month) + sep + two(p.day) + sep + y;
            case tables::DateOrder::YMD: return y + sep + two(p.month) + sep + two(p.day);
            default: return two(p.day) + sep + two(p.month) + sep + y;
        }
    }
    std::string out;
    for (size_t i = 0; i < picture.size();) {
        auto at = [&](std::string_view tok) {
            if (picture.size() - i < tok.size()) return false;
            for (size_t k = 0; k < tok.size(); ++k)
                if (base::ascii_lower(picture[i + k]) != tok[k]) return false;
            return true;
        };
        // The longer token has to be tried first; otherwise yyyy would match yy twice and 2024
        // would print as 2424.
        if (at("yyyy")) {
            out += std::to_string(p.year);
            i += 4;
        } else if (at("yy")) {
            out += two(p.year % 100);
            i += 2;
        } else if (at("mm")) {
            out += two(p.month);
            i += 2;
        } else if (at("dd")) {
            out += two(p.day);
            i += 2;
        } else {
            out += picture[i++];
        }
    }
    return out;
}

}  // namespace

TextMetrics& approximate_metrics() {
    // One stateless instance, built on the first call and shared by all callers; it must not be
    // deleted.
    static Approximate m;
    return m;
}

std::string format_value(const tables::Value& v, const std::string& picture, const Layout& layout,
                         const tables::Settings& settings, bool blankzero) {
    using tables::Kind;
    if (v.is_null()) return {};
    switch (v.kind()) {
        case Kind::Logical: {
            // A picture such as Yes/No gives the text before the first slash for true and the rest
            // for false.
            auto slash = picture.find('/');
            if (slash != std::string::npos) return v.as_bool() ? picture.substr(0, slash) : picture.substr(slash + 1);
            return v.as_bool() ? ".T." : ".F.";
        }
        case Kind::Number: {
            double n = v.as_number();
            if (!std::isfinite(n)) return "*";
            int decimals = 0, required = 0;  // '0' and '9' after the point always show, '#' only when not zero
            bool group = false;
            if (!picture.empty()) {
                auto dot = picture.find('.');
                if (dot != std::string::npos)
                    for (size_t i = dot + 1; i < picture.size(); ++i) {
                        char c = picture[i];
                        if (c == '0' || c == '9' || c == '#') ++decimals;
                        // A digit is required only while no '#' has come before it: 0.00# gives
                        // three decimals with two required, 0.#0 gives two with none required.
                        if ((c == '0' || c == '9') && decimals == required + 1) ++required;
                    }
                else
                    decimals = required = 0;
                group = picture.find(',') != std::string::npos;
            } else if (std::fabs(n) < 1e15 && n != std::floor(n)) {
                // Without a picture, whole numbers and those of 1e15 or more show no decimals; the
                // others take the count from the settings.
                decimals = required = std::clamp(settings.decimals, 0, 18);
            }
            // The rounded value is tested, so 0.004 at two decimals is blank too.
            if (blankzero && base::round_to(n, decimals) == 0) return {};
            std::string out = number_text(n, decimals, group, layout.decimal_point, layout.thousands_sep);
            if (decimals > required) {
                // The text may shrink only down to the required decimals: 1.5 under 0.00# starts
                // as 1.500 and stops at 1.50. Under 0.## the number 2 goes from 2.00 to "2.", and
                // the bare point is then dropped.
                size_t keep = out.size() - static_cast<size_t>(decimals - required);
                while (out.size() > keep && out.back() == '0') out.pop_back();
                if (required == 0 && !out.empty() && out.back() == layout.decimal_point) out.pop_back();
            }
            return out;
        }
        case Kind::Date: return date_text(v.as_date(), picture.empty() ? layout.date_format : picture, settings);
        case Kind::DateTime: {
            auto dt = v.as_datetime();
            if (dt.empty()) return {};
            // Milliseconds since midnight, with the fraction of a second cut off: 45296000 gives
            // 45296 seconds, shown as 12:34:56.
            int s = dt.ms / 1000;
            return date_text(base::Date{dt.jdn}, picture.empty() ? layout.date_format : picture, settings) + " " +
                   two(s / 3600) + ":" + two(s / 60 % 60) + ":" + two(s % 60);
        }
        case Kind::Text: return base::display_utf8(rtrim(v.as_text()));
        default: return {};
    }
}

// Splits at line breaks first, then fills each line with as many words as fit. The result has at
// least one line, even for empty text.
std::vector<std::string> wrap_text(std::string_view s, double width, const Font& f, TextMetrics& m) {
    std::vector<std::string> out;
    // The small tolerance keeps text exactly as wide as the column from wrapping through
    // floating-point error.
    auto fits = [&](std::string_view t) { return m.width(f, t) <= width + 1e-6; };
    // Cuts a word too long for one line at character boundaries (at least one character a line).
    auto cut_long = [&](std::string& line) {
        while (!fits(line)) {
            size_t best = utf8_next(line, 0);
            // At the end of the line utf8_next stops advancing, so p equals best and the search
            // ends. The tail that fits stays in line, where following words can join it.
            for (size_t p = utf8_next(line, best); p > best && fits(std::string_view(line).substr(0, p));
                 p = utf8_next(line, p))
                best = p;
            out.push_back(line.substr(0, best));
            line.erase(0, best);
        }
    };
    size_t i = 0;
    // The pass at i == s.size() gives empty text its one line and adds an empty line after a final
    // break, which is removed at the end.
    while (i <= s.size()) {
        size_t e = s.find_first_of("\r\n", i);
        if (e == std::string_view::npos) e = s.size();
        std::string_view para = s.substr(i, e - i);
        // A CR LF pair counts as one break.
        if (e < s.size() && s[e] == '\r' && e + 1 < s.size() && s[e + 1] == '\n') ++e;
        i = e + 1;
        // A paragraph that fits is kept verbatim, leading and repeated spaces included.
        if (para.empty() || fits(para)) {
            out.emplace_back(para);
            continue;
        }
        std::string line;
        size_t w = 0;
        while (w <= para.size()) {
            size_t we = para.find(' ', w);
            if (we == std::string_view::npos) we = para.size();
            std::string_view word = para.substr(w, we - w);
            w = we + 1;
            // Repeated spaces produce empty words. They are dropped at the start of a line, but
            // within a line each one still adds its space.
            if (word.empty() && line.empty()) continue;
            std::string cand = line.empty() ? std::string(word) : line + " " + std::string(word);
            if (fits(cand)) {
                line = std::move(cand);
                continue;
            }
            if (!line.empty()) out.push_back(line);
            line = std::string(word);
            cut_long(line);
        }
        if (!line.empty()) out.push_back(line);
    }
    if (!s.empty() && (s.back() == '\n' || s.back() == '\r')) out.pop_back();  // a final line break adds no line
    // Reached when the text is only spaces wider than the column, since all its words were
    // dropped.
    if (out.empty()) out.emplace_back();
    return out;
}

// Works in two passes: the first collects the top-level words, the second walks the keywords among
// them. The word list must be complete first, because a FOR or WHILE expression ends only where
// the next keyword starts.
Result<RunOptions> parse_clauses(std::string_view c) {
    RunOptions o;
    struct Word {
        size_t b, e;
        std::string up;
    };
    std::vector<Word> words;
    // words at the top level (outside quotes, brackets and parentheses)
    size_t i = 0;
    int depth = 0;
    while (i < c.size()) {
        char ch = c[i];
        // Quoted or bracketed text is skipped whole, so the ALL in FOR name = "ALL" is not taken
        // for a clause.
        if (ch == '"' || ch == '\'' || ch == '[') {
            char close = ch == '[' ? ']' : ch;
            size_t e = c.find(close, i + 1);
            if (e == std::string_view::npos)
                return base::make_error(tables::err::syntax, "clauze de raport: text neinchis");
            i = e + 1;
            continue;
        }
        if (ch == '(') ++depth;
        if (ch == ')') --depth;
        if (depth == 0 && (std::isalpha(static_cast<unsigned char>(ch)) || ch == '_')) {
            size_t b = i;
            while (i < c.size() && (std::isalnum(static_cast<unsigned char>(c[i])) || c[i] == '_' || c[i] == '.')) ++i;
            std::string up = base::ascii_upper(c.substr(b, i - b));
            // Only words bounded by blanks or the ends of the text count. As a dot is part of a
            // word, t.all is one word and not the keyword ALL.
            bool word_start = b == 0 || c[b - 1] == ' ' || c[b - 1] == '\t';
            bool word_end = i == c.size() || c[i] == ' ' || c[i] == '\t';
            if (word_start && word_end) words.push_back({b, i, up});
            continue;
        }
        ++i;
    }
    auto keyword = [](const std::string& w) {
        return w == "FOR" || w == "WHILE" || w == "NEXT" || w == "RECORD" || w == "REST" || w == "ALL" ||
               w == "NOPAGEEJECT";
    };
    auto number_after = [&](size_t k, long& out) -> Status {
        size_t b = words[k].e;
        while (b < c.size() && c[b] == ' ') ++b;
        size_t e = b;
        while (e < c.size() && std::isdigit(static_cast<unsigned char>(c[e]))) ++e;
        // Nine digits fit even a 32-bit long, so stol can't overflow.
        if (e == b || e - b > 9) return base::make_error(tables::err::syntax, "clauze de raport: lipseste numarul dupa " + words[k].up);
        out = std::stol(std::string(c.substr(b, e - b)));
        return {};
    };
    size_t covered = 0;  // text consumed so far, to find words that are no clause
    for (size_t k = 0; k < words.size(); ++k) {
        const auto& w = words[k];
        if (!keyword(w.up)) continue;
        // The gap since the last clause must be blank: in NEXT 5 xyz ALL, the leftover xyz is
        // found on reaching ALL.
        if (c.substr(covered, w.b - covered).find_first_not_of(" \t") != std::string_view::npos)
            return base::make_error(tables::err::syntax,
                                    "clauza de raport necunoscuta: " + std::string(c.substr(covered, w.b - covered)));
        covered = w.e;
        if (w.up == "NOPAGEEJECT") o.noeject = true;
        else if (w.up == "ALL") o.scope = RunOptions::Scope::All;
        else if (w.up == "REST") o.scope = RunOptions::Scope::Rest;
        else if (w.up == "NEXT" || w.up == "RECORD") {
            // Both kinds keep their number in o.count. A later scope clause replaces an earlier
            // one.
            o.scope = w.up == "NEXT" ? RunOptions::Scope::Next : RunOptions::Scope::Record;
            if (auto s = number_after(k, o.count); !s) return s.error();
            covered = w.e;
            while (covered < c.size() && (c[covered] == ' ' || std::isdigit(static_cast<unsigned char>(c[covered]))))
                ++covered;
        } else {  // FOR, WHILE: the expression runs to the next clause
            // In FOR qty > 0 WHILE x = 1 the first expression stops at WHILE and the second runs
            // to the end of the text.
            size_t end = c.size();
            for (size_t n = k + 1; n < words.size(); ++n)
                if (keyword(words[n].up)) {
                    end = words[n].b;
                    break;
                }
            auto text = c.substr(w.e, end - w.e);
            if (text.find_first_not_of(" \t") == std::string_view::npos)
                return base::make_error(tables::err::syntax, "clauze de raport: lipseste expresia dupa " + w.up);
            auto e = tables::Expr::compile(text);
            if (!e) return base::make_error(e.code(), "clauze de raport: " + e.error().message);
            (w.up == "FOR" ? o.for_cond : o.while_cond) = std::move(*e);
            // This is the start of the next keyword, so that clause finds an empty gap before it.
            covered = end;
        }
    }
    // Catches text after the last clause, and also text with no keyword at all, where covered is
    // still 0.
    if (c.substr(std::min(covered, c.size())).find_first_not_of(" \t") != std::string_view::npos)
        return base::make_error(tables::err::syntax, "clauza de raport necunoscuta: " + std::string(c.substr(covered)));
    return o;
}

}  // namespace platform::report
