#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

// The evdev device nodes ("event*") of a directory, normally /dev/input, and the ones that
// come and go later (inotify: created, renamed in, permissions changed by udev, removed).
class EvdevDeviceDirectory : public QObject
{
    Q_OBJECT
public:
    explicit EvdevDeviceDirectory(QString path = QStringLiteral("/dev/input"), QObject *parent = nullptr);
    ~EvdevDeviceDirectory() override;

    QString path() const { return m_path; }
    bool exists() const;
    // The device nodes there now, sorted by name.
    QStringList devices() const;

    // Starts reporting changes; false when the directory cannot be watched.
    bool watch();
    void unwatch();

signals:
    // A node appeared or its permissions changed (it may be openable now).
    void deviceAppeared(const QString &path);
    void deviceRemoved(const QString &path);

private:
    void readChanges();

    QString m_path;
    int m_inotify = -1;
    QSocketNotifier *m_notifier = nullptr;
};
