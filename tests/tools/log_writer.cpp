// vesper-log-writer FILE NAME COUNT: one of several processes writing the
// same log file (capped at 40000 bytes) through the program's logger, told
// by lines on standard input when to write.
//   prints "ready", and on "go" writes COUNT records "NAME record I ...",
//   checking after each that the file at the path is within the cap; prints
//   "written" or "over <size>" (the largest size seen past the cap);
//   on "last" writes "NAME last record" and prints "done"; ends at the end
//   of its input.
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/log.h"

using namespace vesper;

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: vesper-log-writer FILE NAME COUNT\n");
        return 2;
    }
    const std::string file = argv[1];
    const std::string name = argv[2];
    const int count = std::stoi(argv[3]);
    constexpr std::size_t kCap = 40000;
    log::init({.console = log::Console::None, .file = file, .max_file_bytes = kCap});

    std::cout << "ready" << std::endl;
    for (std::string command; std::getline(std::cin, command);) {
        if (command == "go") {
            long long over = 0;
            for (int i = 0; i < count; ++i) {
                LOG_WARN("vesper_test::log", "{} record {} {}", name, i, std::string(40 + i % 40, 'x'));
                struct stat st {};
                if (::stat(file.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) > kCap && st.st_size > over)
                    over = st.st_size;
            }
            std::cout << (over ? "over " + std::to_string(over) : std::string("written")) << std::endl;
        } else if (command == "last") {
            LOG_WARN("vesper_test::log", "{} last record", name);
            std::cout << "done" << std::endl;
        }
    }
    return 0;
}
