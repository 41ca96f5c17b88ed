#include "calcule/ledger/partner_close.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "base/codepage.h"
#include "base/round.h"
#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/balances.h"
#include "calcule/ledger/next_month.h"
#include "calcule/month_lock.h"
#include "calcule/partners/balances.h"
#include "calcule/partners/cards.h"
#include "calcule/partners/keep.h"
#include "calcule/partners/month_files.h"
#include "calcule/partners/revaluation.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/constants.h"
#include "core/helpers.h"
#include "platform/ui.h"
#include "tables/dbf/row_codec.h"
#include "tables/workspace.h"

namespace ledger {

namespace {

using partners::each_row;
using partners::trimmed;

constexpr const char* kRun = "tsm_fact";

double r2(double v) { return base::round_to(v, 2); }

// A working-month document header, as the carry reads it.
struct header {
    std::string nrf, cod_f;
    int tip_art = 0, tip_doc = 0, valuta = 0;
    base::Date data, data_plt;
    double val_tot = 0, val_val = 0, curs = 0;
};

// The headers of `o` by number; a number of several partners keeps them all, in record order.
class header_index {
public:
    void add(header h) {
        std::string k = h.nrf;
        by_nrf_[k].push_back(std::move(h));
    }
    // The header of the number, the partner's own when several partners share the number.
    const header* find(const std::string& nrf, const std::string& cod_f) const {
        auto it = by_nrf_.find(nrf);
        if (it == by_nrf_.end()) return nullptr;
        for (const header& h : it->second)
            if (h.cod_f == cod_f) return &h;
        return &it->second.front();
    }
    // Numbers of the headers of kind 1 or 2 (an empty number is none).
    std::set<std::string> invoice_numbers() const {
        std::set<std::string> out;
        for (const auto& [nrf, hs] : by_nrf_)
            for (const header& h : hs)
                if (!nrf.empty() && (h.tip_art == 1 || h.tip_art == 2)) {
                    out.insert(nrf);
                    break;
                }
        return out;
    }

private:
    std::map<std::string, std::vector<header>> by_nrf_;
};

base::Result<header_index> read_headers(calcule::proc& p) {
    auto o = table_of(p, "o");
    if (!o) return o.error();
    header_index idx;
    auto s = each_row(**o, [&](tables::Table& t) {
        row_io r(t);
        header h;
        h.nrf = r.trimmed("nrf");
        h.cod_f = r.trimmed("cod_f");
        h.tip_art = static_cast<int>(r.num("tip_art"));
        h.tip_doc = static_cast<int>(r.num("tip_doc"));
        h.valuta = static_cast<int>(r.num("valuta"));
        h.data = r.date("data");
        h.data_plt = r.date("data_plt");
        h.val_tot = r.num("val_tot");
        h.val_val = r.num("val_val");
        h.curs = r.num("curs");
        if (r.ok()) idx.add(std::move(h));
        return r.status();
    });
    if (!s) return s.error();
    return idx;
}

// The rows of the cursor the partner procedure left under `alias`, closed afterwards.
base::Status read_cursor(calcule::proc& p, const char* alias, bool card, std::vector<olde_line>& out) {
    auto c = table_of(p, alias);
    if (!c) return c.error();
    auto s = each_row(**c, [&](tables::Table& t) {
        row_io r(t);
        olde_line l;
        l.nrf = r.trimmed("nrf");
        l.cod_f = r.trimmed("cod_f");
        l.data = r.date("data");
        l.bc = static_cast<int>(r.num("bc"));
        if (card) {
            split_kont(r.text("kont"), l.sint, l.ana);
            l.tip_art = static_cast<int>(r.num("tip"));
            l.doc = r.trimmed("doc");
            l.valuta = static_cast<int>(r.num("valuta"));
            l.curs = r.num("curs");
            l.lei_db = r.num("lei_db");
            l.lei_cr = r.num("lei_cr");
            l.vlt_db = r.num("vlt_db");
            l.vlt_cr = r.num("vlt_cr");
        } else {
            l.sint = r.trimmed("sint");
            l.ana = r.trimmed("ana");
            l.tip_art = static_cast<int>(r.num("tip_art"));
            l.chitanta = r.trimmed("chitanta");
            l.suma_d = r.num("suma_d");
            l.suma_c = r.num("suma_c");
        }
        if (r.ok()) out.push_back(std::move(l));
        return r.status();
    });
    if (auto w = workspace_of(p); w) (void)(*w)->close(alias);
    return s;
}

// `olde`: `bal_pe_cont` of every partner, or the cards of the working month (clients first).
base::Result<std::vector<olde_line>> gather_olde(calcule::proc& p, bool from_cards) {
    partners::keep_selected keep(p);
    std::vector<olde_line> out;
    if (!from_cards) {
        if (auto s = partners::balfc_cont(p); !s) return s.error();
        if (auto s = read_cursor(p, "bal_pe_cont", false, out); !s) return s.error();
        return out;
    }
    const base::Date d = working_date();
    partners::card_selection every;
    for (int side : {2, 1}) {
        if (auto s = partners::fisa_cli_cont2(p, core::data1(d), core::data31(d), every, side); !s) return s.error();
        if (auto s = read_cursor(p, "fcc", true, out); !s) return s.error();
    }
    return out;
}

// A payment row of `j` with a partner, every field but `id10`, as read.
using field_values = std::vector<std::pair<std::string, tables::Value>>;

base::Result<std::vector<field_values>> read_partner_payments(calcule::proc& p, base::Date before) {
    auto j = table_of(p, "j");
    if (!j) return j.error();
    std::vector<field_values> out;
    auto s = each_row(**j, [&](tables::Table& t) {
        row_io r(t);
        if (r.trimmed("cod_f").empty() || !(r.date("data_plt") < before)) return r.status();
        field_values row;
        for (const auto& f : t.structure()) {
            if (base::iequal(f.name, "id10") || f.autoinc) continue;
            auto v = t.get(f.name);
            if (!v) return base::Status(v.error());
            row.emplace_back(f.name, std::move(*v));
        }
        out.push_back(std::move(row));
        return r.status();
    });
    if (!s) return s.error();
    return out;
}

// An invoice row of `fctnou`.
struct invoice_row {
    std::string nrf, cod_f, sint, ana;
    int tip_art = 0, valuta = 0, tip_doc = 0;
    base::Date data, data_plt;
    double val_tot = 0, val_val = 0, curs = 0;
};

// A payment row of `pltnou` (cards).
struct payment_row {
    std::string cod_f, refer, sint, ana, ident;
    int bc = 0, valuta = 0;
    base::Date data_plt;
    double curs = 0, incasat = 0, platit = 0;
};

// A row to write into: a row an earlier close carried (blanked, kept in place: fewer index
// changes than a deletion and an append), else a new one.
class rows_to_write {
public:
    rows_to_write(tables::Table& t, std::vector<uint32_t> reuse) : t_(t), reuse_(std::move(reuse)) {}

