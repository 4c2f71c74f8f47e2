#pragma once

#include <string>
#include <string_view>

namespace tessel {

// Whether a and b are equal under Unicode case folding (character by
// character, as UTF-8; invalid bytes compare as U+FFFD).
bool equalFold(std::string_view a, std::string_view b);

// The text with every character mapped to lower case.
std::string toLower(std::string_view s);

// The text without leading and trailing Unicode white space.
std::string_view trimSpace(std::string_view s);

}  // namespace tessel
