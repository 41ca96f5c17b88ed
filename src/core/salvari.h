#pragma once
// Backups of a company's tables into seven rotating weekday folders, and the index rebuild of
// a company folder.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/date.h"
#include "base/result.h"

namespace tables {
class Workspace;
}

namespace core {

struct salvari_context {
    // The application's workspace: the registry open under the alias `install`; the company
    // list `soc` is opened from `caleins` into area 21 when it is not open.
    tables::Workspace* ws = nullptr;
    std::filesystem::path caleins;
    std::filesystem::path calefis;      // the company's data folder
    std::filesystem::path backup_root;  // setting: the backup folders lie below it
    base::Date data;                    // the working date: its month's files are copied
    std::string s_numesc;               // the company's name, looked up in `soc`
    int s_save = 0;                     // 0: backups not configured (a question first)
    int s_rein = 0;                     // 1: each table is packed before it is copied
    std::uintmax_t min_free = 3'000'000;  // bytes that must be free on the backup drive
};

struct salvari_report {
    bool made = false;                  // false: stopped before copying (its message was shown)
    std::filesystem::path folder;       // the weekday folder
    std::vector<std::string> copied;    // file names, in registry order
    std::vector<std::string> failed;    // tables that could not be opened or copied
};

// Today's weekday folder name: the English name in upper case, cut to eight letters.
std::string weekday_folder(base::Date day);

// The backup: the company's row of `soc` names the folder root/dir_fis/dir_save; below it
// today's weekday folder receives a copy (rows and memos, no index) of every monthly, yearly
// and other table of the registry that lies in the company folder, empty ones too. Each copy
// is written beside the old one and then takes its place.
salvari_report salvari(const salvari_context& ctx);

struct reindex_report {
    bool ok = true;                       // false when a table was skipped or failed
    std::vector<std::string> rebuilt;     // file names
    std::vector<std::string> skipped;     // held by another station
};

// Rebuilds the index tags of every table of `folder` that has a structural index file, each
// under exclusive use; a table held elsewhere is skipped with "fisierul <name> este deschis de
// alt utilizator; indexul nu a fost refacut". Read-only index files (a locked month) are left
// alone. No index file is ever deleted.
reindex_report reindex_folder(const std::filesystem::path& folder);

}  // namespace core
