// The report writer without a display: the layout format, value formats, wrapping, clauses and
// the band engine's pagination over cursors.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/report.h"
#include "support/test_support.h"
#include "tables/workspace.h"

namespace rep = platform::report;
using tables::Value;

namespace {

// ---------------------------------------------------------------- helpers

std::vector<std::string> page_lines(const rep::Page& p) {
    // Items come out in the order the engine placed them, and rules and boxes are skipped. A test
    // that compares the whole vector therefore fixes the printing order as well as the text.
    std::vector<std::string> r;
    for (auto& it : p.items)
        if (auto* t = std::get_if<rep::TextItem>(&it))
            for (auto& l : t->lines) r.push_back(l);
    return r;
}

// Compares whole printed lines, not fragments: "Pagina 1 din 3" is counted only if it stands
// unwrapped on a line of its own.
int count_on(const rep::Page& p, const std::string& text) {
    auto lines = page_lines(p);
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

// Returns the first text item that has `text` as one complete line, or null. The pointer goes into
// the page's own items, so it is good only while the document lives.
const rep::TextItem* find_text(const rep::Page& p, const std::string& text) {
    for (auto& it : p.items)
        if (auto* t = std::get_if<rep::TextItem>(&it))
            if (std::find(t->lines.begin(), t->lines.end(), text) != t->lines.end()) return t;
    return nullptr;
}

// A failed parse is recorded without stopping the test, and the caller goes on with an empty
// layout. The label "test.rap" matters too: a layout without name= is later expected to call
// itself "raportul test" in a run error.
rep::Layout parse_ok(const std::string& text) {
    auto l = rep::parse_layout(text, "test.rap");
    EXPECT_TRUE(l.ok()) << (l.ok() ? "" : l.error().message);
    return l.ok() ? std::move(*l) : rep::Layout{};
}

// An invoice cursor `whed` and its lines `wdet`, related on id_efact as the detail form does.
struct Invoices {
    tables::Workspace ws;

    // Builds data whose results can be worked out by hand: invoice i has total i * 100, and its
    // line k is named "art i-k" with the value k * 1.5. With `lines_each` 0 the child cursor stays
    // empty, for reports that print only the parent.
    explicit Invoices(int invoices, int lines_each, int long_name_every = 0) {
        using namespace tables;
        auto h = ws.create_cursor("whed", {fint("id_efact"), fchar("nrf", 30), fnum("total", 12, 2)});
        EXPECT_TRUE(h.ok()) << h.error().message;
        auto d = ws.create_cursor("wdet", {fint("crt"), fchar("den_prod", 200), fnum("val_ftva", 12, 2),
                                           fint("id_efact")});
        EXPECT_TRUE(d.ok()) << d.error().message;
        Table* whed = *h;
        Table* wdet = *d;
        for (int i = 1; i <= invoices; ++i) {
            EXPECT_TRUE(whed->append_blank().ok());
            EXPECT_TRUE(whed->replace("id_efact", Value(i)).ok());
            EXPECT_TRUE(whed->replace("nrf", Value("F-" + std::to_string(i))).ok());
            EXPECT_TRUE(whed->replace("total", Value(i * 100.0)).ok());
        }
        // lines stored out of invoice order: the index brings each invoice's lines together
        for (int k = 1; k <= lines_each; ++k)
            for (int i = invoices; i >= 1; --i) {
                // With 3 invoices of 2 lines the rows are stored as 3-1, 2-1, 1-1, 3-2, 2-2, 1-2,
                // so a report that read them in record order would mix the invoices.
                EXPECT_TRUE(wdet->append_blank().ok());
                EXPECT_TRUE(wdet->replace("crt", Value(k)).ok());
                std::string name = "art " + std::to_string(i) + "-" + std::to_string(k);
                if (long_name_every && k % long_name_every == 0)
                    for (int w = 0; w < 30; ++w) name += " cuvant" + std::to_string(w);
                EXPECT_TRUE(wdet->replace("den_prod", Value(name)).ok());
                EXPECT_TRUE(wdet->replace("val_ftva", Value(k * 1.5)).ok());
                EXPECT_TRUE(wdet->replace("id_efact", Value(i)).ok());
            }
        // The tag has to exist before it can be chosen as the order, and the relation then finds
        // an invoice's lines through that order by the value of id_efact.
        tables::TagInfo tag;
        tag.name = "ID_EFACT";
        tag.key_text = "id_efact";
        EXPECT_TRUE(wdet->add_tag(tag).ok());
        EXPECT_TRUE(wdet->set_order("id_efact").ok());
        EXPECT_TRUE(ws.set_relation("whed", "id_efact", "wdet").ok());
        // Appending left the parent on its last row. Starting from row 1 gives the tests a known
        // position to compare with after a run.
        EXPECT_TRUE(whed->go_top().ok());
    }
    // The dereference relies on the constructor having opened both aliases under these names.
    tables::Table& whed() { return *ws.table("whed"); }
    tables::Table& wdet() { return *ws.table("wdet"); }
};

// A5 is 148 x 210 mm. The margins leave a width of 128, which the rule under each line spans, and
// a height of 190, of which header and footer take 12, so the body has 178. `s_inv` starts again
// with each invoice, while `n_all` has no reset and counts detail rows through the whole report.
const char* invoice_layout = R"L(
report name=test alias=whed
page size=A5 top=10 bottom=10 left=10 right=10
font size=10
variable name=s_inv expr="wdet.val_ftva" calc=sum reset=group group="whed.id_efact"
variable name=n_all calc=count
band pageheader height=6
  text x=0 y=0 w=100 h=5 value="ANTET"
end
band groupheader expr="whed.id_efact" height=6
  field x=0 y=0 w=100 h=5 expr="'Factura ' + alltrim(whed.nrf)"
end
band detail alias=wdet height=5
  field x=0 y=0 w=80 h=5 expr="wdet.den_prod" stretch=yes
  field x=90 y=0 w=30 h=5 expr="wdet.val_ftva" format="#,##0.00" align=right
  line x1=0 y1=5 x2=128 y2=5
end
band groupfooter expr="whed.id_efact" height=6
  field x=0 y=0 w=100 h=5 expr="'Total ' + alltrim(whed.nrf)"
  field x=100 y=0 w=28 h=5 expr="s_inv" format="0.00"
end
band summary height=6
  field x=0 y=0 w=100 h=5 expr="'Linii ' + ltrim(str(n_all))"
end
band pagefooter height=6
  field x=0 y=0 w=120 h=5 expr="'Pagina ' + ltrim(str(_pageno)) + ' din ' + ltrim(str(_pagetotal))"
end
)L";

}  // namespace

