#!/bin/bash
# The start of the program on the far side of the ssh link rig's link (or
# in the rig's own pseudo-terminal, for the run without the link):
#
#     remote_start.sh PID_FILE PROGRAM [ARGUMENTS...]
#
# Writes its process id to PID_FILE, which stays the program's (exec), so
# the rig can signal the program itself. First, in raw mode, it says it is
# ready and answers each "p" the rig sends with a "P", so the rig can time
# the round trip of a key and its echo on this very link; any other byte
# ends that, the terminal's modes go back as they were, and the program
# starts.
pid_file=$1
shift
echo $$ > "$pid_file"
modes=$(stty -g)
stty raw -echo
printf 'ssh-link-rig:ready'
while IFS= read -r -N 1 byte && [ "$byte" = p ]; do
    printf P
done
stty "$modes"
exec "$@"
