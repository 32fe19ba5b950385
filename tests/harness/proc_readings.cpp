#include "tests/harness/proc_readings.h"

#include <unistd.h>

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
