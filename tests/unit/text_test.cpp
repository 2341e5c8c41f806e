// Path forms of log records and answers.
#include <gtest/gtest.h>

#include "core/text.h"

using namespace vesper;

TEST(Text, QuotedFormEscapes)
{
    // Valid multi-byte UTF-8 passes through unquoted-as-is, quotes, backslashes, newlines and tabs
    // get backslash escapes, and bytes that are not valid UTF-8 become \xNN text.
    EXPECT_EQ(quote_text("/home/a b/c.json"), "\"/home/a b/c.json\"");
    EXPECT_EQ(quote_text("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(quote_text("x\ny\tz"), "\"x\\ny\\tz\"");
    EXPECT_EQ(quote_text("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
    EXPECT_EQ(quote_text("bad\xff\xfe"), "\"bad\\xff\\xfe\"");
}

TEST(Text, DisplayFormReplacesInvalidBytes)
{
    EXPECT_EQ(lossy_utf8("ok\xff"), "ok\xEF\xBF\xBD");
    // A truncated sequence yields a single replacement, while each stray continuation byte yields
    // its own, hence two at the end of the next case.
    EXPECT_EQ(lossy_utf8("\xe2\x82"), "\xEF\xBF\xBD");
    EXPECT_EQ(lossy_utf8("a\xe2\x82z\x80\x80"), "a\xEF\xBF\xBDz\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_TRUE(is_valid_utf8("\xf0\x9f\x98\x80"));
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80")); // a surrogate
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));     // overlong
}
