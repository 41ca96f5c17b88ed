#pragma once
// Building an XML document node by node from a template table: the value of a template row,
// a child element with its text, an attribute. Dates are written YYYY-MM-DD.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include <pugixml.hpp>

#include "calcule/proc.h"
#include "tables/value.h"

namespace tables {
class Workspace;
}

namespace partners {

// A document with the registry of its elements: every element `xml_fac_copil` creates is
// remembered under its name (the latest of a name wins), so that a parent can be named.
class xml_document {
public:
    xml_document();  // an empty document with its UTF-8 declaration
    pugi::xml_document& dom() { return doc_; }
    const pugi::xml_document& dom() const { return doc_; }

    // The element remembered under the name; a null node when there is none.
    pugi::xml_node remembered(std::string_view name) const;
    void remember(const std::string& name, pugi::xml_node node);

    // The document as UTF-8 text, indented by two blanks; `save` writes it to a file.
    std::string text() const;
    bool save(const std::filesystem::path& file) const;

private:
    pugi::xml_document doc_;
    std::unordered_map<std::string, pugi::xml_node> names_;
};

// A parent: a node, or the name of an element of the document's registry.
using xml_parent = std::variant<pugi::xml_node, std::string>;

// The value of the template's current row (fields `formula`, `cimp`, `element`): the formula's
// result when there is a formula, else the value of `cimp` (null gives "", a text is trimmed, a
// date gives YYYY-MM-DD, an empty date or one of 1900 ""), else "". Formulas and `cimp` are
// evaluated against the workspace read-only (tables by alias, variables, settings), with dates
// in texts as YYYY-MM-DD; a failure shows "eroare in formula " and the text, titled
// "fac_copii_nodului", and gives "".
tables::Value xml_fa_valoarea(calcule::proc& p, tables::Workspace& ws, std::string_view template_alias);

// Creates the element, appends it to the parent, remembers it and sets its text (the value's
// text form, trimmed, at most 200 characters). `file` and `always` are accepted and not used.
// False (after the error handler) when the parent cannot be found.
bool xml_fac_copil(calcule::proc& p, xml_document& doc, const xml_parent& parent, std::string_view element,
                   const tables::Value& value, std::string_view file = {}, bool always = false);

// Sets the attribute on the parent (at most 200 characters, blanks kept); with `always` false a
// number equal to 0 and an empty (or blank) text are not written. False when the parent cannot
// be found.
bool xml_fac_atribut(calcule::proc& p, xml_document& doc, const xml_parent& parent, std::string_view name,
                     const tables::Value& value, bool always = true);

// The text form of a value in the document (UTF-8): "" for null and for an empty date or one of
// 1900, YYYY-MM-DD for other dates, numbers in their shortest form, texts (Windows-1250 unless
// valid UTF-8) at most `max_chars` characters.
std::string xml_text(const tables::Value& v, size_t max_chars = 200);

}  // namespace partners
