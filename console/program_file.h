// A file of the program's own (the application file), written without
// blocking, so that a reader that is slow to take it (a FIFO) never holds
// up the screen: while the file takes no more, the program waits for it as
// for anything else, through its device. The file is named as the system
// names it; only a device that waits for files reads that name.
#pragma once

struct ProgramFile {
    int system_handle = -1;  // on POSIX systems its descriptor
};
