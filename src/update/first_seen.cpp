/*
 * Reads, checks and rewrites the one-record file that remembers when an update version was first
 * seen. update_first_seen reads the file and keeps the recorded second when recorded_first_seen
 * accepts it for this version. Otherwise it stamps the clock's current second and rewrites the
 * record that first_seen_record builds.
 */
#include "update/first_seen.h"

#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/files/files.h"
#include "platform/text/json_text.h"
#include "platform/text/utf8.h"

using nlohmann::json;

std::optional<uint64_t> recorded_first_seen(std::string_view text, std::string_view version) {
    if (!platform::is_valid_utf8(text)) return std::nullopt;
    // A parse failure becomes a null value, which the object check then refuses.
    const json value = platform::parse_json_text(text).value_or(json());
    if (!value.is_object()) return std::nullopt;
    const auto recorded = value.find("version");
    if (recorded == value.end() || !recorded->is_string() ||
        recorded->get_ref<const std::string&>() != version) {
        return std::nullopt;
    }
    const auto first_seen = value.find("first_seen");
    // The reader keeps a number with a sign, a fraction or an exponent, or
    // one beyond 64 bits, as another kind: only plain digits are unsigned.
    if (first_seen == value.end() || !first_seen->is_number_unsigned()) return std::nullopt;
    return first_seen->get<uint64_t>();
}

std::string first_seen_record(uint64_t second, std::string_view version) {
    const json record = {{"first_seen", second}, {"version", std::string(version)}};
    // nlohmann::json objects keep their keys sorted, so first_seen comes before version; invalid
    // UTF-8 in the version is replaced instead of raising an error.
    return record.dump(-1, ' ', false, json::error_handler_t::replace);
}

FirstSeen update_first_seen(platform::App& app, std::string_view version, const Clock& now) {
    auto data_dir = app.app_data_dir();
    if (!data_dir) return {now(), false};

    const std::filesystem::path path = *data_dir / kUpdateRecordFileName;
    if (auto text = read_text_file(path)) {
        if (auto second = recorded_first_seen(*text, version)) return {*second, false};
    }

    const uint64_t second = now();
    std::error_code ignored;
    std::filesystem::create_directories(*data_dir, ignored);
    (void)write_file_atomically(path, first_seen_record(second, version));
    // Counts as newly recorded even when the write failed.
    return {second, true};
}
