// The payroll object: constants, its life, the tables it reads and writes, the customer scripts.
#include "calcule/payroll/saly.h"

#include <cstdio>
#include <stdexcept>

#include "base/clock.h"
#include "base/round.h"
#include "base/text.h"
#include "calcule/host_form.h"
#include "core/app.h"
#include "core/comune.h"
#include "core/errlog.h"
#include "core/fatal.h"
#include "core/findfile.h"
#include "core/helpers.h"
#include "platform/ui.h"
#include "tables/view.h"
#include "tables/workspace.h"

namespace calcule::payroll {

namespace fs = std::filesystem;
namespace sc = platform::script;

saly::saly(calcule::host_form* form) : form_(form) {}
saly::~saly() = default;

// Each code listed here must have a case in constant(), because loadsw() and savesw() use the
// pointer it returns without a test. Codes left out, such as 3, 4, 6 and 7, mark other kinds of
// rows.
const std::vector<int>& saly::constant_codes() {
    static const std::vector<int> codes = [] {
        std::vector<int> v{10, 12, 13, 14, 18, 22};
        for (int c = 24; c <= 32; ++c) v.push_back(c);
        for (int c = 34; c <= 54; ++c) v.push_back(c);
        return v;
    }();
    return codes;
}

// Returns an address so that one mapping serves both loading and saving. Null means the code is
// not a constant, which is how loadsw() tells such rows apart.
double* saly::constant(int code) {
    switch (code) {
        case 10: return &m_ore_ac;
        case 12: return &m_npte;
        case 13: return &m_sup5;
        case 14: return &m_sup1;
        case 18: return &m_salme;
        case 22: return &m_salminec;
        case 24: return &m_cass;
        case 25: return &m_gr1;
        case 26: return &m_gr2;
        case 27: return &m_gr3;
        case 28: return &m_imp1;
        case 29: return &m_imp2;
        case 30: return &m_imp3;
        case 31: return &m_cammc;
        case 32: return &m_inv;
        case 34: return &m_dedb;
        case 35: return &m_chprf;
        case 36: return &m_preia;
        case 37: return &m_solid;
        case 38: return &m_gr1p;
        case 39: return &m_gr2p;
        case 40: return &m_gr3p;
        case 41: return &m_cassp;
        case 42: return &m_cassf;
        case 43: return &m_somp;
        case 44: return &m_somf;
        case 45: return &m_cas_nrs;
        case 46: return &m_ribf;
        case 47: return &m_rotuimp1;
        case 48: return &m_rotuimp2;
        case 49: return &m_dd_tot;
        case 50: return &m_dd_lcr;
        case 51: return &m_cci;
        case 52: return &m_fdgar;
        case 53: return &un_tichet;
        case 54: return &zec_tichet;
        default: return nullptr;
    }
}

tables::Table* saly::table(std::string_view alias) const {
    return form_ ? form_->workspace().table(alias) : nullptr;
}

// ---------------------------------------------------------------- life

void saly::Init() {
    const auto& a = core::goapp();
    const std::string& reg = a.s_inreg;
    auto p1 = reg.find('/');
    // The text is split at its slashes: "AB/345/67" gives rc1 "AB", rc2 345 and rc3 67. Without a
    // slash rc1 is empty and both numbers stay 0.
    rc1 = p1 == std::string::npos ? "" : reg.substr(0, p1);
    rc2 = rc3 = 0;
    if (p1 != std::string::npos) {
        auto p2 = reg.find('/', p1 + 1);
        rc2 = std::atof(reg.substr(p1 + 1, p2 == std::string::npos ? std::string::npos : p2 - p1 - 1).c_str());
        if (p2 != std::string::npos) rc3 = std::atof(reg.substr(p2 + 1, 4).c_str());
    }
    if (prg_file.empty()) prg_file = a.caleins / "zelbor2" / "saly_prg.dbf";
    if (retin_file.empty()) retin_file = a.caleins / std::string(retin_name);
    load_scripts();
}

void saly::load_scripts() {
    const auto& a = core::goapp();
    scripts_.clear();
    retin_.reset();
    package_open_ = false;
    if (a.s_sal14 == 1 && fs::exists(prg_file)) {
        tables::OpenOptions o;
        o.read_only = true;
        auto t = tables::Table::open(prg_file, o);
        if (t) {
            // Set even if the table turns out to have no rows: f_co() looks at this flag, not at
            // the scripts found.
            package_open_ = true;
            auto& tb = **t;
            for (bool more = tb.go_top().ok(); more && !tb.eof(); more = tb.skip(1).ok()) {
                int crt = static_cast<int>(tb.get("crt").value_or(tables::Value(0.0)).as_number());
                std::string text = tb.get("prcd").value_or(tables::Value(std::string())).as_text();
                // A script that does not compile is noted in txt_err and the rest still load. It
                // is then absent from scripts_, which counts the same as an empty script.
                if (auto s = set_script(crt, text); !s) txt_err += "script " + std::to_string(crt) + ": " + s.error().message;
            }
        } else {
            Error(t.error(), "Init");
        }
    }
    if (fs::exists(retin_file)) {
        FILE* f = std::fopen(retin_file.c_str(), "rb");
        if (f) {
            std::string text;
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
            std::fclose(f);
            if (auto s = set_retin(text); !s) Error(s.error(), "Init");
        }
    }
}

namespace {
// A customer script runs as the body of a function, so `...` holds its numbers and a
// `return` gives its result.
const char* kMain = "saly_script_main";
std::string wrap(const std::string& text) { return std::string("function ") + kMain + "(...)\n" + text + "\nend\n"; }
}  // namespace

base::Status saly::set_script(int crt, const std::string& text) {
    // Even a blank text opens the package, so with s_sal14 at 1 f_co() turns to the scripts from
    // then on.
    package_open_ = true;
    if (base::trim(text).empty()) {
        scripts_.erase(crt);
        return {};
    }
    auto s = sc::Script::compile(wrap(text), "saly_prg " + std::to_string(crt));
    // A text that fails to compile leaves the earlier script under this number in use. set_retin()
    // differs: it drops the old script first and ends up with none.
    if (!s) return s.error();
    scripts_.insert_or_assign(crt, std::move(*s));
    return {};
}

base::Status saly::set_retin(const std::string& text) {
    retin_.reset();
    auto s = sc::Script::compile(wrap(text), "retin");
    if (!s) return s.error();
    retin_ = std::move(*s);
    return {};
}

// Runs a script with the row's fields as its variables. A missing script, or a result that is not
// a number, gives 0. An empty optional means the run failed, and then p is unchanged, because the
// fields in writes are copied back only after success.
std::optional<double> saly::run_script(const sc::Script* s, const std::string& what, row& p,
                                       const std::vector<std::string>& writes, const std::vector<double>& args) {
    if (!s) return 0.0;  // a missing script counts as empty
    sc::Env env;
    std::set<std::string> writable(writes.begin(), writes.end());
    for (const auto& [k, v] : p.numbers())
        if (!writable.count(k)) env.set(k, v);
    for (const auto& [k, v] : p.texts()) env.set(k, v);
    for (const auto& [k, v] : p.dates()) env.set(k, v.empty() ? std::string() : base::to_dtos(v));
    for (const auto& k : writes) env.writable(k, p.n(k));
    env.set("modcalcul", w.modcalcul);
    env.set("xmess", w.xmess);
    // These values go in only; nothing a script assigns to them comes back to w. They are as the
    // computation left them at the moment of the call, such as xbaza_og4 from f_cass().
    for (auto [n, v] : {std::pair{"b_z_nlcr", w.b_z_nlcr}, {"orar", w.orar}, {"xzmin", w.xzmin}, {"bx1", w.bx1},
                        {"xora", w.xora}, {"xorr", w.xorr}, {"zi3", w.zi3}, {"xbaza_og4", w.xbaza_og4},
                        {"xzbo", w.xzbo}, {"xpcasom", w.xpcasom}, {"xplafoneaza", w.xplafoneaza},
                        {"xbaza_cas", w.xbaza_cas}, {"xcasb1", w.xcasb1}, {"xcasb2", w.xcasb2}})
        env.set(n, v);
    env.set("xdcrt", w.xdcrt.empty() ? std::string() : base::to_dtos(w.xdcrt));
    // Date helpers: texts "YYYYMMDD" as the row's dates are given.
    env.function("ymd", [](const std::vector<sc::Value>& a) -> base::Result<sc::Value> {
        if (a.size() != 3) return base::make_error(sc::err_runtime, "ymd(year, month, day)");
        auto num = [](const sc::Value& v) { return std::holds_alternative<double>(v) ? std::get<double>(v) : 0.0; };
        auto d = base::make_date(static_cast<int>(num(a[0])), static_cast<int>(num(a[1])), static_cast<int>(num(a[2])));
        return sc::Value(d.empty() ? std::string() : base::to_dtos(d));
    });
    // Counts from date1 to date2, negative when date2 is the earlier. A text that is empty or no
    // date gives 0, the same answer as for two equal dates.
    env.function("days_between", [](const std::vector<sc::Value>& a) -> base::Result<sc::Value> {
        auto dt = [](const sc::Value& v) {
            auto t = std::holds_alternative<std::string>(v) ? base::from_dtos(std::get<std::string>(v)) : std::nullopt;
            return t ? *t : base::Date{};
        };
        if (a.size() != 2) return base::make_error(sc::err_runtime, "days_between(date1, date2)");
        base::Date d1 = dt(a[0]), d2 = dt(a[1]);
        if (d1.empty() || d2.empty()) return sc::Value(0.0);
        return sc::Value(static_cast<double>(d2.jdn - d1.jdn));
    });
    std::vector<sc::Value> va(args.begin(), args.end());
    auto res = s->call(kMain, va, env, script_limits);
    if (!res) {
        txt_err += " script " + what + ": " + res.error().message + "\r\n";
        return std::nullopt;
    }
    for (const auto& k : writes) {
        auto v = env.get(k);
        // A text assigned to a writable field is ignored and the row keeps its number.
        if (std::holds_alternative<double>(v)) p[k] = std::get<double>(v);
    }
    if (std::holds_alternative<double>(*res)) return std::get<double>(*res);
    return 0.0;
}

void saly::Error(const base::Error& e, std::string_view method, int line) {
    auto& a = core::goapp();
    if (a.efxp && !e_stepon) e_stepon = true;  // developer mode: the first error of the object
    // The time, the program, the message; then where it happened.
    std::string entry = core::log_stamp(base::now());
    entry += " saly ";
    entry += e.message;
    entry += "\r\n";
    entry += method;
    if (line) {
        entry += ' ';
        entry += std::to_string(line);
    }
    entry += "\r\n";
    // Without caleins there is no place for err.txt and the entry is dropped. A failed append is
    // ignored, since this is itself the error path.
    if (!a.caleins.empty()) (void)core::append_text(a.caleins / "err.txt", entry);
}

// ---------------------------------------------------------------- constants

void saly::loadsw() {
    auto* t = table("saly");
    if (!t && form_) {
        auto& ws = form_->workspace();
        // The table goes to a free area so that it does not take the place of the one now in use.
        // If it cannot be opened, t stays null and the constants below stay 0.
        ws.select(ws.free_area());
        try {
            form_->data_layer().open_fis(40, working_date(), {}, "saly");
        } catch (const core::fatal_stop&) {
        }
        t = table("saly");
    }
    m_vech.clear();
    m_fid.clear();
    reti.fill("");
    spor.fill("");
    // Reset before reading, so a constant without a row reads 0 instead of keeping the value
    // loaded before.
    for (int code : constant_codes()) *constant(code) = 0;
    if (t) {
        (void)t->set_filter("");
        std::vector<std::pair<double, bracket>> v, f;
        std::map<int, double> consts;
        for (bool more = t->go_top().ok(); more && !t->eof(); more = t->skip(1).ok()) {
            auto rw = row::read(*t);
            if (!rw) continue;
            int k = static_cast<int>(rw->n("tip_art"));
            bracket b{rw->n("de_la"), rw->n("pina_la"), rw->n("proc")};
            if (k == 4) v.push_back({b.de_la, b});
            if (k == 6) f.push_back({b.de_la, b});
            // The first row of a code wins, matching pun_ct(), which writes to the first row it
            // finds.
            if (constant(k) && !consts.count(k)) consts[k] = rw->n("s_fixa");
        }
        // lookup() depends on this order by lower limit. The stable sort keeps the table's order
        // among equal limits.
        auto by_lower = [](const auto& x, const auto& y) { return x.first < y.first; };
        std::stable_sort(v.begin(), v.end(), by_lower);
        std::stable_sort(f.begin(), f.end(), by_lower);
        for (auto& x : v) m_vech.push_back(x.second);
        for (auto& x : f) m_fid.push_back(x.second);
        for (auto [k, val] : consts) *constant(k) = val;
    }
    m_pens = base::round_to(m_gr3 / 3, 2);
    if (auto* d = table("d")) {
        std::vector<std::pair<double, std::pair<int, std::string>>> names;
        for (bool more = d->go_top().ok(); more && !d->eof(); more = d->skip(1).ok()) {
            auto rw = row::read(*d);
            if (!rw) continue;
            int k = static_cast<int>(rw->n("tip_art"));
            if (k == 7 || k == 3) names.push_back({rw->n("ord"), {k, rw->t("denum")}});
        }
        // The field `ord` decides the slot: names of kind 7 fill reti in turn and those of kind 3
        // fill spor. Names beyond the size of either array are left out.
        std::stable_sort(names.begin(), names.end(), [](auto& x, auto& y) { return x.first < y.first; });
        std::size_t ri = 0, si = 0;
        for (auto& [o, kn] : names) {
            if (kn.first == 7 && ri < reti.size()) reti[ri++] = kn.second;
            if (kn.first == 3 && si < spor.size()) spor[si++] = kn.second;
        }
    }
    if (table("sarbatori") || holidays_loaded) {
        base::Date d = working_date();
        double n = zile_lcr(base::first_of_month(d), base::last_of_month(d));
        // Compares the month's working days by the calendar with the stored constant. This only
        // warns: m_dd_lcr stays as loaded and is what the daily rates go on dividing by.
        if (n != m_dd_lcr) {
            char b[16];
            std::snprintf(b, sizeof b, "%2ld", static_cast<long>(n));
            platform::ui().message(std::string("numarul de zile lucratoare nu corespund cu Sarbatorile legale ") + "\n" +
                                       "poate trebuie " + b,
                                   platform::Icon::Warning);
        }
    }
}

void saly::pun_ct(int xpoz, double xval) {
    auto* t = table("saly");
    if (!t) return;
    bool found = false;
    for (bool more = t->go_top().ok(); more && !t->eof(); more = t->skip(1).ok())
        if (static_cast<int>(t->get("tip_art").value_or(tables::Value(0.0)).as_number()) == xpoz) {
            found = true;
            break;
        }
    base::Status s;
    // With no row of this kind yet, one is added. s starts out as success and each later step runs
    // only if the one before succeeded, so the first failure is the one logged.
    if (!found) {
        s = t->append_blank();
        if (s) s = t->replace("tip_art", tables::Value(static_cast<double>(xpoz)));
    }
    if (s) s = t->replace("s_fixa", tables::Value(xval));
    if (s) s = t->table_update();
    if (s) s = t->flush();
    if (!s) Error(s.error(), "pun_ct");
}

void saly::savesw() {
    if (core::goapp().w_ro) return;
    auto* t = table("saly");
    if (!t) return;
    (void)t->set_filter("");
    // The filter is cleared before this, since pun_ct() would append a second row for a code whose
    // own row the filter hides.
    for (int code : constant_codes()) pun_ct(code, *constant(code));
    for (bool more = t->go_top().ok(); more && !t->eof(); more = t->skip(1).ok()) {
        auto rw = row::read(*t);
        if (rw && rw->n("tip_art") == 1 && rw->n("de_la") == 0 && rw->n("pina_la") == 0) (void)t->delete_row();
    }
    (void)t->table_update(true);
}

// ---------------------------------------------------------------- catalogs and calendars

base::Status saly::load_catalog(const fs::path& file) {
    tables::OpenOptions o;
    o.read_only = true;
    auto t = tables::Table::open(file, o);
    if (!t) return t.error();
    // Emptied only once the file is open, so a failed open keeps the old entries. If a row cannot
    // be read, the load ends early without setting catalog_loaded, and clc_all() can try again
    // next time.
    catalog.clear();
    auto& tb = **t;
    for (bool more = tb.go_top().ok(); more && !tb.eof(); more = tb.skip(1).ok()) {
        auto rw = row::read(tb);
        if (!rw) return rw.error();
        // The key is trimmed because boala() trims the code it looks up. If a code appears twice,
        // the later row wins.
        catalog[std::string(base::trim(rw->t("cod")))] =
            indemnity{rw->n("procent"), rw->n("stagiu") != 0, rw->n("impoz") != 0, rw->n("e_urg") != 0,
                      rw->n("e_contag") != 0};
    }
    catalog_loaded = true;
    return {};
}

void saly::load_holidays() {
    // Set before the attempt, so a missing calendar is looked for once and not at each day count.
    // Without the calendar, working days depend on the day of the week alone.
    holidays_loaded = true;
    auto* t = table("sarbatori");
    if (!t && form_) {
        auto& ws = form_->workspace();
        // The caller may be in the middle of work on another area, so the current one is
        // remembered and selected again after the open.
        int cur = ws.current_area();
        ws.select(ws.free_area());
        try {
            form_->data_layer().open_fis(78, working_date(), {}, "sarbatori");
        } catch (const core::fatal_stop&) {
        }
        ws.select(cur);
        t = table("sarbatori");
    }
    if (!t) return;
    for (bool more = t->go_top().ok(); more && !t->eof(); more = t->skip(1).ok()) {
        auto v = t->get("data");
        if (v && !v->as_date().empty()) holidays.insert(v->as_date().jdn);
    }
}

// ---------------------------------------------------------------- timesheets

base::Status saly::pontaj_desf() {
    // Builds the view `wptj`, in which the packed text of zileptj appears as 31 columns of two
    // characters. pontaj_save() packs the columns into one text again.
    if (!form_) return base::make_error(13, "wptj");
    auto& ws = form_->workspace();
    (void)ws.close("wptj");
    if (!ws.database()) {
        const auto& a = core::goapp();
        if (auto s = ws.open_database(a.caletemp / "data6.dbc"); !s) return s;
    }
    tables::Structure st;
    for (int d = 1; d <= 31; ++d) st.push_back(tables::FieldDef{"ZI" + std::to_string(d), 'C', 2});
    st.push_back(tables::FieldDef{"COD_PERS", 'N', 13});
    // The employee is the one `wpers` stands on, read again at every query (the current `pers`
    // row when the form has no employee cursor).
    tables::ViewQuery q = [](tables::ViewRun& run) -> base::Status {
        tables::Table* p = run.opener.table("pers");
        if (!p) return base::make_error(13, "pers");
        tables::Table* key = run.opener.table("wpers");
        if (!key) key = p;
        double cod = key->eof() ? 0 : key->get("cod_pers").value_or(tables::Value(0.0)).as_number();
        // The scan moves the `pers` cursor, so its record number is kept and the cursor put back
        // once the scan is done.
        uint32_t at = p->recno();
        for (bool more = p->go_top().ok(); more && !p->eof(); more = p->skip(1).ok()) {
            if (p->get("cod_pers")->as_number() != cod) continue;
            std::string cells = p->get("zileptj")->as_text();
            // 31 days of 2 characters make 62. A shorter text is filled up with blanks, since
            // substr() throws when it starts past the end.
            cells.resize(62, ' ');
            if (auto s = run.out.append_blank(); !s) return s;
            for (int d = 0; d < 31; ++d)
                if (auto s = run.out.replace(d, tables::Value(cells.substr(d * 2, 2))); !s) return s;
            if (auto s = run.out.replace(31, tables::Value(cod)); !s) return s;
        }
        (void)p->go(at);
        return {};
    };
    if (auto s = ws.database()->create_view("wptj", tables::ViewDef{st, q}); !s) return s;
    // Opening the view can change the selected area. The old one is selected again before the
    // result is tested, so this happens on failure too.
    int cur = ws.current_area();
    auto v = ws.use_view("wptj");
    ws.select(cur);
    if (!v) return v.error();
    return {};
}

base::Status saly::pontaj_save() {
    auto* p = table("pers");
    auto* v = table("wptj");
    if (!p || !v || p->eof() || v->eof()) return {};
    // Both cursors must stand on the same employee; otherwise the hours of one would be stored on
    // another.
    if (p->get("cod_pers")->as_number() != v->get("cod_pers")->as_number()) return {};
    std::string cells;
    for (int d = 1; d <= 31; ++d) {
        // A cell is cut to two characters and right-aligned, so "8" becomes " 8" and each day
        // stays at its fixed place, which timesheet_hours() relies on.
        std::string c(base::trim(v->get("zi" + std::to_string(d))->as_text()));
        if (c.size() > 2) c = c.substr(0, 2);
        cells += std::string(2 - c.size(), ' ') + c;
    }
    if (auto s = p->replace("zileptj", tables::Value(cells)); !s) return s;
    return p->table_update();
}

// ---------------------------------------------------------------- the computation over the tables

void saly::clc_all() {
    const auto& a = core::goapp();
    if (a.w_ro) return;
    auto* pt = table("pers");
    if (!pt || pt->eof()) return;
    auto before = row::read(*pt);
    if (!before) {
        Error(before.error(), "clc_all");
        return;
    }
    row p = *before;
    // The catalog is loaded at the first computation that needs it. A failure is not reported
    // here; boala() then misses the code and says so on the certificate.
    if (!catalog_loaded && !a.caleins.empty())
        if (auto cm = core::find_nocase(a.caleins, "cm.DBF")) (void)load_catalog(*cm);
    // The employee's certificates.
    std::vector<row> certs, certs_before;
    // Runs parallel to certs: entry i is the record that certificate i is written back to. A row
    // that cannot be read is left out of both.
    std::vector<uint32_t> cert_rows;
    auto* ct = table("cmedh");
    if (ct) {
        // In the order of the tag `marca`, from the employee's first certificate.
        bool ordered = base::ascii_lower(ct->order()) == "marca" || ct->set_order("marca").ok();
        // When the seek itself works, a miss means there are no certificates. When the tag or the
        // seek fails, the whole table is scanned from the top.
        bool by_tag = ordered && ct->seek(tables::Value(p.n("marca"))).ok();
        bool more = by_tag ? ct->found() : ct->go_top().ok();
        for (; more && !ct->eof(); more = ct->skip(1).ok()) {
            if (ct->get("marca")->as_number() != p.n("marca")) {
                // In tag order the rows of one marca stand together, so the first other one ends
                // the search. In a plain scan they can lie anywhere.
                if (by_tag) break;
                continue;
            }
            auto c = row::read(*ct);
            if (!c) continue;
            certs.push_back(*c);
            cert_rows.push_back(ct->recno());
        }
        certs_before = certs;
    }
    std::string cells;
    const std::string* ts = nullptr;
    if (a.s_sal20 == 1) {
        // The hours come from the open `wptj` row, so edits not yet stored by pontaj_save() count
        // too, as long as the view shows this same employee. Otherwise ts stays null.
        if (auto* v = table("wptj"); v && !v->eof() && v->get("cod_pers")->as_number() == p.n("cod_pers")) {
            for (int d = 1; d <= 31; ++d) {
                std::string c = v->get("zi" + std::to_string(d))->as_text();
                c.resize(2, ' ');
                cells += c;
            }
            ts = &cells;
        }
    }
    std::optional<months_from_files> files;
    if (form_) files.emplace(*form_);
    uint32_t at = pt->recno();
    auto* dd = table("cmedd");
    cert_incomes_.clear();
    collect_incomes_ = dd != nullptr;
    auto& ws = form_->workspace();  // table() found `pers`, so there is a form
    bool in_txn = false;
    try {
        bool done = compute(p, certs, files ? &*files : nullptr, ts);
        collect_incomes_ = false;
        (void)done;
        auto check = [](const base::Status& s) {
            if (!s) throw std::runtime_error(s.error().message);
        };
        // The row, its certificates and their income rows are written together or not at all.
        check(ws.begin_transaction());
        in_txn = true;
        check(pt->go(at));
        check(p.write(*pt, *before));
        check(pt->table_update());
        if (ct)
            for (std::size_t i = 0; i < certs.size(); ++i) {
                check(ct->go(cert_rows[i]));
                check(certs[i].write(*ct, certs_before[i]));
                check(ct->table_update());
            }
        if (dd)
            for (const auto& [id, incomes] : cert_incomes_) {
                // The certificate's old income rows go first, so computing again replaces them
                // instead of adding a second set.
                for (bool more = dd->go_top().ok(); more && !dd->eof(); more = dd->skip(1).ok())
                    if (dd->get("marca")->as_number() == p.n("marca") && dd->get("id_cmedh")->as_number() == id)
                        check(dd->delete_row());
                for (const auto& m : incomes) {
                    check(dd->append_blank());
                    check(dd->replace("marca", tables::Value(p.n("marca"))));
                    check(dd->replace("id_cmedh", tables::Value(id)));
                    check(dd->replace("luna", tables::Value(m.luna)));
                    check(dd->replace("zile_st", tables::Value(m.zile_st)));
                    check(dd->replace("zile_asim", tables::Value(m.zile_asim)));
                    check(dd->replace("zile_lcr", tables::Value(m.zile_lcr)));
                    check(dd->replace("suma_lcr", tables::Value(m.suma_lcr)));
                }
                check(dd->table_update(true));
                (void)dd->go_top();
            }
        if (in_txn) {
            // Cleared before the commit, so the handler does not roll back a transaction whose end
            // was already requested.
            in_txn = false;
            check(ws.end_transaction());
        }
        (void)pt->go(at);
    } catch (const std::exception& e) {
        collect_incomes_ = false;
        if (in_txn) (void)ws.rollback();
        (void)pt->table_revert(true);
        if (ct) (void)ct->table_revert(true);
        if (dd) (void)dd->table_revert(true);
        (void)pt->go(at);
        // The error goes to the log and into messerr of the employee's row. That write comes after
        // the rollback and the reverts, which would otherwise take the message away again.
        Error(base::make_error(2, e.what()), "clc_all");
        (void)pt->replace("messerr", tables::Value(std::string(e.what())));
        (void)pt->table_update();
    }
}

// ---------------------------------------------------------------- earlier months

namespace {

// Holds a free work area for one table of another month. The destructor closes the area and
// selects the previous one again, whichever way the caller returns. A table obtained from open()
// belongs to that area, so callers copy out what they need before the object goes.
struct spare_area {
    calcule::host_form& form;
    int area = 0, prev = 0;
    explicit spare_area(calcule::host_form& f) : form(f) {
        auto& ws = form.workspace();
        prev = ws.current_area();
        area = ws.free_area();
        ws.select(area);
    }
    ~spare_area() {
        form.workspace().close_area(area);
        form.workspace().select(prev);
    }
    tables::Table* open(int crt, base::Date d, const char* alias) {
        try {
            form.data_layer().open_fis(crt, d, {}, alias);
        } catch (const core::fatal_stop&) {
            // A month that cannot be opened is an ordinary case here: callers get null and go on
            // with 0 or with no row.
            return nullptr;
        }
        return form.workspace().table(alias);
    }
};

}  // namespace

double months_from_files::constant(base::Date month, int code) {
    spare_area sa(form_);
    auto* t = sa.open(40, month, "salyold");
    if (!t) return 0;
    // Adds up s_fixa over the rows of the code. The result is 0 both for a month without such a
    // row and for one that could not be opened, so callers must be ready to divide by or cap at 0.
    double sum = 0;
    for (bool more = t->go_top().ok(); more && !t->eof(); more = t->skip(1).ok())
        if (t->get("tip_art")->as_number() == code) sum += t->get("s_fixa")->as_number();
    return sum;
}

std::optional<row> months_from_files::person(base::Date month, double cod_pers, bool on_payroll) {
    spare_area sa(form_);
    auto* t = sa.open(41, month, "persold");
    if (!t) return std::nullopt;
    // The tag is used when it can be set and searched; otherwise the table is read from the top
    // and rows of other employees are passed over.
    bool by_tag = t->set_order("cod_pers").ok() && t->seek(tables::Value(cod_pers)).ok();
    bool more = by_tag ? t->found() : t->go_top().ok();
    for (; more && !t->eof(); more = t->skip(1).ok()) {
        if (t->get("cod_pers")->as_number() != cod_pers) {
            if (by_tag) break;
            continue;
        }
        // A row with in_stat other than 0 does not end the search: an employee can have a further
        // row in the same month that qualifies.
        if (on_payroll && t->get("in_stat")->as_number() != 0) continue;
        auto r = row::read(*t);
        if (r) return *r;
    }
    return std::nullopt;
}

}  // namespace calcule::payroll
