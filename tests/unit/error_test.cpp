// Display texts of the error type and of a command's failure answer.
#include <gtest/gtest.h>

#include <cerrno>

#include "core/app_error.h"
#include "core/command.h"

using vesper::AppError;
using vesper::app_error_text;

TEST(AppError, EachVariantHasItsPrefix)
{
    struct Case {
        AppError error;
        const char* text;
    };
    const Case cases[] = {
        {AppError::io_errno(ENOENT), "IO error: No such file or directory (os error 2)"},
        {AppError::json("expected value at line 1 column 1"), "JSON serialization error: expected value at line 1 column 1"},
        {AppError::generic("boom"), "Generic error: boom"},
        {AppError::shell("no window"), "Shell error: no window"},
        {AppError::network("connection refused"), "Network error: connection refused"},
        {AppError::image("The image format could not be determined"), "Image error: The image format could not be determined"},
        {AppError::base64("bad"), "Base64 decode error: bad"},
        {AppError::toml_ser("x"), "TOML serialization error: x"},
        {AppError::toml_de("y"), "TOML deserialization error: y"},
        {AppError::general("Player not found"), "General application error: Player not found"},
        {AppError::general(""), "General application error: "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app_error_text(c.error), c.text);
}

TEST(AppError, FailureAnswerIsTheTextAsAJsonString)
{
    auto reply = vesper::Reply::error(AppError::general("say \"hi\"\nback\\slash"));
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, R"("General application error: say \"hi\"\nback\\slash")");
}
