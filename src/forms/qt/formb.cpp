/*
 * Takes a modal data form from opening to close and serves it meanwhile. `run` prepares the form's
 * private workspace, lets `Init` refuse, blocks in `exec`, then cleans up with `Destroy` and
 * closes the workspace. Lists shared by all forms record which ones are open and which exist; the
 * first decides when the application timer restarts, the second which shortcuts follow the
 * function-key bindings. Failed steps go through `check` to `Error`, which logs first and then
 * decides what the user sees. Control enabling walks the widget tree by kind and tag.
 */
#include "forms/qt/formb.h"

#include <algorithm>
#include <map>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QVBoxLayout>

#include "base/clock.h"
#include "base/text.h"
#include "core/app.h"
#include "core/constants.h"
#include "forms/enabling.h"
#include "forms/errlog.h"
#include "forms/keys.h"
#include "forms/qt/buttons.h"
#include "forms/qt/controls.h"
#include "forms/qt/grd.h"
#include "forms/qt/guard.h"
#include "forms/qt/lst1rap.h"
#include "platform/ui.h"

namespace forms::qt {

using platform::Buttons;
using platform::Icon;

namespace {
// Open forms, innermost last. `run` adds a form just before `exec`, so while `Init` runs
// `top_form` still gives the form underneath.
std::vector<formb*>& stack() {
    static std::vector<formb*> s;
    return s;
}
int next_workspace_number = 1;
// The number of forms holding a binding, not a flag: with two bound forms, closing one leaves 1
// and the function keys stay on.
int key_bindings = 0;

// Every form that exists, open or not: their function-key shortcuts follow the bindings.
std::vector<formb*>& all_forms() {
    static std::vector<formb*> f;
    return f;
}


// The class name without its namespace, as the form's default name.
QString short_class_name(const QObject* o) {
    // "forms::qt::form2" has its last "::" at 9, so the text from 11 on, "form2", is the name.
    QString n = QString::fromLatin1(o->metaObject()->className());
    int at = n.lastIndexOf(QStringLiteral("::"));
    return at >= 0 ? n.mid(at + 2) : n;
}
}  // namespace

void set_tag(QWidget* w, const std::string& tag) { w->setProperty("Tag", QString::fromUtf8(tag.c_str())); }
// A control without a tag reads as an empty string.
std::string tag_of(const QObject* w) { return w->property("Tag").toString().toStdString(); }

formb::formb(QWidget* parent) : QDialog(parent), proc1(this), ws_number_(next_workspace_number++) {
    setModal(true);
    marker_.caption = "Form";
    setWindowTitle(QStringLiteral("Form"));
    resize(640, 480);
    comune1.set_workspace(&ws_);
    Btexit1 = new btexit(this);
    Btexit1->setObjectName(QStringLiteral("Btexit1"));
    Btexit1->setGeometry(540, 430, 90, 40);
    connect(Btexit1, &QAbstractButton::clicked, this, [this] { guarded([this] { release(); }); });
    // The close button is the cancel button until a derived form sets its own with
    // `set_cancel_button`.
    cancel_ = Btexit1;

    all_forms().push_back(this);
    // k = 2 gives F2 and k = 9 gives F9. A new shortcut starts in the current binding state; later
    // changes reach it through `all_forms`.
    for (int k = 2; k <= 9; ++k) {
        auto* sc = new QShortcut(QKeySequence(Qt::Key_F1 + (k - 1)), this);
        sc->setContext(Qt::WindowShortcut);
        sc->setEnabled(keys_bound());
        shortcuts_.push_back(sc);
        connect(sc, &QShortcut::activated, this, [this, k] {
            guarded([this, k] {
                if (keys_bound()) keyuri(k);
            });
        });
    }
    const auto icon = core::goapp().cale_prg / "media" / "notepad purple.ico";
    std::error_code ec;
    // The `error_code` overload keeps a missing or unreadable icon path from throwing; the form
    // then keeps its default icon.
    if (std::filesystem::is_regular_file(icon, ec)) setWindowIcon(QIcon(QString::fromStdString(icon.string())));
}

formb::~formb() {
    // A form destroyed while still bound must give its binding back, or the count would never
    // return to zero. This comes before the form leaves the lists, while its shortcuts still
    // exist.
    unbind_keys();
    auto& a = all_forms();
    a.erase(std::remove(a.begin(), a.end(), this), a.end());
    auto& s = stack();
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
}

void formb::set_Caption(const std::string& caption) {
    marker_.caption = caption;
    setWindowTitle(QString::fromUtf8(caption.c_str()));
}

// --- life cycle

bool formb::run() {
    if (stopping()) return false;
    // The name is taken here and not in the constructor, where `metaObject()` would still report
    // `formb` instead of the derived class.
    if (objectName().isEmpty()) setObjectName(short_class_name(this));
    Load();
    proc1.Init();
    cmstretcher1.Init(this, &am_eroare_stretch);
    members_init();
    // A refusal still runs `Destroy`, because `Init` may already have stopped the timer, and
    // closes whatever tables were opened.
    if (!Init()) {
        Destroy();
        ws_.close_all();
        continue_stop();
        return false;
    }
    if (AutoCenter) {
        QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
        QRect area = over ? over->geometry() : (screen() ? screen()->availableGeometry() : QRect());
        // A 640x480 form over a 1000x800 area at the origin has center (499, 399) and lands at
        // (179, 159).
        if (area.isValid()) move(area.center() - QPoint(width() / 2, height() / 2));
    }
    open_ = true;
    stack().push_back(this);
    // Blocks in a nested event loop until `done` is called, so forms opened from this one run and
    // finish inside this call.
    exec();
    auto& s = stack();
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    open_ = false;
    // This form is already off the stack, so `top_form` is the one that lay beneath it.
    if (formb* under = top_form(); under && !stopping()) under->activateWindow();
    guarded([this] { Destroy(); });
    ws_.close_all();
    continue_stop();
    return true;
}

void formb::Load() {
    // The settings belong to this form's own workspace and are in place before `Init` works with
    // its tables.
    auto& st = ws_.settings_mut();
    st.century = true;
    st.date_order = tables::DateOrder::DMY;
    st.date_sep = '/';
    st.exclusive = false;
    st.exact = true;
    st.multilocks = true;
    st.deleted_hidden = true;
    st.safety = false;
    // The access check of Init reads the configuration store of this workspace.
    if (HelpContextID != 0) comune1.open_config();
}

bool formb::Init() {
    auto& app = core::goapp();
    // Stopped before the checks, so it is off on the refusing paths as well; `Destroy` starts it
    // again.
    app.set_timer1(false);
    if (!app.data) {
        platform::ui().message("programul a fost CANCEL", Icon::None, Buttons::Ok, "");
        return false;
    }
    // Only the value 1 refuses. A missing row reads as 0 and lets the user in, as does a form
    // without an id.
    if (HelpContextID != 0 && access_value() == 1) {
        platform::ui().message(std::string(core::nodrept), Icon::Warning, Buttons::Ok, std::string(core::atentie));
        return false;
    }
    if (app.w_ro) {
        editmode = false;
        setallprop();
    }
    return true;
}

int formb::access_value() {
    // The user's row of module 0 for the form id; a missing row (or store) reads as 0.
    return static_cast<int>(comune1.incarc4(0, HelpContextID));
}

void formb::Destroy() {
    auto& app = core::goapp();
    if (app.s_verifica_versnoi != 0) return;
    int others = 0;
    // Open forms with the same object name as this one are not counted. Closing "b" above "a"
    // counts 1 and leaves the timer off; closing "a" afterwards counts 0 and starts it.
    for (formb* f : stack())
        if (f != this && f->objectName() != objectName()) ++others;
    if (others == 0) app.set_timer1(true);
}

bool formb::release() {
    if (!isVisible()) return true;
    // Starts as false, so the form closes only when `QueryUnload` has finished and said yes.
    bool agreed = false;
    guarded([&] { agreed = QueryUnload(); });
    if (stopping()) return true;  // the stop has closed every form
    if (!agreed) return false;
    done(QDialog::Rejected);
    return true;
}

bool formb::cancel_active() const { return cancel_ && cancel_->isVisible() && cancel_->isEnabled(); }

void formb::reject() {
    guarded([this] {
        // Qt sends both Escape and the close box here. The base `reject` is not called, so with a
        // hidden or disabled cancel button the dialog stays open.
        if (cancel_active()) cancel_->click();
    });
}

void formb::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    // Kept across the bottom edge at its own height, whatever the new form size.
    if (status_) status_->setGeometry(0, height() - status_->height(), width(), status_->height());
    guarded([this] { cmstretcher1.stretch(this); });
}

