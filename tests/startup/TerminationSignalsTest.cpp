/*
 * Checks how a run ends: by a termination signal while the panel is open, or by closeProgram()
 * before there is a panel. Signals are raised inside the test process, and the end is awaited
 * while events are processed.
 */
#include "VornApp.h"

#include "panel/Unit1.h"
#include "startup/Startup.h"

#include <csignal>

namespace {

using EndOfSession = VornApp;

TEST_F(EndOfSession, EachTerminationSignalClosesThePanelAndEndsTheRun)
{
    struct {
        const char* name;
        int signal;
    } const cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        Form1->Show();
        startup::TerminationSignals endOfSession;
        ASSERT_EQ(::raise(c.signal), 0);
        // raise() returns only after the handler has run, so the program not yet being terminated
        // here shows that the closing is done later.
        EXPECT_FALSE(app->Terminated());  // the handler itself only leaves a note
        EXPECT_TRUE(waitFor([&] { return app->Terminated(); }, 5000));
        EXPECT_FALSE(Form1->Visible());
    }
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(EndOfSession, BeforeThePanelExistsTheRunEndsDirectly)
{
    stop();
    ui::TApplication bare;
    ASSERT_EQ(Form1, nullptr);
    startup::closeProgram();
    EXPECT_TRUE(bare.Terminated());
}

volatile sig_atomic_t earlierHandlerRan = 0;
void earlierHandler(int) { earlierHandlerRan = 1; }

TEST_F(EndOfSession, TheEarlierHandlingComesBackAndASecondInstanceChangesNothing)
{
    struct sigaction earlier = {}, saved = {};
    earlier.sa_handler = earlierHandler;
    sigemptyset(&earlier.sa_mask);
    ASSERT_EQ(sigaction(SIGHUP, &earlier, &saved), 0);
    {
        startup::TerminationSignals first;
        {
            startup::TerminationSignals second;
        }
        // The second object is already gone, yet the first must still catch the signal; the
        // earlier handler would set its mark.
        ASSERT_EQ(::raise(SIGHUP), 0);
        EXPECT_TRUE(waitFor([&] { return app->Terminated(); }, 5000));
        EXPECT_EQ(earlierHandlerRan, 0);
    }
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_EQ(earlierHandlerRan, 1);
    sigaction(SIGHUP, &saved, nullptr);
}

} // namespace
