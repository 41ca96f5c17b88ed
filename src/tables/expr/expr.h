#pragma once
// The host's expression language: one compiler and evaluator for index keys, filters,
// relations and report layouts. Compile once, evaluate many; a bad expression is an error.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tables/errors.h"
#include "tables/settings.h"
#include "tables/value.h"

namespace tables {

class Table;

// What an expression reads at evaluation time. A workspace is one; a table evaluating its own
// keys and filter uses one whose default table is itself.
class EvalContext {
public:
    virtual ~EvalContext() = default;
    virtual const Settings& settings() const = 0;
    // The table an alias names; an empty alias names the default (current) table. nullptr when none.
    virtual Table* table(std::string_view alias) = 0;
    // A memory variable (report variables, values bound by callers); nullopt when not defined.
    virtual std::optional<Value> variable(std::string_view name) { return std::nullopt; }
};

// Functions registered by higher layers (report helpers, amounts in words, ...).
// Names are matched without regard to case; a registration replaces an earlier one, also in
// expressions compiled before it. A registered name that is also a built-in function replaces
// the built-in in expressions compiled after the registration. A name that is neither is looked
// up again at each evaluation (so a layout may be compiled before its helpers are registered);
// still unknown there, it is err::file_not_found. Arguments outside min_args..max_args are
// err::not_numeric at compile time.
using Function = std::function<Result<Value>(EvalContext&, std::span<const Value> args)>;
void register_function(std::string name, int min_args, int max_args, Function fn);

// A compiled expression. Copies share the compiled form; each copy keeps its own cache of
// resolved fields, so one Expr object is evaluated by one thread at a time.
// Texts: "=" and the relational operators follow Settings::exact (see text_equal); "==" compares
// texts byte for byte, trailing blanks included. Numbers equal to 15 significant digits are equal.
// A division by zero (or any arithmetic that leaves the number range) gives an
// infinite number, which STR and TRANSFORM show as asterisks and a numeric field refuses (39);
// date arithmetic on the empty date gives the empty date.
class Expr {
public:
    Expr();
    ~Expr();
    Expr(Expr&&) noexcept;
    Expr& operator=(Expr&&) noexcept;
    Expr(const Expr&);
    Expr& operator=(const Expr&);

    // Syntax errors give err::syntax with the position in the message.
    static Result<Expr> compile(std::string_view text);

    // Unknown fields give err::field_not_found, unknown aliases err::alias_not_found,
    // type mismatches err::data_type_mismatch, bad function arguments err::not_numeric.
    Result<Value> eval(EvalContext& ctx) const;
    // Evaluates to a logical; a null or non-logical result counts as false.
    // An empty expression evaluates to null and tests true (a filter that lets every row through).
    Result<bool> test(EvalContext& ctx) const;

    const std::string& text() const;
    bool empty() const;  // compiled from blank text (or default-constructed)

    // Where a field reference was last found: the table and the field's position in it.
    struct Slot {
        Table* table = nullptr;
        int field = -1;
    };

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
    mutable std::vector<Slot> slots_;
};

// Compiles and evaluates at once (tools, tests, one-off conditions).
Result<Value> evaluate(std::string_view text, EvalContext& ctx);

// Comparison with the host's rules: texts compared byte-wise with trailing-blank padding; when
// `exact` is off, "=" is true when the right text is a prefix of the left (an empty right always).
int compare_values(const Value& a, const Value& b);  // -1, 0, 1; nulls sort first
bool text_equal(std::string_view left, std::string_view right, bool exact);

// STR(n, width, decimals) with the host's rounding and overflow ("*" filled).
std::string str_number(double n, int width = 10, int decimals = 0);

}  // namespace tables
