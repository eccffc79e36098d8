/*
 * Runs a printf-like formatter over a table of formats, typed arguments and expected texts. Its
 * main rule is that a conversion is carried out only when an argument of the right kind is there
 * for it, and otherwise stays in the text as written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/ResourceFormat.h"

using namespace zentrel;

namespace {

struct FormatCase {
    const char* label;
    const char* format;
    // Each argument carries its kind, number or text, hence the int64_t and std::string spelled
    // out in the table.
    std::vector<FormatArg> args;
    std::string expected;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.label;
}

struct Formatting : ::testing::TestWithParam<FormatCase> {};

TEST_P(Formatting, AppliesConversionsThatMatchTheirArguments) {
    EXPECT_EQ(formatResource(GetParam().format, GetParam().args), GetParam().expected);
}

// "%d and %s" with one number gives "1 and %s": the unmatched conversion stays visible. Length
// modifiers change nothing, as numbers come as 64 bits anyway. The cases of 2000 characters and
// the width of 900, which is 899 spaces and the 7, show that long results are not cut off.
INSTANTIATE_TEST_SUITE_P(
    Cases, Formatting,
    ::testing::Values(
        FormatCase{"TwoIntegers",
                   "%d frames written, %d dropped.",
                   {int64_t{120}, int64_t{3}},
                   "120 frames written, 3 dropped."},
        FormatCase{"Text",
                   "Cannot create %s.",
                   {std::string("/tmp/a.avi.bak")},
                   "Cannot create /tmp/a.avi.bak."},
        FormatCase{"Version",
                   "Install %d.%d.%d%s?",
                   {int64_t{2}, int64_t{0}, int64_t{7}, std::string(" Beta 3")},
                   "Install 2.0.7 Beta 3?"},
        FormatCase{"FlagsAndWidth",
                   "[%5d|%-4s|%04x|%+d]",
                   {int64_t{42}, std::string("ab"), int64_t{255}, int64_t{7}},
                   "[   42|ab  |00ff|+7]"},
        FormatCase{"LengthModifiersIgnored",
                   "%ld %lu %hd",
                   {int64_t{-1}, int64_t{5}, int64_t{9}},
                   "-1 5 9"},
        FormatCase{"Percent", "100%% done", {}, "100% done"},
        FormatCase{"MissingArgumentLeftAsIs", "%d and %s", {int64_t{1}}, "1 and %s"},
        FormatCase{"WrongKindLeftAsIs", "%s", {int64_t{5}}, "%s"},
        FormatCase{"TextForNumberLeftAsIs", "%d!", {std::string("x")}, "%d!"},
        FormatCase{"UnsupportedConversion", "%n%p%f", {int64_t{1}}, "%n%p%f"},
        FormatCase{"TrailingPercent", "50%", {}, "50%"},
        FormatCase{"LongText", "%s", {std::string(2000, 'z')}, std::string(2000, 'z')},
        FormatCase{"LongTextWithWidth",
                   "[%-3s]",
                   {std::string(2000, 'z')},
                   "[" + std::string(2000, 'z') + "]"},
        FormatCase{
            "LongTextWithPrecision", "%.600s", {std::string(2000, 'z')}, std::string(600, 'z')},
        FormatCase{"WideNumber", "%900d", {int64_t{7}}, std::string(899, ' ') + "7"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
