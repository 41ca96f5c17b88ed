#pragma once
// `formb`: the base of every data form. A modal dialog with its own private table workspace,
// its members `comune1`, `proc1` and `cmstretcher1`, the close button `Btexit1`, the life cycle
// Load -> members -> Init -> shown -> Destroy, the error handler with its log, the function keys,
// the modified marker, control enabling and resize.
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include <QDialog>

#include "calcule/host_form.h"
#include "calcule/proc.h"
#include "core/comune.h"
#include "forms/marker.h"
#include "forms/properties.h"
#include "forms/statement.h"
#include "forms/qt/cmstretcher.h"
#include "tables/workspace.h"

class QAbstractButton;
class QShortcut;
class QStatusBar;

namespace forms::qt {

class btexit;

class formb : public QDialog, public calcule::host_form {
    Q_OBJECT
public:
    explicit formb(QWidget* parent = nullptr);
    ~formb() override;

    // --- properties
    int BufferMode = 2;         // optimistic buffering for the tables bound to the form
    bool AutoCenter = true;
    bool ShowTips = true;
    bool editmode = true;       // the controls are enabled for editing
    bool am_eroare_stretch = false;
    int HelpContextID = 0;      // the form id: key of the user's access right; 0 = none

    std::string Caption() const { return marker_.caption; }   // UTF-8
    void set_Caption(const std::string& caption);
    bool sa_modificat() const { return marker_.sa_modificat; }
    void set_sa_modificat(bool on) { marker_.sa_modificat = on; }

    // --- members
    btexit* Btexit1;
    core::comune comune1;
    calcule::proc proc1;
    cmstretcher cmstretcher1;

    // --- life cycle
    // Runs Load, the members' start and Init; when Init lets the form open it is shown modally
    // until it closes, then Destroy runs and the workspace closes. False when Init refused.
    // A fatal stop while the form is open closes it and goes on in the caller.
    bool run();
    virtual void Load();
    virtual bool Init();
    virtual void Destroy();
    // Closes the form (the close button's click, Escape, the close box, the suite's `cleanup`)
    // when `QueryUnload` agrees; false when the form refused and stays open.
    bool release();
    // Whether the form may close now; a form with work to keep may ask the user and refuse.
    // Every close path asks it, except the stop of the whole run (F11, a fatal problem).
    virtual bool QueryUnload() { return true; }
    bool is_open() const { return open_; }

    // --- operations
    // The function keys 2 to 9 press btnou1, btmodi1, btstg1, btsave1, btrevert1 and btprint1
    // (a top-level member of that name that is enabled).
    void keyuri(int key);
    void samodificat(int code);
    // Recomputation after a bound value changed; the base form has none.
    virtual void ms_calc(std::string_view source) {}
    // Control enabling by `editmode` and each control's "Tag" property.
    void setallprop(QWidget* container = nullptr);
    // Re-reads every bound control and grid.
    virtual void refresh_form();
    // Report output: 1 printer, 2 preview, 3 design, 4 TIFF file; a failure goes to `Error`.
    void lst1rap(int mode, std::string_view name, std::string_view clauses = {});
    // The folder that holds reports/ (and reports/personalizate/): beside the installation folder,
    // or the program folder when the application has none.
    virtual std::filesystem::path report_root() const;

    // The error handler: logs the error to "err.txt" of the installation folder, then tells the user.
    void Error(const base::Error& e, std::string_view method, bool lost = false,
               std::source_location where = std::source_location::current()) override;
    // Hands a failed status to `Error`; true when it succeeded.
    bool check(const base::Status& s, std::string_view method, bool lost = false,
               std::source_location where = std::source_location::current());

    // --- host_form
    tables::Workspace& workspace() override { return ws_; }
    int workspace_number() const override { return ws_number_; }
    std::string caption() const override { return Caption(); }
    core::comune& data_layer() override { return comune1; }
    // Writes the buffered rows of every table of the company's data folder or the installation
    // folder open in the workspace (`updaterows`). Procedures call it after writing their own
    // computed rows: a row-buffered row that another user changed meanwhile is overwritten
    // (table-buffered tables ask). True only when every table was written.
    base::Result<bool> updaterows() override;

