#include "tables/cdx/cdx_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "base/text.h"
#include "tables/dbf/shared_file.h"

namespace tables::cdx {

namespace {

constexpr int kReadRetries = 200;        // a read overlapping another process's write is repeated
constexpr int kMaxDepth = 32;
constexpr off_t kBusyLock = 0x7FFFFFFD;  // held by a writer while the counter is odd

Error sys_error(const char* what, const std::filesystem::path& p, int e) {
    return base::make_error(err::io_error, std::string(what) + " " + p.string() + ": " + std::strerror(e));
}
Error corrupt(const std::string& why) { return base::make_error(err::index_corrupt, "index file damaged: " + why); }
Error tag_corrupt(const TagState& t, const std::string& why) {
    return base::make_error(err::index_tag_corrupt, "index tag " + t.name + " damaged: " + why);
}

std::string trim_name(std::string_view k) {
    size_t n = k.size();
    while (n && (k[n - 1] == ' ' || k[n - 1] == '\0')) --n;
    return std::string(k.substr(0, n));
}

}  // namespace

// ---------------------------------------------------------------- opening

Result<std::shared_ptr<Store>> Store::open(const std::filesystem::path& p, const CdxOptions& opt) {
    std::shared_ptr<Store> s(new Store());
    s->path_ = p;
    s->read_only_ = opt.read_only;
    s->exclusive_ = opt.exclusive;
    s->cache_nodes_ = std::max<size_t>(opt.cache_nodes, 16);
    s->cache_bytes_ = std::max<size_t>(opt.cache_bytes, 64u << 10);
    s->fd_ = ::open(p.c_str(), (opt.read_only ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (s->fd_ < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENOTDIR) return base::make_error(err::file_not_found, "file not found: " + p.string());
        if (e == EACCES || e == EPERM || e == EROFS)
            return base::make_error(err::access_denied, "access denied: " + p.string());
        return sys_error("cannot open", p, e);
    }
    if (auto st = s->refresh_size(); !st) return st.error();
    if (s->eof_ < kHeaderSize + kPage) return corrupt("file too short");
    if (!s->exclusive_ && coherent_maps(s->fd_)) {
        void* m = ::mmap(nullptr, kPage, PROT_READ, MAP_SHARED, s->fd_, 0);
        if (m != MAP_FAILED) s->head_map_ = static_cast<const uint8_t*>(m);
    }
    s->dir_.header = 0;
    s->dir_.kind = Kind::Text;
    s->dir_.fill = ' ';
    s->stale_ = true;
    if (auto st = s->read([] { return Status{}; }); !st) return st.error();
    return s;
}

Result<std::shared_ptr<Store>> Store::create(const std::filesystem::path& p, const CdxOptions& opt) {
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        if (e == EEXIST) return base::make_error(err::file_exists, "file already exists: " + p.string());
        if (e == EACCES || e == EPERM || e == EROFS)
            return base::make_error(err::access_denied, "access denied: " + p.string());
        if (e == ENOENT || e == ENOTDIR) return base::make_error(err::invalid_path, "invalid path: " + p.string());
        return sys_error("cannot create", p, e);
    }
    // The tag directory's header and its empty root leaf.
    std::vector<uint8_t> img(kHeaderSize + kPage);
    Header h;
    h.root = kHeaderSize;
    h.key_length = kDirectoryKeyLength;
    h.options = kOptCompact | kOptCompound | kOptDirectory;
    cdx::write_header(h, img.data());
    Node root;
    root.leaf = root.root = true;
    root.kl = kDirectoryKeyLength;
    encode_node(root, img.data() + kHeaderSize);
    size_t done = 0;
    while (done < img.size()) {
        const ssize_t w = ::pwrite(fd, img.data() + done, img.size() - done, static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const int e = errno;
            ::close(fd);
            ::unlink(p.c_str());
            return sys_error("cannot write", p, e);
        }
        done += static_cast<size_t>(w);
    }
    ::close(fd);
    CdxOptions rw = opt;
    rw.read_only = false;
    return open(p, rw);
}

Store::~Store() {
    if (head_map_) ::munmap(const_cast<uint8_t*>(head_map_), kPage);
    if (fd_ >= 0) {
        (void)flush();
        ::close(fd_);
    }
}

TagP Store::find(std::string_view name) const {
    for (const auto& t : tags_)
        if (t->alive && base::iequal(t->name, name)) return t;
    return nullptr;
}

void Store::adopt(const TagP& t) {
    for (auto it = tags_.begin(); it != tags_.end();) {
        if (base::iequal((*it)->name, t->name)) {
            (*it)->alive = false;
            it = tags_.erase(it);
        } else {
            ++it;
        }
    }
    tags_.push_back(t);
}

void Store::drop(const TagP& t) {
    t->alive = false;
    tags_.erase(std::remove(tags_.begin(), tags_.end(), t), tags_.end());
}

void Store::set_kind(TagState& t, Kind k) {
    t.kind = k;
    t.fill = fill_for(k);
    std::vector<uint32_t> clean;
    cache_.each([&](const NodeP& n) {
        if (!n->dirty) clean.push_back(n->page);
    });
    for (uint32_t p : clean) cache_.erase(p);
    ++gen_;
}

// ---------------------------------------------------------------- raw I/O

Status Store::read_at(void* buf, size_t n, uint64_t off) const {
    size_t done = 0;
    auto* b = static_cast<char*>(buf);
    while (done < n) {
        const ssize_t r = ::pread(fd_, b + done, n - done, static_cast<off_t>(off + done));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return sys_error("cannot read", path_, errno);
        if (r == 0) return corrupt("read beyond the end of the file");
        done += static_cast<size_t>(r);
    }
    return {};
}

Status Store::write_raw(const void* buf, size_t n, uint64_t off) {
    if (read_only_) return base::make_error(err::read_only, "index file is read-only: " + path_.string());
    if (observer_) observer_(off, n);
    before_write(path_, off, n);
    size_t done = 0;
    const auto* b = static_cast<const char*>(buf);
    while (done < n) {
        const ssize_t w = ::pwrite(fd_, b + done, n - done, static_cast<off_t>(off + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return sys_error("cannot write", path_, w < 0 ? errno : ENOSPC);
        done += static_cast<size_t>(w);
    }
    return {};
}

void Store::revalidate() {
    // A local file's pages are the same for every process: nothing is cached apart.
    if (exclusive_ || fd_ < 0 || head_map_) return;
    // A read lock beyond the pages, taken and dropped at once; its outcome does not matter.
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x7FFFFFFE;
    fl.l_len = 1;
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) {
        fl.l_type = F_UNLCK;
        (void)::fcntl(fd_, F_OFD_SETLK, &fl);
    }
}

Status Store::refresh_size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return sys_error("cannot read the size of", path_, errno);
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Pages this process allocated but has not written yet lie beyond the size.
    if (!exclusive_ || size > eof_) eof_ = (size + kPage - 1) / kPage * kPage;
    return {};
}

Status Store::read_counter(uint32_t& c) const {
    uint8_t b[4];
    if (!head_map_ || !copy_from_map(b, head_map_ + kCounterOffset, 4))
        if (auto s = read_at(b, 4, kCounterOffset); !s) return s;
    c = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return {};
}

Status Store::write_counter(uint32_t c) {
    const uint8_t b[4] = {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
    return write_raw(b, 4, kCounterOffset);
}

bool Store::busy_held_elsewhere() const {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kBusyLock;
    fl.l_len = 1;
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return true;  // cannot tell: a writer may be alive
    return fl.l_type != F_UNLCK;
}

Result<bool> Store::stale() {
    if (busy_) return false;
    uint32_t c = 0;
    if (auto s = read_counter(c); !s) return s.error();
    if (!(c & 1)) return false;
    if (busy_held_elsewhere()) return false;
    // The same odd value after the look at the lock: no writer finished meanwhile.
    uint32_t again = 0;
    if (auto s = read_counter(again); !s) return s.error();
    return again == c;
}

Status Store::begin_busy() {
    if (busy_) return {};
    if (read_only_) return base::make_error(err::read_only, "index file is read-only: " + path_.string());
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kBusyLock;
    fl.l_len = 1;
    // Writers of the file take turns under their table's header lock: the byte is free but for a
    // moment (or another handle of this process holds it for an exclusive user's changes).
    for (int attempt = 0; ::fcntl(fd_, F_OFD_SETLK, &fl) != 0; ++attempt) {
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return sys_error("cannot lock", path_, errno);
        if (attempt >= 2000)
            return base::make_error(err::record_locked, "index file " + path_.string() + " is being changed by another user");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A counter left odd by a writer that stopped stays odd: the file is still stale.
    uint32_t c = 0;
    Status s = read_counter(c);
    if (s && !(c & 1)) s = write_counter(c + 1);
    if (!s) {
        fl.l_type = F_UNLCK;
        (void)::fcntl(fd_, F_OFD_SETLK, &fl);
        return s;
    }
    counter_ = c | 1;
    busy_ = true;
    return {};
}

Status Store::end_busy() {
    if (!busy_) return {};
    busy_ = false;
    counter_ += 1;
    Status s = write_counter(counter_);
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kBusyLock;
    fl.l_len = 1;
    (void)::fcntl(fd_, F_OFD_SETLK, &fl);
    return s;
}

Status Store::clear_stale() {
    uint32_t c = 0;
    if (auto s = read_counter(c); !s) return s;
    if (!busy_) {
        if (!(c & 1)) return {};
        if (auto s = begin_busy(); !s) return s;
    }
    if (exclusive_) return flush();
    return end_busy();
}

uint32_t Store::reserve(uint32_t bytes) {
    const uint64_t at = eof_;
    eof_ += (bytes + kPage - 1) / kPage * kPage;
    return static_cast<uint32_t>(at);
}

Status Store::write_header(const TagState& t) {
    uint8_t img[kHeaderSize];
    cdx::write_header(t.hdr, img);
    return write_raw(img, kHeaderSize, t.header);
}

// ---------------------------------------------------------------- tags

Status Store::reload_tags() {
    uint8_t img[kHeaderSize];
    if (auto s = read_at(img, kHeaderSize, 0); !s) return s;
    auto h = parse_header(img);
    if (!h) return h.error();
    if (h->key_length > 64) return corrupt("tag directory key length");
    dir_.hdr = *h;
    dir_.root_dirty = false;

    // Every entry of the directory: the tag's name and its header's offset.
    std::vector<std::pair<std::string, uint32_t>> entries;
    Tree tree(*this, dir_);
    auto p = tree.first();
    if (!p) return corrupt("tag directory: " + p.error().message);
    Pos pos = *p;
    while (pos.valid()) {
        entries.emplace_back(trim_name(pos.leaf->key(pos.idx)), pos.leaf->recs[pos.idx]);
        if (auto s = tree.forward(pos); !s) return corrupt("tag directory: " + s.error().message);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second < b.second; });

    std::vector<TagP> fresh;
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& [name, off] = entries[i];
        if (name.empty()) return corrupt("tag without a name");
        if (off < kHeaderSize || off % kPage != 0 || uint64_t(off) + kHeaderSize > eof_)
            return corrupt("header of tag " + name + " outside the file");
        if (i && entries[i - 1].second == off) return corrupt("two tags share one header");
        if (auto s = read_at(img, kHeaderSize, off); !s) return s;
        auto th = parse_header(img);
        if (!th) return corrupt("header of tag " + name + ": " + th.error().message);
        // Keep the state (and the kind its user gave) of a tag that is still there.
        TagP t;
        for (const auto& old : tags_)
            if (old->alive && old->header == off && old->name == name) t = old;
        if (!t) {
            t = std::make_shared<TagState>();
            t->name = name;
            t->header = off;
            const int w = th->key_length - ((th->options & kOptNullable) ? 1 : 0);
            // What the file tells: integer keys take 4 bytes; 8-byte keys are numbers or texts of
            // 8 characters, told apart by the tag's first leaf.
            t->kind = w == 4 ? Kind::Number : w == 8 ? sniff_kind(*th) : Kind::Text;
            t->fill = fill_for(t->kind);
        }
        t->hdr = *th;
        t->root_dirty = false;
        fresh.push_back(t);
    }
    for (const auto& old : tags_)
        if (std::find(fresh.begin(), fresh.end(), old) == fresh.end()) old->alive = false;
    tags_ = std::move(fresh);
    return {};
}

// The kind of a tag's 8-byte keys, from its tree: a leaf leaves out trailing fill bytes, blanks
// after a text and zeros after a number, and only the right fill gives keys in order that end
// with their parent's key. Text when the tree does not tell.
Kind Store::sniff_kind(const Header& h) const {
    const int kl = h.key_length;
    uint32_t page = h.root;
    std::string parent;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        if (page < kHeaderSize || page % kPage != 0 || uint64_t(page) + kPage > eof_) return Kind::Text;
        uint8_t img[kPage];
        if (!read_at(img, kPage, page)) return Kind::Text;
        Node text, zero;
        const bool text_ok = decode_node(img, page, kl, ' ', text).ok();
        const bool zero_ok = decode_node(img, page, kl, '\0', zero).ok();
        if (text_ok != zero_ok) return zero_ok ? Kind::Number : Kind::Text;
        if (!zero_ok) return Kind::Text;
        if (!zero.leaf) {
            if (zero.n == 0) return Kind::Text;
            parent.assign(zero.key(0));
            page = zero.kids[0];
            continue;
        }
        if (!parent.empty() && zero.n > 0) {
            const bool text_ends = text.key(text.n - 1) == parent, zero_ends = zero.key(zero.n - 1) == parent;
            if (text_ends != zero_ends) return zero_ends ? Kind::Number : Kind::Text;
        }
        return Kind::Text;
    }
    return Kind::Text;
}

