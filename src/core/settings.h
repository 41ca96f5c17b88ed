#pragma once
// The numbered settings of the application object: one configuration row of module 0 each
// (items 500 to 613), typed members of `numbered_settings`, which the application object
// derives from so that procedures and forms read them as `goapp().s_zeci`.
//
// `load_settings` fills them from a store (the configuration store through `comune`, or a
// test's map) and keeps what it loaded; `save_settings` writes back only the items whose value
// changed since, so a station's stale values never overwrite another station's changes.
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/date.h"

namespace core {

struct numbered_settings {
    int s_inccc = 0, s_tv = 0, s_stnf = 0, s_stns = 0, s_vc = 0, s_incben = 0, s_incben2 = 0;
    int s_regulbanci = 0, s_tva = 0, s_rein = 0, s_save = 0, s_lpt1 = 0, s_obscli = 0, s_disc1 = 0;
    int s_accize1 = 0, s_benef = 0, s_recprd = 0, s_reteta = 0, s_seav = 0, s_sebt = 0, s_sebc = 0;
    int s_sefc = 0, s_Secf = 0, s_senir = 0, s_nr_nir = 0;
    std::string s_codf, s_judet, s_localitate, s_inreg, s_comisie, s_contabil, s_patron;
    int s_sal1 = 0, s_sal2 = 0, s_sal3 = 0, s_sal4 = 0, s_sal5 = 0, s_sal6 = 0, s_sal7 = 0, s_sal8 = 0;
    int s_sal9 = 0, s_sal10 = 0, s_sal11 = 0, s_sal12 = 0, s_sal13 = 0, s_conss = 0;
    base::Date data_incep;             // item 565, stored as day-month-year text
    std::string s_numesc;              // item 566: the company's name (written only)
    std::string s_strada, s_nr, s_bloc, s_etaj, s_apart, s_sector, s_codp, s_scara;
    int s_zeci = 2;                    // decimals of amounts
    std::string s_fundal1;             // background picture of the main window (per user)
    int s_incmag = 0, nrzpr1 = 0, s_sal14 = 0, s_sal15 = 0, s_sal16 = 0, s_sal17 = 0;
    int s_sal18 = 0, s_sal19 = 0, nume_tert = 0, s_efiz = 0;
    int nrztvan = 2;                   // decimals of the VAT contained in retail prices
    std::string s_capsoc;
    int brw_ref = 0;                   // refresh interval of shared data, seconds (0: none)
    int s_sal20 = 0;
    std::string s_caen, s_cod_jud, s_casa_cass;
    int k_cum = 0;
    std::string s_tel;
    int s_sal21 = 0, s_sal22 = 0, tva_7_2010 = 0, s_regulterti = 0;
    std::string s_email, s_fjuridica, s_forganiz, s_fprop, s_nivinf, s_cuiparinte, s_tzara;
    int s_balfurcli = 0;
    int s_verifica_versnoi = 0;        // 0 lets the new-version check run
    int s_notadedu50 = 0;
    std::string s_tval;
    int s_sal23 = 0;

    // Derived at loading (no item of their own).
    std::string s_cif, s_adresa;
    // Never loaded: they keep their defaults for the whole run.
    int s_zmg = 2;
    int s_vc_fara1 = 0;
};

// How an item is stored: the kind chooses the store operation (incarc1/salvez1 company
// number, incarc4/salvez4 user number, incarc3/salvez3 company text, incarc2/salvez2 user text).
enum class setting_kind { company_number, user_number, company_text, user_text };

struct setting_item {
    int item;
    std::string_view name;
    setting_kind kind;
    // The member: a number, a text, or the date of item 565.
    std::variant<int numbered_settings::*, std::string numbered_settings::*, base::Date numbered_settings::*> member;
};

// Every item of module 0, in item order (93 items).
const std::vector<setting_item>& setting_items();
const setting_item* find_setting(int item);

// A value as the store holds it: val1 for numbers, val2 (at most 50 characters) for texts.
using stored_value = std::variant<double, std::string>;

// The store as the settings see it: module 0 items, numbers and texts, company-wide or for the
// run's user. Missing rows read as 0 or an empty text; writes create missing rows.
class settings_store {
public:
    virtual ~settings_store() = default;
    virtual double read_number(int item, bool per_user) = 0;
    virtual std::string read_text(int item, bool per_user) = 0;
    virtual void write_number(int item, bool per_user, double v) = 0;
    virtual void write_text(int item, bool per_user, std::string_view v) = 0;
};

// What the last loading read, by item (as stored), so that saving writes changes only.
using settings_snapshot = std::map<int, stored_value>;

// Loads every item except 565, 566, 591 and 600, `data_incep` from 565 (empty: `working_date`),
// `brw_ref` 0, the fix-ups (`s_tva` 0 -> 1, `nrztvan` 0 -> 4), `s_cif` and `s_adresa`; then item
// 600 into `tva_7_2010`. Returns the snapshot of what was read. Texts are padded to 50.
// The July 2010 upgrade itself is the caller's (it runs when `tva_7_2010` comes back 0).
settings_snapshot load_settings(numbered_settings& s, settings_store& store, base::Date working_date);

// Writes every item except 600 whose value differs from the snapshot (an item not in the
// snapshot counts as changed), and records what it wrote in the snapshot.
void save_settings(const numbered_settings& s, settings_store& store, settings_snapshot& snap);

// The value of an item as it would be stored (texts trimmed of trailing blanks, 565 as d/m/y).
stored_value stored_form(const numbered_settings& s, const setting_item& it);

// A store kept in memory (tests, a run without a configuration table).
class memory_settings_store : public settings_store {
public:
    double read_number(int item, bool per_user) override;
    std::string read_text(int item, bool per_user) override;
    void write_number(int item, bool per_user, double v) override;
    void write_text(int item, bool per_user, std::string_view v) override;

    std::string user;  // the run's user (the key of per-user rows)
    std::map<std::pair<int, std::string>, stored_value> rows;
    int writes = 0;
};

}  // namespace core
