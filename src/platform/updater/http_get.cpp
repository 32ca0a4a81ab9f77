/*
 * Performs one HTTPS GET with libcurl, collecting the body in memory through a write callback that
 * stops the transfer once a byte limit would be passed. The easy handle and the header list are
 * owned by unique_ptrs with CurlFree, so each is freed on every return path. A size overrun is
 * reported before any other curl error, and the status code is read only after a transfer that
 * succeeded.
 */
#include "platform/updater/http_get.h"

#include <curl/curl.h>

#include <memory>

namespace platform {

namespace {

struct Sink {
    std::vector<uint8_t>* body;
    std::size_t limit;
    bool over_limit = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto& sink = *static_cast<Sink*>(user);
    const std::size_t n = size * count;
    // With a limit of 1048576, 1048000 bytes held and a 1000-byte chunk, 1049000 exceeds the
    // limit, so none of the chunk is kept.
    if (sink.body->size() + n > sink.limit) {
        sink.over_limit = true;
        return 0;  // aborts the transfer
    }
    sink.body->insert(sink.body->end(), data, data + n);
    return n;
}

struct CurlFree {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

void http_global_init() { curl_global_init(CURL_GLOBAL_DEFAULT); }

Result<HttpAnswer> http_get(const std::string& url, const std::string& accept,
                            const HttpLimits& limits) {
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return Error{"the HTTP client could not be set up"};
    const std::string accept_header = "Accept: " + accept;
    // Declared after curl, so it is freed before the handle that refers to it.
    std::unique_ptr<curl_slist, CurlFree> headers(
        curl_slist_append(nullptr, accept_header.c_str()));

    HttpAnswer answer;
    // The sink points into answer, which must outlive curl_easy_perform; both live until this
    // function returns.
    Sink sink{&answer.body, limits.max_body_bytes};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    // Keeps libcurl from using signals during the transfer, as threaded programs need.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, limits.connect_timeout_secs);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.low_speed_secs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, limits.total_timeout_secs);
    // Lets libcurl refuse early when the server announces a larger size; the callback still covers
    // bodies whose size is not announced.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_body_bytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(c);
    // An abort from the callback comes back as a write error, so over_limit is checked first to
    // report the size rather than that error.
    if (sink.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
        return Error{"the answer from " + url + " is larger than " +
                     std::to_string(limits.max_body_bytes) + " bytes"};
    }
    if (code != CURLE_OK) {
        return Error{"the request to " + url + " failed: " + curl_easy_strerror(code)};
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}

}  // namespace platform
