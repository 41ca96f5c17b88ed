#include "calcule/ledger/notes.h"

#include <fmt/format.h>

#include "base/text.h"
#include "calcule/ledger/access.h"
#include "calcule/ledger/accounts.h"
#include "calcule/proc.h"
#include "core/app.h"
#include "core/decoders.h"
#include "tables/workspace.h"

namespace ledger {

namespace {
bool is_zero(double v) { return v == 0.0; }
}  // namespace

base::Result<bool> is_gest(calcule::proc& p, std::string_view code, std::string_view pattern) {
    auto h = table_of(p, "h");
    if (!h) return h.error();
    auto c = base::rtrim(code);
    auto found = seek_in(**h, "cod_g", tables::Value(pad_to(c, 6)));
    if (!found) return found.error();
    auto pat = base::rtrim(pattern);
    if (c == pat) return true;
    if (!*found) return true;
    auto kind = (*h)->get("tip_gest");
    if (!kind) return kind.error();
    int k = static_cast<int>(kind->as_number());
    if (pat == "**") return true;
    if (pat == "*A") return k == 1;
    if (pat == "*D") return k == 3;
    return false;
}

base::Result<bool> is_docf(calcule::proc& p, int otipd) {
    auto r = table_of(p, "r");
    if (!r) return r.error();
    auto v = (*r)->get("tip_doc");
    if (!v) return v.error();
    int t = static_cast<int>(v->as_number());
    return t == 99999 || t == otipd;
}

namespace {
// From the application's location arrays: the first element whose code equals `codg`.
std::string location_analytic(std::string_view codg, bool goods) {
    const auto& a = core::goapp();
    auto c = base::rtrim(codg);
    for (size_t i = 0; i < a.tges1.size(); ++i) {
        if (base::rtrim(a.tges1[i]) != c) continue;
        const auto& list = goods ? a.tges3 : a.tges4;
        return i < list.size() ? std::string(base::trim(list[i])) : std::string();
    }
    return {};
}
}  // namespace

base::Result<std::string> ana_99(calcule::proc& p, std::string_view ana_9, std::string_view codg,
                                 std::string_view locons, int c_profi) {
    auto a = base::trim(ana_9);
    if (a == "999999") return location_analytic(codg, true);
    if (a == "999998") return location_analytic(locons, true);
    if (a == "999997") return location_analytic(codg, false);
    if (a == "999996") return location_analytic(locons, false);
    if (a == "999995") {
        auto d = table_of(p, "d");
        if (!d) return d.error();
        auto found = seek_in(**d, "ord2", tables::Value(str_n(9, 1) + str_n(c_profi, 5)));
        if (!found) return found.error();
        if (!*found) return std::string();
        auto v = (*d)->get("ana_cp");
        if (!v) return v.error();
        return std::string(base::trim(v->as_text()));
    }
    if (a == "999994") {
        auto o = table_of(p, "o");
        if (!o) return std::string();
        auto v = (*o)->get("ana");
        if (!v) return v.error();
        return std::string(base::trim(v->as_text()));
    }
    return std::string(ana_9);
}

std::string ana_999(std::string_view codg, std::string_view ana_9) {
    auto a = base::trim(ana_9);
    if (a == "999999") return location_analytic(codg, true);
    if (a == "999997") return location_analytic(codg, false);
    return std::string(ana_9);
}

base::Result<std::string> jur_of(calcule::proc& p, int nr_lucrnou) {
    auto tm = table_of(p, "tip_misc");
    if (!tm) return tm.error();
    auto found = seek_in(**tm, "nr_lucrnou", tables::Value(nr_lucrnou));
    if (!found) return found.error();
    if (!*found) return std::string();
    auto v = (*tm)->get("jur");
    if (!v) return v.error();
    return std::string(base::rtrim(v->as_text()));
}

namespace {
bool links_document(int nrlucr) { return nrlucr >= 2 && nrlucr <= 15 && nrlucr != 4; }
}  // namespace

base::Status appe3nt(calcule::proc& p, run_ctx& ctx, double xxxsuma, int xnrlucr) {
    if (is_zero(xxxsuma)) return {};
    auto r = table_of(p, "r");
    if (!r) return r.error();
    auto i = table_of(p, "i");
    if (!i) return i.error();
    if (!ctx.temp_3) return base::make_error(tables::err::alias_not_found, "Alias 'temp_3' is not found.");
    tables::Table& t3 = *ctx.temp_3;

    // The synthetics first: a rule whose account resolves to empty writes nothing.
    row_io rule(**r);
    std::string s_deb = rule.text("s_deb"), s_cdt = rule.text("s_cdt");
    if (!rule.ok()) return rule.status();
    row_io g(t3);
    int tip_mf = static_cast<int>(g.num("tip_mf"));
    if (!g.ok()) return g.status();
    auto sd = sint_99(p, s_deb, tip_mf);
    if (!sd) return sd.error();
    auto sc = sint_99(p, s_cdt, tip_mf);
    if (!sc) return sc.error();
    if (base::trim(*sd).empty() || base::trim(*sc).empty()) {
        // The amount has a rule but no account: a finding naming the document, the rule and the account.
        std::string doc = g.trimmed("refer");
        int ord = static_cast<int>(rule.num("ordine"));
        if (!g.ok()) return g.status();
        if (!rule.ok()) return rule.status();
        const std::string& bad = base::trim(*sd).empty() ? s_deb : s_cdt;
        p.err_text(2, "document=" + doc + " regula ordine=" + std::to_string(ord) + " contul " +
                          std::string(base::trim(bad)) + " nu se poate determina, suma " +
                          fmt::format("{:.2f}", xxxsuma) + " nu se conteaza" + std::string(calcule::crlf));
        return {};
    }

    std::string refer = g.text("refer");
    std::string codg = g.text("cod_g");
    std::string locons = g.text("locons");
    int tip_art = static_cast<int>(g.num("tip_art"));
    std::string denum = g.trimmed("denum");
    int c_profi = static_cast<int>(g.num("c_profi"));
    bool in = t3.field_index("in") >= 0 ? g.logical("in") : false;
    if (!g.ok()) return g.status();

    int nr_nota = static_cast<int>(rule.num("nr_nota"));
    int la_ce = static_cast<int>(rule.num("la_ce"));
    int ordine = static_cast<int>(rule.num("ordine"));
    std::string a_deb = rule.text("a_deb"), a_cdt = rule.text("a_cdt");
    if (!rule.ok()) return rule.status();

    std::string text = "tip articol=" + denum + ", gestiune=" + std::string(base::trim(codg)) +
                       ", tip tranzactie=" + core::dec_art3(tip_art, locons, in) + " Crt in contari=" + str_n(ordine, 5);

    auto ad = ana_99(p, a_deb, codg, locons, c_profi);
    if (!ad) return ad.error();
    auto ac = ana_99(p, a_cdt, codg, locons, c_profi);
    if (!ac) return ac.error();

    base::Date data;
    double id15 = 0;
    bool have_o = false;
    if (auto o = table_of(p, "o")) {
        have_o = true;
        row_io doc(**o);
        data = doc.date("data");
        if ((*o)->field_index("id15") >= 0) id15 = doc.num("id15");
        if (!doc.ok()) return doc.status();
    }
    std::string jur;
    if (xnrlucr != 0) {
        auto j = jur_of(p, xnrlucr);
        if (!j) return j.error();
        jur = *j;
    }

    new_row w;
    w.set("s_deb", tables::Value(std::string(base::trim(*sd))));
    w.set("a_deb", tables::Value(*ad));
    w.set("s_cdt", tables::Value(std::string(base::trim(*sc))));
    w.set("a_cdt", tables::Value(*ac));
    w.set("nr_nota", tables::Value(nr_nota));
    w.set("la_ce", tables::Value(la_ce));
    w.set("nrf", tables::Value(refer));
    w.set("tip3art", tables::Value(tip_art));
    w.set("data", tables::Value(data));
    w.set("suma", tables::Value(xxxsuma));
    w.set("nr_lucrnou", tables::Value(xnrlucr));
    w.set("text", tables::Value(text));
    w.set("key_d", tables::Value(key35(*sd, *ad)));
    w.set("key_c", tables::Value(key35(*sc, *ac)));
    if (xnrlucr != 0) w.set("jur", tables::Value(jur));
    if (links_document(xnrlucr) && have_o) w.set("id15", tables::Value(id15));
    auto s = w.append(**i);
    if (auto ws = workspace_of(p)) (void)(*ws)->select("r");
    return s;
}

namespace {

// Adds to the current line as the file holds it now: under the row's lock, read again, written.
base::Status add_to_line(tables::Table& i, double amount) {
    uint32_t rec = i.recno();
    if (auto s = i.lock_row(rec); !s) return s;
    base::Status st = i.go(rec);
    if (st) {
        row_io w(i);
        double now = w.num("suma");
        w.set("suma", tables::Value(now + amount));
        st = w.status();
        if (st) st = i.table_update();
        if (!st) (void)i.table_revert();
    }
    if (auto s = i.unlock_row(rec); !s && st) st = s;
    return st;
}

}  // namespace

base::Status adi_nota(calcule::proc& p, int xnnota, int xnnlucr, std::string_view xsdeb, std::string_view xadeb,
                      std::string_view xscdt, std::string_view xacdt, double xsuma, std::string_view xtext) {
    if (is_zero(xsuma) || !p.local_contare) return {};
    auto it = table_of(p, "i");
    if (!it) return it.error();
    tables::Table& i = **it;
    std::string kd = key35(xsdeb, xadeb), kc = key35(xscdt, xacdt);
    const tables::Value key(str_n(xnnota, 4) + kd + kc);
    std::string old_order = i.order();
    auto restore = [&](base::Status st) {
        if (base::ascii_upper(old_order) != "LIST") (void)i.set_order(old_order);
        return st;
    };
    auto found = seek_in(i, "list", key);
    if (!found) return restore(found.error());
    if (*found) return restore(add_to_line(i, xsuma));

    // A new line: under the table's lock, so that two stations do not both append it.
    std::string jur;
    if (xnnlucr != 0) {
        auto j = jur_of(p, xnnlucr);
        if (!j) return restore(j.error());
        jur = *j;
    }
    if (auto s = i.lock_table(); !s) return restore(s);
    base::Status st;
    found = seek_in(i, "list", key);
    if (!found) {
        st = found.error();
    } else if (*found) {
        st = add_to_line(i, xsuma);
    } else {
        new_row w;
        w.set("nr_nota", tables::Value(xnnota));
        w.set("nr_lucrnou", tables::Value(xnnlucr));
        w.set("s_deb", tables::Value(std::string(xsdeb)));
        w.set("a_deb", tables::Value(std::string(xadeb)));
        w.set("s_cdt", tables::Value(std::string(xscdt)));
        w.set("a_cdt", tables::Value(std::string(xacdt)));
        w.set("data", tables::Value(working_date()));
        w.set("text", tables::Value(std::string(xtext)));
        w.set("key_d", tables::Value(kd));
        w.set("key_c", tables::Value(kc));
        if (xnnlucr != 0) w.set("jur", tables::Value(jur));
        w.set("suma", tables::Value(xsuma));
        st = w.append(i);
    }
    i.unlock_all();
    return restore(st);
}

base::Status stg_nota(calcule::proc& p, int nr_nota, std::string_view text) {
    auto idn = table_of(p, "idn");
    if (!idn) return idn.error();
    auto i = table_of(p, "i");
    if (!i) return i.error();
    auto found = seek_in(**idn, "nr_nota", tables::Value(nr_nota));
    if (!found) return found.error();
    if (!*found) {
        if (auto s = (*idn)->append_blank(); !s) return s;
        if (auto s = (*idn)->replace("nr_nota", tables::Value(nr_nota)); !s) return s;
    }
    if (auto s = (*idn)->replace("text", tables::Value(std::string(text))); !s) return s;
    if (auto s = (*idn)->replace("data", tables::Value(working_date())); !s) return s;

    auto lines = seek_in(**i, "nr_nota", tables::Value(nr_nota));
    if (!lines) return lines.error();
    while (!(*i)->eof()) {
        auto n = (*i)->get("nr_nota");
        if (!n) return n.error();
        if (static_cast<int>(n->as_number()) != nr_nota) break;
        if (auto s = (*i)->delete_row(); !s) return s;
        if (auto s = (*i)->skip(1); !s) return s;
    }
    return {};
}

}  // namespace ledger
