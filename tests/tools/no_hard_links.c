// Preloaded into a program to play a file system without hard links (FAT,
// exFAT, some FUSE mounts): link() and linkat() fail with the errno given in
// VESPER_LINK_ERRNO, EPERM by default.
#define _GNU_SOURCE
#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

static int link_errno(void)
{
    const char* text = getenv("VESPER_LINK_ERRNO");
    return text && *text ? atoi(text) : EPERM;
}

int link(const char* from, const char* to)
{
    (void)from;
    (void)to;
    errno = link_errno();
    return -1;
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags)
{
    (void)from_dir;
    (void)from;
    (void)to_dir;
    (void)to;
    (void)flags;
    errno = link_errno();
    return -1;
}
