/*
 * Moves the numbered settings between a store and the members of `numbered_settings`, driven by
 * one table that ties each item number to a kind of storage and a pointer to member. Loading walks
 * the table, keeps each value as read in a snapshot, then fills the members and corrects some of
 * them. Saving walks it again, turns members back into their stored form and writes those that
 * differ from the snapshot. Loading must come first and its snapshot be handed to saving; with an
 * empty one everything but item 600 is written.
 */
#include "core/settings.h"

#include <algorithm>
#include <cmath>

#include "base/text.h"

namespace core {

namespace {
using S = numbered_settings;
constexpr auto cn = setting_kind::company_number;
constexpr auto un = setting_kind::user_number;
constexpr auto ct = setting_kind::company_text;
constexpr auto ut = setting_kind::user_text;

// Items 509, 510 and 576 have a row per user; the others are shared by the whole company.
bool per_user(setting_kind k) { return k == un || k == ut; }
bool is_number(setting_kind k) { return k == cn || k == un; }

// Cutting comes before padding: beyond 50 characters `50 - v.size()` would wrap round to a huge
// unsigned count. "Cluj" gets 46 blanks.
std::string pad50(std::string v) {
    if (v.size() > 50) v.resize(50);
    v.append(50 - v.size(), ' ');
    return v;
}

stored_value read_item(settings_store& store, const setting_item& it) {
    if (is_number(it.kind)) return store.read_number(it.item, per_user(it.kind));
    return store.read_text(it.item, per_user(it.kind));
}

// The type of the member pointer, not the kind, picks the conversion. A value of the wrong type
// gives 0, a blank text or an empty date instead of an exception.
void assign(numbered_settings& s, const setting_item& it, const stored_value& v) {
    if (auto n = std::get_if<int numbered_settings::*>(&it.member)) {
        const double* d = std::get_if<double>(&v);
        // Rounds to the nearest whole number; a cast alone would turn 1.9999 into 1 instead of 2.
        s.*(*n) = d ? static_cast<int>(std::llround(*d)) : 0;
    } else if (auto t = std::get_if<std::string numbered_settings::*>(&it.member)) {
        const std::string* x = std::get_if<std::string>(&v);
        s.*(*t) = pad50(x ? *x : std::string());
    } else if (auto dt = std::get_if<base::Date numbered_settings::*>(&it.member)) {
        const std::string* x = std::get_if<std::string>(&v);
        s.*(*dt) = x ? base::from_dmy(base::trim(*x)) : base::Date{};
    }
}

bool same(const stored_value& a, const stored_value& b) {
    if (a.index() != b.index()) return false;
    if (auto x = std::get_if<double>(&a)) return *x == std::get<double>(b);
    // Trailing blanks do not count, so a store that pads its texts does not make unchanged items
    // look changed.
    return base::rtrim(std::get<std::string>(a)) == base::rtrim(std::get<std::string>(b));
}
}  // namespace

const std::vector<setting_item>& setting_items() {
    // Built once at the first call and never changed, so pointers from `find_setting` stay valid.
    // A number kind must go with an `int` member and a text kind with a string or date, or
    // `std::get` in `save_settings` throws. The numbers have gaps (529, 563, 581), so a place in
    // the list cannot be reckoned from an item number.
    static const std::vector<setting_item> items = {
        {500, "s_inccc", cn, &S::s_inccc},
        {501, "s_tv", cn, &S::s_tv},
        {502, "s_stnf", cn, &S::s_stnf},
        {503, "s_stns", cn, &S::s_stns},
        {504, "s_vc", cn, &S::s_vc},
        {505, "s_incben", cn, &S::s_incben},
        {506, "s_incben2", cn, &S::s_incben2},
        {507, "s_regulbanci", cn, &S::s_regulbanci},
        {508, "s_tva", cn, &S::s_tva},
        {509, "s_rein", un, &S::s_rein},
        {510, "s_save", un, &S::s_save},
        {511, "s_lpt1", cn, &S::s_lpt1},
        {512, "s_obscli", cn, &S::s_obscli},
        {513, "s_disc1", cn, &S::s_disc1},
        {514, "s_accize1", cn, &S::s_accize1},
        {515, "s_benef", cn, &S::s_benef},
        {516, "s_recprd", cn, &S::s_recprd},
        {517, "s_reteta", cn, &S::s_reteta},
        {518, "s_seav", cn, &S::s_seav},
        {519, "s_sebt", cn, &S::s_sebt},
        {520, "s_sebc", cn, &S::s_sebc},
        {521, "s_sefc", cn, &S::s_sefc},
        {522, "s_Secf", cn, &S::s_Secf},
        {523, "s_senir", cn, &S::s_senir},
        {524, "s_nr_nir", cn, &S::s_nr_nir},
        {525, "s_codf", ct, &S::s_codf},
        {526, "s_judet", ct, &S::s_judet},
        {527, "s_localitate", ct, &S::s_localitate},
        {528, "s_inreg", ct, &S::s_inreg},
        {530, "s_comisie", ct, &S::s_comisie},
        {531, "s_contabil", ct, &S::s_contabil},
        {532, "s_patron", ct, &S::s_patron},
        {550, "s_sal1", cn, &S::s_sal1},
        {551, "s_sal2", cn, &S::s_sal2},
        {552, "s_sal3", cn, &S::s_sal3},
        {553, "s_sal4", cn, &S::s_sal4},
        {554, "s_sal5", cn, &S::s_sal5},
        {555, "s_sal6", cn, &S::s_sal6},
        {556, "s_sal7", cn, &S::s_sal7},
        {557, "s_sal8", cn, &S::s_sal8},
        {558, "s_sal9", cn, &S::s_sal9},
        {559, "s_sal10", cn, &S::s_sal10},
        {560, "s_sal11", cn, &S::s_sal11},
        {561, "s_sal12", cn, &S::s_sal12},
        {562, "s_sal13", cn, &S::s_sal13},
        {564, "s_conss", cn, &S::s_conss},
        {565, "data_incep", ct, &S::data_incep},
        {566, "s_numesc", ct, &S::s_numesc},
        {567, "s_strada", ct, &S::s_strada},
        {568, "s_nr", ct, &S::s_nr},
        {569, "s_bloc", ct, &S::s_bloc},
        {570, "s_etaj", ct, &S::s_etaj},
        {571, "s_apart", ct, &S::s_apart},
        {572, "s_sector", ct, &S::s_sector},
        {573, "s_codp", ct, &S::s_codp},
        {574, "s_scara", ct, &S::s_scara},
        {575, "s_zeci", cn, &S::s_zeci},
        {576, "s_fundal1", ut, &S::s_fundal1},
        {577, "s_incmag", cn, &S::s_incmag},
        {578, "nrzpr1", cn, &S::nrzpr1},
        {579, "s_sal14", cn, &S::s_sal14},
        {580, "s_sal15", cn, &S::s_sal15},
        {582, "s_sal16", cn, &S::s_sal16},
        {583, "s_sal17", cn, &S::s_sal17},
        {584, "s_sal18", cn, &S::s_sal18},
        {585, "s_sal19", cn, &S::s_sal19},
        {586, "nume_tert", cn, &S::nume_tert},
        {587, "s_efiz", cn, &S::s_efiz},
        {588, "nrztvan", cn, &S::nrztvan},
        {590, "s_capsoc", ct, &S::s_capsoc},
        {591, "brw_ref", cn, &S::brw_ref},
        {592, "s_sal20", cn, &S::s_sal20},
        {593, "s_caen", ct, &S::s_caen},
        {594, "s_cod_jud", ct, &S::s_cod_jud},
        {595, "s_casa_cass", ct, &S::s_casa_cass},
        {596, "k_cum", cn, &S::k_cum},
        {597, "s_tel", ct, &S::s_tel},
        {598, "s_sal21", cn, &S::s_sal21},
        {599, "s_sal22", cn, &S::s_sal22},
        {600, "tva_7_2010", cn, &S::tva_7_2010},
        {601, "s_regulterti", cn, &S::s_regulterti},
        {602, "s_email", ct, &S::s_email},
        {603, "s_fjuridica", ct, &S::s_fjuridica},
        {604, "s_forganiz", ct, &S::s_forganiz},
        {605, "s_fprop", ct, &S::s_fprop},
        {606, "s_nivinf", ct, &S::s_nivinf},
        {607, "s_cuiparinte", ct, &S::s_cuiparinte},
        {608, "s_tzara", ct, &S::s_tzara},
        {609, "s_balfurcli", cn, &S::s_balfurcli},
        {610, "s_verifica_versnoi", cn, &S::s_verifica_versnoi},
        {611, "s_notadedu50", cn, &S::s_notadedu50},
        {612, "s_tval", ct, &S::s_tval},
        {613, "s_sal23", cn, &S::s_sal23},
    };
    return items;
}

const setting_item* find_setting(int item) {
    const auto& all = setting_items();
    auto it = std::find_if(all.begin(), all.end(), [&](const setting_item& s) { return s.item == item; });
    return it == all.end() ? nullptr : &*it;
}

// The reverse of `assign`: the padding comes off again and an empty date becomes an empty text, so
// that a member nobody touched equals what was read.
stored_value stored_form(const numbered_settings& s, const setting_item& it) {
    if (auto n = std::get_if<int numbered_settings::*>(&it.member)) return static_cast<double>(s.*(*n));
    if (auto t = std::get_if<std::string numbered_settings::*>(&it.member)) {
        std::string v(base::rtrim(s.*(*t)));
        if (v.size() > 50) v.resize(50);
        return v;
    }
    base::Date d = s.*std::get<base::Date numbered_settings::*>(it.member);
    return d.empty() ? std::string() : base::to_dmy(d, true, '/');
}

settings_snapshot load_settings(numbered_settings& s, settings_store& store, base::Date working_date) {
    settings_snapshot snap;
    for (const setting_item& it : setting_items()) {
        // Item 600 stays out of the snapshot and is read last; saving passes over it too, so its
        // row changes only through a direct `write_number`.
        if (it.item == 600) continue;
        stored_value v = read_item(store, it);
        // Kept before the corrections below, so that a default put in for a missing value counts
        // as a change and reaches the store at the next save.
        snap[it.item] = v;
        if (it.item == 566 || it.item == 591) continue;  // written only
        if (it.item == 565) {
            assign(s, it, v);
            if (s.data_incep.empty()) s.data_incep = working_date;
            continue;
        }
        assign(s, it, v);
    }
    s.brw_ref = 0;
    // Zero counts as not set. With a stored `nrztvan` of 0 the member becomes 4 while the snapshot
    // holds 0, so the next save writes 4.
    if (s.s_tva == 0) s.s_tva = 1;
    if (s.nrztvan == 0) s.nrztvan = 4;
    s.s_cif = s.s_codf;
    // The texts are padded by now, so each part is trimmed before joining: street "Lunga", number
    // "5" and block "B2" give "Lunga nr.5 bl.B2". A blank number or block leaves out its label as
    // well.
    std::string adr(base::trim(s.s_strada));
    if (!base::trim(s.s_nr).empty()) adr += " nr." + std::string(base::trim(s.s_nr));
    if (!base::trim(s.s_bloc).empty()) adr += " bl." + std::string(base::trim(s.s_bloc));
    s.s_adresa = adr;
    const setting_item* flag = find_setting(600);
    assign(s, *flag, read_item(store, *flag));
    return snap;
}

void save_settings(const numbered_settings& s, settings_store& store, settings_snapshot& snap) {
    for (const setting_item& it : setting_items()) {
        if (it.item == 600) continue;
        stored_value v = stored_form(s, it);
        auto old = snap.find(it.item);
        if (old != snap.end() && same(old->second, v)) continue;
        if (is_number(it.kind))
            store.write_number(it.item, per_user(it.kind), std::get<double>(v));
        else
            store.write_text(it.item, per_user(it.kind), std::get<std::string>(v));
        // Recorded after the write, so a second save without changes writes nothing, and an item
        // whose write throws is tried again at the next save.
        snap[it.item] = v;
    }
}

// Uses `find` because `operator[]` would create a row merely by reading. A row that holds a text
// reads as 0.
double memory_settings_store::read_number(int item, bool pu) {
    auto it = rows.find({item, pu ? user : std::string()});
    if (it == rows.end()) return 0;
    const double* d = std::get_if<double>(&it->second);
    return d ? *d : 0;
}

std::string memory_settings_store::read_text(int item, bool pu) {
    auto it = rows.find({item, pu ? user : std::string()});
    if (it == rows.end()) return {};
    const std::string* t = std::get_if<std::string>(&it->second);
    return t ? *t : std::string();
}

// Creates the row or replaces its value, even one of the other type; `writes` counts calls,
// including those that change nothing.
void memory_settings_store::write_number(int item, bool pu, double v) {
    rows[{item, pu ? user : std::string()}] = v;
    ++writes;
}

void memory_settings_store::write_text(int item, bool pu, std::string_view v) {
    rows[{item, pu ? user : std::string()}] = std::string(v);
    ++writes;
}

}  // namespace core
