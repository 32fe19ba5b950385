/*
 * Checks what the command line says of the door and gathers it into a DoorStart, without ending
 * the program or printing: a mistake comes back as a line of text in `problem`. The drop file is
 * read first, and the folder is looked at only if that succeeded, so one problem is reported at a
 * time.
 */
#include "terminal/tty/door.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string drop_file_problem(const std::string& path, const std::string& problem)
{
    return "vaqapp: cannot use the drop file " + quoted_argument(path) + ": " + problem + ".";
}

// The folder must be one the program can add files to, or the first
// applicant would find out only after the tenth answer.
std::string folder_problem(const std::string& folder)
{
    // Put together before the system calls, so that nothing comes between a failed call and the
    // reading of its errno.
    const std::string start = "vaqapp: cannot keep applications in " + quoted_argument(folder) + ": ";
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0)
        return start + std::strerror(errno) + ".";
    if (!S_ISDIR(status.st_mode))
        return start + "it is not a folder.";
    // Adding a file to a folder takes both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return start + std::strerror(errno) + ".";
    return {};
}

}  // namespace

DoorStart start_door(const CommandLineAnswer& command_line)
{
    DoorStart door;
    if (command_line.drop_file) {
        DropFileReading reading = read_drop_file(*command_line.drop_file);
        if (!reading.drop_file) {
            door.problem = drop_file_problem(*command_line.drop_file, reading.problem);
            return door;
        }
        door.drop_file = reading.drop_file;
        door.place.node = door.drop_file->node;
        door.place.handle = door.drop_file->handle;
    }
    if (command_line.applications_folder) {
        // Empty when the folder will do, which leaves `problem` empty as the sign of success; the
        // folder is recorded either way.
        door.problem = folder_problem(*command_line.applications_folder);
        door.place.folder = *command_line.applications_folder;
    }
    return door;
}

bool door_asks_for_code_page_437(const CommandLineAnswer& command_line, const DoorStart& door)
{
    // The option alone is enough; the drop file is asked only when there is one.
    return command_line.code_page_437 || (door.drop_file && drop_file_speaks_code_page_437(*door.drop_file));
}

std::string socket_door_message()
{
    return "vaqapp cannot run on a socket: run it as a stdio door, through a pseudo-terminal (its standard input "
           "and output a terminal), not with the connection's handle.";
}
