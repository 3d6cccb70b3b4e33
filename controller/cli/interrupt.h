#pragma once
// Ctrl-C and SIGTERM during a long operation: the handler only notes the request, and the
// operation's polling loop stops the transfer cleanly (the recorder is told to abort, part
// files are removed) before tavictl exits.

// Installs the handlers for SIGINT and SIGTERM.
void InstallInterruptHandler();
// True once SIGINT or SIGTERM arrived.
bool Interrupted();
