/*
 * Unpacks the project's .deb files into the temporary root with dpkg-deb, and reads keys from the
 * desktop entry they install.
 */
#include "installed_packages.h"

#include <QDir>
#include <QFile>
#include <QProcess>

bool InstalledPackages::install(const QString &packageDir, QString *error)
{
    const QStringList debs = QDir(packageDir).entryList({QStringLiteral("quorvel*.deb")}, QDir::Files);
    // At least two packages, the program and the server, must match quorvel*.deb. Their names are
    // not checked further.
    if (debs.size() < 2) {
        *error = QStringLiteral("expected the program and server packages in %1, found: %2").arg(packageDir, debs.join(QLatin1Char(' ')));
        return false;
    }
    for (const QString &deb : debs) {
        QProcess unpack;
        unpack.setProcessChannelMode(QProcess::MergedChannels);
        unpack.start(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), packageDir + QLatin1Char('/') + deb, root()});
        // Each unpack gets 60 seconds. A time-out, a crash or a nonzero exit stops at the first
        // failing package, with dpkg-deb's merged output in the message.
        if (!unpack.waitForFinished(60000) || unpack.exitStatus() != QProcess::NormalExit || unpack.exitCode() != 0) {
            *error = QStringLiteral("dpkg-deb -x %1: %2").arg(deb, QString::fromUtf8(unpack.readAll()));
            return false;
        }
    }
    return true;
}

QString InstalledPackages::desktopEntry(const QString &key) const
{
    QFile file(shareDir() + QStringLiteral("/applications/quorvel.desktop"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool inGroup = false;
    // Keys match only inside [Desktop Entry], and any other group header ends it. The first match
    // wins: key Exec with the line Exec=a %u gives "a %u". A missing file or key gives an empty
    // string.
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return {};
}
