// The string getter over typed and old-style messages.
#include "HostMessage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using vorbel::host::Message;

namespace {

// 'A','B','C',0 as a big-endian int32: reads as "ABC" when taken as a string.
constexpr int32_t kIntSpellingABC = 0x41424300;

struct GetsCase {
    // Also becomes the test's name in googletest, so it must be unique within the table and made
    // of letters and digits.
    const char* name;
    Message message;
    // nullopt stands for a call that returns null. The list sets how many calls are made, so the
    // two counts below hold after exactly that many.
    std::vector<std::optional<std::string>> yields; // successive calls
    size_t dataLeft;                                // bytes not yet passed afterwards
    size_t tagsLeft;                                // type tags not yet passed (typed only)
};

// googletest finds this by argument-dependent lookup and prints the name for a failing case, where
// it would otherwise dump the struct's bytes.
void PrintTo(const GetsCase& c, std::ostream* os) {
    *os << c.name;
}

class GetsTable : public ::testing::TestWithParam<GetsCase> {};

TEST_P(GetsTable, YieldsAndPositions) {
    const GetsCase& c = GetParam();
    sc_msg_iter it = c.message.iterator();
    for (size_t i = 0; i < c.yields.size(); ++i) {
        const char* got = sc_msg_iter_gets(&it);
        // Asks whether a string is expected at all, not whether it has characters: an empty string
        // must still come back as a non-null pointer.
        if (c.yields[i]) {
            ASSERT_NE(got, nullptr) << "call " << i;
            EXPECT_EQ(std::string(got), *c.yields[i]) << "call " << i;
        } else {
            EXPECT_EQ(got, nullptr) << "call " << i;
        }
    }
    // Checked after the last call, so a getter that returns the right strings but moves too far or
    // too little still fails.
    EXPECT_EQ(static_cast<size_t>(it.end - it.data), c.dataLeft);
    // Untyped messages have no tag string, so their iterator must hold a null tags pointer and
    // tagsLeft is not looked at.
    if (c.message.hasTypeTags())
        EXPECT_EQ(std::string(it.tags).size(), c.tagsLeft);
    else
        EXPECT_EQ(it.tags, nullptr);
}

// Strings are padded to multiples of 4 bytes, which gives the byte counts. In
// TypedExtraArgumentsLeftAlone, "text" takes 8 bytes; the int (4) and "more" (8) leave 12, with
// tags i and s. In TypedIntThenString the second call consumes the int's 4 bytes as "ABC", so the
// 4 bytes of "x" remain and the third call finds no tag. Once the tags run out, remaining data is
// not read. UntypedUnterminated has no zero byte before the end, so the call gives null and does
// not move.
INSTANTIATE_TEST_SUITE_P(
    Messages, GetsTable,
    ::testing::Values(
        GetsCase{"TypedString", Message::typed().addString("hello"), {"hello", std::nullopt}, 0, 0},
        GetsCase{"TypedEmptyString", Message::typed().addString(""), {"", std::nullopt}, 0, 0},
        GetsCase{"TypedExtraArgumentsLeftAlone",
                 Message::typed().addString("text").addInt(7).addString("more"),
                 {"text"},
                 12,
                 2},
        // A non-string tag yields none, passes the tag but not the data, so
        // the next call reads the int's bytes under the following 's' tag.
        GetsCase{"TypedIntThenString",
                 Message::typed().addInt(kIntSpellingABC).addString("x"),
                 {std::nullopt, "ABC", std::nullopt},
                 4,
                 0},
        GetsCase{"TypedFloat", Message::typed().addFloat(1.5f), {std::nullopt, std::nullopt}, 4, 0},
        GetsCase{"TypedStringThenInt",
                 Message::typed().addString("a").addInt(1),
                 {"a", std::nullopt, std::nullopt},
                 4,
                 0},
        GetsCase{"TypedNoTagsButData", Message::raw("", {'a', 0, 0, 0}), {std::nullopt}, 4, 0},
        GetsCase{"TypedNoArguments", Message::typed(), {std::nullopt, std::nullopt}, 0, 0},
        GetsCase{"UntypedStrings",
                 Message::untyped().addString("abcd").addString("e"),
                 {"abcd", "e", std::nullopt},
                 0,
                 0},
        GetsCase{"UntypedIntReadAsString",
                 Message::untyped().addInt(kIntSpellingABC),
                 {"ABC", std::nullopt},
                 0,
                 0},
        GetsCase{"UntypedNoArguments", Message::untyped(), {std::nullopt}, 0, 0},
        GetsCase{"UntypedUnterminated",
                 Message::rawUntyped({'a', 'b', 'c', 'd'}),
                 {std::nullopt},
                 4,
                 0}),
    [](const ::testing::TestParamInfo<GetsCase>& info) { return std::string(info.param.name); });

TEST(MessageLayout, PadsToFourBytesAndWritesBigEndian) {
    Message m =
        Message::typed().addString("abc").addString("abcd").addInt(0x01020304).addFloat(1.0f);
    EXPECT_EQ(m.typeTags(), "ssif");
    // The layout below, in order: "abc" and its zero fill 4 bytes exactly, "abcd" needs a fifth
    // byte for its zero and so grows to 8, the int is 1 2 3 4, and 1.0f is 0x3F800000. That makes
    // 20 bytes. The tags are kept apart from the data.
    const std::vector<char> expected = {'a', 'b', 'c', 0, 'a', 'b', 'c',  'd',        0, 0,
                                        0,   0,   1,   2, 3,   4,   0x3F, char(0x80), 0, 0};
    EXPECT_EQ(m.data(), expected);
    EXPECT_TRUE(Message::untyped().addString("x").typeTags().empty());
}

} // namespace
