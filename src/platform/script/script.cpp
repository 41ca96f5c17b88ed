/*
 * Runs Lua text in a throwaway state that is capped in memory and instructions and sees globals
 * only through a proxy table. A run opens the state in Runner, lets load build the environment and
 * parse the text, executes the chunk with lua_pcall and ends with store_back, which copies the
 * writable names into the caller's Env. Global reads and writes pass through l_index and
 * l_newindex, which work on three registry tables: the caller's names, the chunk's own globals and
 * the library. The hook and l_newindex find their Runner through the state's extra space and leave
 * flags there that steer error_of.
 */
#include "platform/script/script.h"

#include <lua5.4/lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/round.h"

namespace platform::script {

using base::Error;
using base::Result;
using base::Status;

// The last call for a name decides: set after writable makes the name read-only again, and
// writable after set opens it.
void Env::set(const std::string& name, Value v) {
    values_[name] = std::move(v);
    writable_.erase(name);
}

void Env::writable(const std::string& name, Value initial) {
    values_[name] = std::move(initial);
    writable_.insert(name);
}

// Functions have a map of their own, so get does not find them. Under a name that is also a value,
// setup stores the function last and the chunk starts with that.
void Env::function(const std::string& name, Function fn) { functions_[name] = std::move(fn); }

Value Env::get(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? Value{} : it->second;
}

namespace {

// Base functions a chunk may call; everything else of the base library stays out.
const char* const safe_base[] = {"assert", "error",   "ipairs", "next",     "pairs",    "pcall",
                                 "select", "tonumber", "tostring", "type",  "xpcall",   "rawequal",
                                 "rawlen", "_VERSION"};

// Registry keys of the run's tables.
const char* const key_vals = "vdz.vals";
const char* const key_scratch = "vdz.scratch";
const char* const key_safe = "vdz.safe";

}  // namespace

// The state of one run: the Lua state with its limits and the caller's environment.
struct Runner {
    lua_State* L = nullptr;
    // Borrowed: setup hands Lua pointers into its function map, so the Env has to outlive the run.
    Env* env = nullptr;
    Limits limits;
    std::size_t used = 0;
    long counted = 0;
    bool exceeded = false;
    bool read_only = false;

    // Lua's allocator, which also keeps the count for the memory limit. Only growth is checked:
    // with 100 used and a limit of 120, growing a block from 10 to 30 gives exactly 120 and
    // passes, while 10 to 40 gives 130 and is refused with null.
    static void* alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
        auto* r = static_cast<Runner*>(ud);
        if (nsize == 0) {
            if (ptr) r->used -= osize;
            std::free(ptr);
            return nullptr;
        }
        // For a new block Lua passes a type tag in osize, not a size, so it must not be counted.
        size_t old = ptr ? osize : 0;
        if (nsize > old && r->used + (nsize - old) > r->limits.memory) return nullptr;
        void* p = std::realloc(ptr, nsize);
        // A failed realloc leaves the old block alive, so the count changes only on success.
        if (p) r->used = r->used - old + nsize;
        return p;
    }

    static Runner* of(lua_State* L) { return *static_cast<Runner**>(lua_getextraspace(L)); }

    // Fires every 1000 instructions, so the limit works in steps: with 10,000,000 allowed, a count
    // of 10,000,000 still passes and the error comes at 10,001,000. The script's own pcall can
    // catch that error, which is why the hook then fires at each instruction: code that goes on
    // after the catch fails again.
    static void hook(lua_State* L, lua_Debug*) {
        Runner* r = of(L);
        r->counted += 1000;
        if (r->exceeded || r->counted > r->limits.instructions) {
            r->exceeded = true;
            lua_sethook(L, hook, LUA_MASKCOUNT, 1);  // fails at every instruction from now on
            luaL_error(L, "the script ran past its instruction limit");
        }
    }

    explicit Runner(Env& e, const Limits& l) : env(&e), limits(l) {
        // alloc already runs inside this call and reads limits and used, so both are initialized
        // before it. A limit too small for the state itself leaves L null, which load reports as
        // err_memory.
        L = lua_newstate(alloc, this);
        if (!L) return;
        *static_cast<Runner**>(lua_getextraspace(L)) = this;
        lua_sethook(L, hook, LUA_MASKCOUNT, 1000);
    }
    // Closing frees the blocks through alloc, which still writes to used, so it has to happen
    // while the members are alive.
    ~Runner() {
        if (L) lua_close(L);
    }

