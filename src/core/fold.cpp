#include "core/fold.h"

#include "base/codepage.h"
#include "base/text.h"

namespace core {
namespace {

using uchar = unsigned char;

// Step 1: the byte pairs, 0 when (a, b) is none of them. The pairs never overlap (no second byte
// is also a first byte) and their results are plain letters that start no pair, so one
// left-to-right pass gives what the replacements run one after the other give.
char pair_letter(uchar a, uchar b, FoldVariant v) {
    switch (a) {
        case 65: return b == 63 ? 'I' : 0;
        case 195: return b == 63 && v == FoldVariant::full ? 'I' : 0;
        case 196: return b == 63 ? 'A' : b == 131 ? 'a' : 0;
        case 197: return b == 63 ? 'S' : b == 162 ? 'T' : 0;
        case 200: return b == 155 ? 't' : b == 152 ? 'S' : 0;
        default: return 0;
    }
}

// Step 3: the Windows-1250 letters.
uchar single_letter(uchar c) {
    switch (c) {
        case 227: return 'a';
        case 195: return 'A';
        case 238: return 'i';
        case 206: return 'I';
        case 226: return 'a';
        case 194: return 'A';
        case 186: return 's';
        case 170: return 'S';
        case 254: return 't';
        case 222: return 'T';
        default: return c;
    }
}

bool removed(uchar c) {
    return (c < 32 && c != 9 && c != 10 && c != 13) || c >= 128 || c == '[' || c == ']';
}

bool quoting(uchar c) { return c == '"' || c == '[' || c == ']' || c == '\'' || c == '&'; }

// Letter of a precomposed Romanian letter in its two UTF-8 bytes, 0 for anything else.
char utf8_pair_letter(uchar a, uchar b) {
    switch (a) {
        case 0xC3:
            switch (b) {
                case 0xA2: return 'a';  // â
                case 0x82: return 'A';  // Â
                case 0xAE: return 'i';  // î
                case 0x8E: return 'I';  // Î
            }
            return 0;
        case 0xC4: return b == 0x83 ? 'a' : b == 0x82 ? 'A' : 0;  // ă Ă
        case 0xC5:
            switch (b) {
                case 0x9F: return 's';  // ş
                case 0x9E: return 'S';  // Ş
                case 0xA3: return 't';  // ţ
                case 0xA2: return 'T';  // Ţ
            }
            return 0;
        case 0xC8:
            switch (b) {
                case 0x99: return 's';  // ș
                case 0x98: return 'S';  // Ș
                case 0x9B: return 't';  // ț
                case 0x9A: return 'T';  // Ț
            }
            return 0;
        default: return 0;
    }
}

// A combining mark (bytes 0xCC, b) that makes a Romanian letter of the plain letter `base`.
bool romanian_mark(uchar b, char base) {
    switch (b) {
        case 0x86: return base == 'a' || base == 'A';                                   // breve
        case 0x82: return base == 'a' || base == 'A' || base == 'i' || base == 'I';     // circumflex
        case 0xA6:                                                                        // comma below
        case 0xA7: return base == 's' || base == 'S' || base == 't' || base == 'T';     // cedilla
        default: return false;
    }
}

// The value of the encoding pseudo-attribute of a leading XML declaration; nullopt-like empty
// view with `declared` false when there is none.
std::string_view declared_encoding(std::string_view xml, bool& declared) {
    declared = false;
    size_t p = 0;
    if (xml.substr(0, 3) == "\xEF\xBB\xBF") p = 3;
    while (p < xml.size() && (xml[p] == ' ' || xml[p] == '\t' || xml[p] == '\r' || xml[p] == '\n')) ++p;
    if (xml.substr(p, 5) != "<?xml") return {};
    size_t end = xml.find("?>", p);
    if (end == std::string_view::npos) end = xml.find('>', p);
    std::string_view decl = xml.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p);
    size_t k = decl.find("encoding");
    if (k == std::string_view::npos) return {};
    k += 8;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (k < decl.size() && blank(decl[k])) ++k;
    if (k >= decl.size() || decl[k] != '=') return {};
    ++k;
    while (k < decl.size() && blank(decl[k])) ++k;
    if (k >= decl.size() || (decl[k] != '"' && decl[k] != '\'')) return {};
    char q = decl[k++];
    size_t e = decl.find(q, k);
    if (e == std::string_view::npos) return {};
    declared = true;
    return decl.substr(k, e - k);
}

}  // namespace

