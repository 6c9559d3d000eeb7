/*
 * Starts the built program on a DesktopSession, finds and drives its window through xdotool run
 * inside that desktop, and reads the program's CPU and memory use from /proc. start() stops any
 * earlier run and clears the kept output and window id. It then builds the environment from the
 * desktop's, forces the xcb platform, and removes the renderer and source-tree variables before
 * adding the caller's. Output is merged into one channel and gathered by output(). stop() also
 * calls output(), so the last output outlives the process. windowOrigin() and minimise() need a
 * window found by waitForWindow().
 */
#include "program_run.h"

#include "desktop_session.h"

#include <QFile>
#include <QHash>
#include <QTest>

#include <algorithm>
#include <functional>

#include <unistd.h>

namespace {

// A member of /proc/<pid>/smaps_rollup in KiB.
qint64 rollupKiB(const QByteArray &rollup, const QByteArray &key)
{
    // Lines read like "Rss: 51234 kB", which gives 51234. The result is -1 when the key is
    // missing, for example when the process is gone.
    for (const QByteArray &line : rollup.split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

QByteArray readProc(qint64 pid, const char *name)
{
    // An unreadable file gives empty data, so the parsers find nothing.
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

ProgramRun::ProgramRun(const DesktopSession &desktop) : m_desktop(desktop) {}

ProgramRun::~ProgramRun()
{
    stop();
}

QString ProgramRun::builtProgram()
{
    // QUORVEL_BENCH_PROGRAM wins when set. Otherwise a build directory /tmp/b gives
    // /tmp/b/bin/quorvel.
    const QString other = qEnvironmentVariable("QUORVEL_BENCH_PROGRAM");
    return other.isEmpty() ? qEnvironmentVariable("QUORVEL_BUILD_DIR") + QStringLiteral("/bin/quorvel") : other;
}

bool ProgramRun::start(const QProcessEnvironment &extra, QString *error)
{
    stop();
    m_output.clear();
    m_window.clear();
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = m_desktop.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The renderer is the caller's choice alone.
    for (const char *var : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "LIBGL_ALWAYS_SOFTWARE", "QUORVEL_SOURCE_DIR", "QUORVEL_BUILD_DIR"})
        env.remove(QLatin1String(var));
    // The extra variables go in last, so they can restore a removed variable or override the
    // desktop's values.
    env.insert(extra);
    m_process->setProcessEnvironment(env);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setWorkingDirectory(m_desktop.home());
    m_process->start(builtProgram(), {});
    if (!m_process->waitForStarted(10000)) {
        *error = QStringLiteral("%1 did not start: %2").arg(builtProgram(), m_process->errorString());
        return false;
    }
    return true;
}

void ProgramRun::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // Killed, not asked to quit, and given up to 5 s to end.
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    // Collects what is left in the pipe before a later start() replaces the process.
    output();
}

qint64 ProgramRun::pid() const
{
    return m_process ? m_process->processId() : 0;
}

bool ProgramRun::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString ProgramRun::output()
{
    if (m_process)
        m_output += QString::fromUtf8(m_process->readAll());
    return m_output;
}

ProgramRun::Cost ProgramRun::cost() const
{
    Cost cost;
    // Fields 14 and 15 of /proc/<pid>/stat, counted after the command's closing parenthesis.
    const QByteArray stat = readProc(pid(), "stat");
    // Adding 2 skips the ')' and the space after it, so index 0 is field 3 and indices 11 and 12
    // are fields 14 and 15, in clock ticks. Dividing by ticks per second gives seconds: 250 ticks
    // at 100 per second is 2.5 s.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12)
        cost.cpuSeconds = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
    const QByteArray rollup = readProc(pid(), "smaps_rollup");
    cost.residentMiB = double(rollupKiB(rollup, "Rss")) / 1024.0;
    // Private memory is the clean part plus the dirty part.
    cost.privateMiB = double(rollupKiB(rollup, "Private_Clean") + rollupKiB(rollup, "Private_Dirty")) / 1024.0;
    return cost;
}

QString ProgramRun::largestMappings(int count) const
{
    QHash<QString, qint64> kib;
    QString name;
    for (const QByteArray &line : readProc(pid(), "smaps").split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A mapping header starts with an address range and has no trailing colon, unlike "Rss:".
        // Its sixth field onward is the path, cut down to the file name; a header without a path
        // counts as [anon]. Rss lines add to the current name, so all mappings of one file are
        // summed together.
        if (fields.value(0).contains('-') && !fields.value(0).endsWith(':'))
            name = fields.size() > 5 ? QString::fromUtf8(fields.mid(5).join(' ')).section(QLatin1Char('/'), -1) : QStringLiteral("[anon]");
        else if (fields.value(0) == "Rss:")
            kib[name] += fields.value(1).toLongLong();
    }
    QList<std::pair<qint64, QString>> sorted;
    for (auto it = kib.cbegin(); it != kib.cend(); ++it)
        sorted.append({it.value(), it.key()});
    // Pairs sort by size, largest first. Equal sizes fall back to name order, reversed.
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    QStringList parts;
    for (const auto &[size, mapping] : sorted.mid(0, count))
        parts << QStringLiteral("%1 %2").arg(mapping).arg(double(size) / 1024.0, 0, 'f', 1);
    return parts.join(QStringLiteral(", "));
}

QString ProgramRun::waitForWindow(int timeoutMs)
{
    (void)QTest::qWaitFor([&] {
        QByteArray ids;
        if (xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid()),
                     QStringLiteral("--name"), QStringLiteral("^Quorvel$")}, &ids))
            m_window = QString::fromLatin1(ids).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
        return !m_window.isEmpty();
    }, timeoutMs);
    return m_window;
}

QPoint ProgramRun::windowOrigin()
{
    QByteArray out;
    // --shell prints lines such as X=10 and Y=20. Without a window, or if xdotool fails, the
    // result is (0,0).
    if (m_window.isEmpty() || !xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), m_window}, &out))
        return {};
    QPoint origin;
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("X="))
            origin.setX(line.mid(2).toInt());
        else if (line.startsWith("Y="))
            origin.setY(line.mid(2).toInt());
    }
    return origin;
}

bool ProgramRun::clickAt(QPoint screenPoint)
{
    // screenPoint is in screen coordinates, for example windowOrigin() plus a point inside the
    // window.
    return xdotool({QStringLiteral("mousemove"), QString::number(screenPoint.x()), QString::number(screenPoint.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool ProgramRun::minimise()
{
    return !m_window.isEmpty() && xdotool({QStringLiteral("windowminimize"), m_window});
}

bool ProgramRun::xdotool(const QStringList &args, QByteArray *out) const
{
    // Runs through the desktop's run(), which counts only exit status 0 as success.
    return m_desktop.run(QStringLiteral("xdotool"), args, out);
}
