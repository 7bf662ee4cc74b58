// Runs one command and prints its wall time in seconds, its peak resident
// memory in KiB, its exit status and its user and system CPU seconds (at the
// kernel's accounting resolution), on one line:
// "<seconds> <KiB> <status> <user> <system>".
//
//   measure [--stdout FILE] [--stderr FILE] PROGRAM [ARGS...]
//
// The command's standard output goes to the --stdout FILE (created or
// replaced) or to /dev/null; its standard error to the --stderr FILE, or is
// left alone. The time runs from just
// before the fork to the moment the child has been reaped, so it includes
// the program's start-up, as any user of the tool sees it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    int first = 1;
    const char* out = "/dev/null";
    const char* err = nullptr;
    while (first + 1 < argc) {
        if (std::strcmp(argv[first], "--stdout") == 0) {
            out = argv[first + 1];
        } else if (std::strcmp(argv[first], "--stderr") == 0) {
            err = argv[first + 1];
        } else {
            break;
        }
        first += 2;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: measure [--stdout FILE] [--stderr FILE] PROGRAM [ARGS...]\n");
        return 2;
    }
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
        close(fd);
        if (err) {
            fd = open(err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, 2) < 0) _exit(126);
            close(fd);
        }
        execvp(argv[first], argv + first);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) < 0) {
        std::perror("wait4");
        return 2;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    double seconds = double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    auto cpu = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    std::printf("%.6f %ld %d %.6f %.6f\n", seconds, usage.ru_maxrss, code, cpu(usage.ru_utime), cpu(usage.ru_stime));
    return 0;
}