// ---------------------------------------------------------------- the format

TEST(ReportLayout, ErrorsNameTheLineAndTheFault) {
    // `message` is only a fragment of the expected error. Cases where the position matters include
    // "linia N" in it; the common beginning is checked separately for all of them.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"fonts size=8", "linia 1: cuvant necunoscut: fonts"},
        {"page size=A4 colour=red", "linia 1: atribut necunoscut la page: colour"},
        {"band detail height=5\n text x=0 y=0 w=10 h=5 value=\"a\"", "nu are end"},
        {"text x=0 y=0 w=10 h=5 value=a", "linia 1: text in afara unei benzi"},
        {"band detail height=five\nend", "linia 1: numar gresit la height"},
        {"band detail\n field x=0 y=0 w=1 h=1 expr=\"1 +\"\nend", "linia 2: expresie gresita la expr"},
        {"page size=A4 size=A5", "apare de doua ori"},
        {"band middle height=5\nend", "tip de banda necunoscut: middle"},
        {"band detail\n image x=0 y=0 w=5 h=5 file=\"nu-exista.png\"\nend", "nu gasesc imaginea"},
        {"band detail\n text x=0 y=0 w=5 h=5 value=\"a\nend", "text neinchis"},
        {"band detail alias=a\nend\nband detail alias=b\nend", "acelasi alias"},
        {"variable name=v expr=\"1\" calc=sum reset=group group=\"x\"\nband detail\nend", "nu exista grupul x"},
        {"page size=A4 left=150 right=100", "pagina prea mica"},
    };
    for (auto& c : cases) {
        auto l = rep::parse_layout(c.text, "t.rap");
        // This has to be fatal, because a layout that was accepted has no error to read in the
        // checks below.
        ASSERT_FALSE(l.ok()) << c.text;
        EXPECT_NE(l.error().message.find(c.message), std::string::npos) << c.text << " -> " << l.error().message;
        // rfind with position 0 is a starts-with test. Faults that show only once the text has
        // ended, such as a band without its end, must give a file and line as well.
        EXPECT_EQ(l.error().message.rfind("t.rap, linia ", 0), 0u) << l.error().message;
    }
}

