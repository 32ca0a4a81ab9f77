#pragma once
// HTTPS GET of a whole body into memory, with the limits a stalled or
// hostile server calls for.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace platform {

struct HttpLimits {
    long connect_timeout_secs = 30;
    // A transfer slower than this many bytes a second for this long is dropped,
    // so a server that accepts and then says nothing ends the request.
    long low_speed_bytes = 1024;
    long low_speed_secs = 30;
    long total_timeout_secs = 0;  // 0: none beyond the speed rule
    std::size_t max_body_bytes = 0;
};

struct HttpAnswer {
    long status = 0;
    std::vector<uint8_t> body;
};

// https only, redirects included (at most 5). Certificates are verified against
// the system's store. A body beyond max_body_bytes fails the request.
Result<HttpAnswer> http_get(const std::string& url, const std::string& accept,
                            const HttpLimits& limits);

// Once, on the main thread, before any request.
void http_global_init();

}  // namespace platform
