// Paths as texts: whether a path word starts from a root, and a spelling of
// it that two spellings of one path share. Both follow the rules of the
// system the programs are built for; the other system's rules are there too,
// so that each can be tested anywhere.
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class PathStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathStyle kSystemPathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle kSystemPathStyle = PathStyle::Posix;
#endif

// Whether path names its file from a root rather than from the current
// directory: it starts with '/'; on Windows also with '\' (the current
// drive's root, or \\server\share) or with a drive letter, a colon and a
// separator ("C:\", "C:/").
bool isAbsolutePath(std::string_view path, PathStyle style = kSystemPathStyle);

// The path with empty and "." parts dropped and each "name/.." folded away,
// parts joined by one '/'; ".." at a root stays at the root. On Windows both
// separators count, and ASCII letters are made lower case, as the system
// compares names. Only the text is looked at: a symbolic link inside the path
// is not followed.
std::string lexicalPath(std::string_view path, PathStyle style = kSystemPathStyle);

}  // namespace platform