// ---------------------------------------------------------------- cache

Result<NodeP> Store::load(TagState& t, uint32_t page, int level) {
    Node* n = nullptr;
    if (auto s = load_in_place(t, page, level, n); !s) return s.error();
    return cache_.find(page);
}

Status Store::load_in_place(TagState& t, uint32_t page, int level, Node*& out) {
    if (level > kMaxDepth) return tag_corrupt(t, "tree too deep (a loop of node pointers)");
    if (page < kHeaderSize || page % kPage != 0 || uint64_t(page) + kPage > eof_)
        return tag_corrupt(t, "node pointer " + std::to_string(page) + " outside the file");
    if (const NodeP& hit = cache_.find(page)) {
        if (hit->kl != t.kl()) return tag_corrupt(t, "node shared by two tags");
        hit->level = level;
        hit->used = true;
        out = hit.get();
        return {};
    }
    uint8_t img[kPage];
    if (auto s = read_at(img, kPage, page); !s) return s;
    auto n = std::make_shared<Node>();
    if (auto s = decode_node(img, page, t.kl(), t.fill, *n); !s)
        return base::make_error(err::index_tag_corrupt, "index tag " + t.name + ": " + s.error().message);
    n->level = level;
    ++loads_;
    cache_.put(n);
    out = n.get();
    return {};
}

