/*
 * Checks Base64 encoding, decoding and the alphabet test with fixed pairs, malformed text and
 * round trips. Encode and Decode wrap the calls on raw pointers and lengths: they check the
 * reported length, copy the result into a string and free the block. The cases can then compare
 * plain strings, while the last test calls the functions directly for lengths of zero and below.
 */
#include "foundation/Base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Encode(const std::string& bytes)
{
    // Starts at -1 so that the check below fails if the encoder leaves the length unset, also when
    // it returns no block and the length must be 0.
    int64_t length = -1;
    char* text = Base64Encode(bytes.data(), static_cast<int64_t>(bytes.size()), &length);
    std::string out = text ? std::string(text, static_cast<size_t>(length)) : std::string();
    EXPECT_EQ(length, static_cast<int64_t>(out.size()));
    MemFreeIfSet(text);
    return out;
}

// Decodes from a heap copy of exactly the text's length, so that reading past it trips
// the address sanitizer.
bool Decode(const std::string& text, std::string& out)
{
    std::vector<char> exact(text.begin(), text.end());
    int64_t length = -1;
    uint8_t* data = Base64Decode(exact.data(), static_cast<int64_t>(exact.size()), &length);
    // A refused text gives a null block, and the count of 0 then empties out, so no earlier
    // content remains in it.
    out.assign(reinterpret_cast<const char*>(data), data ? static_cast<size_t>(length) : 0);
    if (!data) {
        EXPECT_EQ(length, 0);
    }
    MemFreeIfSet(data);
    return data != nullptr;
}

} // namespace

TEST(Base64Test, EncodeCases)
{
    // Byte strings that contain a NUL are built with an explicit length, since a plain literal
    // would end at it.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"a", "YQ=="},     {"ab", "YWI="},       {"abc", "YWJj"},
        {"abcd", "YWJjZA=="}, {std::string("\xff\xfe\x00", 3), "//4A"}, {std::string("\xfb\xff", 2), "+/8="},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(Encode(bytes), text);
}

TEST(Base64Test, DecodeCases)
{
    struct Case {
        std::string text;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        {"YQ==", true, "a"},
        {"YWI=", true, "ab"},
        {"YWJjZA==", true, "abcd"},
        {"//4A", true, std::string("\xff\xfe\x00", 3)},
        {"YQ=A", true, "a"},          // a pad in the third place ends the data at once
        {"YQ==YWJj", true, "a"},      // ... also when more groups follow
        {"", false, ""},              // nothing to decode
        {"Y", false, ""},             // lengths that are not a multiple of 4 are refused
        {"YWJjZA", false, ""},
        {"YWJjZA=", false, ""},
        {"Y===", false, ""},          // pad in the second place
        {"=AAA", false, ""},
        {"YW!j", false, ""},          // outside the alphabet
        {std::string("YW\0j", 4), false, ""},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(Decode(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
}

TEST(Base64Test, EveryByteValueRoundTripsAtEveryTailLength)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    // The lengths 253 to 256 leave remainders 1, 2, 0 and 1 when divided by 3, which covers each
    // kind of padding. Only the last one includes byte 255.
    for (size_t cut = 253; cut <= 256; ++cut) {
        const std::string part = bytes.substr(0, cut);
        const std::string text = Encode(part);
        // Each started group of 3 bytes takes 4 characters: 253 bytes give 255 / 3 * 4 = 340, and
        // 256 give 86 * 4 = 344.
        EXPECT_EQ(text.size(), (cut + 2) / 3 * 4);
        EXPECT_TRUE(IsBase64Text(text.data(), static_cast<int64_t>(text.size())));
        std::string back;
        ASSERT_TRUE(Decode(text, back));
        EXPECT_EQ(back, part);
    }
}

TEST(Base64Test, IsBase64TextAcceptsOnlyTheAlphabetAndPad)
{
    EXPECT_TRUE(IsBase64Text("AZaz09+/=", 9));
    EXPECT_TRUE(IsBase64Text("", 0));
    EXPECT_FALSE(IsBase64Text("YQ==\n", 5));
    EXPECT_FALSE(IsBase64Text("a-b", 3));
    EXPECT_TRUE(IsBase64Text("ab-", 2));   // only the given length is looked at
}

TEST(Base64Test, EncodeOfNothingGivesNoBlock)
{
    // Starts at 7, so the 0 expected below must have been written by the call.
    int64_t length = 7;
    EXPECT_EQ(Base64Encode("x", 0, &length), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Base64Decode("YQ==", -4, &length), nullptr);
    EXPECT_EQ(length, 0);
    MemFreeIfSet(nullptr);
}
