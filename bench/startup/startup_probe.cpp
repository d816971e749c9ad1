// Measures one start of a window program from outside, on an X display
// without a window manager:
//
//   startup_probe [--dwell-ms N] [--timeout-ms N] [--snapshot FILE.ppm] -- PROGRAM [ARGS...]
//
// Starts PROGRAM, waits for its first top-level window to be mapped, then
// fetches the window's pixels until they are no longer all alike (it has
// painted). It lets the program run DWELL more milliseconds, reads its peak
// resident memory (VmHWM: the peak since exec, so nothing of this probe
// counts), ends it with SIGTERM and prints one line:
//
//   first_paint_ms map_ms peak_rss_kb cpu_ms
//
// Times run from just before the program is spawned; cpu_ms is the processor
// time the program's threads had used when its first paint was seen, which a
// busy machine disturbs less than the elapsed time. --snapshot saves the
// window as first seen painted, to check what counted as the first paint.
// Exit status 1 when the program ends or paints nothing in time.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "startup_probe: %s\n", what);
    std::exit(1);
}

// A window can vanish or change between two requests; such errors are
// expected while polling and only mean "not yet".
bool xError = false;
int IgnoreXError(Display*, XErrorEvent*) {
    xError = true;
    return 0;
}

bool Exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

long PeakRssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// Processor time of all the process's threads so far, from the scheduler's
// nanosecond counters.
double CpuMs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder) return -1;
    double total = 0;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        double runNs = 0;
        if (schedstat >> runNs) total += runNs;
    }
    closedir(folder);
    return total / 1e6;
}

// The window's _NET_WM_PID, or 0 when it has none.
pid_t WindowPid(Display* display, Window window) {
    static const Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count == 1) {
        pid = static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data));
    }
    if (data) XFree(data);
    return pid;
}

void SaveSnapshot(XImage* image, int width, int height, const char* path) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return;
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned char rgb[3] = {static_cast<unsigned char>((pixel & image->red_mask) >> 16),
                                          static_cast<unsigned char>((pixel & image->green_mask) >> 8),
                                          static_cast<unsigned char>(pixel & image->blue_mask)};
            std::fwrite(rgb, 1, 3, file);
        }
    }
    std::fclose(file);
}

// True when the window shows more than one colour.
bool HasPainted(Display* display, Window window, int width, int height, const char* snapshot) {
    xError = false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    XSync(display, False);
    if (!image || xError) {
        if (image) XDestroyImage(image);
        return false;
    }
    const unsigned long first = XGetPixel(image, 0, 0);
    bool painted = false;
    for (int y = 0; y < height && !painted; ++y) {
        for (int x = 0; x < width; ++x) {
            if (XGetPixel(image, x, y) != first) {
                painted = true;
                break;
            }
        }
    }
    if (painted && snapshot) SaveSnapshot(image, width, height, snapshot);
    XDestroyImage(image);
    return painted;
}

} // namespace

int main(int argc, char** argv) {
    long dwellMs = 500;
    long timeoutMs = 20000;
    const char* snapshot = nullptr;
    int arg = 1;
    for (; arg < argc; ++arg) {
        if (std::strcmp(argv[arg], "--") == 0) {
            ++arg;
            break;
        }
        if (std::strcmp(argv[arg], "--dwell-ms") == 0 && arg + 1 < argc) {
            dwellMs = std::strtol(argv[++arg], nullptr, 10);
        } else if (std::strcmp(argv[arg], "--timeout-ms") == 0 && arg + 1 < argc) {
            timeoutMs = std::strtol(argv[++arg], nullptr, 10);
        } else if (std::strcmp(argv[arg], "--snapshot") == 0 && arg + 1 < argc) {
            snapshot = argv[++arg];
        } else {
            Fail("usage: startup_probe [--dwell-ms N] [--timeout-ms N] [--snapshot FILE.ppm] -- PROGRAM [ARGS...]");
        }
    }
    if (arg >= argc) Fail("no program given");

    Display* display = XOpenDisplay(nullptr);
    if (!display) Fail("cannot open the display");
    XSetErrorHandler(IgnoreXError);
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    const Window root = DefaultRootWindow(display);
    // A plain black root: an unpainted window without a background of its
    // own then reads as one colour, whatever the previous run left.
    XSetWindowBackground(display, root, BlackPixel(display, DefaultScreen(display)));
    XClearWindow(display, root);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);

    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[arg], nullptr, nullptr, argv + arg, environ) != 0) Fail("cannot start the program");

    auto timedOut = [&] { return MillisecondsSince(start) > static_cast<double>(timeoutMs); };
    auto giveUp = [&](const char* what) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        Fail(what);
    };

    // 1. Its window is mapped.
    Window window = None;
    int width = 0, height = 0;
    double mapMs = 0;
    while (window == None) {
        if (Exited(pid)) Fail("the program ended before showing a window");
        if (timedOut()) giveUp("no window mapped in time");
        if (XPending(display) == 0) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            poll(&fd, 1, 5);
            continue;
        }
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify || event.xmap.override_redirect) continue;
        const pid_t owner = WindowPid(display, event.xmap.window);
        if (owner != 0 && owner != pid) continue;
        XWindowAttributes attributes;
        xError = false;
        if (!XGetWindowAttributes(display, event.xmap.window, &attributes) || xError) continue;
        if (attributes.width < 2 || attributes.height < 2) continue;
        window = event.xmap.window;
        width = attributes.width;
        height = attributes.height;
        mapMs = MillisecondsSince(start);
    }

    // 2. It has painted.
    double paintMs = 0;
    double cpuMs = 0;
    for (;;) {
        if (HasPainted(display, window, width, height, snapshot)) {
            paintMs = MillisecondsSince(start);
            cpuMs = CpuMs(pid);
            break;
        }
        if (Exited(pid)) Fail("the program ended before painting");
        if (timedOut()) giveUp("the window stayed blank");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // 3. Whatever it does right after its first paint counts too.
    std::this_thread::sleep_for(std::chrono::milliseconds(dwellMs));
    if (Exited(pid)) Fail("the program ended right after painting");
    const long peakKb = PeakRssKb(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(display);

    std::printf("%.1f %.1f %ld %.1f\n", paintMs, mapMs, peakKb, cpuMs);
    return peakKb < 0 ? 1 : 0;
}
