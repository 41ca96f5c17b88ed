// Stands in for the outside VAT-status program in tests: reads tmp_tva1 of the folder given
// as its second argument and leaves tmp_tva2 there, by the code it finds:
//   "0"    leaves nothing;   "404" an empty tmp_tva2;   "405" a row that is not current;
//   other  a current row: a name with "SC ", "&", quotes and s-cedilla, VAT status 3, and in
//          `loco` the date argument and the code as read ("date|code").
#include <cstdio>
#include <string>

#include "base/text.h"
#include "tables/dbf/table.h"

int main(int argc, char** argv) {
    using namespace tables;
    if (argc != 3) return 2;
    const std::string dir = argv[2];
    auto in = Table::open(dir + "/tmp_tva1.dbf", OpenOptions{false, true, true});
    if (!in || !(*in)->go_top()) return 3;
    std::string code(base::rtrim((*in)->get("cod_f")->as_text()));
    if (code == "0") return 0;
    auto out = Table::create(dir + "/tmp_tva2.dbf", {flogical("e_actual"), fchar("den_sc", 100), fchar("adresa", 100),
                                                     fnum("e_tva", 1), fchar("loco", 100)});
    if (!out) return 4;
    if (code == "404") return 0;
    Table& t = **out;
    if (!t.append_blank()) return 5;
    (void)t.replace("e_actual", Value(code != "405"));
    (void)t.replace("den_sc", Value("SC A&B \"Com\" \xBA" "i fiii SRL"));
    (void)t.replace("adresa", Value("Str. \xAA" "tefan cel Mare 1"));
    (void)t.replace("e_tva", Value(3));
    (void)t.replace("loco", Value(std::string(argv[1]) + "|" + code));
    return t.flush() ? 0 : 6;
}
