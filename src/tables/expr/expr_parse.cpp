// Lexer and recursive-descent parser of the expression language.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <string>

#include "base/date.h"
#include "base/text.h"
#include "tables/expr/expr_node.h"

namespace tables::exprd {
namespace {

// Deeper trees are refused, so that neither parsing nor evaluation can exhaust the stack.
constexpr int kMaxDepth = 1000;   // height of the tree
// Counted by the Guards in expression, not_term and unary. A parenthesis passes all three, so it
// costs 3 of the 300; a repeated NOT or sign costs 1. The height needs its own limit, because a
// long chain such as 1+1+1 grows the tree without deeper recursion.
constexpr int kMaxNesting = 300;  // parser recursion (about a hundred parentheses)

// True, False and Null come only from dotted words such as .T. and .NULL., while And, Or and Not
// have several spellings that give the same token. Operators share Op and are told apart by their
// text.
enum class Tok { End, Number, String, Date, Ident, LParen, RParen, Comma, Dot, Arrow, Op, True, False, Null, And, Or, Not };

// The text is a view into the source, so a token may be copied freely but must not outlive the
// parsed text. Nodes copy what they keep.
struct Token {
    Tok type = Tok::End;
    std::string_view text;  // identifier, operator, string contents, date contents
    double number = 0;
    int pos = 0;  // 1-based
};

// The cast is needed because the character functions are undefined for negative values, which a
// plain char can hold for bytes above 127.
bool ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Adds the closing period itself, so `what` comes without one.
Error syntax_error(int pos, std::string_view what) {
    return Error{err::syntax, "Syntax error at position " + std::to_string(pos) + ": " + std::string(what) + "."};
}

// Hands out one token per call and moves forward only. Its memory of the past is the type and end
// of the last token, which settle whether a dot joins two names or opens a dotted word.
class Lexer {
public:
    explicit Lexer(std::string_view s) : s_(s) {}

    // Reads the next token into `t`; false with `error` set on a malformed token.
    bool next(Token& t) {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) ++i_;
        // Blanks are already skipped, so the positions agree only when the identifier touches this
        // character.
        bool after_ident = last_ == Tok::Ident && i_ == last_end_;  // "a.b": no blank before the dot
        // Clearing first leaves the type at End when reading fails, so the parser's operator loops
        // stop on a bad token.
        t = Token{};
        t.pos = static_cast<int>(i_) + 1;
        // The position does not move at the end of the text, so further calls give End again.
        if (i_ >= s_.size()) return done(t, Tok::End);
        char c = s_[i_];
        char n = i_ + 1 < s_.size() ? s_[i_ + 1] : '\0';
        // A leading dot starts a number when a digit follows, so .5 is read here and does not
        // reach the dotted words.
        if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && std::isdigit(static_cast<unsigned char>(n))))
            return number(t);
        // The closing mark is the first one found; there is no escape for it. A text holding one
        // kind of quote has to be written in another kind.
        if (c == '"' || c == '\'' || c == '[') return quoted(t, c == '[' ? ']' : c, Tok::String, "text");
        if (c == '{') return quoted(t, '}', Tok::Date, "date");
        if (ident_start(c)) {
            size_t b = i_;
            while (i_ < s_.size() && ident_char(s_[i_])) ++i_;
            t.text = s_.substr(b, i_ - b);
            // These three are taken before identifiers, so a field named AND, OR or NOT cannot be
            // written, not even behind an alias.
            if (base::iequal(t.text, "AND")) return done(t, Tok::And);
            if (base::iequal(t.text, "OR")) return done(t, Tok::Or);
            if (base::iequal(t.text, "NOT")) return done(t, Tok::Not);
            return done(t, Tok::Ident);
        }
        if (c == '.') {
            static const struct {
                const char* word;
                Tok type;
            } words[] = {{".AND.", Tok::And}, {".OR.", Tok::Or},   {".NOT.", Tok::Not}, {".T.", Tok::True},
                         {".F.", Tok::False}, {".Y.", Tok::True}, {".N.", Tok::False}, {".NULL.", Tok::Null}};
            for (const auto& w : words) {
                std::string_view word(w.word);
                bool is_operator = w.type == Tok::And || w.type == Tok::Or || w.type == Tok::Not;
                // For a.t.b the ".t." must not become a true value, so the constants are skipped
                // right after an identifier. The operators still count there: a.AND.b is a
                // conjunction.
                if (after_ident && !is_operator) continue;  // a.t is a qualified name
                if (i_ + word.size() <= s_.size() && base::iequal(s_.substr(i_, word.size()), word)) {
                    i_ += word.size();
                    return done(t, w.type);
                }
            }
            // Dot is reported only between two names that touch; a dot in other places is an
            // error.
            if (after_ident && ident_start(n)) {
                ++i_;
                return done(t, Tok::Dot);
            }
            error = syntax_error(t.pos, "unexpected \".\"");
            return false;
        }
        // Has to come before the single characters, or a->b would be read as a minus and a
        // greater-than.
        if (c == '-' && n == '>') {
            i_ += 2;
            return done(t, Tok::Arrow);
        }
        // Pairs are tried before single characters; otherwise "<=" would fall apart into "<" and
        // "=", and "!=" would start with a NOT.
        static const char* two[] = {"**", "==", "<>", "<=", ">=", "!="};
        for (const char* op : two)
            if (c == op[0] && n == op[1]) {
                t.text = s_.substr(i_, 2);
                i_ += 2;
                return done(t, Tok::Op);
            }
        switch (c) {
            case '(': ++i_; return done(t, Tok::LParen);
            case ')': ++i_; return done(t, Tok::RParen);
            case ',': ++i_; return done(t, Tok::Comma);
            case '!':
                ++i_;
                return done(t, Tok::Not);
            case '+': case '-': case '*': case '/': case '%': case '^': case '=': case '<': case '>': case '#': case '$':
                // This text is the key that the parser passes to binary_operator, so a new
                // character here needs an entry there and a place in a precedence level.
                t.text = s_.substr(i_, 1);
                ++i_;
                return done(t, Tok::Op);
            default: break;
        }
        error = syntax_error(t.pos, "unexpected character");
        return false;
    }

    Error error;

