// orv-fake-vek-service <word> [arguments...]: "exit N" ends with N; "lines N" writes N numbered
// lines with CRLF ends; "args ..." writes each argument on a line of its own; "endless" writes
// "y" lines until it is stopped; "single" ends with 0 when exactly one further argument follows,
// else with 1. Any other word (a dialog word) writes $ORV_FAKE_ANSWER when set and ends with
// $ORV_FAKE_EXIT_CODE, else 801; with $ORV_FAKE_HANG set it first waits until it is stopped, as a
// dialog nobody answers.
//
// With $ORV_FAKE_CALLS set, every run first appends its arguments (after the program) to that
// file as one line, separated by blanks, so that a test sees what was started and how.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

void record_call(int argc, char** argv)
{
    const char* calls = std::getenv("ORV_FAKE_CALLS");
    if (calls == nullptr) {
        return;
    }
    if (std::FILE* file = std::fopen(calls, "a")) {
        for (int i = 1; i < argc; ++i) {
            std::fprintf(file, i == 1 ? "%s" : " %s", argv[i]);
        }
        std::fputc('\n', file);
        std::fclose(file);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    record_call(argc, argv);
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
    if (argc >= 2 && std::strcmp(argv[1], "single") == 0) {
        return argc == 3 ? 0 : 1;
    }
    if (argc >= 2 && std::strcmp(argv[1], "endless") == 0) {
        while (std::fputs("y\n", stdout) >= 0) {
        }
        return 1;
    }
    if (std::getenv("ORV_FAKE_HANG") != nullptr) {
        for (;;) {
            pause();
        }
    }
    if (const char* answer = std::getenv("ORV_FAKE_ANSWER")) {
        std::fputs(answer, stdout);
    }
    const char* code = std::getenv("ORV_FAKE_EXIT_CODE");
    return code ? std::atoi(code) : 801;
}
