#pragma once
// Small helpers of the partner procedures: the caller's selected table and a table's order and
// filter put back at the end of a call, and the seek of a text key.
#include <string>
#include <string_view>

#include "base/result.h"
#include "calcule/ledger/access.h"
#include "tables/dbf/table.h"

namespace calcule {
class proc;
}

namespace partners {

inline base::Result<tables::Workspace*> workspace_of_proc(calcule::proc& p) { return ledger::workspace_of(p); }

// Puts back the area that was current when it was made (unless released).
class keep_selected {
public:
    explicit keep_selected(calcule::proc& p);
    ~keep_selected();
    void release() { ws_ = nullptr; }
    keep_selected(const keep_selected&) = delete;
    keep_selected& operator=(const keep_selected&) = delete;

private:
    tables::Workspace* ws_ = nullptr;
    int area_ = 0;
};

// Puts back a table's order and filter (by `restore`, else at the end of the scope).
class keep_order_filter {
public:
    explicit keep_order_filter(tables::Table& t) : t_(&t), order_(t.order()), filter_(t.filter_text()) {}
    ~keep_order_filter() { (void)restore(); }
    base::Status restore();
    keep_order_filter(const keep_order_filter&) = delete;
    keep_order_filter& operator=(const keep_order_filter&) = delete;

private:
    tables::Table* t_;
    std::string order_, filter_;
};

// Seeks the first row whose key of `tag` begins with `key` (the caller compares the value);
// the table is left on the tag.
base::Result<bool> seek_in_text(tables::Table& t, std::string_view tag, const std::string& key);

}  // namespace partners