    base::Status next() {
        if (used_ == reuse_.size()) return t_.append_blank();
        if (auto s = t_.go(reuse_[used_++]); !s) return s;
        for (const auto& f : t_.structure()) {
            if (f.autoinc) continue;
            tables::Value blank = tables::rowcodec::blank_value(f);
            auto v = t_.get(f.name);
            if (!v) return v.error();
            if (!v->identical(blank))
                if (auto s = t_.replace(f.name, blank); !s) return s;
        }
        return {};
    }
    // Deletes the earlier rows left over.
    base::Status finish() {
        for (; used_ < reuse_.size(); ++used_) {
            if (auto s = t_.go(reuse_[used_]); !s) return s;
            if (auto s = t_.delete_row(); !s) return s;
        }
        return {};
    }

private:
    tables::Table& t_;
    std::vector<uint32_t> reuse_;
    size_t used_ = 0;
};

// Writes the carried rows, numbering invoices without a number "SI1", "SI2", ...
class writer {
public:
    writer(rows_to_write& fct, rows_to_write& plt, tables::Table& fct_table, tables::Table& plt_table)
        : fct_rows_(fct), plt_rows_(plt), fct_(fct_table), plt_(plt_table) {}

    base::Status invoice(invoice_row x) {
        if (x.nrf.empty()) x.nrf = "SI" + std::to_string(++si_);
        if (auto s = fct_rows_.next(); !s) return s;
        row_io r(fct_);
        r.set("nrf", tables::Value(x.nrf));
        r.set("cod_f", tables::Value(x.cod_f));
        r.set("data", tables::Value(x.data));
        r.set("tip_art", tables::Value(x.tip_art));
        r.set("sint", tables::Value(x.sint));
        r.set("ana", tables::Value(x.ana));
        r.set("val_tot", tables::Value(r2(x.val_tot)));
        r.set("valuta", tables::Value(x.valuta));
        r.set("curs", tables::Value(x.curs));
        r.set("val_val", tables::Value(r2(x.val_val)));
        r.set("tip_doc", tables::Value(x.tip_doc));
        if (!x.data_plt.empty()) r.set("data_plt", tables::Value(x.data_plt));
        return r.status();
    }

