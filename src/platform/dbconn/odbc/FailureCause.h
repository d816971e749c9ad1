#pragma once
// Why a connection attempt failed, as one line for whoever looks after the
// machine: the cause they can act on first, in plain words, then what the
// driver said. The drivers list their diagnostics consequence first (FreeTDS
// puts "Login failed" before the missing database that caused it), so the
// cause is picked from all of them, not taken from the first. Pure text
// work; the attempt hands in what it has.
#include "platform/dbconn/DatabaseConnection.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::platform::odbc {

// One diagnostic record of the driver manager or driver, its texts in the
// ANSI code page, the password already masked out.
struct DiagnosticRecord {
    std::string state; // SQLSTATE, five characters
    std::int32_t native = 0;
    std::string text;
};

// What the program itself knows of the attempt.
struct AttemptFacts {
    std::string host; // as typed; empty for this computer
    std::string instance;
    std::optional<std::uint16_t> port; // as typed
    std::string user;
    std::string database;
    // A pre-login exchange after the failure found that the server cannot
    // encrypt, which the drivers do not say themselves.
    bool offersNoEncryption = false;
    // The cause a TLS probe found, in words: the server accepts no TLS
    // version the driver completes. Empty when it found none.
    std::string tlsRefusal = {};
};

// The cause the line leads with.
FailureKind ClassifyFailure(const std::vector<DiagnosticRecord>& records, const AttemptFacts& facts);

// "<cause>; the driver said: [SQLSTATE] text (native error N); ...".
std::string DescribeFailure(const std::vector<DiagnosticRecord>& records, const AttemptFacts& facts);

// The attempt's deadline passed with no word from the driver. When the
// attempt named an instance whose SQL Server Browser never answered,
// `browserSilent` says so.
std::string DescribeTimeout(std::chrono::milliseconds deadline, const AttemptFacts& facts, bool browserSilent);

// The records as the driver gave them, in its order.
std::string DescribeRecords(const std::vector<DiagnosticRecord>& records);

// "15 s" for whole seconds, else "1500 ms".
std::string DescribeDuration(std::chrono::milliseconds duration);

} // namespace tolvex::platform::odbc
