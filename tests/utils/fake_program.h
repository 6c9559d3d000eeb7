#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A stand-in for an external program, first on PATH: records each argument vector and exits
// with a chosen status.
class FakeProgram
{
public:
    FakeProgram(const QString &name, int exitCode)
        : m_savedPath(qgetenv("PATH"))
    {
        m_log = m_dir.path() + QStringLiteral("/calls");
        QFile script(m_dir.path() + QLatin1Char('/') + name);
        script.open(QIODevice::WriteOnly);
        // Per call: the argument count on one line, then one argument per line.
        script.write(QStringLiteral("#!/bin/sh\n{ echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '%1'\nexit %2\n")
                         .arg(m_log)
                         .arg(exitCode)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", m_dir.path().toUtf8() + ':' + m_savedPath);
    }
    ~FakeProgram() { qputenv("PATH", m_savedPath); }

    QList<QStringList> calls() const
    {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        QList<QStringList> out;
        for (qsizetype i = 0; i < lines.size() && !lines.at(i).isEmpty();) {
            const int count = lines.at(i).toInt();
            out << lines.mid(i + 1, count);
            i += 1 + count;
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_log;
    QByteArray m_savedPath;
};
