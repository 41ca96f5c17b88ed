#pragma once
// Folding of Romanian letters to plain letters. One code serves every `diacritice` twin
// (the data-file layer's, the register's light application object's, the business
// procedures'), plus the by-character folding of UTF-8 documents.
#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// The twins differ: the business procedures' one lacks the pair 195,63 and the removal step.
enum class FoldVariant { full, proc };

// Byte folding of single-byte (Windows-1250) text, with its repairs of damaged UTF-8 pairs:
// pairs folded, blanks trimmed, Windows-1250 letters folded, then on request control and high
// bytes and square brackets removed (`fara_nonprintable`, ignored by the proc variant) and the
// quoting characters " [ ] ' & replaced by "_" (`fara_sql`).
std::string fold_bytes(std::string_view text, FoldVariant variant, bool fara_sql = false,
                       bool fara_nonprintable = false);

// The plain letter of a Romanian letter with breve, circumflex, comma or cedilla (small or
// capital); 0 for any other code point.
char romanian_plain(char32_t cp);

// By-character folding of valid UTF-8 text: every Romanian letter (precomposed, or a plain
// letter followed by its combining mark) becomes its plain letter, every other character stays
// whole, and leading and trailing blanks are trimmed.
std::string fold_utf8(std::string_view text);

// Whether an XML text is folded by character: it declares UTF-8 or no encoding, and it is valid UTF-8.
bool folds_by_character(std::string_view xml);

// The folding of an imported document: by character when `folds_by_character`, else `fold_bytes`
// (full variant, both options off).
std::string fold_document(std::string_view xml);

// Length of the longest prefix of `s` within `max_bytes` that does not split a UTF-8 sequence.
// A byte that does not start a well-formed sequence counts as one character (single-byte text).
size_t cut_at_char(std::string_view s, size_t max_bytes);

}  // namespace core