std::string fold_bytes(std::string_view text, FoldVariant variant, bool fara_sql, bool fara_nonprintable) {
    // The trim may run first: no pair holds a blank and no step makes or removes one before it.
    std::string_view s = base::trim(text);
    const bool remove = fara_nonprintable && variant == FoldVariant::full;
    std::string out;
    out.reserve(s.size());
    const size_t n = s.size();
    for (size_t i = 0; i < n; ++i) {
        uchar c = static_cast<uchar>(s[i]);
        if (i + 1 < n) {
            if (char l = pair_letter(c, static_cast<uchar>(s[i + 1]), variant)) {
                out += l;  // letters survive removal and quoting
                ++i;
                continue;
            }
        }
        c = single_letter(c);
        if (remove && removed(c)) continue;
        if (fara_sql && quoting(c)) c = '_';
        out += static_cast<char>(c);
    }
    return out;
}

char romanian_plain(char32_t cp) {
    switch (cp) {
        case 0x0103: case 0x00E2: return 'a';
        case 0x0102: case 0x00C2: return 'A';
        case 0x00EE: return 'i';
        case 0x00CE: return 'I';
        case 0x0219: case 0x015F: return 's';
        case 0x0218: case 0x015E: return 'S';
        case 0x021B: case 0x0163: return 't';
        case 0x021A: case 0x0162: return 'T';
        default: return 0;
    }
}

std::string fold_utf8(std::string_view text) {
    std::string_view s = base::trim(text);
    std::string out;
    out.reserve(s.size());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        // Plain runs are copied whole.
        size_t j = i;
        while (j < n && static_cast<uchar>(s[j]) < 0xC3) ++j;
        out.append(s.data() + i, j - i);
        if (j >= n) break;
        i = j;
        uchar a = static_cast<uchar>(s[i]);
        if (i + 1 < n) {
            uchar b = static_cast<uchar>(s[i + 1]);
            if (char l = utf8_pair_letter(a, b)) {
                out += l;
                i += 2;
                continue;
            }
            if (a == 0xCC && i > 0 && romanian_mark(b, s[i - 1])) {
                i += 2;  // the plain letter before it is already written
                continue;
            }
        }
        out += static_cast<char>(a);
        ++i;
    }
    return out;
}

bool folds_by_character(std::string_view xml) {
    bool declared = false;
    std::string_view enc = declared_encoding(xml, declared);
    if (declared && !base::iequal(enc, "utf-8") && !base::iequal(enc, "utf8")) return false;
    return base::valid_utf8(xml);
}

std::string fold_document(std::string_view xml) {
    return folds_by_character(xml) ? fold_utf8(xml) : fold_bytes(xml, FoldVariant::full);
}

size_t cut_at_char(std::string_view s, size_t max_bytes) {
    if (s.size() <= max_bytes) return s.size();
    auto cont = [&](size_t k) { return (static_cast<uchar>(s[k]) & 0xC0) == 0x80; };
    if (!cont(max_bytes)) return max_bytes;
    size_t lead = max_bytes;
    while (lead > 0 && max_bytes - lead < 3 && cont(lead)) --lead;
    uchar c = static_cast<uchar>(s[lead]);
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || lead + len <= max_bytes || lead + len > s.size()) return max_bytes;
    for (size_t k = lead + 1; k < lead + len; ++k)
        if (!cont(k)) return max_bytes;
    return lead;
}

}  // namespace core
