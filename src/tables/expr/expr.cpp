// The compiled expression, its evaluation, and the registry of functions of higher layers.
#include "tables/expr/expr.h"

#include <map>
#include <mutex>

#include "base/text.h"
#include "tables/expr/expr_node.h"

namespace tables {

namespace exprd {

// One registered name: expressions compiled against it see later registrations of the name.
struct RegisteredSlot {
    // Guards fn alone. register_function may replace fn on one thread while an evaluation on
    // another reads it through get().
    std::mutex mutex;
    std::shared_ptr<const Registered> fn;
    std::shared_ptr<const Registered> get() {
        // The caller gets its own shared_ptr, so a function already running stays alive when a new
        // registration replaces it meanwhile.
        std::lock_guard lock(mutex);
        return fn;
    }
};

namespace {

struct Registry {
    std::mutex mutex;
    // Keys are upper-cased names. The transparent comparator lets find_registered search by
    // string_view without building a string.
    std::map<std::string, std::shared_ptr<RegisteredSlot>, std::less<>> slots;
};

Registry& registry() {
    // Built on first use, so a registration made during static initialisation of another source
    // file still finds a constructed registry.
    static Registry r;
    return r;
}

const Value* call(const Node& n, State& st, Value& out, const Registered& r) {
    int argc = static_cast<int>(n.kids.size());
    // The count is checked at every call and not just at compile time, because a later
    // registration may have changed the limits under an already compiled node.
    if (argc < r.min_args || argc > r.max_args || !r.fn) return bad_argument(st);
    std::vector<Value> args;
    args.reserve(n.kids.size());
    for (const auto& kid : n.kids) {
        Value s;
        const Value* v = ev(*kid, st, s);
        if (!v) return nullptr;
        // A value in the local scratch is moved. One that lives elsewhere is not ours to empty, so
        // it is copied.
        args.push_back(v == &s ? std::move(s) : *v);
    }
    // No registry or slot lock is held here, so the function may itself compile or evaluate
    // expressions, or register others.
    auto result = r.fn(st.ctx, std::span<const Value>(args));
    if (!result) {
        st.error = result.error();
        return nullptr;
    }
    out = std::move(*result);
    return &out;
}

}  // namespace

std::shared_ptr<RegisteredSlot> find_registered(std::string_view upper_name) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto it = reg.slots.find(upper_name);
    return it == reg.slots.end() ? nullptr : it->second;
}

std::shared_ptr<const Registered> registered_function(RegisteredSlot& slot) { return slot.get(); }

const Value* call_registered(const Node& n, State& st, Value& out) {
    auto fn = n.reg->get();
    if (!fn) return bad_argument(st);
    return call(n, st, out, *fn);
}

// Searches the registry again at each evaluation and does not store the slot in the node, which is
// shared and const.
const Value* call_unresolved(const Node& n, State& st, Value& out) {
    auto slot = find_registered(n.name);
    auto fn = slot ? slot->get() : nullptr;
    if (!fn) return fail(st, err::file_not_found, "Function '" + n.name + "' is not found.");
    return call(n, st, out, *fn);
}

}  // namespace exprd

void register_function(std::string name, int min_args, int max_args, Function fn) {
    auto entry = std::make_shared<exprd::Registered>();
    entry->min_args = min_args;
    entry->max_args = max_args;
    entry->fn = std::move(fn);
    auto& reg = exprd::registry();
    std::shared_ptr<exprd::RegisteredSlot> slot;
    {
        // This lock covers only finding or creating the slot. It is released before the slot's own
        // lock is taken, so the two are not held together.
        std::lock_guard lock(reg.mutex);
        auto& s = reg.slots[base::ascii_upper(name)];
        // An existing slot is kept and only its content replaced, since compiled nodes hold the
        // slot itself and would miss a new one.
        if (!s) s = std::make_shared<exprd::RegisteredSlot>();
        slot = s;
    }
    std::lock_guard lock(slot->mutex);
    slot->fn = std::move(entry);
}

struct Expr::Impl {
    std::string text;
    std::unique_ptr<exprd::Node> root;  // null for a blank expression
    // Number of field references parse counted; each Expr sizes its own slots_ by it.
    int slots = 0;
};

Expr::Expr() = default;
Expr::~Expr() = default;
Expr::Expr(Expr&&) noexcept = default;
Expr& Expr::operator=(Expr&&) noexcept = default;
Expr::Expr(const Expr&) = default;
Expr& Expr::operator=(const Expr&) = default;

Result<Expr> Expr::compile(std::string_view text) {
    int slots = 0;
    auto root = exprd::parse(text, slots);
    if (!root) return root.error();
    auto impl = std::make_shared<Impl>();
    impl->text = std::string(text);
    impl->root = std::move(*root);
    impl->slots = slots;
    Expr e;
    e.slots_.resize(static_cast<size_t>(slots));
    e.impl_ = std::move(impl);
    return e;
}

Result<Value> Expr::eval(EvalContext& ctx) const {
    if (!impl_ || !impl_->root) return Value();
    // The field cache is handed over as a bare pointer, so slots_ must keep the size compile gave
    // it.
    exprd::State st{ctx, ctx.settings(), slots_.data(), {}};
    Value scratch;
    // The result may lie in scratch or in storage owned elsewhere, so it is copied out before this
    // call ends.
    const Value* v = exprd::ev(*impl_->root, st, scratch);
    if (!v) return std::move(st.error);
    if (v == &scratch) return scratch;
    return *v;
}

Result<bool> Expr::test(EvalContext& ctx) const {
    if (!impl_ || !impl_->root) return true;
    exprd::State st{ctx, ctx.settings(), slots_.data(), {}};
    Value scratch;
    const Value* v = exprd::ev(*impl_->root, st, scratch);
    if (!v) return std::move(st.error);
    return v->kind() == Kind::Logical && !v->is_null() && v->as_bool();
}

const std::string& Expr::text() const {
    // Gives default-constructed and moved-from expressions something that outlives the call to
    // refer to.
    static const std::string empty;
    return impl_ ? impl_->text : empty;
}

bool Expr::empty() const { return !impl_ || !impl_->root; }

Result<Value> evaluate(std::string_view text, EvalContext& ctx) {
    auto e = Expr::compile(text);
    if (!e) return e.error();
    return e->eval(ctx);
}

}  // namespace tables
