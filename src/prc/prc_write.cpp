// Writing a database back: the PDB layout of what is left after removals, and
// the crash-safe replacement of the file on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "prc/prc.h"

namespace prc {

namespace {

void putBe32(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

void putBe16(uint8_t* at, uint16_t value) {
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

// The bytes of an info block as measured at open, or false when its offset
// does not lead into the file. An offset at the very end of the file holds no
// byte: written as a block, it would share its offset with the next one and be
// read back as that block.
bool infoBlock(const PrcDatabase* db, uint32_t id, uint32_t size, ByteView* out) {
    if (id == 0 || size == 0) return false;
    if (!db->fileBytes().slice(id, size, out)) return false;
    return true;
}

// The bytes of a live record, or an empty view for one that cannot be fetched.
ByteView recordBytes(const PrcDatabase* db, const RecordEntry& entry) {
    ByteView bytes;
    if (!entry.readable || !db->fileBytes().slice(entry.offset, entry.length, &bytes)) return ByteView();
    return bytes;
}

// ---- The system calls behind FileOps ----

int sysOpen(const char* path, int flags, unsigned mode) { return ::open(path, flags, mode_t(mode)); }
long sysWrite(int fd, const void* data, unsigned long count) { return long(::write(fd, data, count)); }
int sysFsync(int fd) { return ::fsync(fd); }
int sysFchmod(int fd, unsigned mode) { return ::fchmod(fd, mode_t(mode)); }
int sysLinkFd(int fd, const char* path) {
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, procPath, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
    int err = errno;
    // Without /proc a privileged process can still link the descriptor itself.
    if (err == ENOENT && ::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
    errno = err;
    return -1;
}
int sysRename(const char* from, const char* to) { return ::rename(from, to); }
int sysClose(int fd) { return ::close(fd); }
int sysUnlink(const char* path) { return ::unlink(path); }

const FileOps kSystemOps = {sysOpen, sysWrite, sysFsync, sysFchmod, sysLinkFd, sysRename, sysClose, sysUnlink};
FileOps activeOps = kSystemOps;

constexpr size_t kWriteChunk = 64 * 1024;
constexpr int kNameAttempts = 100;

// What became of one attempt to write the temporary file.
enum class TempResult { Written, Unsupported, Failed };

// The temporary file of one save. Until it has a name it is an unnamed file
// (O_TMPFILE) that the kernel drops if the process dies, so a crash while the
// bytes are written leaves nothing behind.
struct TempFile {
    int fd = -1;
    std::string name;  // empty while the file has no name

    // Closes and removes whatever is left; used on every failure path.
    void discard() {
        const FileOps& ops = activeOps;
        if (fd >= 0) ops.close(fd);
        fd = -1;
        if (!name.empty()) ops.unlink(name.c_str());
        name.clear();
    }
};

std::string tempName(const std::string& target, int attempt) {
    std::string name = target;
    name.append(".tmp-").append(std::to_string(long(::getpid())));
    if (attempt > 0) name.append("-").append(std::to_string(attempt));
    return name;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes, int* err) {
    const FileOps& ops = activeOps;
    size_t done = 0;
    while (done < bytes.size()) {
        size_t chunk = bytes.size() - done < kWriteChunk ? bytes.size() - done : kWriteChunk;
        long wrote = ops.write(fd, bytes.data() + done, chunk);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            *err = errno;
            return false;
        }
        if (wrote == 0) {
            *err = EIO;
            return false;
        }
        done += size_t(wrote);
    }
    return true;
}

// Writes bytes into a new file in dir that ends up named (temp->name), with
// the original's permissions and owner, and flushed to disk. With unnamed the
// file is made without a name and linked only once complete; Unsupported then
// means the system cannot do that and a named file should be tried instead.
TempResult writeTemp(const std::string& dir, const std::string& target, const struct stat& original,
                     const std::vector<uint8_t>& bytes, bool unnamed, TempFile* temp, int* err) {
    const FileOps& ops = activeOps;
    if (unnamed) {
        temp->fd = ops.open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (temp->fd < 0) {
            *err = errno;
            // Kernels or file systems without unnamed files.
            return (*err == EOPNOTSUPP || *err == EISDIR || *err == EINVAL) ? TempResult::Unsupported
                                                                             : TempResult::Failed;
        }
    } else {
        for (int attempt = 0; attempt < kNameAttempts && temp->fd < 0; ++attempt) {
            std::string name = tempName(target, attempt);
            temp->fd = ops.open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            if (temp->fd >= 0) {
                temp->name = name;
            } else if (errno != EEXIST) {
                *err = errno;
                return TempResult::Failed;
            }
        }
        if (temp->fd < 0) {
            *err = EEXIST;
            return TempResult::Failed;
        }
    }
    if (ops.fchmod(temp->fd, unsigned(original.st_mode & 07777)) != 0) {
        *err = errno;
        return TempResult::Failed;
    }
    // Keep the owner when it differs from ours (possible only with privileges);
    // a file we may not give away stays ours, which loses no data.
    if (original.st_uid != ::geteuid() || original.st_gid != ::getegid()) {
        if (::fchown(temp->fd, original.st_uid, original.st_gid) != 0) {
        }
    }
    if (!writeAll(temp->fd, bytes, err)) return TempResult::Failed;
    if (ops.fsync(temp->fd) != 0) {
        *err = errno;
        return TempResult::Failed;
    }
    if (unnamed) {
        for (int attempt = 0; attempt < kNameAttempts && temp->name.empty(); ++attempt) {
            std::string name = tempName(target, attempt);
            if (ops.linkFd(temp->fd, name.c_str()) == 0) {
                temp->name = name;
            } else if (errno != EEXIST) {
                *err = errno;
                // No /proc and no privilege to link a descriptor directly.
                return (*err == ENOENT || *err == EPERM) ? TempResult::Unsupported : TempResult::Failed;
            }
        }
        if (temp->name.empty()) {
            *err = EEXIST;
            return TempResult::Failed;
        }
    }
    return TempResult::Written;
}

}  // namespace

bool prcserialize(const PrcDatabase* db, std::vector<uint8_t>* out) {
    if (!db || db->image.size() < kHeaderSize) return false;
    const uint32_t count = db->liveCount();
    if (count > kMaxRecords) return false;

    ByteView appInfo, sortInfo;
    const bool hasAppInfo = infoBlock(db, db->appInfoId, db->appInfoSize, &appInfo);
    const bool hasSortInfo = infoBlock(db, db->sortInfoId, db->sortInfoSize, &sortInfo);

    const uint64_t listEnd = kHeaderSize + uint64_t(count) * kEntrySize;
    const uint64_t appInfoAt = listEnd + kPadSize;
    const uint64_t sortInfoAt = appInfoAt + appInfo.size();
    uint64_t total = sortInfoAt + sortInfo.size();
    for (uint32_t i = 0; i < count; ++i) total += recordBytes(db, db->entryAt(i)).size();
    if (total > UINT32_MAX) return false;

    std::vector<uint8_t> bytes(size_t(total), 0);
    std::memcpy(bytes.data(), db->image.data(), kHeaderSize);
    putBe32(bytes.data() + kOffAppInfoId, hasAppInfo ? uint32_t(appInfoAt) : 0);
    putBe32(bytes.data() + kOffSortInfoId, hasSortInfo ? uint32_t(sortInfoAt) : 0);
    putBe16(bytes.data() + kOffNumRecords, uint16_t(count));

    // The original pad bytes when the file had them, zeros otherwise.
    const size_t oldListEnd = kHeaderSize + db->entries.size() * kEntrySize;
    ByteView pad;
    if (db->fileBytes().slice(oldListEnd, kPadSize, &pad)) {
        uint32_t firstData = db->firstRecordOffset;
        if (hasAppInfo && db->appInfoId < firstData) firstData = db->appInfoId;
        if (hasSortInfo && db->sortInfoId < firstData) firstData = db->sortInfoId;
        if (firstData >= oldListEnd + kPadSize) std::memcpy(bytes.data() + listEnd, pad.data(), kPadSize);
    }
    if (!appInfo.empty()) std::memcpy(bytes.data() + appInfoAt, appInfo.data(), appInfo.size());
    if (!sortInfo.empty()) std::memcpy(bytes.data() + sortInfoAt, sortInfo.data(), sortInfo.size());

    uint64_t at = sortInfoAt + sortInfo.size();
    for (uint32_t i = 0; i < count; ++i) {
        const RecordEntry entry = db->entryAt(i);
        ByteView record = recordBytes(db, entry);
        uint8_t* slot = bytes.data() + kHeaderSize + size_t(i) * kEntrySize;
        // A record that cannot be fetched becomes an empty one at the offset
        // of the record after it: its entry keeps its attributes and unique ID,
        // and no other record's bytes are attributed to it.
        putBe32(slot + kEntryOffData, uint32_t(at));
        putBe32(slot + kEntryOffAttributes, entry.uniqueId & 0x00FFFFFFu);
        slot[kEntryOffAttributes] = entry.attributes;
        if (!record.empty()) std::memcpy(bytes.data() + at, record.data(), record.size());
        at += record.size();
    }
    *out = std::move(bytes);
    return true;
}

bool prcreplacefile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* message) {
    const FileOps& ops = activeOps;
    auto fail = [&](int err, const char* outcome) {
        if (message) *message = "Cannot save " + path + ": " + std::strerror(err) + "; " + outcome;
        return false;
    };
    const char* const kUnchanged = "the file is unchanged";

    // A symbolic link stays a link: the file it leads to is the one replaced.
    std::string target = path;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
        target = real;
        std::free(real);
    }
    struct stat original;
    if (::stat(target.c_str(), &original) != 0) return fail(errno, kUnchanged);
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);

