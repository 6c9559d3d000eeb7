// Sends pointer motion through XTest at a steady rate: activity_input_flood DISPLAY RATE SECONDS.
// A process of its own, so the benchmark measures only the host's cost of counting.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DISPLAY RATE SECONDS\n", argv[0]);
        return 2;
    }
    Display *display = XOpenDisplay(argv[1]);
    if (!display)
        return 1;
    const long rate = std::atol(argv[2]);
    const double seconds = std::atof(argv[3]);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto tick = std::chrono::milliseconds(1);
    const long total = long(double(rate) * seconds);
    long sent = 0;
    for (auto next = start; sent < total; next += tick) {
        // Catch up to where the schedule says we should be, then wait for the next tick.
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const long due = std::min(total, long(elapsed * double(rate)) + 1);
        for (; sent < due; ++sent) {
            const int step = (sent / 20) % 2 ? -3 : 3; // back and forth, never reaching an edge
            XTestFakeRelativeMotionEvent(display, step, step, CurrentTime);
        }
        XFlush(display);
        std::this_thread::sleep_until(next + tick);
    }
    XSync(display, False);
    std::printf("%ld\n", sent);
    XCloseDisplay(display);
    return 0;
}