NodeP Store::alloc(TagState& t, bool leaf, int level) {
    auto n = std::make_shared<Node>();
    n->page = reserve(kPage);
    n->leaf = leaf;
    n->kl = t.kl();
    n->fill = t.fill;
    n->level = level;
    n->fresh = true;
    cache_.put(n);
    touch(n);
    return n;
}

void Store::touch(const NodeP& n) {
    if (!n->dirty) {
        n->dirty = true;
        dirty_.push_back(n);
    }
}

void Store::forget(const NodeP& n) {
    cache_.erase(n->page);
    if (n->dirty) {
        dirty_.erase(std::remove(dirty_.begin(), dirty_.end(), n), dirty_.end());
        n->dirty = false;
    }
}

void Store::drop_cache() {
    for (auto& n : dirty_) n->dirty = false;
    dirty_.clear();
    cache_.clear();
    dir_.root_dirty = false;
    for (auto& t : tags_) t->root_dirty = false;
}

void Store::trim() {
    if (cache_.size() <= cache_nodes_ && cache_.bytes() <= cache_bytes_) return;
    if (!dirty_.empty()) {
        // Only an exclusive user keeps changes between operations: write them before letting go.
        if (auto s = write_back(); !s) {
            deferred_ = s;
            drop_cache();
            return;
        }
    }
    cache_.make_room(cache_nodes_ * 3 / 4, cache_bytes_ * 3 / 4);
}

