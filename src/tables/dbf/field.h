#pragma once
// Field descriptors of a table: what a .dbf header holds, and what "structure as rows" carries.
#include <cstdint>
#include <string>
#include <vector>

#include "tables/value.h"

namespace tables {

// Field types as the header letters: C N F D L M I B Y T G V Q W.
struct FieldDef {
    std::string name;       // up to 10 characters, stored upper case; compared without regard to case
    char type = 'C';
    int width = 0;          // fixed types report D 8, L 1, M 4 (10 in older tables), I 4, B 8, Y 8, T 8, G 4, W 4
    int decimals = 0;
    bool nullable = false;
    bool binary = false;    // NOCPTRANS
    bool autoinc = false;   // I fields only
    uint32_t autoinc_next = 0;
    uint8_t autoinc_step = 0;

    // Filled by the engine when the table is opened or created.
    int offset = 0;         // in the row, after the deletion mark (so the first field has offset 1)
    int null_bit = -1;      // bit of _NullFlags for a nullable field
    int varlen_bit = -1;    // bit of _NullFlags that flags a V/Q value shorter than the width

    Kind kind() const;      // the Value kind the field reads as
    bool is_memo() const { return type == 'M' || type == 'G' || type == 'W'; }
};

using Structure = std::vector<FieldDef>;

// Shorthands for building structures in code and tests.
FieldDef fchar(std::string name, int width, bool nullable = false);
FieldDef fnum(std::string name, int width, int decimals = 0);
FieldDef fdate(std::string name);
FieldDef flogical(std::string name);
FieldDef fmemo(std::string name);
FieldDef fint(std::string name, bool autoinc = false, uint32_t next = 1, uint8_t step = 1);
FieldDef fdatetime(std::string name);

}  // namespace tables
