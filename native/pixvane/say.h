// The library's progress lines: one printf-formatted line on standard output each.
#pragma once

// Flushed at once so the lines keep their order with the host program's own output.
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
