// Draws the register's window icon, a purple notepad, and writes it as a Windows icon file with
// two images (16x16 and 32x32, 32-bit colour with alpha, each followed by its 1-bit mask).
//   icon_gen <output.ico>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// A square picture stored row by row from the top. Pixels start with alpha 0, so whatever no fill
// touches stays transparent, and image() later turns exactly those pixels into mask bits.
class Canvas {
public:
    explicit Canvas(int n) : n_(n), px_(static_cast<size_t>(n * n)) {}
    int size() const { return n_; }
    // A pixel is painted when its centre, scaled to the 32 grid, falls inside the rectangle, so
    // one set of coordinates serves both sizes. For n = 16, k is 0.5 and the centres fall on 1, 3,
    // 5 and so on: the span 5 to 27 takes pixels 2 (centre 5) to 13 (centre 27).
    void fill(int x0, int y0, int x1, int y1, Rgba c) {  // inclusive, in units of a 32-pixel grid
        const double k = n_ / 32.0;
        for (int y = 0; y < n_; ++y)
            for (int x = 0; x < n_; ++x) {
                double cx = (x + 0.5) / k, cy = (y + 0.5) / k;
                if (cx >= x0 && cx < x1 + 1 && cy >= y0 && cy < y1 + 1) px_[static_cast<size_t>(y * n_ + x)] = c;
            }
    }
    const Rgba& at(int x, int y) const { return px_[static_cast<size_t>(y * n_ + x)]; }

private:
    int n_;
    std::vector<Rgba> px_;
};

// Each fill replaces the colour beneath it without blending, so the order runs from the back of
// the picture to the front.
Canvas draw(int n) {
    const Rgba edge{74, 20, 140, 255}, cover{123, 31, 162, 255}, paper{250, 246, 255, 255}, line{186, 160, 220, 255},
        ring{60, 60, 70, 255};
    Canvas c(n);
    c.fill(5, 4, 27, 30, edge);    // the pad
    c.fill(6, 5, 26, 29, cover);
    c.fill(8, 9, 24, 27, paper);   // the sheet
    for (int y = 12; y <= 24; y += 4) c.fill(10, y, 22, y, line);
    // Four rings, at x = 9, 13, 17 and 21, two units wide. They start at 2, above the top edge of
    // the pad at 4.
    for (int x = 9; x <= 23; x += 4) c.fill(x, 2, x + 1, 7, ring);  // the spiral
    return c;
}

// Writes the low byte first by shifting, so the file comes out little-endian on any host.
void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A BITMAPINFOHEADER image: height doubled (colour and mask), rows bottom-up, BGRA, then the mask.
std::string image(const Canvas& c) {
    const int n = c.size();
    std::string s;
    put32(s, 40);
    put32(s, static_cast<uint32_t>(n));
    put32(s, static_cast<uint32_t>(2 * n));
    put16(s, 1);
    put16(s, 32);
    put32(s, 0);
    // Mask rows are padded to whole 4-byte units, as the bitmap format requires; both 16 and 32
    // pixels come to 4 bytes.
    const int mask_row = ((n + 31) / 32) * 4;
    // Colour bytes plus mask bytes, without the 40-byte header: 1024 + 64 = 1088 for size 16 and
    // 4096 + 128 = 4224 for size 32.
    put32(s, static_cast<uint32_t>(n * n * 4 + mask_row * n));
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    for (int y = n - 1; y >= 0; --y)
        for (int x = 0; x < n; ++x) {
            const Rgba& p = c.at(x, y);
            s += static_cast<char>(p.b);
            s += static_cast<char>(p.g);
            s += static_cast<char>(p.r);
            s += static_cast<char>(p.a);
        }
    // A set bit marks a transparent pixel, the leftmost in the highest bit: x = 9 sets 0x40 in
    // byte 1. Rows run bottom-up to match the colour data.
    for (int y = n - 1; y >= 0; --y) {
        std::string row(static_cast<size_t>(mask_row), '\0');
        for (int x = 0; x < n; ++x)
            if (c.at(x, y).a == 0) row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
        s += row;
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: icon_gen <output.ico>\n");
        return 2;
    }
    const std::vector<std::string> images = {image(draw(16)), image(draw(32))};
    std::string out;
    put16(out, 0);
    put16(out, 1);  // icon
    put16(out, static_cast<unsigned>(images.size()));
    // Image data starts after the 6-byte header and one 16-byte entry per image. With two images
    // the first lies at 38 and the second at 38 + 40 + 1088 = 1166.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    // Must follow the order in which the images were drawn above, as the loop pairs them by index.
    const int sizes[] = {16, 32};
    for (size_t i = 0; i < images.size(); ++i) {
        out += static_cast<char>(sizes[i]);
        out += static_cast<char>(sizes[i]);
        out += '\0';  // no palette
        out += '\0';
        put16(out, 1);
        put16(out, 32);
        put32(out, static_cast<uint32_t>(images[i].size()));
        put32(out, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& img : images) out += img;
    std::ofstream f(argv[1], std::ios::binary | std::ios::trunc);
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!f) {
        std::fprintf(stderr, "icon_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
