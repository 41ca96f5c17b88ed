#pragma once
// Internals of the expression engine: the compiled tree, the evaluation state and the helpers
// shared by the parser, the operators and the built-in functions.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/expr/expr.h"

namespace tables::exprd {

struct Node;
struct State;

// Evaluates a node. Returns the value (the node's own literal, or `scratch` filled), or nullptr
// after setting the state's error.
using EvalFn = const Value* (*)(const Node& n, State& st, Value& scratch);

// A registered function, shared between the registry and the expressions that call it.
struct Registered {
    int min_args = 0;
    int max_args = 0;
    Function fn;
};
struct RegisteredSlot;  // defined in expr.cpp

struct Node {
    EvalFn fn = nullptr;
    Value lit;                   // literal value
    std::string alias;           // field: qualifier as written; empty: the default table
    std::string name;            // field, variable, function: the name in upper case
    std::string written;         // variable: the name as written
    int slot = -1;               // field: index of its cache slot in the Expr
    int pos = 0;                 // 1-based position in the text (messages)
    int depth = 1;               // height of the subtree
    Date dates[3];               // {..} date literal read in each DateOrder
    DateTime datetimes[3];
    std::shared_ptr<RegisteredSlot> reg;  // registered function
    std::vector<std::unique_ptr<Node>> kids;
};

struct State {
    EvalContext& ctx;
    const Settings& set;
    Expr::Slot* slots;
    Error error;
};

inline const Value* ev(const Node& n, State& st, Value& scratch) { return n.fn(n, st, scratch); }
const Value* fail(State& st, int code, std::string message);
const Value* type_mismatch(State& st);
const Value* bad_argument(State& st);

// Built-in functions, looked up by upper-case name.
struct Builtin {
    const char* name;
    int min_args;
    int max_args;
    EvalFn fn;
};
const Builtin* find_builtin(std::string_view upper_name);

// Registered functions: the registry's slot for a name (nullptr when not registered).
std::shared_ptr<RegisteredSlot> find_registered(std::string_view upper_name);
std::shared_ptr<const Registered> registered_function(RegisteredSlot& slot);
const Value* call_registered(const Node& n, State& st, Value& out);
const Value* call_unresolved(const Node& n, State& st, Value& out);

// Compiles text into a tree; `slots` receives the number of field cache slots it uses.
// A blank text gives a null root.
Result<std::unique_ptr<Node>> parse(std::string_view text, int& slots);

// Nodes made by the parser.
const Value* eval_literal(const Node& n, State& st, Value& out);
const Value* eval_date_literal(const Node& n, State& st, Value& out);
const Value* eval_datetime_literal(const Node& n, State& st, Value& out);
const Value* eval_field(const Node& n, State& st, Value& out);
const Value* eval_variable(const Node& n, State& st, Value& out);
EvalFn binary_operator(std::string_view op);  // nullptr when not an operator
const Value* op_neg(const Node& n, State& st, Value& out);
const Value* op_plus(const Node& n, State& st, Value& out);
const Value* op_not(const Node& n, State& st, Value& out);

// Shared text and number rules.
inline bool textlike(Kind k) { return k == Kind::Text || k == Kind::Blob; }
inline bool datelike(Kind k) { return k == Kind::Date || k == Kind::DateTime; }
// Comparison of texts as the relational operators do it: exact pads the shorter with blanks;
// not exact compares only the right side's length when the right is not longer than the left.
int compare_text(std::string_view a, std::string_view b, bool exact);
// Operator comparison of two non-null values; false (with the error set) on a type mismatch.
bool compare_for_operator(const Value& a, const Value& b, bool exact, State& st, int& result);
bool numbers_equal(double a, double b);
// A double argument as an int, clamped (never undefined for huge values or NaN).
int clamp_int(double d);
// Text of a number without a picture: whole numbers as digits, others with up to 15
// significant digits and no trailing zeros.
std::string number_text(double d);
std::string dtos_text(Date d);  // "YYYYMMDD", blanks for the empty date
std::string date_text(Date d, const Settings& s);
std::string datetime_text(DateTime t, const Settings& s);
std::string time_text(int32_t ms);
// Day, month and year text in the given order (1 or 2 digit day and month, 2 or 4 digit
// year); the empty date for blank text or separators only; nullopt when malformed.
std::optional<Date> parse_date(std::string_view text, DateOrder order);
// The time of day after a date ("hh:mm[:ss] [AM|PM]"); nullopt when malformed.
std::optional<int32_t> parse_time(std::string_view text);
std::string transform(const Value& v, std::string_view picture, const Settings& s);
double val(std::string_view text);
// Longest text a function may build.
constexpr size_t max_text = 16777184;

}  // namespace tables::exprd
