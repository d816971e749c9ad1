#pragma once
// A field's drop-down list of suggestions as the toolkits show it: what
// fills it comes from the window's behaviour, which the toolkit asks again
// while the list is open.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvex::platform {

struct Suggestion {
    Suggestion() = default;
    Suggestion(std::string text, std::string detail, std::u16string unchoosable = {})
        : text(std::move(text)),
          detail(std::move(detail)),
          unchoosable(std::move(unchoosable)) {}

    std::string text;   // what goes into the field when chosen (ANSI bytes)
    std::string detail; // what is known about it, shown beside it
    // A name the field cannot take (the code page lacks some of its
    // characters): shown as it is, never chosen, its detail saying why.
    // `text` then holds what the typing filters on.
    std::u16string unchoosable;
};

class SuggestionFeed {
public:
    virtual ~SuggestionFeed() = default;
    // Takes in what came since the last call; true when the list or its
    // status changed. Never waits, and takes in a bounded amount: the
    // toolkit calls it from its timer while the list is open.
    virtual bool Update() = 0;
    // Grows at its end: an item once listed keeps its place and its text,
    // so that the toolkit adds rows for the new ones alone. Only its detail
    // may change later, and Changed says whose.
    virtual const std::vector<Suggestion>& Items() const = 0;
    // The items whose detail the last Update changed, each once, in order;
    // as bounded as what one Update takes in. The toolkit rewrites their
    // rows in place.
    virtual const std::vector<std::size_t>& Changed() const = 0;
    // The line under the suggestions, never chosen: how the search goes.
    virtual std::string Status() const = 0;
    // Nothing more will come; the toolkit stops asking.
    virtual bool Finished() const = 0;
    // Where what fills the list arrives on a thread of its own, the feed
    // calls `wake`, from that thread, once Update has something to take
    // in, so that the toolkit asks at once rather than at its next tick.
    // `wake` is safe to call from any thread; it is never called once the
    // feed is gone. Feeds that only poll ignore it.
    virtual void OnReady(std::function<void()> wake) { (void)wake; }
};

// The indexes of the items from `first` on whose text holds `typed`, letters
// of either case alike, in the items' order. Nothing typed: all of them.
std::vector<std::size_t> MatchingSuggestions(const std::vector<Suggestion>& items, std::string_view typed,
                                             std::size_t first = 0);

// How often the toolkits ask an open list's feed for more, in milliseconds.
inline constexpr int kSuggestionPollMs = 10;

} // namespace tolvex::platform