TEST(ReportLayout, ReadsBandsObjectsAndQuotedValues) {
    auto l = parse_ok(R"L(# a comment
report name=x alias=whed
page size=A4 orientation=landscape top=5 bottom=6 left=7 right=8
font family="DejaVu Serif" size=11 bold=yes
formats decimal="," thousands="." date="dd.mm.yyyy"
band title height=3 newpage=after
  text x=1 y=2 w=30 h=4 value="He said ""hi"" # not a comment" size=14 align=center
  field x=1 y=6 w=30 h=4 expr='"quoted" + [x]' italic=yes   # trailing comment
end
band detail height=2 alias=wdet
  line x1=10 y1=4 x2=0 y2=0 width=0.5
  box x=0 y=0 w=5 h=5 fill="#ff0080" width=0
end
)L");
    EXPECT_EQ(l.name, "x");
    EXPECT_EQ(l.alias, "whed");
    // The child alias is taken from the detail band, separately from the parent alias on the
    // report line.
    EXPECT_EQ(l.detail_alias, "wdet");
    // Landscape swaps the sides of A4, 210 x 297, so the width becomes 297 and the height 210.
    EXPECT_DOUBLE_EQ(l.page_width, 297);
    EXPECT_DOUBLE_EQ(l.page_height, 210);
    EXPECT_DOUBLE_EQ(l.margin_right, 8);
    EXPECT_EQ(l.decimal_point, ',');
    ASSERT_EQ(l.title.size(), 1u);
    EXPECT_TRUE(l.title[0].newpage_after);
    // The declared 3 is only a minimum: the text ends at 2 + 4 = 6 and the field at 6 + 4 = 10, so
    // the band grows to 10.
    EXPECT_DOUBLE_EQ(l.title[0].height, 10);  // as tall as its objects
    auto& t = l.title[0].objects[0];
    // Inside quotes a doubled quote stands for one quote and # is an ordinary character; outside
    // them # starts a comment, as on the field below.
    EXPECT_EQ(t.value, "He said \"hi\" # not a comment");
    EXPECT_EQ(t.font.family, "DejaVu Serif");
    EXPECT_TRUE(t.font.bold);  // the report's font, then the object's own attributes
    EXPECT_DOUBLE_EQ(t.font.size, 14);
    // An attribute in single quotes may hold double quotes, which the expression needs for its own
    // string. The text is kept exactly as written, without the trailing comment.
    EXPECT_EQ(l.title[0].objects[1].expr.text(), "\"quoted\" + [x]");
    ASSERT_EQ(l.detail.size(), 1u);
    auto& line = l.detail[0].objects[0];
    EXPECT_DOUBLE_EQ(line.x, 10);
    // A line is held as its start and a signed extent: from x1=10 to x2=0 gives 0 - 10 = -10.
    // Turning it positive would lose the direction in which the line slopes.
    EXPECT_DOUBLE_EQ(line.w, -10);
    EXPECT_DOUBLE_EQ(l.detail[0].height, 5);  // as tall as the box
    // The colour is read as hex pairs, ff, 00 and 80 giving 255, 0 and 128, and the alpha that was
    // not written becomes fully opaque.
    EXPECT_EQ(l.detail[0].objects[1].fill, (rep::Color{255, 0, 128, 255}));
}

