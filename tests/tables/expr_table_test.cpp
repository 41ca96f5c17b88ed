// Expressions over the fields and rows of real tables.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "base/date.h"
#include "tables/expr.h"
#include "tables/table.h"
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
    Table* table(std::string_view alias) override {
        if (alias.empty()) return current;
        std::string key(alias);
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto it = aliases.find(key);
        return it == aliases.end() ? nullptr : it->second;
    }
    std::optional<Value> variable(std::string_view name) override {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    }
};

std::unique_ptr<Table> make_table(const std::filesystem::path& p, const Structure& s) {
    auto t = Table::create(p, s);
    EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.error().message);
    return t.ok() ? std::move(*t) : nullptr;
}

void add_row(Table& t, std::initializer_list<std::pair<const char*, Value>> values) {
    ASSERT_TRUE(t.append_blank().ok());
    for (const auto& [name, v] : values) ASSERT_TRUE(t.replace(name, v).ok()) << name;
}

Value eval(std::string_view text, EvalContext& ctx) {
    auto r = evaluate(text, ctx);
    EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().message);
    return r.ok() ? *r : Value();
}

class ExprTable : public ::testing::Test {
protected:
    void SetUp() override {
        efact = make_table(dir / "efact.dbf", {fchar("nrf", 10), fdate("data"), fnum("suma", 12, 2),
                                               fchar("den_m", 20, true), flogical("platit")});
        ASSERT_TRUE(efact);
        add_row(*efact, {{"nrf", Value("F1")}, {"data", Value(base::make_date(2012, 11, 5))}, {"suma", Value(100.5)},
                         {"den_m", Value("surub")}, {"platit", Value(true)}});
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
    EXPECT_EQ(eval("nrf", ctx).as_text(), "F1        ");
    EXPECT_EQ(eval("efact.nrf", ctx).as_text(), "F1        ");
    EXPECT_EQ(eval("EFACT->NRF", ctx).as_text(), "F1        ");
    EXPECT_EQ(eval("DTOS(data) + nrf", ctx).as_text(), "20121105F1        ");
    EXPECT_EQ(eval("UPPER(den_m)", ctx).as_text(), "SURUB               ");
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
    ASSERT_TRUE(efact->delete_row().ok());
    EXPECT_TRUE(eval("DELETED('EFACT')", ctx).as_bool());
    EXPECT_FALSE(eval("EOF()", ctx).as_bool());
    ASSERT_TRUE(efact->go_bottom().ok());
    (void)efact->skip(1);
    EXPECT_TRUE(eval("EOF('efact')", ctx).as_bool());
    EXPECT_EQ(eval("RECNO()", ctx).as_number(), 3);
}

TEST_F(ExprTable, NamesThatAreNoFieldsOfTheTable) {
    ctx.vars["limita"] = Value(50);
    ASSERT_TRUE(efact->go(1).ok());
    EXPECT_TRUE(eval("suma > limita", ctx).as_bool());  // a bare name that is no field is a variable
    auto r = evaluate("efact.limita", ctx);
    EXPECT_EQ(r.code(), err::field_not_found);
    EXPECT_EQ(evaluate("nosuch", ctx).code(), err::field_not_found);
    EXPECT_EQ(evaluate("other.nrf", ctx).code(), err::alias_not_found);
    EXPECT_EQ(evaluate("suma + nrf", ctx).code(), err::data_type_mismatch);
}

// One compiled expression follows the context from table to table, wherever the field stands.
TEST_F(ExprTable, ResolvedFieldsFollowTheTableOfTheAlias) {
    auto other = make_table(dir / "other.dbf", {fnum("suma", 8, 0), fchar("x", 3), fchar("nrf", 10)});
    ASSERT_TRUE(other);
    add_row(*other, {{"nrf", Value("OTHER")}, {"suma", Value(7)}});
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
    EXPECT_EQ(q->eval(ctx)->as_text(), "F1        ");
    ctx.aliases["efact"] = bare.get();
    EXPECT_EQ(q->eval(ctx).code(), err::field_not_found);
    // Copies keep working on their own.
    Expr copy = *e;
    ctx.current = efact.get();
    EXPECT_EQ(copy.eval(ctx)->as_text(), "F1 101");
}

}  // namespace
