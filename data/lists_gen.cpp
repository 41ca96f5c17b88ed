// Writes the shared lists of the installation folder with their rows:
//   lists_gen <source folder> <instal3 folder>
#include <cstdio>

#include "core/install_lists.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lists_gen <source folder> <instal3 folder>\n");
        return 1;
    }
    if (auto st = core::write_lists(argv[1], argv[2]); !st) {
        std::fprintf(stderr, "lists_gen: %s\n", st.error().message.c_str());
        return 1;
    }
    return 0;
}
