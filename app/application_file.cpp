#include "app/application_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "app/application_name.h"
#include "app/application_record.h"
#include "console/application_place.h"
#include "console/numbers.h"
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

// The name the error line gives: vaqapp.app, or the folder of applications.
std::string shown_name = application_file_name;

// A path from the command line as the error line may show it: printable
// ASCII only, each other byte a "?", so that none reaches the terminal as a
// control code, and short enough for the line.
std::string printable(std::string_view path)
{
    constexpr std::size_t longest = 100;
    std::string shown;
    for (const char character : path.substr(0, longest))
        shown += character >= 0x20 && character < 0x7F ? character : '?';
    return shown;
}

// A file not yet in its place, which a failure takes away again, so that
// nothing half written is ever left beside the applications.
int temporary_folder_fd = -1;
std::string temporary_name;

void forget_temporary()
{
    temporary_folder_fd = -1;
    temporary_name.clear();
}

[[noreturn]] void fail(std::string_view operation, int error)
{
    if (!temporary_name.empty())
        ::unlinkat(temporary_folder_fd, temporary_name.c_str(), 0);
    forget_temporary();
    fatal_io_error(error_code_of(error), std::string(operation) + " " + shown_name);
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

// The 15 lines, on the device when it returns.
void write_record(int fd)
{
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
}

// ---- written in place ----

// vaqapp.app created empty first, replacing any earlier application, then
// opened again for appending: what is there is written through, whatever
// it is (a FIFO someone reads, a device, a link to one).
void write_in_place()
{
    close_file(open_file("create", O_WRONLY | O_CREAT | O_TRUNC));
    const int fd = open_file("open", O_WRONLY | O_APPEND);
    write_record(fd);
    close_file(fd);
}

// ---- written beside, then put in place ----

int open_folder(const std::string& folder)
{
    const int fd = retried([&folder] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        fail("create", errno);
    return fd;
}

// A new file of the program's own in the folder, under a name that begins
// with a dot and ends with ".tmp", so that nobody takes it for an
// application; -1 with errno where the folder takes no new file.
int create_temporary(int folder_fd, mode_t mode)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = ".vaqapp-";
        append_decimal(name, static_cast<std::uint64_t>(::getpid()));
        name += '-';
        append_decimal(name, static_cast<std::uint64_t>(attempt));
        name += ".tmp";
        const int fd = retried([&] {
            return ::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        });
        if (fd >= 0) {
            temporary_folder_fd = folder_fd;
            temporary_name = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// What a folder's new entry needs to be on the device too.
void sync_folder(int folder_fd)
{
    if (retried([folder_fd] { return ::fsync(folder_fd); }) != 0 && errno != EINVAL)
        fail("write", errno);
    ::close(folder_fd);
}

// The record into the temporary file, closed.
void write_temporary(int fd)
{
    write_record(fd);
    close_file(fd);
}

// The file a new vaqapp.app takes the place of, as it is now.
struct Replaced {
    std::string path;  // the file itself: vaqapp.app, or where its link leads
    bool exists = false;
    struct stat status {};
};

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Written in place as ever where a new file could not stand for the old
// one: it is not a regular file (a FIFO, a device), or it has other names
// too (hard links), which would go on showing the old application.
bool keeps_old_file(const Replaced& replaced)
{
    return replaced.exists && (!S_ISREG(replaced.status.st_mode) || replaced.status.st_nlink > 1);
}

// The new file given the old one's permissions, owner and group; false
// where they cannot all be kept (only root can give a file away).
bool takes_old_file_modes(int fd, const Replaced& replaced)
{
    if (!replaced.exists)
        return true;
    const struct stat& old = replaced.status;
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
        return false;
    return ::fchmod(fd, old.st_mode & 0777) == 0;
}

// vaqapp.app, or the file a link of that name leads to, which is then
// replaced and the link kept; false (written in place, through the link,
// as ever) where the link leads nowhere yet or round in a loop.
bool find_replaced(Replaced& replaced)
{
    struct stat link {};
    if (::lstat(application_file_name, &link) != 0) {
        if (errno != ENOENT)
            fail("create", errno);
        replaced.path = application_file_name;
        return true;
    }
    if (!S_ISLNK(link.st_mode)) {
        replaced.path = application_file_name;
        replaced.exists = true;
        replaced.status = link;
        return true;
    }
    char* resolved = ::realpath(application_file_name, nullptr);
    if (resolved == nullptr)
        return false;
    replaced.path = resolved;
    std::free(resolved);
    replaced.exists = ::stat(replaced.path.c_str(), &replaced.status) == 0;
    return replaced.exists;
}

// The old file must be one the program may write, as when it was written
// in place: a read-only vaqapp.app stays as it is.
void check_writable(const Replaced& replaced)
{
    if (!replaced.exists)
        return;
    const int fd = retried(
        [&replaced] { return ::open(replaced.path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (fd < 0)
        fail("create", errno);
    ::close(fd);
}

// A temporary file in the same folder, written and synced, renamed over
// the old one, and the folder synced: at every moment vaqapp.app is either
// the old application whole or the new one whole.
void replace_application_file()
{
    Replaced replaced;
    if (!find_replaced(replaced) || keeps_old_file(replaced)) {
        write_in_place();
        return;
    }
    check_writable(replaced);
    const int folder_fd = open_folder(folder_of(replaced.path));
    const int fd = create_temporary(folder_fd, 0666);
    if (fd < 0) {
        const int error = errno;
        // A folder that takes no new file, around a file that may be written.
        if (replaced.exists && (error == EACCES || error == EPERM)) {
            ::close(folder_fd);
            write_in_place();
            return;
        }
        fail("create", error);
    }
    if (!takes_old_file_modes(fd, replaced)) {
        ::close(fd);
        ::unlinkat(folder_fd, temporary_name.c_str(), 0);
        forget_temporary();
        ::close(folder_fd);
        write_in_place();
        return;
    }
    write_temporary(fd);
    const std::string name = replaced.path.substr(replaced.path.rfind('/') + 1);
    if (::renameat(folder_fd, temporary_name.c_str(), folder_fd, name.c_str()) != 0)
        fail("rename", errno);
    forget_temporary();
    sync_folder(folder_fd);
}

// ---- a folder of applications ----

// Puts the temporary file under `name` unless that is taken (false): never
// over another file. Where the file system or the system cannot rename so
// (EINVAL, ENOSYS), a second link made and the first taken away does the
// same.
bool put_in_place_unless_taken(int folder_fd, const std::string& name)
{
#ifdef RENAME_NOREPLACE
    int result = ::renameat2(folder_fd, temporary_name.c_str(), folder_fd, name.c_str(), RENAME_NOREPLACE);
#else
    int result = -1;  // a system without it
    errno = ENOSYS;
#endif
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        result = ::linkat(folder_fd, temporary_name.c_str(), folder_fd, name.c_str(), 0);
        if (result == 0)
            ::unlinkat(folder_fd, temporary_name.c_str(), 0);
    }
    if (result == 0) {
        forget_temporary();
        return true;
    }
    if (errno != EEXIST)
        fail("rename", errno);
    return false;
}

// Names tried before the save is given up as taken (EEXIST).
constexpr int name_attempts = 1000;

void add_application_file(const ApplicationPlace& place)
{
    shown_name = printable(place.folder);
    const int folder_fd = open_folder(place.folder);
    const int fd = create_temporary(folder_fd, 0666);
    if (fd < 0)
        fail("create", errno);
    write_temporary(fd);
    const std::time_t now = std::time(nullptr);
    for (int attempt = 1; attempt <= name_attempts; ++attempt) {
        if (put_in_place_unless_taken(folder_fd, folder_application_name(place.node, place.handle, now, attempt))) {
            sync_folder(folder_fd);
            return;
        }
    }
    fail("rename", EEXIST);
}

}  // namespace

void write_application_file()
{
    const ApplicationPlace& place = console_application_place();
    if (place.folder.empty())
        replace_application_file();
    else
        add_application_file(place);
}
