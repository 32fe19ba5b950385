#include "tests/harness/proc_readings.h"

#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The fields of /proc/PID/stat after the command name, the state first.
std::vector<std::string> stat_fields(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    std::vector<std::string> fields;
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    while (rest >> field)
        fields.push_back(field);
    return fields;
}

}  // namespace

char process_state(pid_t pid)
{
    const std::vector<std::string> fields = stat_fields(pid);
    return fields.empty() ? 0 : fields[0][0];
}

long process_cpu_us(pid_t pid)
{
    const std::vector<std::string> fields = stat_fields(pid);
    // utime and stime are fields 14 and 15 of the line, 11 and 12 here.
    if (fields.size() < 13)
        return -1;
    const long ticks = std::stol(fields[11]) + std::stol(fields[12]);
    return ticks * (1000000L / sysconf(_SC_CLK_TCK));
}

long process_resident_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Compared by device and inode, as the links in /proc/PID/fd name a file
// as it was opened.
bool process_has_open(pid_t pid, const std::string& path)
{
    struct stat wanted {};
    if (stat(path.c_str(), &wanted) != 0)
        return false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        struct stat open_file {};
        if (stat(entry.path().c_str(), &open_file) == 0 && open_file.st_dev == wanted.st_dev &&
            open_file.st_ino == wanted.st_ino)
            return true;
    }
    return false;
}

std::optional<SystemCall> process_system_call(pid_t pid)
{
    // "NUMBER ARG1 ARG2 ... SP PC" when blocked in a call, "running" or
    // "-1 SP PC" otherwise.
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string number, first_argument;
    if (!(file >> number >> first_argument) || number == "running" || number == "-1")
        return std::nullopt;
    return SystemCall{std::stol(number), std::stol(first_argument, nullptr, 16)};
}
