#pragma once
// Text is kept as stored bytes; these helpers decode and fold for display and comparison.
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

enum class CodePage : uint16_t { cp1250 = 1250, cp1251 = 1251, cp1252 = 1252, cp437 = 437, cp850 = 850, utf8 = 65001 };

// The code page of a dBASE header's language-driver mark; 0 reads as Windows-1250.
CodePage codepage_from_mark(uint8_t mark);
uint8_t mark_from_codepage(CodePage cp);

bool valid_utf8(std::string_view s);
// Appends the UTF-8 bytes of a code point.
void append_utf8(std::string& out, char32_t cp);
std::string to_utf8(std::string_view bytes, CodePage cp);
// Characters that have no place in the code page become '?'.
std::string from_utf8(std::string_view utf8, CodePage cp);
// UTF-8 when the bytes are valid UTF-8, Windows-1250 otherwise.
std::string display_utf8(std::string_view bytes);

// Upper and lower case of single-byte Windows-1250 text (letters with diacritics included).
std::string upper_1250(std::string_view s);
std::string lower_1250(std::string_view s);
char upper_1250(char c);
char lower_1250(char c);

// Length of the longest prefix of s not above max_bytes that ends on a UTF-8 character boundary.
size_t utf8_cut(std::string_view s, size_t max_bytes);

}  // namespace base
