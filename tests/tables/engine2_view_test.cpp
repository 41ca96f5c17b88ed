// Temporary views: stored queries opened as cursors by any workspace, re-queried with the
// parameters of the moment; the temporary database held by one running process.
#include "engine2_support.h"

using namespace tables;
using namespace e2test;
using testsupport::TempDir;

namespace {

// Document headers and partners; a view of one kind of documents with the partner's name
// beside the code (a left outer join: a document without its partner keeps empty columns).
struct Data {
    std::filesystem::path docs, partners;
};

// Writes both tables and closes them on return, so the views open them afresh from the paths.
Data make_data(const TempDir& d) {
    Data x{d / "fact112.dbf", d / "parteneri.dbf"};
    {
        auto t = Table::create(x.partners, {fchar("cod_f", 6), fchar("den_b", 20)});
        EXPECT_TRUE(t.ok());
        // RO9, used by document F3, is deliberately absent here; it is the case of a document
        // without a partner.
        for (auto [c, n] : {std::pair{"RO1", "Alfa SRL"}, std::pair{"RO2", "Beta SA"}}) {
            EXPECT_TRUE((*t)->append_blank().ok());
            EXPECT_TRUE((*t)->replace("cod_f", Value(c)).ok());
            EXPECT_TRUE((*t)->replace("den_b", Value(n)).ok());
        }
        TagInfo tag;
        tag.name = "cod_f";
        tag.key_text = "cod_f";
        // The view's query sets this tag as its order to seek partners by code, and would fail
        // without it.
        EXPECT_TRUE((*t)->add_tag(tag).ok());
    }
    auto t = Table::create(x.docs, {fchar("nrf", 8), fnum("tip_art", 2), fchar("cod_f", 6), fnum("val_tot", 12, 2)});
    EXPECT_TRUE(t.ok());
    const struct {
        const char* nrf;
        int tip;
        const char* cod;
        double val;
    } rows[] = {{"F1", 1, "RO1", 10}, {"F2", 2, "RO2", 20}, {"F3", 1, "RO9", 30}, {"F4", 1, "RO2", 40}};
    // Kind 1 has F1, F3 and F4, kind 2 has F2 alone, and kind 3 has none.
    for (const auto& r : rows) {
        EXPECT_TRUE((*t)->append_blank().ok());
        EXPECT_TRUE((*t)->replace("nrf", Value(r.nrf)).ok());
        EXPECT_TRUE((*t)->replace("tip_art", Value(r.tip)).ok());
        EXPECT_TRUE((*t)->replace("cod_f", Value(r.cod)).ok());
        EXPECT_TRUE((*t)->replace("val_tot", Value(r.val)).ok());
    }
    return x;
}

// FACT-like: the documents whose kind is the opener's `tip_art`, with the partner's name.
ViewDef fact_view(const Data& x) {
    ViewDef v;
    v.fields = {fchar("nrf", 8), fchar("cod_f", 6), fchar("den_b", 20), fnum("val_tot", 12, 2)};
    // The paths are captured by value, because the definition is stored in the database and run
    // long after this function has returned.
    v.query = [x](ViewRun& run) -> Status {
        // Looked up on every run, so a re-query follows the opener's present value. A missing
        // variable becomes the error that the open or re-query reports.
        auto kind = run.opener.variable("tip_art");
        if (!kind) return base::make_error(err::field_not_found, "Variable 'TIP_ART' is not found.");
        // The documents are opened in the sources workspace, so the variable is copied there for
        // the filter to find it as m.tip_art.
        run.sources.set_variable("tip_art", *kind);
        auto o = run.sources.use(x.docs);
        if (!o) return o.error();
        UseOptions lo;
        lo.alias = "l";
        auto l = run.sources.use(x.partners, lo);
        if (!l) return l.error();
        if (auto s = (*l)->set_order("cod_f"); !s) return s;
        Table& out = run.out;
        // The bare name is the document's field and the m. prefix picks the variable, so the two
        // don't clash despite sharing a name.
        auto want = Expr::compile("tip_art = m.tip_art");
        // Appends one output row for each matching document. The append makes the new row current,
        // so the replaces that follow fill that row.
        return (*o)->scan(*want, [&](Table& doc) -> Status {
            if (auto s = out.append_blank(); !s) return s;
            for (const char* f : {"nrf", "cod_f", "val_tot"})
                if (auto s = out.replace(f, *doc.get(f)); !s) return s;
            if (auto s = (*l)->seek(*doc.get("cod_f")); !s) return s;
            // Without a partner the row stays, with den_b as the append left it: F3 reads "F3:".
            // This is what makes the join an outer one.
            return (*l)->found() ? out.replace("den_b", *(*l)->get("den_b")) : Status{};
        });
    };
    return v;
}

// Gives "F1:Alfa SRL" for a matched row. No order is set here, so rows come as the query appended
// them.
std::vector<std::string> rows_of(Table& t) {
    std::vector<std::string> out;
    for (uint32_t r : walk(t)) {
        EXPECT_TRUE(t.go(r).ok());
        out.push_back(text(t, "nrf") + ":" + text(t, "den_b"));
    }
    return out;
}

}  // namespace

