/*
 * Checks Romanian fiscal and personal codes by recomputing the last digit from a weighted sum
 * modulo 11. Texts and numbers are both reduced to a digit string first. The fiscal check pads
 * that string to ten digits and hands codes of 13 digits to the personal check, and both personal
 * checks share one summing routine. No state is kept between calls.
 */
#include "calcule/partners/codes.h"

#include <array>
#include <cmath>

#include "base/text.h"
#include "tables/expr/expr.h"

namespace partners {

namespace {

constexpr std::array<int, 9> cif_weights{7, 5, 3, 2, 1, 7, 5, 3, 2};
constexpr std::array<int, 12> cnp_weights{2, 7, 9, 1, 4, 6, 3, 5, 8, 2, 7, 9};

// True for an empty text, so the callers test the length first.
bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A number written without decimals in `width` positions (asterisks when too wide).
std::string number_text(double n, int width) { return tables::str_number(n, width, 0); }

// The weighted sum of the first twelve digits of 13 positions; blanks count as 0.
bool cnp_digits(std::string_view s, int& remainder, int& check) {
    int sum = 0;
    for (size_t i = 0; i < 13; ++i) {
        char c = i < s.size() ? s[i] : ' ';
        int d = 0;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c != ' ')
            return false;
        if (i < 12)
            sum += d * cnp_weights[i];
        else
            check = d;
    }
    remainder = sum % 11;
    return true;
}

// The check of a code's digits (a text already passed through `getnrfromstring`).
bool verifcf_digits(std::string_view code) {
    std::string s(base::trim(code));
    if (s.size() == 13) return validcnp(s);
    if (s.size() < 2 || s.size() > 10 || !all_digits(s)) return false;
    // The padding lines the digits up with the weights: "19" becomes 0000000019, the sum is 1*2 =
    // 2, and 20 % 11 = 9 equals the last digit, so the code passes.
    std::string ten = std::string(10 - s.size(), '0') + s;
    int sum = 0;
    for (size_t i = 0; i < 9; ++i) sum += (ten[i] - '0') * cif_weights[i];
    int rest = sum * 10 % 11;
    // A remainder of 10 is no single digit; here it stands for 0, while a personal code takes 1.
    if (rest == 10) rest = 0;
    return ten[9] - '0' == rest;
}

bool f_cnp_text(std::string_view code) {
    std::string_view s = base::rtrim(code);
    int rest = 0, check = 0;
    // A text's own blanks inside the first 13 positions are not digits.
    for (size_t i = 0; i < s.size() && i < 13; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    if (!cnp_digits(s, rest, check)) return false;
    return (rest == 10 && check == 1) || rest == check;
}

}  // namespace

std::string getnrfromstring(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (carnenumerice.find(c) == std::string_view::npos) out += c;
    return out;
}

bool verifcf(const tables::Value& code) {
    if (code.is_text()) return verifcf_digits(getnrfromstring(code.as_text()));
    if (code.is_number()) {
        double n = code.as_number();
        if (!std::isfinite(n)) return false;
        return verifcf_digits(number_text(n, 15));
    }
    return false;
}

bool validcnp(std::string_view code) {
    std::string_view s = base::trim(code);
    if (s.size() != 13 || !all_digits(s)) return false;
    int rest = 0, check = 0;
    // The result can be ignored: the test above leaves 13 digits, and the sum fails only on other
    // characters.
    cnp_digits(s, rest, check);
    if (rest == 10) rest = 1;
    return check == rest;
}

bool f_cnp(const tables::Value& code) {
    if (code.is_text()) return f_cnp_text(code.as_text());
    if (code.is_number()) {
        double n = code.as_number();
        if (!std::isfinite(n) || n < 0) return false;
        // Right alignment puts the last digit in the check position: the number 19 gives 1*9 = 9
        // and passes. The text "19" fills the first two positions instead, giving 65 % 11 = 10
        // against a missing check digit, and fails.
        std::string s = number_text(n, 13);
        int rest = 0, check = 0;
        if (!cnp_digits(s, rest, check)) return false;
        return (rest == 10 && check == 1) || rest == check;
    }
    return false;
}

}  // namespace partners
