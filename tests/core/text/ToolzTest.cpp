/*
 * Checks small text helpers at their edges: empty input, negative lengths and texts longer than
 * the width asked for. Splitting and joining are also tried together, since a list built by
 * repeated joins has to split back into the same pieces.
 */
#include "core/text/Toolz.h"

#include "tests/library/ToolzLibrary.h"

#include <gtest/gtest.h>

TEST(SplitText, DropsEveryEmptyPiece)
{
    struct Case
    {
        QString text, separator;
        TStringArray pieces;
    };
    // An empty separator gives no pieces at all, not the whole text as one piece.
    const Case cases[] = {
        { u"a\r\nb"_qs, u"\r\n"_qs, { u"a"_qs, u"b"_qs } },
        { u"\r\na\r\n\r\nb\r\n"_qs, u"\r\n"_qs, { u"a"_qs, u"b"_qs } },
        { u"aXXXb"_qs, u"XX"_qs, { u"a"_qs, u"Xb"_qs } }, // no overlapping matches
        { u""_qs, u","_qs, {} },
        { u"abc"_qs, u""_qs, {} },
        { u",,,"_qs, u","_qs, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SplitText(c.text, c.separator), c.pieces);
    }
}

TEST(JoinText, TakesThePieceAloneOnlyWhenTheAccumulatorIsEmpty)
{
    EXPECT_EQ(JoinText(u""_qs, u""_qs, u","_qs), u""_qs);
    EXPECT_EQ(JoinText(u""_qs, u"a"_qs, u","_qs), u"a"_qs);
    // An empty piece still adds its separator; splitting the result would drop it again.
    EXPECT_EQ(JoinText(u"a"_qs, u""_qs, u","_qs), u"a,"_qs);
    EXPECT_EQ(SplitText(JoinText(JoinText(u"a"_qs, u"b"_qs, u"\r\n"_qs), u"c"_qs, u"\r\n"_qs), u"\r\n"_qs),
        (TStringArray { u"a"_qs, u"b"_qs, u"c"_qs }));
}

TEST(Toolz, PathsPadsAndCuts)
{
    EXPECT_EQ(AddPathSeparator(u""_qs), u""_qs);
    EXPECT_EQ(AddPathSeparator(u"/data"_qs), u"/data/"_qs);
    EXPECT_EQ(AddPathSeparator(u"/data/"_qs), u"/data/"_qs);
    // A backslash is an ordinary character here, so the slash is still added.
    EXPECT_EQ(AddPathSeparator(u"C:\\data\\"_qs), u"C:\\data\\/"_qs);

    EXPECT_EQ(RightText(u"abc"_qs, 0), u""_qs);
    EXPECT_EQ(RightText(u"abc"_qs, -1), u""_qs);
    EXPECT_EQ(RightText(u"abc"_qs, 2), u"bc"_qs);
    EXPECT_EQ(RightText(u"abc"_qs, 9), u"abc"_qs);

    // The number is the total width: three characters padded to 5 get two spaces.
    EXPECT_EQ(PadLeft(u"5 B"_qs, u' ', 5), u"  5 B"_qs);
    EXPECT_EQ(PadRight(u"x"_qs, u'.', 3), u"x.."_qs);
    EXPECT_EQ(PadLeft(u"toolong"_qs, u' ', 3), u"toolong"_qs);
    EXPECT_EQ(PadRight(u"toolong"_qs, u' ', 3), u"toolong"_qs);
    EXPECT_EQ(RepeatChar(u' ', -2), u""_qs);

    EXPECT_EQ(ClampValue(280, 0, 255), 255);
    EXPECT_EQ(ClampValue(-1, 0, 255), 0);
    EXPECT_EQ(ClampValue(255, 0, 255), 255);
}
