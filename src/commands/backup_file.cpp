/*
 * Reads the page's export records from JSON, each given as an object or as a two-element array,
 * and the list of them for a save. Both forms move the two strings out of the request and report
 * failures with the texts from commands/args.
 */
#include "commands/backup_file.h"

#include <optional>
#include <string_view>
#include <utility>

#include "commands/args.h"

using nlohmann::json;

namespace {

constexpr std::string_view kRecord = "struct BackupFile";
// kRecord names the expected kind in wrong-type texts, kPair the expected size of the array form.
constexpr std::string_view kPair = "struct BackupFile with 2 elements";

// Members come in the reader's order, sorted by key.
platform::Result<BackupFile> from_object(json& value) {
    std::optional<std::string> name;
    std::optional<std::string> data;
    for (auto& [key, member] : value.items()) {
        std::optional<std::string>* field = key == "name"   ? &name
                                            : key == "data" ? &data
                                                            : nullptr;
        if (!field) continue;
        if (field->has_value()) return duplicate_field(key);
        auto text = json_to_string(member);
        if (!text) return text.error();
        *field = std::move(text).value();
    }
    // name is checked first, so a record missing both fields reports name.
    if (!name) return missing_field("name");
    if (!data) return missing_field("data");
    return BackupFile{std::move(*name), std::move(*data)};
}

platform::Result<BackupFile> from_array(json& value) {
    BackupFile file;
    std::string* fields[] = {&file.name, &file.data};
    for (size_t i = 0; i < 2; ++i) {
        // The size is checked as each element is reached: ["a"] gives "invalid length 1, expected
        // struct BackupFile with 2 elements", and a wrong element type is reported before any
        // extra element.
        if (value.size() <= i) return invalid_length(i, kPair);
        auto text = json_to_string(value[i]);
        if (!text) return text.error();
        *fields[i] = std::move(text).value();
    }
    if (value.size() > 2) return too_many_elements(value.size());
    return file;
}

}  // namespace

platform::Result<BackupFile> read_backup_file(json& value) {
    if (value.is_object()) return from_object(value);
    if (value.is_array()) return from_array(value);
    return wrong_type(value, kRecord);
}

platform::Result<std::vector<BackupFile>> read_backup_files(json& value) {
    if (!value.is_array()) return wrong_type(value, "a sequence");
    std::vector<BackupFile> files;
    // Reserved once from the array's size; each record is then moved in.
    files.reserve(value.size());
    for (json& element : value) {
        auto file = read_backup_file(element);
        if (!file) return file.error();
        files.push_back(std::move(file).value());
    }
    return files;
}