private:
    // Call it after i_ has moved past the token, because the end recorded here is what the next
    // call compares for a touching dot.
    bool done(Token& t, Tok type) {
        t.type = type;
        last_ = type;
        last_end_ = i_;
        return true;
    }

    bool number(Token& t) {
        size_t b = i_;
        while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
        if (i_ < s_.size() && s_[i_] == '.') {
            // "1.AND." keeps its operator
            bool op = false;
            // With the dot taken as a decimal point, "1.AND.x" would become the number "1."
            // followed directly by a letter, which is refused below.
            for (const char* w : {".AND.", ".OR.", ".NOT."}) {
                std::string_view word(w);
                if (i_ + word.size() <= s_.size() && base::iequal(s_.substr(i_, word.size()), word)) op = true;
            }
            if (!op) {
                ++i_;
                while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
            }
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            size_t j = i_ + 1;
            if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
            // The exponent is taken only when a digit follows, so "2e" leaves the e unread and is
            // reported at position 2 by the test for a letter below.
            if (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) {
                i_ = j;
                while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
            }
        }
        // A number must not run into a name: "12ab" is an error at position 3, not the number 12
        // followed by a name.
        if (i_ < s_.size() && ident_start(s_[i_])) {
            error = syntax_error(static_cast<int>(i_) + 1, "unexpected character after a number");
            return false;
        }
        // strtod needs a terminated string, which a view into the text does not provide, hence the
        // copy.
        std::string digits(s_.substr(b, i_ - b));
        t.number = std::strtod(digits.c_str(), nullptr);
        // A literal such as 1e999 overflows to infinity and is refused here, although arithmetic
        // may produce infinities later.
        if (!std::isfinite(t.number)) {
            error = syntax_error(t.pos, "number out of range");
            return false;
        }
        return done(t, Tok::Number);
    }

    // i_ stands on the opening mark. The contents are taken as they are, without the marks and
    // possibly empty; an unterminated literal is reported at its opening mark.
    bool quoted(Token& t, char close, Tok type, const char* what) {
        size_t e = s_.find(close, i_ + 1);
        if (e == std::string_view::npos) {
            error = syntax_error(t.pos, std::string("unterminated ") + what);
            return false;
        }
        t.text = s_.substr(i_ + 1, e - i_ - 1);
        i_ = e + 1;
        return done(t, type);
    }

    std::string_view s_;
    size_t i_ = 0;
    Tok last_ = Tok::End;
    // No token has ended yet; the value matches no position in the text.
    size_t last_end_ = static_cast<size_t>(-1);
};

