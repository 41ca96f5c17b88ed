// Expressions over the fields and rows of real tables.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "base/date.h"
#include "tables/expr/expr.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"
#include "support/test_support.h"

using namespace tables;

namespace {

// Aliases mapped to tables by the test; the empty alias names `current`.
class TablesContext : public EvalContext {
public:
    Settings s;
    Table* current = nullptr;
    std::map<std::string, Table*, std::less<>> aliases;
    std::map<std::string, Value, std::less<>> vars;
    const Settings& settings() const override { return s; }
    // The alias is lowercased before the search, so the map must be filled with lowercase keys:
    // EFACT and efact both find "efact". An empty alias returns current as it stands, null
    // included.
    Table* table(std::string_view alias) override {
        if (alias.empty()) return current;
        std::string key(alias);
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto it = aliases.find(key);
        return it == aliases.end() ? nullptr : it->second;
    }
    // Unlike an alias, the name is looked up exactly as it arrives. An empty optional tells the
    // evaluator that the name is unknown, which surfaces as field_not_found.
    std::optional<Value> variable(std::string_view name) override {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }
};

// A failed create is recorded as a test failure and returns null, so callers must assert the
// pointer before they use it.
std::unique_ptr<Table> make_table(const std::filesystem::path& p, const Structure& s) {
    auto t = Table::create(p, s);
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().message);
    return t.ok() ? std::move(*t) : nullptr;
}

// Fields left out keep what append_blank put there. An ASSERT in here leaves only this helper, so
// after a failure the calling test still goes on.
void add_row(Table& t, std::initializer_list<std::pair<const char*, Value>> values) {
    ASSERT_TRUE(t.append_blank().ok());
    for (const auto& [name, v] : values) ASSERT_TRUE(t.replace(name, v).ok()) << name;
}

Value eval(std::string_view text, EvalContext& ctx) {
    auto r = evaluate(text, ctx);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
    return r.ok() ? *r : Value();
}

// Members are destroyed in reverse order, so dir stays declared before efact: the table goes
// first, then the directory object its file lives under.
class ExprTable : public ::testing::Test {
protected:
    void SetUp() override {
        efact = make_table(dir / "efact.dbf", {fchar("nrf", 10), fdate("data"), fnum("suma", 12, 2),
                                               fchar("den_m", 20, true), flogical("platit")});
        ASSERT_TRUE(efact);
        add_row(*efact, {{"nrf", Value("F1")}, {"data", Value(base::make_date(2012, 11, 5))}, {"suma", Value(100.5)},
                         {"den_m", Value("surub")}, {"platit", Value(true)}});
        // Row 2 covers the odd cases: den_m is set to null, and platit is never written, so it
        // reads as false.
        add_row(*efact, {{"nrf", Value("F2")}, {"data", Value(base::make_date(2012, 12, 1))}, {"suma", Value(20)},
                         {"den_m", Value()}});
        ctx.current = efact.get();
        ctx.aliases["efact"] = efact.get();
    }
    testsupport::TempDir dir;
    std::unique_ptr<Table> efact;
    TablesContext ctx;
};

TEST_F(ExprTable, FieldsBareAndQualified) {
    ASSERT_TRUE(efact->go(1).ok());
    // Text fields come back at full width: F1 plus eight blanks fills the ten of nrf.
    EXPECT_EQ(eval("nrf", ctx).as_text(), "F1        ");
    EXPECT_EQ(eval("efact.nrf", ctx).as_text(), "F1        ");
    EXPECT_EQ(eval("EFACT->NRF", ctx).as_text(), "F1        ");
    EXPECT_EQ(eval("DTOS(data) + nrf", ctx).as_text(), "20121105F1        ");
    EXPECT_EQ(eval("UPPER(den_m)", ctx).as_text(), "SURUB               ");
    // The blanks after F1 do not spoil the match: a left side that is longer only by blanks equals
    // the right side with EXACT on or off.
    EXPECT_TRUE(eval("nrf = 'F1' AND suma > 100 AND platit", ctx).as_bool());
    EXPECT_EQ(eval("data + 30", ctx).as_date(), base::make_date(2012, 12, 5));
    EXPECT_EQ(eval("STR(suma, 10, 2)", ctx).as_text(), "    100.50");
    ASSERT_TRUE(efact->go(2).ok());
    EXPECT_TRUE(eval("ISNULL(den_m)", ctx).as_bool());
    EXPECT_TRUE(eval("den_m = 'x'", ctx).is_null());
    EXPECT_EQ(eval("NVL(den_m, 'fara')", ctx).as_text(), "fara");
    EXPECT_FALSE(eval("platit", ctx).as_bool());
}

TEST_F(ExprTable, RowFunctions) {
    ASSERT_TRUE(efact->go(2).ok());
    EXPECT_EQ(eval("RECNO()", ctx).as_number(), 2);
    EXPECT_EQ(eval("RECNO('efact')", ctx).as_number(), 2);
    EXPECT_EQ(eval("RECCOUNT()", ctx).as_number(), 2);
    EXPECT_FALSE(eval("DELETED()", ctx).as_bool());
    // Deleting only marks the row. It stays current, so DELETED turns true while EOF is still
    // false.
    ASSERT_TRUE(efact->delete_row().ok());
    EXPECT_TRUE(eval("DELETED('EFACT')", ctx).as_bool());
    EXPECT_FALSE(eval("EOF()", ctx).as_bool());
    ASSERT_TRUE(efact->go_bottom().ok());
    (void)efact->skip(1);
    EXPECT_TRUE(eval("EOF('efact')", ctx).as_bool());
    // Past the last row RECNO is the row count plus one, 2 + 1 = 3.
    EXPECT_EQ(eval("RECNO()", ctx).as_number(), 3);
}