    // Numbers go over as floats, so 3 reads "3.0" when the script turns it into text. Texts go
    // with their length, so zero bytes inside them survive.
    static void push(lua_State* L, const Value& v) {
        if (std::holds_alternative<bool>(v)) lua_pushboolean(L, std::get<bool>(v));
        else if (std::holds_alternative<double>(v)) lua_pushnumber(L, std::get<double>(v));
        else if (std::holds_alternative<std::string>(v)) {
            const auto& s = std::get<std::string>(v);
            lua_pushlstring(L, s.data(), s.size());
        } else lua_pushnil(L);
    }

    // The value at idx; false for a type that has no Value (a table, a function).
    static bool pull(lua_State* L, int idx, Value& out) {
        switch (lua_type(L, idx)) {
            case LUA_TNIL: out = std::monostate{}; return true;
            case LUA_TBOOLEAN: out = lua_toboolean(L, idx) != 0; return true;
            // Lua integers become doubles too, exact up to 2^53.
            case LUA_TNUMBER: out = static_cast<double>(lua_tonumber(L, idx)); return true;
            case LUA_TSTRING: {
                size_t n = 0;
                const char* s = lua_tolstring(L, idx, &n);
                out = std::string(s, n);
                return true;
            }
            default: return false;
        }
    }

    static int l_round(lua_State* L) {
        lua_Number x = luaL_checknumber(L, 1);
        lua_Integer n = luaL_optinteger(L, 2, 0);
        // Checked while still a lua_Integer, so the cast to int below cannot cut the number.
        if (n < 0 || n > 15) return luaL_error(L, "round: decimals must be 0 to 15");
        lua_pushnumber(L, base::round_to(x, static_cast<int>(n)));
        return 1;
    }

    // A caller's function: its upvalue is the Function it stands for.
    static int l_function(lua_State* L) {
        auto* fn = static_cast<Function*>(lua_touserdata(L, lua_upvalueindex(1)));
        // lua_error may leave by longjmp, which runs no destructors. The inner block therefore
        // ends the vector and the result first; only this flag and the message on the Lua stack
        // outlive it.
        bool failed = false;
        {
            std::vector<Value> args;
            int n = lua_gettop(L);
            bool bad_arg = false;
            for (int i = 1; i <= n && !bad_arg; ++i) {
                Value v;
                bad_arg = !pull(L, i, v);
                args.push_back(std::move(v));
            }
            if (bad_arg) {
                lua_pushstring(L, "a function of the host takes nil, logicals, numbers and texts only");
                failed = true;
            } else {
                try {
                    Result<Value> r = (*fn)(args);
                    lua_settop(L, 0);
                    if (r.ok()) {
                        push(L, r.value());
                    } else {
                        lua_pushlstring(L, r.error().message.data(), r.error().message.size());
                        failed = true;
                    }
                } catch (const std::exception& e) {
                    lua_pushstring(L, e.what());
                    failed = true;
                }
            }
        }
        if (failed) return lua_error(L);
        return 1;
    }

    static void get_registry(lua_State* L, const char* key) { lua_getfield(L, LUA_REGISTRYINDEX, key); }

    // The first table with a non-nil entry wins: the caller's names, then the chunk's own, then
    // the library. A chunk may thus define its own tostring, while a caller's name that holds nil
    // falls through. Each miss pops the nil and its table before the next try.
    static int l_index(lua_State* L) {  // (proxy, key)
        get_registry(L, key_vals);
        lua_pushvalue(L, 2);
        if (lua_rawget(L, -2) != LUA_TNIL) return 1;
        lua_pop(L, 2);
        get_registry(L, key_scratch);
        lua_pushvalue(L, 2);
        if (lua_rawget(L, -2) != LUA_TNIL) return 1;
        lua_pop(L, 2);
        get_registry(L, key_safe);
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        return 1;
    }

    // Reached by every global assignment, because the proxy itself stays empty and Lua calls
    // __newindex only for absent keys.
    static int l_newindex(lua_State* L) {  // (proxy, key, value)
        Runner* r = of(L);
        // lua_tostring would turn a number key into a string in place, so a key as in _ENV[1]
        // skips the name checks.
        if (lua_type(L, 2) == LUA_TSTRING) {
            const char* name = lua_tostring(L, 2);
            bool is_value = false, is_writable = false;
            {
                // The block destroys this string before luaL_error can jump past its destructor.
                std::string key(name);
                // Asks the Env's maps, not the Lua table: a name set to nil has no entry there,
                // yet still refuses assignment.
                is_value = r->env->values_.count(key) > 0 || r->env->functions_.count(key) > 0;
                is_writable = r->env->writable_.count(key) > 0;
            }
            // Tested first because a writable name is in values_ too and would otherwise be
            // refused below.
            if (is_writable) {
                get_registry(L, key_vals);
                lua_pushvalue(L, 2);
                lua_pushvalue(L, 3);
                lua_rawset(L, -3);
                return 0;
            }
            if (is_value) {
                r->read_only = true;
                return luaL_error(L, "'%s' is read-only", name);
            }
        }
        get_registry(L, key_scratch);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_rawset(L, -3);
        return 0;
    }

