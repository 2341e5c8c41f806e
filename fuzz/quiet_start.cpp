// The start-up hook of the targets that need nothing but quiet logging.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vesper::fuzz::quiet_logging();
    return 0;
}
