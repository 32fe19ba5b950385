#include "app/application_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "app/application_record.h"
#include "console/text_console.h"

namespace {

constexpr std::string_view banner = ".o-> VaQ application generator <-o.";
constexpr std::string_view line_end = "\r\n";

struct Line {
    std::string_view label;
    const std::string ApplicationRecord::*field;
};

// Lines 3 to 12; each label ends with the blank before its answer.
constexpr std::array<Line, 10> answer_lines = {{
    {"initials: ", &ApplicationRecord::initials},
    {"full handle: ", &ApplicationRecord::handle},
    {"been doing this fer: ", &ApplicationRecord::years},
    {"current afils: ", &ApplicationRecord::current_affiliations},
    {"previous afils: ", &ApplicationRecord::previous_affiliations},
    {"can do this much werk a month: ", &ApplicationRecord::work_per_month},
    {"does he have internet access: ", &ApplicationRecord::internet_access},
    {"does this fool run a bbs: ", &ApplicationRecord::runs_a_bbs},
    {"email addresss: ", &ApplicationRecord::email},
    {"j00 can contact him like this: ", &ApplicationRecord::contact},
}};

// Runtime error numbers: the system's own error number, but a full disk is
// 101 and a disk fault 150 plus the fault (write protection 0, write fault 10).
int error_code_of(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return 101;
    case EROFS:
        return 150;
    case EIO:
        return 160;
    default:
        return error;
    }
}

[[noreturn]] void fail(std::string_view operation, int error)
{
    fatal_io_error(error_code_of(error), std::string(operation) + " " + application_file_name);
}

// A call interrupted by a signal (EINTR) is no failure: the signal is acted
// on as anywhere in the program, then the call is made again.
template <typename Call>
auto retried(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0 || errno != EINTR)
            return result;
        console_act_on_signals();
    }
}

// Opened without blocking, so that a FIFO nobody reads fails at once (ENXIO)
// instead of waiting for a reader, and written without blocking, so that
// while a FIFO's reader is slow the console waits for room as it waits for
// anything else (console_wait_until_file_takes_more), watching the terminal too.
int open_file(std::string_view operation, int flags)
{
    const int fd = retried([flags] { return ::open(application_file_name, flags | O_NONBLOCK | O_CLOEXEC, 0666); });
    if (fd < 0)
        fail(operation, errno);
    return fd;
}

// The file's output buffer: bytes reach the disk when it is full and at the
// close.
constexpr std::size_t buffer_size = 128;
std::array<char, buffer_size> buffer{};
std::size_t buffered = 0;

void flush_buffer(int fd)
{
    if (buffered == 0)
        return;
    ssize_t written = -1;
    while ((written = retried([fd] { return ::write(fd, buffer.data(), buffered); })) < 0 &&
           (errno == EAGAIN || errno == EWOULDBLOCK))
        console_wait_until_file_takes_more({fd});
    if (written < 0)
        fail("write", errno);
    if (static_cast<std::size_t>(written) < buffered)
        fail("write", ENOSPC);  // the disk took fewer bytes than it was given
    buffered = 0;
}

void write_text(int fd, std::string_view text)
{
    for (char character : text) {
        buffer[buffered++] = character;
        if (buffered == buffer.size())
            flush_buffer(fd);
    }
}

void write_line(int fd, std::string_view text)
{
    write_text(fd, text);
    write_text(fd, line_end);
}

// The bytes on the device before the file counts as saved: an error that
// shows only on the way there (a full backing store, a failing disk) is the
// write's. A FIFO or a device that keeps nothing cannot be synced (EINVAL):
// what it took is all there is.
void sync_file(int fd)
{
    if (retried([fd] { return ::fsync(fd); }) != 0 && errno != EINVAL)
        fail("write", errno);
}

// An interrupted close has still closed the file (it must not be closed
// twice); only the signal is acted on.
void close_file(int fd)
{
    if (::close(fd) == 0)
        return;
    if (errno != EINTR)
        fail("close", errno);
    console_act_on_signals();
}

}  // namespace

void write_application_file()
{
    // Created empty first, replacing any earlier application, then opened
    // again for appending.
    close_file(open_file("create", O_WRONLY | O_CREAT | O_TRUNC));
    const int fd = open_file("open", O_WRONLY | O_APPEND);
    buffered = 0;
    write_line(fd, banner);
    write_line(fd, "");
    for (const Line& line : answer_lines) {
        write_text(fd, line.label);
        write_line(fd, application_record.*line.field);
    }
    write_line(fd, "");
    write_line(fd, "");
    write_line(fd, banner);
    flush_buffer(fd);
    sync_file(fd);
    close_file(fd);
}
