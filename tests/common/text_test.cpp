// The string routines, case by case.
#include "common/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace common;

TEST(Text, StripBlanks) {
    // Tabs are removed everywhere, blanks only at the front: "a\tb  c" becomes "ab  c", and "a  "
    // keeps its trailing blanks.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\t  a b\t", "a b"}, {"     ", ""},  {"", ""},
        {" \t \tx", "x"},     {"a  ", "a  "}, {"a\tb  c", "ab  c"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(StripBlanks(in), out) << '"' << in << '"';
}

TEST(Text, TwoDigits) {
    // The zero fills up to two characters and nothing is ever cut: 123 stays "123", and "-5"
    // already has two. The smallest value is written as a subtraction because 2147483648 alone is
    // outside the range of int.
    const std::vector<std::pair<int32_t, std::string>> cases = {{0, "00"},
                                                                {5, "05"},
                                                                {7, "07"},
                                                                {12, "12"},
                                                                {123, "123"},
                                                                {-5, "-5"},
                                                                {-2147483647 - 1, "-2147483648"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(TwoDigits(in), out) << in;
}

TEST(Text, UpperCaseTouchesOnlyAtoZ) {
    // The signs tested are the direct neighbours of the letters in ASCII: "`" and "{" around a to
    // z, "@" and "[" around A to Z. A range that is off by one would change them. The two bytes
    // above 127 must stay whatever the locale says.
    EXPECT_EQ(UpperCase("az AZ {`@[ 09\x84\xe4"), "AZ AZ {`@[ 09\x84\xe4");
}

TEST(Text, TextToInt) {
    // A result of 0 can mean the number 0 or text that is no number; a caller that must tell them
    // apart needs ParseInt. Text that starts well is not read in part: "3x" gives 0, not 3.
    const std::vector<std::pair<std::string, int32_t>> cases = {{"0", 0},
                                                                {"3", 3},
                                                                {"20", 20},
                                                                {"  7", 7},
                                                                {"+4", 4},
                                                                {"-12", -12},
                                                                {"", 0},
                                                                {" ", 0},
                                                                {"3 ", 0},
                                                                {"x", 0},
                                                                {"3x", 0},
                                                                {"-", 0},
                                                                {"+", 0},
                                                                {"1 2", 0},
                                                                {"\t3", 0},
                                                                {"2147483647", 2147483647},
                                                                {"-2147483648", -2147483647 - 1},
                                                                {"2147483648", 0},
                                                                {"99999999999999999999", 0}};
    for (const auto& [in, out] : cases) EXPECT_EQ(TextToInt(in), out) << '"' << in << '"';
}

// The whole-number rule of every typed number: leading blanks only, one
// optional sign, then digits to the very end, within 32 bits. ParseInt says
// "no number" where TextToInt gives 0.
TEST(Text, ParseIntAndTextToIntAgreeOnEveryInput) {
    using Result = std::optional<int32_t>;
    // An empty {} means no number. The long rows with leading zeros show that the value is
    // limited, not the count of digits. Among the large numbers, 4294967296 is 2^32 and would wrap
    // to 0 in 32 bits, and 18446744073709551616 is 2^64 and would do so in 64 bits; both have to
    // be refused. The "1\0" row gives its length explicitly, since the string would otherwise end
    // before the zero byte and be read as a valid 1.
    const std::vector<std::pair<std::string, Result>> cases = {
        // blanks and signs
        {"   42", 42},
        {" +0", 0},
        {"-0", 0},
        {"  -7", -7},
        {"+-5", {}},
        {"-+5", {}},
        {"--5", {}},
        {"- 5", {}},
        {"+ 5", {}},
        {" ", {}},
        {"    ", {}},
        {"", {}},
        {"-", {}},
        {"+", {}},
        {"\t3", {}},
        {" \t3", {}},
        {"\n3", {}},
        // leading zeros
        {"007", 7},
        {"-0000000000000000000000012", -12},
        {"00000000000000000000000000", 0},
        // range edges and overflow
        {"2147483647", 2147483647},
        {"+2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", {}},
        {"-2147483649", {}},
        {"4294967296", {}},
        {"4294967295", {}},
        {"18446744073709551615", {}},
        {"18446744073709551616", {}},
        {"99999999999999999999999999999", {}},
        // trailing junk
        {"5 ", {}},
        {"5-", {}},
        {"5+", {}},
        {"0x10", {}},
        {"1e3", {}},
        {"1.0", {}},
        {"12\r", {}},
        {std::string("1\0", 2), {}},
        {"\xb3", {}},
        {"7\xb3", {}},
        {"\xef\xbc\x91", {}}};
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(ParseInt(in), out) << '"' << in << '"';
        // Both functions run on the same table, so the rule can't be changed in one of them alone
        // without a row failing.
        EXPECT_EQ(TextToInt(in), out.value_or(0)) << '"' << in << '"';
    }
}

TEST(Text, ToSlashesTurnsEveryBackslash) {
    // Each backslash becomes one slash, so a double one stays double and the length doesn't
    // change.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\\a\\b/c\\", "/a/b/c/"}, {"plain", "plain"}, {"", ""}, {"\\\\", "//"}, {"a/b", "a/b"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(ToSlashes(in), out) << in;
}

TEST(Text, Cut) {
    // A text shorter than the limit comes back as it is, without padding.
    EXPECT_EQ(Cut("abcdef", 3), "abc");
    EXPECT_EQ(Cut("ab", 3), "ab");
    EXPECT_EQ(Cut(std::string(300, 'p'), 255), std::string(255, 'p'));
}

TEST(Text, SplitPath) {
    struct Case {
        std::string path, dir, name;
    };
    // The split is behind the last separator of either kind, and the directory keeps that
    // separator, so directory and name joined give the path again. A path without a separator
    // writes to neither output; a caller has to give both a value beforehand.
    const std::vector<Case> cases = {
        {"index.html", "old-dir", "old-name"},  // no separator: both untouched
        {"", "old-dir", "old-name"},
        {"a\\b/c", "a\\b/", "c"},
        {"/a/b/x.html", "/a/b/", "x.html"},
        {"/dir/", "/dir/", ""},
        {"\\x.gif", "\\", "x.gif"},
        {"a/b\\c", "a/b\\", "c"},
    };
    for (const auto& c : cases) {
        // Both are set anew for each row, so a result left from the row before can't pass for an
        // untouched value.
        std::string dir = "old-dir", name = "old-name";
        SplitPath(c.path, dir, name);
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
    }
}

TEST(Text, PathPrefixes) {
    using Levels = std::vector<std::string>;
    // Each level is the path from its start up to the next separator, in the order in which nested
    // directories would have to be made. A leading separator is dropped, so "/a/b" gives "a" and
    // "a/b". The other separators keep their kind. A separator at the end adds one more level,
    // "a/b/", and a path of nothing but one separator gives none.
    const std::vector<std::pair<std::string, Levels>> cases = {
        {"\\x", {"x"}},
        {"a\\b", {"a", "a\\b"}},
        {"\\a\\b\\c", {"a", "a\\b", "a\\b\\c"}},
        {"/a/b", {"a", "a/b"}},
        {"a/b\\c", {"a", "a/b", "a/b\\c"}},
        {"a/b/", {"a", "a/b", "a/b/"}},
        {"", {}},
        {"\\", {}},
        {"x", {"x"}},
    };
    for (const auto& [path, levels] : cases) EXPECT_EQ(PathPrefixes(path), levels) << path;
}

TEST(Text, PathPrefixesOfManyLevels) {
    std::string path;
    std::vector<std::string> expected;
    for (int i = 1; i <= 14; ++i) {
        path += "\\d" + std::to_string(i);
        // The expected level is the path so far without its leading separator: after two rounds
        // path is "\d1\d2" and the entry is "d1\d2". With 14 rounds the test also fails if the
        // number of levels is limited to fewer.
        expected.push_back(path.substr(1));
    }
    EXPECT_EQ(PathPrefixes(path), expected);
}

}  // namespace
