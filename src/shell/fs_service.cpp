// The file-system service. The manifest gives it a scope that allows no
// path, so every granted command is refused for the path it names.
#include <set>

#include "shell/service.h"

namespace vesper::shell {

namespace {

class FsService final : public Service {
public:
    std::string_view name() const override { return "fs"; }

    bool handle(ShellCall& call) override
    {
        static const std::set<std::string, std::less<>> commands{
            "copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
            "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename",
            "seek", "stat", "truncate", "unwatch", "watch", "write", "write_file", "write_text_file"};
        if (!commands.contains(call.command.command))
            return false;
        auto path = JsonView::root(call.args).find("path");
        if (path && path->is_string())
            call.responder->respond(Reply::rejection("forbidden path: " + std::string(path->string())
                                                     + " is outside the file system scope"));
        else
            call.responder->respond(Reply::rejection("forbidden path: the file system scope allows no path"));
        return true;
    }
};

} // namespace

std::unique_ptr<Service> make_fs_service() { return std::make_unique<FsService>(); }

} // namespace vesper::shell
