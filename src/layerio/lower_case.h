// Text in lower case (ASCII letters only), for names matched without regard to case: file
// extensions, choice words.
#pragma once

#include <cctype>
#include <string>

namespace layerio {

inline std::string LowerCase(std::string s) {
    for (char& c : s) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

} // namespace layerio