bool formb::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) guarded([this] { Activate(); });
    return QDialog::event(e);
}

QStatusBar* formb::status_bar() {
    if (!status_) {
        status_ = new QStatusBar(this);
        status_->setObjectName(QStringLiteral("status_bar"));
        status_->setProperty("nostretch", true);
        status_->setSizeGripEnabled(false);
        status_->setGeometry(0, height() - 20, width(), 20);
        // Qt does not show a child added to an already visible parent by itself.
        status_->show();
    }
    return status_;
}

// --- the open forms

std::vector<formb*> formb::open_forms() { return stack(); }
formb* formb::top_form() { return stack().empty() ? nullptr : stack().back(); }

void formb::close_all_forms() {
    // Works on a copy from the innermost form outward, and calls `done` directly so that
    // `QueryUnload` is not asked. Each form leaves the stack when its `exec` returns in `run`.
    auto forms = stack();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) (*it)->done(QDialog::Rejected);
}

bool formb::keys_bound() { return key_bindings > 0; }

// Without a binding the function keys reach the controls as any other key.
static void follow_bindings() {
    for (formb* f : all_forms()) f->enable_function_keys(formb::keys_bound());
}

void formb::enable_function_keys(bool on) {
    for (QShortcut* sc : shortcuts_) sc->setEnabled(on);
}

