/*
 * Holds the embedded files as key and stored-span pairs and serves them to the framework through
 * the Assets interface. find_asset scans the entries in order for an exact key and inflates the
 * Brotli stream on every hit, caching nothing. list_assets hands out the still-compressed bytes,
 * and asset_hashes joins a page's own hashes with the global ones. make_embedded_asset_table
 * builds the table from the build's embedded dist files with empty hashes.
 */
#include "config/asset_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <brotli/decode.h>

#include "embedded_files.h"

namespace {

constexpr size_t kWorkBuffer = 4096;

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Copies the stored bytes through a fixed input window and drains each call's output into out. It
// answers nothing on a decoder error, on a stream that stops early, or on empty input, which
// leaves the decoder wanting input with none left.
std::optional<platform::Bytes> decompress(std::span<const uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    platform::Bytes out;
    out.reserve(stored.size());
    std::array<uint8_t, kWorkBuffer> input{};
    std::array<uint8_t, kWorkBuffer> output{};
    size_t consumed = 0;  // of `stored`, copied into `input` so far
    size_t available_in = 0;
    const uint8_t* next_in = input.data();

    for (;;) {
        // The window is refilled only once the decoder has taken every byte of the previous one.
        if (available_in == 0 && consumed < stored.size()) {
            const size_t n = std::min(input.size(), stored.size() - consumed);
            std::memcpy(input.data(), stored.data() + consumed, n);
            consumed += n;
            available_in = n;
            next_in = input.data();
        }
        size_t available_out = output.size();
        uint8_t* next_out = output.data();
        const BrotliDecoderResult result = BrotliDecoderDecompressStream(
            decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Output is appended before the result is inspected, so the last chunk of a successful
        // call is kept.
        out.insert(out.end(), output.data(), next_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS: return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT: break;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
                // The stream ended before its last meta-block.
                if (available_in == 0 && consumed == stored.size()) return std::nullopt;
                break;
            case BROTLI_DECODER_RESULT_ERROR:
            default: return std::nullopt;
        }
    }
}

}  // namespace

AssetTable::AssetTable(std::vector<AssetEntry> entries, AssetHashes hashes)
    : entries_(std::move(entries)), hashes_(std::move(hashes)) {}

void AssetTable::prepare_assets() {}

std::optional<platform::Bytes> AssetTable::find_asset(std::string_view key) const {
    for (const AssetEntry& entry : entries_) {
        if (entry.key == key) return decompress(entry.stored);
    }
    return std::nullopt;
}

// The views alias the stored bytes, so they stay valid only as long as that memory does.
std::vector<std::pair<std::string, std::string_view>> AssetTable::list_assets() const {
    std::vector<std::pair<std::string, std::string_view>> out;
    out.reserve(entries_.size());
    for (const AssetEntry& entry : entries_) {
        out.emplace_back(entry.key,
                         std::string_view(reinterpret_cast<const char*>(entry.stored.data()),
                                          entry.stored.size()));
    }
    return out;
}

std::vector<std::string> AssetTable::asset_hashes(std::string_view page) const {
    std::vector<std::string> out;
    // The transparent comparator lets a string_view page be looked up without building a string;
    // an unknown page yields only the global hashes.
    if (auto it = hashes_.per_page.find(page); it != hashes_.per_page.end()) out = it->second;
    out.insert(out.end(), hashes_.global.begin(), hashes_.global.end());
    return out;
}

AssetTable make_embedded_asset_table() {
    std::vector<AssetEntry> entries;
    for (const embedded::File& file : embedded::dist_files()) {
        entries.push_back({std::string(file.key), file.stored});
    }
    return AssetTable(std::move(entries));
}