// Builds the tree with one method per precedence level, from loosest to tightest: OR, AND, NOT,
// relations, sums, products, signs, powers, operands. tok_ holds the one token of lookahead and is
// consumed with advance. A method returns null on failure, with the first error kept in error_, so
// callers return at once without reporting again.
class Parser {
public:
    explicit Parser(std::string_view text) : lex_(text) {}

    // Good for one run, since the lexer is not rewound. `slots` is set only on success.
    Result<std::unique_ptr<Node>> run(int& slots) {
        if (!advance()) return error_;
        auto root = expression();
        // Catches a complete expression with something behind it, as in "1 2". The returned null
        // is dropped because failed_ is tested next.
        if (root && tok_.type != Tok::End) fail_at(tok_.pos, "unexpected text after the expression");
        // A root alone does not prove success: operands ignore the result of the advance behind
        // them, so a bad token after a finished operand shows up only in failed_.
        if (failed_) return error_;
        slots = slots_;
        return root;
    }

private:
    using P = std::unique_ptr<Node>;

    // Counts recursion for one scope and counts down on each way out. A constructor cannot return
    // a failure, so the method must test failed_ right after creating it.
    struct Guard {
        explicit Guard(Parser& p) : p_(p) {
            if (++p_.nesting_ > kMaxNesting) p_.fail_at(p_.tok_.pos, "expression too deeply nested");
        }
        ~Guard() { --p_.nesting_; }
        Parser& p_;
    };

    // After a failure nothing more is read, so the error stays at the place where it first
    // occurred.
    bool advance() {
        if (failed_) return false;
        if (!lex_.next(tok_)) {
            failed_ = true;
            error_ = lex_.error;
            return false;
        }
        return true;
    }

    // The first error wins; later calls on the way out leave it alone. The null result lets
    // callers fail and return in one statement.
    P fail_at(int pos, std::string_view what) {
        if (!failed_) {
            failed_ = true;
            error_ = syntax_error(pos, what);
        }
        return nullptr;
    }

    // The order of the children is fixed: a becomes kids[0] and b kids[1], where the evaluation
    // functions look for the left and right operand.
    P make(EvalFn fn, int pos, P a = nullptr, P b = nullptr) {
        auto n = std::make_unique<Node>();
        n->fn = fn;
        n->pos = pos;
        if (a) n->kids.push_back(std::move(a));
        if (b) n->kids.push_back(std::move(b));
        return finish(std::move(n));
    }

    // Sets the height from the tallest child, so it must run after the children are attached. A
    // chain of additions gains one per operator: 1000 numbers give height 1000 and pass, one more
    // is refused.
    P finish(P n) {
        int d = 0;
        for (const auto& k : n->kids) d = std::max(d, k->depth);
        n->depth = d + 1;
        if (n->depth > kMaxDepth) return fail_at(n->pos, "expression too complex");
        return n;
    }

    // Entry for the whole text, for parentheses and for function arguments, so nesting through any
    // of these is counted by its guard.
    P expression() {
        Guard g(*this);
        if (failed_) return nullptr;
        P left = and_term();
        while (left && tok_.type == Tok::Or) {
            int pos = tok_.pos;
            if (!advance()) return nullptr;
            P right = and_term();
            if (!right) return nullptr;
            // The tree so far becomes the left child, so a OR b OR c groups as (a OR b) OR c and
            // short circuit runs from left to right.
            left = make(binary_operator("OR"), pos, std::move(left), std::move(right));
        }
        return left;
    }

    P and_term() {
        P left = not_term();
        while (left && tok_.type == Tok::And) {
            int pos = tok_.pos;
            if (!advance()) return nullptr;
            P right = not_term();
            if (!right) return nullptr;
            left = make(binary_operator("AND"), pos, std::move(left), std::move(right));
        }
        return left;
    }

