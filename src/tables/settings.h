#pragma once
// Settings of one table workspace (each form has its own).

namespace tables {

enum class DateOrder { DMY, MDY, YMD };

struct Settings {
    bool exact = true;          // text "=" compares exactly (off: the right side as a prefix)
    bool deleted_hidden = true; // rows marked deleted are skipped by navigation
    bool near = false;          // a failed seek leaves the row after the key instead of end of file
    bool century = true;        // four-digit years in date texts
    DateOrder date_order = DateOrder::DMY;
    char date_sep = '/';
    bool exclusive = false;     // default opening mode
    bool multilocks = true;
    bool safety = false;        // no overwrite questions
    bool validate_header = true;// table header checked on opening (off lets a damaged table be read)
    int decimals = 2;           // display decimals of computed numbers
    int lock_wait_ms = 1000;    // a lock held elsewhere is retried this long before 109
    unsigned long long cursor_memory = 64ull << 20;  // a cursor's bytes kept in memory before it moves to its file (0: always a file)
};

}  // namespace tables
