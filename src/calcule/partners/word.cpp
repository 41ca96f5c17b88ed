// Placeholder replacement in word-processor documents: the main text of a .docx
// (word/document.xml) or an .odt (content.xml), paragraph by paragraph, across runs.
#include <pugixml.hpp>

#include <algorithm>
#include <sstream>

#include "base/text.h"
#include "calcule/partners/office.h"
#include "calcule/partners/zipfile.h"
#include "tables/errors.h"

namespace partners {
namespace fs = std::filesystem;

// Null `impl_` means no document: that is the state after default construction and in an object
// moved from, so each public method tests it first. Only the main text's part is parsed and kept
// here; `source` stays because save_as needs the original archive again.
struct word_document::Impl {
    fs::path source;
    std::string member;  // the main text's part
    bool odt = false;
    pugi::xml_document dom;
};

// The special members are defined here, after Impl, because destroying or moving the owning
// pointer needs the complete type.
word_document::word_document() = default;
word_document::~word_document() = default;
word_document::word_document(word_document&&) noexcept = default;
word_document& word_document::operator=(word_document&&) noexcept = default;

namespace {

// Case folding that keeps every character's UTF-8 length: ASCII, Latin-1, Latin Extended-A
// and the Romanian comma letters.
char32_t fold_cp(char32_t c) {
    // Every branch maps a two-byte letter to another two-byte letter (or ASCII to ASCII); a new
    // pair of differing UTF-8 length would break the offsets replace_all relies on. 0xD7 is left
    // out because it is the multiplication sign, not a letter.
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    // In these ranges capitals have even codes and the small letter follows, so setting the low
    // bit is enough: 0x102 becomes 0x103, and 0x103 stays.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
    // Here the parity is reversed, with capitals on odd codes: 0x139 becomes 0x13A.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c >= 0x218 && c <= 0x21B) return c | 1;
    return c;
}

// Folds in place, so byte n of the result corresponds to byte n of the input. Sequences of three
// or four bytes pass through unchanged. Example: C8 98 decodes to 0x218, folds to 0x219 and is
// written back as C8 99.
std::string fold(std::string_view s) {
    std::string out(s);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(out[i]);
        if (b < 0x80) {
            out[i] = static_cast<char>(fold_cp(b));
        } else if ((b & 0xE0) == 0xC0 && i + 1 < out.size()) {
            char32_t cp = (static_cast<char32_t>(b & 0x1F) << 6) | (static_cast<unsigned char>(out[i + 1]) & 0x3F);
            char32_t f = fold_cp(cp);
            out[i] = static_cast<char>(0xC0 | (f >> 6));
            out[i + 1] = static_cast<char>(0x80 | (f & 0x3F));
            ++i;
        }
    }
    return out;
}

bool is_paragraph(pugi::xml_node n, bool odt) {
    std::string_view name = n.name();
    return odt ? (name == "text:p" || name == "text:h") : name == "w:p";
}

// The text nodes of one paragraph in document order (not those of paragraphs nested in it).
void collect(pugi::xml_node n, bool odt, std::vector<pugi::xml_node>& out) {
    for (pugi::xml_node c : n.children()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
            // In a .docx only text directly inside `w:t` counts; whitespace between other
            // elements, which the parser is told to keep, would otherwise mix into the paragraph.
            if (odt || std::string_view(n.name()) == "w:t") out.push_back(c);
            continue;
        }
        // A nested paragraph is skipped because paragraphs() lists it separately; collecting it
        // here too would handle its text twice.
        if (c.type() != pugi::node_element || is_paragraph(c, odt)) continue;
        std::string_view name = c.name();
        // These subtrees would break up the sentence around them. Paragraphs inside a note or an
        // annotation are still reached, since paragraphs() descends into them.
        if (name == "w:delText" || name == "w:instrText" || name == "office:annotation" || name == "text:note")
            continue;
        collect(c, odt, out);
    }
}

void paragraphs(pugi::xml_node n, bool odt, std::vector<pugi::xml_node>& out) {
    for (pugi::xml_node c : n.children()) {
        if (c.type() != pugi::node_element) continue;
        if (is_paragraph(c, odt)) out.push_back(c);
        // The descent goes on inside a paragraph as well, for paragraphs nested in it; the outer
        // one comes first in the list.
        paragraphs(c, odt, out);
    }
}

void set_piece(pugi::xml_node piece, const std::string& text, bool odt) {
    piece.set_value(text.c_str());
    if (!odt) {
        // collect() guarantees that the parent is a `w:t`. Without xml:space="preserve" a word
        // processor may drop blanks at the ends of the run, joining words after a replacement.
        pugi::xml_node t = piece.parent();
        if (!t.attribute("xml:space")) t.append_attribute("xml:space") = "preserve";
    }
}

}  // namespace

