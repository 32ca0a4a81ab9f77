#pragma once
// When the update service first saw the version it downloaded last: one
// record in "guncelleme.json" in the application data folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app.h"
#include "update/clock.h"

inline constexpr std::string_view kUpdateRecordFileName = "guncelleme.json";

struct FirstSeen {
    uint64_t second = 0;
    bool newly_recorded = false;
    bool operator==(const FirstSeen&) const = default;
};

// The recorded second when the file's record is for exactly this version;
// otherwise the record is replaced by one for this version at the clock's
// current second. Never fails: without an application data folder the
// version counts as seen now and not as new.
FirstSeen update_first_seen(platform::App& app, std::string_view version, const Clock& now);

// The "first_seen" of a record text that counts for this version: valid
// UTF-8, one JSON object, "version" equal byte for byte, "first_seen" plain
// unsigned decimal digits within 64 bits. Other members are ignored.
std::optional<uint64_t> recorded_first_seen(std::string_view text, std::string_view version);

// {"first_seen":N,"version":"..."} with no white space.
std::string first_seen_record(uint64_t second, std::string_view version);
