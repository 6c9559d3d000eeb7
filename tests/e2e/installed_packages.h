#pragma once

#include <QString>
#include <QTemporaryDir>

// The project's .deb packages unpacked into a throw-away root (dpkg-deb -x): the files exactly
// as a system installation lays them out under /usr, without touching the system.
class InstalledPackages
{
public:
    // Unpacks every quorvel*.deb in `packageDir`.
    bool install(const QString &packageDir, QString *error);

    QString root() const { return m_root.path(); }
    QString program() const { return root() + QStringLiteral("/usr/bin/quorvel"); }
    QString server() const { return root() + QStringLiteral("/usr/bin/quorvel-server"); }
    QString shareDir() const { return root() + QStringLiteral("/usr/share"); }
    // A value of the installed desktop entry's [Desktop Entry] group.
    QString desktopEntry(const QString &key) const;

private:
    QTemporaryDir m_root;
};
