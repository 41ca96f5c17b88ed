/*
 * Runs core::vld_nota on accounting entries held in memory cursors and compares the findings it
 * writes into the entry's own row. Fixture builds a small chart of accounts, planc, and an entry
 * table, nota; its check() appends one entry, runs the validation and hands back the text and the
 * error flag. The validation works on the current area, so nota has to be selected before each
 * call. The last test covers calls that must fail because a table or a field is absent.
 */
#include <gtest/gtest.h>

#include "core/vld_nota.h"
#include "tables/dbf/field.h"
#include "tables/workspace.h"

using namespace tables;

namespace {

struct Fixture {
    Workspace ws;
    Table* planc = nullptr;
    Table* note = nullptr;

    Fixture() {
        planc = *ws.create_cursor("planc", {fchar("kont", 10), fchar("editabil", 1), fchar("vn", 1), fchar("ch", 1)});
        struct Acc {
            const char *kont, *editabil, *vn, *ch;
        } chart[] = {
            {"401", "D", "", ""},     // usable, no codes
            {"4111", "D", "", ""},
            {"6022", "D", "", "X"},   // needs an expense code
            {"7071", "D", "X", ""},   // needs a revenue code
            {"121", "", "", ""},      // not to be used in entries
            {"371001", "D", "", ""},  // synthetic 371, analytic 001
        };
        for (const auto& a : chart) {
            (void)planc->append_blank();
            (void)planc->replace("kont", Value(a.kont));
            (void)planc->replace("editabil", Value(a.editabil));
            (void)planc->replace("vn", Value(a.vn));
            (void)planc->replace("ch", Value(a.ch));
        }
        note = *ws.create_cursor("nota", {fchar("sint_db", 12), fchar("vn_db", 5), fchar("ch_db", 5), fchar("sint_cr", 12),
                                          fchar("vn_cr", 5), fchar("ch_cr", 5), flogical("e_err"), fchar("txt_err", 250)});
        // Creating the cursors is not relied on to leave the right one current; vld_nota reads the
        // entry from the selected area.
        ws.select(ws.area_of("nota"));
    }

    // The new row starts with e_err set and an old text, so an entry without findings passes only
    // if vld_nota clears both.
    std::string check(const char* db, const char* vndb, const char* chdb, const char* cr, const char* vncr,
                      const char* chcr, bool* flagged = nullptr) {
        (void)note->append_blank();
        (void)note->replace("sint_db", Value(db));
        (void)note->replace("vn_db", Value(vndb));
        (void)note->replace("ch_db", Value(chdb));
        (void)note->replace("sint_cr", Value(cr));
        (void)note->replace("vn_cr", Value(vncr));
        (void)note->replace("ch_cr", Value(chcr));
        (void)note->replace("e_err", Value(true));
        (void)note->replace("txt_err", Value("old findings"));
        auto st = core::vld_nota(ws);
        EXPECT_TRUE(st.ok()) << st.error().message;
        EXPECT_EQ(ws.current(), note) << "the entry table stays current";
        if (flagged) *flagged = note->get("e_err")->as_bool();
        return std::string(base_trim(note->get("txt_err")->as_text()));
    }

    // Cuts blanks on the right only: the blank that opens texts such as " ,cont DB nu trebuie
    // folosit" is part of the expected result.
    static std::string_view base_trim(std::string_view s) {
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        return s;
    }
};

}  // namespace

// Findings for the debit side all come before those for the credit side. An unknown account gives
// two, that it does not exist and that it must not be used. The separator " ," precedes a finding
// even at the start of the text, except for "inexistent", which can open it bare.
TEST(VldNota, FindingsInOrderAndWords) {
    Fixture f;
    struct Case {
        const char *db, *vndb, *chdb, *cr, *vncr, *chcr;
        const char* expected;
    } cases[] = {
        {"401", "", "", "4111", "", "", ""},
        {"371.001", "", "", "401", "", "", ""},  // points and blanks are dropped
        {"371 001", "", "", "40 1", "", "", ""},
        {"999", "", "", "998", "", "",
         "cont DB inexistent ,cont DB nu trebuie folosit ,cont CR inexistent ,cont CR nu trebuie folosit"},
        {"401", "", "", "998", "", "", "cont CR inexistent ,cont CR nu trebuie folosit"},
        {"121", "", "", "401", "", "", " ,cont DB nu trebuie folosit"},
        {"6022", "", "", "401", "", "", " ,e necesar Cheltuiala/DB"},
        {"6022", "", "C1", "7071", "", "", " ,e necesar Venit/CR"},
        {"401", "V1", "C1", "7071", "V2", "C2", " ,NU e necesar Venit/DB ,NU e necesar Cheltuiala/DB ,NU e necesar Cheltuiala/CR"},
        {"999", "V1", "", "4111", "", "", "cont DB inexistent ,cont DB nu trebuie folosit ,NU e necesar Venit/DB"},
        {"7071", "", "C", "121", "V", "C",
         " ,e necesar Venit/DB ,NU e necesar Cheltuiala/DB ,cont CR nu trebuie folosit ,NU e necesar Venit/CR"
         " ,NU e necesar Cheltuiala/CR"},
    };
    for (const auto& c : cases) {
        bool flagged = false;
        EXPECT_EQ(f.check(c.db, c.vndb, c.chdb, c.cr, c.vncr, c.chcr, &flagged), c.expected) << c.db << " / " << c.cr;
        // The flag and the text must agree: e_err is true exactly when there is a finding.
        EXPECT_EQ(flagged, std::string(c.expected) != "") << c.db << " / " << c.cr;
    }
}

// Both calls must return an error: first there is no planc, then planc exists but nota lacks the
// code fields.
TEST(VldNota, MissingChartOrFieldsAreErrors) {
    Workspace ws;
    auto* t = *ws.create_cursor("nota", {fchar("sint_db", 12), flogical("e_err"), fchar("txt_err", 100)});
    (void)t->append_blank();
    ws.select(ws.area_of("nota"));
    EXPECT_FALSE(core::vld_nota(ws).ok()) << "no planc";
    (void)ws.create_cursor("planc", {fchar("kont", 10), fchar("editabil", 1), fchar("vn", 1), fchar("ch", 1)});
    // nota is made current again, so that the second error comes from its missing field and not
    // from standing on planc.
    ws.select(ws.area_of("nota"));
    EXPECT_FALSE(core::vld_nota(ws).ok()) << "the entry has no vn_db";
}
