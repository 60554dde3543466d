/* Loaded into a program under test with LD_PRELOAD, this ends the program
 * with SIGKILL at a chosen system call: the stand-in for a crash or a power
 * cut at exactly that moment, which no real program makes on demand.
 *
 *   HAULMARK_KILL_AT="CALL:PATTERN:N[:after]"
 *       CALL     rename, write, pwrite, ftruncate or open
 *       PATTERN  the call's path (for rename the new name; for the others
 *                the file's path, from its descriptor) must contain it; a
 *                trailing '$' anchors it at the end
 *       N        the Nth such call (from 1) is the one
 *       after    kill once the call has been made, else before it
 *   HAULMARK_KILL_LOG=FILE
 *       appends "CALL PATH" for every call of those kinds on a regular
 *       file, so that a test can learn the points a run passes.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static char g_call[32];
static char g_pattern[1024];
static long g_nth = 0;
static int g_after = 0;
static long g_seen = 0; /* guarded by __atomic builtins */
static int g_configured = 0;

static void Configure(void)
{
    if (__atomic_load_n(&g_configured, __ATOMIC_ACQUIRE))
        return;
    const char* spec = getenv("HAULMARK_KILL_AT");
    if (spec && *spec) {
        char copy[1200];
        snprintf(copy, sizeof copy, "%s", spec);
        char* save = NULL;
        const char* call = strtok_r(copy, ":", &save);
        const char* pattern = strtok_r(NULL, ":", &save);
        const char* nth = strtok_r(NULL, ":", &save);
        const char* when = strtok_r(NULL, ":", &save);
        if (call && pattern && nth) {
            snprintf(g_call, sizeof g_call, "%s", call);
            snprintf(g_pattern, sizeof g_pattern, "%s", pattern);
            g_nth = atol(nth);
            g_after = when && strcmp(when, "after") == 0;
        }
    }
    __atomic_store_n(&g_configured, 1, __ATOMIC_RELEASE);
}

static int Matches(const char* path)
{
    size_t length = strlen(g_pattern);
    if (length > 0 && g_pattern[length - 1] == '$') {
        size_t pathLength = strlen(path);
        --length;
        return pathLength >= length && strncmp(path + pathLength - length, g_pattern, length) == 0;
    }
    return strstr(path, g_pattern) != NULL;
}

static void Log(const char* call, const char* path)
{
    const char* file = getenv("HAULMARK_KILL_LOG");
    if (!file || !*file)
        return;
    char line[4200];
    const int length = snprintf(line, sizeof line, "%s %s\n", call, path);
    static int (*realOpen)(const char*, int, ...) = NULL;
    static ssize_t (*realWrite)(int, const void*, size_t) = NULL;
    if (!realOpen)
        realOpen = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    if (!realWrite)
        realWrite = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const int fd = realOpen(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (length > 0)
        realWrite(fd, line, (size_t)(length < (int)sizeof line ? length : (int)sizeof line - 1));
    close(fd);
}

/* Whether this call is the one; the calls of other kinds or paths pass. */
static int IsTheOne(const char* call, const char* path)
{
    Configure();
    Log(call, path);
    if (g_nth <= 0 || strcmp(call, g_call) != 0 || !Matches(path))
        return 0;
    return __atomic_add_fetch(&g_seen, 1, __ATOMIC_SEQ_CST) == g_nth;
}

static void Die(void)
{
    kill(getpid(), SIGKILL);
    for (;;)
        pause();
}

/* The path of a regular file open on fd; empty for anything else. */
static void PathOf(int fd, char* path, size_t size)
{
    path[0] = '\0';
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, size - 1);
    path[length > 0 ? length : 0] = '\0';
}

#define BEFORE(one) \
    if ((one) && !g_after) \
    Die()
#define AFTER(one) \
    if ((one) && g_after) \
    Die()

int rename(const char* from, const char* to)
{
    static int (*real)(const char*, const char*) = NULL;
    if (!real)
        real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const int one = IsTheOne("rename", to);
    BEFORE(one);
    const int result = real(from, to);
    const int saved = errno;
    AFTER(one);
    errno = saved;
    return result;
}

ssize_t write(int fd, const void* data, size_t size)
{
    static ssize_t (*real)(int, const void*, size_t) = NULL;
    if (!real)
        real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    char path[4096];
    PathOf(fd, path, sizeof path);
    const int one = path[0] && IsTheOne("write", path);
    BEFORE(one);
    const ssize_t result = real(fd, data, size);
    const int saved = errno;
    AFTER(one);
    errno = saved;
    return result;
}

ssize_t pwrite64(int fd, const void* data, size_t size, off_t offset)
{
    static ssize_t (*real)(int, const void*, size_t, off_t) = NULL;
    if (!real)
        real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite64");
    char path[4096];
    PathOf(fd, path, sizeof path);
    const int one = path[0] && IsTheOne("pwrite", path);
    BEFORE(one);
    const ssize_t result = real(fd, data, size, offset);
    const int saved = errno;
    AFTER(one);
    errno = saved;
    return result;
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) { return pwrite64(fd, data, size, offset); }

int ftruncate64(int fd, off_t length)
{
    static int (*real)(int, off_t) = NULL;
    if (!real)
        real = (int (*)(int, off_t))dlsym(RTLD_NEXT, "ftruncate64");
    char path[4096];
    PathOf(fd, path, sizeof path);
    const int one = path[0] && IsTheOne("ftruncate", path);
    BEFORE(one);
    const int result = real(fd, length);
    const int saved = errno;
    AFTER(one);
    errno = saved;
    return result;
}

int ftruncate(int fd, off_t length) { return ftruncate64(fd, length); }

int open64(const char* path, int flags, ...)
{
    static int (*real)(const char*, int, ...) = NULL;
    if (!real)
        real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = (mode_t)va_arg(arguments, int);
        va_end(arguments);
    }
    /* Only files opened for writing are points of interest. */
    const int one = (flags & (O_WRONLY | O_RDWR)) && IsTheOne("open", path);
    BEFORE(one);
    const int result = real(path, flags, mode);
    const int saved = errno;
    AFTER(one);
    errno = saved;
    return result;
}

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = (mode_t)va_arg(arguments, int);
        va_end(arguments);
    }
    return open64(path, flags, mode);
}