void formb::bind_keys() {
    // The per-form flag makes repeated calls count once, which keeps the shared count balanced
    // with `unbind_keys`.
    if (keys_bound_) return;
    keys_bound_ = true;
    ++key_bindings;
    follow_bindings();
}

void formb::unbind_keys() {
    if (!keys_bound_) return;
    keys_bound_ = false;
    --key_bindings;
    follow_bindings();
}

// --- operations

void formb::keyuri(int key) {
    // Keys 7 and 8 have no entry and do nothing.
    static const std::map<int, std::string> names = {{2, "btnou1"},    {3, "btmodi1"},   {4, "btstg1"},
                                                     {5, "btsave1"},   {6, "btrevert1"}, {9, "btprint1"}};
    auto it = names.find(key);
    if (it == names.end()) return;
    // Only direct children are searched, without regard to case, so "BTSAVE1" answers key 5 but a
    // button inside a tab page does not. The first match ends the search even when it is disabled.
    for (QObject* o : children()) {
        auto* b = qobject_cast<QAbstractButton*>(o);
        if (b && base::ascii_lower(b->objectName().toStdString()) == it->second) {
            if (b->isEnabled()) b->click();
            return;
        }
    }
}

void formb::samodificat(int code) {
    marker_.samodificat(code);
    setWindowTitle(QString::fromUtf8(marker_.caption.c_str()));
}

void formb::refresh_form() {
    for (auto* c : findChildren<QWidget*>()) {
        // Grids are tested first, so each widget is refreshed at most once.
        if (auto* g = qobject_cast<grd*>(c)) g->refresh();
        else if (auto* b = dynamic_cast<bound_control*>(c)) b->refresh();
    }
}

void formb::lst1rap(int mode, std::string_view name, std::string_view clauses) {
    forms::report_target target(ws_, report_root());
    target.parent = this;
    target.refresh = [this] { refresh_form(); };
    check(forms::lst1rap(target, mode, name, clauses), "formb.lst1rap");
}

