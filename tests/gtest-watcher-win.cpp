// tests/gtest-watcher-win.cpp: makes googletest start its thread-local watcher for the main thread
// when a Windows test program starts, not at the program's first SCOPED_TRACE. Windows only.
//
// Under Wine a thread that is still starting while the process exits can take the whole process
// down with SIGSEGV (exit 139) after every test has passed: the thread receives the server's exit
// signal before its thread block is set up. googletest starts one such watcher thread the first
// time a thread uses its thread-local storage, which SCOPED_TRACE does; a program whose first
// SCOPED_TRACE is in its last test started it milliseconds before exit.
#include <gtest/gtest.h>

namespace {

class WatcherAtStartUp : public ::testing::Environment
{
public:
    void SetUp() override { SCOPED_TRACE("start-up"); }
};

::testing::Environment *const kWatcherAtStartUp =
    ::testing::AddGlobalTestEnvironment(new WatcherAtStartUp);

} // namespace
