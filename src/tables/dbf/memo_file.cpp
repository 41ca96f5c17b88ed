/*
 * Stores values of varying length in a memo file made of equal blocks, and finds the files that
 * accompany a table. write returns a block number and read takes it back; a value there starts
 * with eight bytes, its type and its length, both big-endian. In shared use, write holds a lock
 * while it finds the end of the file, writes the value and updates the header. In exclusive use
 * the next free block is kept in memory, and the header is brought up to date by flush.
 */
#include "tables/dbf/memo_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "base/text.h"
#include "tables/dbf/byte_order.h"

namespace tables {

namespace fs = std::filesystem;

namespace {
constexpr size_t kHeaderSize = 512;

Error bad_memo(const fs::path& p, const std::string& what) {
    return base::make_error(err::memo_file_missing, "memo file is missing or invalid: " + p.string() + ": " + what);
}
}  // namespace

// Falls back to a directory scan that ignores case. If nothing matches or the scan fails, the
// exact path is returned, so the result need not exist.
fs::path companion_file(const fs::path& dbf, std::string_view ext) {
    fs::path exact = dbf;
    exact.replace_extension(std::string(ext));
    std::error_code ec;
    if (fs::exists(exact, ec)) return exact;
    std::string want = base::ascii_lower(exact.filename().string());
    fs::path dir = dbf.has_parent_path() ? dbf.parent_path() : fs::path(".");
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        if (base::ascii_lower(it->path().filename().string()) == want) return it->path();
    return exact;
}

bool is_container(const fs::path& table) { return base::ascii_lower(table.extension().string()) == ".dbc"; }
const char* memo_extension(const fs::path& table) { return is_container(table) ? ".dct" : ".fpt"; }
const char* index_extension(const fs::path& table) { return is_container(table) ? ".dcx" : ".cdx"; }

Result<std::unique_ptr<MemoFile>> MemoFile::open(const fs::path& p) {
    auto f = SharedFile::open(p);
    if (!f) {
        if (f.code() == err::file_not_found) return bad_memo(p, "the file does not exist");
        return f.error();
    }
    std::unique_ptr<MemoFile> m(new MemoFile());
    m->file_ = std::move(*f);
    unsigned char h[8];
    size_t got = 0;
    if (auto s = m->file_->read_at(h, sizeof h, 0, &got); !s) return s.error();
    if (got < sizeof h) return bad_memo(p, "the header is cut short");
    m->block_size_ = get_be16(h + 6);
    // The block size is a divisor in the methods below, so zero cannot be let through.
    if (m->block_size_ == 0) return bad_memo(p, "block size 0");
    return m;
}

Result<std::unique_ptr<MemoFile>> MemoFile::create(const fs::path& p, uint16_t block_size) {
    auto f = SharedFile::create(p);
    if (!f) return f.error();
    std::unique_ptr<MemoFile> m(new MemoFile());
    m->file_ = std::move(*f);
    m->block_size_ = block_size;
    std::string h(kHeaderSize, '\0');
    auto* u = reinterpret_cast<unsigned char*>(h.data());
    // The first free block lies behind the 512-byte header, rounded up: 8 for 64-byte blocks, 1
    // for 1024-byte blocks. block_size must not be 0.
    put_be32(u, static_cast<uint32_t>((kHeaderSize + block_size - 1) / block_size));
    put_be16(u + 6, block_size);
    if (auto s = m->file_->write_at(h.data(), h.size(), 0); !s) return s.error();
    return m;
}

// Writes a header update still pending from exclusive use; an error here is lost, so call flush
// first where it matters.
MemoFile::~MemoFile() { (void)flush(); }

void MemoFile::set_exclusive(bool on) {
    // If the end of the file cannot be read, the object stays in shared mode and reports nothing.
    if (on && !exclusive_) {
        auto n = read_next_free();
        if (!n) return;
        next_free_ = *n;
    }
    if (!on) (void)flush();
    exclusive_ = on;
}

Result<uint32_t> MemoFile::read_next_free() const {
    // The next free block is the file's end, whatever the header says: a header value short of
    // it would overwrite values written before, one past it (a damaged header) would leave a hole
    // the size of the damage.
    uint32_t first = static_cast<uint32_t>((kHeaderSize + block_size_ - 1) / block_size_);
    auto sz = file_->size();
    if (!sz) return sz.error();
    // Rounding up keeps a partly filled last block from being reused: 700 bytes in 64-byte blocks
    // give 11.
    uint64_t end_block = (*sz + block_size_ - 1) / block_size_;
    uint64_t n = std::max<uint64_t>(first, end_block);
    // At this cap write refuses any value, since even one more block exceeds the limit it tests.
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
}

Status MemoFile::write_next_free(uint32_t next) const {
    unsigned char h[4];
    put_be32(h, next);
    return file_->write_at(h, 4, 0);
}

Result<std::string> MemoFile::read(uint32_t block) const {
    uint64_t off = static_cast<uint64_t>(block) * block_size_;
    // With 64-byte blocks, block 7 starts at 448 and is refused; block 8 starts at 512 and is the
    // first allowed.
    if (off < kHeaderSize) return bad_memo(path(), fmt::format("block {} lies in the header", block));
    unsigned char h[8];
    size_t got = 0;
    if (auto s = file_->read_at(h, 8, off, &got); !s) return s.error();
    if (got < 8) return bad_memo(path(), fmt::format("block {} lies past the end of the file", block));
    uint32_t len = get_be32(h + 4);
    auto sz = file_->size();
    if (!sz) return sz.error();
    // The first test keeps the unsigned subtraction in the second from wrapping. Both come before
    // the allocation, so a damaged length cannot request gigabytes.
    if (off + 8 > *sz || len > *sz - off - 8) return bad_memo(path(), fmt::format("the value in block {} runs past the end of the file", block));
    std::string out(len, '\0');
    if (auto s = file_->read_at(out.data(), len, off + 8); !s) return s.error();
    return out;
}

Result<uint32_t> MemoFile::write(std::string_view data, uint32_t type, int wait_ms) {
    if (!file_->writable()) return base::make_error(err::read_only, "cannot update the memo file, it is read-only: " + path().string());
    if (data.size() > 0x7FFFFFF0u) return base::make_error(err::io_error, "memo value too long");
    // Counts the eight leading bytes: in 64-byte blocks a value of 56 bytes takes one block and
    // one of 57 takes two. An empty value still takes one.
    uint64_t blocks = (8 + data.size() + block_size_ - 1) / block_size_;
    auto put = [&](uint32_t at) -> Status {
        if (static_cast<uint64_t>(at) + blocks > 0xFFFFFFFFu) return base::make_error(err::io_error, "memo file full: " + path().string());
        std::string buf(blocks * block_size_, '\0');
        auto* u = reinterpret_cast<unsigned char*>(buf.data());
        put_be32(u, type);
        put_be32(u + 4, static_cast<uint32_t>(data.size()));
        std::memcpy(buf.data() + 8, data.data(), data.size());
        return file_->write_at(buf.data(), buf.size(), static_cast<uint64_t>(at) * block_size_);
    };
    if (exclusive_) {
        uint32_t at = next_free_;
        if (auto s = put(at); !s) return s.error();
        // Advances only after the value was written, so a failed write leaves the block number
        // free for the next one.
        next_free_ = at + static_cast<uint32_t>(blocks);
        header_dirty_ = true;
        return at;
    }
    // The lock must span both finding the end and writing there, or two writers could choose the
    // same block.
    if (auto s = file_->lock(this, kHeaderLockOffset, 1, wait_ms); !s) return s.error();
    auto next = read_next_free();
    Status st;
    if (!next) {
        st = next.error();
    } else if (st = put(*next); st) {
        st = write_next_free(*next + static_cast<uint32_t>(blocks));
    }
    // Errors after locking are collected in st instead of being returned at once, so that the lock
    // is released on those paths too.
    file_->unlock(this, kHeaderLockOffset, 1);
    if (!st) return st.error();
    return *next;
}

Status MemoFile::flush() {
    if (!header_dirty_) return {};
    header_dirty_ = false;
    return write_next_free(next_free_);
}

// Drops all values, so block numbers handed out earlier are no longer valid. The block size
// survives, because only the first four header bytes are rewritten.
Status MemoFile::reset() {
    uint32_t first = static_cast<uint32_t>((kHeaderSize + block_size_ - 1) / block_size_);
    if (auto s = file_->truncate(kHeaderSize); !s) return s;
    next_free_ = first;
    header_dirty_ = false;
    return write_next_free(first);
}

}  // namespace tables