    // NOT binds looser than the relations: NOT a = b negates the whole comparison. The recursion
    // accepts a repeated NOT, and the guard limits how many.
    P not_term() {
        Guard g(*this);
        if (failed_) return nullptr;
        if (tok_.type == Tok::Not) {
            int pos = tok_.pos;
            if (!advance()) return nullptr;
            P operand = not_term();
            if (!operand) return nullptr;
            return make(op_not, pos, std::move(operand));
        }
        return relation();
    }

    // These operators share one level, "$" included. A relational operator missing here would end
    // the expression and be reported as unexpected text.
    static bool relational(const Token& t) {
        if (t.type != Tok::Op) return false;
        static const char* ops[] = {"=", "==", "<>", "!=", "#", "<", ">", "<=", ">=", "$"};
        for (const char* o : ops)
            if (t.text == o) return true;
        return false;
    }

    P relation() {
        P left = sum();
        while (left && relational(tok_)) {
            // Copied because advance overwrites tok_, while the operator's text and position are
            // needed after the right side is parsed.
            Token op = tok_;
            if (!advance()) return nullptr;
            P right = sum();
            if (!right) return nullptr;
            // Relations chain from the left: 1 < 2 = .T. compares the result of 1 < 2 with .T.
            left = make(binary_operator(op.text), op.pos, std::move(left), std::move(right));
        }
        return left;
    }

    P sum() {
        P left = product();
        while (left && tok_.type == Tok::Op && (tok_.text == "+" || tok_.text == "-")) {
            Token op = tok_;
            if (!advance()) return nullptr;
            P right = product();
            if (!right) return nullptr;
            // Grouping from the left matters for minus: 10 - 4 - 3 is (10 - 4) - 3, which is 3.
            left = make(binary_operator(op.text), op.pos, std::move(left), std::move(right));
        }
        return left;
    }

    P product() {
        // Operands are read through unary, so a sign may follow an operator directly, as in 2 *
        // -3.
        P left = unary();
        while (left && tok_.type == Tok::Op && (tok_.text == "*" || tok_.text == "/" || tok_.text == "%")) {
            Token op = tok_;
            if (!advance()) return nullptr;
            P right = unary();
            if (!right) return nullptr;
            left = make(binary_operator(op.text), op.pos, std::move(left), std::move(right));
        }
        return left;
    }

    P unary() {
        Guard g(*this);
        if (failed_) return nullptr;
        if (tok_.type == Tok::Op && (tok_.text == "-" || tok_.text == "+")) {
            Token op = tok_;
            if (!advance()) return nullptr;
            // Recursion allows several signs in a row, as in - -2. What follows the last sign is a
            // whole power, so the sign applies after the exponent.
            P operand = unary();
            if (!operand) return nullptr;
            return make(op.text == "-" ? op_neg : op_plus, op.pos, std::move(operand));
        }
        return power();
    }

    // Exponents bind tighter than a sign and group from the left: -2^2 is -4, 2^3^2 is 64.
    P power() {
        P left = primary();
        while (left && tok_.type == Tok::Op && (tok_.text == "^" || tok_.text == "**")) {
            Token op = tok_;
            if (!advance()) return nullptr;
            P right;
            // A sign in the exponent is taken here because primary does not accept one: 2^-1 is
            // 0.5. It covers a single operand, so 2^-1^2 is (2^-1)^2, which is 0.25. A second sign
            // is an error.
            if (tok_.type == Tok::Op && (tok_.text == "-" || tok_.text == "+")) {
                Token sign = tok_;
                if (!advance()) return nullptr;
                P operand = primary();
                if (!operand) return nullptr;
                right = make(sign.text == "-" ? op_neg : op_plus, sign.pos, std::move(operand));
            } else {
                right = primary();
            }
            if (!right) return nullptr;
            // Both spellings of the power use the same function, so "^" stands for either.
            left = make(binary_operator("^"), op.pos, std::move(left), std::move(right));
        }
        return left;
    }

    // A leaf has the default height 1, so it does not go through finish.
    P literal(Value v, int pos) {
        auto n = std::make_unique<Node>();
        n->fn = eval_literal;
        n->lit = std::move(v);
        n->pos = pos;
        return n;
    }

