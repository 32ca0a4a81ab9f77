/*
 * Tests safe_download_name, which turns a suggested name into a single visible file name, and
 * numbered_name, which forms the "name (n).ext" variants used for taken names.
 */
#include "platform/files/download_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SafeDownloadName, KeepsAPlainNameInsideTheFolderAndVisible) {
    // The cases show that path parts and leading dots go, and that C0, DEL and C1 control
    // characters are removed. Bad UTF-8 becomes U+FFFD (EF BF BD), and a name left empty becomes
    // "indirme". 300 'a' + ".pdf" is cut to 196 + 4 = 200 bytes. A 31-byte extension is not kept.
    const std::string long_stem(300, 'a');
    const std::string long_ext = "." + std::string(30, 'x');
    const std::string i_dot = "\xC4\xB0";  // İ, two bytes
    const struct {
        std::string suggested, expected;
    } cases[] = {
        {"rapor.csv", "rapor.csv"},
        {"Müşteri listesi (son).xlsx", "Müşteri listesi (son).xlsx"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\win.ini", "win.ini"},
        {"dir/", "indirme"},
        {".hidden", "hidden"},
        {"...", "indirme"},
        {". .x", "x"},
        {"..", "indirme"},
        {"", "indirme"},
        {"   ", "indirme"},
        {"a\nb\tc\x7f"
         "d.txt",
         "abcd.txt"},
        {"\r\n.profile", "profile"},
        {"c1\xC2\x85"
         "control.txt",
         "c1control.txt"},
        {"\x01\x02", "indirme"},
        {"bad\xFFutf8.txt", "bad\xEF\xBF\xBDutf8.txt"},
        {"a b.tar.gz", "a b.tar.gz"},
        // Long names are cut to 200 bytes between characters, keeping a
        // short extension.
        {long_stem + ".pdf", std::string(196, 'a') + ".pdf"},
        {long_stem + long_ext, std::string(200, 'a')},
        {"x" +
             [&] {
                 // 150 İ are 300 bytes. The expected result keeps 97, because 1 + 97*2 + 4 = 199
                 // and a 98th would make 201, so the cut never splits a character.
                 std::string s;
                 for (int i = 0; i < 150; ++i) s += i_dot;
                 return s;
             }() +
             ".csv",
         "x" +
             [&] {
                 std::string s;
                 for (int i = 0; i < 97; ++i) s += i_dot;
                 return s;
             }() +
             ".csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        EXPECT_EQ(platform::safe_download_name(c.suggested), c.expected);
    }
}

// The number goes before the last dot. A name whose only dot is the leading one, like ".x", has no
// extension. "son." keeps its empty extension.
TEST(NumberedName, PutsTheNumberBeforeTheExtension) {
    const struct {
        const char* name;
        int number;
        const char* expected;
    } cases[] = {
        {"rapor.csv", 1, "rapor (1).csv"},
        {"rapor.csv", 12, "rapor (12).csv"},
        {"arşiv.tar.gz", 2, "arşiv.tar (2).gz"},
        {"README", 1, "README (1)"},
        {"indirme", 3, "indirme (3)"},
        {".x", 1, ".x (1)"},
        {"son.", 1, "son (1)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::numbered_name(c.name, c.number), c.expected);
    }
}

}  // namespace
