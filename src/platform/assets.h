#pragma once
// The embedded files that the framework serves under the local app origin.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using Bytes = std::vector<uint8_t>;

class Assets {
public:
    virtual ~Assets() = default;
    // Called once when the event loop is ready, before the setup step.
    virtual void prepare_assets() = 0;
    // The file's bytes for an exact key such as "/index.html", or nothing.
    virtual std::optional<Bytes> find_asset(std::string_view key) const = 0;
    // Every key with its stored (still encoded) bytes, in table order.
    virtual std::vector<std::pair<std::string, std::string_view>> list_assets() const = 0;
    // Content-security hashes for a page: its own, then the global ones.
    virtual std::vector<std::string> asset_hashes(std::string_view page) const = 0;
};

// The MIME type the local app origin answers with: from the content where it
// is recognised, else from the key's extension.
std::string asset_mime_type(std::string_view key, const Bytes& content);

// The candidate keys the local app origin tries for a request path, in order.
std::vector<std::string> asset_candidate_keys(std::string_view request_path);

// The first candidate that yields bytes, with its key.
std::optional<std::pair<std::string, Bytes>> resolve_asset(const Assets& assets,
                                                           std::string_view request_path);

}  // namespace platform
