/*
 * Starts the console, then hands control to the program sequence for good.
 */
#include "app/program_sequence.h"
#include "console/text_console.h"

int main(int argc, char** argv)
{
    console_start(argc, argv);
    run_program();
}
