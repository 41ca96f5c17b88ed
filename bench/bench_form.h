#pragma once
// The form the procedure benchmarks run in: its own workspace and data layer, saves that
// always succeed, errors ignored.
#include <source_location>
#include <string>
#include <string_view>

#include "base/result.h"
#include "calcule/host_form.h"
#include "core/comune.h"
#include "tables/workspace.h"

namespace bench {

class bench_form : public calcule::host_form {
public:
    tables::Workspace& workspace() override { return ws; }
    int workspace_number() const override { return 1; }
    std::string caption() const override { return "bench"; }
    core::comune& data_layer() override { return comune1; }
    base::Result<bool> updaterows() override { return true; }
    void Error(const base::Error&, std::string_view, bool, std::source_location) override {}
    tables::Workspace ws;
    core::comune comune1{&ws};
};

}  // namespace bench
