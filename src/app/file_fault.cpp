#include "app/file_fault.h"

#include <csignal>
#include <cstring>

#include <unistd.h>

namespace {

// Filled before the handler is installed; the handler may only call
// async-signal-safe functions, so the line is made in advance.
char message[256];
size_t messageLength = 0;

extern "C" void onBusError(int) {
    ssize_t ignored = ::write(STDERR_FILENO, message, messageLength);
    (void)ignored;
    ::_exit(1);
}

}  // namespace

void stopCleanlyWhenAFileShrinks(const char* program) {
    static const char kText[] = ": a database file could no longer be read (shortened by another program, or a "
                                "read error) while it was open; stopped\n";
    size_t programLength = std::strlen(program);
    if (programLength > sizeof message - sizeof kText) programLength = sizeof message - sizeof kText;
    std::memcpy(message, program, programLength);
    std::memcpy(message + programLength, kText, sizeof kText - 1);
    messageLength = programLength + sizeof kText - 1;

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onBusError;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}
