/*
 * Holds the process-wide application object, error command and debugger hook; scopes that install
 * one of the first two put the earlier pointer back, so they must end in reverse order.
 */
#include "core/app.h"

#include "base/clock.h"
#include "core/fold.h"

namespace core {

application::application() : data(base::today()) {}
application::~application() = default;

void application::set_timer1(bool on) { timer1_on_ = on; }

std::string application::diacritice(std::string_view text, bool p_fara_sql, bool p_fara_nonprintable) const {
    return fold_bytes(text, FoldVariant::full, p_fara_sql, p_fara_nonprintable);
}

base::Status application::open_views_database(tables::Workspace&) { return {}; }

namespace {
application* current_app = nullptr;
const error_command* current_cmd = nullptr;
std::function<void()> debugger;
}  // namespace

application& goapp() {
    if (current_app) return *current_app;
    // Built at the first call without an installed object and shared by later ones, so changes
    // made to it last.
    static application fallback;
    return fallback;
}

application* set_goapp(application* a) {
    application* prev = current_app;
    current_app = a;
    return prev;
}

const error_command* installed_error_command() { return current_cmd && *current_cmd ? current_cmd : nullptr; }

// `prev_` takes the old command before the body replaces it with the address of this object's own
// `cmd_`.
on_error::on_error(error_command cmd) : cmd_(std::move(cmd)), prev_(current_cmd) { current_cmd = &cmd_; }
on_error::~on_error() { current_cmd = prev_; }

on_error quiet_errors() {
    return on_error([](const base::Error&) {});
}

void set_debugger_hook(std::function<void()> hook) { debugger = std::move(hook); }
void enter_debugger() {
    if (debugger) debugger();
}

}  // namespace core
