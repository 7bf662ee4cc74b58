/*
 * Joins the program name and a fixed text into one bounded line, then registers it with the
 * platform layer.
 */
#include "app/file_fault.h"

#include <cstring>

#include "platform/platform.h"

namespace app {

void stopCleanlyWhenAFileShrinks(const char* program) {
    static const char kText[] = ": a database file could no longer be read (shortened by another program, or a "
                                "read error) while it was open; stopped\n";
    char message[256];
    size_t programLength = std::strlen(program);
    // A longer name is cut, so the joined line takes at most 255 bytes.
    if (programLength > sizeof message - sizeof kText) programLength = sizeof message - sizeof kText;
    std::memcpy(message, program, programLength);
    std::memcpy(message + programLength, kText, sizeof kText - 1);
    // No terminating NUL was copied; the length marks the end.
    platform::stopOnMappedFileFault(message, programLength + sizeof kText - 1);
}

}  // namespace app
