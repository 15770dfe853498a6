/*
 * Checks platform::process_alive against ids whose state is known beforehand. Ids exist only at
 * run time, so each table row names a kind of subject, and the test body turns that into an id
 * just before asking.
 */
#include "server/system/platform.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

#include <limits>

#include "support/child_pid.h"

namespace kitbay {
namespace {

enum class Subject { ThisProcess, IdleChild, EndedChild, Zero, BeyondAnyPid };

struct AliveCase : test::CaseRow {
    Subject subject;
    bool alive;
};


class ProcessAlive : public ::testing::TestWithParam<AliveCase> {};

TEST_P(ProcessAlive, TellsRunningProcessesFromOthers) {
    // Declared outside the switch so that the child's record lasts until the check, beyond the
    // case that fills it.
    test::ChildPid child;
    std::uint64_t pid = 0;
    switch (GetParam().subject) {
        case Subject::ThisProcess: pid = platform::current_process_id(); break;
        case Subject::IdleChild: child = test::start_idle_child(); pid = child.pid; break;
        case Subject::EndedChild: child = test::ended_child(); pid = child.pid; break;
        // To POSIX kill, 0 means the caller's own process group, so a bare probe would succeed.
        case Subject::Zero: pid = 0; break;
        // Cut to 32 bits, this value becomes -1, which kill takes as every process it may signal.
        case Subject::BeyondAnyPid: pid = std::numeric_limits<std::uint64_t>::max(); break;
    }
    EXPECT_EQ(platform::process_alive(pid), GetParam().alive) << "pid " << pid;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessAlive,
                         ::testing::Values(AliveCase{"ThisProcess", Subject::ThisProcess, true},
                                           AliveCase{"IdleChild", Subject::IdleChild, true},
                                           AliveCase{"EndedChild", Subject::EndedChild, false},
                                           AliveCase{"Zero", Subject::Zero, false},
                                           AliveCase{"BeyondAnyPid", Subject::BeyondAnyPid, false}),
                         test::CaseName());

}  // namespace
}  // namespace kitbay
