#pragma once
// A form's own properties, declared in a small table (name, type, default): the settings a form
// keeps between runs (names beginning with "l_") and the copies of a table's fields that
// `dbf2thsf`/`dbf1thsf` make. Controls bind to them; `locale_text`/`locale_apply` turn the
// settings into the stored text and back.
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "tables/value.h"

namespace forms {

enum class prop_type { text, integer, number, logical, date, datetime };

struct property {
    std::string name;
    prop_type type = prop_type::text;
    tables::Value value;
};

class form_properties {
public:
    // Declares a property (a name declared again keeps its place and takes the new type and value).
    void declare(std::string name, prop_type type, tables::Value value);
    bool has(std::string_view name) const { return find(name) != nullptr; }
    // Names are compared without regard to case; nullptr when there is none.
    const property* find(std::string_view name) const;
    property* find(std::string_view name);
    // The value; an untyped null when there is no such property.
    tables::Value get(std::string_view name) const;
    // field_not_found without the property, data_type_mismatch for a value of another kind.
    base::Status set(std::string_view name, const tables::Value& v);
    const std::vector<property>& all() const { return props_; }

private:
    std::vector<property> props_;
};

// Whether a property is a per-form setting (its name begins with "l_", any case).
bool is_setting(std::string_view name);

// The stored text of the settings: "name=value|" per setting, in declaration order, the name in
// lower case; texts trimmed between apostrophes (a "|" or "\" in them escaped by "\"), numbers
// with 4 decimals, logicals ".t."/".f.", dates dd/mm/yyyy, date-times with " hh:mm:ss". A null
// gives an empty value.
std::string locale_text(const form_properties& props);

// Reads the stored text back into the settings it names; a setting without a piece keeps its
// value. Each piece that cannot be used is reported ("<piece>\r<reason>"); nothing is evaluated.
std::vector<std::string> locale_apply(form_properties& props, std::string_view text);

}  // namespace forms