TEST(ReportLayout, StandardInvoiceLayoutLoads) {
    // Reads the layout file from the runtime folder, so an edit there that changes its bands or
    // aliases shows up here.
    auto l = rep::load_layout(testsupport::runtime_dir() / "reports" / "efactura.rap");
    ASSERT_TRUE(l.ok()) << l.error().message;
    EXPECT_EQ(l->name, "efactura");
    EXPECT_EQ(l->alias, "whed");
    EXPECT_EQ(l->detail_alias, "wdet");
    EXPECT_EQ(l->title.size(), 1u);          // the document and both parties, once
    EXPECT_EQ(l->page_header.size(), 0u);
    EXPECT_EQ(l->detail_header.size(), 1u);  // the column headings, where the lines are
    EXPECT_FALSE(l->file_name.empty());
    EXPECT_TRUE(l->uses_page_total);
}

// ---------------------------------------------------------------- values and text

TEST(ReportText, FormatsValuesByPicture) {
    // `ro` sets its own separators and date order, while `plain` keeps the defaults. The cases
    // below fix those defaults as a decimal point, a comma for thousands and dd/mm/yyyy.
    rep::Layout ro;
    ro.decimal_point = ',';
    ro.thousands_sep = '.';
    ro.date_format = "dd.mm.yyyy";
    rep::Layout plain;
    tables::Settings st;
    struct Case {
        Value v;
        // In a picture, 0 is a digit that is always printed and # one printed only when needed:
        // "#,##0.00##" gives 1,00 for 1 and 1,2346 for 1.23456. For a logical the picture holds
        // the two words, and an empty picture leaves the form to the value, so 7 prints bare and
        // 12.5 as 12.50.
        const char* picture;
        // Blanking looks at the rounded number: 0.004 at two decimals is 0,00 and so prints as
        // nothing. In the same way -0.001 becomes 0,00 and loses its sign.
        bool blankzero;
        const rep::Layout* layout;
        const char* want;
    } cases[] = {
        {Value(1234567.891), "#,##0.00", false, &ro, "1.234.567,89"},
        {Value(-1234.5), "#,##0.00", false, &ro, "-1.234,50"},
        {Value(12345.5), "#,##0.00", false, &ro, "12.345,50"},
        {Value(11.5), "#,##0.00", false, &ro, "11,50"},
        {Value(123456.0), "#,##0", false, &ro, "123.456"},
        {Value(2.675), "0.00", false, &ro, "2,68"},  // the one rounding rule
        {Value(-0.001), "0.00", false, &ro, "0,00"},
        {Value(0.0), "#,##0.00", true, &ro, ""},
        {Value(0.004), "#,##0.00", true, &ro, ""},
        {Value(1.0), "#,##0.00##", false, &ro, "1,00"},
        {Value(1.23456), "#,##0.00##", false, &ro, "1,2346"},
        {Value(19.0), "0", false, &ro, "19"},
        {Value(3.0), "#,##0.####", false, &ro, "3"},
        {Value(999.0), "#,##0", false, &plain, "999"},
        {Value(1000.0), "#,##0", false, &plain, "1,000"},
        {Value(12.5), "", false, &plain, "12.50"},
        {Value(7.0), "", false, &plain, "7"},
        {Value(base::make_date(2024, 3, 9)), "", false, &ro, "09.03.2024"},
        {Value(base::make_date(2024, 3, 9)), "", false, &plain, "09/03/2024"},
        {Value(base::make_date(2024, 3, 9)), "yyyy-mm-dd", false, &plain, "2024-03-09"},
        {Value(base::Date{}), "", false, &ro, ""},
        {Value(true), "Da/Nu", false, &ro, "Da"},
        {Value(false), "", false, &ro, ".F."},
        {Value("Societatea  "), "", false, &ro, "Societatea"},
        {Value("Ia\xC8\x99i"), "", false, &ro, "Ia\xC8\x99i"},           // UTF-8 stays
        {Value("Bra\xBAov"), "", false, &ro, "Bra\xC5\x9Fov"},           // Windows-1250 decoded
        {Value(), "", false, &ro, ""},
    };
    for (auto& c : cases)
        EXPECT_EQ(rep::format_value(c.v, c.picture, *c.layout, st, c.blankzero), c.want) << c.want;
}

