#include "platform/activity/x11_activity_backend.h"

#include "common/log.h"

#include <cstdlib>
#include <cstring>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>

namespace {

// Wheel "buttons" scroll; they are not clicks.
bool isClickButton(uint32_t button)
{
    return button != 0 && (button < 4 || button > 7);
}

} // namespace

X11ActivityBackend::X11ActivityBackend(QByteArray display, QObject *parent)
    : ActivityBackend(parent), m_display(std::move(display))
{
    m_pace.setSingleShot(true);
    m_pace.setInterval(kReadPace);
    QObject::connect(&m_pace, &QTimer::timeout, this, &X11ActivityBackend::resumeReading);
}

X11ActivityBackend::~X11ActivityBackend()
{
    stop();
}

bool X11ActivityBackend::connect(QString *error)
{
    if (m_connection && !xcb_connection_has_error(m_connection.get()))
        return true;
    m_reader.reset();
    int screenNumber = 0;
    m_connection.reset(xcb_connect(m_display.isEmpty() ? nullptr : m_display.constData(), &screenNumber));
    if (xcb_connection_has_error(m_connection.get())) {
        m_connection.reset();
        *error = QStringLiteral("Cannot open the X display %1")
                     .arg(m_display.isEmpty() ? QString::fromLocal8Bit(qgetenv("DISPLAY"))
                                              : QString::fromLocal8Bit(m_display));
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get()));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
    m_reader = std::make_unique<X11ForegroundReader>(m_connection.get(), m_root);
    return true;
}

bool X11ActivityBackend::checkPermissions(QString *error)
{
    if (!connect(error))
        return false;
    xcb_connection_t *c = m_connection.get();
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_input_id);
    if (!ext || !ext->present) {
        *error = QStringLiteral("XInput 2 is not implemented by this X server");
        return false;
    }
    m_xinputOpcode = ext->major_opcode;
    xcb_generic_error_t *xerror = nullptr;
    auto *version = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), &xerror);
    const bool ok = version && version->major_version >= 2;
    std::free(version);
    std::free(xerror);
    if (!ok)
        *error = QStringLiteral("XInput 2 is not implemented by this X server");
    return ok;
}

xcb_void_cookie_t X11ActivityBackend::selectInput(bool motion)
{
    struct
    {
        xcb_input_event_mask_t head;
        uint32_t bits;
    } mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.bits = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE
        | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;
    if (motion)
        mask.bits |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
    return xcb_input_xi_select_events_checked(m_connection.get(), m_root, 1, &mask.head);
}

bool X11ActivityBackend::selectRawEvents(QString *error)
{
    xcb_connection_t *c = m_connection.get();
    if (xcb_generic_error_t *xerror = xcb_request_check(c, selectInput(true))) {
        *error = QStringLiteral("Selecting XInput 2 raw events failed (X error %1)").arg(xerror->error_code);
        std::free(xerror);
        return false;
    }
    const uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, m_root, XCB_CW_EVENT_MASK, &rootMask);
    return true;
}

bool X11ActivityBackend::start(QString *error)
{
    if (isRunning())
        return true;
    if (!checkPermissions(error) || !selectRawEvents(error)) {
        m_connection.reset();
        return false;
    }
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection.get()), QSocketNotifier::Read, this);
    QObject::connect(m_notifier, &QSocketNotifier::activated, this, &X11ActivityBackend::readAvailable);
    m_tally.loseTrail();
    m_sampling = false;
    queryPointer(); // the trail starts where the pointer is now
    followActiveWindow();
    readAvailable();
    return isRunning();
}

void X11ActivityBackend::stop()
{
    m_pace.stop();
    if (m_notifier) {
        // May run inside the notifier's own signal.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    m_pointerQuery.reset();
    m_watched = XCB_WINDOW_NONE;
    m_reader.reset();
    m_connection.reset();
}

void X11ActivityBackend::readAvailable()
{
    xcb_connection_t *c = m_connection.get();
    if (!c)
        return;
    const ActivityCounts before = counts();
    bool input = false;
    // Replies and events read while waiting for another reply sit in XCB's queue without
    // waking the notifier again, so go round until nothing at all is left.
    for (;;) {
        bool progressed = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            input = handleEvent(event) || input;
            std::free(event);
            progressed = true;
        }
        if (m_pointerQuery && takePointerReply())
            progressed = true;
        if (m_foregroundStale) {
            m_foregroundStale = false;
            followActiveWindow();
            progressed = true;
        }
        if (!progressed)
            break;
    }
    if (xcb_connection_has_error(c)) {
        lostConnection();
    } else {
        if (m_sampling && !m_pointerQuery)
            queryPointer(); // where the pointer is at the next read
        xcb_flush(c);
        // Input tends to come in streams: let the next events gather before reading again.
        if ((input || m_sampling) && m_notifier) {
            m_notifier->setEnabled(false);
            m_pace.start();
        }
    }
    if (counts() != before)
        emit countsChanged();
}

