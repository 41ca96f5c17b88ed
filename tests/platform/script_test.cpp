/*
 * Runs small Lua chunks through the host's script interface and checks what passes between the two
 * sides. Values enter through an Env, where they are read-only unless declared writable, and
 * results are read back from the same Env after the run. Failures arrive as status codes, so the
 * tests tell apart syntax errors, runtime errors, refused assignments and exceeded limits. A chunk
 * can be run directly from its text, or compiled once and then run or called by function name with
 * a different Env each time.
 */
#include <gtest/gtest.h>

#include "platform/script/script.h"

using namespace platform::script;

namespace {

// A value of another type gives a number that no test expects, so the comparison fails with a
// message and no exception is thrown.
double num(const Value& v) { return std::holds_alternative<double>(v) ? std::get<double>(v) : -999999; }

}  // namespace

TEST(Script, ReadsValuesAndWritesNamedFields) {
    Env env;
    env.set("brut", 4500.0);
    env.set("nume", std::string("Pop Ion"));
    env.set("activ", true);
    // A writable name may start with a value or, like the next one, with none. Only names declared
    // this way can carry a result back to the caller.
    env.writable("net", 0.0);
    env.writable("eticheta");
    auto st = run(R"(
        local cas = round(brut * 0.25, 0)
        tmp = brut - cas              -- the chunk's own global, not the caller's
        net = round(tmp * 0.9, 2)
        if activ then eticheta = string.upper(nume) .. " " .. string.format("%.2f", net) end
    )", env);
    ASSERT_TRUE(st.ok()) << st.error().message;
    // 4500 * 0.25 = 1125 is taken off, leaving 3375, and 3375 * 0.9 = 3037.5.
    EXPECT_DOUBLE_EQ(num(env.get("net")), 3037.5);
    EXPECT_EQ(std::get<std::string>(env.get("eticheta")), "POP ION 3037.50");
    // Assigning an undeclared name is allowed, but it stays in the chunk's own globals and the Env
    // knows nothing of it.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(env.get("tmp")));
    EXPECT_DOUBLE_EQ(num(env.get("brut")), 4500.0);
}

TEST(Script, RoundIsHalfAwayFromZero) {
    // 2.675 and 1.005 are stored in binary slightly below their written value, so simple scaling
    // and rounding would give 2.67 and 1.00. Left out, the number of digits counts as 0.
    struct Case {
        const char* expr;
        double expected;
    } cases[] = {
        {"round(2.675, 2)", 2.68}, {"round(1.005, 2)", 1.01}, {"round(-2.5)", -3},
        {"round(2.5, 0)", 3}, {"round(1234.5678, 1)", 1234.6}, {"round(-0.125, 2)", -0.13},
    };
    for (const auto& c : cases) {
        Env env;
        env.writable("r");
        auto st = run(std::string("r = ") + c.expr, env);
        ASSERT_TRUE(st.ok()) << c.expr << ": " << st.error().message;
        EXPECT_DOUBLE_EQ(num(env.get("r")), c.expected) << c.expr;
    }
}

TEST(Script, SandboxKeepsOutLoadingFilesAndTheSystem) {
    // Each line is refused: the name is absent (calling nil) or the assignment is not allowed.
    const char* refused[] = {
        "io.open('/etc/passwd')",
        "os.execute('true')",
        "os.getenv('HOME')",
        "load('return 1')()",
        "loadstring('return 1')()",
        "dofile('/etc/passwd')",
        "loadfile('/etc/passwd')",
        "require('os')",
        "package.loadlib('x', 'y')",
        "collectgarbage('stop')",
        "string.dump(function() end)",
        "(''):dump()",
        "getmetatable('').__index.upper = nil",
        "setmetatable(_ENV, nil)",
        "rawset(_ENV, 'brut', 1)",
        "debug.getinfo(1)",
        "print('x')",
        "_G.os.exit()",
    };
    for (const char* line : refused) {
        Env env;
        // Gives the rawset line a real read-only value to aim at, so its refusal does not come
        // from a missing name.
        env.set("brut", 1.0);
        auto st = run(line, env);
        EXPECT_FALSE(st.ok()) << line;
        // The code also shows that each line compiled and was stopped while running; a typing
        // mistake in the table would come back as a syntax error.
        EXPECT_EQ(st.code(), err_runtime) << line << ": " << st.error().message;
    }
}

TEST(Script, ReadOnlyValuesRefuseAssignment) {
    Env env;
    env.set("brut", 100.0);
    auto st = run("brut = 5", env);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.code(), err_read_only);
    EXPECT_NE(st.error().message.find("'brut' is read-only"), std::string::npos) << st.error().message;
    EXPECT_DOUBLE_EQ(num(env.get("brut")), 100.0);
}

