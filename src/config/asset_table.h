#pragma once
// The embedded files served under the local app origin: each is a Brotli
// stream, decompressed again on every lookup.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/assets.h"

struct AssetEntry {
    std::string key;                  // exact, e.g. "/index.html"
    std::span<const uint8_t> stored;  // not owned; must outlive the table
};

// Content-security hashes. The program configures no policy, so both stay empty.
struct AssetHashes {
    std::map<std::string, std::vector<std::string>, std::less<>> per_page;
    std::vector<std::string> global;
};

class AssetTable final : public platform::Assets {
public:
    explicit AssetTable(std::vector<AssetEntry> entries, AssetHashes hashes = {});

    void prepare_assets() override;
    std::optional<platform::Bytes> find_asset(std::string_view key) const override;
    std::vector<std::pair<std::string, std::string_view>> list_assets() const override;
    std::vector<std::string> asset_hashes(std::string_view page) const override;

private:
    std::vector<AssetEntry> entries_;
    AssetHashes hashes_;
};

// The table of the files built into the program.
AssetTable make_embedded_asset_table();