    P primary() {
        if (failed_) return nullptr;
        Token t = tok_;
        switch (t.type) {
            // The operand is complete whatever follows, so the result of advance is ignored here
            // and below. A bad next token sets failed_, and run reports it.
            case Tok::Number: advance(); return literal(Value(t.number), t.pos);
            case Tok::String: advance(); return literal(Value(std::string(t.text)), t.pos);
            case Tok::True: advance(); return literal(Value(true), t.pos);
            case Tok::False: advance(); return literal(Value(false), t.pos);
            case Tok::Null: advance(); return literal(Value(), t.pos);
            case Tok::Date: advance(); return date_literal(t);
            case Tok::LParen: {
                if (!advance()) return nullptr;
                P inner = expression();
                if (!inner) return nullptr;
                if (tok_.type != Tok::RParen) return fail_at(tok_.pos, "\")\" expected");
                advance();
                // Parentheses leave no node of their own; grouping shows in the shape of the tree
                // alone.
                return inner;
            }
            case Tok::Ident: return name(t);
            case Tok::End: return fail_at(t.pos, "operand expected at the end of the expression");
            default: return fail_at(t.pos, "operand expected");
        }
    }

    // The token after the name decides: "(" makes a call, a dot or an arrow a qualified name,
    // anything else a bare name.
    P name(const Token& t) {
        if (!advance()) return nullptr;
        if (tok_.type == Tok::LParen) return call(t);
        if (tok_.type == Tok::Dot || tok_.type == Tok::Arrow) {
            if (!advance()) return nullptr;
            if (tok_.type != Tok::Ident) return fail_at(tok_.pos, "field name expected");
            Token field = tok_;
            if (!advance()) return nullptr;
            if (tok_.type == Tok::LParen) return fail_at(tok_.pos, "a function cannot be qualified");
            auto n = std::make_unique<Node>();
            n->pos = t.pos;
            n->name = base::ascii_upper(field.text);
            n->written = std::string(field.text);
            // The qualifier M, in either case, leads straight to the variables: no table is asked
            // and no cache slot is used.
            if (base::iequal(t.text, "M")) {
                n->fn = eval_variable;
            } else {
                n->fn = eval_field;
                n->alias = std::string(t.text);
                // A slot belongs to one mention and not to one field, so a + a uses two. The final
                // count tells how many slots evaluation must provide.
                n->slot = slots_++;
            }
            return n;
        }
        auto n = std::make_unique<Node>();
        // Whether a bare name is a field or a variable stays open until evaluation: eval_field
        // tries the default table, then the variables.
        n->fn = eval_field;
        n->pos = t.pos;
        n->name = base::ascii_upper(t.text);
        n->written = std::string(t.text);
        n->slot = slots_++;
        return n;
    }

    // Entered with "(" as the current token and `t` as the function's name. The arguments become
    // the children in the order written.
    P call(const Token& t) {
        auto n = std::make_unique<Node>();
        n->pos = t.pos;
        n->name = base::ascii_upper(t.text);
        if (!advance()) return nullptr;  // (
        // An empty pair of parentheses is a call without arguments. After a comma an argument is
        // required, so f(1,) fails with a missing operand.
        if (tok_.type != Tok::RParen) {
            for (;;) {
                P arg = expression();
                if (!arg) return nullptr;
                n->kids.push_back(std::move(arg));
                // Tested after the argument is added: 255 pass and the 256th is refused.
                if (n->kids.size() > 255) return fail_at(tok_.pos, "too many arguments");
                if (tok_.type == Tok::Comma) {
                    if (!advance()) return nullptr;
                    continue;
                }
                if (tok_.type != Tok::RParen) return fail_at(tok_.pos, "\")\" or \",\" expected");
                break;
            }
        }
        advance();  // )
        int argc = static_cast<int>(n->kids.size());
        // Does what fail_at does, but with the error code for bad arguments in place of the syntax
        // code. The check on failed_ keeps an earlier error, such as a bad token after ")".
        auto bad_count = [&]() -> P {
            if (!failed_) {
                failed_ = true;
                error_ = Error{err::not_numeric, "Function argument value, type, or count is invalid: " + n->name +
                                                     " at position " + std::to_string(t.pos) + "."};
            }
            return nullptr;
        };
        // Registered functions are looked up first, so one with a built-in's name takes its place.
        if (auto reg = find_registered(n->name)) {
            auto fn = registered_function(*reg);
            // A slot may hold no function at this moment; the count is then not checked here. The
            // node keeps the slot, not the function found now.
            if (fn && (argc < fn->min_args || argc > fn->max_args)) return bad_count();
            n->fn = call_registered;
            n->reg = std::move(reg);
        } else if (const Builtin* b = find_builtin(n->name)) {
            if (argc < b->min_args || argc > b->max_args) return bad_count();
            n->fn = b->fn;
        } else {
            // An unknown function is no syntax error: the expression compiles, and call_unresolved
            // deals with the name if the call is evaluated.
            n->fn = call_unresolved;
        }
        return finish(std::move(n));
    }

