/*
 * Scales a form's controls with the form. Init records the form's size and walks the widget tree,
 * saving each control's geometry, font and grid measures; stretch later walks the same tree and
 * computes new values from those records and the form's current size. Because it starts from the
 * records and not from the present geometry, rounding does not build up over repeated resizes.
 * Init has to come before stretch, and both walks must descend into the same shapes.
 */
#include "forms/qt/cmstretcher.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>

#include "forms/qt/controls.h"
#include "forms/qt/grd.h"
#include "forms/stretch.h"

namespace forms::qt {

cmstretcher::shape cmstretcher::shape_of(QWidget* w) {
    if (qobject_cast<optg*>(w)) return shape::button_group;
    if (qobject_cast<QTabWidget*>(w)) return shape::page_frame;
    if (qobject_cast<QTableView*>(w)) return shape::grid;
    // Compares the exact class, so a subclass of QWidget, QFrame or QGroupBox counts as a leaf: it
    // is scaled as a whole and its inner widgets are left alone.
    const QMetaObject* m = w->metaObject();
    if (m == &QWidget::staticMetaObject || m == &QFrame::staticMetaObject || m == &QGroupBox::staticMetaObject)
        return shape::container;
    return shape::leaf;
}

std::vector<QWidget*> cmstretcher::controls(QWidget* container) {
    std::vector<QWidget*> out;
    for (QObject* o : container->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // Child windows have their own size, and the "nostretch" property lets a form exempt a
        // control together with everything inside it.
        if (!w || w->isWindow() || w->property("nostretch").toBool()) continue;
        out.push_back(w);
    }
    return out;
}

cmstretcher::saved* cmstretcher::find(QWidget* w) {
    auto it = saved_.find(w);
    // The map is keyed by address, which a later widget may reuse; the entry counts only if its
    // own pointer still yields w.
    if (it == saved_.end() || it->second.self.data() != w) return nullptr;
    return &it->second;
}

void cmstretcher::Init(QWidget* form, bool* error_flag) {
    form_ = form;
    error_flag_ = error_flag;
    if (error_flag_) *error_flag_ = false;
    saved_.clear();
    if (!form) return;
    noriginalheight = form->height();
    noriginalwidth = form->width();
    savecontainer(form);
}

void cmstretcher::saveoriginalsize(QWidget* w) {
    saved s;
    s.self = w;
    // The form gets no geometry record, since its size is the input of the scaling and must not be
    // set by it.
    if (w != form_.data()) s.geometry = w->geometry();
    // Qt reports a point size of -1 for a font set in pixels; such a font is not recorded and so
    // never scaled.
    if (w->font().pointSizeF() > 0) s.font = w->font().pointSizeF();
    if (auto* g = qobject_cast<QTableView*>(w)) {
        s.row_height = g->verticalHeader()->defaultSectionSize();
        for (int c = 0; c < g->horizontalHeader()->count(); ++c) s.column_widths.push_back(g->columnWidth(c));
    }
    saved_[w] = std::move(s);
}

void cmstretcher::savecontainer(QWidget* c) {
    if (idle()) return;
    saveoriginalsize(c);
    save_children(c);
}

void cmstretcher::save_children(QWidget* c) {
    for (QWidget* w : controls(c)) {
        saveoriginalsize(w);
        switch (shape_of(w)) {
            case shape::container: save_children(w); break;
            case shape::page_frame: {
                auto* tabs = static_cast<QTabWidget*>(w);
                // The pages themselves are not recorded, only their contents, because the tab
                // widget sizes its pages itself.
                for (int i = 0; i < tabs->count(); ++i) save_children(tabs->widget(i));
                break;
            }
            case shape::button_group:
                for (QWidget* b : controls(w)) saveoriginalsize(b);
                break;
            default: break;
        }
    }
}

void cmstretcher::adjustsize(QWidget* w) {
    if (idle()) return;
    saved* s = find(w);
    if (!s) return;  // created after the snapshot: keeps its place, size and font
    auto r = make_ratios(form_->width(), form_->height(), noriginalwidth, noriginalheight);
    if (s->geometry) {
        const QRect& g = *s->geometry;
        w->setGeometry(scale_length(g.left(), r.width), scale_length(g.top(), r.height),
                       scale_length(g.width(), r.width), scale_length(g.height(), r.height));
    }
    auto* grid = qobject_cast<QTableView*>(w);
    auto* our_grid = qobject_cast<grd*>(w);
    // A grid marked as not resizable takes its new place and size but keeps its font, row height
    // and column widths.
    if (our_grid && !our_grid->is_resizable) return;
    if (s->font) {
        QFont f = w->font();
        f.setPointSize(scale_font(*s->font, r));
        w->setFont(f);
    }
    if (grid && s->row_height) {
        // The minimum is lowered first so that it does not stand in the way of small rows; a row
        // still gets at least 1 pixel.
        grid->verticalHeader()->setMinimumSectionSize(1);
        grid->verticalHeader()->setDefaultSectionSize(std::max(1, scale_length(*s->row_height, r.height)));
    }
    if (grid) {
        // Columns a form gives its grid after the snapshot (in its Init) have their widths of the
        // form's size at the snapshot: they join it as they are, the first time they are met.
        const int count = grid->horizontalHeader()->count();
        // Columns removed since the snapshot lose their records from the end, so each remaining
        // index names an existing column.
        if (s->column_widths.size() > static_cast<size_t>(count)) s->column_widths.resize(static_cast<size_t>(count));
        for (int c = static_cast<int>(s->column_widths.size()); c < count; ++c) s->column_widths.push_back(grid->columnWidth(c));
        for (size_t c = 0; c < s->column_widths.size(); ++c)
            grid->setColumnWidth(static_cast<int>(c), scale_length(s->column_widths[c], r.width));
    }
}

void cmstretcher::stretch_children(QWidget* c) {
    for (QWidget* w : controls(c)) {
        // A parent is scaled before its children, whose coordinates are relative to it.
        adjustsize(w);
        switch (shape_of(w)) {
            case shape::container: stretch_children(w); break;
            case shape::page_frame: {
                auto* tabs = static_cast<QTabWidget*>(w);
                for (int i = 0; i < tabs->count(); ++i) stretch_children(tabs->widget(i));
                break;
            }
            case shape::button_group:
                for (QWidget* b : controls(w)) adjustsize(b);
                break;
            default: break;
        }
    }
}

void cmstretcher::stretch(QWidget* container) {
    // An original width or height of zero or less gives no usable ratio.
    if (idle() || !container || noriginalwidth <= 0 || noriginalheight <= 0) return;
    const bool whole_form = container == form_.data();
    // The form already has its new size, so just its contents are adjusted, with painting held
    // back until they are all in place. Any other container is scaled itself first.
    if (whole_form) container->setUpdatesEnabled(false);
    else adjustsize(container);
    stretch_children(container);
    if (whole_form) container->setUpdatesEnabled(true);
}

void cmstretcher::resetsize() {
    if (idle()) return;
    // Restores just the form's own size; the controls get theirs from stretch().
    form_->resize(noriginalwidth, noriginalheight);
}

}  // namespace forms::qt
