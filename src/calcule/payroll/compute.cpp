// The monthly pay computation of one employee.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/round.h"
#include "base/text.h"
#include "calcule/payroll/saly.h"
#include "core/app.h"
#include "core/helpers.h"
#include "platform/ui.h"

namespace calcule::payroll {

namespace {

double r(double x, int n) { return base::round_to(x, n); }
// "Exceeds" between amounts compares them at 4 decimals (1900/23*23 equals 1900).
bool gt(double a, double b) { return base::round_to(a, 4) > base::round_to(b, 4); }
const char* kCrlf = "\r\n";

void zero(row& p, std::initializer_list<const char*> names) {
    for (const char* n : names) p[n] = 0;
}

}  // namespace

// Fills the pay record `p` from its inputs and certificates. The order matters, since later steps
// read earlier results: base pay, sick leave, holiday pay, contributions, deduction, retentions,
// tax, rest to pay. False means that no pay was computed, because of a guard, an employee out of
// service or a missing constant. The warnings gathered in `txt_err` do not stop the run; they end
// in `messerr`.
bool saly::compute(row& p, std::vector<row>& certs, months* earlier, const std::string* timesheet) {
    const auto& a = core::goapp();
    auto& ui = platform::ui();
    // Guards.
    if (a.w_ro) return false;
    // With `s_sal14` at 1, scripts 11 and 12 replace `f_sporuri` and `f_somaj`, so the run stops
    // at once when their package is not open.
    if (a.s_sal14 == 1 && !package_open_) {
        ui.message("nu exista pachetul de formule personalizate: \\zelbor2\\saly_prg", platform::Icon::Warning);
        return false;
    }
    base::Date date = working_date();
    m_date_beg = base::first_of_month(date);
    txt_err.clear();
    if (date < base::make_date(2001, 4, 1)) {
        ui.message("Pentru aceasta perioada nu se calculeaza automat");
        return false;
    }
    // The intermediate values are members, so they are reset here to keep those of the previous
    // employee out of this computation.
    w = working{};
    w.modcalcul = 2;
    const base::Date last = base::last_of_month(date);
    const int y = base::ymd(date).year;

    // Status and zeroing: every result, so an early return leaves nothing of an earlier run.
    if ((!p.d("data_vech").empty() && p.d("data_vech") > last) ||
        (!p.d("data_plec").empty() && p.d("data_plec") < m_date_beg))
        p["in_stat"] = 1;
    // The certificate loop adds to the `zi_cm_` and `boala_` fields and to `neimp_cm`, so
    // computing the same record twice would double them without this.
    zero(p, {"ded_baza", "ch_prof", "ded_sup", "cas_soc", "baza_casat", "casat", "cass_ol_s", "cass_on_s",
             "cass_a_s", "baza_imp", "impozit", "s_tot_bo", "neimpo", "boala_soc", "boala_cas", "tot_drept",
             "brut", "fond_sal", "rest_plt", "imp_ret", "venit_net", "baza_cas", "b_cas_sc", "cass_ol_b",
             "cass_a_b", "cass_ob_s", "cass_ob_b", "cass_ol_s2", "cass_ol_b2", "cass_ac_b", "cass_ac_s",
             "cassaccsc", "cassaccfaa", "cass_on_b", "zi_cm_sc", "zi_cm_cas", "zi_cm_acc", "boala_am",
             "neimp_cm", "bass", "ppcas", "b_som55", "b_som5"});
    // Only `s_sal16` at 1 carries the stored amounts into the unemployment step, which clears both
    // fields for any other setting.
    if (a.s_sal16 == 0) zero(p, {"somaj", "b_som1"});
    // The flag was set above when the start date falls after the month's last day or the leaving
    // date before its first, or it came with the record. Someone who leaves on the 1st is still
    // computed.
    if (p.n("in_stat") == 1) {
        ui.notify("nu are drepturi salariale in luna crt.");
        zero(p, {"zi_acord", "ore_acord", "zi_regie", "ore_regie", "acord", "regie", "ore_sup", "supliment",
                 "ore_sarb", "sarbatori", "ore_npt", "noapte", "suma_co", "zi_co", "s_spp", "zi_nemot",
                 "ore_nemot", "zi_mort", "vechime", "conducere", "conditii", "toxi", "spor4", "spor5",
                 "avans_ac", "avans_prim", "avans_co", "avans_bo", "r1", "r2", "r3", "r4", "r5", "r6", "r7",
                 "r8", "prime", "prime_co", "diverse", "diverse2", "aj_vac", "accid", "accid_c", "s_accid",
                 "sc_accid", "boala_am", "val_tic", "val_tic2"});
        return false;
    }
    if (p.n("tip_asg112") == 0) p["tip_asg112"] = 1;

    // Checks of the constants. The defaults come before the timesheet, which needs `opt`.
    std::string bad;
    if (y < 2018 && (m_cassp == 0 || m_cassf == 0)) bad += std::string("CASS editati constantele !") + kCrlf;
    if (m_dd_lcr == 0 || m_dd_lcr > 31) bad += std::string("zilele lucratoare ale lunii sunt eronate") + kCrlf;
    pers_implicit(p);
    if (p.n("opt") == 0) p["opt"] = 8;
    if (p.n("proc") == 0) p["proc"] = 100;
    if (a.s_sal20 == 1 && timesheet) din_pontaje(p, *timesheet);
    if (m_ore_ac == 0) bad += std::string("ore de acord lunare=0") + kCrlf;
    if (p.n("tip_calcul") == 2 && m_dd_lcr == 0) bad += std::string("zile regie lunare=0") + kCrlf;
    if (a.s_sal6 == 0 || a.s_sal6 == 3) p["p_vechime"] = f_vech(p);
    if (m_salme == 0) bad += std::string("Salariul mediu neprecizat, editati constantele !") + kCrlf;
    if (m_gr3 == 0) bad += std::string("Cota CAS pentru conditii normale neprecizata, editati constantele !") + kCrlf;
    // The messages are gathered first, so the user sees the missing constants together. Stopping
    // here also keeps the divisions below from running with `m_ore_ac` or `m_dd_lcr` at zero.
    if (!bad.empty()) {
        ui.message(bad, platform::Icon::Warning);
        return false;
    }

    // Rates and base pay.
    const double opt = p.n("opt");
    // Hours are derived from days only when none were entered: 21 days at 8 hours give 168.
    if (p.n("ore_regie") == 0) p["ore_regie"] = p.n("zi_regie") * opt;
    if (a.s_sal21 == 0) p["p_fid"] = f_fid(p);
    if (p.n("tip_spor") == 0) p["tip_spor"] = 2;
    const double neg = p.n("negociat");
    // `S` enters only the hourly rate `orar`, which prices `supliment`, `sarbatori`, `noapte` and
    // `s_spp`; base pay and `bx1` stay on `negociat`.
    const double S = a.s_sal22 == 1 ? p.n("negociat3") : neg;
    const double ts = p.n("tip_spor");
    // `bx1` is the amount handed to `f_sporuri`. Types 1 and 2 cap the time at the month's norm,
    // while type 3 takes the entered hours as they are.
    if (ts == 1) {
        w.xzmin = std::min(p.n("ore_acord"), m_ore_ac);
        w.bx1 = neg / m_ore_ac * (w.xzmin - p.n("ore_nemot"));
        w.orar = S / m_ore_ac;
    } else if (ts == 3) {
        w.bx1 = neg / (m_dd_lcr * opt) * (p.n("ore_regie") - p.n("ore_nemot"));
        w.orar = S / (m_dd_lcr * opt);
    } else {
        // With `negociat` 4200, 21 working days of 8 hours, 20 days worked and 4 hours in
        // `ore_nemot`, `bx1` is 4200 / 168 * (160 - 4) = 3900.
        w.xzmin = std::min(p.n("zi_regie"), m_dd_lcr);
        w.bx1 = neg / (m_dd_lcr * opt) * (w.xzmin * opt - p.n("ore_nemot"));
        w.orar = S / (m_dd_lcr * opt);
    }
    // These two rates are rounded before they are multiplied, unlike `orar`: 4000 over 168 hours
    // gives 23.8095, and 168 hours then make 3999.996 before the rounding to `nr_zec`.
    w.xora = r(neg / m_ore_ac, 4);
    w.xorr = r(neg / (m_dd_lcr * opt), 4);
    w.b_z_nlcr = p.n("zi_nemot") + p.n("zi_liber") + p.n("zi_co");
    const double tc = p.n("tip_calcul"), proc = p.n("proc");
    // Type 1 pays by days times `opt`, type 3 keeps the amounts already in the record, and the
    // others pay by hours. `proc` scales the result, so 50 pays half.
    if (tc == 1) {
        p["acord"] = r(w.xora * p.n("zi_acord") * opt * proc / 100, nr_zec);
        p["regie"] = r(w.xorr * p.n("zi_regie") * opt * proc / 100, nr_zec);
    } else if (tc != 3) {
        p["acord"] = r(p.n("ore_acord") * w.xora * proc / 100, nr_zec);
        p["regie"] = r(p.n("ore_regie") * w.xorr * proc / 100, nr_zec);
    }
    // Settings 0 and 1 also store `m_sup1` in the record, so that its percentage agrees with the
    // amount. Setting 2 uses the record's own percentage, and other settings leave `supliment` as
    // it was.
    if (a.s_sal1 == 0 || a.s_sal1 == 1) {
        p["p_supl1"] = m_sup1;
        p["supliment"] = r(p.n("ore_sup") * w.orar * m_sup1 / 100, nr_zec);
    } else if (a.s_sal1 == 2) {
        p["supliment"] = r(p.n("ore_sup") * w.orar * p.n("p_supl1") / 100, nr_zec);
    }
    p["sarbatori"] = r(p.n("ore_sarb") * w.orar * m_sup5 / 100, nr_zec);
    p["noapte"] = r(p.n("ore_npt") * w.orar * m_npte / 100, nr_zec);
    p["s_spp"] = r(p.n("o_spp") * w.orar * p.n("p_spp") / 100, nr_zec);
    if (p.n("p_st") == 0) p["p_st"] = 75;
    // With `negociat` 4200, 21 working days, 3 days and 75 percent this gives 450. `s_st1` is
    // added only to the rest to pay, whereas `s_st3` is part of gross pay.
    p["s_st1"] = r(neg * p.n("zi_st1") / m_dd_lcr * p.n("p_st") / 100, 0);
    p["s_st3"] = r(neg * p.n("zi_st3") / m_dd_lcr * p.n("p_st") / 100, 0);
    if (a.s_sal14 == 1) {
        auto it = scripts_.find(11);
        run_script(it == scripts_.end() ? nullptr : &it->second, "11", p,
                   {"fidel", "vechime", "conditii", "toxi", "conducere", "spor4", "spor5"}, {m_dd_lcr, m_ore_ac});
    } else {
        f_sporuri(p, w.bx1);
    }
    p["val_tic"] = r(un_tichet * p.n("nr_tic"), static_cast<int>(zec_tichet));

    // Sick leave.
    bool cert_errors = false;
    for (auto& c : certs) {
        // The incomes behind a certificate are kept under its `id_cmedh` only on request and when
        // `nucalc_cm` is 0. This method only appends to `cert_incomes_`, so entries of successive
        // calls add up.
        if (collect_incomes_ && c.n("nucalc_cm") == 0) {
            std::vector<income_month> incomes;
            boala(c, p, certs, earlier, &incomes);
            cert_incomes_.emplace_back(c.n("id_cmedh"), std::move(incomes));
        } else {
            boala(c, p, certs, earlier);
        }
        p["zi_cm_sc"] += c.n("zi_sc");
        p["zi_cm_cas"] += c.n("zi_cas");
        p["zi_cm_acc"] += c.n("zi_acc");
        p["boala_soc"] += c.n("suma_sc");
        p["boala_cas"] += c.n("suma_cas");
        p["boala_am"] += c.n("suma_acc");
        // Sick pay with `impoz` at 0 still counts in the totals; it is collected here to be taken
        // off the net income before tax.
        if (c.n("impoz") == 0) p["neimp_cm"] += c.n("suma_sc") + c.n("suma_cas") + c.n("suma_acc");
        if (!base::trim(c.t("messerr")).empty()) cert_errors = true;
    }
    p["s_tot_bo"] = p.n("boala_soc") + p.n("boala_cas") + p.n("boala_am");

    // Holiday pay.
    if (a.s_sal3 != 1) p["suma_co"] = f_co(p, earlier);
    w.zi3 = m_dd_lcr - p.n("zi_mort") - p.n("zi_nemot") - p.n("zi_cm_cas") - (a.s_sal7 == 1 ? p.n("zi_co") : 0);

    // Pension contributions.
    w.xbaza_og4 = floor_og4(p, p.n("zi_mort") + p.n("zi_cm_sc") + p.n("zi_cm_cas") + p.n("zi_cm_acc"));
    if (p.n("plt_cas") == 0) {
        p["baza_casat"] = p["bass"] = p["ppcas"] = 0;
        double bc = 0;
        for (const char* f : {"regie", "acord", "supliment", "noapte", "sarbatori", "s_spp", "suma_co", "s_st3",
                              "vechime", "fidel", "conditii", "conducere", "toxi", "spor4", "spor5", "prime",
                              "prime_co", "diverse", "diverse2", "aj_vac", "scad", "av_nat"})
            bc += p.n(f);
        p["baza_cas"] = bc;
        const double gm = p.n("gr_m");
        w.xpcasom = gm == 1 ? m_gr1p : gm == 2 ? m_gr2p : m_gr3p;
        w.xzbo = p.n("zi_cm_sc") + p.n("zi_cm_cas");
        p["ppcas"] = w.xzbo;
        // Sick leave enters the base with an assumed income per day, not with the sick pay itself.
        // From 2011 that is 35 percent of the average wage: with 4200, 21 working days and 5 sick
        // days, 0.35 * 4200 / 21 * 5 = 350. Days in `zi_cm_acc` do not count.
        double bass = date >= base::make_date(2011, 1, 1) ? 0.35 * m_salme / m_dd_lcr * w.xzbo
                                                          : m_salminec / m_dd_lcr * w.xzbo;
        bass = r(bass, rotub);
        p["bass"] = bass;
        bool og4 = p.n("og4_2017") == 0;
        bool capped = false;
        if (y >= 2018) {
            // `xcasb1` is the plain percentage of the sick-leave base, `xcasb2` a ceiling for it
            // in proportion to the sick days. For 350 at 25 percent they are 87.50 and, for 5 days
            // of 21, about 27.40.
            w.xcasb1 = r(bass * w.xpcasom / 100, 4);
            w.xcasb2 = 115.0643 / m_dd_lcr * (p.n("zi_cm_sc") + p.n("zi_cm_cas"));
            bool dated = false;
            for (const auto& c : certs) {
                // A certificate can bring in the ceiling only if it has days in `zi_sc` or
                // `zi_cas` and a `data_risc` before the limit of its code. One such certificate is
                // enough for the whole month.
                if (c.n("zi_sc") + c.n("zi_cas") == 0 || c.d("data_risc").empty()) continue;
                std::string code(base::trim(c.t("cod_indemn")));
                base::Date limit = code == "08" || code == "09" || code == "15" ? base::make_date(2018, 10, 1)
                                                                                 : base::make_date(2018, 7, 1);
                if (c.d("data_risc") < limit) dated = true;
            }
            capped = w.xcasb2 < w.xcasb1 && dated;
            w.xplafoneaza = capped ? 1 : 0;
            // The floor replaces the pay part alone, and `bass` is added either way. With `bass`
            // 350, pay 1500 and a floor of 2000 the base is 2350, not 1850.
            p["baza_casat"] = og4 && gt(w.xbaza_og4, bc) ? bass + w.xbaza_og4 : bass + bc;
            // When capped, the percentage applies to the base without `bass` and the ceiling is
            // added: (2350 - 350) * 25 / 100 + 27.40 gives 527 after rounding.
            p["casat"] = capped ? r((p.n("baza_casat") - bass) * w.xpcasom / 100 + w.xcasb2, 0)
                                : r(p.n("baza_casat") * w.xpcasom / 100, 0);
        } else if (m_cas_nrs != 0) {
            // Before 2018 the base is limited to `m_cas_nrs` average wages; a value of 0 means no
            // limit.
            p["baza_casat"] = std::min(bass + bc, m_cas_nrs * m_salme);
            p["casat"] = r(p.n("baza_casat") * w.xpcasom / 100, 0);
        } else {
            p["baza_casat"] = bass + bc;
            p["casat"] = r(p.n("baza_casat") * w.xpcasom / 100, 0);
        }
        // The floor is taken again for `b_cas_sc` and `cas_soc`, now passing `zi_mort` without the
        // sick days. It is compared with pay and `bass` together and, from August 2017, replaces
        // both.
        w.xbaza_og4 = floor_og4(p, p.n("zi_mort"));
        w.xbaza_cas = bass + bc;
        if (og4 && gt(w.xbaza_og4, w.xbaza_cas) && date >= base::make_date(2017, 8, 1)) {
            w.xbaza_cas = w.xbaza_og4;
            txt_err += " , s-a majorat CAS salariat la sal.min";
        }
        if (capped) txt_err += " ,se palfoneaza CAS/OUG8";
        p["b_cas_sc"] = w.xbaza_cas;
        // The rate is what `m_gr3` leaves above `m_gr3p`, and the amount is not rounded here,
        // unlike `casat`.
        p["cas_soc"] = w.xbaza_cas * (m_gr3 - m_gr3p) / 100;
    } else {
        // With `plt_cas` set, the sick pay sums are cleared too, so they drop out of `fond_sal`
        // and of the rest to pay computed below.
        zero(p, {"baza_cas", "cas_soc", "bass", "baza_casat", "casat", "ppcas", "boala_soc", "s_tot_bo", "boala_cas",
                 "boala_am"});
    }

    // Gross pay.
    double td = 0;
    for (const char* f : {"regie", "acord", "supliment", "noapte", "sarbatori", "s_spp", "suma_co", "necas", "s_st3"})
        td += p.n(f);
    p["tot_drept"] = td;
    double brut = td;
    for (const char* f : {"vechime", "fidel", "conditii", "conducere", "toxi", "spor4", "spor5", "prime", "prime_co",
                          "diverse", "diverse2", "aj_vac"})
        brut += p.n(f);
    p["brut"] = brut;
    // `fond_sal` is gross pay plus sick pay and, from July 2010, the tickets. The deduction and
    // the taxable income start from it, so it has to be complete here.
    double fs = brut + p.n("boala_soc") + p.n("boala_cas") + p.n("boala_am");
    if (date >= base::make_date(2010, 7, 1)) fs += p.n("val_tic") + p.n("val_tic2");
    p["fond_sal"] = fs;

    // Unemployment.
    if (a.s_sal16 != 1) p["somaj"] = p["b_som1"] = 0;
    if (a.s_sal14 == 1) {
        auto it = scripts_.find(12);
        run_script(it == scripts_.end() ? nullptr : &it->second, "12", p, {"somaj", "b_som1", "b_som55", "b_som5"},
                   {m_somp, m_dd_lcr});
    } else {
        f_somaj(p);
    }

    // Personal deduction.
    base::Date dv = p.d("data_vech");
    if (p.n("no_dedu") == 0 && (dv.empty() || base::first_of_month(dv) <= m_date_beg))
        p["ded_baza"] = dedup(fs, p.n("nr_copii"));
    else
        p["ded_baza"] = 0;
    zero(p, {"ch_prof", "ded_sup", "ded_sup_p"});

    // Health contributions.
    zero(p, {"cass_a_s", "cass_a_b", "cass_ol_s", "cass_ol_b", "cass_ob_s", "cass_ob_b", "cass_ac_b", "cass_ac_s",
             "cassaccsc", "cassaccfaa", "cass_on_b", "cass_on_s"});
    // Values 0 and 1 compute the full set, 3 only the `cass_a_` and `cass_on_` pairs, and other
    // values leave the health fields at the zeros just written.
    const double pc = p.n("plt_cass");
    if (pc == 0 || pc == 1) {
        p["cass_a_s"] = f_cass(2, p);
        p["cass_a_b"] = f_cass(1, p);
        p["cassaccsc"] = r(p.n("s_accid") * m_cassp / 100, 0);
        p["cassaccfaa"] = r(p.n("sc_accid") * m_cassp / 100, 0);
        p["cass_ol_s"] = f_cass(5, p);
        p["cass_ol_b"] = f_cass(3, p);
        double fl = floor_og4(p, p.n("zi_mort"));
        // Base and contribution are raised together so that they still agree: a base of 1500 under
        // a floor of 2000 becomes 2000, and at 10 percent the contribution is 200.
        if (y >= 2018 && p.n("og4_2017") == 0 && gt(fl, p.n("cass_ol_b"))) {
            p["cass_ol_b"] = fl;
            p["cass_ol_s"] = r(fl * m_cassp / 100, 0);
            txt_err += " , s-a majorat CASS salariat la sal.min";
        }
        p["cass_ol_s2"] = f_cass(8, p);
        p["cass_ol_b2"] = f_cass(7, p);
        p["cass_ob_s"] = f_cass(6, p);
        p["cass_ob_b"] = f_cass(4, p);
        p["cass_ac_b"] = f_cass(9, p);
        p["cass_ac_s"] = f_cass(10, p);
        // Rounding can bring the contribution on a very small base down to 0. A positive base then
        // owes at least 1, booked on `cass_ol_s` if that pair has a base, else on `cass_ob_s`.
        if (p.n("cass_ol_b") + p.n("cass_ob_b") + p.n("cass_ac_b") > 0 &&
            p.n("cass_ol_s") + p.n("cass_ob_s") + p.n("cass_ac_s") == 0) {
            if (p.n("cass_ol_b") != 0)
                p["cass_ol_s"] = 1;
            else
                p["cass_ob_s"] = 1;
        }
    } else if (pc == 3) {
        p["cass_a_s"] = f_cass(2, p);
        p["cass_a_b"] = f_cass(1, p);
        p["cass_on_b"] = f_cass(11, p);
        p["cass_on_s"] = f_cass(12, p);
    }
    const bool civil = p.n("temporar") == 2;
    // The steps above do not look at `temporar`, so the amounts not owed in this case are cleared
    // afterwards.
    if (civil) zero(p, {"cass_a_s", "cass_a_b", "cas_soc"});

    // Union dues.
    if (retin_) {
        // A script, when there is one, takes precedence over the percentage settings. This step
        // must precede the tax, because `r7` and `r8` can lower the tax base.
        run_script(&*retin_, "retin", p, {"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8"}, {});
    } else if (a.s_sal17 == 2) {
        p["r7"] = r(neg * p.n("p_sind7") / 100, nr_zec);
        p["r8"] = r(neg * p.n("p_sind") / 100, nr_zec);
    } else if (a.s_sal17 == 3) {
        p["r7"] = r(fs * p.n("p_sind7") / 100, nr_zec);
        p["r8"] = r(fs * p.n("p_sind") / 100, nr_zec);
    }

    // Income tax.
    const double contrib = p.n("casat") + p.n("somaj") + p.n("cass_ol_s") + p.n("cass_on_s");
    if (civil) {
        zero(p, {"ded_baza", "ded_sup", "av_nat", "alte_pens", "ch_prof"});
        const double h = p.n("handicapat");
        double b = 0, tax = 0;
        // Up to 1, the whole fund is taxed and contributions are not taken off; 3 takes them off
        // first. From 2018, a fund of 2000 with contributions of 500 is taxed 200 in the first
        // case and 150 in the second.
        if (h <= 1) {
            b = fs;
            tax = r(b * (y >= 2018 ? 0.1 : 0.16), 0);
        } else if (h == 3) {
            b = fs - contrib;
            tax = r(b * 0.1, 0);
        }
        // Any other regime: no taxable base and no tax.
        p["baza_imp"] = b;
        p["venit_net"] = b;
        p["imp_ret"] = tax;
    } else {
        // With a fund of 5000, contributions of 1750 and exempt sick pay of 400, the net income is
        // 2850; a deduction of 300 then leaves 2550 to tax. Neither figure may fall below 0.
        double vn = fs - (contrib + p.n("ch_prof") + p.n("alte_pens") + p.n("cassaccsc") + p.n("cassaccfaa"));
        vn = std::max(0.0, vn - p.n("neimp_cm"));
        p["venit_net"] = vn;
        // `av_nat` is in neither gross pay nor the rest to pay, yet it raises the tax base here
        // and the pension base above.
        double b = vn - p.n("ded_baza") - p.n("ded_sup") + p.n("av_nat");
        if (a.s_sal18 == 1) b -= p.n("r8");
        b = std::max(0.0, b);
        if (a.s_sal19 == 1) b = std::max(0.0, b - p.n("r7"));
        if (p.n("handicapat") == 2) b = 0;
        p["baza_imp"] = b;
        p["imp_ret"] = f_impo(b, p.n("temporar"), p.n("handicapat"), p);
    }
    p["impozit"] = p.n("imp_ret");

    // Rest to pay.
    double rs = 0;
    for (const char* f : {"r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8"}) rs += p.n(f);
    // The sum starts from gross pay rather than `fond_sal`, so tickets can be taxed but are not
    // paid out. `s_st1` joins only here and is therefore not taxed.
    double rest = brut + p.n("boala_soc") + p.n("boala_cas") + p.n("boala_am") + p.n("s_st1");
    for (const char* f : {"impozit", "cass_ol_s", "cass_on_s", "avans_ac", "avans_prim", "avans_co", "avans_bo",
                          "somaj", "casat", "cassaccsc", "cassaccfaa", "avans_card", "avans_cash"})
        rest -= p.n(f);
    // `alte_pens` has already lowered the taxable income of those not on the `temporar` 2 path;
    // this setting decides whether it is also withheld from the pay.
    if (a.s_sal23 == 1) rest -= p.n("alte_pens");
    // The retentions are rounded as one sum: two of 10.40 take off 21, not 20.
    rest -= r(rs, 0);
    p["rest_plt"] = rest;

    // Day checks and end.
    double tz = 0;
    for (const char* f : {"zi_co", "zi_regie", "zi_acord", "zi_nemot", "zi_liber", "zi_mort", "zi_nel1", "zi_nel2",
                          "zi_cm_sc", "zi_cm_cas", "zi_cm_acc", "zi_st1", "zi_st3"})
        tz += p.n(f);
    p["tot_zi"] = tz;
    // The day fields must add up to `m_dd_tot` exactly, so a day left out or entered twice shows
    // here. The computed amounts stand all the same.
    if (tz != m_dd_tot) txt_err += std::string("nr.total zile incorect") + kCrlf;
    // With 21 working days, 20 days in `zi_regie` and 2 in `zi_co` make 22 and bring this warning.
    if (p.n("zi_regie") + p.n("zi_acord") + p.n("zi_co") + p.n("zi_cm_sc") + p.n("zi_suspend") > m_dd_lcr) {
        char b[16];
        std::snprintf(b, sizeof b, "%2ld", std::lround(m_dd_lcr));
        txt_err += std::string("zilele lucrate+CO+CM/SC+suspendate, nu pot fi>") + b + kCrlf;
    }
    if (cert_errors) txt_err += std::string("sunt erori in CM") + kCrlf;
    p.set_t("messerr", txt_err);
    return true;
}

}  // namespace calcule::payroll
