/*
 * Runs an edit dialog for one row: `open_with` hands the id through `pending_id_` to `Init`, which
 * requeries the data and refreshes the controls, and whatever `id_h` holds once the dialog has
 * closed is returned.
 */
#include "forms/qt/form2.h"

#include "core/constants.h"
#include "forms/qt/buttons.h"
#include "forms/qt/grd.h"
#include "forms/qt/guard.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace forms::qt {

form2::form2(QWidget* parent) : formb(parent) {
    Btexit1->hide();
    set_tag(Btexit1, "3");
    BTSAVE1 = new btsave(this);
    BTSAVE1->setObjectName(QStringLiteral("BTSAVE1"));
    BTSAVE1->setGeometry(8, 430, 100, 44);
    BTREVERT1 = new btrevert(this);
    BTREVERT1->setObjectName(QStringLiteral("BTREVERT1"));
    BTREVERT1->setGeometry(114, 430, 100, 44);
    set_tag(BTREVERT1, "3");
    set_cancel_button(BTREVERT1);
    connect(BTSAVE1, &QAbstractButton::clicked, this, [this] { guarded([this] { save_action(); }); });
    connect(BTREVERT1, &QAbstractButton::clicked, this, [this] { guarded([this] { revert(); }); });
}

int64_t form2::open_with(int64_t idul) {
    pending_id_ = idul;
    if (!run()) return 0;
    // `run` is true after a revert too: `open_with(7)` followed by Revert gives 7 unless `id_h`
    // was changed meanwhile.
    return id_h;
}

bool form2::Init() {
    id_h = pending_id_;
    if (!formb::Init()) return false;
    if (workspace().used("wdet")) {
        // The view is requeried before the grids and controls that show it, so they pick up the
        // fresh rows.
        if (workspace().is_view("wdet")) check(workspace().requery("wdet"), "form2.init");
        for (auto* g : findChildren<grd*>())
            if (g->record_source() == "wdet") check(g->requery(), "form2.init");
    }
    refresh_form();
    return true;
}

void form2::revert() {
    if (sa_modificat() &&
        !platform::ui().ask("renuntati la modificari ?", std::string(core::atentie), platform::Icon::Question))
        return;
    release();
}

}  // namespace forms::qt