TEST_F(ExprTable, NamesThatAreNoFieldsOfTheTable) {
    ctx.vars["limita"] = Value(50);
    ASSERT_TRUE(efact->go(1).ok());
    EXPECT_TRUE(eval("suma > limita", ctx).as_bool());  // a bare name that is no field is a variable
    // limita exists as a variable, yet a qualified name is sought only among the fields of its
    // table.
    auto r = evaluate("efact.limita", ctx);
    EXPECT_EQ(r.code(), err::field_not_found);
    EXPECT_EQ(evaluate("nosuch", ctx).code(), err::field_not_found);
    EXPECT_EQ(evaluate("other.nrf", ctx).code(), err::alias_not_found);
    EXPECT_EQ(evaluate("suma + nrf", ctx).code(), err::data_type_mismatch);
}

// One compiled expression follows the context from table to table, wherever the field stands.
TEST_F(ExprTable, ResolvedFieldsFollowTheTableOfTheAlias) {
    // suma comes first and nrf third here, the reverse of efact, so a field position remembered
    // from one table would read the wrong column in the other.
    auto other = make_table(dir / "other.dbf", {fnum("suma", 8, 0), fchar("x", 3), fchar("nrf", 10)});
    ASSERT_TRUE(other);
    add_row(*other, {{"nrf", Value("OTHER")}, {"suma", Value(7)}});
    // Without decimals STR rounds 100.5 to 101 and pads it to width 4, which gives the blank in
    // "F1 101".
    auto e = Expr::compile("ALLTRIM(nrf) + STR(suma, 4)");
    ASSERT_TRUE(e.ok());
    ASSERT_TRUE(efact->go(1).ok());
    for (int round = 0; round < 2; ++round) {
        ctx.current = efact.get();
        EXPECT_EQ(e->eval(ctx)->as_text(), "F1 101");
        ctx.current = other.get();
        EXPECT_EQ(e->eval(ctx)->as_text(), "OTHER   7");
    }
    // The alias now names a table without the field.
    auto bare = make_table(dir / "bare.dbf", {fchar("y", 2)});
    ASSERT_TRUE(bare);
    add_row(*bare, {{"y", Value("a")}});
    auto q = Expr::compile("efact.nrf");
    // current still points to other at this point; the alias alone decides which table is read.
    EXPECT_EQ(q->eval(ctx)->as_text(), "F1        ");
    ctx.aliases["efact"] = bare.get();
    EXPECT_EQ(q->eval(ctx).code(), err::field_not_found);
    // Copies keep working on their own.
    Expr copy = *e;
    ctx.current = efact.get();
    EXPECT_EQ(copy.eval(ctx)->as_text(), "F1 101");
}

// In a workspace: aliases (named and by area letter), memory variables, and index keys built
// from expressions in the order their values sort.
TEST(ExprWorkspace, AliasesVariablesAndIndexKeys) {
    Workspace ws;
    auto c = ws.create_cursor("wdet", {fchar("den_m", 8), fnum("id", 5, 0), fdate("data")});
    ASSERT_TRUE(c.ok()) << c.error().message;
    Table& t = **c;
    // Windows-1250: i-circumflex EE folds to CE, s-cedilla BA to AA.
    const char* names[] = {"zeta", "\xEEnc", "Alfa", "\xCEn", "beta", "\xBA" "a"};
    // The ids run 9, 8, 100, 6, 5, 4 while the dates ascend from January to June, so each key
    // below gives its own order.
    for (int i = 0; i < 6; ++i)
        add_row(t, {{"den_m", Value(names[i])}, {"id", Value(i == 2 ? 100 : 9 - i)},
                    {"data", Value(base::make_date(2012, 1 + i, 1))}});
    ws.set_variable("prag", Value(7));
    ASSERT_TRUE(t.go(1).ok());
    // Row 1 has id 9, so the last part is 7 + 9 = 16 in three columns.
    auto v = ws.eval("wdet.den_m + den_m + STR(m.prag + id, 3)");
    ASSERT_TRUE(v.ok()) << v.error().message;
    EXPECT_EQ(v->as_text(), "zeta    zeta     16");
    EXPECT_EQ(ws.eval("prag * 2")->as_number(), 14);

    // Each call adds a tag under the same name k, so add_tag must accept a name already in use and
    // the order must follow the new key. Record numbers are joined without separators, which stays
    // readable because six rows need one digit each.
    auto order_of = [&](const char* key) {
        TagInfo tag;
        tag.name = "k";
        tag.key_text = key;
        EXPECT_TRUE(t.add_tag(tag).ok()) << key;
        EXPECT_TRUE(t.set_order("k").ok());
        std::string seen;
        EXPECT_TRUE(t.go_top().ok());
        for (; !t.eof(); (void)t.skip(1)) seen += std::to_string(t.recno());
        return seen;
    };
    // Right-aligned digits sort as text the way numbers do: the 100 of record 3 comes after the 9
    // of record 1.
    EXPECT_EQ(order_of("STR(id, 5)"), "654213");
    EXPECT_EQ(order_of("DTOS(data) + den_m"), "123456");
    // Folded keys sort as their bytes: ALFA BETA ZETA, then AA.., then CE N before CE NC.
    EXPECT_EQ(order_of("UPPER(den_m)"), "351642");
}

}  // namespace
