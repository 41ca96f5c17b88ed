#pragma once
// What a transaction overwrites in one file: the bytes of every range it writes, kept the first
// time, and the file's size, so that a rollback puts the file back byte for byte.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "tables/errors.h"

namespace tables {

class FileUndo {
public:
    FileUndo() = default;
    ~FileUndo();
    FileUndo(const FileUndo&) = delete;
    FileUndo& operator=(const FileUndo&) = delete;

    bool started() const { return fd_ >= 0; }
    // Notes the file's size now (the first call only); its own descriptor reads what is overwritten.
    Status start(const std::filesystem::path& p);
    // Keeps what [off, off+n) holds now, where it lies below the noted size and was not kept yet.
    Status before_write(uint64_t off, uint64_t n);
    // Writes every kept range back and cuts the file to the noted size.
    Status restore();
    uint64_t size() const { return size_; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    std::map<uint64_t, std::string> saved_;  // offset -> bytes; ranges never overlap
};

}  // namespace tables
