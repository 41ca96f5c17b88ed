// Writes the table registry install.dbf (with its .cdx) and the empty shipped tables of the
// installation folder from the registry's readable source:
//   install_gen <source folder> <instal3 folder>
#include <cstdio>

#include "core/registry.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: install_gen <source folder> <instal3 folder>\n");
        return 1;
    }
    auto src = core::registry::read_folder(argv[1]);
    if (!src) {
        std::fprintf(stderr, "install_gen: %s\n", src.error().message.c_str());
        return 1;
    }
    if (auto st = core::registry::write_install(*src, argv[2]); !st) {
        std::fprintf(stderr, "install_gen: %s\n", st.error().message.c_str());
        return 1;
    }
    return 0;
}
