// Logging: records of level info and above to standard output and to
// <log dir>/Vesper.log, capped at 40000 bytes.
#include "core/fileio.h"
#include "platform/log.h"
#include "shell/service.h"

namespace vesper::shell {

namespace {

class LogService final : public Service {
public:
    std::string_view name() const override { return "log"; }

    Expected<void, std::string> initialize(ServiceSetup& setup) override
    {
        auto dir = setup.paths.log_dir();
        if (!dir)
            return unexpected("failed to resolve the log directory: " + dir.error());
        if (auto created = create_dir_all(*dir); !created)
            return unexpected("failed to create the log directory: " + created.error().text());
        log::init({.console = log::Console::Stdout, .file = *dir / (std::string(kProductName) + ".log"),
                   .max_file_bytes = 40000});
        return {};
    }
};

} // namespace

std::unique_ptr<Service> make_log_service() { return std::make_unique<LogService>(); }

} // namespace vesper::shell
