#pragma once
// The .fpt memo file: a 512-byte header (next free block, block size, both big-endian) and typed
// blocks (type and length, big-endian, then the bytes). A changed value always takes new blocks,
// so a row that another process reads never points at half-written memo data.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "tables/errors.h"
#include "tables/dbf/shared_file.h"

namespace tables {

class MemoFile {
public:
    static constexpr uint32_t kText = 1;
    static constexpr uint32_t kPicture = 0;
    static constexpr uint16_t kDefaultBlockSize = 64;

    // memo_file_missing (41) when the file is absent or its header is unusable.
    static Result<std::unique_ptr<MemoFile>> open(const std::filesystem::path& p);
    static Result<std::unique_ptr<MemoFile>> create(const std::filesystem::path& p, uint16_t block_size = kDefaultBlockSize);
    ~MemoFile();

    // The bytes of the value starting at a block; memo_file_missing (41) for a pointer or a
    // length past the end of the file.
    Result<std::string> read(uint32_t block) const;
    // Stores a value in new blocks and gives the first block's number.
    Result<uint32_t> write(std::string_view data, uint32_t type, int wait_ms);
    // Empties the file (zap).
    Status reset();
    // Exclusive use keeps the next free block in memory and writes it on flush.
    void set_exclusive(bool on);
    Status flush();

    uint16_t block_size() const { return block_size_; }
    const std::filesystem::path& path() const { return file_->path(); }
    bool writable() const { return file_->writable(); }

private:
    MemoFile() = default;
    Result<uint32_t> read_next_free() const;
    Status write_next_free(uint32_t next) const;

    std::shared_ptr<SharedFile> file_;
    uint16_t block_size_ = kDefaultBlockSize;
    bool exclusive_ = false;
    uint32_t next_free_ = 0;  // valid in exclusive use
    bool header_dirty_ = false;
};

// The file beside `dbf` with the given extension, found without regard to case.
std::filesystem::path companion_file(const std::filesystem::path& dbf, std::string_view ext);
// Whether a table file is a database container (.dbc): a table whose memo and index files are
// its .dct and .dcx.
bool is_container(const std::filesystem::path& table);
// The extensions of a table's memo and structural index files: .fpt and .cdx, or .dct and .dcx.
const char* memo_extension(const std::filesystem::path& table);
const char* index_extension(const std::filesystem::path& table);

}  // namespace tables
