#pragma once
// Child processes and /proc figures for the window benchmarks.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vesper::bench {

using Clock = std::chrono::steady_clock;

// A started program whose standard output is read line by line.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return m_pid; }
    Clock::time_point started() const { return m_started; }
    // The next line of standard output, or nothing at end of output or
    // when the deadline passes.
    std::optional<std::string> read_line(Clock::time_point deadline);
    // Ends the program (SIGTERM, then SIGKILL) and its web processes with it.
    int stop();
    int wait();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
    Clock::time_point m_started;
    bool m_waited = false;
    int m_status = 0;
};

// The process and all its descendants.
std::vector<pid_t> process_tree(pid_t root);
// kB figures from /proc: Pss, Rss and Anonymous of smaps_rollup; VmHWM of status.
long pss_kb(pid_t pid);
long rss_kb(pid_t pid);
long anonymous_kb(pid_t pid);
long peak_rss_kb(pid_t pid);
std::string process_name(pid_t pid);

double percentile(std::vector<double> values, double p);
double median(std::vector<double> values);
unsigned core_count();
// The first field of /proc/loadavg, to judge how quiet the machine was.
std::string load_average();

} // namespace vesper::bench
