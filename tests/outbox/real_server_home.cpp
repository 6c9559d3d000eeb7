/*
 * Sets up a process-wide home for tests against the real server and makes noisy PNGs about the
 * size of real captures. start points HOME and the XDG folders into the temporary directory, seeds
 * the organisation, starts the server and signs in, and the chain stops at the first step that
 * returns false.
 */
#include "real_server_home.h"

#include "program_sign_in.h"

#include "platform/preferences_store.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>

bool RealServerHome::start(QString *error)
{
    qputenv("HOME", QFile::encodeName(m_home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("share"))));
    // Reloaded so the preferences follow the new config folder.
    PreferencesStore::instance().reload();
    m_server = std::make_unique<ServerProcess>(m_home.filePath(QStringLiteral("server-data")));
    return m_org.create(*m_server, error) && m_server->start(error)
        && signInAsProgram(m_server->baseUrl(), m_org, error);
}

void RealServerHome::stop()
{
    // Calling stop before start does nothing.
    if (m_server)
        m_server->stop();
}

QString noisyPngBase64(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}
