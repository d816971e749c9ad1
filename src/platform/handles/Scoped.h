#pragma once
// A handle that frees itself: move-only, holding one handle or none and
// freeing it once, when it goes or takes another. An object whose members
// are such owners needs no undo path of its own: a constructor that throws
// still destroys the members it made. Each system's kinds of handle are
// instances of it (win32/ScopedHandles.h, posix/ScopedFd.h).
#include <utility>

namespace tolvex::platform {

// A handle of type Handle, freed by Free; None (null, unless the kind has
// another value for none) is none.
template <typename Handle, auto Free, Handle None = Handle{}>
class Scoped {
public:
    Scoped() = default;
    explicit Scoped(Handle handle) : handle_(handle) {}
    ~Scoped() { Reset(); }
    Scoped(Scoped&& other) noexcept : handle_(other.Release()) {}
    Scoped& operator=(Scoped&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

    // The handle, still owned here, for the functions that use it.
    Handle Get() const { return handle_; }
    operator Handle() const { return handle_; }

    // Frees the handle held, if any, and holds `handle` instead.
    void Reset(Handle handle = None) {
        if (handle_ != None) Free(handle_);
        handle_ = handle;
    }
    // Gives the handle up without freeing it: for one that the system has
    // freed, or that another owner takes.
    Handle Release() { return std::exchange(handle_, None); }
    // For a function that hands a new handle out through a pointer.
    Handle* Put() {
        Reset();
        return &handle_;
    }

private:
    Handle handle_ = None;
};

} // namespace tolvex::platform