    // A leading "^" asks for the strict form, read as year, month, day whatever the setting.
    // Without it the text is read in the three orders, and evaluation picks one.
    P date_literal(const Token& t) {
        std::string_view body = base::trim(t.text);
        bool strict = !body.empty() && body.front() == '^';
        if (strict) body = base::trim(body.substr(1));
        if (body.find_first_not_of(" /.-:") == std::string_view::npos) {  // {}, {  /  /    }, {//::}
            auto n = std::make_unique<Node>();
            n->pos = t.pos;
            // A colon among the separators makes the empty literal a date-time. The stored dates
            // keep their default, empty values.
            n->fn = body.find(':') == std::string_view::npos ? eval_date_literal : eval_datetime_literal;
            return n;
        }
        // The date part ends at the first blank or "T"; the rest is the time of day.
        size_t cut = body.find_first_of(" Tt");
        // For 2024-01-05T10:30 the cut is at 10, giving the date 2024-01-05 and the time 10:30.
        // Without a cut the whole body is the date.
        std::string_view date_part = body.substr(0, cut);
        std::string_view time_part = cut == std::string_view::npos ? std::string_view{} : base::trim(body.substr(cut + 1));
        bool has_time = !time_part.empty();
        auto n = std::make_unique<Node>();
        n->pos = t.pos;
        n->fn = has_time ? eval_datetime_literal : eval_date_literal;
        int32_t ms = 0;
        if (has_time) {
            auto tm = parse_time(time_part);
            // A bad time fails the whole expression in both forms, since it does not depend on the
            // date order.
            if (!tm) return fail_at(t.pos, "invalid time in a date literal");
            ms = *tm;
        }
        // The loop index is the enum's value and also the index used by the evaluation functions,
        // so the three must agree.
        for (int order = 0; order < 3; ++order) {
            DateOrder o = strict ? DateOrder::YMD : static_cast<DateOrder>(order);
            auto d = parse_date(date_part, o);
            // The strict form has one reading, so a failure is known now. In the other form a text
            // may be valid in one order only, and the orders that cannot read it get the empty
            // date.
            if (strict && (!d || d->empty())) return fail_at(t.pos, "invalid date");
            Date date = d.value_or(Date{});
            n->dates[order] = date;
            // An empty date takes no time of day, so the date-time is empty as well.
            n->datetimes[order] = date.empty() ? DateTime{} : DateTime{date.jdn, ms};
        }
        return n;
    }

    Lexer lex_;
    Token tok_;
    // Once set it stays set; advance, primary and the guarded methods test it to stop further
    // work.
    bool failed_ = false;
    Error error_;
    // Both the next free slot index and the number handed out so far.
    int slots_ = 0;
    int nesting_ = 0;
};

}  // namespace

// The text is needed only during this call, because the nodes own their names and literals.
// `slots` starts at 0 and keeps that value when parsing fails.
Result<std::unique_ptr<Node>> parse(std::string_view text, int& slots) {
    slots = 0;
    if (base::trim(text).find_first_not_of("\t\r\n") == std::string_view::npos) return std::unique_ptr<Node>();
    Parser p(text);
    return p.run(slots);
}

}  // namespace tables::exprd