    static int setup(lua_State* L) {  // runs protected: allocation failures become errors
        Runner* r = of(L);
        luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
        lua_pop(L, 1);
        luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
        lua_pop(L, 1);
        luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
        lua_pushnil(L);
        lua_setfield(L, -2, "dump");  // also gone from the strings' own methods
        lua_pop(L, 1);

        lua_newtable(L);  // safe
        lua_pushglobaltable(L);
        for (const char* name : safe_base) {
            // The stack is now safe, globals, value, so index -3 in the next call is the safe
            // table.
            lua_getfield(L, -1, name);
            lua_setfield(L, -3, name);
        }
        lua_getfield(L, -1, LUA_MATHLIBNAME);
        lua_setfield(L, -3, LUA_MATHLIBNAME);
        lua_getfield(L, -1, LUA_STRLIBNAME);
        lua_setfield(L, -3, LUA_STRLIBNAME);
        for (const char* name : {"load", "loadfile", "dofile", "require", "collectgarbage", "print",
                                 "loadstring", "getmetatable", "setmetatable", "rawset", "rawget"}) {
            lua_pushnil(L);
            lua_setfield(L, -2, name);
        }
        lua_pop(L, 1);
        lua_pushcfunction(L, l_round);
        lua_setfield(L, -2, "round");
        lua_setfield(L, LUA_REGISTRYINDEX, key_safe);

        lua_newtable(L);  // the caller's values and functions
        for (const auto& [name, v] : r->env->values_) {
            push(L, v);
            lua_setfield(L, -2, name.c_str());
        }
        for (auto& [name, fn] : r->env->functions_) {
            // std::map does not move its elements, so this address holds as long as the entry
            // stays in the Env.
            lua_pushlightuserdata(L, &fn);
            lua_pushcclosure(L, l_function, 1);
            lua_setfield(L, -2, name.c_str());
        }
        lua_setfield(L, LUA_REGISTRYINDEX, key_vals);
        lua_newtable(L);
        lua_setfield(L, LUA_REGISTRYINDEX, key_scratch);

        lua_newtable(L);  // the chunk's _ENV: a proxy over the three tables
        lua_newtable(L);
        lua_pushcfunction(L, l_index);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, l_newindex);
        lua_setfield(L, -2, "__newindex");
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
        lua_setmetatable(L, -2);
        return 1;
    }

    // Takes the error value off the top of the stack. exceeded is tested first because the script
    // may have caught the limit error and then failed with another one. A value that is not a
    // string, as from error({}), gives the general text.
    Error error_of(int rc) {
        std::string msg;
        if (lua_type(L, -1) == LUA_TSTRING) msg = lua_tostring(L, -1);
        else msg = "the script failed";
        lua_pop(L, 1);
        if (exceeded) return Error{err_instructions, "the script ran past its instruction limit"};
        if (rc == LUA_ERRMEM) return Error{err_memory, "the script ran out of memory"};
        if (rc == LUA_ERRSYNTAX) return Error{err_syntax, msg};
        if (read_only) return Error{err_read_only, msg};
        return Error{err_runtime, msg};
    }

    // Leaves the chunk, with its environment set, on the stack.
    Status load(const std::string& text, const std::string& name) {
        if (!L) return Error{err_memory, "the script host could not start"};
        lua_pushcfunction(L, setup);
        int rc = lua_pcall(L, 0, 1, 0);
        if (rc != LUA_OK) return error_of(rc);
        // The "=" makes Lua show the name as it is in messages, without quoting the source.
        std::string chunk = "=" + name;
        rc = luaL_loadbufferx(L, text.data(), text.size(), chunk.c_str(), "t");
        if (rc != LUA_OK) {
            Error e = error_of(rc);
            // error_of took the message; this drops the proxy below it.
            lua_pop(L, 1);
            return e;
        }
        // The stack is proxy, chunk. A copy of the proxy becomes the first upvalue, and the
        // original is then removed so that only the chunk is left for lua_pcall.
        lua_pushvalue(L, -2);
        lua_setupvalue(L, -2, 1);  // _ENV
        lua_remove(L, -2);
        return {};
    }

    // Called only after the script has succeeded, so one that ends in an error stores nothing.
    // Names are checked and stored one by one in sorted order: if a holds a number and b a table,
    // a is already stored when the error for b returns.
    Status store_back() {
        get_registry(L, key_vals);
        for (const auto& name : env->writable_) {
            lua_getfield(L, -1, name.c_str());
            Value v;
            if (!pull(L, -1, v)) {
                std::string type = luaL_typename(L, -1);
                lua_pop(L, 2);
                return Error{err_runtime, "'" + name + "' holds a " + type + ", not a value"};
            }
            lua_pop(L, 1);
            env->values_[name] = std::move(v);
        }
        lua_pop(L, 1);
        return {};
    }
};