TEST(Views, OpenAsCursorsAndRequeryWithTheParametersOfTheMoment) {
    TempDir d;
    const Data x = make_data(d);
    auto db = TempDatabase::create(d / "data6.dbc");
    ASSERT_TRUE(db.ok()) << db.error().message;
    ASSERT_TRUE((*db)->create_view("fact", fact_view(x)).ok());
    // The name was given in lower case and is listed in upper case; later calls use either form.
    EXPECT_EQ((*db)->views(), std::vector<std::string>{"FACT"});

    Workspace form;
    ASSERT_TRUE(form.open_database(d / "data6.dbc").ok());
    EXPECT_EQ(form.database(), db->get()) << "one database per path in a process";
    form.set_variable("tip_art", Value(1));
    auto v = form.use_view("fact");
    ASSERT_TRUE(v.ok()) << v.error().message;
    EXPECT_TRUE(form.is_view("FACT"));
    EXPECT_EQ((*v)->alias(), "FACT");
    EXPECT_EQ(rows_of(**v), (std::vector<std::string>{"F1:Alfa SRL", "F3:", "F4:Beta SA"}));
    EXPECT_EQ(form.area_of("fact"), 1);

    // A second form with its own parameter; the first one's cursor is its own.
    Workspace other;
    // Shares the database object directly, where the first form opened it by path.
    other.set_database(*db);
    other.set_variable("tip_art", Value(2));
    auto w = other.use_view("FACT");
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(rows_of(**w), (std::vector<std::string>{"F2:Beta SA"}));

    // A re-query reads the tables and the parameter as they are then.
    {
        // Moves F2 from kind 2 to kind 1 through a separate handle, closed before the views are
        // read again.
        auto docs = Table::open(x.docs);
        ASSERT_TRUE((*docs)->go(2).ok());
        ASSERT_TRUE((*docs)->replace("tip_art", Value(1)).ok());
    }
    // The open cursor holds its own rows, so F2 doesn't show up until the re-query.
    EXPECT_EQ(rows_of(**v), (std::vector<std::string>{"F1:Alfa SRL", "F3:", "F4:Beta SA"}));
    ASSERT_TRUE(form.requery("fact").ok());
    // The table obtained at opening stays usable after a re-query, which leaves it on the first
    // row.
    EXPECT_EQ((*v)->recno(), 1u);
    EXPECT_EQ(rows_of(**v), (std::vector<std::string>{"F1:Alfa SRL", "F2:Beta SA", "F3:", "F4:Beta SA"}));
    // No document is of kind 3: an empty result is a success, with the cursor at its end.
    form.set_variable("tip_art", Value(3));
    ASSERT_TRUE(form.requery("fact").ok());
    EXPECT_TRUE((*v)->eof());
    EXPECT_EQ(form.requery("nothere").code(), err::alias_not_found);
}

