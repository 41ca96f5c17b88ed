#include "einvoice/qt/tobrin1.h"

#include <cstdlib>

#include <fmt/format.h>

#include "base/clock.h"
#include "core/app.h"
#include "einvoice/app1.h"
#include "einvoice/efact.h"
#include "einvoice/qt/tobrin2.h"
#include "forms/errlog.h"
#include "forms/qt/buttons.h"
#include "forms/qt/controls.h"
#include "forms/qt/grd.h"
#include "forms/qt/grdfiltru.h"
#include "forms/qt/guard.h"
#include "platform/ui.h"
#include "tables/errors.h"
#include "tables/expr/expr.h"
#include "tables/dbf/table.h"
#include "tables/workspace.h"

namespace einvoice::qt {

namespace fs = std::filesystem;
using forms::qt::grd;
using platform::Buttons;
using platform::Icon;

namespace {

const std::vector<grd::column>& list_columns() {
    static const std::vector<grd::column> c = {
        {"efact.nrf", "Nr.document", 130, {}},      {"efact.dataFct", "din data", 80, {}},
        {"efact.fur_den", "Vanzator", 180, {}},     {"efact.cli_den", "Cumparator", 180, {}},
        {"efact.fur_cui", "Cui vanzator", 105, {}}, {"efact.cli_cui", "Cui cumparator", 105, {}},
        {"efact.baza", "Val.fara TVA", 85, {}},     {"efact.val_tva", "Val. TVA", 75, {}},
        {"efact.total", "Total cu TVA", 85, {}},
    };
    return c;
}

fs::path home_folder() {
    const char* h = std::getenv("HOME");
    return h && *h ? fs::path(h) : fs::path();
}

}  // namespace

tobrin1::tobrin1(QWidget* parent) : formbrow(parent), Functii1(workspace()) {
    setObjectName(QStringLiteral("tobrin1"));
    set_Caption("E facturi vers.24.6.2022");
    resize(1080, 600);
    Pagef1->setGeometry(8, 8, 1064, 500);
    Grd1->setGeometry(4, 4, 1050, 440);
    lbl_inregistrari->setGeometry(4, 450, 300, 20);
    Btexit1->setGeometry(972, 520, 100, 44);

    cu_filtru = false;
    Grdfiltru1->hide();
    // Page 2 is disabled; the note and posting buttons are not used.
    Pagef1->setTabEnabled(1, false);
    Pagef1->page(2)->setEnabled(false);
    Btnota1->hide();
    Btcontare1->hide();
    // The page frame keeps the toolkit's page colours: its start does nothing here.
    for (int i = 1; i <= Pagef1->count(); ++i) {
        QWidget* page = Pagef1->page(i);
        page->setAutoFillBackground(false);
        page->setPalette(QPalette());
    }
    connect(Pagef1, &QTabWidget::currentChanged, this, [this](int index) {
        forms::qt::guarded([this, index] {
            if (index != 0) return;
            Grd1->refresh();
            Grd1->setFocus();
        });
    });
}

void tobrin1::Load() {
    auto& st = workspace().settings_mut();
    st.century = true;
    st.date_order = tables::DateOrder::DMY;
    st.date_sep = '/';
    st.exclusive = true;
    st.deleted_hidden = true;
    st.safety = false;
    // The base form's other settings are not made here: the host's defaults stay.
    st.exact = false;
    st.multilocks = false;
    if (auto t = open_efact(workspace(), core::goapp().cale_prg, "efact"); !t) Error(t.error(), "tobrin1.load", true);
}

bool tobrin1::Init() {
    if (!formbrow::Init()) return false;
    Grd1->set_record_source(workspace(), "efact");
    Grd1->set_columns(list_columns());
    // `efact` holds the invoices' own text: UTF-8 (anything else is shown as Windows-1250).
    Grd1->grid_model()->codepage = base::CodePage::utf8;
    show_count();
    return true;
}

void tobrin1::show_count() {
    lbl_inregistrari->setText(QString::number(static_cast<qulonglong>(Grd1->row_count())) +
                              QStringLiteral(" inregistari"));
}

void tobrin1::add() {
    fs::path start = last_folder.empty() ? home_folder() : last_folder;
    fs::path file = platform::ui().open_file("xml", "Alegeti factura (xml)", start);
    if (file.empty()) return;
    last_folder = file.parent_path();
    import_file(file);
}

void tobrin1::import_file(const fs::path& file) {
    ImportResult r = import_xml(workspace(), Functii1, comune1, file, "efact");
    // The import told the user why; a failure (not a refused document) is an error for the log.
    if (!r.stored) {
        if (r.error != 0) Error(base::make_error(r.error, r.refused), "tobrin1.import");
        return;
    }
    for (const auto& f : r.not_copied)
        if (f.error.code != tables::err::not_numeric && f.error.code != tables::err::numeric_overflow)
            Error(f.error, "tobrin1.import");
    // The new row stays the current row; the list shows it and the detail form opens on it.
    check(Grd1->requery(), "tobrin1.import");
    show_count();
    Grd1->setFocus();
    modify();
}

void tobrin1::modify() {
    int32_t id = 0;
    tables::Table* t = workspace().table("efact");
    if (t && workspace().used("efact") && !t->eof())
        if (auto v = t->get("id_efact"); v && !v->is_null()) id = static_cast<int32_t>(v->as_number());
    {
        tobrin2 detail(this);
        detail.open_with(id);
    }
    // The detail form wrote the invoice's VAT total through its own opening of the table: the
    // row is read again from the file (the grid reads the current row from the table's buffer).
    if (t && workspace().used("efact") && !t->eof() && !t->bof()) check(t->go(t->recno()), "tobrin1.modify");
    Grd1->refresh();
}

void tobrin1::stg1() {
    tables::Table* t = workspace().used("efact") ? workspace().table("efact") : nullptr;
    if (!t || t->eof() || t->bof() || t->deleted()) {
        platform::ui().message("nu sunteti pozitionat", Icon::Warning, Buttons::Ok, "");
        return;
    }
    auto nrf = t->get("nrf");
    auto idv = t->get("id_efact");
    if (!nrf || !idv) {
        Error(!nrf ? nrf.error() : idv.error(), "tobrin1.stg1", true);
        return;
    }
    std::string shown(forms::trim(nrf->as_text()));
    if (!platform::ui().ask("doriti sa stergeti " + base::display_utf8(shown) + " ?", "")) return;

    // Every row of the id is marked deleted (the id is unique: one row in practice).
    const auto id = static_cast<int64_t>(idv->as_number());
    bool failed = false;
    auto fail = [&](const base::Error& e) {
        Error(e, "tobrin1.stg1", true);
        failed = true;
    };
    if (auto s = t->delete_row(); !s) fail(s.error());
    else if (auto f = t->flush(); !f) fail(f.error());
    if (!failed) {
        auto cond = tables::Expr::compile(fmt::format("id_efact = {}", id));
        if (!cond) fail(cond.error());
        for (auto s = cond ? t->locate(*cond) : base::Status(); !failed && s && t->found(); s = t->continue_locate()) {
            if (auto d = t->delete_row(); !d) fail(d.error());
            else if (auto f = t->flush(); !f) fail(f.error());
        }
    }
    // The list stands on the second of the remaining rows, or after the last one.
    check(Grd1->requery(), "tobrin1.stg1");
    if (Grd1->row_count() > 0) {
        check(Grd1->go_top(), "tobrin1.stg1");
        check(Grd1->skip(1), "tobrin1.stg1");
    } else {
        check(Grd1->go_top(), "tobrin1.stg1");
    }
    show_count();
    Grd1->refresh();
    Grd1->setFocus();
}

bool tobrin1::sqe1(const statement& p_sir, const std::string& p_tabela) {
    if (p_sir)
        if (auto s = p_sir(workspace(), p_tabela); !s) Error(s.error(), "tobrin1.sqe1");
    return true;
}

void tobrin1::Error(const base::Error& e, std::string_view method, bool lost, std::source_location) {
    core::enter_debugger();
    const core::error_command* cmd = core::installed_error_command();
    std::string unit = method.empty() ? objectName().toStdString() : std::string(method);
    std::string entry = unit + " " + forms::datetime_text(base::now()) + "\r\n" + e.message + "\r\n";
    (void)forms::append_log(core::goapp().cale_prg / std::string(err_file), entry);
    if (cmd) (*cmd)(e);
    // A step that stored nothing of what the user asked says why.
    if (lost && !cmd) platform::ui().message(e.message, Icon::Warning, Buttons::Ok, "");
}

}  // namespace einvoice::qt
