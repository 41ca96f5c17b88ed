#include "calcule/partners/files.h"

#include <filesystem>

#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/fatal.h"
#include "tables/errors.h"
#include "tables/workspace.h"

namespace fs = std::filesystem;

namespace partners {

void close1fis(calcule::proc& p, std::string_view alias) {
    auto ws = ledger::workspace_of(p);
    if (!ws || alias.empty()) return;
    if ((*ws)->used(alias)) (void)(*ws)->close(alias);
}

int copy1file(calcule::proc&, std::string_view name) {
    std::string n(base::trim(name));
    if (n.find('/') != std::string::npos || n.find('\\') != std::string::npos || n.find(':') != std::string::npos)
        return 0;
    size_t dot = n.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == n.size()) return 0;
    std::string stem = n.substr(0, dot), ext = base::ascii_lower(n.substr(dot + 1));
    if (stem == "." || stem == "..") return 0;
    const auto& a = core::goapp();
    fs::path from = a.caleins, to = a.calefis;
    std::vector<std::string> files;
    if (ext == "dbc") files = {stem + ".dbc", stem + ".dct", stem + ".dcx"};
    else if (ext == "dbf") files = {stem + ".dbf", stem + ".cdx", stem + ".fpt"};
    else files = {n};
    int copied = 0;
    for (const auto& f : files) {
        std::error_code ec;
        if (!fs::is_regular_file(from / f, ec)) continue;
        if (fs::copy_file(from / f, to / f, fs::copy_options::overwrite_existing, ec)) ++copied;
    }
    return copied;
}

bool desc1fissoc(calcule::proc& p, std::string_view name, std::string_view alias) {
    auto ws = ledger::workspace_of(p);
    if (!ws) return false;
    fs::path file = core::goapp().calefis / std::string(base::trim(name));
    std::error_code ec;
    if (!fs::exists(file, ec)) return true;
    if ((*ws)->used(alias)) (void)(*ws)->close(alias);
    tables::UseOptions o;
    o.area = (*ws)->free_area();
    o.alias = std::string(alias);
    auto quiet = core::quiet_errors();
    return (*ws)->use(file, o).ok();
}

base::Status open_bug(calcule::proc& p) {
    auto wsr = ledger::workspace_of(p);
    if (!wsr) return wsr.error();
    tables::Workspace& w = **wsr;
    if (!p.form()) return base::make_error(tables::err::no_table, "no form runs the procedure");
    for (const char* a : {"bugdoc", "clsbug", "propu1", "propu2", "tip_ang"})
        if (w.used(a)) (void)w.close(a);
    int keep = w.current_area();
    static const std::pair<int, const char*> tables_[] = {{225, "bugdoc"}, {226, "clsbug"}, {231, "propu1"},
                                                          {232, "propu2"}};
    for (auto [crt, alias] : tables_) {
        w.select(w.free_area());
        p.form()->data_layer().open_fis(crt, ledger::working_date(), {}, alias);
    }
    w.select(keep);
    fs::path tip_ang = core::goapp().caleins / "tip_ang.dbf";
    std::error_code ec;
    if (fs::exists(tip_ang, ec)) {
        tables::UseOptions o;
        o.area = w.free_area();
        o.alias = "tip_ang";
        o.read_only = true;
        if (auto t = w.use(tip_ang, o); !t) return t.error();
    }
    return {};
}

}  // namespace partners
