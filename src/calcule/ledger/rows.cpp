/*
 * Copies the current row of a business table into a plain struct, with one reader per table, and
 * holds two lookups: VAT code to line treatment, and month to articles file. A reader wraps the
 * table in a row_io, pulls the fields by name through the small helpers and ends in done, which
 * turns the status of the row_io into the result. The readers make no positioning call of their
 * own, so the caller puts the table on the wanted row first.
 */
#include "calcule/ledger/rows.h"

#include "calcule/ledger/access.h"

namespace ledger {

// A code outside the two tests falls to none, unknown ones included. Code 11 gives ordinary, 1
// gives reverse, and 6 gives none although its name speaks of VAT.
tx_inv::line_vat tx_inv::of(int code) {
    if (code == unspecified || code == taxable || code == on_collection) return line_vat::ordinary;
    if (code == reverse_charge) return line_vat::reverse;
    return line_vat::none;
}

// The newest limit is tested first, because a late date passes the older limits too. March 2016
// fails the 2017 test and stops at prod2016 with 250; 30 June 2010 fails all three and gets prod
// with 31.
articles_file articles_for(base::Date month) {
    if (month >= base::make_date(2017, 1, 1)) return {"prod2017", 254};
    if (month >= base::make_date(2016, 1, 1)) return {"prod2016", 250};
    if (month >= base::make_date(2010, 7, 1)) return {"prod2010", 239};
    return {"prod", 31};
}

namespace {
// The fraction is cut, not rounded (2.9 becomes 2), and the value must fit an int. Amounts and ids
// therefore go through num directly.
int n(row_io& g, std::string_view f) { return static_cast<int>(g.num(f)); }
// Codes read this way have lost their padding, so a fixed-width index key has to be padded again,
// as nt3_prod does with pad_to.
std::string t(row_io& g, std::string_view f) { return g.trimmed(f); }
template <class R>
base::Result<R> done(row_io& g, R r) {
    // The status is asked once, after the last field, so the readers need no check per field. A
    // field read added after this call would escape the check.
    if (!g.ok()) return g.status().error();
    return r;
}
}  // namespace

base::Result<fact_row> read_fact(tables::Table& o) {
    row_io g(o);
    fact_row r;
    // Kept as a double, so the id does not pass through the int conversion in n.
    r.id15 = g.num("id15");
    r.nrf = t(g, "nrf");
    r.tip_art = n(g, "tip_art");
    r.tip_doc = n(g, "tip_doc");
    r.data = g.date("data");
    r.data_plt = g.date("data_plt");
    r.cod_f = t(g, "cod_f");
    r.cod_g = t(g, "cod_g");
    r.cu_g = t(g, "cu_g");
    r.sint = t(g, "sint");
    r.ana = t(g, "ana");
    r.val_tot = g.num("val_tot");
    r.val_val = g.num("val_val");
    r.val_imob = g.num("val_imob");
    r.plt_tot = g.num("plt_tot");
    r.curs = g.num("curs");
    r.cm_cec = g.num("cm_cec");
    r.cm_bon = g.num("cm_bon");
    r.cm_card = g.num("cm_card");
    r.valuta = n(g, "valuta");
    r.tx_inv = n(g, "tx_inv");
    // Read as a code and cut to an int, whereas the tva of articles and payments is read as a
    // double and keeps its fraction.
    r.tva = n(g, "tva");
    r.tx_nuprt = n(g, "tx_nuprt");
    r.tsp_nuprt = n(g, "tsp_nuprt");
    r.bc = n(g, "bc");
    r.marca = n(g, "marca");
    r.disco1 = g.num("disco1");
    r.disco2 = g.num("disco2");
    r.corectie = g.num("corectie");
    return done(g, r);
}

base::Result<misc_row> read_misc(tables::Table& c) {
    row_io g(c);
    misc_row r;
    r.id3 = g.num("id3");
    r.refer = t(g, "refer");
    r.den_m = t(g, "den_m");
    r.doc = t(g, "doc");
    r.cod_g = t(g, "cod_g");
    r.locons = t(g, "locons");
    r.um = t(g, "um");
    r.data = g.date("data");
    r.tip_art = n(g, "tip_art");
    r.tip_mf = n(g, "tip_mf");
    r.stoc = n(g, "stoc");
    r.tip_gest = n(g, "tip_gest");
    r.c_profi = n(g, "c_profi");
    r.dedu_50 = n(g, "dedu_50");
    // A logical here, while read_prod takes a field of the same name as a number.
    r.in = g.logical("in");
    r.cant = g.num("cant");
    r.pret_in = g.num("pret_in");
    r.pret_out = g.num("pret_out");
    r.pret_mag = g.num("pret_mag");
    r.pret_dis = g.num("pret_dis");
    r.pret_val = g.num("pret_val");
    r.dif_pret = g.num("dif_pret");
    r.tva_c = g.num("tva_c");
    r.tva_v = g.num("tva_v");
    r.val_tva = g.num("val_tva");
    r.val_tx_inv = g.num("val_tx_inv");
    r.dif_tva = g.num("dif_tva");
    r.valtvavlt = g.num("valtvavlt");
    r.tx_vam = g.num("tx_vam");
    r.tx_tsp = g.num("tx_tsp");
    r.chelt_fab = g.num("chelt_fab");
    return done(g, r);
}

base::Result<comz_row> read_comz(tables::Table& tb) {
    row_io g(tb);
    comz_row r;
    r.refer = t(g, "refer");
    r.data = g.date("data");
    r.tip_prod = n(g, "tip_prod");
    r.crt_prd = n(g, "crt_prd");
    return done(g, r);
}

base::Result<casam_row> read_casam(tables::Table& tb) {
    row_io g(tb);
    casam_row r;
    r.nrf = t(g, "nrf");
    r.data = g.date("data");
    r.bc = n(g, "bc");
    r.tip_doc = n(g, "tip_doc");
    r.tip_art = n(g, "tip_art");
    r.incasat = g.num("incasat");
    r.platit = g.num("platit");
    r.dctva0 = g.num("dctva0");
    r.dctva9 = g.num("dctva9");
    r.dctva18 = g.num("dctva18");
    return done(g, r);
}

base::Result<gestiune_row> read_gestiune(tables::Table& h) {
    row_io g(h);
    gestiune_row r;
    r.cod_g = t(g, "cod_g");
    r.gest = t(g, "gest");
    r.cod = t(g, "cod");
    r.cod2 = t(g, "cod2");
    r.ana_mag = t(g, "ana_mag");
    r.ana_vc = t(g, "ana_vc");
    r.ctamb = t(g, "ctamb");
    // is_shop and is_depot compare this with exactly 1 and 3, so another value is neither.
    r.tip_gest = n(g, "tip_gest");
    // Both kind and method are taken as stored; tip_gest_of is not applied here to derive one from
    // the other.
    r.tip_stoc = n(g, "tip_stoc");
    r.special = n(g, "special");
    r.verif1 = n(g, "verif1");
    r.nu_selecta = n(g, "nu_selecta");
    r.sw_stoc = n(g, "sw_stoc");
    r.sw_stoca = n(g, "sw_stoca");
    return done(g, r);
}

base::Result<prod_row> read_prod(tables::Table& k) {
    row_io g(k);
    prod_row r;
    r.den_m = t(g, "den_m");
    r.cod = t(g, "cod");
    r.um = t(g, "um");
    r.tip_mf = n(g, "tip_mf");
    r.ce_cota = n(g, "ce_cota");
    r.tva = g.num("tva");
    r.in = g.num("in");
    r.out = g.num("out");
    r.id5 = g.num("id5");
    return done(g, r);
}

base::Result<partener_row> read_partener(tables::Table& l) {
    row_io g(l);
    partener_row r;
    r.cod_f = t(g, "cod_f");
    r.den_b = t(g, "den_b");
    r.cod = t(g, "cod");
    r.atr = t(g, "atr");
    r.tip = n(g, "tip");
    r.tva = n(g, "tva");
    // Passed on as stored, so a test for Romania has to accept both 0 and 1.
    r.loc_livr = n(g, "loc_livr");
    r.id12 = g.num("id12");
    return done(g, r);
}

base::Result<plata_row> read_plata(tables::Table& j) {
    row_io g(j);
    plata_row r;
    r.id10 = g.num("id10");
    r.bc = n(g, "bc");
    r.nr_plata = n(g, "nr_plata");
    r.valuta = n(g, "valuta");
    r.tip_art = n(g, "tip_art");
    r.tip_op = n(g, "tip_op");
    r.marca = n(g, "marca");
    r.op_decont = n(g, "op_decont");
    r.consig = n(g, "consig");
    r.data_plt = g.date("data_plt");
    r.data_doc = g.date("data_doc");
    r.ident = t(g, "ident");
    r.refer = t(g, "refer");
    r.cod_f = t(g, "cod_f");
    r.sint = t(g, "sint");
    r.ana = t(g, "ana");
    r.sinttva = t(g, "sinttva");
    r.anatva = t(g, "anatva");
    r.sint_dc = t(g, "sint_dc");
    r.ana_dc = t(g, "ana_dc");
    r.cod_g = t(g, "cod_g");
    r.bug1 = t(g, "bug1");
    r.bug2 = t(g, "bug2");
    r.bug3 = t(g, "bug3");
    // Both sides stay separate and unsigned by this reader; partner_sign::settled combines them,
    // so 100 collected and 30 paid give 70.
    r.incasat = g.num("incasat");
    r.platit = g.num("platit");
    r.inc_val = g.num("inc_val");
    r.plt_val = g.num("plt_val");
    r.curs = g.num("curs");
    r.curs_f = g.num("curs_f");
    r.dif_fav = g.num("dif_fav");
    r.dif_nefav = g.num("dif_nefav");
    r.dincaretva = g.num("dincaretva");
    r.p_consig = g.num("p_consig");
    r.tva = g.num("tva");
    return done(g, r);
}

base::Result<banca_row> read_banca(tables::Table& b) {
    row_io g(b);
    banca_row r;
    r.crt = n(g, "crt");
    r.lei = n(g, "lei");
    r.valuta = n(g, "valuta");
    r.nr_nota = n(g, "nr_nota");
    r.den_b = t(g, "den_b");
    r.cont_s = t(g, "cont_s");
    r.cont_a = t(g, "cont_a");
    r.cont2_s = t(g, "cont2_s");
    r.cont2_a = t(g, "cont2_a");
    r.sold = g.num("sold");
    return done(g, r);
}

}  // namespace ledger
