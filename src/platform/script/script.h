#pragma once
// A sandboxed host for stored Lua 5.4 scripts (the installation's procedures, payroll's
// customer formulas). A chunk sees only what its caller puts in its environment, the base
// functions without loading or file access, and the math and string libraries; no io, os,
// package, load, dofile, require or collectgarbage. Each run has an instruction and a memory
// limit. Errors are returned, never thrown.
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace platform::script {

// Error numbers of a failed compile or run.
inline constexpr int err_syntax = 1;
inline constexpr int err_runtime = 2;
inline constexpr int err_instructions = 3;  // the instruction limit was reached
inline constexpr int err_memory = 4;
inline constexpr int err_read_only = 5;     // an assignment to a value the caller gave to read
inline constexpr int err_no_function = 6;

// nil, a logical, a number or a text.
using Value = std::variant<std::monostate, bool, double, std::string>;

// A function the caller offers to the script; an error comes back to the script as a Lua error.
using Function = std::function<base::Result<Value>(const std::vector<Value>&)>;

// What a chunk sees besides the safe libraries: values to read, fields it may write (named by
// the caller, with their starting values) and functions. Other globals a chunk assigns are its
// own and vanish with the run.
class Env {
public:
    void set(const std::string& name, Value v);           // read-only for the script
    void writable(const std::string& name, Value initial = {});
    void function(const std::string& name, Function fn);

    // The value of a read or writable name after a run (nil when absent).
    Value get(const std::string& name) const;
    bool is_writable(const std::string& name) const { return writable_.count(name) > 0; }

private:
    friend struct Runner;
    std::map<std::string, Value> values_;
    std::set<std::string> writable_;
    std::map<std::string, Function> functions_;
};

struct Limits {
    long instructions = 10'000'000;
    std::size_t memory = 64 * 1024 * 1024;  // bytes
};

// A compiled chunk: its text was checked once; every run gets a fresh, isolated state.
class Script {
public:
    // Checks the text (text chunks only, never precompiled ones); a syntax error otherwise.
    static base::Result<Script> compile(std::string text, std::string name = "script");

    // Runs the chunk in `env`; writable fields the chunk changed are stored back into it.
    base::Status run(Env& env, const Limits& limits = {}) const;
    // Runs the chunk, then calls the global function `function` it defined with `args`; its
    // first result (nil when none).
    base::Result<Value> call(const std::string& function, const std::vector<Value>& args, Env& env,
                             const Limits& limits = {}) const;

    const std::string& text() const { return text_; }
    const std::string& name() const { return name_; }
    // Global functions the chunk defines when run in an empty environment (sorted).
    base::Result<std::vector<std::string>> functions(const Limits& limits = {}) const;

private:
    std::string text_, name_;
};

// Compiles and runs a text in one go.
base::Status run(std::string_view text, Env& env, const Limits& limits = {});

}  // namespace platform::script
