#pragma once
// Data sources of this process's own, for the driver manager to find by
// name, in a private odbc.ini (mode 0600, in a folder of mode 0700 made for
// this process under $XDG_RUNTIME_DIR, /dev/shm or the temporary folder) that
// ODBCINI names from the first attempt on (Install). The folder and file
// exist only while an attempt is inside the driver.
//
// The driver manager caches what it reads from odbc.ini, by section and
// entry, for 20 seconds, and nothing clears that cache: a name that stood
// for other entries a moment ago could give an attempt the server of an
// earlier one. So a name stands for one set of entries for the whole life
// of the process (the same entries, the same name; others, a name not used
// before), and whatever the cache holds for it is right. A section stays in
// the file, unchanged, while any attempt using it (abandoned or not) is
// still inside the driver; the file is replaced whole, by a rename, when a
// section comes or goes, so a reader sees one whole version of it.
#include "platform/dbconn/odbc/ConnectionTarget.h"

#include <string>
#include <vector>

namespace tolvex::platform::odbc {

class PrivateDataSource {
public:
    // Chooses the folder's name (at the first call) and points ODBCINI at
    // the file in it, unless it names it already. Call it before an
    // attempt's thread starts: the environment is not safe to change while
    // another thread reads it, which an attempt's driver may.
    static void Install();

    // Adds a section with the entries (DataSourceSection's text, which may
    // raise FieldNotCarried), making the folder and file if none is there.
    // Raises Error when they cannot be made.
    explicit PrivateDataSource(const std::vector<DataSourceEntry>& entries);
    // Removes the section from the file; the last one in use takes the
    // file and folder with it.
    ~PrivateDataSource();
    PrivateDataSource(const PrivateDataSource&) = delete;
    PrivateDataSource& operator=(const PrivateDataSource&) = delete;

    const std::string& Name() const { return name_; }

    // Removes from `base` the folders that processes of this user left when
    // they died inside an attempt: "tolvex-odbc-<pid>-…" whose process is
    // gone, with the data source files in them. The first Install does this
    // for the folder it uses.
    static void RemoveLeftovers(const std::string& base);

private:
    std::string entries_;
    std::string name_;
};

} // namespace tolvex::platform::odbc
