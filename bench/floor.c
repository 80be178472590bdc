// SPDX-License-Identifier: MIT
/*
 * floor.c - the physical limit of reading a file: read() in 64 KiB blocks, every byte summed
 * so that none is skipped. The comparison measures every reader of the data file against it.
 *
 *   floor FILE   prints the file's byte count and the sum of its bytes
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: floor FILE\n", stderr);
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    if (fd < 0) {
        perror(argv[1]);
        return 1;
    }
    static unsigned char block[64 * 1024];
    uint64_t bytes = 0, sum = 0;
    for (;;) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n < 0) {
            perror(argv[1]);
            return 1;
        }
        if (n == 0) break;
        for (ssize_t i = 0; i < n; ++i) sum += block[i];
        bytes += (uint64_t)n;
    }
    close(fd);
    printf("%llu bytes, sum %llu\n", (unsigned long long)bytes, (unsigned long long)sum);
    return 0;
}
