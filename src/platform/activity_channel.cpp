#include "platform/activity_channel.h"

#include <exception>

ActivityChannel &ActivityChannel::instance()
{
    static ActivityChannel *channel = new ActivityChannel;
    return *channel;
}

QString ActivityChannel::name()
{
    return QStringLiteral("app.quorvel.desktop.activity_tracker");
}

void ActivityChannel::registerHost(ActivityChannelHost *host)
{
    if (m_host == host)
        return;
    m_host = host;
    emit hostChanged();
}

void ActivityChannel::unregisterHost(ActivityChannelHost *host)
{
    if (m_host != host || !host)
        return;
    m_host = nullptr;
    emit hostChanged();
}

ChannelReply ActivityChannel::notImplemented()
{
    // Names no method: "checkPermissions" would read as a permission problem to the tracker.
    return ChannelReply::failure(QStringLiteral("No handler on channel %1: not implemented").arg(name()));
}

QCoro::Task<ChannelReply> ActivityChannel::invokeMethod(QString method, QVariant argument)
{
    ActivityChannelHost *host = m_host;
    if (!host)
        co_return notImplemented();
    try {
        ChannelReply reply = co_await host->handleMethodCall(method, argument);
        co_return reply;
    } catch (const std::exception &e) {
        co_return ChannelReply::failure(QString::fromUtf8(e.what()));
    } catch (...) {
        co_return ChannelReply::failure(QStringLiteral("the host side failed without a reason"));
    }
}

QCoro::Task<ChannelReply> ActivityChannel::invokeProgram(QString method, QVariant argument)
{
    if (!m_programHandler)
        co_return notImplemented();
    const ProgramHandler handler = m_programHandler;
    try {
        ChannelReply reply = co_await handler(method, argument);
        co_return reply;
    } catch (const std::exception &e) {
        co_return ChannelReply::failure(QString::fromUtf8(e.what()));
    }
}