base::Result<word_document> word_document::open(const fs::path& file) {
    word_document d;
    d.impl_ = std::make_unique<Impl>();
    d.impl_->source = file;
    std::string ext = base::ascii_lower(file.extension().string());
    // The extension alone decides, whatever its case; anything but .odt is taken as a .docx.
    d.impl_->odt = ext == ".odt";
    d.impl_->member = d.impl_->odt ? "content.xml" : "word/document.xml";
    auto bytes = zipfile::read_member(file, d.impl_->member);
    if (!bytes) return bytes.error();
    if (!bytes->has_value())
        return base::make_error(tables::err::not_a_table,
                                "fisierul " + file.string() + " nu este un document (" + d.impl_->member + ")");
    // parse_ws_pcdata keeps runs made only of blanks, which separate words, and parse_declaration
    // keeps the XML declaration for saving.
    auto r = d.impl_->dom.load_buffer((*bytes)->data(), (*bytes)->size(),
                                      pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata,
                                      pugi::encoding_utf8);
    if (!r)
        return base::make_error(tables::err::not_a_table,
                                "fisierul " + file.string() + " nu se poate citi: " + r.description());
    return d;
}

// Returns the number of occurrences replaced, ignoring case in the search but writing the
// replacement as given. An occurrence may span several runs but not two paragraphs. The new text
// goes whole into the piece where the occurrence begins, so it takes that run's formatting.
int word_document::replace_all(std::string_view find, std::string_view replacement) {
    if (!impl_ || find.empty()) return 0;
    const bool odt = impl_->odt;
    const std::string needle = fold(find);
    const std::string with(replacement);
    std::vector<pugi::xml_node> paras;
    paragraphs(impl_->dom, odt, paras);
    int count = 0;
    for (pugi::xml_node para : paras) {
        std::vector<pugi::xml_node> pieces;
        collect(para, odt, pieces);
        if (pieces.empty()) continue;
        std::vector<std::string> texts;
        std::vector<size_t> starts;
        std::string all;
        for (auto n : pieces) {
            // `starts` holds each piece's offset in the joined text; these offsets stay those of
            // the original text while `texts` is being changed.
            starts.push_back(all.size());
            texts.emplace_back(n.value());
            all += texts.back();
        }
        const std::string folded = fold(all);
        std::vector<size_t> hits;
        // Occurrences do not overlap, and all are found before anything is changed, so a
        // replacement containing the searched text is not replaced again.
        for (size_t at = folded.find(needle); at != std::string::npos; at = folded.find(needle, at + needle.size()))
            hits.push_back(at);
        if (hits.empty()) continue;
        // From the last occurrence back, so that the places of the earlier ones stay.
        for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
            const size_t a = *it, b = a + needle.size();
            // The last piece starting at or before `a` holds the first character; among pieces
            // with equal starts this passes over the empty ones.
            size_t i = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), a) - starts.begin()) - 1;
            while (i + 1 < pieces.size() && starts[i + 1] == a && texts[i].size() == a - starts[i]) ++i;
            const size_t in_first = a - starts[i];
            const size_t first_end = std::min(b, starts[i] + texts[i].size()) - starts[i];
            // Example: pieces "Dl {nu" and "me}, azi" with "{nume}" searched give a = 3, b = 9 and
            // starts 0 and 6. The first piece keeps "Dl " and gets the replacement; the loop below
            // cuts min(9 - 6, 8) = 3 bytes from the second, leaving ", azi".
            texts[i] = texts[i].substr(0, in_first) + with + texts[i].substr(first_end);
            for (size_t j = i + 1; j < pieces.size() && starts[j] < b; ++j) {
                size_t cut = std::min(b - starts[j], texts[j].size());
                texts[j].erase(0, cut);
            }
            ++count;
        }
        // Only pieces that changed are written back, so untouched runs keep their attributes as
        // they were.
        for (size_t i = 0; i < pieces.size(); ++i)
            if (texts[i] != pieces[i].value()) set_piece(pieces[i], texts[i], odt);
    }
    return count;
}

// Gives one line per paragraph, an empty one included, from the same pieces replace_all searches.
// The text of a nested paragraph follows on its own line after the outer one.
std::string word_document::plain_text() const {
    if (!impl_) return {};
    std::vector<pugi::xml_node> paras;
    paragraphs(impl_->dom, impl_->odt, paras);
    std::string out;
    for (auto p : paras) {
        std::vector<pugi::xml_node> pieces;
        collect(p, impl_->odt, pieces);
        for (auto n : pieces) out += n.value();
        out += '\n';
    }
    return out;
}

base::Status word_document::save_as(const fs::path& file) const {
    if (!impl_) return base::make_error(tables::err::no_table, "nu este deschis niciun document");
    std::ostringstream out;
    // format_raw adds no indentation or line breaks, which could otherwise become text of the
    // document.
    impl_->dom.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return zipfile::copy_replacing(impl_->source, file, impl_->member, out.str());
}

}  // namespace partners
