/*
 * Hands the command line to RunVintrels and returns its exit code.
 */
#include "cli/commands/commands.h"

int main(int argc, char** argv) { return vintrels::cli::RunVintrels(argc, argv); }
