#pragma once
// Text from raw system bytes (paths, arguments), bad sequences replaced.

#include <string>
#include <string_view>

namespace platform::linux_impl {

// Each maximal ill-formed subsequence becomes one U+FFFD, the usual
// replacement practice, so the count of replacements does not depend on
// the decoder.
std::string utf8_lossy(std::string_view bytes);

}  // namespace platform::linux_impl
