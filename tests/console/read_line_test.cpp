/*
 * Checks ReadLine against scripted standard input. It returns each line without its newline and
 * caps a line at 1023 characters, dropping the rest up to the newline. It stops at an embedded NUL
 * and reuses one buffer across calls. The parameterised tables feed text through ScriptStdin and
 * compare successive results. The death tests confirm that end of input, or a read error before
 * any character, ends the program with status 0 through the atexit handlers.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "read_line.h"
#include "stdio_script.h"

namespace {

// One scripted input and the strings that successive ReadLine calls should yield for it.
struct ReadLineCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;  // what successive ReadLine calls return
};

// Builds the long lines; for example, Repeat('a', 1022) followed by "\n" is a 1023-byte line with
// its newline.
std::string Repeat(char c, size_t n) { return std::string(n, c); }

// The inputs end with a sentinel line, which shows that nothing after the
// tested line was swallowed (or left behind) by the drain step.
std::vector<ReadLineCase> Cases() {
    // Lengths traced: 1022 and 1023 characters come back whole, while a 1024- or 2000-character
    // line comes back as its first 1023. The next call still yields "next", so the excess was
    // consumed. NUL cases give explicit sizes because the literal would otherwise end at the NUL,
    // e.g. "ab\0cd\nnext\n" is 2+1+2+1+5 = 11 bytes.
    return {
        {"plain", "hello\nnext\n", {"hello", "next"}},
        {"empty line", "\nnext\n", {"", "next"}},
        {"carriage return kept", "a\r\nnext\n", {"a\r", "next"}},
        {"1022 characters fit with their newline", Repeat('a', 1022) + "\nnext\n",
         {Repeat('a', 1022), "next"}},
        {"1023 characters: the newline is drained", Repeat('b', 1023) + "\nnext\n",
         {Repeat('b', 1023), "next"}},
        {"1024 characters: one dropped", Repeat('c', 1023) + "X\nnext\n",
         {Repeat('c', 1023), "next"}},
        {"2000 characters: the rest dropped", Repeat('d', 1023) + Repeat('e', 977) + "\nnext\n",
         {Repeat('d', 1023), "next"}},
        {"NUL first", std::string("\0abc\nnext\n", 10), {"", "next"}},
        {"NUL in the middle", std::string("ab\0cd\nnext\n", 11), {"ab", "next"}},
        {"lone NUL", std::string("\0\nnext\n", 7), {"", "next"}},
        {"NUL at the buffer's end", Repeat('f', 1022) + std::string("\0", 1) + "tail\nnext\n",
         {Repeat('f', 1022), "next"}},
        {"last line without newline", "first\nlast", {"first", "last"}},
    };
}

class ReadLineTable : public ::testing::TestWithParam<ReadLineCase> {};

// std::string(line) stops at the first NUL, so "ab\0cd" compares as "ab"; the "next" that follows
// shows "cd" was discarded rather than returned later.
TEST_P(ReadLineTable, ReturnsEachLineWithoutItsNewline) {
    const ReadLineCase& c = GetParam();
    ScopedExitGuard guard;
    ScriptStdin(c.input);
    for (const std::string& expected : c.lines) {
        // The same pointer is reused across calls, so each line is compared before the next
        // ReadLine overwrites it.
        char* line = ReadLine();
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(std::string(line), expected);
    }
}

// gtest parameter names may hold only letters, digits and underscores, so every other character
// becomes '_', e.g. "NUL first" gives "NUL_first".
INSTANTIATE_TEST_SUITE_P(Lines, ReadLineTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ReadLineCase>& info) {
                             std::string n;
                             for (char ch : std::string(info.param.name))
                                 n += isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

// Both calls return the same address, so the caller must copy a line before reading the next one.
TEST(ReadLine, EveryCallReturnsTheOneSharedBuffer) {
    ScopedExitGuard guard;
    ScriptStdin("one\ntwo\n");
    char* first = ReadLine();
    EXPECT_STREQ(first, "one");
    char* second = ReadLine();
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "two");
}

// The end-of-input exits run the program's exit handlers: the handler below
// prints a marker on stderr that the death-test matcher looks for.
void MarkExitPath() { fprintf(stderr, "exit handlers ran\n"); }

// readsBeforeEnd lines are consumed first; the call after them is the one that must meet end of
// input.
struct EndCase {
    const char* name;
    std::string input;
    int readsBeforeEnd;
};

class ReadLineEnd : public ::testing::TestWithParam<EndCase> {};

// The _exit(3) is reached only if ReadLine returns at end of input, and that status fails the
// expectation of 0.
TEST_P(ReadLineEnd, EndOfInputExitsWithStatusZeroThroughExit) {
    const EndCase& c = GetParam();
    EXPECT_EXIT(
        {
            atexit(MarkExitPath);
            ScriptStdin(c.input);
            for (int i = 0; i < c.readsBeforeEnd; ++i) ReadLine();
            ReadLine();
            fprintf(stderr, "ReadLine returned at end of input\n");
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "exit handlers ran");
}

// A 1500-character line with no newline is read as a truncated line first; the second call then
// meets end of input.
INSTANTIATE_TEST_SUITE_P(Ends, ReadLineEnd,
                         ::testing::Values(EndCase{"empty_input", "", 0},
                                           EndCase{"after_a_full_line", "line\n", 1},
                                           EndCase{"after_a_last_line_without_newline", "last", 1},
                                           EndCase{"after_a_long_line_without_newline",
                                                   std::string(1500, 'x'), 1}),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                             return std::string(info.param.name);
                         });

// A stream opened write-only makes the very first read fail, which must end the program just as
// end of input does.
TEST(ReadLine, ReadErrorBeforeAnyCharacterExitsWithStatusZero) {
    EXPECT_EXIT(
        {
            atexit(MarkExitPath);
            // A descriptor opened for writing only: every read fails.
            if (!freopen("/dev/null", "w", stdin)) _exit(4);
            ReadLine();
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "exit handlers ran");
}

}  // namespace
