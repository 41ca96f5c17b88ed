// The band engine: walks the driving alias (and its child rows), evaluates the bands and
// paginates them into pages of drawing items.
#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include "base/codepage.h"
#include "base/text.h"
#include "platform/report.h"

namespace platform::report {
namespace {

using tables::Expr;
using tables::Table;
using tables::Value;

// Tolerance in millimetres for comparing positions. Heights are summed as doubles, and without it
// a band that fits exactly could go to a new page because of a rounding error.
constexpr double eps = 1e-6;

// Expressions of a layout see the workspace, with the driving table as the default one.
class Scope : public tables::EvalContext {
public:
    // An empty alias gives `dflt`, whatever table is current in the workspace. Runner keeps two of
    // these: one on the driving table for the layout's expressions, one on the child table for its
    // index key.
    Scope(tables::Workspace& ws, Table* dflt) : ws_(ws), dflt_(dflt) {}
    const tables::Settings& settings() const override { return ws_.settings(); }
    Table* table(std::string_view alias) override { return alias.empty() && dflt_ ? dflt_ : ws_.table(alias); }
    std::optional<Value> variable(std::string_view name) override { return ws_.variable(name); }

private:
    tables::Workspace& ws_;
    Table* dflt_;
};

// A band evaluated for the current row: items relative to the band's top-left corner.
struct Placed {
    std::vector<Item> items;
    double height = 0;
};

// A line may be declared upwards, with y2 above y1, so the smaller y is its top; the other items
// start at y.
double item_top(const Item& it) {
    return std::visit(
        [](const auto& i) {
            if constexpr (std::is_same_v<std::decay_t<decltype(i)>, LineItem>) return std::min(i.y1, i.y2);
            else return i.y;
        },
        it);
}
double item_bottom(const Item& it) {
    return std::visit(
        [](const auto& i) {
            if constexpr (std::is_same_v<std::decay_t<decltype(i)>, LineItem>) return std::max(i.y1, i.y2);
            else return i.y + i.h;
        },
        it);
}
void shift_item(Item& it, double dx, double dy) {
    std::visit(
        [&](auto& i) {
            if constexpr (std::is_same_v<std::decay_t<decltype(i)>, LineItem>) {
                i.x1 += dx;
                i.x2 += dx;
                i.y1 += dy;
                i.y2 += dy;
            } else {
                i.x += dx;
                i.y += dy;
            }
        },
        it);
}

// Splits a band at `cut` (band-relative): what ends above it stays, the rest moves to a tail
// whose top is the cut. Texts split between lines, boxes and vertical lines in two pieces;
// other items that cross the cut move whole, or stay whole when `force` (at the top of a page).
std::pair<Placed, Placed> split(Placed p, double cut, bool force) {
    // The head takes the full height up to the cut even when its items end higher. A band of 22 mm
    // cut at 11 leaves a tail of 11 mm, which may still grow below.
    Placed head, tail;
    head.height = cut;
    tail.height = std::max(0.0, p.height - cut);
    for (auto& it : p.items) {
        double top = item_top(it), bottom = item_bottom(it);
        if (bottom <= cut + eps) {
            head.items.push_back(std::move(it));
            continue;
        }
        if (top >= cut - eps) {
            shift_item(it, 0, -cut);
            tail.items.push_back(std::move(it));
            continue;
        }
        if (auto* t = std::get_if<TextItem>(&it); t && t->line_height > 0 && t->lines.size() > 1) {
            // Counts the whole lines above the cut. With y 2, line height 4, five lines and a cut
            // at 11, lines end at 6, 10 and 14, so two stay. The rest would start at 10 - 11 = -1,
            // is raised to 0, and takes 3 * 4 = 12 mm.
            size_t keep = 0;
            while (keep < t->lines.size() && t->y + (keep + 1) * t->line_height <= cut + eps) ++keep;
            // At the top of a page at least one line stays, even if it passes the cut; otherwise
            // the same text would move from page to page without end.
            if (keep == 0 && force) keep = 1;
            if (keep > 0) {
                TextItem h = *t;
                h.lines.assign(t->lines.begin(), t->lines.begin() + static_cast<long>(keep));
                h.h = std::min(t->h, keep * t->line_height);
                head.items.emplace_back(std::move(h));
            }
            if (keep < t->lines.size()) {
                TextItem r = *t;
                r.lines.assign(t->lines.begin() + static_cast<long>(keep), t->lines.end());
                r.y = std::max(0.0, t->y + keep * t->line_height - cut);
                r.h = r.lines.size() * t->line_height;
                tail.items.emplace_back(std::move(r));
            }
            continue;
        }
        // Both pieces keep pen, border and fill. A box at y 2 with height 20, cut at 11, becomes 9
        // mm in the head and 11 mm from the top of the tail.
        if (auto* b = std::get_if<BoxItem>(&it)) {
            BoxItem h = *b, r = *b;
            h.h = cut - b->y;
            r.y = 0;
            r.h = b->y + b->h - cut;
            head.items.emplace_back(h);
            tail.items.emplace_back(r);
            continue;
        }
        // Only an exactly vertical line can be cut without changing its slope. Both pieces run
        // downwards, whichever way the line was declared.
        if (auto* l = std::get_if<LineItem>(&it); l && l->x1 == l->x2) {
            LineItem h = *l, r = *l;
            h.y1 = top;
            h.y2 = cut;
            r.y1 = 0;
            r.y2 = bottom - cut;
            head.items.emplace_back(h);
            tail.items.emplace_back(r);
            continue;
        }
        if (force) {
            head.items.push_back(std::move(it));
        } else {
            // Shifted by its own top and not by the cut: it starts above the cut, so shifting by
            // the cut would give it a negative position in the tail.
            shift_item(it, 0, -top);  // to the tail's top
            tail.items.push_back(std::move(it));
        }
    }
    // Items moved whole or text lines pushed down can reach below the height computed from the
    // cut. In the example above the text needs 12 mm where the cut left 11, so the tail becomes
    // 12.
    for (auto& it : tail.items) tail.height = std::max(tail.height, item_bottom(it));
    return {std::move(head), std::move(tail)};
}

// One pass of a layout over the workspace. go() walks the driving rows and hands bands to
// band_list, which evaluates each with build() and gives it to place(); place() finds room, opens
// pages with new_page() and draws with emit(). These share the page cursor, the variables and the
// open groups, so the order of calls matters. An error is passed up at once and ends the run. The
// layout, workspace, options and metrics are held by reference and must outlive the object.
class Runner {
public:
    Runner(const Layout& l, tables::Workspace& ws, const RunOptions& opt, TextMetrics& m, int page_total)
        : L_(l), ws_(ws), opt_(opt), m_(m), page_total_(page_total) {}

