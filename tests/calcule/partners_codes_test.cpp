// Check digits of fiscal codes and personal numeric codes.
#include <gtest/gtest.h>

#include <string>

#include "calcule/partners/codes.h"

using partners::f_cnp;
using partners::validcnp;
using partners::verifcf;
using tables::Value;

TEST(FiscalCode, TextsAndNumbers) {
    struct Case {
        Value code;
        bool valid;
    } cases[] = {
        {Value("19"), true},           // 0000000019: 2 x 1 = 2, 20 mod 11 = 9
        {Value("18"), false},
        {Value(19), true},             // a number reads as its digits
        {Value(18.0), false},
        {Value("9"), false},           // a single digit
        {Value(9), false},
        {Value(""), false},
        {Value("1234567897"), true},   // ten digits, right check digit
        {Value("1234567899"), false},
        {Value(1234567897.0), true},
        {Value("12345678901"), false}, // eleven and twelve digits
        {Value("123456789012"), false},
        {Value("230"), true},          // remainder 10 asks for 0
        {Value("231"), false},
        {Value("RO 123453"), true},    // prefix and separators dropped
        {Value("12.34-53"), true},
        {Value("12A453"), false},      // a letter inside
        {Value("123453x"), false},
        {Value("1970101123454"), true},   // 13 digits: a personal code
        {Value("1970101123455"), false},
        {Value(-19), false},
        {Value(), false},
        {Value(true), false},
    };
    for (const auto& c : cases) {
        std::string shown = c.code.is_text() ? c.code.as_text() : std::to_string(c.code.as_number());
        EXPECT_EQ(verifcf(c.code), c.valid) << shown;
    }
}

TEST(PersonalCode, BothChecks) {
    struct Case {
        std::string code;
        bool validcnp, f_cnp;
    } cases[] = {
        {"1970101123454", true, true},
        {"1970101123453", false, false},
        {" 1970101123454 ", true, false},  // validcnp trims; f_cnp reads position 1 as a blank
        {"1800101100081", true, true},    // remainder 10 asks for 1
        {"1800101100080", false, false},
        {"180010110002", false, true},    // 12 characters: position 13 counts as 0
        {"18001011000", false, false},
        {"19701011234540", false, true},   // f_cnp has no length test
        {"197010112345A", false, false},
        {"1970A01123454", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validcnp(c.code), c.validcnp) << '"' << c.code << '"';
        EXPECT_EQ(f_cnp(c.code), c.f_cnp) << '"' << c.code << '"';
    }
}

TEST(PersonalCode, NumbersAreRightAligned) {
    EXPECT_TRUE(f_cnp(Value(1970101123454.0)));
    EXPECT_FALSE(f_cnp(Value(1970101123453.0)));
    // Twelve digits right-aligned: the leading blank counts as 0.
    EXPECT_TRUE(f_cnp(Value(800101100071.0)));
    EXPECT_FALSE(f_cnp(std::string("800101100071")));  // the same digits left-aligned
    EXPECT_FALSE(f_cnp(Value(12345678901234.0)));  // too wide for 13 positions
    EXPECT_FALSE(f_cnp(Value()));
}