TEST(Views, RedefinedDeletedAndFailingViews) {
    TempDir d;
    const Data x = make_data(d);
    auto db = TempDatabase::create(d / "data6.dbc");
    ASSERT_TRUE(db.ok());
    Workspace ws;
    // No database has been set on the workspace yet, which is a different error from an unknown
    // view in a set database.
    EXPECT_EQ(ws.use_view("fact").code(), err::no_table);
    ws.set_database(*db);
    ws.set_variable("tip_art", Value(1));
    ASSERT_TRUE((*db)->create_view("fact", fact_view(x)).ok());
    auto v = ws.use_view("fact");
    ASSERT_TRUE(v.ok());
    // The same fields with another query: the re-query runs the new one.
    ViewDef same = fact_view(x);
    // Appends one blank row, so a count of 1 instead of 3 proves that the new query ran.
    same.query = [](ViewRun& run) { return run.out.append_blank(); };
    ASSERT_TRUE((*db)->create_view("FACT", same).ok());
    ASSERT_TRUE(ws.requery("fact").ok());
    EXPECT_EQ((*v)->row_count(), 1u);
    // Other fields, or no view at all: 1494.
    ViewDef other;
    // The open cursor has four fields and this definition has one, so its rows can't be refilled
    // in place.
    other.fields = {fchar("x", 2)};
    other.query = [](ViewRun&) { return Status{}; };
    ASSERT_TRUE((*db)->create_view("fact", other).ok());
    EXPECT_EQ(ws.requery("fact").code(), err::view_changed);
    ASSERT_TRUE((*db)->delete_view("fact").ok());
    EXPECT_EQ(ws.requery("fact").code(), err::view_changed);
    // Once the view is deleted, deleting or opening it reports file_not_found, while the cursor
    // still open from it reports view_changed.
    EXPECT_EQ((*db)->delete_view("fact").code(), err::file_not_found);
    EXPECT_EQ(ws.use_view("fact").code(), err::file_not_found);
    // A query that fails leaves nothing open.
    ViewDef bad = fact_view(x);
    ASSERT_TRUE((*db)->create_view("bad", bad).ok());
    // The query reads tip_art when it runs, so the definition was accepted above and the failure
    // comes at opening.
    ws.clear_variable("tip_art");
    EXPECT_EQ(ws.use_view("bad").code(), err::field_not_found);
    EXPECT_FALSE(ws.used("bad"));
    EXPECT_EQ((*db)->create_view("", bad).code(), err::syntax);
}

TEST(Views, ARunningProgramHoldsItsTemporaryDatabase) {
    TempDir d;
    const auto p = d / "data6.dbc";
    auto db = TempDatabase::create(p);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE((*db)->create_view("v", ViewDef{{fchar("a", 1)}, [](ViewRun&) { return Status{}; }}).ok());
    // Tried from another process while this one holds the database; the child returns 0 when it is
    // refused with access_denied.
    EXPECT_EQ(testsupport::run_together({[&] { return TempDatabase::create(p).code() == err::access_denied ? 0 : 1; }})[0], 0);
    // Created again by its own process: empty.
    auto again = TempDatabase::create(p);
    ASSERT_TRUE(again.ok());
    // Both handles share one object, so the view made through the first is gone from it as well.
    EXPECT_EQ(again->get(), db->get());
    EXPECT_TRUE((*db)->views().empty());
    // Both handles have to be released before another process can create the database, as the last
    // check does.
    db->reset();
    again->reset();
    EXPECT_EQ(testsupport::run_together({[&] { return TempDatabase::create(p).ok() ? 0 : 1; }})[0], 0);
}