TEST(ReportText, WrapsWordsCutsLongWordsAndKeepsLineBreaks) {
    auto& m = rep::approximate_metrics();
    rep::Font f;
    f.size = 10;
    // Widths are given as multiples of one character's width, so the expected breaks can be
    // counted in characters whatever the font size comes to in millimetres.
    double ch = m.width(f, "x");
    auto w = rep::wrap_text("unu doi trei patru", ch * 9.5, f, m);
    // "unu doi" takes 7 of the 9.5 widths and a third word would not fit; "trei patru" needs 10,
    // so those two words part as well.
    EXPECT_EQ(w, (std::vector<std::string>{"unu doi", "trei", "patru"}));
    w = rep::wrap_text("abcdefghij", ch * 4, f, m);
    EXPECT_EQ(w, (std::vector<std::string>{"abcd", "efgh", "ij"}));
    w = rep::wrap_text("\xC8\x99\xC8\x99\xC8\x99", ch * 2, f, m);  // cut between characters, never inside one
    // Each of the three characters is two bytes long. A cut counted in bytes would put only one
    // character in a width of two, or split one in the middle.
    EXPECT_EQ(w, (std::vector<std::string>{"\xC8\x99\xC8\x99", "\xC8\x99"}));
    w = rep::wrap_text("a = 1\r\nb = 2\r\n\r\nc", ch * 40, f, m);
    // A CR LF pair counts as one break, and the blank line between two pairs is kept as an empty
    // line.
    EXPECT_EQ(w, (std::vector<std::string>{"a = 1", "b = 2", "", "c"}));
    w = rep::wrap_text("", ch * 5, f, m);
    // Empty text still yields one empty line and not an empty vector.
    EXPECT_EQ(w, (std::vector<std::string>{""}));
    w = rep::wrap_text("x", 0.0, f, m);  // no room at all: still one character a line
    // Each pass has to take at least one character, or a width of zero would never use up the
    // text.
    EXPECT_EQ(w, (std::vector<std::string>{"x"}));
}

TEST(ReportText, ReadsTheHostsClauses) {
    auto o = rep::parse_clauses("");
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o->scope, rep::RunOptions::Scope::All);
    EXPECT_FALSE(o->noeject);

    // Keywords are recognised in either case, but not inside a quoted string: the FOR in 'FOR x'
    // must stay part of the condition.
    o = rep::parse_clauses("nopageeject NEXT 5 FOR id_efact = 2 .and. nrf = 'FOR x' WHILE !eof()");
    ASSERT_TRUE(o.ok()) << o.error().message;
    EXPECT_TRUE(o->noeject);
    EXPECT_EQ(o->scope, rep::RunOptions::Scope::Next);
    EXPECT_EQ(o->count, 5);
    // A condition is the raw text from its keyword to the next one, so the spaces on both sides
    // remain in it.
    EXPECT_EQ(o->for_cond.text(), " id_efact = 2 .and. nrf = 'FOR x' ");
    EXPECT_EQ(o->while_cond.text(), " !eof()");

    o = rep::parse_clauses("RECORD 3");
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(o->scope, rep::RunOptions::Scope::Record);
    EXPECT_EQ(o->count, 3);

    // In turn: an unknown word, a FOR without a condition, a count that is not a number, a string
    // left open, and words left over after a complete scope.
    for (const char* bad : {"NOCONSOLE", "FOR", "NEXT x", "FOR a = 'x", "REST TO PRINTER"})
        EXPECT_FALSE(rep::parse_clauses(bad).ok()) << bad;
}

// ---------------------------------------------------------------- the band engine

