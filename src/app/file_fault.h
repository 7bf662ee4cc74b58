// What the programs do when a database file is shortened while they read it.
#pragma once

namespace app {

// Database files are read in place from the system's file cache. When another
// program shortens one while it is open, reading past its new end raises
// SIGBUS, as does a read error of the disk under a mapped page; from this call
// on, that ends the program with a line on standard error naming the cause and
// exit status 1, instead of a crash with no explanation. On Windows the files
// are read into memory instead, and this does nothing.
void stopCleanlyWhenAFileShrinks(const char* program);

}  // namespace app
