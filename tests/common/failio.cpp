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

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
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

} // namespace

extern "C" {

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