TEST(ReportEngine, GroupsChildRowsTotalsAndPageNumbers) {
    Invoices inv(3, 30);
    auto l = parse_ok(invoice_layout);
    auto doc = rep::run(l, inv.ws);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    // 90 lines of 5 mm, three group headers and footers of 6 each and a summary of 6 make 492 mm.
    // At 178 mm a page that needs at least three pages.
    ASSERT_GE(doc->pages.size(), 3u);
    const int pages = static_cast<int>(doc->pages.size());
    std::string all;
    for (int p = 0; p < pages; ++p) {
        auto& page = doc->pages[static_cast<size_t>(p)];
        EXPECT_EQ(count_on(page, "ANTET"), 1) << "page " << p + 1;
        // Page 1 must already show the final number of pages, which is known only after the last
        // page is laid out, so a running count would fail here.
        EXPECT_EQ(count_on(page, "Pagina " + std::to_string(p + 1) + " din " + std::to_string(pages)), 1);
        // The line end after each text makes the searches below exact: "art 1-1\n" is not found
        // inside "art 1-10\n".
        for (auto& s : page_lines(page)) all += s + "\n";
        // nothing of the body runs into the footer: the footer sits at the bottom margin
        auto* foot = find_text(page, "Pagina " + std::to_string(p + 1) + " din " + std::to_string(pages));
        ASSERT_NE(foot, nullptr);
        // Positions are measured from the top edge of the sheet: 210 less the bottom margin of 10
        // and the footer's 6 puts the footer at 194.
        EXPECT_NEAR(foot->y, 210 - 10 - 6, 1e-6);
        for (auto& it : page.items)
            if (auto* t = std::get_if<rep::TextItem>(&it); t && t != foot) {
                // The bottom is worked out from the lines actually held, not from the item's
                // height, so text that outgrew its box would be caught too.
                EXPECT_LE(t->y + t->lines.size() * t->line_height, foot->y + 1e-6);
            }
    }
    // every line once, each under its own invoice, in index order; the group sums per invoice
    for (int i = 1; i <= 3; ++i) {
        auto head = all.find("Factura F-" + std::to_string(i) + "\n");
        auto foot = all.find("Total F-" + std::to_string(i) + "\n");
        ASSERT_NE(head, std::string::npos);
        ASSERT_NE(foot, std::string::npos);
        // Starting from the group header makes the first line come after it. Each later line must
        // then stand after the one before it and ahead of the invoice's total.
        size_t last = head;
        for (int k = 1; k <= 30; ++k) {
            auto at = all.find("art " + std::to_string(i) + "-" + std::to_string(k) + "\n");
            ASSERT_NE(at, std::string::npos) << i << "-" << k;
            EXPECT_GT(at, last);
            EXPECT_LT(at, foot);
            last = at;
        }
        // 1 to 30 add up to 465, and 465 * 1.5 = 697.50. If the sum were not reset between groups,
        // the second invoice would print 1395.00 here.
        EXPECT_NE(all.find("Total F-" + std::to_string(i) + "\n697.50\n"), std::string::npos);  // 1.5 * (1..30)
    }
    EXPECT_NE(all.find("Linii 90\n"), std::string::npos);
    // the tables stand where they stood, and the run's variables are gone
    EXPECT_EQ(inv.whed().recno(), 1u);
    EXPECT_FALSE(inv.ws.variable("s_inv").has_value());
    EXPECT_FALSE(inv.ws.variable("_pageno").has_value());
}

