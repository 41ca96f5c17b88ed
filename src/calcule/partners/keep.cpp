/*
 * Puts a table's or workspace's earlier state back from destructors, so early returns are covered,
 * and passes text-key seeks on to the ledger.
 */
#include "calcule/partners/keep.h"

#include "calcule/proc.h"
#include "tables/workspace.h"

namespace partners {

keep_selected::keep_selected(calcule::proc& p) {
    if (auto ws = ledger::workspace_of(p)) {
        ws_ = *ws;
        area_ = ws_->current_area();
    }
}

keep_selected::~keep_selected() {
    if (ws_) ws_->select(area_);
}

base::Status keep_order_filter::restore() {
    if (!t_) return {};
    tables::Table* t = t_;
    // Cleared first, so the destructor does nothing after an explicit call, even a failed one.
    t_ = nullptr;
    if (t->filter_text() != filter_)
        if (auto s = t->set_filter(filter_); !s) return s;
    if (t->order() != order_) return t->set_order(order_);
    return {};
}

base::Result<bool> seek_in_text(tables::Table& t, std::string_view tag, const std::string& key) {
    return ledger::seek_in(t, tag, tables::Value(key), false);
}

}  // namespace partners
