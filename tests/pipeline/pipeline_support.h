#pragma once

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class XServer;

// Helpers shared by the screenshot pipeline tests.
namespace PipelineSupport {

// A directory put first on PATH holding a fake `aplay` that appends each argument it gets, one
// per line, to a record file and exits with the given status.
class FakePlayer
{
public:
    explicit FakePlayer(int exitStatus = 0);
    ~FakePlayer();
    bool isValid() const { return m_valid; }
    QString directory() const { return m_dir.path(); }
    QByteArray recorded() const; // everything recorded so far
    QStringList calls() const;   // one entry per recorded argument

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    bool m_valid = false;
};

// An Xorg dummy server with the given monitor layout, DISPLAY pointing at it. Null (with the
// reason in *error) when it cannot be started.
std::unique_ptr<XServer> startDummyWithLayout(const QList<QRect> &monitors, QString *error);

// The size of the PNG held by a Base64 text; an invalid size when the text is not a standard,
// padded Base64 PNG.
QSize pngSize(const QString &base64);

// Points the preferences store at configDir (a fresh directory) and signs in against baseUrl.
void signIn(const QString &configDir, const QString &baseUrl);

} // namespace PipelineSupport
