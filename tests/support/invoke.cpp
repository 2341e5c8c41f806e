/*
 * Runs a program under test as a child process and collects its output. spawn_child prepares the
 * arguments, environment, input and limits before forking. run_program drains standard output and
 * error until both close or the timeout passes, then reaps the child and reads an "ok " or "err "
 * answer from the first line. invoke runs the configured program with a data home and moves long
 * arguments into an input file. BackgroundProgram keeps a child running and reads its output line
 * by line, while TempDir and ClipboardLock provide a scratch folder and exclusive clipboard use
 * across processes.
 */
#include "support/invoke.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>
#include <vector>

extern char** environ;

namespace vesper::test {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    std::string tmpl = (fs::temp_directory_path() / "vesper-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Make read-only folders removable again before removing them.
    for (auto it = fs::recursive_directory_iterator(m_path, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

namespace {

// The environment of a child: ours without `unset`, with `env` on top.
std::vector<std::string> child_environment(const InvokeOptions& options)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        std::string name(text.substr(0, text.find('=')));
        // A variable that env overrides is dropped here and added again below, so each name
        // appears once. For example, HOME=/root with env {HOME: /x} ends up as HOME=/x only.
        bool dropped = options.env.contains(name);
        for (const auto& unset : options.unset)
            dropped = dropped || unset == name;
        if (!dropped)
            result.emplace_back(text);
    }
    for (const auto& [k, v] : options.env)
        result.push_back(k + "=" + v);
    return result;
}

// The program file: a name without a slash is looked up in PATH.
std::string program_path(const std::string& name)
{
    // execve does not search PATH, so the lookup is done here, and an empty PATH entry stands for
    // the current folder. A name found nowhere is returned unchanged, so execve fails and the
    // child exits with 127.
    if (name.find('/') != std::string::npos)
        return name;
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return name;
}

// The pointers point into texts, which must outlive the result and must not change size. The
// trailing null ends the list for execve.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Starts argv with its standard output (and error, unless -1) on the given
// descriptors and standard input from the options' file or /dev/null. Everything is prepared
// before the fork: the child of a threaded process may only make
// async-signal-safe calls (an allocator lock held by another thread would
// never be released there).
pid_t spawn_child(const std::vector<std::string>& argv, const InvokeOptions& options, int out_fd, int err_fd)
{
    std::vector<std::string> args_texts = argv;
    std::vector<std::string> env_texts = child_environment(options);
    const std::string program = program_path(argv.at(0));
    std::vector<char*> args = pointers(args_texts);
    std::vector<char*> envp = pointers(env_texts);
    const rlimit address_space{options.address_space_limit, options.address_space_limit};
    const rlimit descriptors{options.descriptors_soft, options.descriptors_hard};
    const std::string input = options.input.empty() ? std::string("/dev/null") : options.input.string();
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    // In the child, exit status 126 means setup failed (the input could not be opened or a limit
    // was refused), and 127 means execve failed. dup2 clears close-on-exec on the copies, so
    // descriptors 0, 1 and 2 survive execve while the pipe ends close.
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_RDWR);
        int in = ::open(input.c_str(), O_RDONLY);
        if (in < 0)
            ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd >= 0 ? err_fd : devnull, 2);
        // A limit value of 0 means that limit is left unchanged.
        if (options.address_space_limit != 0 && ::setrlimit(RLIMIT_AS, &address_space) != 0)
            ::_exit(126);
        if (options.descriptors_hard != 0 && ::setrlimit(RLIMIT_NOFILE, &descriptors) != 0)
            ::_exit(126);
        ::execve(program.c_str(), args.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

} // namespace

InvokeResult run_program(const std::vector<std::string>& argv, const InvokeOptions& options)
{
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    // The parent closes its write ends so that each pipe reports end of file once the child's
    // copies close. Without this, the reads would never see end of file.
    pid_t pid = spawn_child(argv, options, out_pipe[1], err_pipe[1]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    InvokeResult result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool timed_out = false;
    while (open_fds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timed_out = true;
            break;
        }
        int rc = ::poll(fds, 2, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR also lead to a read, which then returns 0 or -1 and closes that
            // stream. poll skips descriptors set to -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
                // on_output sees standard output as it arrives, in chunks of whatever size read
                // returned, not split at lines.
                if (i == 0 && options.on_output)
                    options.on_output(std::string_view(buffer, static_cast<std::size_t>(n)));
            }
        }
    }
    // On timeout the child is killed and the exit code is -2. A child ended by a signal gives -1.
    if (timed_out)
        ::kill(pid, SIGKILL);
    for (auto& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    result.peak_rss_kb = usage.ru_maxrss;
    result.exit_code = timed_out ? -2 : (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

    auto line_end = result.out.find('\n');
    std::string line = result.out.substr(0, line_end);
    // Only the first line is parsed. "ok {"a":1}" sets ok and the answer {"a":1}. "err denied"
    // leaves ok false with the answer denied. Any other line leaves both unset.
    if (line.rfind("ok ", 0) == 0) {
        result.ok = true;
        result.answer = line.substr(3);
    } else if (line.rfind("err ", 0) == 0) {
        result.answer = line.substr(4);
    }
    return result;
}

InvokeResult invoke(const fs::path& data_home, const std::string& name, const std::string& args_json,
                    const InvokeOptions& options)
{
    InvokeOptions opts = options;
    opts.env["XDG_DATA_HOME"] = data_home.string();
    // Linux takes at most 128 KiB in one argument.
    constexpr std::size_t kLongest = 64 * 1024;
    // JSON up to 64 KiB goes straight into argv. Longer JSON is written to a temporary file that
    // becomes standard input, with "-" passed as the argument.
    if (args_json.size() <= kLongest)
        return run_program({VESPER_INVOKE_PATH, name, args_json}, opts);
    // Beside the data, not in it: a test may have filled its disk.
    std::string input = (fs::temp_directory_path() / "vesper-invoke-args-XXXXXX").string();
    // The temporary file is made outside data_home.
    const int fd = ::mkstemp(input.data());
    if (fd < 0)
        throw std::runtime_error("cannot make a file for the arguments");
    ::close(fd);
    opts.input = input;
    {
        std::ofstream out(opts.input, std::ios::binary);
        out << args_json;
        if (!out.flush())
            throw std::runtime_error("cannot write the arguments");
    }
    auto result = run_program({VESPER_INVOKE_PATH, name, "-"}, opts);
    std::error_code ec;
    fs::remove(opts.input, ec);
    return result;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const InvokeOptions& options)
{
    int out_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // err_fd is -1, so the child's standard error goes to /dev/null.
    m_pid = spawn_child(argv, options, out_pipe[1], -1);
    ::close(out_pipe[1]);
    m_out = out_pipe[0];
}

BackgroundProgram::~BackgroundProgram()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        ::close(m_out);
}

std::string BackgroundProgram::read_line(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Reads until a line feed is buffered. A poll timeout loops back to the deadline check, while
    // end of file stops reading.
    while (m_buffer.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd fd{m_out, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_buffer.append(buffer, static_cast<std::size_t>(n));
    }
    // After end of file, the unterminated rest is returned and the buffer emptied. Buffered abc
    // followed by end of file yields abc, and later calls yield "".
    auto end = m_buffer.find('\n');
    std::string line = m_buffer.substr(0, end);
    m_buffer.erase(0, end == std::string::npos ? m_buffer.size() : end + 1);
    return line;
}

std::unique_ptr<BackgroundProgram> invoke_holding_clipboard(const fs::path& data_home, const std::string& name,
                                                            const std::string& args_json, const InvokeOptions& options)
{
    InvokeOptions opts = options;
    opts.env["XDG_DATA_HOME"] = data_home.string();
    // Always passes the JSON in argv, with --hold-clipboard 30 placed ahead of the name.
    return std::make_unique<BackgroundProgram>(
        std::vector<std::string>{VESPER_INVOKE_PATH, "--hold-clipboard", "30", name, args_json}, opts);
}

// Splits on line feeds, so "a\n\nb\n" gives a, "" and b. A final line feed adds no empty line.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string read_log(const fs::path& data_home)
{
    auto path = data_home / "com.brindle.zephra-face-converter" / "logs" / "Vesper.log";
    // A missing log reads as an empty string.
    if (!fs::exists(path))
        return {};
    return read_text(path);
}

ClipboardLock::ClipboardLock()
{
    const char* display = std::getenv("DISPLAY");
    std::string name = "/tmp/vesper-tests-clipboard";
    // There is one lock file per DISPLAY value, with characters other than letters and digits
    // turned into _. For example, ":0.1" becomes the suffix _0_1, and an unset DISPLAY gives no
    // suffix.
    for (const char* c = display ? display : ""; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    m_fd = ::open((name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0)
        throw std::runtime_error("cannot open the clipboard lock file");
    // Blocks until no other process holds the lock, retrying when a signal interrupts the wait.
    while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

ClipboardLock::~ClipboardLock()
{
    // Closing the descriptor releases the flock lock.
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace vesper::test
