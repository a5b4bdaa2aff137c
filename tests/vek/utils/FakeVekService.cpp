// orv-fake-vek-service <word> [arguments...]: "exit N" ends with N; "lines N" writes N numbered
// lines with CRLF ends; "args ..." writes each argument on a line of its own; "endless" writes
// "y" lines until it is stopped.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "exit") == 0) {
        return std::atoi(argv[2]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "lines") == 0) {
        for (int i = 0; i < std::atoi(argv[2]); ++i) {
            std::printf("line %04d of the dialog answer\r\n", i);
        }
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "args") == 0) {
        for (int i = 2; i < argc; ++i) {
            std::printf("%s\n", argv[i]);
        }
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "endless") == 0) {
        while (std::fputs("y\n", stdout) >= 0) {
        }
        return 1;
    }
    return 801;
}
