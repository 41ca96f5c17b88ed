/*
 * Converts text between UTF-8 and single-byte code pages, checks and cuts UTF-8, and folds the
 * case of Windows-1250 text. Bytes below 0x80 pass through conversion unchanged; the upper 128 go
 * through the included tables, indexed directly when decoding and searched when encoding. One
 * strict decoder, get_utf8, serves both validation and encoding, and display_utf8 uses that
 * validation to decide how to read its bytes.
 */
#include "base/codepage.h"

namespace base {
namespace {
#include "base/codepage_tables.inc"

// Null for UTF-8 and for any value not listed, so callers must test the result. Entry 0 of a table
// belongs to byte 0x80.
const char16_t* table_of(CodePage cp) {
    switch (cp) {
        case CodePage::cp1250: return k_cp1250;
        case CodePage::cp1251: return k_cp1251;
        case CodePage::cp1252: return k_cp1252;
        case CodePage::cp437: return k_cp437;
        case CodePage::cp850: return k_cp850;
        default: return nullptr;
    }
}

}  // namespace

// The code point is encoded as given, with no check for surrogates or for values above 0x10FFFF.
// U+0219, for example, becomes 0xC8 0x99.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
size_t get_utf8(std::string_view s, size_t i, uint32_t& cp) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) { cp = c; return 1; }
    size_t n;
    uint32_t min;
    // min is the smallest code point that needs this length; the last check uses it to refuse
    // longer spellings than necessary.
    if ((c & 0xE0) == 0xC0) { n = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { n = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { n = 4; cp = c & 0x07; min = 0x10000; }
    else return 0;
    // Must come before the loop, which reads n - 1 further bytes without a bounds check.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below 0x80), values past the end of Unicode, and
    // surrogates.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

CodePage codepage_from_mark(uint8_t mark) {
    switch (mark) {
        case 0x01: return CodePage::cp437;
        case 0x02: return CodePage::cp850;
        case 0x03: return CodePage::cp1252;
        case 0xC9: return CodePage::cp1251;
        case 0xC8: return CodePage::cp1250;
        default: return CodePage::cp1250;
    }
}

// Not a full inverse of codepage_from_mark: UTF-8 has no mark here and gives 0, which reads back
// as Windows-1250.
uint8_t mark_from_codepage(CodePage cp) {
    switch (cp) {
        case CodePage::cp437: return 0x01;
        case CodePage::cp850: return 0x02;
        case CodePage::cp1252: return 0x03;
        case CodePage::cp1251: return 0xC9;
        case CodePage::cp1250: return 0xC8;
        default: return 0x00;
    }
}

bool valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        size_t n = get_utf8(s, i, cp);
        if (!n) return false;
        i += n;
    }
    return true;
}

std::string to_utf8(std::string_view bytes, CodePage cp) {
    if (cp == CodePage::utf8) return std::string(bytes);
    const char16_t* t = table_of(cp);
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        // With no table, a high byte becomes the code point of the same number.
        if (c < 0x80 || !t) append_utf8(out, c);
        else append_utf8(out, t[c - 0x80]);
    }
    return out;
}

std::string from_utf8(std::string_view s, CodePage cp) {
    if (cp == CodePage::utf8) return std::string(s);
    const char16_t* t = table_of(cp);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        uint32_t u;
        size_t n = get_utf8(s, i, u);
        // Skips one byte, not a whole sequence, so a cut-off E2 82 yields two question marks and
        // decoding picks up again at the next valid character.
        if (!n) { out += '?'; ++i; continue; }
        i += n;
        if (u < 0x80) { out += static_cast<char>(u); continue; }
        char found = '?';
        if (t)
            for (int k = 0; k < 128; ++k)
                if (t[k] == u) { found = static_cast<char>(0x80 + k); break; }
        out += found;
    }
    return out;
}

std::string display_utf8(std::string_view bytes) {
    // Windows-1250 bytes that happen to form valid UTF-8 are taken as UTF-8.
    return valid_utf8(bytes) ? std::string(bytes) : to_utf8(bytes, CodePage::cp1250);
}

// The cast matters where char is signed: bytes from 0x80 up would otherwise give a negative index.
char upper_1250(char c) { return static_cast<char>(k_upper_1250[static_cast<unsigned char>(c)]); }
char lower_1250(char c) { return static_cast<char>(k_lower_1250[static_cast<unsigned char>(c)]); }

std::string upper_1250(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = upper_1250(c);
    return r;
}

std::string lower_1250(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lower_1250(c);
    return r;
}

size_t utf8_cut(std::string_view s, size_t max_bytes) {
    if (s.size() <= max_bytes) return s.size();
    // s is longer than max_bytes here, so s[n] exists. For "a" followed by C4 83 and a limit of 2,
    // s[2] is a continuation byte, so the cut moves back to 1 and drops the letter whole.
    size_t n = max_bytes;
    // Step back over continuation bytes so the cut lands before a lead byte.
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

}  // namespace base
