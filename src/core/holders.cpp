/*
 * Keeps four numeric settings in memory between a load and a save, and works out the next
 * inventory number by scanning tables. Changes to the `pvsp` fields stay in memory until `savesw`
 * stores them under the same items `loadsw` reads. `mf` reserves nothing: a second call before a
 * row with the new number is saved gives the same number again.
 */
#include "core/holders.h"

#include <set>

#include "core/app.h"
#include "core/rows.h"
#include "tables/workspace.h"

namespace core {

void pvsp::loadsw() {
    f_listeaza = comune1_.incarc4(6, 1);
    f_stnegd = comune1_.incarc4(6, 2);
    f_stnegm = comune1_.incarc4(6, 3);
    f_pret = comune1_.incarc4(6, 4);
}

void pvsp::savesw() {
    comune1_.salvez4(6, 1, f_listeaza);
    comune1_.salvez4(6, 2, f_stnegd);
    comune1_.salvez4(6, 3, f_stnegm);
    comune1_.salvez4(6, 4, f_pret);
}

int mf::newmf() { return next(1, goapp().s_mf); }
int mf::newoi() { return next(2, goapp().s_oi); }

// The scans move the record pointers of the tables they visit. Cards up to 41 and matching lines
// up to 57 give 58; with nothing found the answer is 1.
int mf::next(int kind, int type_code) {
    using tables::Table;
    double cards = 0, lines = 0;
    if (Table* s = ws_.table("s"); s && s->go_top())
        while (!s->eof()) {
            if (rows::inum(*s, "tip_art") == kind) cards = std::max(cards, rows::num(*s, "nrinv"));
            if (!s->skip(1)) break;
        }
    // the articles of the type (the type must exist among the article types)
    std::set<std::string> names;
    // An unknown type leaves `names` empty, so the month's lines are not scanned.
    bool type_exists = false;
    if (Table* t = ws_.table("tip_mf"); t && t->go_top())
        while (!t->eof()) {
            if (rows::inum(*t, "ord") == type_code) type_exists = true;
            if (!t->skip(1)) break;
        }
    if (Table* k = ws_.table("k"); type_exists && k && k->go_top())
        while (!k->eof()) {
            if (rows::inum(*k, "tip_mf") == type_code) names.insert(rows::rtrimmed(*k, "den_m"));
            if (!k->skip(1)) break;
        }
    if (Table* c = ws_.table("c"); !names.empty() && c && c->go_top())
        while (!c->eof()) {
            if (names.count(rows::rtrimmed(*c, "den_m"))) lines = std::max(lines, rows::num(*c, "chelt_fab"));
            if (!c->skip(1)) break;
        }
    for (auto [alias, v] : {std::pair{"temp1", cards}, std::pair{"temp2", lines}}) {
        auto cur = ws_.create_cursor(alias, {tables::fnum("max", 12)});
        if (cur && (*cur)->append_blank()) (void)(*cur)->replace("max", tables::Value(v));
    }
    return static_cast<int>(std::max(cards + 1, lines + 1));
}

}  // namespace core
