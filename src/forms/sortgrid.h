#pragma once
// Sorting of a grid by header clicks: a plain click orders by the clicked column, Shift+clicks
// in a row build a combined order. The order lives in the grid's row list (never as a tag of
// the shared table's index file) and compares typed values: dates and date-times by value.
#include <optional>
#include <string>
#include <vector>

namespace forms {

struct sort_part {
    int field = -1;        // field index in the record source
    char type = 'C';       // the field's type letter
    bool cut50 = false;    // single-column text keys compare their first 50 characters
    bool operator==(const sort_part&) const = default;
};

// Empty: the table's own order.
using sort_spec = std::vector<sort_part>;

struct sort_field {
    int index = -1;        // field index in the record source
    char type = 'C';
    int width = 0;         // declared width
};

// Fields that can take part in a combined order (text, numbers, whole numbers, dates, date-times).
bool combinable_type(char type);

// The sort state of one grid (`alciteleashift`, `order_coloane`, the combined key) and the
// outcome of one header click.
class sort_state {
public:
    int alciteleashift = 0;
    std::string order_coloane = std::string(50, '0');   // "1" per display position in the order
    std::vector<sort_part> order_sir_cimpuri;           // the combined key built by Shift+clicks
    bool combined_unusable = false;                     // a piece of a type that cannot combine

    struct outcome {
        enum class kind { none, sort, too_long, failed } what = kind::none;
        sort_spec spec;             // with `sort`
        std::string message;        // with `failed`: the engine's message
    };

    // `display_pos` is 1-based; `field` is nullopt when the column names no field of a table.
    outcome click(int display_pos, const std::optional<sort_field>& field, bool shift);

    // Whether the column at a display position takes part in the order (its header is bold).
    bool in_order(int display_pos) const;
};

}  // namespace forms
