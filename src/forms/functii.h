#pragma once
// `functii`: the XML flattening of a form. `xml2dbf` turns an XML text into two cursors of the
// form's workspace, one row per start tag (`tt`) and one row per text value with its element
// path (`tt2`); `tag_val` copies the value of the current `tt2` row into a table field when the
// row's path matches.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/text.h"
#include "forms/statement.h"
#include "tables/dbf/field.h"

namespace tables {
class Workspace;
class Table;
}  // namespace tables

namespace forms {

// A value that could not be copied into its field; the field keeps what it held.
struct CopyFailure {
    std::string field;  // the field's name, lower case
    std::string text;   // the value as it was to be copied
    base::Error error;  // not_numeric: not a number; numeric_overflow: does not fit the field
};

struct TagValResult {
    bool written = false;                // a field was written
    std::optional<CopyFailure> failure;  // the path matched, but the value could not be copied
};

class functii {
public:
    // Widths of the cursors' texts.
    static constexpr int element_width = 50;    // tt.nod, tt.element, tt2.tag1..tag9
    static constexpr int cimp_width = 100;      // tt.cimp, tt.formula, tt2.supliment
    static constexpr int valoare_width = 250;   // tt2.valoarea
    static constexpr int path_fields = 9;       // tag1..tag9

    // The calling form's workspace: `tt` and `tt2` live there, `tag_val` writes its tables.
    explicit functii(tables::Workspace& ws);

    // Nine texts, empty when the object is created; nothing reads them.
    std::array<std::string, 9> taguri{};

    // Replaces `tt` and `tt2` with new cursors built from `text`; afterwards `tt2` is the current
    // table, on its last row. Fails only when a cursor cannot be made or written.
    base::Status xml2dbf(std::string_view text);

    // When the path parts given (`tag2` to `tag6`; empty ones are not compared) equal those of the
    // current `tt2` row without regard to case, writes the row's trimmed value (or, with
    // `attribute`, that attribute's value from the row's `supliment`, in lower case) into `target`:
    // "alias.field" (that table becomes the current one) or a field of the current table.
    // The value leaves `tt2` decoded (see `valoare`) and is converted by the field's type.
    TagValResult tag_val(std::string_view tag2, std::string_view tag3, std::string_view tag4,
                         std::string_view tag5, std::string_view tag6, std::string_view attribute,
                         std::string_view target);

    // The text of a value as it leaves `tt2`: character and entity references decoded, the
    // Romanian letters they give folded to plain letters. A valid UTF-8 value receives the other
    // characters in UTF-8, any other value in Windows-1250 ("?" where it has none).
    static std::string valoare(std::string_view raw);

    // The value of attribute `name` in an attribute text: the text between the first
    // `name="` and the next double quote, both lower-cased; nullopt when there is none.
    static std::optional<std::string> atribut(std::string_view attributes, std::string_view name);

    // Reads a value into a field of a table's current row by the field's type: numbers with "."
    // as the decimal point (the whole text must be one), dates as year-month-day (an invalid
    // date stores the empty date), texts cut at the field's width on a character boundary.
    static TagValResult write_value(tables::Table& t, int field, std::string_view text);

    // --- the detail lines of one document, from a local cursor into a server table
    // The form's statement runner; by default statements run on the workspace and a failure
    // gives false.
    statement_runner sqe1;
    // Called for each server line that is missing locally, in place of its delete; false is a
    // failure. Empty: the line is deleted.
    std::function<bool(int64_t id)> save_detalii_stg1;
    // Deletes on the server table `fsql` the lines of header `p_validh` missing from the local
    // cursor `fdbf` (by the detail id `p_cimpidd`), then stores every local line through
    // `save_ds` (new lines take the server's id). Everything runs in one transaction of the
    // workspace: true when every step succeeded, else all is rolled back. Without a header-id
    // field no server line is deleted.
    bool save_detalii(std::string_view fdbf, std::string_view fsql, std::string_view p_cimpidh,
                      std::string_view p_cimpidd, double p_validh);
    // Stores the current row of `dbf_tabela` into `sql_tabela` (every field of the same name but
    // the id field `p_nume_id`): a new row for id 0, else over the row with that id. The row's
    // id, 0 when the row to update was not found or could not be written.
    int64_t save_ds(std::string_view dbf_tabela, std::string_view sql_tabela, std::string_view p_nume_id,
                    int64_t p_id);

    // The cursors' structures.
    static const tables::Structure& tt_structure();
    static const tables::Structure& tt2_structure();

private:
    tables::Workspace& ws_;
};

// Text helpers shared with the register.
using base::iequal;  // ASCII letters without regard to case
using base::rtrim;
using base::trim;
// Lower case: ASCII letters of valid UTF-8 text, Windows-1250 letters of any other.
std::string lower_text(std::string_view s);
// Tabs, carriage returns and line feeds of `text` become blanks, and blanks are trimmed at both
// ends; the result replaces `out`.
void blanks_trimmed(std::string_view text, std::string& out);
// Removes, in one pass, every comment from "<!--" through the next "-->" (an unclosed one
// stays), and the comments a removal joins from the text around it; true when one was removed.
bool remove_comments(std::string& text);
// The host's VAL: the number of the leading numeric part (sign, digits, "." and digits), 0 when none.
double leading_number(std::string_view s);
// A whole decimal number ("-12.50", "+3", ".5"); nullopt for anything else.
std::optional<double> parse_decimal(std::string_view s);

}  // namespace forms
