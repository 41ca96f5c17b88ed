#pragma once
// The modified marker of a form: `sa_modificat` and the "* " in front of the caption.
#include <string>

namespace forms {

struct marker {
    std::string caption;     // UTF-8
    bool sa_modificat = false;

    // `samodificat`: 9999 clears the marker (a caption beginning with "*" loses its first two
    // characters and is cut to 100 characters); a navigation key changes nothing; any other
    // code marks the form, putting "* " in front of the caption once.
    void samodificat(int code);
};

}  // namespace forms
