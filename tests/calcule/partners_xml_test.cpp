// Building an XML document from a template: values of template rows, child elements, attributes.
#include <gtest/gtest.h>

#include "base/date.h"
#include "base/text.h"
#include "calcule/partners/xmlbuild.h"
#include "partners_support.h"

using namespace partners;
using tables::Value;

namespace {

class Xml : public partners_test::Fixture {
protected:
    // fact holds one record, which the formulas read as the current one. Its values are chosen for
    // edge cases: leading blanks in den, a val of 0 and a cota below 1. tpl starts empty and is
    // filled by row().
    void SetUp() override {
        using namespace tables;
        auto f = ws.create_cursor("fact", {fchar("nr", 10), fdate("data"), fchar("den", 30), fnum("val", 10, 2),
                                           fnum("cota", 5, 2)});
        ASSERT_TRUE(f);
        fact = *f;
        ASSERT_TRUE(fact->append_blank());
        ASSERT_TRUE(fact->replace("nr", Value("123")));
        ASSERT_TRUE(fact->replace("data", Value(base::make_date(2024, 3, 5))));
        ASSERT_TRUE(fact->replace("den", Value("  ACME SRL")));
        ASSERT_TRUE(fact->replace("val", Value(0)));
        ASSERT_TRUE(fact->replace("cota", Value(0.5)));
        auto t = ws.create_cursor("tpl", {fchar("formula", 80), fchar("cimp", 40), fchar("element", 20)});
        ASSERT_TRUE(t);
        tpl = *t;
    }
    // Leaves tpl on the new row, so a test with a single row can ask for its value at once; with
    // several rows it has to go to the top first.
    void row(const std::string& formula, const std::string& cimp, const std::string& element) {
        ASSERT_TRUE(tpl->append_blank());
        ASSERT_TRUE(tpl->replace("formula", Value(formula)));
        ASSERT_TRUE(tpl->replace("cimp", Value(cimp)));
        ASSERT_TRUE(tpl->replace("element", Value(element)));
    }
    // The field is 20 wide and padded with blanks, which have no place in an element name.
    std::string element() { return std::string(base::trim(tpl->get("element")->as_text())); }

    tables::Table* fact = nullptr;
    tables::Table* tpl = nullptr;
};

}  // namespace

