/*
 * Maps a field's type letter to the kind of value it reads as, and builds FieldDef values for
 * common types. The builders upper-case the name but check nothing; names and widths are tested,
 * and offsets and bits filled in, when the definitions go through layout.
 */
#include "tables/dbf/field.h"

#include "base/text.h"

namespace tables {

Kind FieldDef::kind() const {
    switch (type) {
        case 'N': case 'F': case 'I': case 'B': case 'Y': return Kind::Number;
        case 'D': return Kind::Date;
        case 'T': return Kind::DateTime;
        case 'L': return Kind::Logical;
        case 'G': case 'W': case 'Q': return Kind::Blob;
        // Only for M does the binary flag change the kind; a C or V field marked binary still
        // reads as text.
        case 'M': return binary ? Kind::Blob : Kind::Text;
        default: return Kind::Text;
    }
}

namespace {
FieldDef make(std::string name, char type, int width, int dec = 0) {
    FieldDef f;
    f.name = base::ascii_upper(name);
    f.type = type;
    f.width = width;
    f.decimals = dec;
    return f;
}
}  // namespace

FieldDef fchar(std::string name, int width, bool nullable) {
    FieldDef f = make(std::move(name), 'C', width);
    f.nullable = nullable;
    return f;
}
FieldDef fnum(std::string name, int width, int decimals) { return make(std::move(name), 'N', width, decimals); }
FieldDef fdate(std::string name) { return make(std::move(name), 'D', 8); }
FieldDef flogical(std::string name) { return make(std::move(name), 'L', 1); }
FieldDef fmemo(std::string name) { return make(std::move(name), 'M', 4); }
FieldDef fdatetime(std::string name) { return make(std::move(name), 'T', 8); }
FieldDef fint(std::string name, bool autoinc, uint32_t next, uint8_t step) {
    FieldDef f = make(std::move(name), 'I', 4);
    f.autoinc = autoinc;
    // Without autoinc the given next value and step are ignored and both members stay 0.
    if (autoinc) {
        f.autoinc_next = next;
        f.autoinc_step = step;
    }
    return f;
}

}  // namespace tables