    Result<Document> go();

private:
    base::Error fail(int line, const base::Error& e) const {
        return base::make_error(e.code, "raportul " + L_.name + ", linia " + std::to_string(line) + ": " + e.message);
    }
    base::Error fail(const Variable& v, int code, const std::string& message) const {
        return base::make_error(code, "raportul " + L_.name + ", variabila " + v.name + ": " + message);
    }
    // Whether an object or a band of layout line `line` is printed for the current row.
    Result<bool> holds(const Expr& when, int line) {
        if (when.empty()) return true;
        auto t = when.test(*scope_);
        if (!t) return fail(line, t.error());
        return *t;
    }
    Result<Value> child_key();

    Result<Placed> build(const Band& b);
    Status band_list(const std::vector<Band>& bands, bool detail = false);
    Status rows_band(const Band& b);
    Status place(Placed p, bool newpage_before, bool newpage_after, bool detail);
    void emit(const Placed& p, double x_off, double top);
    Status new_page();
    Status end_page();
    Status pending_break();

    Status reset_vars(Variable::Reset kind, int group = -1);
    Status update_vars();
    Result<bool> row_passes(bool& stop);
    Result<std::vector<Value>> group_keys();
    Status group_headers(size_t from);
    Status group_footers(size_t from);
    Status details();

    const Layout& L_;
    tables::Workspace& ws_;
    const RunOptions& opt_;
    TextMetrics& m_;
    // What _pagetotal shows; 0 in the counting pass.
    int page_total_;
    Table* drive_ = nullptr;
    Table* child_ = nullptr;
    std::optional<Scope> scope_;
    std::optional<Scope> child_scope_;
    // Key expression of the child's active order, compiled in go(); stays empty when the layout
    // has its own `while` for child rows.
    Expr child_key_;

    Document doc_;
    // Points into doc_.pages, so it must be taken again whenever a page is added. Null before the
    // first page and after the last.
    Page* page_ = nullptr;
    int page_no_ = 0;
    // y_ is the next free position, measured from the top of the paper. Rows may use the space
    // from body_top_, below the headings of the current page, to body_bottom_, above the room kept
    // for the footer.
    double y_ = 0, body_top_ = 0, body_bottom_ = 0, footer_height_ = 0;
    // A break after a band is only noted here and carried out when another band comes, so that it
    // leaves no empty page at the end.
    bool break_pending_ = false;
    bool in_footer_ = false;
    bool in_details_ = false;  // the child rows go on: a new page repeats their headings
    // The column the next label goes to. While it is above 0 a row of labels is unfinished and y_
    // still stands at that row's top.
    int col_ = 0;
    double row_top_ = 0, row_height_ = 0;
    std::vector<bool> group_open_;