TEST(ReportEngine, StretchedTextsPushWhatIsBelowAndSplitAcrossPages) {
    Invoices inv(1, 30, 3);  // every third line has a name of several lines
    auto l = parse_ok(invoice_layout);
    auto doc = rep::run(l, inv.ws);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    for (auto& page : doc->pages) {
        // the rule under each line sits below the whole name
        std::vector<const rep::TextItem*> names;
        std::vector<double> rules;
        for (auto& it : page.items) {
            // Picks the items whose first line begins with "art ", so headings, amounts and the
            // tail of a name carried over to the next page stay out.
            if (auto* t = std::get_if<rep::TextItem>(&it); t && !t->lines.empty() && t->lines[0].rfind("art ", 0) == 0)
                names.push_back(t);
            if (auto* r = std::get_if<rep::LineItem>(&it)) rules.push_back(r->y1);
        }
        for (auto* n : names) {
            // The layout puts the rule at y=5, the bottom of an unstretched name. When the name
            // grows, the rule has to move down by the same amount and meet the stretched bottom
            // within half a millimetre.
            double bottom = n->y + n->h;
            EXPECT_TRUE(std::any_of(rules.begin(), rules.end(), [&](double y) { return std::abs(y - bottom) < 0.5; }))
                << n->lines[0];
        }
    }

    // a text taller than a page goes on over as many pages as it needs, no line lost
    std::string text;
    for (int i = 1; i <= 150; ++i) text += "rand " + std::to_string(i) + "\r\n";
    // The expression in the layout finds this workspace variable by its bare name, as it would a
    // field.
    inv.ws.set_variable("x_lung", Value(text));
    auto l2 = parse_ok(R"L(
report alias=whed
page size=A5
band pageheader height=6
  text x=0 y=0 w=100 h=5 value="ANTET"
end
band summary height=10
  text x=0 y=0 w=100 h=5 value="Sectiune"
  field x=0 y=5 w=100 h=5 expr="x_lung" stretch=yes
end
)L");
    auto d2 = rep::run(l2, inv.ws);
    ASSERT_TRUE(d2.ok()) << d2.error().message;
    ASSERT_GE(d2->pages.size(), 3u);
    std::vector<std::string> got;
    for (auto& p : d2->pages) {
        // Pages that exist only because the text goes on must still get the page header, and get
        // it once.
        EXPECT_EQ(count_on(p, "ANTET"), 1);
        for (auto& s : page_lines(p))
            if (s.rfind("rand ", 0) == 0) got.push_back(s);
        for (auto& it : p.items)
            if (auto* t = std::get_if<rep::TextItem>(&it)) {
                // The layout gives no margins, so the default bottom margin of 10 applies. With no
                // page footer the text may run right down to 200.
                EXPECT_LE(t->y + t->lines.size() * t->line_height, 210 - 10 + 1e-6);
            }
    }
    // The count shows a line lost or printed twice where a page breaks, and the loop after it
    // shows a wrong order. It is fatal because that loop indexes 150 entries.
    ASSERT_EQ(got.size(), 150u);
    for (int i = 0; i < 150; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], "rand " + std::to_string(i + 1));
}

TEST(ReportEngine, ScopeConditionsAndPageBreaks) {
    Invoices inv(4, 2);
    auto l = parse_ok(R"L(
report alias=whed
band groupheader expr="whed.id_efact" height=5 newpage=yes
  field x=0 y=0 w=50 h=5 expr="whed.nrf"
end
band detail height=5 alias=wdet
  field x=0 y=0 w=50 h=5 expr="wdet.den_prod"
end
)L");
    // The condition is tested on the parent rows, so leaving out invoice 2 takes its two detail
    // lines with it. Three pages also mean that newpage=yes puts no empty page before the first
    // group.
    auto opt = rep::parse_clauses("FOR whed.id_efact <> 2");
    ASSERT_TRUE(opt.ok()) << opt.error().message;
    auto doc = rep::run(l, inv.ws, *opt);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    ASSERT_EQ(doc->pages.size(), 3u);  // each invoice on its own page, the second left out
    EXPECT_EQ(page_lines(doc->pages[0]), (std::vector<std::string>{"F-1", "art 1-1", "art 1-2"}));
    EXPECT_EQ(page_lines(doc->pages[1]), (std::vector<std::string>{"F-3", "art 3-1", "art 3-2"}));

    // REST and NEXT start at the current row
    ASSERT_TRUE(inv.whed().go(2).ok());
    // From row 2, NEXT 2 covers invoices 2 and 3, so the second page opens with F-3.
    opt = rep::parse_clauses("NEXT 2");
    ASSERT_TRUE(opt.ok());
    doc = rep::run(l, inv.ws, *opt);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    ASSERT_EQ(doc->pages.size(), 2u);
    EXPECT_EQ(page_lines(doc->pages[1])[0], "F-3");
    // The run returns to the row where it began, here 2, and does not just go back to the top.
    EXPECT_EQ(inv.whed().recno(), 2u);
}

