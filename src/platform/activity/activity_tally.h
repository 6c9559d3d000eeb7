#pragma once

#include <QPointF>

#include <bitset>
#include <optional>

// The three activity counts since the last reset.
struct ActivityCounts
{
    qint64 keystrokes = 0;
    qint64 clicks = 0;
    qint64 movement = 0;

    bool operator==(const ActivityCounts &) const = default;
};

// Counting rules shared by the system-wide backends. Only counts come out of here: which key
// was pressed is held for no longer than the key is down, and only to tell a press from its
// auto-repeat.
class ActivityTally
{
public:
    // A key went down. Counts once per press: a repeat of a key already down counts nothing.
    void keyDown(unsigned key);
    void keyUp(unsigned key);
    void click() { ++m_counts.clicks; }

    // The pointer is now at pos (screen pixels). Counted like the in-window detector does:
    // the straight-line step from the previous position, when longer than one pixel, rounded.
    void pointerAt(QPointF pos);
    // Forgets the previous position (the next one starts a new trail).
    void loseTrail() { m_lastPointer.reset(); }
    // A relative step in device units; fractions carry over to the next step.
    void pointerStep(double dx, double dy);

    ActivityCounts counts() const { return m_counts; }
    void reset();

    static constexpr unsigned kMaxKeys = 1024;

private:
    ActivityCounts m_counts;
    std::bitset<kMaxKeys> m_down;
    std::optional<QPointF> m_lastPointer;
    double m_stepRemainder = 0;
};
