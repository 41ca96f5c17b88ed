// Invoice text: the import's comment removal and flattening take any bytes, in time that grows
// with their length, and give their cursors or an error.
#include <string>

#include "forms/functii.h"
#include "tables/workspace.h"

int fuzz_import(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string cleaned = text;
    forms::remove_comments(cleaned);
    if (forms::remove_comments(cleaned)) std::abort();  // one pass leaves no comment behind
    tables::Workspace ws;
    forms::functii f(ws);
    (void)f.xml2dbf(text);
    return 0;
}