    TempFile temp;
    int err = 0;
    TempResult result = writeTemp(dir, target, original, bytes, true, &temp, &err);
    if (result == TempResult::Unsupported) {
        temp.discard();
        result = writeTemp(dir, target, original, bytes, false, &temp, &err);
    }
    if (result != TempResult::Written) {
        temp.discard();
        return fail(err, kUnchanged);
    }
    int fd = temp.fd;
    temp.fd = -1;
    if (ops.close(fd) != 0) {
        err = errno;
        temp.discard();
        return fail(err, kUnchanged);
    }
    if (ops.rename(temp.name.c_str(), target.c_str()) != 0) {
        err = errno;
        temp.discard();
        return fail(err, kUnchanged);
    }
    temp.name.clear();

    // The rename itself reaches the disk only with the directory.
    const char* const kReplaced = "the file holds the new version, but a crash now could still lose it";
    int dirFd = ops.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dirFd < 0) return fail(errno, kReplaced);
    if (ops.fsync(dirFd) != 0 && errno != EINVAL) {
        // EINVAL: a file system that cannot flush directories (nothing to do).
        err = errno;
        ops.close(dirFd);
        return fail(err, kReplaced);
    }
    ops.close(dirFd);
    return true;
}

bool prcsave(PrcDatabase* db, std::string* message) {
    if (!db) return false;
    std::vector<uint8_t> bytes;
    if (!prcserialize(db, &bytes)) {
        if (message) *message = "Cannot save " + db->path + ": the database is too large; the file is unchanged";
        return false;
    }
    if (!prcreplacefile(db->path, bytes, message)) return false;
    db->modified = false;
    return true;
}

FileOps& prcfileops() { return activeOps; }
const FileOps& prcsystemfileops() { return kSystemOps; }

}  // namespace prc
