#pragma once
// `proc`: the business-procedure object every form holds as `proc1`. It keeps a few switches
// and counters shared by the procedures of the ledger, stock, partner and payroll modules
// (free functions of their namespaces that take it), its error handler, the warning box, the
// check report "erori.txt" and the progress meter.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "calcule/host_form.h"

namespace calcule {

class proc {
public:
    // `form` is the form that runs the procedures (may be null for code run without a form).
    explicit proc(host_form* form = nullptr);

    // Run once when the host form creates the object: locked month turns the automatic repair
    // off, `nrz_tvan` comes from the application, the five accounts are emptied.
    void Init();

    host_form* form() const { return form_; }

    int ult_err = 0;             // number of the last error caught by `Error`
    int nr_err = 0;              // findings appended to the check report since mode 1
    bool repara_auto = true;     // automatic repair of the checks
    int nrz_tvan = 4;            // decimals of the VAT and markup contained in retail prices
    bool local_contare = true;   // false: the accumulating note writer writes nothing
    double old_contor = 0;       // the step the progress meter drew last
    bool verbose = true;         // differences of the value report in boxes (else the report)
    int fortez_sal = 0;          // 1 lets the payroll transfer write over a filled next month
    int xl_import_metoda = 2;    // 1 reads a sheet's used range at once, else cell by cell

    // The five configurable accounts of the simplified posting, by element 1 to 5.
    std::string& cont_alte(int n);
    const std::string& cont_alte(int n) const;

    // The error handler of the procedures: keeps the number in `ult_err`; without a run-wide
    // error command it shows the message ("eroare in proc"; in developer mode a question whose
    // Yes opens the debugger). The procedure then goes on with its next step.
    void Error(const base::Error& e, std::string_view method = {});
    // Convenience: hands a failed status to `Error`; true when it succeeded.
    bool check(const base::Status& s, std::string_view method = {});

    // A warning box with the common warning title.
    void err(const std::string& xtext);

    // The check report: 1 starts it (deletes the file, count 0), 2 appends `textu` unchanged and
    // counts one finding, 3 shows the file when this object counted a finding. Other modes do nothing.
    void err_text(int cefac, std::string_view textu = {});
    // Where the check report lives: "erori.txt" of the user's own temporary folder.
    static base::Result<std::filesystem::path> report_path();

    // Text folding without the removal option.
    std::string diacritice(std::string_view p_sir_in, bool p_sql = false) const;

    // Progress meter on the status bar: "|" x (step*160/max), a blank, the percentage, "%" and
    // the caption; drawn only when the step moved by more than 1 since the last drawing.
    void contor_bar(double step, double max, std::string_view text = {});

private:
    host_form* form_;
    std::array<std::string, 5> cont_alte_;
};

}  // namespace calcule