TEST(ReportEngine, LabelsGoAcrossColumnsThenDown) {
    // Without child lines and with no alias on the detail band, the band prints once for each
    // parent row, which makes each invoice a label.
    Invoices inv(5, 0);
    auto l = parse_ok(R"L(
report alias=whed
page size=A4 left=10 right=10 columns=2 colgap=10
band detail height=30
  field x=0 y=0 w=80 h=5 expr="whed.nrf"
end
)L");
    auto doc = rep::run(l, inv.ws);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    ASSERT_EQ(doc->pages.size(), 1u);
    auto* a = find_text(doc->pages[0], "F-1");
    auto* b = find_text(doc->pages[0], "F-2");
    auto* c = find_text(doc->pages[0], "F-3");
    ASSERT_TRUE(a && b && c);
    EXPECT_DOUBLE_EQ(a->x, 10);
    // The columns share what margins and gap leave over: (210 - 10 - 10 - 10) / 2 = 90 each. The
    // second one starts after the left margin, one column and the gap, at 110.
    EXPECT_DOUBLE_EQ(b->x, 10 + 90 + 10);
    EXPECT_DOUBLE_EQ(a->y, b->y);
    EXPECT_DOUBLE_EQ(c->x, 10);
    // The third label starts a new row in the first column, one band height of 30 further down.
    EXPECT_DOUBLE_EQ(c->y, a->y + 30);
}

TEST(ReportEngine, ObjectsAndBandsPrintWhenTheirConditionHolds) {
    Invoices inv(2, 0);
    inv.ws.set_variable("x_gol", Value(""));
    inv.ws.set_variable("x_plin", Value("ceva"));
    auto l = parse_ok(R"L(
report alias=whed
band detail height=5
  field x=0 y=0 w=50 h=5 expr="whed.nrf" when="whed.id_efact = 2"
end
band summary height=5 when="!empty(x_gol)"
  text x=0 y=0 w=50 h=5 value="gol"
end
band summary height=5 when="!empty(x_plin)"
  field x=0 y=0 w=50 h=5 expr="x_plin"
end
)L");
    auto doc = rep::run(l, inv.ws);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    // A field whose condition fails leaves no item at all; an empty one would show up here as an
    // extra "" before F-2. The two summary bands are judged separately, so only the second prints.
    EXPECT_EQ(page_lines(doc->pages[0]), (std::vector<std::string>{"F-2", "ceva"}));
}

TEST(ReportEngine, NumbersTooWideShowAsterisksAndErrorsNameTheLine) {
    Invoices inv(1, 0);
    // The total of 100 becomes 100,000,000.00, far too long for a field 4 mm wide. A number cut or
    // wrapped to fit would read as a different amount.
    auto l = parse_ok(R"L(
report alias=whed
band detail height=5
  field x=0 y=0 w=4 h=5 expr="whed.total * 1000000" format="#,##0.00"
end
)L");
    auto doc = rep::run(l, inv.ws);
    ASSERT_TRUE(doc.ok()) << doc.error().message;
    auto lines = page_lines(doc->pages[0]);
    ASSERT_EQ(lines.size(), 1u);
    // An empty string would also pass the search for characters other than asterisks, so it is
    // ruled out first.
    EXPECT_FALSE(lines[0].empty());
    EXPECT_EQ(lines[0].find_first_not_of('*'), std::string::npos);

    auto bad = parse_ok("report alias=whed\nband detail height=5\n\n  field x=0 y=0 w=4 h=5 expr=\"whed.nu_exista\"\nend");
    auto r = rep::run(bad, inv.ws);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("raportul test, linia 4"), std::string::npos) << r.error().message;

    // Parsing does not look at the workspace, so an alias that is not open is reported only by the
    // run.
    auto no_alias = parse_ok("report alias=lipsa\nband detail height=5\nend");
    r = rep::run(no_alias, inv.ws);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("aliasul lipsa nu este deschis"), std::string::npos);
}
