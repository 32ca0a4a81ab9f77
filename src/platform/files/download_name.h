#pragma once
// Names of downloaded files. The name a page suggests is untrusted: it must
// never lead outside the download folder or hide the file.

#include <string>
#include <string_view>

namespace platform {

// Used when nothing of the suggested name is left.
inline constexpr std::string_view kFallbackDownloadName = "indirme";

// A plain file name from a page's suggestion: its last path component (after
// "/" or "\"), without control characters, without leading dots and blanks,
// at most 200 bytes (the extension kept), never empty.
std::string safe_download_name(std::string_view suggested);

// "rapor.csv", 1 -> "rapor (1).csv"; a name without an extension (or a
// dot only at its start) gets the number at its end.
std::string numbered_name(std::string_view name, int number);

}  // namespace platform