namespace {
size_t footprint(const Node& n) {
    return sizeof(Node) + n.keys.capacity() + (n.recs.capacity() + n.kids.capacity()) * sizeof(uint32_t);
}
}  // namespace

void NodeCache::put(const NodeP& n) {
    const size_t i = n->page / kPage;
    if (i >= slots_.size()) slots_.resize(std::max(i + 1, slots_.size() * 2));
    if (slots_[i])
        bytes_ -= std::min(bytes_, slots_[i]->cached_bytes);
    else
        ++count_;
    slots_[i] = n;
    n->cached_bytes = footprint(*n);
    bytes_ += n->cached_bytes;
}

void NodeCache::recount(Node& n) {
    const size_t i = n.page / kPage;
    if (i >= slots_.size() || slots_[i].get() != &n) return;
    bytes_ -= std::min(bytes_, n.cached_bytes);
    n.cached_bytes = footprint(n);
    bytes_ += n.cached_bytes;
}

void NodeCache::erase(uint32_t page) {
    const size_t i = page / kPage;
    if (i < slots_.size() && slots_[i]) {
        bytes_ -= std::min(bytes_, slots_[i]->cached_bytes);
        slots_[i].reset();
        --count_;
    }
}

void NodeCache::clear() {
    slots_.clear();
    count_ = 0;
    bytes_ = 0;
}

