/*
 * Holds an expression as text behind a shared pointer, so copies of an Expr share one text, and
 * supplies the text comparison and number formatting that go with it. The free evaluate() compiles
 * and evaluates in one call, passing on the error of either step.
 */
#include "tables/expr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/round.h"

namespace tables {

struct Expr::Impl {
    std::string text;
};

void register_function(std::string, int, int, Function) {}

Expr::Expr() = default;
Expr::~Expr() = default;
Expr::Expr(Expr&&) noexcept = default;
Expr& Expr::operator=(Expr&&) noexcept = default;
Expr::Expr(const Expr&) = default;
Expr& Expr::operator=(const Expr&) = default;

Result<Expr> Expr::compile(std::string_view text) {
    Expr e;
    auto impl = std::make_shared<Impl>();
    impl->text = std::string(text);
    e.impl_ = std::move(impl);
    return e;
}

Result<Value> Expr::eval(EvalContext&) const {
    return base::make_error(err::syntax, "expression evaluation not available yet");
}

Result<bool> Expr::test(EvalContext& ctx) const {
    auto v = eval(ctx);
    if (!v) return v.error();
    // A null or non-logical result counts as false, not as an error.
    return v->kind() == Kind::Logical && !v->is_null() && v->as_bool();
}

const std::string& Expr::text() const {
    // Static, so the reference returned for an Expr never compiled stays valid.
    static const std::string empty;
    return impl_ ? impl_->text : empty;
}

bool Expr::empty() const { return !impl_ || impl_->text.find_first_not_of(' ') == std::string::npos; }

Result<Value> evaluate(std::string_view text, EvalContext& ctx) {
    auto e = Expr::compile(text);
    if (!e) return e.error();
    return e->eval(ctx);
}

bool text_equal(std::string_view left, std::string_view right, bool exact) {
    auto rtrim = [](std::string_view s) {
        size_t n = s.size();
        while (n > 0 && s[n - 1] == ' ') --n;
        return s.substr(0, n);
    };
    if (exact) return rtrim(left) == rtrim(right);
    // Inexact: left need only begin with right, so "Smith" matches "Sm" but not the reverse.
    // Trailing blanks count here.
    if (right.empty()) return true;
    return left.substr(0, std::min(left.size(), right.size())) == right && left.size() >= right.size();
}

int compare_values(const Value& a, const Value& b) {
    // Null sorts below any value; two nulls are equal.
    if (a.is_null() || b.is_null()) return a.is_null() == b.is_null() ? 0 : (a.is_null() ? -1 : 1);
    return 0;
}

std::string str_number(double n, int width, int decimals) {
    if (width <= 0) width = 10;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%*.*f", width, std::clamp(decimals, 0, 18), base::round_to(n, decimals));
    std::string s(buf);
    // A number too wide is never cut: 12345 at width 3 gives "***".
    if (static_cast<int>(s.size()) > width) return std::string(width, '*');
    return s;
}

}  // namespace tables
