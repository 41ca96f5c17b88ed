/*
 * Moves integers and doubles in and out of byte buffers. The integer functions go byte by byte
 * with shifts, so neither the host's byte order nor the pointer's alignment matters, while doubles
 * are copied as they lie in memory. No length is checked: the caller must supply as many bytes as
 * the value is wide.
 */
#pragma once
// Little- and big-endian integers in file bytes.
#include <cstdint>
#include <cstring>

namespace tables {

inline uint16_t get_le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get_le32(const unsigned char* p) {
    // Each byte is widened to unsigned before its shift; a top byte of 0x80 or more, shifted by 24
    // as a plain int, would run into the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline uint32_t get_be32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint16_t get_be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline int64_t get_le64(const unsigned char* p) {
    uint64_t v = 0;
    // Starts from the highest byte, so bytes 01 02 followed by six zeros give 0x0201.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<int64_t>(v);
}
inline void put_le16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put_le32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void put_be32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * (3 - i)));
}
inline void put_be16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline void put_le64(unsigned char* p, int64_t sv) {
    auto v = static_cast<uint64_t>(sv);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline double get_double(const unsigned char* p) {
    double d;
    std::memcpy(&d, p, 8);  // little-endian host
    return d;
}
inline void put_double(unsigned char* p, double d) { std::memcpy(p, &d, 8); }

}  // namespace tables
