#pragma once

#include <QtGlobal>

#include <map>
#include <utility>

struct ScreenshotUpload;

// Activity counts of screenshot requests that got no screenshot (too old for their turn, or the
// capture failed), kept for the next request of the same session: no interval's counts are lost.
class CarriedActivity
{
public:
    void carry(const ScreenshotUpload &from);
    // Adds what the upload's session carries to it, and forgets that.
    void addTo(ScreenshotUpload &upload);
    bool carriesFor(const ScreenshotUpload &upload) const;

private:
    using Session = std::pair<qint64, qint64>; // task, session start (-1: unknown)
    struct Counts
    {
        qint64 keystrokes = 0;
        qint64 clicks = 0;
        qint64 movement = 0;
        qint64 idleSeconds = 0;
        qint64 activeSeconds = 0;
    };
    static Session sessionOf(const ScreenshotUpload &upload);
    std::map<Session, Counts> m_counts;
};
