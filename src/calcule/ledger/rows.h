#pragma once
// Typed reads of the current row of the month's business tables (document headers `o`, lines
// `c`, production orders `comz`, cash-register reports `casam`, locations `h`, articles `k`,
// partners `l`, payments `j`, payment instruments `banci`) and their code sets.
#include <string>
#include <string_view>

#include "base/date.h"
#include "base/result.h"

namespace tables {
class Table;
}

namespace ledger {

// --- code sets

// VAT treatment of a document (`tx_inv`).
namespace tx_inv {
constexpr int unspecified = 0, reverse_charge = 1, taxable = 2, not_taxable = 3, exempt_deductible = 4,
              exempt = 5, purchase_with_vat = 6, exempt_purchase = 7, exempt_deductible_eu = 8, on_collection = 11;
// The line's VAT stands in `val_tva` (0, 2, 11), in `val_tx_inv` (1), or no VAT is computed.
enum class line_vat { ordinary, reverse, none };
line_vat of(int code);
}  // namespace tx_inv

// VAT status of the company (`s_tva`) and of partners (`tva` of `l`).
namespace s_tva {
constexpr int unset = 0, payer = 1, non_payer = 2, payer_on_collection = 3;
constexpr bool is_payer(int code) { return code == payer || code == payer_on_collection; }
}  // namespace s_tva

// Payment instrument codes (`bc` of `j` = `crt` of `banci`).
namespace bc {
constexpr int casa = 0, first_own = 1, last_own = 50, decont = 55, cupoane = 94, tichete = 95, avansuri = 97,
              compensari = 98;
// Instruments never posted as payments: 91, 92, 93, 96, 97, 98, 99.
constexpr bool never_posted(int code) {
    return code == 91 || code == 92 || code == 93 || code == 96 || code == 97 || code == 98 || code == 99;
}
}  // namespace bc

// Kind of a payment instrument (`lei` of `banci`).
namespace banci_lei {
constexpr int currency = 2, two_accounts = 3, cash_register = 4;
}

// Location of a partner for VAT (`loc_livr` of `l`); 0 is an old value for Romania.
namespace loc_livr {
constexpr int romania_old = 0, romania = 1, eu = 2, outside_eu = 3;
}

// Partner-account sign convention: supplier invoices and collections are credits, client
// invoices and payments debits; an invoice's settled amount is collections minus payments.
namespace partner_sign {
constexpr int supplier_invoice = -1, client_invoice = 1;
constexpr double settled(double incasat, double platit) { return incasat - platit; }
// The invoice's amount on the partner account's debit (+) / credit (-) side: 1 supplier, 2 client.
constexpr double invoice_side(int tip_art, double val_tot) { return tip_art == 1 ? -val_tot : val_tot; }
}  // namespace partner_sign

// The articles file of the VAT regime of a month's date: name and registry number.
struct articles_file {
    std::string name;
    int registry = 0;
};
articles_file articles_for(base::Date month);

// --- rows

struct fact_row {  // `o`
    double id15 = 0;
    std::string nrf;
    int tip_art = 0, tip_doc = 0;
    base::Date data, data_plt;
    std::string cod_f, cod_g, cu_g, sint, ana;
    double val_tot = 0, val_val = 0, val_imob = 0, plt_tot = 0, curs = 0, cm_cec = 0, cm_bon = 0, cm_card = 0;
    int valuta = 0, tx_inv = 0, tva = 0, tx_nuprt = 0, tsp_nuprt = 0, bc = 0, marca = 0;
    double disco1 = 0, disco2 = 0, corectie = 0;
};

struct misc_row {  // `c`
    double id3 = 0;
    std::string refer, den_m, doc, cod_g, locons, um;
    base::Date data;
    int tip_art = 0, tip_mf = 0, stoc = 0, tip_gest = 0, c_profi = 0, dedu_50 = 0;
    bool in = false;
    double cant = 0, pret_in = 0, pret_out = 0, pret_mag = 0, pret_dis = 0, pret_val = 0, dif_pret = 0;
    double tva_c = 0, tva_v = 0, val_tva = 0, val_tx_inv = 0, dif_tva = 0, valtvavlt = 0, tx_vam = 0, tx_tsp = 0;
    double chelt_fab = 0;
};

struct comz_row {
    std::string refer;
    base::Date data;
    int tip_prod = 0, crt_prd = 0;
};

struct casam_row {
    std::string nrf;
    base::Date data;
    int bc = 0, tip_doc = 0, tip_art = 0;
    double incasat = 0, platit = 0, dctva0 = 0, dctva9 = 0, dctva18 = 0;
};

struct gestiune_row {  // `h`
    std::string cod_g, gest, cod, cod2, ana_mag, ana_vc, ctamb;
    int tip_gest = 0, tip_stoc = 0, special = 0, verif1 = 0, nu_selecta = 0, sw_stoc = 0, sw_stoca = 0;
    bool is_shop() const { return tip_gest == 1; }
    bool is_depot() const { return tip_gest == 3; }
};
// Kind of a location from its method: 1 for 1, 2, 3 and 7, else 3.
constexpr int tip_gest_of(int tip_stoc) {
    return tip_stoc == 1 || tip_stoc == 2 || tip_stoc == 3 || tip_stoc == 7 ? 1 : 3;
}

struct prod_row {  // `k`
    std::string den_m, cod, um;
    int tip_mf = 0, ce_cota = 0;
    double tva = 0, in = 0, out = 0, id5 = 0;
};

struct partener_row {  // `l`
    std::string cod_f, den_b, cod, atr;
    int tip = 0, tva = 0, loc_livr = 0;
    double id12 = 0;
};

struct plata_row {  // `j`
    double id10 = 0;
    int bc = 0, nr_plata = 0, valuta = 0, tip_art = 0, tip_op = 0, marca = 0, op_decont = 0, consig = 0;
    base::Date data_plt, data_doc;
    std::string ident, refer, cod_f, sint, ana, sinttva, anatva, sint_dc, ana_dc, cod_g, bug1, bug2, bug3;
    double incasat = 0, platit = 0, inc_val = 0, plt_val = 0, curs = 0, curs_f = 0, dif_fav = 0, dif_nefav = 0;
    double dincaretva = 0, p_consig = 0, tva = 0;
};

struct banca_row {  // `banci`
    int crt = 0, lei = 0, valuta = 0, nr_nota = 0;
    std::string den_b, cont_s, cont_a, cont2_s, cont2_a;
    double sold = 0;
};

base::Result<fact_row> read_fact(tables::Table& o);
base::Result<misc_row> read_misc(tables::Table& c);
base::Result<comz_row> read_comz(tables::Table& t);
base::Result<casam_row> read_casam(tables::Table& t);
base::Result<gestiune_row> read_gestiune(tables::Table& h);
base::Result<prod_row> read_prod(tables::Table& k);
base::Result<partener_row> read_partener(tables::Table& l);
base::Result<plata_row> read_plata(tables::Table& j);
base::Result<banca_row> read_banca(tables::Table& b);

}  // namespace ledger
