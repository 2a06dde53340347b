// Makes chosen system calls fail with EIO on chosen files, as a failing disk
// or a network file system makes them fail, for tests of what Rostrel does
// then. Loaded with LD_PRELOAD; changes nothing unless one of these is set
// to a pattern (fnmatch, where * matches / too) that the file's path must
// match:
//   ROSTREL_FAIL_FSYNC   fsync and fdatasync fail
//   ROSTREL_FAIL_CLOSE   close closes the file, then reports EIO
//   ROSTREL_FAIL_READ    read fails from the Nth read on such files (all
//                        of them counted together), N given by
//                        ROSTREL_FAIL_READ_FROM, 1 when it is not set
// The variables are read at each call, so a test may set them as it goes.
//
// It also stops a process at a chosen moment, for a test that signals it
// there: with ROSTREL_PAUSE_AT set to
//   write     after the first write to a file matching ROSTREL_PAUSE_PATH
//   rename    before renaming a file matching ROSTREL_PAUSE_PATH
//   renamed   after that rename
// the process writes a line to the FIFO named by ROSTREL_PAUSE_FIFO and
// waits for a signal, once.


#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool fails(const char *variable, int fd)
{
    const char *pattern = std::getenv(variable);
    if (!pattern || !*pattern)
        return false;
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length < 0)
        return false;
    path[length] = '\0';
    return ::fnmatch(pattern, path, 0) == 0;
}

template <typename Call>
Call next(const char *name)
{
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

// Whether this read on a file matching ROSTREL_FAIL_READ is one that fails.
bool readFails(int fd)
{
    if (!fails("ROSTREL_FAIL_READ", fd))
        return false;
    static long reads = 0;
    const char *from = std::getenv("ROSTREL_FAIL_READ_FROM");
    return ++reads >= (from ? std::atol(from) : 1);
}

bool pausesAt(const char *moment)
{
    const char *at = std::getenv("ROSTREL_PAUSE_AT");
    return at && std::strcmp(at, moment) == 0;
}

bool pathMatches(const char *path)
{
    const char *pattern = std::getenv("ROSTREL_PAUSE_PATH");
    return pattern && ::fnmatch(pattern, path, 0) == 0;
}

bool fdMatches(int fd)
{
    char link[64];
    char path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, path, sizeof path - 1);
    if (length < 0)
        return false;
    path[length] = '\0';
    return pathMatches(path);
}

// Tells the test through the FIFO, then waits for its signal.
void pauseHere()
{
    static bool paused = false;
    if (paused)
        return;
    paused = true;
    const char *fifo = std::getenv("ROSTREL_PAUSE_FIFO");
    const int fd = fifo ? ::open(fifo, O_WRONLY | O_CLOEXEC) : -1;
    if (fd >= 0) {
        static const auto realWrite = next<ssize_t (*)(int, const void *, size_t)>("write");
        realWrite(fd, "paused\n", 7);
        static const auto realClose = next<int (*)(int)>("close");
        realClose(fd);
    }
    for (;;)
        ::pause();
}

} // namespace

extern "C" {

ssize_t write(int fd, const void *buffer, size_t count)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t)>("write");
    const ssize_t written = real(fd, buffer, count);
    if (written > 0 && pausesAt("write") && fdMatches(fd))
        pauseHere();
    return written;
}

int rename(const char *from, const char *to)
{
    const bool matching = pathMatches(from);
    if (matching && pausesAt("rename"))
        pauseHere();
    static const auto real = next<int (*)(const char *, const char *)>("rename");
    const int result = real(from, to);
    if (matching && pausesAt("renamed"))
        pauseHere();
    return result;
}

// Lets a test see that the shim is loaded.
int rostrel_failio_loaded = 1;

int fsync(int fd)
{
    if (fails("ROSTREL_FAIL_FSYNC", fd)) {
        errno = EIO;
        return -1;
    }
    static const auto real = next<int (*)(int)>("fsync");
    return real(fd);
}

int fdatasync(int fd)
{
    if (fails("ROSTREL_FAIL_FSYNC", fd)) {
        errno = EIO;
        return -1;
    }
    static const auto real = next<int (*)(int)>("fdatasync");
    return real(fd);
}

int close(int fd)
{
    const bool failing = fails("ROSTREL_FAIL_CLOSE", fd);
    static const auto real = next<int (*)(int)>("close");
    const int result = real(fd);
    if (failing) {
        errno = EIO;
        return -1;
    }
    return result;
}

ssize_t read(int fd, void *buffer, size_t count)
{
    if (readFails(fd)) {
        errno = EIO;
        return -1;
    }
    static const auto real = next<ssize_t (*)(int, void *, size_t)>("read");
    return real(fd, buffer, count);
}

} // extern "C"
