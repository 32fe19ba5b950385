// What /proc tells of a running process, for tests that watch a job: its
// state, the processor time it has used, its memory, the files it has open
// and the system call it waits in.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

// 'R', 'S', 'T' ... as /proc/PID/stat has it; 0 when the process is gone.
char process_state(pid_t pid);
// User + system time, microseconds; -1 when the process is gone.
long process_cpu_us(pid_t pid);
// The memory it has resident (VmRSS), KiB; -1 when the process is gone.
long process_resident_kib(pid_t pid);
// Whether one of its descriptors is open on the file at `path`.
bool process_has_open(pid_t pid, const std::string& path);

// The system call a process is blocked in: its number (SYS_write ...) and
// first argument.
struct SystemCall {
    long number = -1;
    long first_argument = -1;
};
// nullopt while it runs or when it is gone.
std::optional<SystemCall> process_system_call(pid_t pid);