    base::Status payment(const payment_row& x) {
        if (auto s = plt_rows_.next(); !s) return s;
        row_io r(plt_);
        r.set("cod_f", tables::Value(x.cod_f));
        r.set("refer", tables::Value(x.refer));
        r.set("data_plt", tables::Value(x.data_plt));
        r.set("bc", tables::Value(x.bc));
        r.set("sint", tables::Value(x.sint));
        r.set("ana", tables::Value(x.ana));
        r.set("ident", tables::Value(x.ident));
        r.set("valuta", tables::Value(x.valuta));
        r.set("curs", tables::Value(x.curs));
        r.set("incasat", tables::Value(r2(x.incasat)));
        r.set("platit", tables::Value(r2(x.platit)));
        return r.status();
    }

    base::Status copy(const field_values& row) {
        if (auto s = plt_rows_.next(); !s) return s;
        for (const auto& [name, v] : row) {
            if (plt_.field_index(name) < 0 || v.is_null()) continue;
            if (auto s = plt_.replace(name, v); !s) return s;
        }
        return {};
    }

private:
    rows_to_write& fct_rows_;
    rows_to_write& plt_rows_;
    tables::Table& fct_;
    tables::Table& plt_;
    int si_ = 0;
};

// Case A: every line of the cards.
base::Status carry_cards(writer& w, const std::vector<olde_line>& olde) {
    for (const olde_line& l : olde) {
        const int k = l.tip_art;
        if (k == 1 || k == 2 || k == 6 || k == 7) {
            const double s = (k == 1 || k == 6) ? 1 : -1;
            invoice_row x;
            x.nrf = l.nrf;
            x.cod_f = l.cod_f;
            x.data = l.data;
            x.valuta = l.valuta;
            x.sint = l.sint;
            x.ana = l.ana;
            x.curs = l.curs;
            x.tip_art = (k == 1 || k == 6) ? 1 : 2;
            x.val_tot = s * (l.lei_cr - l.lei_db);
            x.val_val = s * (l.vlt_cr - l.vlt_db);
            if (auto st = w.invoice(std::move(x)); !st) return st;
        } else if (k == 3 || k == 4 || k == 8 || k == 9) {
            payment_row x;
            x.cod_f = l.cod_f;
            x.refer = l.nrf;
            x.data_plt = l.data;
            x.bc = l.bc;
            x.sint = l.sint;
            x.ana = l.ana;
            x.ident = l.doc;
            x.valuta = l.valuta;
            x.curs = l.curs;
            x.incasat = (k == 4 || k == 9) ? l.lei_cr - l.lei_db : 0;
            x.platit = (k == 3 || k == 8) ? l.lei_db - l.lei_cr : 0;
            if (auto st = w.payment(x); !st) return st;
        }
    }
    return {};
}

// Case B: the invoices' posted values with the header's currency, and the partner payments.
base::Status carry_history(writer& w, const std::vector<olde_line>& olde, const header_index& headers,
                           const std::vector<field_values>& payments) {
    for (const olde_line& l : olde) {
        const bool supplier = l.tip_art == 1 && l.suma_c != 0;
        const bool client = l.tip_art == 2 && l.suma_d != 0;
        if (!supplier && !client) continue;
        invoice_row x;
        x.nrf = l.nrf;
        x.cod_f = l.cod_f;
        x.data = l.data;
        x.tip_art = l.tip_art;
        x.sint = l.sint;
        x.ana = l.ana;
        x.val_tot = supplier ? l.suma_c : l.suma_d;
        if (const header* h = x.nrf.empty() ? nullptr : headers.find(x.nrf, x.cod_f)) {
            x.curs = h->curs;
            x.tip_doc = h->tip_doc;
            if (h->valuta != 0) {
                if (r2(x.val_tot) == r2(h->val_tot)) x.val_val = h->val_val;
                else if (r2(h->val_tot) != 0) x.val_val = r2(h->val_val * x.val_tot / h->val_tot);
                x.valuta = h->valuta;
            }
            x.data_plt = h->data_plt;
        }
        if (auto st = w.invoice(std::move(x)); !st) return st;
    }
    for (const field_values& row : payments)
        if (auto st = w.copy(row); !st) return st;
    return {};
}

// Case C: open amounts only.
base::Status carry_open_amounts(writer& w, const std::vector<olde_line>& olde, const header_index& headers,
                                bool per_account, base::Date last_day) {
    if (per_account) {
        using key = std::tuple<std::string, int, std::string, std::string>;
        std::map<key, double> groups;
        for (const olde_line& l : olde) groups[key{l.cod_f, l.tip_art, l.sint, l.ana}] += l.suma_d - l.suma_c;
        for (const auto& [k, sum] : groups) {
            const double s = r2(sum);
            if (s == 0) continue;
            invoice_row x;
            x.cod_f = std::get<0>(k);
            x.tip_art = std::get<1>(k);
            x.sint = std::get<2>(k);
            x.ana = std::get<3>(k);
            x.data = last_day;
            x.val_tot = x.tip_art == 1 ? -s : s;
            if (auto st = w.invoice(std::move(x)); !st) return st;
        }
        return {};
    }
    // Keys in the order the rows are written: partner and number first.
    using key = std::tuple<std::string, std::string, std::string, std::string, int>;  // cod_f nrf sint ana tip_art
    std::map<key, std::pair<double, double>> groups;
    for (const olde_line& l : olde) {
        auto& g = groups[key{l.cod_f, l.nrf, l.sint, l.ana, l.tip_art}];
        g.first += l.suma_d;
        g.second += l.suma_c;
    }
    for (const auto& [k, sums] : groups) {
        const double open = r2(sums.first - sums.second);
        if (!(std::fabs(open) > 0.01)) continue;
        invoice_row x;
        x.cod_f = std::get<0>(k);
        x.nrf = std::get<1>(k);
        x.sint = std::get<2>(k);
        x.ana = std::get<3>(k);
        x.tip_art = std::get<4>(k);
        const double s = x.tip_art == 1 ? -1 : 1;
        x.val_tot = s * open;
        const header* h = x.nrf.empty() ? nullptr : headers.find(x.nrf, x.cod_f);
        if (h) {
            x.data = h->data;
            x.valuta = h->valuta;
            x.curs = h->curs;
            x.val_val = h->curs != 0 ? r2(s * open / h->curs) : 0;
            x.tip_doc = h->tip_doc;
            x.data_plt = h->data_plt;
        } else {
            x.data = last_day;
        }
        if (auto st = w.invoice(std::move(x)); !st) return st;
    }
    return {};
}

// A next-month header of the guard's list.
struct duplicate {
    std::string nrf;
    base::Date data;
    int tip_art = 0;
};

void show_duplicates(calcule::proc& p, const std::vector<duplicate>& dups) {
    p.err(duplicate_numbers_text(static_cast<int>(dups.size())));
    std::vector<std::vector<std::string>> rows;
    rows.reserve(dups.size());
    for (const duplicate& d : dups)
        rows.push_back({base::display_utf8(d.nrf), base::to_dmy(d.data), std::to_string(d.tip_art)});
    platform::ui().show_list("numere de factura deja existente in luna urmatoare", {"nrf", "data", "tip_art"}, rows);
}

}  // namespace

void split_kont(const std::string& kont, std::string& sint, std::string& ana) {
    const auto dot = kont.find('.');
    if (dot == std::string::npos) {
        sint = trimmed(kont);
        ana.clear();
        return;
    }
    sint = trimmed(kont.substr(0, dot));
    ana = trimmed(kont.substr(dot + 1));
}

std::string duplicate_numbers_text(int count) {
    return "sunt " + str_n(count, 4) + " numere de factura deja existente in luna urmatoare" + std::string(core::cr) +
           "nu se vor transmite soldurile tertilor";
}

base::Result<bool> tsm_fact(calcule::proc& p) {
    calcule::run_ctx ctx;
    return tsm_fact(p, ctx);
}

base::Result<bool> tsm_fact(calcule::proc& p, calcule::run_ctx& ctx) {
    const base::Date today = working_date();
    if (today.empty()) return base::make_error(0, std::string(kRun) + ": the working date is not set");
    const core::application& app = core::goapp();
    const bool cards = app.s_balfurcli == 1;
    const bool december = !cards && base::ymd(today).month == 12;
    const base::Date first_next = core::data1(next_month_date(today));

    // The month closed is read under its run lock (the carry takes it again).
    auto lock = calcule::take_month_run(p, kRun);
    if (!lock) return lock.error();
    auto fail = [&](const base::Error& e) -> base::Error {
        base::Error x{e.code, std::string(kRun) + ": " + e.message};
        p.Error(x, kRun);
        return x;
    };
    auto olde = gather_olde(p, cards);
    if (!olde) return fail(olde.error());
    header_index headers;
    std::vector<field_values> payments;
    if (!cards) {
        auto h = read_headers(p);
        if (!h) return fail(h.error());
        headers = std::move(*h);
        if (!december) {
            auto j = read_partner_payments(p, first_next);
            if (!j) return fail(j.error());
            payments = std::move(*j);
        }
    }

    // The numbers the next month's own invoices may not bear.
    std::set<std::string> carried_numbers;
    if (cards) {
        for (const olde_line& l : *olde)
            if (!l.nrf.empty()) carried_numbers.insert(l.nrf);
    } else if (!december) {
        carried_numbers = headers.invoice_numbers();
    }

    std::vector<duplicate> dups;
    std::filesystem::path fct_file, plt_file;
    auto st = run_carry(p, ctx, kRun, {fctnou, pltnou}, [&](next_month& nm) -> base::Status {
        tables::Table& fct = nm[fctnou];
        tables::Table& plt = nm[pltnou];
        fct_file = fct.path();
        plt_file = plt.path();

        // What an earlier close carried, and the guard over the next month's own invoices.
        std::vector<uint32_t> old_fct, old_plt;
        auto s = each_row(fct, [&](tables::Table& t) {
            row_io r(t);
            const base::Date d = r.date("data");
            if (d < first_next) {
                old_fct.push_back(t.recno());
            } else if (!carried_numbers.empty()) {
                const int kind = static_cast<int>(r.num("tip_art"));
                std::string nrf = r.trimmed("nrf");
                if ((kind == 1 || kind == 2) && carried_numbers.count(nrf)) dups.push_back({std::move(nrf), d, kind});
            }
            return r.status();
        });
        if (!s) return s;
        if (!dups.empty()) return {};
        s = each_row(plt, [&](tables::Table& t) {
            row_io r(t);
            if (r.date("data_plt") < first_next) old_plt.push_back(t.recno());
            return r.status();
        });
        if (!s) return s;

        platform::ui().status("calcul neincasate");
        rows_to_write fct_rows(fct, std::move(old_fct)), plt_rows(plt, std::move(old_plt));
        writer w(fct_rows, plt_rows, fct, plt);
        if (cards) {
            s = carry_cards(w, *olde);
        } else if (!december) {
            s = carry_history(w, *olde, headers, payments);
        } else {
            s = carry_open_amounts(w, *olde, headers, app.s_incben2 == 1, core::data31(today));
            if (s) partners::clc_soldvltfct(p);
        }
        if (s) s = fct_rows.finish();
        if (s) s = plt_rows.finish();
        return s;
    });
    if (!st) return st.error();
    // Shown once the carry has let go of the next month's tables.
    if (!dups.empty()) {
        show_duplicates(p, dups);
        return false;
    }
    pakuie1(p, fct_file);
    pakuie1(p, plt_file);
    return true;
}

}  // namespace ledger
