#pragma once
// Subcommands of the tavi-media program. Each takes the arguments behind its name (argv[0] is the
// subcommand's name) and returns the process exit status: 0 on success, 1 on failure with a
// one-line message on standard error, or 1 after printing the usage on bad arguments.

int RunTs2PsCommand(int argc, char** argv);
int RunPs2TsCommand(int argc, char** argv);
int RunSplitCommand(int argc, char** argv);
// Written with the picture decoder; built only when the decoder is.
int RunThumbnailCommand(int argc, char** argv);

// Prints the usage text of the whole program to standard error.
void PrintUsage();
