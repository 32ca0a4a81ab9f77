#include "commands/backup_name.h"

#include <cstddef>

namespace {

// No entry is a prefix of another, so at most one can match.
constexpr std::string_view kPrefixes[] = {
    "Norvel-Alis-Listesi-",   "Norvel-Satis-Listesi-",   "Norvel-Aksesuar-Stok-",
    "Norvel-Aksesuar-Satis-", "Kavrano-Alis-Listesi-",   "Kavrano-Satis-Listesi-",
    "Kavrano-Aksesuar-Stok-", "Kavrano-Aksesuar-Satis-",
};
constexpr std::string_view kSuffix = ".xlsx";
constexpr std::size_t kMaxMiddle = 20;

// A byte outside ASCII is never a digit or a hyphen, so checking bytes is
// the same as checking the decoded characters.
bool is_middle(std::string_view middle) {
    if (middle.empty() || middle.size() > kMaxMiddle) return false;
    for (char c : middle) {
        if (!((c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

}  // namespace

bool is_backup_file_name(std::string_view name) {
    if (!name.ends_with(kSuffix)) return false;
    const std::string_view stem = name.substr(0, name.size() - kSuffix.size());
    for (std::string_view prefix : kPrefixes) {
        if (stem.starts_with(prefix)) return is_middle(stem.substr(prefix.size()));
    }
    return false;
}
