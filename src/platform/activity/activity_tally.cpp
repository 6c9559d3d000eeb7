#include "platform/activity/activity_tally.h"

#include <cmath>

void ActivityTally::keyDown(unsigned key)
{
    if (key >= kMaxKeys) {
        ++m_counts.keystrokes; // no repeat detection for codes past the table; still one press
        return;
    }
    if (m_down.test(key))
        return;
    m_down.set(key);
    ++m_counts.keystrokes;
}

void ActivityTally::keyUp(unsigned key)
{
    if (key < kMaxKeys)
        m_down.reset(key);
}

void ActivityTally::pointerAt(QPointF pos)
{
    if (m_lastPointer) {
        const double distance = std::hypot(pos.x() - m_lastPointer->x(), pos.y() - m_lastPointer->y());
        if (distance > 1.0)
            m_counts.movement += std::llround(distance);
    }
    m_lastPointer = pos;
}

void ActivityTally::pointerStep(double dx, double dy)
{
    m_stepRemainder += std::hypot(dx, dy);
    const double whole = std::floor(m_stepRemainder);
    m_counts.movement += qint64(whole);
    m_stepRemainder -= whole;
}

void ActivityTally::reset()
{
    // Held keys stay held: a key down across a reset must not count again on its repeats.
    m_counts = {};
    m_stepRemainder = 0;
}
