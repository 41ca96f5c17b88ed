#pragma once
// Shared constants of the suite: message titles, line breaks, the no-access message and the
// characters that text fields refuse.
#include <string_view>

namespace core {

inline constexpr std::string_view atentie = "atentie";   // the common warning title
inline constexpr std::string_view eroare = "eroare";     // the common error title
inline constexpr std::string_view cr = "\r";
inline constexpr std::string_view crlf = "\r\n";
inline constexpr std::string_view nodrept = "nu aveti drept de acces la aceasta optiune";

// Characters a text field refuses (they break a quoted text or a command), and the message.
inline constexpr std::string_view CarNepermise1 = "\"'[]&";
inline constexpr std::string_view carNepermis = "exista caractere nepermise in acest camp";

}  // namespace core
