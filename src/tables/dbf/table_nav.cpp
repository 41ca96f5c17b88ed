// Table: navigation in record or index order, honouring deleted rows, the filter and the order.
#include <fmt/format.h>

#include <tuple>

#include "tables/dbf/table_impl.h"

namespace tables {

// Whether a record number from a tag lies past the rows the table holds (a tag with more entries
// than the header counts): walks pass over it and stop at the rows that exist.
bool Table::Impl::past_rows(uint32_t rn) {
    if (rn <= hdr.row_count) return false;
    (void)refresh_count();
    return rn > hdr.row_count;
}

// One row forward or backward in the current order, visible or not; *moved false at either end.
Status Table::Impl::step(bool forward, bool* moved) {
    *moved = false;
    if (order >= 0) {
        if (auto s = ensure_indexed(); !s) return s;
        uint32_t rn;
        if (at_eof) {
            rn = forward ? 0 : cursor->last();
        } else {
            if (auto s = sync_cursor(); !s) return s;
            rn = forward ? cursor->next() : cursor->prev();
        }
        while (rn && past_rows(rn)) rn = forward ? cursor->next() : cursor->prev();
        if (rn == 0) return cursor->status();  // the end of the tag, or a damaged index file
        if (auto s = set_position(rn); !s) return s;
        cursor_synced = true;
        *moved = true;
        return {};
    }
    uint32_t r;
    if (forward) {
        if (at_eof) return {};
        r = recno + 1;
        if (r > hdr.row_count)
            if (auto s = refresh_count(); !s) return s;
        if (r > hdr.row_count) return {};
    } else {
        if (at_eof)
            if (auto s = refresh_count(); !s) return s;
        r = at_eof ? hdr.row_count : recno - 1;
        if (r < 1) return {};
    }
    if (auto s = set_position(r); !s) return s;
    *moved = true;
    return {};
}

Status Table::Impl::sync_cursor() {
    if (cursor_synced || order < 0 || at_eof) return {};
    if (auto s = ensure_indexed(); !s) return s;
    if (!tags[static_cast<size_t>(order)].key_error.ok()) {
        // A key not computed here: the row is found by walking the tag.
        uint32_t rn = cursor->first();
        while (rn && rn != recno) rn = cursor->next();
        if (auto s = cursor->status(); !s) return s;
        cursor_synced = true;
        return {};
    }
    auto k = tag_key(static_cast<size_t>(order));
    if (!k) return k.error();
    // A row outside the tag (its filter false): the walk goes on from where the cursor stands.
    if (*k && !cursor->locate(**k, recno)) (void)cursor->seek(**k, false);
    cursor_synced = true;
    return {};
}

// The first (top) or last visible row in the current order, else end of file.
Status Table::Impl::go_end(bool top) {
    if (auto s = commit(); !s) return s;
    if (auto s = refresh_count(); !s) return s;
    if (order >= 0)
        if (auto s = ensure_indexed(); !s) return s;
    uint32_t rn = order >= 0 ? (top ? cursor->first() : cursor->last()) : top ? (hdr.row_count ? 1 : 0) : hdr.row_count;
    while (rn) {
        if (order >= 0 && past_rows(rn)) {
            rn = top ? cursor->next() : cursor->prev();
            continue;
        }
        if (auto s = set_position(rn); !s) return s;
        cursor_synced = order >= 0;
        auto v = visible();
        if (!v) return v.error();
        if (*v) {
            notify();
            return {};
        }
        if (order >= 0)
            rn = top ? cursor->next() : cursor->prev();
        else
            rn = top ? (rn < hdr.row_count ? rn + 1 : 0) : rn - 1;
    }
    if (order >= 0)
        if (auto s = cursor->status(); !s) return s;
    set_eof();
    at_bof = true;
    notify();
    return {};
}

Status Table::Impl::go_top() { return go_end(true); }
Status Table::Impl::go_bottom() { return go_end(false); }

Status Table::Impl::skip(long n) {
    if (auto s = commit(); !s) return s;
    if (n == 0) {
        if (!at_eof)
            if (auto s = load(recno); !s) return s;  // re-reads the row
        notify();
        return {};
    }
    bool forward = n > 0;
    if (forward && at_eof) return base::make_error(err::eof_reached, "end of file encountered");
    if (!forward && at_bof) return base::make_error(err::bof_reached, "beginning of file encountered");
    long todo = forward ? n : -n;
    while (todo > 0) {
        bool moved = false;
        if (auto s = step(forward, &moved); !s) return s;
        if (!moved) {
            if (forward) {
                set_eof();
                notify();
                return {};
            }
            // Past the first row: on the top row, at the beginning of file.
            if (auto s = go_top(); !s) return s;
            at_bof = true;
            return {};
        }
        auto v = visible();
        if (!v) return v.error();
        if (*v) --todo;
    }
    notify();
    return {};
}

Status Table::Impl::scan_locate(bool check_current) {
    found = false;
    auto advance = [&]() -> Status {
        for (;;) {
            bool moved = false;
            if (auto s = step(true, &moved); !s) return s;
            if (!moved) {
                set_eof();
                return {};
            }
            auto v = visible();
            if (!v) return v.error();
            if (*v) return {};
        }
    };
    if (!check_current && !at_eof)
        if (auto s = advance(); !s) return s;
    while (!at_eof) {
        if (loc_has_while) {
            auto w = loc_while.test(*this);
            if (!w) return w.error();
            if (!*w) break;
        }
        bool hit = true;
        if (!loc_cond.empty()) {
            auto t = loc_cond.test(*this);
            if (!t) return t.error();
            hit = *t;
        }
        if (hit) {
            found = true;
            break;
        }
        if (auto s = advance(); !s) return s;
    }
    notify();
    return {};
}

// --- the public navigation

uint32_t Table::row_count() {
    (void)impl_->refresh_count();
    return impl_->hdr.row_count;
}
uint32_t Table::recno() const { return impl_->at_eof ? impl_->hdr.row_count + 1 : impl_->recno; }
bool Table::eof() const { return impl_->at_eof; }
bool Table::bof() const { return impl_->at_bof; }
bool Table::found() const { return impl_->found; }

Status Table::go(uint32_t r) {
    auto& m = *impl_;
    if (auto s = m.commit(); !s) return s;
    if (r > m.hdr.row_count)
        if (auto s = m.refresh_count(); !s) return s;
    if (r < 1 || r > m.hdr.row_count) return base::make_error(err::record_out_of_range, fmt::format("record {} is out of range", r));
    if (auto s = m.set_position(r); !s) return s;
    m.notify();
    return {};
}

Status Table::go_top() { return impl_->go_top(); }
Status Table::go_bottom() { return impl_->go_bottom(); }
Status Table::skip(long n) { return impl_->skip(n); }

Status Table::locate(const Expr& cond, bool from_top, const Expr* while_cond) {
    auto& m = *impl_;
    if (auto s = m.commit(); !s) return s;
    m.loc_cond = cond;
    m.loc_has_while = while_cond != nullptr && !while_cond->empty();
    m.loc_while = m.loc_has_while ? *while_cond : Expr();
    if (from_top)
        if (auto s = m.go_top(); !s) return s;
    return m.scan_locate(true);
}

Status Table::continue_locate() {
    auto& m = *impl_;
    if (auto s = m.commit(); !s) return s;
    return m.scan_locate(false);
}

Status Table::scan(const Expr& for_cond, const std::function<Status(Table&)>& body, const Expr* while_cond, bool rest) {
    auto& m = *impl_;
    bool has_while = while_cond && !while_cond->empty();
    if (!rest && !has_while)
        if (auto s = m.go_top(); !s) return s;
    while (!m.at_eof) {
        if (has_while) {
            auto w = while_cond->test(m);
            if (!w) return w.error();
            if (!*w) break;
        }
        bool hit = true;
        if (!for_cond.empty()) {
            auto t = for_cond.test(m);
            if (!t) return t.error();
            hit = *t;
        }
        if (hit)
            if (auto s = body(*this); !s) return s;
        if (m.at_eof) break;
        if (auto s = m.skip(1); !s) return s;
    }
    return m.commit();
}

Status Table::set_filter(std::string_view expr) {
    auto& m = *impl_;
    if (auto s = m.commit(); !s) return s;
    std::string_view t = expr;
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    if (t.empty()) {
        m.filter = Expr();
        m.filter_text.clear();
        return {};
    }
    auto e = Expr::compile(expr);
    if (!e) return e.error();
    m.filter = std::move(*e);
    m.filter_text = std::string(expr);
    return {};
}

const std::string& Table::filter_text() const { return impl_->filter_text; }

Status Table::seek(const Value& key) {
    auto& m = *impl_;
    if (auto s = m.commit(); !s) return s;
    m.found = false;
    if (m.order < 0) return base::make_error(err::no_order, "the table has no index order set");
    if (auto s = m.ensure_indexed(); !s) return s;
    auto& tag = m.tags[static_cast<size_t>(m.order)];
    const TagInfo& info = tag.index->info();
    Kind want = info.key_kind;
    Kind have = key.kind();
    bool comparable = have == want || (want == Kind::Date && have == Kind::DateTime) ||
                      (want == Kind::DateTime && have == Kind::Date) || (want == Kind::Text && have == Kind::Blob);
    if (!key.is_null() && !comparable) return base::make_error(err::data_type_mismatch, "data type mismatch in the seek key");
    bool partial = key.is_text() && !m.settings().exact;
    // Without exact comparison a shorter text is looked up as a prefix (after a null mark).
    std::string k = tag.index->make_seek_key(key, partial);
    auto [rn, match] = m.cursor->seek(k, partial);
    auto key_matches = [&]() -> Result<bool> {
        if (!tag.key_error.ok()) return true;  // a key not computed here: the index's word
        auto rk = m.tag_key(static_cast<size_t>(m.order));
        if (!rk) return rk.error();
        if (!*rk) return false;
        return partial ? (*rk)->compare(0, k.size(), k) == 0 : **rk == k;
    };
    bool first = true, retried = false;
    while (rn) {
        if (m.past_rows(rn)) {
            rn = m.cursor->next();  // the next entry's row is checked against the key below
            first = false;
            continue;
        }
        if (auto s = m.set_position(rn); !s) return s;
        m.cursor_synced = true;
        if (match) {
            auto km = key_matches();
            if (!km) return km.error();
            if (first && !*km) {
                // The entry found holds the key and its row does not: another user changed the
                // row meanwhile (shared use: sought once more), else the tag does not match.
                if (!m.exclusive && !retried) {
                    retried = true;
                    std::tie(rn, match) = m.cursor->seek(k, partial);
                    continue;
                }
                return base::make_error(err::index_tag_corrupt,
                                        fmt::format("index tag {} does not match row {} of the table", info.name, rn));
            }
            match = *km;
        }
        first = false;
        auto v = m.visible();
        if (!v) return v.error();
        if (*v) break;
        rn = m.cursor->next();
    }
    if (!rn)
        if (auto s = m.cursor->status(); !s) return s;
    if (rn && match) {
        m.found = true;
    } else if (!(rn && m.settings().near)) {
        m.set_eof();
    }
    m.notify();
    return {};
}

}  // namespace tables
