#pragma once
// What a step of a store case raised, in a form that also crosses from the
// child process in which a fixture may run it (as another user, say).
#include "Error.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tolvex::test {

struct Outcome {
    std::string text = "(no error)"; // what the operator would see
    std::string cause;
    bool denied = false; // raised as PermissionDenied

    // The fixture could not run the step at all.
    static Outcome NotRun(std::string why) {
        Outcome outcome;
        outcome.text = "not run: " + std::move(why);
        return outcome;
    }

    static Outcome Of(const std::function<void()>& step) {
        Outcome outcome;
        try {
            step();
        } catch (const Error& error) {
            outcome.text = error.what();
            outcome.cause = error.Cause();
            outcome.denied = dynamic_cast<const PermissionDenied*>(&error) != nullptr;
        }
        return outcome;
    }

    // Text and cause hold no NUL: they are the program's messages.
    std::string Encode() const { return text + '\0' + cause + '\0' + (denied ? "1" : "0"); }
    static Outcome Decode(std::string_view bytes) {
        Outcome outcome;
        const auto first = bytes.find('\0');
        const auto second = first == std::string_view::npos ? first : bytes.find('\0', first + 1);
        if (second == std::string_view::npos) {
            outcome.text = "undecodable outcome: " + std::string(bytes);
            return outcome;
        }
        outcome.text = bytes.substr(0, first);
        outcome.cause = bytes.substr(first + 1, second - first - 1);
        outcome.denied = bytes.substr(second + 1) == "1";
        return outcome;
    }
};

} // namespace tolvex::test
