// vesper-fake-services: the stand-in game services for trials, on
// https://127.0.0.1:PORT with a CA certificate made at start; the pictures
// that the page loads itself come over plain HTTP on another loopback port.
//
//   vesper-fake-services [--port N] [--ca-file PATH] [--env-file PATH]
//                        [--picture-delay-ms N] [--service-delay-ms N]
//
// Prints the environment that points the program at it (also written to
// --env-file as shell assignments), logs each request to standard error, and
// runs until interrupted.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "fake_services/fake_services.h"
#include "fake_services/sample_data.h"

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: vesper-fake-services [--port N] [--ca-file PATH] [--env-file PATH]\n"
                 "                            [--picture-delay-ms N] [--service-delay-ms N]\n");
}

// Wraps the text in single quotes for a POSIX shell. Each quote inside becomes '\'' (close,
// escaped quote, reopen), so it's turns into 'it'\''s' and the shell reads back the exact text.
std::string shell_quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vesper::fake;
    FakeServicesOptions options;
    std::filesystem::path ca_file;
    std::filesystem::path env_file;
    // Each option takes exactly one value. Any unknown argument prints the usage and ends with
    // status 2.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Consumes the next argument as this option's value. An option given last with no value
        // prints the usage and exits with status 2.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port")
            options.port = static_cast<std::uint16_t>(std::stoi(value()));
        else if (arg == "--ca-file")
            ca_file = value();
        else if (arg == "--env-file")
            env_file = value();
        else if (arg == "--picture-delay-ms")
            options.picture_delay = std::chrono::milliseconds(std::stoi(value()));
        else if (arg == "--service-delay-ms")
            options.service_delay = std::chrono::milliseconds(std::stoi(value()));
        else {
            usage();
            return 2;
        }
    }
    // Without --ca-file, the certificate goes to the temporary folder under a name that includes
    // the process id, so two instances running at once write different files.
    if (ca_file.empty())
        ca_file = std::filesystem::temp_directory_path() / ("vesper-fake-services-ca-" + std::to_string(::getpid()) + ".pem");

    // Logs one line per request to standard error, such as GET /path?x=1 -> 200.
    options.on_request = [](const RecordedRequest& r, int status) {
        std::fprintf(stderr, "%s %s -> %d\n", r.method.c_str(), r.target.c_str(), status);
    };

    // SIGINT and SIGTERM are blocked before the services start, so any thread created afterwards
    // inherits the mask. sigwait below then receives these signals in this thread, instead of the
    // default action ending the process before cleanup.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    FakeServices services(options);
    auto env = services.environment(ca_file);

    std::string assignments;
    for (const auto& [name, value] : env)
        assignments += "export " + name + "=" + shell_quote(value) + "\n";
    std::fputs(assignments.c_str(), stdout);
    std::fflush(stdout);
    // The text is written under a temporary name and then renamed, so a reader waiting for the env
    // file sees either no file or the complete text.
    if (!env_file.empty()) {
        auto temp = env_file;
        temp += ".tmp";
        std::ofstream(temp) << assignments;
        std::filesystem::rename(temp, env_file);
    }

    const auto& data = sample_data();
    std::fprintf(stderr, "Serving %s\n", services.base_url().c_str());
    // These hints index plans 0 and 1, face files 0 to 2 and players 0 to 4. The sample set has 30
    // plans, 4 face files and 5 players, so all of these exist.
    std::fprintf(stderr, "Try: plan codes ART%s, ART%s; face files %s, face_url:%s, yysls_facedata_0_%s;\n",
                 data.plans[0].plan_id.c_str(), data.plans[1].plan_id.c_str(), data.face_files[0].id.c_str(),
                 data.face_files[1].id.c_str(), data.face_files[2].id.c_str());
    std::fprintf(stderr, "     players %s, %s (number id %s), %s, %s, %s\n", data.players[0].nickname.c_str(),
                 data.players[1].nickname.c_str(), data.players[1].number_id.c_str(), data.players[2].nickname.c_str(),
                 data.players[3].nickname.c_str(), data.players[4].nickname.c_str());

    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives, then removes the files written above.
    sigwait(&signals, &received);
    std::filesystem::remove(ca_file);
    if (!env_file.empty())
        std::filesystem::remove(env_file);
    return 0;
}
