/*
 * Ignores SIGPIPE and raises the descriptor limit before handing over to run.
 */
#include <csignal>

#include "lib/run.h"
#include "platform/descriptor_limit.h"

int main()
{
    std::signal(SIGPIPE, SIG_IGN);
    vesper::raise_descriptor_limit();
    return vesper::run();
}
