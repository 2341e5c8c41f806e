#include "window/page.h"

#include <cstdlib>
#include <sstream>

namespace vesper::test {

std::string PageRun::describe() const
{
    return "exit " + std::to_string(process.exit_code) + "\n--- stdout\n" + process.out + "\n--- stderr\n"
           + process.err.substr(0, 4000);
}

PageRun run_page(const std::filesystem::path& data_home, const std::string& name, const PageOptions& options)
{
    InvokeOptions invoke_options;
    invoke_options.env = options.env;
    invoke_options.env["XDG_DATA_HOME"] = data_home.string();
    invoke_options.timeout = std::chrono::seconds(60);
    PageRun run;
    run.process = run_program({VESPER_WINDOW_HOST, std::string(VESPER_WINDOW_SCRIPTS) + "/" + name, options.args.dump()},
                              invoke_options);
    std::istringstream lines(run.process.out);
    for (std::string line; std::getline(lines, line);) {
        auto space = line.find(' ');
        std::string kind = line.substr(0, space);
        std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
        if (kind == "RESULT")
            run.result = nlohmann::json::parse(rest, nullptr, false);
        else if (kind == "REPORT")
            run.report = nlohmann::json::parse(rest, nullptr, false);
        else if (kind == "ERROR" || kind == "FAIL")
            run.error = line;
        else if (kind == "EVENT" && rest == "window-closed")
            run.window_closed = true;
    }
    return run;
}

bool have_window_manager() { return std::getenv("VESPER_TEST_WM") != nullptr; }

} // namespace vesper::test
