#pragma once
// The release feed: {"version": "1.6.0", "notes": "...", "pub_date": "...",
// "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64
// of the minisign signature file>"}}}.

#include <optional>
#include <string_view>

#include "platform/components.h"
#include "platform/result.h"
#include "platform/text/semver.h"

namespace platform {

inline constexpr std::string_view kUpdatePlatformKey = "linux-x86_64";

// The announced update when its version is greater than `current` and the
// feed has a package for `platform_key`; none when it is not newer or has no
// such package; an error when the feed cannot be read.
Result<std::optional<Update>> read_update_feed(std::string_view body, const Version& current,
                                               std::string_view platform_key);

}  // namespace platform
