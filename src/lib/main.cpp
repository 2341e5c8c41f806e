#include <csignal>

#include "lib/run.h"

int main()
{
    std::signal(SIGPIPE, SIG_IGN);
    return vesper::run();
}
