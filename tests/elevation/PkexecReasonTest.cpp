// What the reason line gets of pkexec's words when no administrator agreed:
// its lines joined into one, cut short when long, with its exit status.
// The real pkexec's refusals are in polkit_end_to_end.sh; a dismissed
// dialog and words of any length need a pkexec that says what it is told
// (fake_pkexec.sh, compiled into this test's copy of the elevation code).
// pkexec is asked only by an ordinary user, so each case runs as uid 65534.
#include "faults/Processes.h"
#include "platform/elevation/Elevation.h"
#include "support/OrdinaryUser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tolvex::platform {
namespace {

std::string ReasonFor(const std::string& says, int status) {
    return faults::InChild(test::DropRootToNobody, [&] {
        ::setenv("TOLVEX_FAKE_PKEXEC_SAYS", says.c_str(), 1);
        ::setenv("TOLVEX_FAKE_PKEXEC_STATUS", std::to_string(status).c_str(), 1);
        const AdministratorRun run = RunAsAdministrator("/bin/true", "server=x\n");
        return std::to_string(static_cast<int>(run.outcome)) + "|" + run.reason;
    });
}

TEST(PkexecReason, PkexecsWordsBecomeOneBoundedLineWithItsExitStatus) {
    const std::string refused = std::to_string(static_cast<int>(AdministratorRun::Outcome::NotAuthorized)) + "|";
    const std::string chinese = "\xe8\xaf\xb7\xe6\xb1\x82\xe8\xa2\xab\xe5\x85\xb3\xe9\x97\xad"; // three-byte characters
    const struct {
        const char* what;
        std::string says;
        int status;
        std::string reason;
    } cases[] = {
        {"a dismissed dialog", "Error executing command as another user: Request dismissed\\n", 126,
         "pkexec (exit 126): Error executing command as another user: Request dismissed"},
        {"lines, blank ones and blanks around them",
         "Error: Not authorized\\r\\n\\n  This incident has been reported.  \\n", 127,
         "pkexec (exit 127): Error: Not authorized; This incident has been reported."},
        {"nothing said", "", 127, "pkexec (exit 127): it said nothing"},
        {"control characters inside a line are left for the reason line", "a\\033[2Jb\\n", 127,
         "pkexec (exit 127): a\x1b[2Jb"},
        // 511 bytes, then a character of three: cut before it, not inside.
        {"long words", std::string(511, 'x') + chinese + std::string(3000, 'y'), 127,
         "pkexec (exit 127): " + std::string(511, 'x') + "..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReasonFor(c.says, c.status), refused + c.reason);
    }
}

} // namespace
} // namespace tolvex::platform