void X11ActivityBackend::resumeReading()
{
    if (!m_notifier)
        return;
    m_notifier->setEnabled(true);
    readAvailable();
}

bool X11ActivityBackend::handleEvent(xcb_generic_event_t *event)
{
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_GE_GENERIC) {
        auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event);
        if (generic->extension == m_xinputOpcode)
            return handleRawEvent(generic->event_type, event);
    } else if (type == XCB_PROPERTY_NOTIFY) {
        auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
        if (notify->window == m_root && notify->atom == m_reader->activeWindowAtom())
            m_foregroundStale = true;
        else if (notify->window == m_watched && m_reader->isNameProperty(notify->atom))
            m_foregroundStale = true;
    }
    // Errors (type 0) come from unchecked requests on windows that are already gone: nothing
    // to do, the window manager names the next active window.
    return false;
}

bool X11ActivityBackend::handleRawEvent(uint16_t type, const void *event)
{
    switch (type) {
    case XCB_INPUT_RAW_KEY_PRESS:
        m_tally.keyDown(static_cast<const xcb_input_raw_key_press_event_t *>(event)->detail);
        break;
    case XCB_INPUT_RAW_KEY_RELEASE:
        m_tally.keyUp(static_cast<const xcb_input_raw_key_release_event_t *>(event)->detail);
        break;
    case XCB_INPUT_RAW_BUTTON_PRESS:
        if (isClickButton(static_cast<const xcb_input_raw_button_press_event_t *>(event)->detail))
            m_tally.click();
        break;
    case XCB_INPUT_RAW_MOTION:
        // A stream of motion is followed by position queries, one per read, with motion events
        // switched off meanwhile: thousands of events a second would tell nothing more.
        if (!m_sampling) {
            m_sampling = true;
            xcb_discard_reply(m_connection.get(), selectInput(false).sequence);
            if (!m_pointerQuery)
                queryPointer();
        }
        break;
    default:
        return false;
    }
    return true;
}

void X11ActivityBackend::queryPointer()
{
    m_pointerQuery = xcb_query_pointer(m_connection.get(), m_root).sequence;
}

bool X11ActivityBackend::takePointerReply()
{
    void *reply = nullptr;
    xcb_generic_error_t *error = nullptr;
    if (!xcb_poll_for_reply(m_connection.get(), *m_pointerQuery, &reply, &error))
        return false;
    m_pointerQuery.reset();
    auto *pointer = static_cast<xcb_query_pointer_reply_t *>(reply);
    bool moved = true;
    if (pointer && pointer->same_screen) {
        const QPoint at(pointer->root_x, pointer->root_y);
        moved = at != m_lastSample;
        m_lastSample = at;
        m_tally.pointerAt(at);
    } else {
        m_tally.loseTrail();
    }
    std::free(reply);
    std::free(error);
    if (m_sampling && !moved) {
        // The pointer rests: back to motion events. The query after the selection catches a
        // move made before the selection took effect (requests are handled in order).
        m_sampling = false;
        xcb_discard_reply(m_connection.get(), selectInput(true).sequence);
        queryPointer();
    }
    return true;
}

void X11ActivityBackend::followActiveWindow()
{
    const std::optional<xcb_window_t> active = m_reader->activeWindow();
    if (!active || *active == XCB_WINDOW_NONE || *active == m_root) {
        watchWindow(XCB_WINDOW_NONE);
        setForeground({});
        return;
    }
    // Watch before reading, so a change between the two is not missed.
    watchWindow(*active);
    setForeground(m_reader->namesOf(*active));
}

void X11ActivityBackend::watchWindow(xcb_window_t window)
{
    if (window == m_watched)
        return;
    xcb_connection_t *c = m_connection.get();
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    const uint32_t properties = XCB_EVENT_MASK_PROPERTY_CHANGE;
    if (m_watched != XCB_WINDOW_NONE)
        xcb_change_window_attributes(c, m_watched, XCB_CW_EVENT_MASK, &none);
    if (window != XCB_WINDOW_NONE)
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &properties);
    m_watched = window;
}

void X11ActivityBackend::lostConnection()
{
    logLine(lcActivity, QStringLiteral("System-wide activity: the X server connection was lost; counting stopped"));
    stop();
}
