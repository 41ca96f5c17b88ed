#pragma once
// The host's expression language: one compiler and evaluator for index keys, filters,
// relations and report layouts. Compile once, evaluate many; a bad expression is an error.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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
// Names are matched without regard to case; a registration replaces an earlier one.
using Function = std::function<Result<Value>(EvalContext&, std::span<const Value> args)>;
void register_function(std::string name, int min_args, int max_args, Function fn);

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
    Result<bool> test(EvalContext& ctx) const;

    const std::string& text() const;
    bool empty() const;

private:
    struct Impl;
    std::shared_ptr<const Impl> impl_;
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
