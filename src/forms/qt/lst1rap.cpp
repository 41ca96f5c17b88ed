#include "forms/qt/lst1rap.h"

#include <system_error>

#include "base/text.h"
#include "core/constants.h"
#include "core/findfile.h"
#include "core/tempdir.h"
#include "platform/qt/mptifflistener.h"
#include "platform/qt/report_qt.h"
#include "platform/report.h"
#include "platform/ui.h"

namespace forms {
namespace {

namespace fs = std::filesystem;
namespace rep = platform::report;

std::string trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

// The file of `dir` named `file` in any case; a name with a folder in it matches nothing.
std::optional<fs::path> find_nocase(const fs::path& dir, const std::string& file) {
    auto p = core::find_nocase(dir, file);
    std::error_code ec;
    if (p && fs::is_regular_file(*p, ec)) return p;
    return std::nullopt;
}

fs::path standard_dir(const fs::path& root) { return root / "reports"; }
fs::path customer_dir(const fs::path& root) { return root / "reports" / "personalizate"; }

base::Result<rep::Document> render(const report_target& t, const fs::path& file, const rep::RunOptions& opt,
                                   rep::TextMetrics& metrics) {
    auto layout = rep::load_layout(file);
    if (!layout) return layout.error();
    return rep::run(*layout, t.ws, opt, metrics);
}

void warn(const std::string& text) {
    platform::ui().message(text, platform::Icon::Warning, platform::Buttons::Ok, std::string(core::atentie));
}

}  // namespace

std::optional<found_layout> find_layout(const fs::path& root, std::string_view name_in, bool standard_only) {
    std::string name = trim(name_in);
    if (name.empty()) return std::nullopt;
    const std::string rap = name + std::string(report_ext), lbl = name + std::string(label_ext);
    if (!standard_only)
        if (auto p = find_nocase(customer_dir(root), rap)) return found_layout{*p, false};
    if (auto p = find_nocase(standard_dir(root), rap)) return found_layout{*p, false};
    if (!standard_only)
        if (auto p = find_nocase(customer_dir(root), lbl)) return found_layout{*p, true};
    if (auto p = find_nocase(standard_dir(root), lbl)) return found_layout{*p, true};
    return std::nullopt;
}

base::Status lst1rap(const report_target& t, int mode, std::string_view name_in, std::string_view clauses) {
    const std::string name = trim(name_in);
    if (name.empty()) {
        warn("nu s-a precizat raportul");
        return {};
    }
    auto found = find_layout(t.root, name);
    if (!found) {
        warn("raportul " + (standard_dir(t.root) / "").string() + name + " nu exista");
        return {};
    }
    if (mode < 1 || mode > 4) return {};

    if (mode == 3) {
        // the layout's text opens for editing: the standard one, never the customer's
        if (auto std_layout = find_layout(t.root, name, true)) platform::ui().show_text_file(std_layout->file);
        return {};
    }

    auto opt = rep::parse_clauses(clauses);
    if (mode == 4) {
        auto fail = [&](const base::Error& e) {
            platform::ui().message(e.message, platform::Icon::None, platform::Buttons::Ok, {});
        };
        if (!opt) {
            fail(opt.error());
        } else if (auto file = core::new_temp_file("listatemp", ".TIF"); !file) {
            fail(file.error());
        } else {
            rep::mptifflistener listener;
            listener.targetfilename = file->string();
            listener.QuietMode = true;
            rep::QtMetrics metrics;
            auto doc = render(t, found->file, *opt, metrics);
            base::Status s = doc ? rep::run_into(*doc, listener, *opt) : base::Status(doc.error());
            if (s) {
                warn("s-a generat si fisierul " + file->string());
            } else {
                std::error_code ec;
                fs::remove(*file, ec);  // nothing usable was written
                fail(s.error());
            }
        }
        if (t.refresh) t.refresh();
        return {};
    }

    if (!opt) return opt.error();
    rep::QtMetrics metrics;
    auto doc = render(t, found->file, *opt, metrics);
    if (!doc) return doc.error();
    return mode == 1 ? rep::print_with_prompt(*doc, t.parent) : rep::preview(*doc, t.parent);
}

}  // namespace forms