    // Running state of one variable: n counts the non-null values seen since the last reset, sum
    // adds them up. `value` is what gets published to the workspace.
    struct VarState {
        Value value;
        long n = 0;
        double sum = 0;
    };
    std::vector<VarState> vars_;
};

// Evaluates a band's objects for the current row into items placed relative to the band. The first
// pass gives each object its declared place and notes the texts that outgrew theirs; the second
// pushes down what lies below those texts and stretches boxes and lines. The band's own condition
// is left to the caller, and nothing is drawn on the page here.
Result<Placed> Runner::build(const Band& b) {
    Placed p;
    p.height = b.height;
    auto& sc = *scope_;
    struct Grow {
        size_t item;
        double top, bottom, growth;  // in the band as declared
    };
    std::vector<Grow> growers;   // stretched texts
    std::vector<std::pair<size_t, const Object*>> placed;  // item index, its object
    for (const auto& o : b.objects) {
        auto shown = holds(o.when, o.source_line);
        if (!shown) return shown.error();
        if (!*shown) continue;
        switch (o.kind) {
            case ObjectKind::Text:
            case ObjectKind::Field: {
                TextItem t;
                t.x = o.x;
                t.y = o.y;
                t.w = o.w;
                t.h = o.h;
                t.font = o.font;
                t.color = o.color;
                t.align = o.align;
                t.line_height = m_.line_height(o.font);
                std::string text;
                bool single = false;
                if (o.kind == ObjectKind::Text) {
                    text = o.value;
                } else {
                    auto v = o.expr.eval(sc);
                    if (!v) return fail(o.source_line, v.error());
                    text = format_value(*v, o.format, L_, ws_.settings(), o.blankzero);
                    auto k = v->kind();
                    single = k == tables::Kind::Number || k == tables::Kind::Date || k == tables::Kind::DateTime ||
                             k == tables::Kind::Logical;
                    // Only single values (numbers, dates, logicals) come here; other texts are
                    // wrapped to the width instead.
                    if (single && !text.empty() && m_.width(o.font, text) > o.w + eps) {
                        if (k == tables::Kind::Number) {
                            // too wide for its column: asterisks, never a cut number
                            double star = std::max(m_.width(o.font, "*"), 0.01);
                            // A column of 20 mm with 3 mm asterisks gets floor(6.67) = 6 of them,
                            // and at least one in a very narrow column. The lower limit of 0.01
                            // above prevents a division by zero.
                            text.assign(static_cast<size_t>(std::max(1.0, std::floor(o.w / star))), '*');
                        } else {
                            t.clip = true;
                        }
                    }
                }
                if (single) {
                    t.lines.push_back(text);
                } else {  // wrapped lines fit the width
                    t.lines = wrap_text(text, o.w, o.font, m_);
                }
                double natural = t.lines.size() * t.line_height;
                if (o.stretch) {
                    t.h = std::max(o.h, natural);
                    // The index is taken before the item is added, so it is the place the text
                    // will have in p.items. The positions are the declared ones, because the
                    // second pass compares them with other declared positions.
                    if (t.h > o.h + eps) growers.push_back({p.items.size(), o.y, o.y + o.h, t.h - o.h});
                } else {
                    // Without stretch, lines that do not fit are dropped: 10 mm with a line height
                    // of 4 holds 2 lines. One line stays even if the object is lower than that.
                    size_t fit = static_cast<size_t>(std::max(1.0, std::floor((o.h + eps) / t.line_height)));
                    if (t.lines.size() > fit) t.lines.resize(fit);
                    natural = t.lines.size() * t.line_height;
                    // Two lines of 4 mm centred in 10 mm move down by 1; the height below then
                    // becomes 9, so the item still ends at the declared bottom.
                    if (o.valign == VAlign::Middle) t.y += std::max(0.0, (o.h - natural) / 2);
                    if (o.valign == VAlign::Bottom) t.y += std::max(0.0, o.h - natural);
                    t.h = std::max(0.0, o.h - (t.y - o.y));
                }
                placed.emplace_back(p.items.size(), &o);
                p.items.emplace_back(std::move(t));
                break;
            }
            case ObjectKind::Line: {
                LineItem l{o.x, o.y, o.x + o.w, o.y + o.h, o.pen, o.color};
                placed.emplace_back(p.items.size(), &o);
                p.items.emplace_back(l);
                break;
            }
            case ObjectKind::Box: {
                BoxItem bx{o.x, o.y, o.w, o.h, o.pen, o.color, o.fill};
                placed.emplace_back(p.items.size(), &o);
                p.items.emplace_back(bx);
                break;
            }
            case ObjectKind::Image: {
                ImageItem im{o.x, o.y, o.w, o.h, o.picture, o.scale};
                if (!o.expr.empty()) {
                    auto v = o.expr.eval(sc);
                    if (!v) return fail(o.source_line, v.error());
                    // An empty result prints no picture: this leaves the switch before any item is
                    // added.
                    if (v->as_text().empty()) break;
                    im.data = std::make_shared<const std::string>(v->as_text());
                }
                placed.emplace_back(p.items.size(), &o);
                p.items.emplace_back(std::move(im));
                break;
            }
        }
    }
    if (growers.empty()) return p;
    // Objects below a stretched text move down by its growth (and by the moves above it).
    std::vector<double> shift(p.items.size(), 0.0);
    // From top to bottom, so that the total push of each text above is known when a lower one asks
    // for it. The items keep their drawing order, since growers refer to them by index.
    std::sort(growers.begin(), growers.end(), [](const Grow& a, const Grow& b) { return a.top < b.top; });
    std::vector<double> pushed(growers.size(), 0.0);  // shift + growth of each grower
    for (size_t gi = 0; gi < growers.size(); ++gi) {
        double s = 0;
        // Takes the largest push among the texts that end above this one, not their sum, so texts
        // side by side do not add up. If A (0 to 5) grows by 8 and B (6 to 11) by 4, B moves by 8
        // and pushes what is below it by 12.
        for (size_t gj = 0; gj < gi; ++gj)
            if (growers[gj].bottom <= growers[gi].top + eps) s = std::max(s, pushed[gj]);
        shift[growers[gi].item] = s;
        pushed[gi] = s + growers[gi].growth;
    }
    double extra = 0;
    for (double v : pushed) extra = std::max(extra, v);
    for (auto [idx, o] : placed) {
        bool is_grower = std::any_of(growers.begin(), growers.end(), [&](const Grow& g) { return g.item == idx; });
        if (!is_grower) {
            // Uses the declared top, and the smaller y for a line drawn upwards. An object that
            // starts beside a grown text, above its declared bottom, is not moved by it.
            double top = std::min(o->y, o->y + o->h);
            double s = 0;
            for (size_t gj = 0; gj < growers.size(); ++gj)
                if (growers[gj].bottom <= top + eps) s = std::max(s, pushed[gj]);
            shift[idx] = s;
        }
        shift_item(p.items[idx], 0, shift[idx]);
        if (o->stretch && !is_grower) {
            // In the example above the band gains 12: a stretching box at its top grows by 12, one
            // below A that was moved by 8 grows by 4.
            double grow = std::max(0.0, extra - shift[idx]);  // keeps its distance to the band's bottom
            if (auto* bx = std::get_if<BoxItem>(&p.items[idx])) bx->h += grow;
            // Lengthens a vertical line at its lower end, whichever end that is; sloping and
            // horizontal lines keep their shape.
            if (auto* l = std::get_if<LineItem>(&p.items[idx]); l && l->x1 == l->x2) (l->y2 >= l->y1 ? l->y2 : l->y1) += grow;
        }
    }
    p.height = b.height + extra;
    return p;
}

// Copies the items to the current page, which must be open. The left margin is added here, so
// x_off counts from the margin while `top` counts from the edge of the paper.
void Runner::emit(const Placed& p, double x_off, double top) {
    for (const auto& it : p.items) {
        Item c = it;
        shift_item(c, L_.margin_left + x_off, top);
        page_->items.push_back(std::move(c));
    }
}

// Prints the footer in the room kept for it. It bypasses place(), as a footer must not open a page
// itself. The room is the sum of all footer bands, including those whose condition fails, so it is
// the same on every page.
Status Runner::end_page() {
    if (!page_) return {};
    if (!L_.page_footer.empty()) {
        double saved = y_;
        y_ = L_.page_height - L_.margin_bottom - footer_height_;
        for (const auto& b : L_.page_footer) {
            auto shown = holds(b.when, b.source_line);
            if (!shown) return shown.error();
            if (!*shown) continue;
            auto p = build(b);
            if (!p) return p.error();
            emit(*p, 0, y_);
            y_ += b.height;
        }
        y_ = saved;
    }
    return {};
}

Status Runner::new_page() {
    // The old page's footer comes first, while _pageno and the variables reset per page still hold
    // that page's values.
    if (auto s = end_page(); !s) return s;
    // go() has already reset the page variables before the first page.
    if (page_) {
        if (auto s = reset_vars(Variable::Reset::Page); !s) return s;
    }
    doc_.pages.push_back(Page{L_.page_width, L_.page_height, {}});
    // Adding a page may move the vector's storage, so the old pointer cannot be kept.
    page_ = &doc_.pages.back();
    ++page_no_;
    // Set before the header bands are built, so they can print the number of their own page.
    ws_.set_variable("_pageno", Value(page_no_));
    y_ = L_.margin_top;
    col_ = 0;
    break_pending_ = false;
    for (const auto& b : L_.page_header) {
        auto shown = holds(b.when, b.source_line);
        if (!shown) return shown.error();
        if (!*shown) continue;
        auto p = build(b);
        if (!p) return p.error();
        emit(*p, 0, y_);
        y_ += p->height;
    }
    body_top_ = y_;
    // headers of the open groups that repeat on every page
    for (size_t g = 0; g < L_.groups.size(); ++g) {
        if (!L_.groups[g].repeat || !group_open_[g]) continue;
        for (const auto& b : L_.groups[g].header) {
            auto shown = holds(b.when, b.source_line);
            if (!shown) return shown.error();
            if (!*shown) continue;
            auto p = build(b);
            if (!p) return p.error();
            // Forgoes the remaining header bands of this group only; an inner group's header is
            // still tried.
            if (y_ + p->height > body_bottom_ + eps) break;  // no room: the page belongs to the rows
            emit(*p, 0, y_);
            y_ += p->height;
        }
    }
    if (in_details_) {
        for (const auto& b : L_.detail_header) {
            auto shown = holds(b.when, b.source_line);
            if (!shown) return shown.error();
            if (!*shown) continue;
            auto p = build(b);
            if (!p) return p.error();
            if (y_ + p->height > body_bottom_ + eps) break;
            emit(*p, 0, y_);
            y_ += p->height;
        }
    }
    // The top of the body lies below the repeated headings. place() compares y_ with it to tell a
    // page that holds no rows yet, and without this it would take the headings for rows and break
    // again.
    body_top_ = y_;
    return {};
}

Status Runner::pending_break() {
    if (break_pending_) {
        break_pending_ = false;
        return new_page();
    }
    return {};
}

// Puts a built band at the cursor, breaking the page as needed. Labels go whole into columns.
// Other bands stay whole if a page can hold them, and are split over pages if not. Takes the band
// by value because the loop replaces it with what is left of it.
Status Runner::place(Placed p, bool newpage_before, bool newpage_after, bool detail) {
    if (auto s = pending_break(); !s) return s;
    if (detail && L_.columns > 1) {
        // labels: across the columns, then down
        if (col_ == 0) {
            row_top_ = y_;
            row_height_ = 0;
        }
        // The second test stops a label higher than the body from opening page after page: at the
        // top of the body it is printed there anyway. new_page() also sets col_ to 0, so the label
        // starts a new row.
        if (row_top_ + p.height > body_bottom_ + eps && row_top_ > body_top_ + eps) {
            if (auto s = new_page(); !s) return s;
            row_top_ = y_;
            row_height_ = 0;
        }
        // With columns of 60 mm and a gap of 5, the third label (col_ 2) starts 130 mm from the
        // left margin.
        emit(p, col_ * (L_.column_width + L_.column_gap), row_top_);
        row_height_ = std::max(row_height_, p.height);
        // y_ moves on only when the row is full, by the height of its highest label.
        if (++col_ == L_.columns) {
            col_ = 0;
            y_ = row_top_ + row_height_;
        }
        if (newpage_after) break_pending_ = true;
        return {};
    }
    if (col_ > 0) {  // a band after labels starts below their last row
        col_ = 0;
        y_ = row_top_ + row_height_;
    }
    // At the top of the body the break is already there; another would leave an empty page.
    if (newpage_before && y_ > body_top_ + eps) {
        if (auto s = new_page(); !s) return s;
    }
    // Room for rows on a page with the present headings. With a body from 10 to 270, fresh is 260.
    // At y 250 a band of 30 does not fit in the 20 left and moves whole to the next page; one of
    // 300 is split into 20, 260 and 20.
    const double fresh = body_bottom_ - body_top_;
    while (true) {
        double avail = body_bottom_ - y_;
        if (p.height <= avail + eps) {
            emit(p, 0, y_);
            y_ += p.height;
            break;
        }
        bool at_top = y_ <= body_top_ + eps;
        if (!at_top && p.height <= fresh + eps) {
            if (auto s = new_page(); !s) return s;
            continue;
        }
        // No room is left to split into. Lower down the page a new one helps; at its top the band
        // is printed over the edge, since another page would be no better and the loop would not
        // end.
        if (avail <= eps) {
            if (at_top) {  // a page without room for rows: nothing can go anywhere better
                emit(p, 0, y_);
                y_ += p.height;
                break;
            }
            if (auto s = new_page(); !s) return s;
            continue;
        }
        // split() gets a copy: p must stay whole for the case below, where the split is thrown
        // away and tried again on a new page. At the top of a page the split is forced, so the
        // band makes progress.
        auto [head, tail] = split(p, avail, at_top);
        if (head.items.empty() && !at_top) {  // nothing of it fits here: split it on a fresh page
            if (auto s = new_page(); !s) return s;
            continue;
        }
        emit(head, 0, y_);
        if (auto s = new_page(); !s) return s;
        p = std::move(tail);
        // Only blank height was left over, so it takes no space on the new page.
        if (p.items.empty()) break;
    }
    if (newpage_after) break_pending_ = true;
    return {};
}

Status Runner::band_list(const std::vector<Band>& bands, bool detail) {
    for (const auto& b : bands) {
        if (!b.rows_alias.empty()) {
            // The band's condition is tested for each row of its alias there, not once here.
            if (auto s = rows_band(b); !s) return s;
            continue;
        }
        auto shown = holds(b.when, b.source_line);
        if (!shown) return shown.error();
        if (!*shown) continue;
        auto p = build(b);
        if (!p) return p.error();
        if (auto s = place(std::move(*p), b.newpage_before, b.newpage_after, detail); !s) return s;
    }
    return {};
}

// A band printed once per row of its alias, from the top; the alias stands on its row again after.
Status Runner::rows_band(const Band& b) {
    Table* t = ws_.table(b.rows_alias);
    if (!t)
        return base::make_error(tables::err::alias_not_found, "raportul " + L_.name + ", linia " +
                                                                  std::to_string(b.source_line) + ": aliasul " +
                                                                  b.rows_alias + " nu este deschis");
    // The position is kept before the walk. The loop leaves with break and not return on an error,
    // so that the table is put back in that case too.
    const uint32_t at = t->recno();
    const bool was_eof = t->eof();
    Status result = t->go_top();
    while (result && !t->eof()) {
        auto shown = holds(b.when, b.source_line);
        if (!shown) {
            result = shown.error();
            break;
        }
        if (*shown) {
            auto p = build(b);
            if (!p) {
                result = p.error();
                break;
            }
            if (auto s = place(std::move(*p), b.newpage_before, b.newpage_after, false); !s) {
                result = s;
                break;
            }
        }
        result = t->skip(1);
    }
    // A table at its end has no row to go back to, so the end is reached by stepping past the last
    // row, unless go_bottom already ended there. Failures here are ignored; the result is that of
    // the walk.
    if (was_eof) {
        (void)t->go_bottom();
        if (!t->eof()) (void)t->skip(1);
    } else {
        (void)t->go(at);
    }
    return result;
}

// Resets the variables of one kind, and for groups only those of the given group. `initial` is
// evaluated on the row the tables stand on now, and the new value is published at once, so later
// variables can use it.
Status Runner::reset_vars(Variable::Reset kind, int group) {
    for (size_t i = 0; i < L_.variables.size(); ++i) {
        const auto& v = L_.variables[i];
        if (v.reset != kind || (kind == Variable::Reset::Group && v.reset_group != group)) continue;
        auto& st = vars_[i];
        st.n = 0;
        st.sum = 0;
        if (!v.initial.empty()) {
            auto r = v.initial.eval(*scope_);
            if (!r) return fail(v, r.code(), r.error().message);
            st.value = *r;
        } else if (v.calc == VarCalc::None || v.calc == VarCalc::Min || v.calc == VarCalc::Max) {
            st.value = Value();
        } else {
            st.value = Value(0);
        }
        // A sum goes on from its initial value: 100, then a row with 5, gives 105. An average
        // keeps sum at 0, so its initial value shows only until the first number.
        if (v.calc == VarCalc::Sum && st.value.is_number()) st.sum = st.value.as_number();
        ws_.set_variable(v.name, st.value);
    }
    return {};
}

// Takes the current row into each variable, in layout order, so an expression sees the new values
// of the variables above it. Called before the detail bands are built, so a running total includes
// the row being printed.
Status Runner::update_vars() {
    for (size_t i = 0; i < L_.variables.size(); ++i) {
        const auto& v = L_.variables[i];
        auto& st = vars_[i];
        // Counts every row taken; the expression is not evaluated, so null values count too.
        if (v.calc == VarCalc::Count) {
            st.value = Value(st.value.as_number() + 1);
            ws_.set_variable(v.name, st.value);
            continue;
        }
        auto r = v.expr.eval(*scope_);
        if (!r) return fail(v, r.code(), r.error().message);
        const Value& x = *r;
        switch (v.calc) {
            case VarCalc::None: st.value = x; break;
            case VarCalc::Sum:
            case VarCalc::Average:
                // Nulls change neither sum nor n: 10, null, 20 averages to 30 / 2 = 15.
                if (x.is_null()) break;
                if (!x.is_number()) return fail(v, tables::err::data_type_mismatch, "valoarea nu este numerica");
                st.sum += x.as_number();
                ++st.n;
                st.value = Value(v.calc == VarCalc::Sum ? st.sum : st.sum / static_cast<double>(st.n));
                break;
            case VarCalc::Min:
            case VarCalc::Max: {
                if (x.is_null()) break;
                // Without an initial value the first non-null one is taken as it is, since there
                // is nothing to compare it with. With one, the first value must already beat it.
                if (st.n++ == 0 && v.initial.empty()) {
                    st.value = x;
                    break;
                }
                int c = tables::compare_values(x, st.value);
                if ((v.calc == VarCalc::Min && c < 0) || (v.calc == VarCalc::Max && c > 0)) st.value = x;
                break;
            }
            case VarCalc::Count: break;
        }
        ws_.set_variable(v.name, st.value);
    }
    return {};
}

Result<std::vector<Value>> Runner::group_keys() {
    std::vector<Value> keys;
    for (const auto& g : L_.groups) {
        auto v = g.expr.eval(*scope_);
        if (!v) return base::make_error(v.code(), "raportul " + L_.name + ", grupul " + g.expr.text() + ": " + v.error().message);
        keys.push_back(std::move(*v));
    }
    return keys;
}

// Opens the groups from level `from` inwards. Each group's variables are reset before its header
// is built, so the header does not show totals of the group before.
Status Runner::group_headers(size_t from) {
    for (size_t g = from; g < L_.groups.size(); ++g) {
        if (auto s = reset_vars(Variable::Reset::Group, static_cast<int>(g)); !s) return s;
        group_open_[g] = false;  // not repeated while its own header is being placed
        if (auto s = band_list(L_.groups[g].header); !s) return s;
        group_open_[g] = true;
    }
    return {};
}

Status Runner::group_footers(size_t from) {
    // Innermost first, the reverse of the headers: with three groups and `from` 1, it closes 2 and
    // then 1. A group is marked closed before its footer, so a page opened for the footer does not
    // repeat its header.
    for (size_t g = L_.groups.size(); g-- > from;) {
        group_open_[g] = false;
        if (auto s = band_list(L_.groups[g].footer); !s) return s;
    }
    return {};
}

// The child key of the current child row: the rows of one parent row share it.
Result<Value> Runner::child_key() {
    // Evaluated with the child as the default table, because an index key names its fields without
    // an alias.
    auto k = child_key_.eval(*child_scope_);
    if (!k) return base::make_error(k.code(), "raportul " + L_.name + ": cheia aliasului " + L_.detail_alias + ": " + k.error().message);
    return k;
}

// Prints the detail bands of the current driving row: once for the row itself, or once for each
// child row from where the child table stands. It does not look for the first child row; the
// relation must have put the table there, and a child at its end means no rows.
Status Runner::details() {
    if (!child_) {
        if (auto s = update_vars(); !s) return s;
        return band_list(L_.detail, true);
    }
    if (child_->eof()) return {};
    bool headed = false;
    Value key0;
    // The first row's key marks the family. The loop below ends at the first row with another key,
    // so the rows of one parent must be adjacent in the child's order.
    if (L_.detail_while.empty()) {
        auto k = child_key();
        if (!k) return k.error();
        key0 = std::move(*k);
    }
    while (!child_->eof()) {
        if (L_.detail_while.empty()) {
            auto k = child_key();
            if (!k) return k.error();
            if (tables::compare_values(*k, key0) != 0) break;
        } else {
            // Tested with the driving table as the default, so the child's fields need their alias
            // here.
            auto t = L_.detail_while.test(*scope_);
            if (!t) return base::make_error(t.code(), "raportul " + L_.name + ": while: " + t.error().message);
            if (!*t) break;
        }
        if (!headed) {
            // the column headings above the rows, repeated on each page the rows go on to
            headed = true;
            if (auto s = band_list(L_.detail_header); !s) return s;
            // Set after the headings are placed: if they open a new page themselves, new_page()
            // must not print them as well.
            in_details_ = true;
        }
        if (auto s = update_vars(); !s) return s;
        if (auto s = band_list(L_.detail, true); !s) {
            in_details_ = false;
            return s;
        }
        if (auto s = child_->skip(1); !s) {
            in_details_ = false;
            return s;
        }
    }
    in_details_ = false;
    return {};
}

// Runs the whole report: finds the tables, sets up room and variables, prints the title, walks the
// rows in scope with their groups, then the last footers, the summary and the last page footer.
// The driving table is moved and left where the walk ended; run() puts it back.
Result<Document> Runner::go() {
    doc_.name = L_.name;
    drive_ = L_.alias.empty() ? ws_.current() : ws_.table(L_.alias);
    if (!drive_)
        return base::make_error(tables::err::alias_not_found,
                                "raportul " + L_.name + ": aliasul " + (L_.alias.empty() ? std::string("curent") : L_.alias) +
                                    " nu este deschis");
    scope_.emplace(ws_, drive_);
    // A detail alias that names the driving table counts as none, and child_ stays null: the
    // driving rows are then the detail rows.
    if (!L_.detail_alias.empty() && !base::iequal(L_.detail_alias, drive_->alias())) {
        child_ = ws_.table(L_.detail_alias);
        if (!child_)
            return base::make_error(tables::err::alias_not_found,
                                    "raportul " + L_.name + ": aliasul " + L_.detail_alias + " nu este deschis");
        child_scope_.emplace(ws_, child_);
        if (L_.detail_while.empty()) {
            // the child's rows of one parent row: those after the relation's row with its key
            std::string tag = child_->order();
            // Key text of the tag the child is ordered by. Without an active order there is no key
            // to tell where one parent's rows end.
            std::string key_text;
            for (const auto& t : child_->tags())
                if (base::iequal(t.name, tag)) key_text = t.key_text;
            if (tag.empty() || key_text.empty())
                return base::make_error(tables::err::index_not_found,
                                        "raportul " + L_.name + ": aliasul " + L_.detail_alias +
                                            " nu are o ordine care sa-l lege de " + drive_->alias());
            auto e = Expr::compile(key_text);
            if (!e) return e.error();
            child_key_ = std::move(*e);
        }
    }
    // The room for the footer must be known before the first page opens, as new_page() and place()
    // measure against body_bottom_.
    for (const auto& b : L_.page_footer) footer_height_ += b.height;
    body_bottom_ = L_.page_height - L_.margin_bottom - footer_height_;
    group_open_.assign(L_.groups.size(), false);
    vars_.assign(L_.variables.size(), {});
    ws_.set_variable("_pagetotal", Value(page_total_));

    // Before the first page, so that its header and the title find the variables set. Group
    // variables are reset later, in group_headers().
    if (auto s = reset_vars(Variable::Reset::Report); !s) return s.error();
    if (auto s = reset_vars(Variable::Reset::Page); !s) return s.error();
    if (auto s = new_page(); !s) return s.error();
    if (auto s = band_list(L_.title); !s) return s.error();

    // the rows in scope
    using Scope_ = RunOptions::Scope;
    Status pos;
    // REST and NEXT start from the row the table stands on, so they do not move it.
    if (opt_.scope == Scope_::All) pos = drive_->go_top();
    else if (opt_.scope == Scope_::Record) pos = drive_->go(static_cast<uint32_t>(std::max(0L, opt_.count)));
    if (!pos) return pos.error();
    long visited = 0;
    bool any = false;
    uint32_t last = 0;
    std::vector<Value> prev;
    while (!drive_->eof()) {
        // NEXT counts the rows visited, not those printed: NEXT 5 with two rows that pass the FOR
        // condition prints two.
        if (opt_.scope == Scope_::Next && visited >= opt_.count) break;
        if (opt_.scope == Scope_::Record && visited >= 1) break;
        ++visited;
        if (!opt_.while_cond.empty()) {
            auto t = opt_.while_cond.test(*scope_);
            if (!t) return t.error();
            // A failed WHILE ends the walk; a failed FOR below only passes over the row.
            if (!*t) break;
        }
        bool take = true;
        if (!opt_.for_cond.empty()) {
            auto t = opt_.for_cond.test(*scope_);
            if (!t) return t.error();
            take = *t;
        }
        if (take) {
            auto keys = group_keys();
            if (!keys) return keys.error();
            if (!any) {
                if (auto s = group_headers(0); !s) return s.error();
            } else {
                // Finds the outermost group whose value changed; all groups inside it end with it.
                // Going from (A, 1) to (B, 1) gives level 0, so the second group restarts although
                // its value is the same. A change of the value's kind counts too.
                size_t changed = L_.groups.size();
                for (size_t g = 0; g < L_.groups.size(); ++g)
                    if (tables::compare_values((*keys)[g], prev[g]) != 0 || (*keys)[g].kind() != prev[g].kind()) {
                        changed = g;
                        break;
                    }
                if (changed < L_.groups.size()) {
                    uint32_t here = drive_->recno();
                    // `last` is the last row printed, which need not be the row just before, as
                    // FOR may have passed over some. The table must be back on `here` before the
                    // new headers are built.
                    if (auto s = drive_->go(last); !s) return s.error();  // footers show the group's last row
                    if (auto s = group_footers(changed); !s) return s.error();
                    if (auto s = drive_->go(here); !s) return s.error();
                    bool newpage = false;
                    for (size_t g = changed; g < L_.groups.size(); ++g) newpage = newpage || L_.groups[g].newpage;
                    // A page without rows needs no break. An unfinished row of labels leaves y_ at
                    // its top, so col_ has to be asked as well.
                    if (newpage && (y_ > body_top_ + eps || col_ > 0)) {
                        if (auto s = new_page(); !s) return s.error();
                    }
                    if (auto s = group_headers(changed); !s) return s.error();
                }
            }
            prev = std::move(*keys);
            if (auto s = details(); !s) return s.error();
            any = true;
            last = drive_->recno();
        }
        if (auto s = drive_->skip(1); !s) return s.error();
    }
    // Without a printed row there are no group footers and no file name, but the summary below
    // still comes.
    if (any) {
        if (auto s = drive_->go(last); !s) return s.error();  // footers and summary show the last row
        if (auto s = group_footers(0); !s) return s.error();
        if (!L_.file_name.empty()) {
            auto v = L_.file_name.eval(*scope_);
            if (!v) return base::make_error(v.code(), "raportul " + L_.name + ", filename: " + v.error().message);
            doc_.file_name = std::string(base::rtrim(base::display_utf8(v->as_text())));
        }
    }
    if (auto s = band_list(L_.summary); !s) return s.error();
    break_pending_ = false;  // a break after the last band opens no empty page
    // The other pages got their footer when the next one opened; the last page gets it here.
    if (auto s = end_page(); !s) return s.error();
    page_ = nullptr;
    // The document is moved out, so a Runner serves for a single go().
    return std::move(doc_);
}

// The rows the tables stood on, put back after a run.
class Positions {
public:
    // The driving table is saved first and the child second, the order restore() relies on. A
    // layout without an alias saves the current table, the one go() will drive.
    Positions(tables::Workspace& ws, const Layout& l) {
        remember(l.alias.empty() ? ws.current() : ws.table(l.alias));
        if (!l.detail_alias.empty()) remember(ws.table(l.detail_alias));
    }
    // Also runs when the run ends in an error, and again after an explicit restore().
    ~Positions() { restore(); }
    void restore() {
        // parent first: moving it repositions its related children, which are then put back
        for (auto& [t, rec, eof] : saved_) {
            if (eof) {
                (void)t->go_bottom();
                (void)t->skip(1);
            } else {
                (void)t->go(rec);
            }
        }
    }

private:
    void remember(Table* t) {
        if (t) saved_.emplace_back(t, t->recno(), t->eof());
    }
    std::vector<std::tuple<Table*, uint32_t, bool>> saved_;
};

}  // namespace

// Prints the layout once, or twice when it shows the page total. Two guards undo the side effects
// on every way out, errors included; they are destroyed in reverse order, so the tables go back to
// their rows first and the variables follow.
Result<Document> run(const Layout& layout, tables::Workspace& ws, const RunOptions& opt, TextMetrics& metrics) {
    // report variables and page numbers are workspace variables for the time of the run
    std::vector<std::string> names = {"_pageno", "_pagetotal"};
    for (const auto& v : layout.variables) names.push_back(v.name);
    std::vector<std::pair<std::string, std::optional<Value>>> before;
    // A variable that did not exist is kept as an empty optional, and is cleared afterwards
    // instead of set.
    for (const auto& n : names) before.emplace_back(n, ws.variable(n));
    struct Restore {
        tables::Workspace& ws;
        std::vector<std::pair<std::string, std::optional<Value>>>& before;
        ~Restore() {
            for (auto& [n, v] : before) {
                if (v) ws.set_variable(n, *v);
                else ws.clear_variable(n);
            }
        }
    } restore{ws, before};

    Positions keep(ws, layout);
    int total = 0;
    if (layout.uses_page_total) {
        // The total is known only after paginating, so a first pass with total 0 counts the pages
        // and its document is dropped. Each pass has a Runner of its own, as page numbers,
        // variables and groups must start afresh.
        Runner first(layout, ws, opt, metrics, 0);
        auto d = first.go();
        if (!d) return d.error();
        // The second pass has to start from the same rows; REST and NEXT depend on where the
        // driving table stands.
        keep.restore();
        total = static_cast<int>(d->pages.size());
    }
    Runner r(layout, ws, opt, metrics, total);
    return r.go();
}

// Pages are numbered from 1. The first page the listener refuses ends the hand-over with its
// error, and after_report is then not called; a document without pages still gets that call.
Status run_into(const Document& doc, Listener& listener, const RunOptions& opt) {
    for (size_t i = 0; i < doc.pages.size(); ++i)
        if (auto s = listener.output_page(doc.pages[i], static_cast<int>(i) + 1, -1); !s) return s;
    return listener.after_report(opt.noeject);
}

}  // namespace platform::report
