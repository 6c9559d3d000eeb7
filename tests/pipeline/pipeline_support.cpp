#include "pipeline_support.h"

#include "services/api_service.h"
#include "platform/preferences_store.h"
#include "x_server.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

namespace PipelineSupport {

FakePlayer::FakePlayer(int exitStatus) : m_oldPath(qgetenv("PATH"))
{
    if (!m_dir.isValid())
        return;
    QFile script(m_dir.filePath(QStringLiteral("aplay")));
    if (!script.open(QIODevice::WriteOnly))
        return;
    const QByteArray record = QFile::encodeName(m_dir.filePath(QStringLiteral("record")));
    script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + record + "'\nexit "
                 + QByteArray::number(exitStatus) + "\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(m_dir.path()) + ':' + m_oldPath);
    m_valid = true;
}

FakePlayer::~FakePlayer()
{
    qputenv("PATH", m_oldPath);
}

QByteArray FakePlayer::recorded() const
{
    QFile file(m_dir.filePath(QStringLiteral("record")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList FakePlayer::calls() const
{
    QStringList lines = QString::fromUtf8(recorded()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

std::unique_ptr<XServer> startDummyWithLayout(const QList<QRect> &monitors, QString *error)
{
    std::unique_ptr<XServer> server = XServer::startDummy(error);
    if (!server)
        return nullptr;
    if (!server->setLayout(monitors, error))
        return nullptr;
    qputenv("DISPLAY", server->display().toLocal8Bit());
    return server;
}

QSize pngSize(const QString &base64)
{
    static const QRegularExpression standard(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
    if (base64.size() % 4 != 0 || !standard.match(base64).hasMatch())
        return {};
    const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
    if (!bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return {};
    const QImage image = QImage::fromData(bytes, "PNG");
    return image.isNull() ? QSize() : image.size();
}

void signIn(const QString &configDir, const QString &baseUrl)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir));
    PreferencesStore::instance().reload();
    QCoro::waitFor(ApiService::saveUrl(baseUrl));
    QCoro::waitFor(ApiService::saveApiKey(QStringLiteral("test-key-0123456789")));
}

} // namespace PipelineSupport
