// The wait for a key: "destroy your enter key" on row 24 with a colour sweep
// over its letters, until a key waits. The key is never read.
#pragma once

void key_prompt();
