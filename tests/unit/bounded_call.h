#pragma once
// For calls run in a vesper-invoke child held to an address-space limit,
// which a program whose memory grows with a hostile input runs out of.
#include <gtest/gtest.h>

#include "support/invoke.h"

// Sanitizer builds reserve more address space than such a limit allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VESPER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VESPER_SANITIZED 1
#endif
#endif

namespace vesper::test {

// vesper-invoke ended by itself, with an answer (0) or an error answer (1),
// rather than being killed or aborting.
inline ::testing::AssertionResult answered(const InvokeResult& r)
{
    if (r.exit_code == 0 || r.exit_code == 1)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "exit code " << r.exit_code << "\n" << r.err.substr(0, 2000);
}

} // namespace vesper::test