TEST(Script, LimitsStopLoopsAndHoarding) {
    struct Case {
        // The pcall case matters most: the limit is hit inside a protected call, and if the script
        // could catch that and carry on, its outer loop would never end.
        const char* text;
        int code;
    } cases[] = {
        {"while true do end", err_instructions},
        {"local i = 0 repeat i = i + 1 until false", err_instructions},
        {"while true do pcall(function() while true do end end) end", err_instructions},
        {"local function f() return f() end f()", err_instructions},  // a tail call loops
        {"local t = {} for i = 1, 1e9 do t[i] = string.rep('x', 100) .. i end", err_memory},
        {"local s = string.rep('x', 1 << 30)", err_memory},
        {"x = = 1", err_syntax},
        {"error('stopped here')", err_runtime},
        {"local r = round(1, -2)", err_runtime},
        {"local t = nil; t.x = 1", err_runtime},
    };
    Limits limits;
    // Low enough to end the endless loops quickly, yet high enough for the table filler to reach
    // the 8 MiB first: at over 100 bytes a string that takes fewer than 84,000 rounds. The 1 GiB
    // string asks for everything in a single call, so counting instructions alone would not stop
    // it.
    limits.instructions = 2'000'000;
    limits.memory = 8 * 1024 * 1024;
    for (const auto& c : cases) {
        Env env;
        auto st = run(c.text, env, limits);
        ASSERT_FALSE(st.ok()) << c.text;
        EXPECT_EQ(st.code(), c.code) << c.text << ": " << st.error().message;
    }
}

TEST(Script, PrecompiledChunksAreRefused) {
    // Escape followed by "Lua" is the signature that opens precompiled Lua code. The zeros are
    // added as a counted string, since a literal would end at the first one.
    std::string binary = "\x1bLua\x54";
    binary += std::string(40, '\0');
    auto s = Script::compile(binary);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.code(), err_syntax);
}

TEST(Script, ProceduresAreCalledByNameWithHostFunctions) {
    auto s = Script::compile(R"(
        function spor(salariu, ani)
            if ani >= 15 then return round(salariu * 0.1, 0) end
            return tarif('spor_min')
        end
        function zi() return 'luni' end
        local function ascunsa() end
    )", "proceduri");
    ASSERT_TRUE(s.ok()) << s.error().message;
    Env env;
    // An Error returned by a host function becomes an error of the running script and keeps its
    // text, which the call to f below looks for.
    env.function("tarif", [](const std::vector<Value>& args) -> base::Result<Value> {
        if (args.size() == 1 && std::get<std::string>(args[0]) == "spor_min") return Value{50.0};
        return base::Error{1, "no such rate"};
    });
    auto a = s->call("spor", {Value{4321.0}, Value{20.0}}, env);
    ASSERT_TRUE(a.ok()) << a.error().message;
    // 20 years take the first branch, where 432.1 rounds to 432. The call with 3 years falls
    // through to the host's rate of 50.
    EXPECT_DOUBLE_EQ(num(*a), 432);
    auto b = s->call("spor", {Value{4321.0}, Value{3.0}}, env);
    ASSERT_TRUE(b.ok()) << b.error().message;
    EXPECT_DOUBLE_EQ(num(*b), 50);

    auto missing = s->call("absenta", {}, env);
    EXPECT_EQ(missing.code(), err_no_function);
    auto names = s->functions();
    ASSERT_TRUE(names.ok());
    // Only global functions are listed; the local one cannot be reached from outside the chunk.
    EXPECT_EQ(*names, (std::vector<std::string>{"spor", "zi"}));

    auto failing = Script::compile("function f() return tarif('x') end");
    ASSERT_TRUE(failing.ok());
    auto f = failing->call("f", {}, env);
    ASSERT_FALSE(f.ok());
    EXPECT_NE(f.error().message.find("no such rate"), std::string::npos) << f.error().message;
}

TEST(Script, RunsAreIsolated) {
    // Spoils the string library and counts in a global. If state were kept between runs, the
    // second one would find count at 1 and return 2.
    auto s = Script::compile("string.upper = nil; count = (count or 0) + 1; n = count");
    ASSERT_TRUE(s.ok());
    for (int i = 0; i < 2; ++i) {
        Env env;
        env.writable("n");
        ASSERT_TRUE(s->run(env).ok());
        EXPECT_DOUBLE_EQ(num(env.get("n")), 1) << "nothing survives from one run to the next";
    }
    Env env;
    env.writable("u");
    ASSERT_TRUE(run("u = string.upper('a')", env).ok());
    EXPECT_EQ(std::get<std::string>(env.get("u")), "A");
}
