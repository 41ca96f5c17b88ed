#include "forms/qt/lst1rap.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <QDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/text.h"
#include "core/constants.h"
#include "core/findfile.h"
#include "core/tempdir.h"
#include "platform/qt/mptifflistener.h"
#include "platform/qt/report_qt.h"
#include "platform/report.h"
#include "platform/ui.h"
#include "tables/errors.h"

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

// The layout editor: the customer's copy when there is one, else the standard layout; saving
// writes the customer's copy under reports/personalizate/ (the standard one stays as shipped),
// which every later run reads first. A text the report writer cannot read is not saved.
base::Status edit_layout(const report_target& t, const fs::path& shown) {
    std::string text;
    {
        std::ifstream in(shown, std::ios::binary);
        if (!in) return base::make_error(tables::err::file_not_found, "nu pot citi " + shown.string());
        std::ostringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    const fs::path target = customer_dir(t.root) / shown.filename();
    QDialog dlg(t.parent);
    dlg.setObjectName(QStringLiteral("layout_editor"));
    dlg.setWindowTitle(QString::fromStdString(shown.filename().string()));
    dlg.resize(720, 520);
    auto* lay = new QVBoxLayout(&dlg);
    auto* edit = new QPlainTextEdit(&dlg);
    edit->setObjectName(QStringLiteral("layout_text"));
    edit->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    lay->addWidget(edit);
    auto* row = new QHBoxLayout;
    auto* save = new QPushButton(QStringLiteral("Salveaza"), &dlg);
    save->setObjectName(QStringLiteral("save_layout"));
    auto* cancel = new QPushButton(QStringLiteral("Renunta"), &dlg);
    cancel->setObjectName(QStringLiteral("cancel_layout"));
    row->addStretch();
    row->addWidget(save);
    row->addWidget(cancel);
    lay->addLayout(row);
    base::Status result;
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, &dlg, [&] {
        const QByteArray bytes = edit->toPlainText().toUtf8();
        const std::string_view now(bytes.constData(), static_cast<size_t>(bytes.size()));
        if (auto parsed = rep::parse_layout(now, target); !parsed) {
            platform::ui().message(parsed.error().message, platform::Icon::Warning, platform::Buttons::Ok,
                                   std::string(core::atentie));
            return;
        }
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        const fs::path temp = target.string() + ".new";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out.write(now.data(), static_cast<std::streamsize>(now.size()));
            if (!out.flush()) {
                result = base::make_error(tables::err::io_error, "nu pot scrie " + target.string());
                dlg.reject();
                return;
            }
        }
        fs::rename(temp, target, ec);
        if (ec) result = base::make_error(tables::err::io_error, "nu pot scrie " + target.string());
        dlg.accept();
    });
    dlg.exec();
    return result;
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

    if (mode == 3) return edit_layout(t, found->file);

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
