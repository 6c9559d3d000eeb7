#include "common/log.h"

#include "common/redaction.h"

#include <cstdio>
#include <cstring>

Q_LOGGING_CATEGORY(lcApp, "quorvel.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScreens, "quorvel.screens", QtInfoMsg)
Q_LOGGING_CATEGORY(lcApi, "quorvel.api", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEngine, "quorvel.engine", QtInfoMsg)
Q_LOGGING_CATEGORY(lcQueue, "quorvel.queue", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCapture, "quorvel.capture", QtInfoMsg)
Q_LOGGING_CATEGORY(lcActivity, "quorvel.activity", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNotify, "quorvel.notify", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPrefs, "quorvel.prefs", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlatform, "quorvel.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcServer, "quorvel.server", QtInfoMsg)

namespace {

QtMessageHandler previousHandler = nullptr;

void writeLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!isQuorvelCategory(context.category)) {
        if (previousHandler)
            previousHandler(type, context, message);
        return;
    }
    const QByteArray bytes = singleLogLine(message).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

void logLine(const QLoggingCategory &category, const QString &line)
{
    if (category.isInfoEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).info().noquote() << withoutUrlUserInfo(line);
}

void logDebugLine(const QLoggingCategory &category, const QString &line)
{
    if (category.isDebugEnabled())
        QMessageLogger(nullptr, 0, nullptr, category.categoryName()).debug().noquote() << line;
}

void installLogHandler()
{
    const QtMessageHandler previous = qInstallMessageHandler(writeLine);
    if (previous != writeLine)
        previousHandler = previous;
}

bool isQuorvelCategory(const char *categoryName)
{
    return categoryName && std::strncmp(categoryName, "quorvel.", 8) == 0;
}

QString singleLogLine(const QString &text)
{
    QString single = text;
    single.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return single;
}
