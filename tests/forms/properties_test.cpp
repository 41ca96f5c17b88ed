// A form's declared properties and its per-form settings text.
#include <gtest/gtest.h>

#include "base/date.h"
#include "forms/properties.h"
#include "tables/errors.h"

using forms::form_properties;
using forms::prop_type;
using tables::Value;

namespace {

// Only names that begin with l_, in either case, count as settings, so "other" is here to be left
// out of the text.
form_properties four_settings() {
    form_properties p;
    p.declare("l_Nume", prop_type::text, Value("Ab "));
    p.declare("l_suma", prop_type::number, Value(12.5));
    p.declare("L_activ", prop_type::logical, Value(true));
    p.declare("l_data", prop_type::date, Value(base::make_date(2024, 12, 31)));
    p.declare("other", prop_type::text, Value("not a setting"));
    return p;
}

// Declares the same names and types with null values, so a value read later can only have come
// from the stored text.
form_properties fresh_like(const form_properties& p) {
    form_properties f;
    for (const auto& x : p.all()) f.declare(x.name, x.type, Value::null_of(tables::Kind::Null));
    return f;
}

}  // namespace

TEST(Locale, FourSettingsSaveAndLoadBack) {
    form_properties p = four_settings();
    const std::string text = forms::locale_text(p);
    // Names are stored in lower case, the text loses its trailing blank and the number is written
    // with four decimals, 12.5 as 12.5000. A bar ends each piece, the last one included.
    EXPECT_EQ(text, "l_nume='Ab'|l_suma=12.5000|l_activ=.t.|l_data=31/12/2024|");
    form_properties f = fresh_like(p);
    EXPECT_TRUE(forms::locale_apply(f, text).empty());
    EXPECT_EQ(f.get("l_nume").as_text(), "Ab");
    EXPECT_EQ(f.get("l_suma").as_number(), 12.5);
    EXPECT_TRUE(f.get("l_activ").as_bool());
    EXPECT_EQ(f.get("l_data").kind(), tables::Kind::Date);
    EXPECT_EQ(f.get("l_data").as_date(), base::make_date(2024, 12, 31));
    EXPECT_TRUE(f.get("other").is_null());
}

TEST(Locale, EveryKindOfValueComesBackWhole) {
    struct Case {
        prop_type type;
        Value value;
        // The piece as it stands in the text. A bar or backslash inside a value gets a backslash
        // before it, so that it is not taken for the end of the piece; an inner quote stays as it
        // is.
        std::string stored;
    } cases[] = {
        {prop_type::text, Value("a|b\\c'd"), "'a\\|b\\\\c'd'"},
        {prop_type::text, Value(""), "''"},
        {prop_type::integer, Value(-42), "-42"},
        {prop_type::number, Value(1234.56789), "1234.5679"},
        {prop_type::logical, Value(false), ".f."},
        {prop_type::date, Value(base::make_date(2025, 1, 2)), "02/01/2025"},
        {prop_type::datetime, Value(base::DateTime{base::make_date(2025, 1, 2).jdn, (13 * 3600 + 4 * 60 + 5) * 1000}),
         "02/01/2025 13:04:05"},
    };
    for (const auto& c : cases) {
        form_properties p;
        p.declare("l_x", c.type, c.value);
        // A second setting behind the tested one shows where the first piece ended: splitting at
        // the escaped bar of a\|b would upset what follows.
        p.declare("l_y", prop_type::text, Value("after"));
        const std::string text = forms::locale_text(p);
        EXPECT_EQ(text, "l_x=" + c.stored + "|l_y='after'|");
        form_properties f;
        f.declare("l_x", c.type, Value::null_of(tables::Kind::Null));
        f.declare("l_y", prop_type::text, Value());
        EXPECT_TRUE(forms::locale_apply(f, text).empty()) << c.stored;
        // Only the number changes on the way: 1234.56789 is stored with four decimals and comes
        // back as 1234.5679.
        const Value want = c.type == prop_type::number ? Value(1234.5679) : c.value;
        EXPECT_TRUE(f.get("l_x").identical(want)) << c.stored;
        EXPECT_EQ(f.get("l_y").as_text(), "after");
    }
}

TEST(Locale, PiecesThatCannotBeUsedAreLeftAlone) {
    form_properties p;
    p.declare("l_a", prop_type::number, Value(1));
    p.declare("l_ab", prop_type::text, Value("keep"));
    p.declare("l_c", prop_type::logical, Value(true));
    p.declare("l_d", prop_type::date, Value(base::make_date(2020, 5, 5)));
    // A name that begins another, a piece for a setting the form no longer has, a text into a
    // number, a line break, something to evaluate.
    auto issues = forms::locale_apply(p, "l_ab='two'|l_gone=5|l_a='x'|l_c=.f.\r\n|l_d=date()|l_a");
    // l_a is the beginning of l_ab, so names have to be compared whole for this piece to reach the
    // right setting.
    EXPECT_EQ(p.get("l_ab").as_text(), "two");
    EXPECT_EQ(p.get("l_a").as_number(), 1);
    EXPECT_TRUE(p.get("l_c").as_bool());
    EXPECT_EQ(p.get("l_d").as_date(), base::make_date(2020, 5, 5));
    EXPECT_EQ(issues.size(), 3u);
    // l_gone=5 stands before this piece in the text, yet the first issue is for l_a: a setting the
    // form lacks is skipped without a report.
    EXPECT_EQ(issues[0], "l_a='x'\rtip diferit");
}

TEST(Properties, TypedValues) {
    form_properties p;
    p.declare("n", prop_type::integer, Value(0));
    // The name is found in any case, and an integer property rounds: 2.6 is kept as 3, not cut to
    // 2.
    EXPECT_TRUE(p.set("N", Value(2.6)).ok());
    EXPECT_EQ(p.get("n").as_number(), 3);
    EXPECT_EQ(p.set("n", Value("x")).code(), tables::err::data_type_mismatch);
    EXPECT_EQ(p.set("none", Value(1)).code(), tables::err::field_not_found);
    // Null is accepted whatever the declared type and differs from 0, the value the property began
    // with.
    EXPECT_TRUE(p.set("n", Value()).ok());
    EXPECT_TRUE(p.get("n").is_null());
}
