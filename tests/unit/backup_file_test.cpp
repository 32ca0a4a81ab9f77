/*
 * Checks the reader that turns JSON values into backup file records with a name and a data string,
 * accepted either as an object or as a two-element array, and the list reader built on it.
 * Refusals are checked by their exact messages, which name the wrong kind of value, the missing
 * field or the wrong length. The messages also pin down the order in which members and elements
 * are read.
 */
#include "commands/backup_file.h"

#include <gtest/gtest.h>

#include <string>

using nlohmann::json;

namespace {

// Reduces a read to its error text, with <read> standing for success, so every case compares a
// single string.
std::string error_of(json value) {
    auto file = read_backup_file(value);
    return file ? "<read>" : file.error().message;
}

}  // namespace

TEST(BackupFileReader, ReadsBothFormsAndSkipsOtherMembers) {
    // Member order does not matter, and unknown members are skipped, including one whose key
    // differs from name only in case.
    const json forms[] = {
        json{{"name", "n.xlsx"}, {"data", "QQ=="}},
        json{{"data", "QQ=="}, {"name", "n.xlsx"}, {"extra", json::array({1, 2})}},
        json{{"name", "n.xlsx"}, {"data", "QQ=="}, {"Name", 5}, {"zz", nullptr}},
        json::array({"n.xlsx", "QQ=="}),
    };
    for (json value : forms) {
        auto file = read_backup_file(value);
        ASSERT_TRUE(file) << value.dump() << ": " << file.error().message;
        EXPECT_EQ(file->name, "n.xlsx");
        EXPECT_EQ(file->data, "QQ==");
    }
}

TEST(BackupFileReader, RefusalsNameTheRecordAndTheField) {
    // nlohmann::json keeps object members in a std::map by default, sorted by key, so data is
    // visited before name. That is why the object with name 1 and data 2 reports the 2.
    struct Case {
        json value;
        std::string error;
    } cases[] = {
        {json(nullptr), "invalid type: null, expected struct BackupFile"},
        {json(true), "invalid type: boolean `true`, expected struct BackupFile"},
        {json(3), "invalid type: integer `3`, expected struct BackupFile"},
        {json("n"), "invalid type: string \"n\", expected struct BackupFile"},
        // Missing "name" is reported before missing "data".
        {json::object(), "missing field `name`"},
        {json{{"other", 1}}, "missing field `name`"},
        {json{{"data", "QQ=="}}, "missing field `name`"},
        {json{{"name", "n.xlsx"}}, "missing field `data`"},
        // Members in key order: "data" is read before "name".
        {json{{"name", 1}, {"data", 2}}, "invalid type: integer `2`, expected a string"},
        {json{{"name", nullptr}, {"data", "QQ=="}}, "invalid type: null, expected a string"},
        {json::array(), "invalid length 0, expected struct BackupFile with 2 elements"},
        {json::array({"n.xlsx"}), "invalid length 1, expected struct BackupFile with 2 elements"},
        {json::array({"n.xlsx", 5}), "invalid type: integer `5`, expected a string"},
        {json::array({5}), "invalid type: integer `5`, expected a string"},
        // The first two are read before the length is refused.
        {json::array({"n.xlsx", "QQ==", "x"}), "invalid length 3, expected fewer elements in array"},
        {json::array({"n.xlsx", 1, "x"}), "invalid type: integer `1`, expected a string"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.value), c.error) << c.value.dump();
}

TEST(BackupFileReader, ListReadingStopsAtTheFirstBadElement) {
    // The second element lacks data, so reading stops there and the 7 after it is never examined.
    json list = json::array({json::array({"a.xlsx", "QQ=="}), json{{"name", "b"}}, 7});
    auto files = read_backup_files(list);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().message, "missing field `data`");

    json not_a_list = json{{"name", "a"}, {"data", ""}};
    // A single record object is not accepted in place of a list.
    auto refused = read_backup_files(not_a_list);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "invalid type: map, expected a sequence");

    // An empty data string still makes a valid record.
    json good = json::array({json::array({"a.xlsx", "QQ=="}), json{{"name", "b"}, {"data", ""}}});
    auto read = read_backup_files(good);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[1].name, "b");
    EXPECT_EQ((*read)[1].data, "");
}