void NodeCache::make_room(size_t keep, size_t keep_bytes) {
    auto roomy = [&] { return count_ <= keep && bytes_ <= keep_bytes; };
    for (int pass = 0; pass < 3 && !roomy(); ++pass) {
        for (auto& n : slots_) {
            if (!n || n->dirty) continue;
            if (n->used || (!n->leaf && pass == 0)) {
                n->used = false;
                continue;
            }
            bytes_ -= std::min(bytes_, n->cached_bytes);
            n.reset();
            --count_;
            if (roomy()) return;
        }
    }
}

// ---------------------------------------------------------------- writing

// Page images of nodes, all made before anything is written: a node that no longer fits stops
// the write as a whole.
Status Store::encode_all(const std::vector<NodeP>& nodes, std::vector<uint8_t>& img) const {
    img.resize(nodes.size() * kPage);
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!encode_node(*nodes[i], img.data() + i * kPage))
            return base::make_error(err::index_tag_corrupt,
                                    "index node at " + std::to_string(nodes[i]->page) + " no longer fits its page");
    return {};
}

// Images [from, to) of nodes in page order, in as few writes as their pages allow.
Status Store::write_run(const std::vector<NodeP>& nodes, const std::vector<uint8_t>& img, size_t from, size_t to) {
    size_t i = from;
    while (i < to) {
        size_t j = i + 1;
        while (j < to && nodes[j]->page == nodes[j - 1]->page + kPage) ++j;
        if (auto s = write_raw(img.data() + i * kPage, (j - i) * kPage, nodes[i]->page); !s) return s;
        i = j;
    }
    return {};
}

// Writes every changed node (an exclusive user's changes): new nodes first, so that no node on
// disk points at a page not written yet, each group in page order.
Status Store::write_back() {
    std::vector<NodeP> nodes;
    nodes.swap(dirty_);
    std::sort(nodes.begin(), nodes.end(), [](const NodeP& a, const NodeP& b) {
        if (a->fresh != b->fresh) return a->fresh;
        return a->page < b->page;
    });
    std::vector<uint8_t> img;
    Status s = encode_all(nodes, img);
    if (s) s = write_run(nodes, img, 0, nodes.size());
    for (auto& n : nodes) {
        n->dirty = n->fresh = false;
        cache_.recount(*n);
    }
    return s;
}

Status Store::write_roots() {
    auto put = [&](TagState& t) -> Status {
        if (!t.root_dirty) return {};
        const uint8_t b[4] = {uint8_t(t.hdr.root), uint8_t(t.hdr.root >> 8), uint8_t(t.hdr.root >> 16),
                              uint8_t(t.hdr.root >> 24)};
        if (auto s = write_raw(b, 4, t.header); !s) return s;
        t.root_dirty = false;
        return {};
    };
    if (auto s = put(dir_); !s) return s;
    for (auto& t : tags_)
        if (auto s = put(*t); !s) return s;
    return {};
}

