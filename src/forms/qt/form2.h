#pragma once
// `form2`: the edit dialog. It is opened with the id of the row to edit (0 for a new row) and
// gives back the id of the row its save action stored. Save (F5) is each dialog's own; Revert
// (F6, Escape) asks before it gives up changes.
#include <cstdint>

#include "forms/qt/formb.h"

namespace forms::qt {

class bt;

class form2 : public formb {
    Q_OBJECT
public:
    explicit form2(QWidget* parent = nullptr);

    int64_t id_h = 0;        // id of the header row; 0 = a new row
    bool addmode = false;

    bt* BTSAVE1;
    bt* BTREVERT1;

    // Opens the dialog for a row; returns the id it hands back (0 when it did not open).
    int64_t open_with(int64_t idul);

    bool Init() override;
    // The save action of each dialog: store the rows and set `id_h`.
    virtual void save_action() {}
    // Revert: with changes, "renuntati la modificari ?" decides; without, the dialog closes.
    void revert();

private:
    int64_t pending_id_ = 0;
};

}  // namespace forms::qt