    // --- the form's save
    // The form's own save: a row that another user changed meanwhile is overwritten only after
    // the user said Yes, under row buffering too.
    bool updaterows_asking();
    virtual void save() { (void)updaterows_asking(); }
    // The form's checks before it saves; the base form has none.
    virtual bool save_valid() { return true; }

    // --- statements: query objects with their values bound
    using statement = forms::statement;
    // Runs a statement on the form's tables (given a cursor name, its result is left there);
    // a failure goes to the error handler and gives false.
    virtual bool sqe1(const statement& p_sir, const std::string& p_tabela = {});

    // --- the form's table workspace
    // Opens table `nr` of the registry for the working date under `alias` (A..J take their
    // area, another alias the lowest free one), row-buffered; true when the alias is open.
    bool open1f(int nr, const std::string& alias);
    // Defines the view `name` in the temporary database of the views and opens it when no area
    // holds it yet; false when it could not be defined.
    bool create_view(std::string name, tables::ViewDef def);
    // Opens again, in the same areas under the same aliases, every table of the company's data
    // folder and of the installation folder that the application's workspace holds.
    bool re_open_fis();
    bool re_open_fis(tables::Workspace& app_ws);
    // A property per field of the table (`cimpurile` keeps its fields), and the current row's
    // values copied into them.
    void dbf2thsf(std::string_view alias);
    void dbf1thsf(std::string_view alias);
    tables::Structure cimpurile;
    bool datetime_date = false;
    // The form's own properties: its per-form settings ("l_" names) and the fields' copies.
    forms::form_properties props;

    // --- per-form settings, in the configuration store under `HelpContextID`
    void locale_save();
    void locale_load();

    QStatusBar* status_bar();
    // Whether Escape presses a cancel button of this form now (it then never reaches a control).
    bool cancel_active() const;

    // The forms open now, innermost last.
    static std::vector<formb*> open_forms();
    static formb* top_form();
    static void close_all_forms();

    // Whether a browse form has bound the function keys (they then run `keyuri` of the active form).
    static bool keys_bound();
    void enable_function_keys(bool on);

protected:
    // Runs after the members' start, before Init (the browse form attaches its filter row here).
    virtual void members_init() {}
    // Each time the form becomes the active window.
    virtual void Activate() {}

    // The form's cancel button: the Escape key and the window's close box press it.
    void set_cancel_button(QAbstractButton* b) { cancel_ = b; }
    QAbstractButton* cancel_button() const { return cancel_; }
    // The function-key binding of a browse form, from its Init to its Unload.
    void bind_keys();
    void unbind_keys();

    // The access value of the user for this form in the configuration store (1 = no access).
    virtual int access_value();
    // The configuration store's text of the form's settings (module 0, item `id`, the memo
    // value); nullopt when the store is not open in the form's workspace.
    virtual std::optional<std::string> config_text(int id);
    virtual bool set_config_text(int id, const std::string& text);
    // Opens registry table `nr` for a date in the current area (the data-file layer's `open_fis`).
    virtual base::Status open_fis(int nr, base::Date data);
    // The application's workspace, nullptr when the application has none.
    virtual tables::Workspace* application_workspace();

    // Shows an error that the handler passed over when the step it broke lost data.
    void show_lost(const base::Error& e, bool lost, bool shown);

    void reject() override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

private:
    void browse_soc();

    tables::Workspace ws_;
    int ws_number_;
    forms::marker marker_;
    QAbstractButton* cancel_ = nullptr;
    QStatusBar* status_ = nullptr;
    bool open_ = false;
    bool keys_bound_ = false;
    std::vector<QShortcut*> shortcuts_;
};

// Edit forms are opened by name (`forma_modi` of a browse form).
using form_factory = std::function<std::unique_ptr<formb>(QWidget* parent)>;
void register_form(const std::string& name, form_factory factory);
// nullptr when no form of that name is registered; the name is matched without regard to
// case, folder or extension.
std::unique_ptr<formb> create_form(const std::string& name, QWidget* parent);

// Sets the "Tag" of a control, as the enabling reads it.
void set_tag(QWidget* w, const std::string& tag);
std::string tag_of(const QObject* w);

}  // namespace forms::qt
