// The XML flattening into tt and tt2, and the copy of a tt2 value into a field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/date.h"
#include "forms/functii.h"
#include "tables/errors.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"

namespace {

using forms::functii;
using tables::Table;
using tables::Value;

// Takes the field by its position, from 0. Trailing blanks, the padding of a fixed-width field,
// are dropped; leading ones stay because some expected values begin with them. A failed read is
// recorded and gives an empty text, so the listing goes on.
std::string text(Table& t, int field) {
    auto v = t.get(field);
    EXPECT_TRUE(v.ok());
    std::string s = v ? v->as_text() : std::string();
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A failed read is recorded as a test failure and gives -1.
double number(Table& t, int field) {
    auto v = t.get(field);
    EXPECT_TRUE(v.ok());
    return v ? v->as_number() : -1;
}

// tt rows as "crt|nod|element|nivel|cimp|formula".
std::vector<std::string> tt_rows(tables::Workspace& ws) {
    std::vector<std::string> out;
    Table* t = ws.table("tt");
    // EXPECT with a return by hand, because the ASSERT macros need a function that returns void.
    EXPECT_NE(t, nullptr);
    if (!t || !t->go_top()) return out;
    while (!t->eof()) {
        out.push_back(std::to_string(static_cast<int>(number(*t, 0))) + "|" + text(*t, 1) + "|" + text(*t, 2) + "|" +
                      std::to_string(static_cast<int>(number(*t, 3))) + "|" + text(*t, 4) + "|" + text(*t, 5));
        // Without this a failed skip would leave the loop waiting for an end of file that does not
        // come.
        if (!t->skip()) break;
    }
    return out;
}

// tt2 rows as "valoarea|tag1/tag2/...(non-empty)|supliment".
std::vector<std::string> tt2_rows(tables::Workspace& ws) {
    std::vector<std::string> out;
    Table* t = ws.table("tt2");
    EXPECT_NE(t, nullptr);
    if (!t || !t->go_top()) return out;
    while (!t->eof()) {
        std::string path;
        // Field 0 holds the value, 1 to 9 the tags from the outermost inwards, and 10 the
        // supliment.
        for (int k = 1; k <= 9; ++k) {
            std::string p = text(*t, k);
            if (!p.empty()) path += (path.empty() ? "" : "/") + p;
        }
        out.push_back(text(*t, 0) + "|" + path + "|" + text(*t, 10));
        if (!t->skip()) break;
    }
    return out;
}

TEST(Xml2dbf, BuildsElementAndValueRows) {
    tables::Workspace ws;
    functii f(ws);
    // The sample mixes the cases that matter: leading blanks in a value, attributes on elements
    // with and without a value, an entity, an empty element, one holding blanks, and an element
    // inside a comment.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<Invoice xmlns=\"urn:x\" xmlns:cbc=\"urn:y\">\n"
        "\t<cbc:ID>  F-1</cbc:ID>\n"
        "  <cac:Party a=\"1\">\n"
        "    <cbc:Name>Ana &amp; Co</cbc:Name>\n"
        "    <cbc:Empty/>\n"
        "    <cbc:Blank>   </cbc:Blank>\n"
        "  </cac:Party>\n"
        "  <!-- <cbc:Hidden>x</cbc:Hidden> -->\n"
        "  <cbc:Amount currencyID=\"RON\">10.5</cbc:Amount>\n"
        "  <cbc:Qty unitCode=\"C62\" />\n"
        "</Invoice>\n";
    ASSERT_TRUE(f.xml2dbf(xml));
    // tt2 is the current table, on its last row.
    EXPECT_EQ(ws.current(), ws.table("tt2"));
    // Three rows for ID, Name and Amount; Empty, Blank and Qty have no value and so add no row to
    // tt2.
    EXPECT_EQ(ws.table("tt2")->recno(), 3u);
    EXPECT_FALSE(ws.table("tt2")->eof());
    // The cbc: and cac: prefixes are gone from the names, the entity is still undecoded, and the
    // commented element has no row. The outermost element has oxml as its nod. In tt the value F-1
    // stands without its leading blanks, while tt2 below keeps them.
    EXPECT_EQ(tt_rows(ws), (std::vector<std::string>{
                               "1|oxml|Invoice|1|| xmlns=\"urn:x\" xmlns:cbc=\"urn:y\"",
                               "2|Invoice|ID|2|F-1|",
                               "3|Invoice|Party|2|| a=\"1\"",
                               "4|Party|Name|3|Ana &amp; Co|",
                               "5|Party|Empty|3||",
                               "6|Party|Blank|3||",
                               "7|Invoice|Amount|2|10.5| currencyID=\"RON\"",
                               "8|Invoice|Qty|2|| unitCode=\"C62\"",
                           }));
    // Attribute texts begin with a blank; the outermost element's never reach tt2, and each
    // element's attributes stand on the value row appended before it.
    EXPECT_EQ(tt2_rows(ws), (std::vector<std::string>{
                                "  F-1|Invoice/ID| a=\"1\"",
                                "Ana &amp; Co|Invoice/Party/Name| currencyID=\"RON\"",
                                "10.5|Invoice/Amount| unitCode=\"C62\"",
                            }));
    // After a document whose elements are closed again, the nine path slots are empty.
    EXPECT_EQ(f.taguri, (std::array<std::string, 9>{}));
}

TEST(Xml2dbf, EdgeCases) {
    const std::string long_value(260, 'v');
    const std::string long_name(60, 'n');
    std::string deep_open, deep_close;
    for (int k = 1; k <= 12; ++k) {
        deep_open += "<e" + std::to_string(k) + ">";
        // The closing tag goes in front of the earlier ones, so the elements close in the reverse
        // of the order they were opened.
        deep_close = "</e" + std::to_string(k) + ">" + deep_close;
    }
    struct Case {
        const char* what;
        // A value starts after the last > before the next tag, so "x > y" leaves " y" and "p -->
        // q" leaves " q". The limit of 250 counts bytes: 249 letters and a two-byte character make
        // 251, and the character is dropped whole rather than split.
        std::string xml;
        // Expected rows in the form tt2_rows gives. Where two elements with attributes follow one
        // value, the later attributes replace the earlier ones. Surplus closing tags do no harm to
        // the path: after them c stands at the outermost level again.
        std::vector<std::string> tt2;
    } cases[] = {
        {"value with >", "<a><b>x > y</b></a>", {" y|a/b|"}},
        {"value cut at 250", "<a><b>" + long_value + "</b></a>", {std::string(250, 'v') + "|a/b|"}},
        {"value cut before a character", "<a><b>" + std::string(249, 'v') + "\xC8\x99</b></a>", {std::string(249, 'v') + "|a/b|"}},
        {"name cut at 50", "<a><" + long_name + ">1</x></a>", {"1|a/" + std::string(50, 'n') + "|"}},
        {"depth 12 shows nine levels", deep_open + "z" + deep_close, {"z|e1/e2/e3/e4/e5/e6/e7/e8/e9|"}},
        {"slash lost in attributes", "<a><b>1</b><c href=\"http://x/y\"/></a>", {"1|a/b| href=\"http:xy\""}},
        {"second attributes win", "<a><b>1</b><c p=\"1\"/><d q=\"2\"/></a>", {"1|a/b| q=\"2\""}},
        {"other prefixes stay", "<ubl:Invoice><x:ID>1</x:ID><cbc:Note>n</cbc:Note></ubl:Invoice>", {"1|ubl:Invoice/x:ID|", "n|ubl:Invoice/Note|"}},
        {"prefixes removed in values", "<a><b>cac:x cbc:y cAc:z</b></a>", {"x y cAc:z|a/b|"}},
        {"comment removed whole", "<a><b>p --> q</b><!-- <c>1</c> --><d>2</d></a>", {" q|a/b|", "2|a/d|"}},
        {"a comment joined by a removal goes too", "<a><!-<!-- x -->- y --><d>2</d></a>", {"2|a/d|"}},
        {"blanks only give no row", "<a><b> </b><c></c><d>1</d></a>", {"1|a/d|"}},
        {"empty element keeps the path", "<a><b/><c>1</c></a>", {"1|a/c|"}},
        {"extra closing tags", "<a><b>1</b></a></x></y><c>2</c>", {"1|a/b|", "2|c|"}},
        {"doctype and cdata do not open levels", "<!DOCTYPE a><a><b><![CDATA[x]]></b><c>1</c></a>", {"1|a/c|"}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        // A fresh workspace and functii for each case, so no cursor or open path is carried over
        // from the one before.
        tables::Workspace ws;
        functii f(ws);
        // The empty text must succeed as well: tt2_rows expects a tt2 table to exist even when it
        // has no rows.
        ASSERT_TRUE(f.xml2dbf(c.xml)) << c.what;
        EXPECT_EQ(tt2_rows(ws), c.tt2) << c.what;
    }
}

TEST(RemoveComments, OnePassReachesTextWithoutComments) {
    auto rep = [](const char* s, int k) {
        std::string out;
        for (int i = 0; i < k; ++i) out += s;
        return out;
    };
    // Nested openers: each removal joins the text around it into the next comment. A long run of
    // them ends in one pass (repeated passes took time growing with the square of the run).
    const int k = 200000;
    // In "nested openers" the innermost <!- takes the first dash of the closing run and becomes a
    // comment that ends at the second -->. One removal thus uses up one opener and two closers: 4
    // and 4 become 3 and 2, then 2 and 0. By the same count k of each leave k / 2 openers.
    struct Case {
        const char* what;
        std::string in, out;
        bool removed;
    } cases[] = {
        {"none", "a <!- b -> c", "a <!- b -> c", false},
        {"unclosed stays", "a <!-- b", "a <!-- b", false},
        {"two comments", "a<!--1-->b<!--2-->c", "abc", true},
        {"opener inside a comment", "a<!-- <!-- -->b-->", "ab-->", true},
        {"own dashes do not close", "a<!-->b-->c", "ac", true},
        {"joined by a removal", "<!-<!-- x -->- y -->z", "z", true},
        {"nested openers", rep("<!-", 4) + rep("-->", 4) + "z", rep("<!-", 2) + "z", true},
        {"long nested run", rep("<!-", k) + rep("-->", k) + "z", rep("<!-", k / 2) + "z", true},
    };
    for (auto& c : cases) {
        // remove_comments changes its argument in place, so it works on a copy and the case stays
        // as written.
        std::string s = c.in;
        EXPECT_EQ(forms::remove_comments(s), c.removed) << c.what;
        // A plain comparison, so a failure does not print the long case, whose input runs to
        // 1,200,001 characters.
        EXPECT_TRUE(s == c.out) << c.what;
        EXPECT_FALSE(forms::remove_comments(s)) << c.what << ": nothing left to remove";
    }
}

TEST(Xml2dbf, DeepNestingAndAttributeWidth) {
    tables::Workspace ws;
    functii f(ws);
    std::string xml, close;
    for (int k = 0; k < 30; ++k) {
        // Thirty elements of the same name; the closing tags are alike, so their order does not
        // matter here.
        xml += "<n>";
        close += "</n>";
    }
    xml += "<leaf a=\"" + std::string(150, 'x') + "\">v" + "</leaf>" + close;
    ASSERT_TRUE(f.xml2dbf(xml));
    auto rows = tt_rows(ws);
    ASSERT_EQ(rows.size(), 31u);
    // The leaf is at level 31, far past the nine levels that tt2 shows. The attribute text is cut
    // at 100 characters: the blank, a, = and the opening quote take 4 and leave room for 96 of the
    // 150 x, and the closing quote is lost.
    EXPECT_EQ(rows.back(), "31|n|leaf|31|v| a=\"" + std::string(96, 'x'));
    // Every call replaces both cursors.
    ASSERT_TRUE(f.xml2dbf("<a><b>1</b></a>"));
    EXPECT_EQ(tt_rows(ws).size(), 2u);
    EXPECT_EQ(tt2_rows(ws).size(), 1u);
}

class TagVal : public ::testing::Test {
protected:
    void SetUp() override {
        // One field for each type that tag_val converts. txt is just 5 wide so that the tests can
        // see where a longer text is cut.
        auto t = ws.create_cursor("tgt", {tables::fchar("txt", 5), tables::fnum("num", 12, 2), tables::fdate("dat"),
                                          tables::fmemo("mem"), tables::fint("whole"), tables::fdatetime("stamp")});
        ASSERT_TRUE(t);
        tgt = *t;
        // tag_val writes into the current row, so the target needs one before the first copy.
        ASSERT_TRUE(tgt->append_blank());
    }
    // Flattens one <doc><v ...>value</v><next .../></doc> and stands on its value row.
    void value(const std::string& v, const std::string& next_attrs = "") {
        // The second element is there for its attributes: they land on the value row appended
        // before it, which is the row of v.
        ASSERT_TRUE(f.xml2dbf("<doc><v>" + v + "</v><next " + next_attrs + "/></doc>"));
        ASSERT_TRUE(ws.table("tt2")->go_top());
    }
    forms::TagValResult put(const char* field, const char* attr = "") {
        // The path in tt2 is doc/v, yet "v" alone matches: the path parts given need not begin at
        // the outermost element.
        return f.tag_val("v", "", "", "", "", attr, std::string("tgt.") + field);
    }
    tables::Workspace ws;
    functii f{ws};
    Table* tgt = nullptr;
};

TEST_F(TagVal, MatchesPathPartsWithoutRegardToCase) {
    value("Ana");
    EXPECT_FALSE(f.tag_val("", "", "", "", "", "", "tgt.txt").written);  // no path part given
    EXPECT_FALSE(f.tag_val("va", "", "", "", "", "", "tgt.txt").written);  // no prefix match
    // Each part given has to match, and the path doc/v has no x.
    EXPECT_FALSE(f.tag_val("v", "x", "", "", "", "", "tgt.txt").written);
    EXPECT_TRUE(f.tag_val(" V ", "", "", "", "", "", "tgt.txt").written);
    EXPECT_EQ(forms::rtrim(tgt->get("txt")->as_text()), "Ana");
    EXPECT_EQ(ws.current(), tgt);  // the alias named made its table current
    // A bare field writes the current table.
    value("Bob");
    // xml2dbf left tt2 as the current table, so tgt has to be selected again. Moving tt2 through
    // its pointer afterwards does not change the selection.
    ASSERT_TRUE(ws.select("tgt"));
    ASSERT_TRUE(ws.table("tt2")->go_top());
    EXPECT_TRUE(f.tag_val("v", "", "", "", "", "", "txt").written);
    EXPECT_EQ(forms::rtrim(tgt->get("txt")->as_text()), "Bob");
}

TEST_F(TagVal, ConvertsByFieldType) {
    struct Case {
        const char* field;
        // References are decoded before the cut to the field's width. The euro sign takes three
        // bytes, so after "Iasi" it would end at byte 7 of 5 and is left out; at the start it
        // leaves two bytes, filled by "&#" of the text that follows.
        std::string raw;
        // Numbers are rounded to the field's decimals with halves going away from zero: 12.345
        // gives 12.35, and 7.5 gives 8 in the whole field. -2.675 has to give -2.68 although the
        // nearest double is slightly closer to zero. For a date, what follows the day is ignored.
        Value want;
    } cases[] = {
        {"num", " 12.345 ", Value(12.35)},
        {"num", "-2.675", Value(-2.68)},
        {"whole", "7.5", Value(8)},
        {"dat", "2024-02-29", Value(base::make_date(2024, 2, 29))},
        {"dat", "2024-02-29+02:00", Value(base::make_date(2024, 2, 29))},
        {"txt", "A &amp; B", Value("A & B")},
        {"txt", "Ia&#x219;i", Value("Iasi ")},
        {"txt", "Iasi\xE2\x82\xAC", Value("Iasi ")},            // cut before the euro sign
        {"txt", "&#8364;&amp;#x219;", Value("\xE2\x82\xAC&#")},  // decoded once
        {"mem", "&lt;b&gt; &nbsp; &#0; &#xD800;", Value("<b> &nbsp; &#0; &#xD800;")},
    };
    for (const auto& c : cases) {
        value(c.raw);
        auto r = put(c.field);
        EXPECT_TRUE(r.written) << c.field << " " << c.raw;
        EXPECT_FALSE(r.failure) << c.raw;
        auto got = tgt->get(c.field);
        ASSERT_TRUE(got);
        if (c.want.is_number()) {
            EXPECT_DOUBLE_EQ(got->as_number(), c.want.as_number()) << c.raw;
        } else if (c.want.kind() == tables::Kind::Date) {
            EXPECT_EQ(got->as_date(), c.want.as_date()) << c.raw;
        } else {
            // Both sides are trimmed because a character field pads its text to the full width.
            EXPECT_EQ(forms::rtrim(got->as_text()), forms::rtrim(c.want.as_text())) << c.raw;
        }
    }
    value("2024-03-05T14:30:15");
    EXPECT_TRUE(put("stamp").written);
    // 14:30:15 is 52215 seconds after midnight, held here in milliseconds.
    EXPECT_EQ(tgt->get("stamp")->as_datetime(), (base::DateTime{base::make_date(2024, 3, 5).jdn, 52215000}));
    // A text that is not a valid date stores the empty date over what stood there.
    value("2023-02-29");
    // The copy counts as written, with 2023 having no 29 February; the field still held 2024-02-29
    // from the cases above, so an empty date proves the overwrite.
    EXPECT_TRUE(put("dat").written);
    EXPECT_TRUE(tgt->get("dat")->as_date().empty());
}

TEST_F(TagVal, ReportsValuesThatCannotBeCopied) {
    // A known good value goes in first, so that each refused copy below can be seen to leave it
    // alone.
    value("10.00");
    ASSERT_TRUE(put("num").written);
    struct Case {
        std::string raw;
        // A comma, a second point, letters and an exponent make a text not numeric. The last case
        // is a proper number, but its 14 digits exceed the field's width of 12.
        int code;
    } cases[] = {{"12,50", tables::err::not_numeric},
                 {"1.2.3", tables::err::not_numeric},
                 {"abc", tables::err::not_numeric},
                 {"1e3", tables::err::not_numeric},
                 {"12345678901234", tables::err::numeric_overflow}};
    for (const auto& c : cases) {
        value(c.raw);
        auto r = put("num");
        EXPECT_FALSE(r.written) << c.raw;
        ASSERT_TRUE(r.failure) << c.raw;
        EXPECT_EQ(r.failure->field, "num");
        EXPECT_EQ(r.failure->text, c.raw);
        EXPECT_EQ(r.failure->error.code, c.code) << c.raw;
        EXPECT_DOUBLE_EQ(tgt->get("num")->as_number(), 10.0) << "the field keeps its value";
    }
    value("x");
    // The path matches but the target field does not exist: that is reported as a failure, unlike
    // a path that does not match, which just leaves written false.
    auto r = f.tag_val("v", "", "", "", "", "", "tgt.nosuch");
    ASSERT_TRUE(r.failure);
    EXPECT_EQ(r.failure->error.code, tables::err::field_not_found);
}

TEST_F(TagVal, AttributeValuesComeOutInLowerCase) {
    // The value row's supliment holds the attributes of the element opened after it.
    value("1", "unitCode=\"C62\" Other='Q'");
    EXPECT_TRUE(put("txt", "UNITCODE").written);
    // The attribute's name was found in spite of its case, and its value C62 was stored as c62.
    EXPECT_EQ(forms::rtrim(tgt->get("txt")->as_text()), "c62");
    value("1", "other='Q'");
    EXPECT_FALSE(put("txt", "other").written);  // apostrophes give no value
    EXPECT_FALSE(put("txt", "missing").written);
    // Ș is the two bytes C8 98, and atribut gives it back in upper case.
    EXPECT_EQ(functii::atribut(" a=\"Ș\" ", "a"), std::optional<std::string>("\xC8\x98"));
    EXPECT_EQ(functii::atribut(" a=\"X", "a"), std::nullopt);  // closing quote cut off
}

TEST(Valoare, DecodesReferencesAndFoldsTheLettersTheyGive) {
    // Romanian letters that come from a reference lose their marks, while é stays as it is.
    // Unknown or malformed references are kept as text. In the last case the byte BA alone is not
    // UTF-8, so the euro sign arrives as the single byte 80, and a character that Windows-1250
    // lacks becomes a question mark; BA itself was not a reference and is not folded.
    const std::pair<std::string, std::string> cases[] = {
        {"no references", "no references"},
        {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"&#x103;&#226;&#xEE;&#x15F;&#x163;&#x218;&#x21A;", "aaistST"},
        {"caf&#233;", "caf\xC3\xA9"},
        {"&unknown; & &#xZZ; &#;", "&unknown; & &#xZZ; &#;"},
        // A value that is not UTF-8 receives Windows-1250 characters.
        {"\xBA&#x20AC;&#x4E2D;", "\xBA\x80?"},
    };
    for (const auto& [raw, want] : cases) EXPECT_EQ(functii::valoare(raw), want) << raw;
}

TEST(Numbers, LeadingAndWholeDecimals) {
    // leading_number stops at the first character that does not fit and gives 0 when there is no
    // number at the start; parse_decimal takes the text as a whole or gives nothing. Digits may be
    // missing on one side of the point, but not altogether.
    EXPECT_DOUBLE_EQ(forms::leading_number(" 12abc"), 12);
    EXPECT_DOUBLE_EQ(forms::leading_number("-3.5x"), -3.5);
    EXPECT_DOUBLE_EQ(forms::leading_number("abc"), 0);
    EXPECT_EQ(forms::parse_decimal("+.5"), std::optional<double>(0.5));
    EXPECT_EQ(forms::parse_decimal("5."), std::optional<double>(5));
    EXPECT_EQ(forms::parse_decimal("-"), std::nullopt);
    EXPECT_EQ(forms::parse_decimal(""), std::nullopt);
}

}  // namespace