std::filesystem::path formb::report_root() const {
    const auto& app = core::goapp();
    if (app.caleins.empty()) return app.cale_prg;
    std::filesystem::path ins = app.caleins;
    // "x/app/" has an empty file name, so this first step only strips the separator; "x/app" and
    // "x/app/" then both give "x".
    if (!ins.has_filename()) ins = ins.parent_path();
    return ins.parent_path();
}

// --- control enabling

namespace {
// The order of the tests matters: a check box is also a `QAbstractButton` and must be caught
// earlier to count as text. Containers are matched by exact class, so a `QLabel`, though derived
// from `QFrame`, falls to `other`.
forms::control_kind kind_of(QWidget* w, bool& read_only) {
    read_only = w->property("ReadOnly").toBool();
    if (qobject_cast<optg*>(w) || w->property("button_group").toBool()) return control_kind::button_group;
    if (qobject_cast<QTabWidget*>(w)) return control_kind::page_frame;
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        read_only = read_only || e->isReadOnly();
        return control_kind::text;
    }
    if (qobject_cast<QCheckBox*>(w)) return control_kind::text;
    if (qobject_cast<QAbstractButton*>(w)) return control_kind::command_button;
    if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)) return control_kind::edit_box;
    if (qobject_cast<QComboBox*>(w) || qobject_cast<QListView*>(w) || qobject_cast<QAbstractSpinBox*>(w))
        return control_kind::list;
    if (qobject_cast<QTableView*>(w)) return control_kind::grid;
    const QMetaObject* m = w->metaObject();
    if (m == &QWidget::staticMetaObject || m == &QFrame::staticMetaObject || m == &QGroupBox::staticMetaObject)
        return control_kind::container;
    return control_kind::other;
}

std::vector<QWidget*> direct_controls(QWidget* c) {
    std::vector<QWidget*> out;
    // Dialogs parented to the form are its children too; the window test keeps them out of the
    // enabling.
    for (QObject* o : c->children())
        if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) out.push_back(w);
    return out;
}

void set_read_only(QWidget* w, bool on) {
    if (auto* e = qobject_cast<QPlainTextEdit*>(w)) e->setReadOnly(on);
    else if (auto* t = qobject_cast<QTextEdit*>(w)) t->setReadOnly(on);
}

// Declared ahead because the two functions call each other. `editmode` is the form's own member,
// passed by reference.
void apply(QWidget* container, bool& editmode);

void apply_one(QWidget* w, bool& editmode) {
    bool read_only = false;
    control_kind kind = kind_of(w, read_only);
    const std::string tag = tag_of(w);
    if (kind == control_kind::page_frame) {
        auto* tabs = static_cast<QTabWidget*>(w);
        for (int i = 0; i < tabs->count(); ++i) {
            QWidget* page = tabs->widget(i);
            apply(page, editmode);
            // A page tagged "2" works opposite to the form: a second pass with the flag flipped
            // overrides the first wherever the rule gives a value. The flag must be flipped back,
            // or the following pages and the form itself would keep the wrong mode.
            if (tag_of(page) == "2") {
                editmode = !editmode;
                apply(page, editmode);
                editmode = !editmode;
            }
        }
        return;
    }
    enable_effect e = enable_rule(kind, tag, editmode, read_only);
    if (kind == control_kind::button_group) {
        // The state goes to the buttons directly inside the group, not to the group widget. An
        // effect without a value leaves the present state alone.
        if (e.enabled)
            for (QWidget* b : direct_controls(w))
                if (qobject_cast<QAbstractButton*>(b)) b->setEnabled(*e.enabled);
        return;
    }
    if (e.read_only) set_read_only(w, *e.read_only);
    if (e.enabled) w->setEnabled(*e.enabled);
    if (e.visit_children) apply(w, editmode);
}

void apply(QWidget* container, bool& editmode) {
    for (QWidget* w : direct_controls(container)) apply_one(w, editmode);
}
}  // namespace

