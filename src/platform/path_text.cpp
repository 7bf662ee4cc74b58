/*
 * Decides from the text alone whether a path is absolute, and reduces a path to one common
 * spelling. lexicalPath first splits off the root, then folds the remaining parts on a stack and
 * joins them again.
 */
#include "platform/path_text.h"

#include <vector>

namespace platform {

namespace {

bool isSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::Windows && c == '\\'); }

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool hasDrive(std::string_view path, PathStyle style) {
    return style == PathStyle::Windows && path.size() >= 2 && isLetter(path[0]) && path[1] == ':';
}

}  // namespace

bool isAbsolutePath(std::string_view path, PathStyle style) {
    if (path.empty()) return false;
    if (isSeparator(path[0], style)) return true;
    // A drive letter alone is not enough: "C:\x" is absolute, but "C:x" starts from the current
    // directory of that drive.
    return hasDrive(path, style) && path.size() >= 3 && isSeparator(path[2], style);
}

// On Windows "C:\Data\.\Old\..\My.pdb" gets the root "c:/", pushes Data and Old, pops Old at "..",
// and ends as "c:/data/my.pdb".
std::string lexicalPath(std::string_view path, PathStyle style) {
    std::string root;
    size_t at = 0;
    if (hasDrive(path, style)) {
        root = {lower(path[0]), ':'};
        at = 2;
    }
    const bool rooted = at < path.size() && isSeparator(path[at], style);
    if (rooted) {
        root += '/';
        ++at;
        // \\server\share\... is a root of its own, not the current drive's.
        if (style == PathStyle::Windows && at == 1 && at < path.size() && isSeparator(path[at], style)) {
            root += '/';
            ++at;
        }
    }
    std::vector<std::string_view> parts;
    // Reaching the end with at equal to the size, as after a trailing separator, gives one more
    // empty part, which is skipped.
    while (at <= path.size()) {
        size_t end = at;
        while (end < path.size() && !isSeparator(path[end], style)) ++end;
        const std::string_view part = path.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A kept ".." must not be folded by the next one: "a/../../b" becomes "../b", and
            // "../../b" stays as it is.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
                continue;
            }
            // Above a root is the root itself.
            if (rooted) continue;
        }
        parts.push_back(part);
    }
    // A relative path that folds away entirely, such as "a/..", or an empty one, still names the
    // current directory.
    if (root.empty() && parts.empty()) return ".";
    std::string text = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += '/';
        text += parts[i];
    }
    if (style == PathStyle::Windows) {
        for (char& c : text) c = lower(c);
    }
    return text;
}

}  // namespace platform
