/*
 * Makes up an invoice and puts it into a workspace in the form the report layout reads. sample()
 * computes lines and totals that agree with each other, load() turns them into linked cursors and
 * variables, and ro_amount() gives the text an amount should have on the printed page. A test may
 * change fields between sample() and load(). The rows of the totals table then follow the changed
 * fields, but nothing recomputes the base, the VAT or the total.
 */
#include "report_invoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "base/round.h"

namespace testinvoice {

using tables::Value;

// Everything follows from the line number, so equal n gives equal invoices. For n = 1 the line is
// 2 buc at 11.50, which makes 23.00; the VAT is 4.37 and the total 27.37. With n = 0 there are no
// lines and the amounts stay 0.
Invoice sample(int n) {
    Invoice inv;
    for (int i = 1; i <= n; ++i) {
        Line l;
        l.crt = i;
        l.den_prod = "Articol " + std::to_string(i);
        l.um = i % 2 ? "buc" : "kg";
        l.cant = i % 7 + 1;
        l.pret = 10.5 + i;
        l.val_ftva = base::round_to(l.cant * l.pret, 2);
        l.proc_tva = 19;
        // Deductions and taxes are set on the lines only. The invoice's own fields stay 0, so
        // load() adds no total rows for them unless a test sets them.
        if (i % 5 == 0) l.deduceri = 1.25;
        if (i % 9 == 0) l.taxe = 0.75;
        inv.baza += l.val_ftva;
        inv.lines.push_back(l);
    }
    // The sum of many doubles carries small binary errors, so it is rounded before the VAT is
    // taken from it. The total is then built from the two rounded amounts and matches them to the
    // cent.
    inv.baza = base::round_to(inv.baza, 2);
    inv.val_tva = base::round_to(inv.baza * 0.19, 2);
    inv.total = base::round_to(inv.baza + inv.val_tva, 2);
    inv.x_vazator = "Denumire = Furnizorul Exemplu SRL\r\nCod TVA = RO1234567\r\nOras = Bucuresti\r\n";
    inv.x_cumparator = "Denumire = Clientul Model SA\r\nCod TVA = RO7654321\r\n";
    // to_string writes six decimals, so a VAT of 4.37 appears in this text as =4.370000.
    inv.x_tva = "=" + std::to_string(inv.val_tva) + "\r\nCota = 19\r\n";
    inv.x_livrare = "";
    inv.x_plata = "Cod = 30\r\nIBAN = RO49AAAA1B31007593840000\r\n";
    inv.x_deduceri = "";
    return inv;
}

// Returns nothing because the ASSERT macros leave the function with a plain return. After such a
// failure the workspace is only partly filled and the calling test goes on, with the failure
// already recorded.
void load(tables::Workspace& ws, const Invoice& inv) {
    using namespace tables;
    auto h = ws.create_cursor(
        "whed", {fint("id_efact"), fchar("monedaFct", 5), fchar("monedatva", 5), fdate("dataFct"), fdate("datascd"),
                 fnum("cursfct", 6, 2), fchar("tipFct", 5), fchar("nrf", 30), fchar("cli_cui", 20),
                 fchar("cli_den", 200), fchar("fur_cui", 20), fchar("fur_den", 240), fnum("baza", 12, 2),
                 fnum("val_tva", 12, 2), fnum("total", 12, 2), fnum("rotunjire", 12, 2), fnum("taxe", 12, 2),
                 fnum("deduceri", 12, 2), fchar("obs", 240), fmemo("xmlul")});
    ASSERT_TRUE(h.ok()) << h.error().message;
    auto d = ws.create_cursor("wdet", {fint("crt"), fchar("den_prod", 200), fchar("um", 10), fnum("cant", 12, 4),
                                       fnum("pret", 12, 6), fnum("val_ftva", 12, 2), fint("proc_tva"),
                                       fchar("obs", 200), fnum("reducere", 12, 2), fnum("deduceri", 12, 2),
                                       fnum("taxe", 12, 2), fint("id_efact")});
    ASSERT_TRUE(d.ok()) << d.error().message;
    Table& whed = **h;
    Table& wdet = **d;
    // An ASSERT inside the lambda leaves only the lambda: a field that cannot be written is
    // reported by name and load() continues with the next one.
    auto put = [](Table& t, const char* f, const Value& v) { ASSERT_TRUE(t.replace(f, v).ok()) << f; };
    // The row must exist before the fields are replaced, as put() writes to the current row.
    ASSERT_TRUE(whed.append_blank().ok());
    put(whed, "id_efact", Value(inv.id_efact));
    put(whed, "monedaFct", Value(inv.monedaFct));
    put(whed, "monedatva", Value(inv.monedatva));
    put(whed, "dataFct", Value(inv.dataFct));
    put(whed, "datascd", Value(inv.datascd));
    put(whed, "cursfct", Value(inv.cursfct));
    put(whed, "tipFct", Value(inv.tipFct));
    put(whed, "nrf", Value(inv.nrf));
    put(whed, "cli_cui", Value(inv.cli_cui));
    put(whed, "cli_den", Value(inv.cli_den));
    put(whed, "fur_cui", Value(inv.fur_cui));
    put(whed, "fur_den", Value(inv.fur_den));
    put(whed, "baza", Value(inv.baza));
    put(whed, "val_tva", Value(inv.val_tva));
    put(whed, "total", Value(inv.total));
    put(whed, "rotunjire", Value(inv.rotunjire));
    put(whed, "taxe", Value(inv.taxe));
    put(whed, "deduceri", Value(inv.deduceri));
    for (const auto& l : inv.lines) {
        ASSERT_TRUE(wdet.append_blank().ok());
        put(wdet, "crt", Value(l.crt));
        put(wdet, "den_prod", Value(l.den_prod));
        put(wdet, "um", Value(l.um));
        put(wdet, "cant", Value(l.cant));
        put(wdet, "pret", Value(l.pret));
        put(wdet, "val_ftva", Value(l.val_ftva));
        put(wdet, "proc_tva", Value(l.proc_tva));
        put(wdet, "obs", Value(l.obs));
        put(wdet, "deduceri", Value(l.deduceri));
        put(wdet, "taxe", Value(l.taxe));
        // Every line carries the invoice's id, which is the key the relation uses to find it.
        put(wdet, "id_efact", Value(inv.id_efact));
    }
    // The order of these steps matters. The relation looks up whed's id in the active order of
    // wdet, so the tag must be added and selected first. go_top comes last, so that the move to
    // the invoice's row happens with the relation in place.
    TagInfo tag;
    tag.name = "ID_EFACT";
    tag.key_text = "id_efact";
    ASSERT_TRUE(wdet.add_tag(tag).ok());
    ASSERT_TRUE(wdet.set_order("id_efact").ok());
    ASSERT_TRUE(ws.set_relation("whed", "id_efact", "wdet").ok());
    ASSERT_TRUE(whed.go_top().ok());
    ws.set_variable("x_vazator", Value(inv.x_vazator));
    ws.set_variable("x_cumparator", Value(inv.x_cumparator));
    ws.set_variable("x_tva", Value(inv.x_tva));
    ws.set_variable("x_livrare", Value(inv.x_livrare));
    ws.set_variable("x_plata", Value(inv.x_plata));
    ws.set_variable("x_deduceri", Value(inv.x_deduceri));
    // What the detail form reads besides from the stored text: the title, both parties, the
    // payment, the VAT breakdown and the totals.
    ws.set_variable("x_titlu", Value(inv.tipFct == "381" ? "NOTA DE CREDITARE" : "FACTURA"));
    ws.set_variable("x_referinta", Value(""));
    ws.set_variable("x_fur_den", Value(inv.fur_den));
    ws.set_variable("x_fur_regcom", Value("J40/1234/2010"));
    ws.set_variable("x_fur_adresa", Value("Str. Exemplului 1, Bucuresti, RO"));
    ws.set_variable("x_cli_den", Value(inv.cli_den));
    ws.set_variable("x_cli_regcom", Value(""));
    ws.set_variable("x_cli_adresa", Value("Cluj-Napoca, RO"));
    ws.set_variable("x_plata_info", Value("Mod de plata: 30\nCont (IBAN): RO49AAAA1B31007593840000"));
    ws.set_variable("x_note", Value(""));
    // One breakdown row is enough because sample() gives each line the rate 19, so the whole base
    // falls under it. An invoice with mixed rates would need a row for each.
    auto v = ws.create_cursor("wtva", {fchar("categorie", 10), fnum("cota", 7, 2), fnum("baza", 16, 2),
                                       fnum("tva", 16, 2), fchar("motiv", 200)});
    ASSERT_TRUE(v.ok()) << v.error().message;
    ASSERT_TRUE((*v)->append_blank().ok());
    put(**v, "categorie", Value("S"));
    put(**v, "cota", Value(19));
    put(**v, "baza", Value(inv.baza));
    put(**v, "tva", Value(inv.val_tva));
    auto t = ws.create_cursor("wtot", {fchar("eticheta", 40), fnum("valoare", 16, 2), fchar("moneda", 5),
                                       flogical("tare")});
    ASSERT_TRUE(t.ok()) << t.error().message;
    // The rows are added in the order in which they are to be printed. Deductions, taxes and
    // rounding get a row only when they are not 0. The last row includes the rounding: a total of
    // 27.37 with -0.01 leaves 27.36 to pay.
    std::vector<std::pair<const char*, double>> totals = {{"Total fara TVA", inv.baza}};
    if (inv.deduceri != 0) totals.emplace_back("Reduceri", inv.deduceri);
    if (inv.taxe != 0) totals.emplace_back("Taxe suplimentare", inv.taxe);
    totals.emplace_back("Total TVA", inv.val_tva);
    totals.emplace_back("Total cu TVA", inv.total);
    if (inv.rotunjire != 0) totals.emplace_back("Rotunjire", inv.rotunjire);
    totals.emplace_back("Total de plata", inv.total + inv.rotunjire);
    for (const auto& [label, amount] : totals) {
        ASSERT_TRUE((*t)->append_blank().ok());
        put(**t, "eticheta", Value(label));
        put(**t, "valoare", Value(amount));
        put(**t, "moneda", Value(inv.monedaFct));
        // The labels are char pointers, so they are wrapped in string_view to compare the text and
        // not the addresses. The flag is set for two rows, the total with VAT and the amount to
        // pay.
        put(**t, "tare", Value(std::string_view(label) == "Total cu TVA" || std::string_view(label) == "Total de plata"));
    }
    (void)ws.select("whed");
}

// Works on the digits of the rounded amount. 1234.56 is split into 1234 and 56, a dot goes in
// where three digits remain, and the result is 1.234,56.
std::string ro_amount(double v) {
    char buf[64];
    // The sign is taken off here and put back below. Left in, it would count as a digit, and -123
    // would be grouped as -.123.
    std::snprintf(buf, sizeof buf, "%.2f", std::fabs(base::round_to(v, 2)));
    std::string digits(buf), frac = digits.substr(digits.size() - 2);
    // Cuts off the two decimals and the separator before them; the comma is added at the end.
    digits.resize(digits.size() - 3);
    std::string out = v < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come, so groups are formed from the right. The test on i
        // keeps a dot from standing in front of a number such as 123.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += '.';
        out += digits[i];
    }
    return out + "," + frac;
}

}  // namespace testinvoice
