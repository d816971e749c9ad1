// A saver for the fault tests, run as a process of its own so that it can be
// killed or run several times at once. The stores are where the environment
// points them (TOLVEX_SYSTEM_DIR, XDG_CONFIG_HOME).
//
//   faults_saver loop <ini|registry> <writer> <first round>
//       saves the sets of rounds first, first+1, ... until killed, printing
//       each round on its own line once its save has returned;
//   faults_saver rounds <ini|registry> <writer> <count>
//       saves rounds 0 to count-1, each followed by entries of the writer's
//       own through the platform layer: in sysconfig.ini the section
//       "writer<n>" and the key "writer<n>" of the server's section, in the
//       registry the key \Software\Writer<n> and the value "writer<n>" of
//       \Software\Tolvex, each holding the round.
#include "FaultSets.h"

#include "Error.h"
#include "platform/profile/ProfileFile.h"
#include "platform/registry/RegistryKey.h"
#include "settings/IniStore.h"
#include "settings/RegistryStore.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>

using namespace tolvex;

namespace {

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: faults_saver loop|rounds ini|registry <writer> <round or count>\n");
    std::exit(2);
}

void Save(bool ini, const faults::SetId& id) {
    if (ini) {
        SaveToIniFile(faults::SetFor(id));
    } else {
        SaveToRegistry(faults::SetFor(id));
    }
}

void WriteOwnEntries(bool ini, const faults::SetId& id) {
    const std::string own = "writer" + std::to_string(id.writer);
    const std::string round = std::to_string(id.round);
    if (ini) {
        platform::ProfileFile file(SysConfigPath());
        file.WriteString(own, "round", round);
        file.WriteString(text::kSectionServer, own, round);
        file.Flush();
        return;
    }
    platform::RegistryKey registry;
    if (!registry.OpenKey("\\Software\\Writer" + std::to_string(id.writer), true))
        throw Error("cannot open the writer's key");
    registry.WriteString("round", round);
    registry.CloseKey();
    if (!registry.OpenKey(kRegistryKeyPath, true)) throw Error("cannot open \\Software\\Tolvex");
    registry.WriteString(own, round);
    registry.CloseKey();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) Usage();
    const std::string mode = argv[1];
    const std::string store = argv[2];
    if ((mode != "loop" && mode != "rounds") || (store != "ini" && store != "registry")) Usage();
    const bool ini = store == "ini";
    const int writer = std::atoi(argv[3]);
    const long number = std::atol(argv[4]);
    try {
        if (mode == "loop") {
            for (long round = number;; ++round) {
                Save(ini, {writer, round});
                // One write of a short line: the reader never sees half of it.
                const std::string done = std::to_string(round) + "\n";
                if (::write(STDOUT_FILENO, done.data(), done.size()) != static_cast<ssize_t>(done.size())) return 3;
            }
        }
        for (long round = 0; round < number; ++round) {
            Save(ini, {writer, round});
            WriteOwnEntries(ini, {writer, round});
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "faults_saver %s %s %d: %s\n", mode.c_str(), store.c_str(), writer, error.what());
        return 1;
    }
    return 0;
}
