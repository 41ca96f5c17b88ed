// Table: the structural compound index (.cdx). Its tags open with the table; creating, replacing,
// deleting and rebuilding them need exclusive use, so that every other opening of the table
// knows the same tags and keeps them up to date.
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "base/text.h"
#include "tables/cdx/cdx_format.h"
#include "tables/dbf/table_impl.h"

namespace tables {

namespace fs = std::filesystem;

namespace {

// The index file of a table: the one beside it whatever its case, else named like the table
// with an extension in the case of the table's own.
fs::path index_path(const fs::path& dbf) {
    const char* lower = index_extension(dbf);
    fs::path found = companion_file(dbf, lower);
    std::error_code ec;
    if (fs::exists(found, ec)) return found;
    std::string ext = dbf.extension().string();
    bool up = !ext.empty() && std::all_of(ext.begin() + 1, ext.end(), [](char c) { return !std::islower(static_cast<unsigned char>(c)); });
    fs::path p = dbf;
    p.replace_extension(up ? base::ascii_upper(lower) : std::string(lower));
    return p;
}

Error exclusive_needed(const fs::path& p) {
    return base::make_error(err::exclusive_required,
                            "the table must be opened exclusively to change its index tags: " + p.string());
}

}  // namespace

// The kind of a key that cannot be computed here: a key naming a long field name of a database
// container stands for the field whose name is its first ten characters.
static std::optional<Kind> kind_by_name(const Table::Impl& m, std::string_view text) {
    int f = m.sole_field(text);
    if (f < 0) {
        std::string_view s = text;
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        if (s.size() > 10) f = m.sole_field(s.substr(0, 10));
    }
    if (f < 0) return std::nullopt;
    return m.hdr.fields[static_cast<size_t>(f)].kind();
}

Status Table::Impl::open_structural_index() {
    fs::path p = index_path(path);
    CdxOptions o;
    o.read_only = read_only;
    o.exclusive = exclusive;
    auto f = CdxFile::open(p, o);
    if (!f) {
        if (f.code() == err::file_not_found) {
            Error e = base::make_error(err::structural_index_missing, "structural index file is missing: " + p.string());
            // A read-only table cannot drop the header's claim to its index: it does not open
            // (unless it is opened to be read as far as it goes).
            if (read_only && validated) return e;
            index_status = e;
            return {};
        }
        if (f.code() == err::index_corrupt || f.code() == err::index_tag_corrupt) {
            index_status = base::make_error(err::index_corrupt, "index does not match the table: " + f.error().message);
            return {};
        }
        return f.error();
    }
    cdx = std::move(*f);
    if (!read_only && cdx->read_only()) {
        read_only = true;
        read_only_reason = "its structural index file is read-only";
    }
    if (auto s = load_disk_tags(); !s) {
        tags.clear();
        cdx.reset();
        index_status = base::make_error(err::index_corrupt, "index does not match the table: " + s.error().message);
        return {};
    }
    // A writer that stopped midway left the tags in doubt: rebuilt here, or (read-only, or keys
    // not computed here) the table opens without them and the index is reported damaged.
    if (auto s = repair_stale_index(); !s) {
        tags.clear();
        cdx.reset();
        index_status = s.code() == err::index_tag_corrupt
                           ? s.error()
                           : base::make_error(err::index_tag_corrupt, "index file damaged: " + s.error().message);
    }
    return {};
}

Status Table::Impl::repair_stale_index() {
    auto st = cdx->stale();
    if (!st) return st.error();
    if (!*st) return {};
    auto stale = [&](const std::string& why) {
        return base::make_error(err::index_tag_corrupt,
                                "index file " + cdx->path().string() + " was left stale by a writer that stopped" + why);
    };
    if (read_only) return stale("");
    for (const Tag& t : tags)
        if (!t.key_error.ok()) return stale(": the key of tag " + t.index->info().name + " cannot be computed here");
    if (exclusive) return rebuild_disk_tags();
    // Shared use: every tag rebuilt in place under the header lock, so that other users keep
    // their handle on the file; one that repaired it meanwhile leaves nothing to do.
    if (auto s = lock_header(); !s) return s;
    Status out = [&]() -> Status {
        auto again = cdx->stale();
        if (!again) return again.error();
        if (!*again) return {};
        if (auto s = refresh_count(); !s) return s;
        std::vector<CdxKeys> keys;
        for (const Tag& t : tags) {
            CdxTagDef d;
            d.info = t.index->info();
            d.nullable = t.nullable;
            keys.emplace_back(d);
            keys.back().reserve(hdr.row_count);
        }
        Keys k;
        for (uint32_t r = 1; r <= hdr.row_count; ++r) {
            const unsigned char* img = nullptr;
            if (auto s = peek(r, img); !s) return s;
            if (auto s = keys_on(img, r, k); !s) return s;
            for (size_t t = 0; t < tags.size(); ++t)
                if (k[t]) keys[t].add(*k[t], r);
        }
        return cdx->repair([&]() -> Status {
            for (size_t t = 0; t < tags.size(); ++t)
                if (auto s = cdx->rebuild_tag(tags[t].index->info().name, std::move(keys[t])); !s) return s;
            return {};
        });
    }();
    unlock_header();
    cursor_synced = false;
    return out;
}

Status Table::Impl::load_disk_tags() {
    auto defs = cdx->tags();
    if (!defs) return defs.error();
    std::vector<Tag> out;
    for (const CdxTagDef& d : *defs) {
        Tag t;
        t.on_disk = true;
        t.nullable = d.nullable;
        // The file does not tell a key's type: the key's value on a blank row does.
        std::optional<Kind> kind;
        auto key = Expr::compile(d.info.key_text);
        if (!key) {
            t.key_error = key.error();
        } else {
            t.key = std::move(*key);
            Result<Value> v = Value();
            {
                ImageScope scope(*this, blank.data(), hdr.row_count + 1);
                v = t.key.eval(*this);
            }
            if (!v) {
                t.key_error = v.error();
            } else {
                Kind k = v->kind();
                int f = sole_field(d.info.key_text);
                if (k == Kind::Null) k = f >= 0 ? hdr.fields[static_cast<size_t>(f)].kind() : Kind::Text;
                kind = k;
            }
        }
        if (!t.key_error.ok()) kind = kind_by_name(*this, d.info.key_text);
        if (t.key_error.ok() && d.info.for_text.find_first_not_of(' ') != std::string::npos) {
            auto c = Expr::compile(d.info.for_text);
            if (!c)
                t.key_error = c.error();
            else
                t.cond = std::move(*c);
        }
        auto ix = cdx->open_tag(d.info.name, kind);
        if (!ix) return ix.error();
        t.index = std::move(*ix);
        prepare_tag(t);
        out.push_back(std::move(t));
    }
    tags = std::move(out);
    order = -1;
    cursor.reset();
    cursor_synced = false;
    return {};
}

Status Table::Impl::set_structural_flag(bool on) {
    uint8_t flags = on ? (hdr.flags | dbf::kFlagStructuralIndex) : (hdr.flags & ~dbf::kFlagStructuralIndex);
    if (flags == hdr.flags) return {};
    if (auto s = write_file(&flags, 1, 28); !s) return s;
    hdr.flags = flags;
    return {};
}

Status Table::Impl::add_disk_tag(TagInfo info) {
    if (auto s = refuse_write(); !s) return s;
    if (auto s = refuse_in_transaction("creating an index tag"); !s) return s;
    if (!exclusive) return exclusive_needed(path);
    if (auto s = ensure_indexed(); !s) return s;
    auto ex = compile_tag(info);
    if (!ex) return ex.error();
    if (info.for_text.find_first_not_of(' ') == std::string::npos) info.for_text.clear();
    Expr& cond = ex->cond;
    Expr& key = ex->key;
    // The key's type and width from its value on the current row (a blank row at end of file);
    // a key that is one field alone takes that field's width, its null mark, and integer fields
    // their 4-byte keys.
    auto probe = key.eval(*this);
    if (!probe) return probe.error();
    int f = sole_field(info.key_text);
    const FieldDef* fd = f >= 0 ? &hdr.fields[static_cast<size_t>(f)] : nullptr;
    Kind kind = probe->kind();
    if (kind == Kind::Null) kind = fd ? fd->kind() : Kind::Text;
    int width = 0;
    switch (kind) {
        case Kind::Text: case Kind::Blob:
            width = info.key_width > 0 ? info.key_width : fd ? fd->width : static_cast<int>(probe->as_text().size());
            break;
        case Kind::Logical: width = 1; break;
        case Kind::Number: width = fd && fd->type == 'I' ? 4 : 8; break;
        default: width = 8;
    }
    CdxTagDef def;
    def.nullable = fd && fd->nullable;
    if (def.nullable) ++width;
    if (width < (def.nullable ? 2 : 1))
        return base::make_error(err::key_too_long, "the index key of tag " + info.name + " has no length");
    if (width > cdx::kMaxKeyLength)
        return base::make_error(err::key_too_long, fmt::format("index key exceeds the maximum length ({} bytes)", width));
    info.key_kind = kind;
    info.key_width = width;
    def.info = info;

    CdxKeys keys(def);
    keys.reserve(hdr.row_count);
    // A character field alone: its stored bytes are the key.
    const bool raw = fd && fd->type == 'C' && !def.nullable && width == fd->width && kind == Kind::Text;
    for (uint32_t r = 1; r <= hdr.row_count; ++r) {
        const unsigned char* img = nullptr;
        if (auto s = peek(r, img); !s) return s;
        if (raw && cond.empty()) {
            keys.add(std::string_view(reinterpret_cast<const char*>(img + fd->offset), static_cast<size_t>(width)), r);
            continue;
        }
        ImageScope scope(*this, img, r);
        if (!cond.empty()) {
            auto c = cond.test(*this);
            if (!c) return c.error();
            if (!*c) continue;
        }
        auto v = key.eval(*this);
        if (!v) return v.error();
        keys.add(cdx_make_key(def, *v), r);
    }

    bool created = false;
    if (!cdx) {
        // The table's first tag (or the first after its index file went missing or was damaged):
        // a new structural index file.
        fs::path p = index_path(path);
        std::error_code ec;
        fs::remove(p, ec);
        CdxOptions o;
        o.exclusive = true;
        auto c = CdxFile::create(p, o);
        if (!c) return c.error();
        cdx = std::move(*c);
        created = true;
    }
    if (auto s = cdx->add_tag(def, std::move(keys)); !s) {
        if (created) {
            fs::path p = cdx->path();
            cdx.reset();
            std::error_code ec;
            fs::remove(p, ec);
        }
        return s;
    }
    auto ix = cdx->open_tag(def.info.name, kind);
    if (!ix) return ix.error();
    if (created) {
        if (auto s = set_structural_flag(true); !s) return s;
        index_status = {};
    }
    // A tag of the same name is replaced; the new one comes last, as in the file.
    std::erase_if(tags, [&](const Tag& t) { return t.index->info().name == def.info.name; });
    Tag t;
    t.index = std::move(*ix);
    t.key = std::move(key);
    t.cond = std::move(cond);
    t.on_disk = true;
    t.nullable = def.nullable;
    prepare_tag(t);
    tags.push_back(std::move(t));
    order = static_cast<int>(tags.size()) - 1;
    cursor = tags.back().index->cursor();
    cursor_synced = false;
    return {};
}

Status Table::Impl::delete_disk_tag(size_t i) {
    if (auto s = refuse_write(); !s) return s;
    if (auto s = refuse_in_transaction("deleting an index tag"); !s) return s;
    if (!exclusive) return exclusive_needed(path);
    if (auto s = cdx->delete_tag(tags[i].index->info().name); !s) return s;
    int cur = order;
    tags.erase(tags.begin() + static_cast<long>(i));
    if (cur == static_cast<int>(i)) {
        order = -1;
        cursor.reset();
    } else if (cur > static_cast<int>(i)) {
        order = cur - 1;
    }
    cursor_synced = false;
    if (!tags.empty()) return {};
    // No tag left: the index file goes, and the header no longer claims one.
    fs::path p = cdx->path();
    cdx.reset();
    std::error_code ec;
    fs::remove(p, ec);
    return set_structural_flag(false);
}

Status Table::Impl::rebuild_disk_tags() {
    if (auto s = refuse_write(); !s) return s;
    if (auto s = refuse_in_transaction("rebuilding the index"); !s) return s;
    if (!exclusive) return exclusive_needed(path);
    for (const Tag& t : tags)
        if (!t.key_error.ok()) return t.key_error;
    std::vector<CdxTagDef> defs;
    std::vector<CdxKeys> keys;
    for (const Tag& t : tags) {
        CdxTagDef d;
        d.info = t.index->info();
        d.nullable = t.nullable;
        defs.push_back(d);
        keys.emplace_back(d);
        keys.back().reserve(hdr.row_count);
    }
    Keys k;
    for (uint32_t r = 1; r <= hdr.row_count; ++r) {
        const unsigned char* img = nullptr;
        if (auto s = peek(r, img); !s) return s;
        if (auto s = keys_on(img, r, k); !s) return s;
        for (size_t t = 0; t < tags.size(); ++t)
            if (k[t]) keys[t].add(*k[t], r);
    }
    // A new file written beside the old one and put in its place: the pages the old one no
    // longer used are given back.
    fs::path p = cdx->path();
    fs::path tmp = p;
    tmp += fmt::format(".~{}", getpid());
    std::error_code ec;
    fs::remove(tmp, ec);
    {
        CdxOptions o;
        o.exclusive = true;
        auto c = CdxFile::create(tmp, o);
        if (!c) return c.error();
        for (size_t t = 0; t < defs.size(); ++t) {
            if (auto s = (*c)->add_tag(defs[t], std::move(keys[t])); !s) {
                c->reset();
                fs::remove(tmp, ec);
                return s;
            }
        }
        if (auto s = (*c)->flush(); !s) {
            c->reset();
            fs::remove(tmp, ec);
            return s;
        }
    }
    cdx.reset();
    if (std::rename(tmp.c_str(), p.c_str()) != 0) {
        int e = errno;
        fs::remove(tmp, ec);
        (void)open_structural_index();
        return io_error("cannot replace", p, e);
    }
    CdxOptions o;
    o.exclusive = true;
    auto c = CdxFile::open(p, o);
    if (!c) return c.error();
    cdx = std::move(*c);
    for (Tag& t : tags) {
        auto ix = cdx->open_tag(t.index->info().name, t.index->info().key_kind);
        if (!ix) return ix.error();
        t.index = std::move(*ix);
    }
    cursor = order >= 0 ? tags[static_cast<size_t>(order)].index->cursor() : nullptr;
    cursor_synced = false;
    index_status = {};
    unindexed_from = 0;  // every row's keys came with the rebuild
    return set_structural_flag(true);
}

}  // namespace tables