// Parses in a plain state without the limits, only to check the syntax, and keeps the text; load
// parses it again in each run's own state.
Result<Script> Script::compile(std::string text, std::string name) {
    lua_State* L = luaL_newstate();
    if (!L) return Error{err_memory, "the script host could not start"};
    std::string chunk = "=" + name;
    int rc = luaL_loadbufferx(L, text.data(), text.size(), chunk.c_str(), "t");
    // The message belongs to the state, so it is copied before lua_close.
    std::string msg = rc == LUA_OK ? std::string() : std::string(lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
    lua_close(L);
    if (rc != LUA_OK) return Error{rc == LUA_ERRMEM ? err_memory : err_syntax, msg};
    Script s;
    s.text_ = std::move(text);
    s.name_ = std::move(name);
    return s;
}

Status Script::run(Env& env, const Limits& limits) const {
    Runner r(env, limits);
    if (Status st = r.load(text_, name_); !st) return st;
    int rc = lua_pcall(r.L, 0, 0, 0);
    if (rc != LUA_OK) return r.error_of(rc);
    return r.store_back();
}

Result<Value> Script::call(const std::string& function, const std::vector<Value>& args, Env& env,
                           const Limits& limits) const {
    // One Runner serves the chunk and the call, so both draw on the same instruction and memory
    // budget.
    Runner r(env, limits);
    if (Status st = r.load(text_, name_); !st) return st.error();
    int rc = lua_pcall(r.L, 0, 0, 0);
    if (rc != LUA_OK) return r.error_of(rc);
    // Only the chunk's own globals are searched, so tostring or a function of the caller gives
    // err_no_function.
    Runner::get_registry(r.L, key_scratch);
    if (lua_getfield(r.L, -1, function.c_str()) != LUA_TFUNCTION)
        return Error{err_no_function, "the script defines no function " + function};
    if (!lua_checkstack(r.L, static_cast<int>(args.size()) + 2))
        return Error{err_memory, "too many arguments"};
    for (const auto& a : args) Runner::push(r.L, a);
    // Asking for exactly one result drops extra ones and fills in nil when there is none.
    rc = lua_pcall(r.L, static_cast<int>(args.size()), 1, 0);
    if (rc != LUA_OK) return r.error_of(rc);
    Value out;
    if (!Runner::pull(r.L, -1, out))
        return Error{err_runtime, function + " returned a " + std::string(luaL_typename(r.L, -1))};
    lua_pop(r.L, 2);
    if (Status st = r.store_back(); !st) return st.error();
    return out;
}

Result<std::vector<std::string>> Script::functions(const Limits& limits) const {
    // The chunk is really run, without any caller's names: top-level code that needs one finds nil
    // and may fail here.
    Env env;
    Runner r(env, limits);
    if (Status st = r.load(text_, name_); !st) return st.error();
    int rc = lua_pcall(r.L, 0, 0, 0);
    if (rc != LUA_OK) return r.error_of(rc);
    std::vector<std::string> names;
    Runner::get_registry(r.L, key_scratch);
    lua_pushnil(r.L);
    while (lua_next(r.L, -2) != 0) {
        // The key's type is checked before it is read as text, since lua_tostring would convert a
        // number key in place and confuse lua_next.
        if (lua_type(r.L, -2) == LUA_TSTRING && lua_type(r.L, -1) == LUA_TFUNCTION)
            names.emplace_back(lua_tostring(r.L, -2));
        // Drops the value but keeps the key, from which lua_next goes on.
        lua_pop(r.L, 1);
    }
    lua_pop(r.L, 1);
    std::sort(names.begin(), names.end());
    return names;
}

Status run(std::string_view text, Env& env, const Limits& limits) {
    auto s = Script::compile(std::string(text));
    if (!s) return s.error();
    return s->run(env, limits);
}

}  // namespace platform::script
