/*
 * Checks is_backup_file_name against a table of names and expected verdicts. A name passes only
 * when it starts with one of the listed prefixes in exact case, continues with 1 to 20 ASCII
 * digits or hyphens in any order, and ends with exactly ".xlsx". Folder separators, drive letters,
 * digits of other scripts, an embedded NUL, a trailing space or extra suffix, and empty or short
 * names are all refused.
 */
#include "commands/backup_name.h"

#include <gtest/gtest.h>

#include <string>

TEST(BackupFileName, PrefixMiddleAndSuffixRules) {
    // Twenty digits is the longest middle allowed. The next case adds one more to make 21, which
    // must be refused.
    const std::string twenty(20, '7');
    struct Case {
        std::string name;
        bool expected;
    } cases[] = {
        // Every prefix of the table.
        {"Norvel-Alis-Listesi-1.xlsx", true},
        {"Norvel-Satis-Listesi-2024-05-01.xlsx", true},
        {"Norvel-Aksesuar-Stok-1.xlsx", true},
        {"Norvel-Aksesuar-Satis-1.xlsx", true},
        {"Kavrano-Alis-Listesi-1.xlsx", true},
        {"Kavrano-Satis-Listesi-1.xlsx", true},
        {"Kavrano-Aksesuar-Stok-1.xlsx", true},
        {"Kavrano-Aksesuar-Satis-1.xlsx", true},
        // Middle: 1 to 20 digits or hyphens in any order.
        {"Norvel-Satis-Listesi-" + twenty + ".xlsx", true},
        {"Norvel-Satis-Listesi-" + twenty + "7.xlsx", false},
        {"Norvel-Satis-Listesi-.xlsx", false},
        {"Norvel-Satis-Listesi--.xlsx", true},
        {"Norvel-Satis-Listesi----.xlsx", true},
        {"Norvel-Satis-Listesi--1-2-.xlsx", true},
        {"Norvel-Satis-Listesi-1 2.xlsx", false},
        {"Norvel-Satis-Listesi-1_2.xlsx", false},
        {"Norvel-Satis-Listesi-12a.xlsx", false},
        {"Norvel-Satis-Listesi-1.2.xlsx", false},
        {"Norvel-Satis-Listesi-\xd9\xa3.xlsx", false},  // ARABIC-INDIC DIGIT THREE
        {"Norvel-Satis-Listesi-\xef\xbc\x91.xlsx", false},  // FULLWIDTH DIGIT ONE
        {std::string("Norvel-Satis-Listesi-1\0.xlsx", 28), false},
        // Suffix: exact, last.
        {"Norvel-Satis-Listesi-1.XLSX", false},
        {"Norvel-Satis-Listesi-1.Xlsx", false},
        {"Norvel-Satis-Listesi-1.xlsx.yaziliyor", false},
        {"Norvel-Satis-Listesi-1.xlsx ", false},
        {"Norvel-Satis-Listesi-1.xls", false},
        {"Norvel-Satis-Listesi-1", false},
        // Prefix: exact case, at the start.
        {"norvel-Satis-Listesi-1.xlsx", false},
        {"NORVEL-Satis-Listesi-1.xlsx", false},
        {"kavrano-Alis-Listesi-1.xlsx", false},
        {"Norvel-Satis-Listesi1.xlsx", false},
        {" Norvel-Satis-Listesi-1.xlsx", false},
        {"Norvel-Iade-Listesi-1.xlsx", false},
        // Folder and drive parts.
        {"Yedek/Norvel-Satis-Listesi-1.xlsx", false},
        {"../Norvel-Satis-Listesi-1.xlsx", false},
        {"C:Norvel-Satis-Listesi-1.xlsx", false},
        {"C:\\Norvel-Satis-Listesi-1.xlsx", false},
        {"Norvel-Satis-Listesi-/1.xlsx", false},
        // Short names.
        {"", false},
        {".xlsx", false},
        {"xlsx", false},
    };
    // Each failure prints the offending name, so a bad row can be found without an index.
    for (const Case& c : cases) EXPECT_EQ(is_backup_file_name(c.name), c.expected) << c.name;
}
