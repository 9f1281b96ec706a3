// The child processes that the end-to-end tests and the benchmarks start: where their output goes,
// the environment they are given, a descriptor kept open for them, and the servers' "listening on"
// line read however it arrives.

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Runs a shell script to its end; what came on the child's pipe.
std::string Output(const std::string& script, const ChildOptions& options)
{
    const ChildProcess child = SpawnChild({"/bin/sh", "-c", script}, options);
    EXPECT_GT(child.pid, 0);
    std::string out = child.outFd >= 0 ? ReadToEnd(child.outFd) : std::string();
    if (child.outFd >= 0)
        ::close(child.outFd);
    EXPECT_EQ(WaitExit(child.pid), 0) << script;
    return out;
}

TEST(ChildProcess, StreamsGoWhereTheyAreSentAndTheGivenEnvironmentWins)
{
    ::setenv("DURORAZ_CHILD_TEST", "this process's", 1);
    const std::string script = R"(echo "out $DURORAZ_CHILD_TEST"; echo "err" >&2)";
    struct Case {
        ChildStream out, err;
        std::vector<std::string> env;
        std::string expected;
    };
    const Case cases[] = {
        {ChildStream::Pipe, ChildStream::Null, {}, "out this process's\n"},
        {ChildStream::Pipe, ChildStream::Null, {"DURORAZ_CHILD_TEST=given"}, "out given\n"},
        {ChildStream::Null, ChildStream::Pipe, {"DURORAZ_CHILD_TEST=given"}, "err\n"},
        {ChildStream::Pipe, ChildStream::Pipe, {"DURORAZ_CHILD_TEST=given"}, "out given\nerr\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Output(script, ChildOptions{c.out, c.err, c.env, -1}), c.expected) << c.expected;
    ::unsetenv("DURORAZ_CHILD_TEST");
}

TEST(ChildProcess, OnlyTheDescriptorNamedIsKeptOpenInTheChild)
{
    for (const bool kept : {true, false}) {
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        const std::string script = "echo kept >&" + std::to_string(fds[1]) + " 2>/dev/null; true";
        const ChildProcess child = SpawnChild({"/bin/sh", "-c", script},
                                              ChildOptions{ChildStream::Null, ChildStream::Null, {}, kept ? fds[1] : -1});
        ::close(fds[1]);
        EXPECT_EQ(child.outFd, -1);
        EXPECT_EQ(ReadToEnd(fds[0]), kept ? "kept\n" : "");
        ::close(fds[0]);
        EXPECT_EQ(WaitExit(child.pid), 0);
    }
}

TEST(ChildProcess, TheListeningPortIsReadOnlyFromAWholeLineOfItsOwn)
{
    struct Case {
        const char* script;
        int port;
    };
    const Case cases[] = {
        // The port split over two writes: a port read from the first would be 80.
        {"printf 'listening on http://127.0.0.1:80'; sleep 0.3; printf '80\\n'", 8080},
        {"echo 'store opened'; echo 'listening on https://127.0.0.1:4431'", 4431},
        {"echo 'was not listening on http://127.0.0.1:1'; echo 'listening on http://127.0.0.1:5'", 5},
        {"echo 'cannot bind 127.0.0.1:9'", 0},
    };
    for (const Case& c : cases) {
        const ChildProcess child = SpawnChild({"/bin/sh", "-c", c.script}, true);
        std::string said;
        EXPECT_EQ(ReadListeningPort(child.outFd, said), c.port) << c.script << "\n" << said;
        ::close(child.outFd);
        WaitExit(child.pid);
    }
}

} // namespace