void formb::setallprop(QWidget* container) {
    // For the whole form only the controls inside are visited; a given container is itself put
    // through the rule, with its own tag, before its children.
    if (!container || container == this) apply(this, editmode);
    else apply_one(container, editmode);
}

// --- errors

void formb::Error(const base::Error& e, std::string_view method, bool lost, std::source_location where) {
    auto& app = core::goapp();
    const core::error_command* cmd = core::installed_error_command();
    if (app.efxp) core::enter_debugger();
    app.fa_key();
    // Logging comes before the dispatch, so errors that are then passed over in silence are still
    // recorded. Without a method name the form's object name stands in.
    std::string unit = method.empty() ? objectName().toStdString() : std::string(method);
    (void)append_log(app.caleins / "err.txt",
                     err_log_entry(base::now(), unit, e.message, where.file_name(), static_cast<int>(where.line())));

    tables::Table* cur = ws_.current();
    // The dispatch is told whether a command is installed; the `run_command` branch dereferences
    // `cmd` and relies on that answer.
    error_reply r = dispatch_error(e.code, e.message, cur ? cur->alias() : std::string(), cmd != nullptr, app.efxp);
    bool shown = false;
    switch (r.what) {
        case error_reply::action::nothing: break;
        case error_reply::action::message:
            platform::ui().message(r.text, r.icon, Buttons::Ok, r.title);
            shown = true;
            if (r.browse_soc && ws_.used("soc")) browse_soc();
            break;
        case error_reply::action::question:
            shown = true;
            if (platform::ui().message(r.text, r.icon, Buttons::YesNo, r.title) == platform::Answer::Yes)
                core::enter_debugger();
            break;
        case error_reply::action::run_command:
            (*cmd)(e);
            shown = true;
            break;
    }
    // `shown` is still false after the `nothing` action, the case in which a loss of data must be
    // reported here.
    show_lost(e, lost, shown);
}

void formb::show_lost(const base::Error& e, bool lost, bool shown) {
    if (lost && !shown) platform::ui().message(e.message, Icon::Warning, Buttons::Ok, std::string(core::atentie));
}

// The default `where` is evaluated at the call, and is passed on so that the log names the
// caller's file and line rather than this one.
bool formb::check(const base::Status& s, std::string_view method, bool lost, std::source_location where) {
    if (s) return true;
    Error(s.error(), method, lost, where);
    return false;
}

void formb::browse_soc() {
    // A plain dialog, not a `formb`, so it does not enter the stack of open forms; the grid is its
    // child and goes with it.
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("soc"));
    dlg.resize(640, 400);
    auto* lay = new QVBoxLayout(&dlg);
    auto* g = new grd(&dlg);
    lay->addWidget(g);
    g->set_record_source(ws_, "soc");
    g->set_all_fields();
    dlg.exec();
}

// --- edit forms by name

namespace {
// Built on first use, so forms may register during static initialization in any order.
std::map<std::string, form_factory>& factories() {
    static std::map<std::string, form_factory> f;
    return f;
}
std::string form_key(const std::string& name) {
    // Folder and last extension go first, then outer spaces and case: "forms/ Modi.scx" becomes "
    // Modi" and then "modi". A blank name gives an empty key.
    std::string n = std::filesystem::path(name).stem().string();
    size_t b = n.find_first_not_of(' '), e = n.find_last_not_of(' ');
    n = b == std::string::npos ? std::string() : n.substr(b, e - b + 1);
    return base::ascii_lower(n);
}
}  // namespace

// Registering a name whose key already exists replaces the earlier factory.
void register_form(const std::string& name, form_factory factory) { factories()[form_key(name)] = std::move(factory); }

std::unique_ptr<formb> create_form(const std::string& name, QWidget* parent) {
    auto it = factories().find(form_key(name));
    if (it == factories().end()) return nullptr;
    // The caller owns the form; if it also has a Qt parent, it must be destroyed before that
    // parent, which would otherwise delete it a second time.
    return it->second(parent);
}

}  // namespace forms::qt
