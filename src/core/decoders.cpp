/*
 * Turns codes of articles, locations, documents and lines into texts or classes, and some names
 * back into codes. The location decoders share one search of `tges1`, whose index then picks the
 * entries at the same place in `tges2` and `tges5`. The workspace decoders either find a row by
 * key or read the row already current, and those for document and line kinds hand its values to
 * the fixed-text overloads. An unknown input gives 0, an empty text or "?", not an error.
 */
#include "core/decoders.h"

#include "core/constants.h"
#include "core/rows.h"
#include "platform/ui.h"
#include "tables/workspace.h"

namespace core {

namespace {
// The first entry equal to the code wins; both sides lose trailing blanks, while leading blanks
// and case still count. The index serves the parallel lists too, so their order must match
// `tges1`.
int location_index(std::string_view cod_g, const application& a) {
    std::string_view key = base::rtrim(cod_g);
    for (size_t i = 0; i < a.tges1.size(); ++i)
        if (base::rtrim(a.tges1[i]) == key) return static_cast<int>(i);
    return -1;
}

// Kind and method of a location: (0, 0) when it is not in the lists.
std::pair<int, int> kind_and_method(std::string_view cod_g, const application& a) {
    int i = location_index(cod_g, a);
    // Kind -1 marks an absent location, so that `f_tipgs` can tell it (class 0) from a listed one
    // whose kind is 0 (class 1, or 5 with method 4).
    if (i < 0) return {-1, 0};
    auto at = [&](const std::vector<int>& v) { return static_cast<size_t>(i) < v.size() ? v[static_cast<size_t>(i)] : 0; };
    return {at(a.tges2), at(a.tges5)};
}
}  // namespace

std::string dec_cmfd(int code, const application& a) {
    for (const auto& [name, c] : a.tart)
        if (c == code) return name;
    return "?";
}

int dec_dmfc(std::string_view name, const application& a) {
    std::string_view key = base::rtrim(name);
    for (const auto& [n, c] : a.tart)
        if (base::rtrim(n) == key) return c;
    return 0;
}

int dec_cmfs(int code, const application& a) {
    for (size_t i = 0; i < a.tart.size(); ++i) {
        // The first entry with the code decides: its class stands at the same index of `tart1`,
        // and a missing class or one outside 1..4 gives 0 without trying later duplicates.
        if (a.tart[i].second != code) continue;
        int s = i < a.tart1.size() ? a.tart1[i] : 0;
        return s >= 1 && s <= 4 ? s : 0;
    }
    return 0;
}

int f_tip_g(std::string_view cod_g, const application& a) {
    auto [kind, method] = kind_and_method(cod_g, a);
    return kind < 0 ? 0 : kind;
}

int f_tipgs(std::string_view cod_g, const application& a) {
    auto [kind, method] = kind_and_method(cod_g, a);
    if (kind < 0) return 0;
    if (kind == 1 && method == 1) return 2;
    if (kind == 1 && method == 2) return 3;
    if (kind == 1 && method == 3) return 4;
    // Method 4 counts for every listed kind, the methods above only for kind 1: (1, 4) and (3, 4)
    // both give 5, while (3, 2) falls through to 1.
    if (method == 4) return 5;
    return 1;
}

std::string f_tipgsc(std::string_view cod_g, const application& a) {
    switch (f_tipgs(cod_g, a)) {
        case 0: return {};
        case 2: return "P.IN+P.AM";
        case 3: return "P.AMANUNT";
        case 4: return "VALORIC";
        case 5: return "P.MEDIU";
        default: return "P.IN";
    }
}

std::string dec_ge(int k) {
    switch (k) {
        case 1: return "Amanunt";
        case 2: return "Consum";
        case 3: return "Depozit";
        case 4: return "Auto";
        case 5: return "Alim.publica";
        default: return "?";
    }
}

std::string dec_art15(int k) {
    switch (k) {
        case 1: return "Furnizori";
        case 2: return "Clienti";
        case 4: return "Bon transfer";
        case 5: return "Bon consum";
        case 6: return "Intr.in magazin";
        case 7: return "Ies.din magazin";
        case 8: return "Vinz.din magazin";
        case 9: return "Reglare inventar";
        case 10: return "Productie";
        case 13: return "Bon + gestiune";
        case 14: return "Bon - gestiune";
        case 15: return "PV schimbare pret";
        default: return "?";
    }
}

// Not interchangeable with `dec_art15`: code 6 is "Transfer" here but "Intr.in magazin" there, and
// codes 1, 2, 4 and 10 are known only there.
std::string decart15(int k) {
    switch (k) {
        case 5: return "Consum";
        case 6: return "Transfer";
        case 7: return "Retur";
        case 8: return "Vinzare";
        case 9: return "Inventar";
        case 13: return "+inventar";
        case 14: return "-inventar";
        case 15: return "Proces verbal";
        default: return "?";
    }
}

std::string dec_art3(int k, std::string_view locons, bool in) {
    std::string other(base::trim(locons));
    switch (k) {
        case 0: return "stoc initial";
        case 2: return "vinzare clienti";
        case 3: return "intrare furnizori";
        case 4: return "transfer";
        case 5: return "consum";
        case 6: return "transfer cu " + other;
        case 7: return (in ? "retur din " : "retur in ") + other;
        case 8: return "vinzare din mag";
        case 9: return "reglare inv.";
        case 10: return "folosit la prod.";
        case 11: return "rezultat prod.";
        case 12: return "transformare";
        case 13: return "+ inventar";
        case 14: return "- inventar";
        case 15: return "diferenta pret";
        default: return "?";
    }
}

std::string dec_doc(tables::Workspace& ws, int code) {
    tables::Table* t = ws.table("tip_doc");
    // The name is read from the row the search made current, so the search must come first.
    if (!t || !rows::find(*t, "ord", "ord", tables::Value(code))) return {};
    return rows::rtrimmed(*t, "denum");
}

int dec_cdoc(tables::Workspace& ws, std::string_view name) {
    tables::Table* t = ws.table("tip_doc");
    if (!t || !rows::find(*t, "denum", "denum", tables::Value(name))) return 0;
    return rows::inum(*t, "ord");
}

std::string dec_gest(tables::Workspace& ws, std::string_view cod_g) {
    tables::Table* t = ws.table("h");
    if (!t || !rows::find(*t, "cod_g", "cod_g", tables::Value(cod_g))) return {};
    return rows::rtrimmed(*t, "gest");
}

std::string dec_art15(tables::Workspace& ws) {
    tables::Table* t = ws.table("o");
    return t && !t->eof() ? dec_art15(rows::inum(*t, "tip_art")) : "?";
}

std::string decart15(tables::Workspace& ws) {
    tables::Table* t = ws.table("o");
    return t && !t->eof() ? decart15(rows::inum(*t, "tip_art")) : "?";
}

std::string dec_art3(tables::Workspace& ws, std::optional<int> tip_art) {
    tables::Table* t = ws.table("c");
    std::string locons;
    bool in = false;
    // -1 is no known kind, so with neither a given kind nor a current row the answer is "?".
    int k = tip_art.value_or(-1);
    if (t && !t->eof()) {
        locons = rows::txt(*t, "locons");
        in = rows::flag(*t, "in");
        if (!tip_art) k = rows::inum(*t, "tip_art");
    }
    // Without a current row a given kind is still decoded, with a blank location and `in` false: 7
    // gives "retur in ".
    return dec_art3(k, locons, in);
}

void dectip12() { platform::ui().message("nu folosi !!!!! goapp.dectip12"); }
void decden12() { platform::ui().message("nu folosi !!!!! goapp.decden12"); }

}  // namespace core
