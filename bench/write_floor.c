/* SPDX-License-Identifier: MIT */
/*
 * write_floor.c - the limit of writing an export's bytes: every input file, mapped and
 * brought into memory first, is written to a file of the same name in DIR, in 64 KiB
 * write() calls as the command's output buffer makes them. Beside the csv export, on the
 * same file system, it shows how close the export is to read + decode + write.
 *
 *   write-floor DIR FILE...   prints the byte count written (DIR is made if it is not there)
 */
#define _GNU_SOURCE /* MAP_POPULATE */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kBlock = 64 * 1024 }; /* cli/output.h's Sink */

struct Input {
    const char* name;
    const unsigned char* bytes;
    size_t size;
};

int main(int argc, char** argv) {
    if (argc < 3) {
        fputs("usage: write-floor DIR FILE...\n", stderr);
        return 2;
    }
    const int count = argc - 2;
    struct Input* inputs = calloc((size_t)count, sizeof *inputs);
    if (!inputs) return 1;
    /* Everything in memory before the first write: the writes are what is measured. */
    for (int i = 0; i < count; ++i) {
        const char* path = argv[i + 2];
        const int fd = open(path, O_RDONLY);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            perror(path);
            return 1;
        }
        const char* slash = strrchr(path, '/');
        inputs[i].name = slash ? slash + 1 : path;
        inputs[i].size = (size_t)st.st_size;
        inputs[i].bytes = NULL;
        if (st.st_size > 0) {
            void* map = mmap(NULL, inputs[i].size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (map == MAP_FAILED) {
                perror(path);
                return 1;
            }
            inputs[i].bytes = map;
        }
        close(fd);
    }
    if (mkdir(argv[1], 0755) != 0 && errno != EEXIST) {
        perror(argv[1]);
        return 1;
    }
    uint64_t written = 0;
    char target[4096];
    for (int i = 0; i < count; ++i) {
        snprintf(target, sizeof target, "%s/%s", argv[1], inputs[i].name);
        const int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) {
            perror(target);
            return 1;
        }
        for (size_t at = 0; at < inputs[i].size;) {
            const size_t left = inputs[i].size - at;
            const ssize_t n = write(fd, inputs[i].bytes + at, left < kBlock ? left : kBlock);
            if (n < 0) {
                perror(target);
                return 1;
            }
            at += (size_t)n;
        }
        written += inputs[i].size;
        if (close(fd) != 0) {
            perror(target);
            return 1;
        }
    }
    printf("%llu bytes\n", (unsigned long long)written);
    return 0;
}