// Writes the changes of one operation so that a reader of another process finds a valid tree at
// every step: new nodes first, then the root pointers, then the changed nodes from the root
// down. The counter is odd while the writes go on.
Status Store::commit(const std::function<Status()>& then) {
    bool any = !dirty_.empty() || dir_.root_dirty;
    for (auto& t : tags_) any = any || t->root_dirty;
    if (!any) return then ? then() : Status{};
    std::vector<NodeP> nodes;
    nodes.swap(dirty_);
    std::stable_sort(nodes.begin(), nodes.end(), [](const NodeP& a, const NodeP& b) {
        if (a->fresh != b->fresh) return a->fresh;
        if (a->fresh) return a->page < b->page;
        return a->level < b->level;
    });
    const size_t fresh = static_cast<size_t>(
        std::find_if(nodes.begin(), nodes.end(), [](const NodeP& n) { return !n->fresh; }) - nodes.begin());
    std::vector<uint8_t> img;
    if (auto s = encode_all(nodes, img); !s) {
        drop_cache();
        stale_ = true;
        return s;
    }
    Status s = begin_busy();
    if (s) s = write_run(nodes, img, 0, fresh);
    if (s) s = write_roots();
    for (size_t i = fresh; s && i < nodes.size(); ++i) s = write_run(nodes, img, i, i + 1);
    for (auto& n : nodes) {
        n->dirty = n->fresh = false;
        cache_.recount(*n);
    }
    if (!s) {
        // The nodes may be written in part: the odd counter stays, and the next user of the file
        // rebuilds its tags.
        drop_cache();
        stale_ = true;
        if (busy_) {
            busy_ = false;
            struct flock fl {};
            fl.l_type = F_UNLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = kBusyLock;
            fl.l_len = 1;
            (void)::fcntl(fd_, F_OFD_SETLK, &fl);
        }
        return s;
    }
    Status after = then ? then() : Status{};
    if (auto e = end_busy(); !e && after) after = e;
    return after;
}

Status Store::flush() {
    if (read_only_ || !exclusive_) return {};
    bool any = !dirty_.empty() || dir_.root_dirty;
    for (auto& t : tags_) any = any || t->root_dirty;
    if (!any) {
        Status d = deferred_;
        deferred_ = {};
        if (auto e = end_busy(); !e && d) d = e;
        return d;
    }
    Status s = begin_busy();  // already held since the first change, unless nothing changed before
    if (s) s = write_back();
    if (s) s = write_roots();
    if (s) s = end_busy();
    if (!s) drop_cache();
    if (s && !deferred_.ok()) s = deferred_;
    deferred_ = {};
    return s;
}

// ---------------------------------------------------------------- operations

Status Store::sync() {
    if (exclusive_ && !stale_) return {};
    uint32_t c = 0;
    if (auto s = read_counter(c); !s) return s;
    if (c == counter_ && !stale_) return {};
    drop_cache();
    counter_ = c;
    stale_ = true;
    if (auto s = refresh_size(); !s) return s;
    if (auto s = reload_tags(); !s) return s;
    stale_ = false;
    ++gen_;
    return {};
}

bool Store::settled(uint64_t loads_before, int attempt, bool failed) {
    if (exclusive_) return true;
    // Nodes cached under this even counter show one state of the file.
    if (loads_ == loads_before && !failed && !(counter_ & 1)) return true;
    uint32_t c = 0;
    const bool have = read_counter(c).ok();
    const bool stable = have && c == counter_ && (!(c & 1) || c == stuck_);
    if (stable) return true;
    if (attempt >= kReadRetries) {
        if (have && c == counter_) stuck_ = c;
        return true;
    }
    // Another process wrote meanwhile: what was read may mix two states.
    stale_ = true;
    std::this_thread::sleep_for(std::chrono::microseconds(attempt < 10 ? 10 : 100));
    return false;
}

Status Store::write(const std::function<Status()>& op, const std::function<Status()>& then) {
    if (depth_) {
        Status s = op();
        ++gen_;
        if (s && then) s = then();
        return s;
    }
    if (read_only_) return base::make_error(err::read_only, "index file is read-only: " + path_.string());
    if (auto s = sync(); !s) return s;
    if (!exclusive_) {
        // Another program may have grown the file without telling through the counter.
        if (auto s = refresh_size(); !s) return s;
        // A writer that stopped midway left the tags in doubt: they are rebuilt before a change.
        if (!repairing_ && (counter_ & 1)) {  // sync() has just read the counter
            auto st = stale();
            if (!st) return st.error();
            if (*st) return stale_error();
        }
    } else if (auto s = begin_busy(); !s) {
        return s;
    }
    ++depth_;
    Status s = op();
    --depth_;
    ++gen_;
    if (!s) {
        // Shared: nothing is written; what the cache holds goes. (A tree operation fails before
        // it changes a node, so an exclusive user keeps the changes made before it.)
        if (!exclusive_) {
            drop_cache();
            stale_ = true;
        }
        return s;
    }
    if (!exclusive_)
        s = commit(then);
    else if (then)
        s = then();
    trim();
    return s;
}

Error Store::stale_error() const {
    return base::make_error(err::index_tag_corrupt,
                            "index file " + path_.string() + " was left stale by a writer that stopped: rebuild its tags");
}

}  // namespace tables::cdx
