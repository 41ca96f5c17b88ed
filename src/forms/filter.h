#pragma once
// The filter row's conditions, apart from its window. In table mode each column that takes part
// becomes a call of the registered function GRDFILTRU over the column's field, its type, its
// operator and a workspace variable that holds the typed text: the text a user types is a value,
// never part of the expression, so a quote, bracket or operator in it is searched for, not run.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/codepage.h"
#include "tables/value.h"

namespace tables {
class Table;
}

namespace forms {

// Operator captions by code 1 to 6 (`den_filtre`); 6 is the menu entry that clears every column.
inline constexpr std::array<std::string_view, 6> den_filtre = {
    "incepe cu...", "se termina cu ...", "este egal", "contine", "nu contine", "sterge filtrele"};
inline constexpr int op_starts = 1, op_ends = 2, op_equals = 3, op_contains = 4, op_not_contains = 5,
                     op_clear = 6;

// The operator after `code` when a header is clicked: 1, 2, 3, 4, 5, 1, ...
int next_operator(int code);
std::string_view operator_caption(int code);

// A typed text takes part when it holds something other than blanks and "/".
bool takes_part(std::string_view typed);

// Lower case as the table's code page has it (Windows-1250 letters; ASCII letters of UTF-8 text).
std::string lower_text(std::string_view bytes, base::CodePage cp);

// "*" any run of characters, "?" any one character; the whole text must match.
bool like(std::string_view pattern, std::string_view text);

// The text a field's value compares as, by the field's type letter (C and M trimmed and lower
// case, I digits, N rounded to a whole number, D dd/mm/yyyy, T the date, a blank and hh:mm:ss,
// L "1" or "0"); nullopt for a null.
std::optional<std::string> comparison_text(const tables::Value& v, char type, base::CodePage cp);

// Whether a row's value passes one column's condition. `typed` is the typed text, trimmed and
// lower-cased, in the table's code page.
bool column_passes(const tables::Value& v, char type, int op, std::string_view typed, base::CodePage cp);

// The types the table mode can filter: C, M, I, N, D, T, L.
bool filterable_type(char type);

struct filter_column {
    std::string typed;         // as typed (UTF-8), up to 50 characters
    int op = op_starts;
    std::string field;         // field name (no alias), lower case
    char type = 'C';           // the field's type letter
};

struct table_filter {
    std::string condition;                                       // `sir_filtru`; empty when no column takes part
    std::vector<std::pair<std::string, tables::Value>> variables;  // to set in the workspace
    std::optional<char> unsupported;                             // the type letter that stopped the build
};

// Builds the table-mode condition of the columns in order; `instance` tells the variables of
// two filter rows of one workspace apart. A column of a type that cannot be filtered stops the
// build: the columns before it still apply.
table_filter build_table_filter(const std::vector<filter_column>& cols, int instance, base::CodePage cp);

// The record source's filter: the row's condition and the form's own (`u_filtru_extern`).
std::string combine_filters(std::string_view row_condition, std::string_view form_condition);

// A condition of the SQL mode for one column: the form's query compares `field` (its value
// trimmed for texts, as day/month/year digits for dates) with `value` by LIKE, NOT LIKE or "=".
struct sql_term {
    std::string field;
    char type = 'C';
    enum class compare { like, not_like, equal } how = compare::like;
    std::string value;  // bound as a parameter, "%" wildcards added
};
std::vector<sql_term> build_sql_terms(const std::vector<filter_column>& cols);

// The query side of the SQL mode, for a form's view: LIKE with "%" any run and "_" any one
// character (every other character, quotes and "*" included, stands for itself), without
// regard to case; whether the current row of `t` passes every term (the terms' values are
// UTF-8, as typed). An unknown field fails the row.
bool sql_like(std::string_view pattern, std::string_view text);
bool sql_terms_match(const std::vector<sql_term>& terms, tables::Table& t);

// Registers GRDFILTRU(value, type, operator, typed text, code page) with the expression engine.
void register_filter_function();

}  // namespace forms
