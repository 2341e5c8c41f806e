/*
 * Starts the benchmarks' programs as child processes with standard output on a pipe, and reads
 * process figures from /proc. A Child forks and execs with a merged environment; read_line splits
 * the pipe into lines against a deadline; stop ends the child and then kills any descendants it
 * had when stop began, which process_tree finds by following parent links in /proc. The memory
 * helpers each read one labelled field, and percentile and median sort their own copies of the
 * samples.
 */
#include "bench_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <string_view>
#include <unistd.h>

extern char** environ;

namespace vesper::bench {

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
{
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    // Everything is prepared before the fork: the child of a threaded
    // process may only make async-signal-safe calls.
    std::vector<std::string> env_texts;
    // Inherited entries whose name is also in env are dropped, so env's value wins: an inherited
    // XDG_DATA_HOME=/old gives way to the one passed in. An entry without '=' is compared by its
    // whole text.
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        if (!env.contains(std::string(text.substr(0, text.find('=')))))
            env_texts.emplace_back(text);
    }
    for (const auto& [name, value] : env)
        env_texts.push_back(name + "=" + value);
    // The copies own the characters that args and envp point into, and they live on past the fork.
    std::vector<std::string> arg_texts = argv;
    std::vector<char*> args, envp;
    for (auto& arg : arg_texts)
        args.push_back(arg.data());
    args.push_back(nullptr);
    for (auto& entry : env_texts)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Taken just before the fork, so the time to a line includes fork and exec.
    m_started = Clock::now();
    m_pid = ::fork();
    if (m_pid < 0)
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (m_pid == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::execve(args[0], args.data(), envp.data());
        // Reached only if exec failed; _Exit skips atexit handlers and buffers copied from the
        // parent, and the parent later sees end of output and status 127.
        std::_Exit(127);
    }
    ::close(pipe_fds[1]);
    m_out = pipe_fds[0];
}

// An unreaped child is stopped, with its web processes, before the pipe closes.
Child::~Child()
{
    if (!m_waited)
        stop();
    if (m_out >= 0)
        ::close(m_out);
}

// Complete lines already buffered are returned before any read. At end of output or on a read
// error, text after the last newline stays in m_buffer and is never returned.
std::optional<std::string> Child::read_line(Clock::time_point deadline)
{
    while (true) {
        auto end = m_buffer.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return line;
        }
        // Whole milliseconds: a deadline 0.7 ms away counts as 0 and ends the wait at once.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd fd{m_out, POLLIN, 0};
        int ready = ::poll(&fd, 1, static_cast<int>(left));
        // An interrupted poll retries with the time left recomputed.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        char chunk[65536];
        ssize_t n = ::read(m_out, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// Blocks until exit and caches the raw waitpid status, so later calls and stop return the same
// value; read it with WIFEXITED and the like.
int Child::wait()
{
    if (!m_waited) {
        while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_waited = true;
    }
    return m_status;
}

int Child::stop()
{
    if (m_waited)
        return m_status;
    // The tree is taken before the signal, because once the child dies its children are no longer
    // found under m_pid.
    auto tree = process_tree(m_pid);
    ::kill(m_pid, SIGTERM);
    // Up to 50 polls 20 ms apart, about one second, before SIGKILL.
    for (int i = 0; i < 50; ++i) {
        if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) {
            m_waited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!m_waited) {
        ::kill(m_pid, SIGKILL);
        wait();
    }
    // Web processes end when their parent's connection closes; any left are ours.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // kill with signal 0 only tests that the process still exists.
    for (pid_t pid : tree)
        if (pid != m_pid && ::kill(pid, 0) == 0)
            ::kill(pid, SIGKILL);
    return m_status;
}

namespace {

// The command name in stat is in parentheses and may itself hold spaces or ')', so the last ')' is
// found and the fields after ") " are read: "12 (a (b)) S 1 ..." gives state S and parent 1. A
// process that has gone gives -1.
pid_t parent_of(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(text.substr(close + 2));
    char state;
    pid_t ppid = -1;
    rest >> state >> ppid;
    return ppid;
}

// strtol skips the spaces after the key: "Pss:      1234 kB" gives 1234. A missing file or key
// gives 0.
long field_kb(const std::string& path, const std::string& key)
{
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key))
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

} // namespace

// All parents are read once, then the tree grows while it is walked by index, so grandchildren are
// found too. The root is always first, even if it no longer exists.
std::vector<pid_t> process_tree(pid_t root)
{
    std::map<pid_t, pid_t> parents;
    if (DIR* dir = ::opendir("/proc")) {
        while (dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            long pid = std::strtol(entry->d_name, &end, 10);
            // Only all-digit names are processes; entries such as "self" fail the end check.
            if (*end == '\0' && pid > 0)
                parents[static_cast<pid_t>(pid)] = parent_of(static_cast<pid_t>(pid));
        }
        ::closedir(dir);
    }
    std::vector<pid_t> tree{root};
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == tree[i])
                tree.push_back(pid);
    return tree;
}

long pss_kb(pid_t pid) { return field_kb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Pss:"); }
long rss_kb(pid_t pid) { return field_kb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Rss:"); }
long anonymous_kb(pid_t pid) { return field_kb("/proc/" + std::to_string(pid) + "/smaps_rollup", "Anonymous:"); }
long peak_rss_kb(pid_t pid) { return field_kb("/proc/" + std::to_string(pid) + "/status", "VmHWM:"); }

std::string process_name(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank with rounding: for 10 values and p=99, 0.99*9+0.5 = 9.41, so index 9, the
    // largest; for 4 values and p=50, index 2, the upper middle.
    auto index = static_cast<std::size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
    // The clamp covers p above 100. Empty input gives 0.
    return values[std::min(index, values.size() - 1)];
}

double median(std::vector<double> values) { return percentile(std::move(values), 50); }

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string first;
    in >> first;
    return first;
}

// hardware_concurrency may report 0; at least 1 is returned.
unsigned core_count() { return std::max(1u, std::thread::hardware_concurrency()); }

} // namespace vesper::bench
