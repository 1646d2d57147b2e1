#include "core/text/Base64.h"

#include <gtest/gtest.h>

namespace {

std::string Encode(std::string_view bytes)
{
    std::string text(Base64Length(bytes.size()), '\0');
    text.resize(size_t(PutBase64(text.data(), bytes.data(), bytes.size()) - text.data()));
    return text;
}

} // namespace

TEST(Base64, WritesAndReadsBackEveryPaddingLength)
{
    struct Case
    {
        std::string_view bytes, text;
    };
    const Case cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { std::string_view("\0\xFF\xFE", 3), "AP/+" }, // the last two letters and a zero byte
        { "sub/x\xFF", "c3ViL3j/" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(Base64Length(c.bytes.size()), c.text.size());
        EXPECT_EQ(Encode(c.bytes), c.text);
        std::string decoded = "left over";
        EXPECT_TRUE(Base64Decode(c.text, decoded));
        EXPECT_EQ(decoded, c.bytes);
    }
}

TEST(Base64, RefusesWhatIsNoPaddedBase64)
{
    const std::string_view wrong[] = {
        "Zg", // unpadded
        "Zg=", // padding cut short
        "Zm9vY", // length not a multiple of four
        "Z===", // three "="
        "====",
        "Zg=a", // data after padding
        "Zg==Zg==",
        "Zm9vYm y", // a space
        "Zm9-", // the URL alphabet
        "Zm\xC3\xA5", // a letter outside ASCII
    };
    for (const std::string_view text : wrong) {
        SCOPED_TRACE(std::string(text));
        std::string decoded;
        EXPECT_FALSE(Base64Decode(text, decoded));
    }
}
