#pragma once
// The local app origin: the scheme and host under which the embedded files
// are served to the program's own pages.

#include <string>
#include <string_view>

// kLocalScheme and kLocalHost, generated at build time.
#include "build_names.h"

namespace platform {

// "index.html" -> "app://localhost/index.html".
inline std::string local_app_url(std::string_view page) {
    std::string url = kLocalScheme;
    url += "://";
    url += kLocalHost;
    url += '/';
    url += page;
    return url;
}

}  // namespace platform