// Walks the template row by row: first the value of the current row, then an attribute or a child
// under the name in element.
TEST_F(Xml, TemplateBuildsTheDocument) {
    row("'F' + ALLTRIM(fact.nr)", "", "nr");
    row("", "fact.data", "data");
    row("", "fact.den", "den");
    row("", "fact.val", "val");
    row("", "fact.cota", "cota");
    xml_document doc;
    auto root = doc.dom().append_child("factura");
    ASSERT_TRUE(tpl->go_top());
    for (; !tpl->eof(); (void)tpl->skip(1)) {
        Value v = xml_fa_valoarea(p, ws, "tpl");
        std::string name = element();
        // false makes the attribute optional: val is 0 and so is missing from the text below,
        // though the call still returns true. cota is 0.5 and is written.
        if (name == "val" || name == "cota")
            EXPECT_TRUE(xml_fac_atribut(p, doc, root, name, v, false));
        else
            EXPECT_TRUE(xml_fac_copil(p, doc, root, name, v));
    }
    EXPECT_EQ(doc.text(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<factura cota=\"0.5\">\n"
              "  <nr>F123</nr>\n"
              "  <data>2024-03-05</data>\n"
              "  <den>ACME SRL</den>\n"
              "</factura>\n");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Xml, ValuesOfTemplateRows) {
    struct Case {
        std::string formula, cimp;
        Value expected;
    } cases[] = {
        {"", "fact.data", Value("2024-03-05")},
        {"DTOC(fact.data)", "", Value("2024-03-05")},      // dates in texts follow the helpers' form
        {"fact.data", "", Value(base::make_date(2024, 3, 5))},  // a formula's date is not reformatted
        {"", "fact.den", Value("ACME SRL")},
        {"", "fact.val", Value(0.0)},
        {"", "", Value("")},
        {"fact.val + 2", "fact.den", Value(2.0)},          // the formula wins
    };
    // zap leaves just the row under test, so the value cannot come from an earlier case.
    for (const auto& c : cases) {
        ASSERT_TRUE(tpl->zap());
        row(c.formula, c.cimp, "x");
        Value v = xml_fa_valoarea(p, ws, "tpl");
        EXPECT_TRUE(v.identical(c.expected)) << c.formula << "|" << c.cimp << " gave " << v.as_text();
    }
    // DTOC gave 2024-03-05 although the workspace writes the day first with '/'. The other form
    // may hold only while a formula runs and has to be undone afterwards.
    EXPECT_EQ(ws.settings().date_order, tables::DateOrder::DMY);
    EXPECT_EQ(ws.settings().date_sep, '/');
}

// An unset date, 1 January 1900 and a null date all count as no date and give an empty text; the
// last child, with a real date, is the control.
TEST_F(Xml, EmptyDatesGiveEmptyTexts) {
    ASSERT_TRUE(fact->replace("data", Value(base::Date{})));
    row("", "fact.data", "x");
    EXPECT_TRUE(xml_fa_valoarea(p, ws, "tpl").identical(Value("")));
    xml_document doc;
    auto root = doc.dom().append_child("r");
    xml_fac_copil(p, doc, root, "d1900", Value(base::make_date(1900, 1, 1)));
    xml_fac_copil(p, doc, root, "dnull", Value::null_of(tables::Kind::Date));
    xml_fac_copil(p, doc, root, "d", Value(base::make_date(2024, 3, 5)));
    EXPECT_STREQ(root.child("d1900").text().get(), "");
    EXPECT_STREQ(root.child("dnull").text().get(), "");
    EXPECT_STREQ(root.child("d").text().get(), "2024-03-05");
}

// A bad formula does not stop the build: the value is an empty text and one box names the formula.
// The date settings must be restored on this path too.
TEST_F(Xml, AFailedFormulaWarnsOnceAndGivesEmpty) {
    row("fact.nosuch + 1", "", "x");
    Value v = xml_fa_valoarea(p, ws, "tpl");
    EXPECT_TRUE(v.identical(Value("")));
    EXPECT_EQ(boxes(), std::vector<std::string>{"fac_copii_nodului|eroare in formula fact.nosuch + 1"});
    EXPECT_EQ(ws.settings().date_order, tables::DateOrder::DMY);
}

TEST_F(Xml, TextsAreCutAt200) {
    xml_document doc;
    auto root = doc.dom().append_child("r");
    std::string long_text(250, 'a');
    // The z sits at index 199, the last character that may stay. It survives only if the two
    // leading blanks are trimmed before the cut; cut first, the text would end after 198 letters
    // a.
    long_text[199] = 'z';
    xml_fac_copil(p, doc, root, "t", Value("  " + long_text));
    EXPECT_EQ(std::string(root.child("t").text().get()), long_text.substr(0, 200));
    xml_fac_atribut(p, doc, root, "a", Value(" x "));
    EXPECT_STREQ(root.attribute("a").value(), " x ");  // attributes keep their blanks
    xml_fac_atribut(p, doc, root, "b", Value(long_text));
    EXPECT_EQ(std::string(root.attribute("b").value()).size(), 200u);
    // The document holds UTF-8, so each of these two bytes becomes two.
    xml_fac_copil(p, doc, root, "ro", Value("\xBA\xFE"));  // Windows-1250 s and t with cedilla
    EXPECT_STREQ(root.child("ro").text().get(), "\xC5\x9F\xC5\xA3");
}

// With false, a number 0 and an empty or blank text are skipped, but the text "0" is written,
// since only a numeric zero counts as nothing. Skipping still returns true. Without that argument
// the attribute is written in each case.
TEST_F(Xml, OptionalAttributes) {
    struct Case {
        Value v;
        bool written;
    } cases[] = {{Value(0), false}, {Value(""), false}, {Value("   "), false}, {Value(0.5), true},
                 {Value("0"), true}, {Value(-1), true}};
    for (const auto& c : cases) {
        xml_document doc;
        auto root = doc.dom().append_child("r");
        EXPECT_TRUE(xml_fac_atribut(p, doc, root, "a", c.v, false));
        EXPECT_EQ(static_cast<bool>(root.attribute("a")), c.written) << c.v.as_text() << c.v.as_number();
        EXPECT_TRUE(xml_fac_atribut(p, doc, root, "b", c.v));
        EXPECT_TRUE(root.attribute("b"));
    }
}

TEST_F(Xml, ParentsByName) {
    xml_document doc;
    auto root = doc.dom().append_child("doc");
    // The root was made directly on the DOM, so its name has to be entered by hand; xml_fac_copil
    // enters the children it makes by itself.
    doc.remember("doc", root);
    EXPECT_TRUE(xml_fac_copil(p, doc, std::string("doc"), "linie", Value("1")));
    EXPECT_TRUE(xml_fac_copil(p, doc, std::string("doc"), "linie", Value("2")));
    // A name stands for the last element made under it, so cant and nr go to the second linie.
    EXPECT_TRUE(xml_fac_copil(p, doc, std::string("linie"), "cant", Value(3)));
    EXPECT_TRUE(xml_fac_atribut(p, doc, std::string("linie"), "nr", Value(2)));
    EXPECT_EQ(doc.text(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<doc>\n"
              "  <linie>1</linie>\n"
              "  <linie nr=\"2\">2<cant>3</cant>\n"
              "  </linie>\n"
              "</doc>\n");

    // A name of an earlier document is not known to a new one.
    xml_document next;
    next.dom().append_child("doc");
    EXPECT_FALSE(xml_fac_copil(p, next, std::string("linie"), "cant", Value(1)));
    EXPECT_FALSE(xml_fac_atribut(p, next, std::string("linie"), "nr", Value(1)));
    // Each refused call shows one box, and the new document stays without children under its root.
    EXPECT_EQ(boxes().size(), 2u);
    EXPECT_EQ(boxes()[0], "eroare in proc|nodul linie nu exista in document");
    EXPECT_FALSE(next.dom().first_child().first_child());
}
