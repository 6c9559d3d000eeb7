// The native and hybrid activity trackers over a scripted ActivityBackend. Both trackers are
// single instances that remember the permission answer for the process, so every case runs in
// a fresh child process of this test (same executable, a scenario named in the environment)
// and reports what happened as one JSON line.
#include "log_capture.h"
#include "platform/activity/activity_backend.h"
#include "platform/preferences_store.h"
#include "services/hybrid_activity_tracker.h"
#include "services/native_activity_tracker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Answers as the script says: {"checkPermissions": {"ok": bool, "error": text},
// "start": {"ok": bool, "error": text}, "keys": n, "clicks": n, "movement": n}. Records calls.
class ScriptedBackend : public ActivityBackend
{
public:
    explicit ScriptedBackend(QJsonObject script) : m_script(std::move(script)) {}
    QStringList calls;

    bool checkPermissions(QString *error) override { return answer(QStringLiteral("checkPermissions"), error); }
    bool start(QString *error) override
    {
        m_running = answer(QStringLiteral("start"), error);
        if (m_running)
            setForeground({QStringLiteral("gimp"), QStringLiteral("photo.xcf")});
        return m_running;
    }
    void stop() override
    {
        calls.append(QStringLiteral("stop"));
        m_running = false;
    }
    bool isRunning() const override { return m_running; }

    // Input as the script says, as if the desktop had seen it.
    void feedInput()
    {
        for (int i = 0; i < m_script.value(QStringLiteral("keys")).toInt(); ++i) {
            m_tally.keyDown(10);
            m_tally.keyUp(10);
        }
        for (int i = 0; i < m_script.value(QStringLiteral("clicks")).toInt(); ++i)
            m_tally.click();
        m_tally.pointerStep(m_script.value(QStringLiteral("movement")).toDouble(), 0);
    }

private:
    bool answer(const QString &call, QString *error)
    {
        calls.append(call);
        const QJsonObject how = m_script.value(call).toObject();
        *error = how.value(QStringLiteral("error")).toString();
        return how.value(QStringLiteral("ok")).toBool();
    }

    QJsonObject m_script;
    bool m_running = false;
};

QJsonObject json(const ActivityCounts &c)
{
    return {{"keystrokes", c.keystrokes}, {"clicks", c.clicks}, {"movement", c.movement}};
}

QJsonObject json(const ActivitySample &s)
{
    QJsonObject o = json(s.counts);
    o.insert("activeApp", s.activeApp);
    o.insert("activeWindow", s.activeWindow);
    return o;
}

// The child side: runs one scenario and prints "RESULT {json}".
int runScenario(const QString &scenario, const QJsonObject &script, bool withBackend)
{
    ScriptedBackend backend(script);
    NativeActivityTracker *native = NativeActivityTracker::instance();
    HybridActivityTracker *hybrid = HybridActivityTracker::instance();
    native->setBackend(withBackend ? &backend : nullptr);
    LogCapture log;
    QJsonObject out;
    if (scenario == QLatin1String("nativeStartTwice")) {
        out.insert(QStringLiteral("first"), native->startTracking());
        const qsizetype callsAfterFirst = backend.calls.size();
        out.insert(QStringLiteral("second"), native->startTracking());
        out.insert(QStringLiteral("secondAskedBackend"), backend.calls.size() > callsAfterFirst);
    } else if (scenario == QLatin1String("nativeCounts")) {
        native->startTracking();
        backend.feedInput();
        out.insert(QStringLiteral("counts"), json(native->getActivityData()));
        out.insert(QStringLiteral("reset"), json(native->getAndResetActivityData()));
        out.insert(QStringLiteral("afterReset"), json(native->getActivityData()));
        backend.feedInput();
        native->stopTracking();
        out.insert(QStringLiteral("afterStop"), json(native->getAndResetActivityData()));
    } else if (scenario == QLatin1String("hybrid")) {
        QJsonArray notes;
        hybrid->onNotification = [&notes](const QString &title, const QString &body) { notes.append(QJsonArray{title, body}); };
        out.insert(QStringLiteral("before"), json(hybrid->getAndResetActivityData()));
        out.insert(QStringLiteral("mode"), trackingModeName(hybrid->startTracking()));
        for (int i = 0; i < 3; ++i)
            hybrid->recordKeystroke();
        hybrid->recordMouseMovement(40);
        out.insert(QStringLiteral("data"), json(hybrid->getAndResetActivityData()));
        out.insert(QStringLiteral("data2"), json(hybrid->getAndResetActivityData()));
        const qsizetype calls = backend.calls.size();
        out.insert(QStringLiteral("mode2"), trackingModeName(hybrid->startTracking()));
        out.insert(QStringLiteral("secondStartAskedBackend"), backend.calls.size() > calls);
        out.insert(QStringLiteral("notes"), notes);
        out.insert(QStringLiteral("pref"), QJsonValue::fromVariant(PreferencesStore::instance().value(QStringLiteral("hybrid_tracker_notification_shown"))));
        hybrid->stopTracking();
        out.insert(QStringLiteral("modeAfterStop"), hybrid->property("trackingMode").toString());
    }
    out.insert(QStringLiteral("error"), native->errorMessage() ? QJsonValue(*native->errorMessage()) : QJsonValue());
    out.insert(QStringLiteral("calls"), QJsonArray::fromStringList(backend.calls));
    out.insert(QStringLiteral("log"), QJsonArray::fromStringList(log.lines()));
    const QByteArray line = "RESULT " + QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fflush(stdout);
    return 0;
}

const QJsonObject kNoBackend{{QStringLiteral("__nobackend"), true}};

QJsonObject answer(bool ok, const QString &error = QString())
{
    return QJsonObject{{QStringLiteral("ok"), ok}, {QStringLiteral("error"), error}};
}

} // namespace

class TestActivityTrackers : public QObject
{
    Q_OBJECT

    QTemporaryDir home;

    // Runs one scenario in a child process with the given backend script (kNoBackend: none).
    QJsonObject run(const QString &scenario, const QJsonObject &script)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_TRACKER_SCENARIO"), scenario);
        env.insert(QStringLiteral("QUORVEL_BACKEND_SCRIPT"), QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact)));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(30000))
            return {};
        for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
            if (line.startsWith("RESULT "))
                return QJsonDocument::fromJson(line.mid(7)).object();
        return {};
    }

    static bool logged(const QJsonObject &result, const QString &line)
    {
        return result.value(QStringLiteral("log")).toArray().contains(line);
    }
    static QString logText(const QJsonObject &result)
    {
        QStringList lines;
        for (const QJsonValue &v : result.value(QStringLiteral("log")).toArray())
            lines.append(v.toString());
        return lines.join(QLatin1Char('|'));
    }

private slots:
    void init()
    {
        QFile::remove(home.path() + QStringLiteral("/.config/quorvel/preferences.json"));
    }

    // What the first start answers and remembers, by the backend's answer to the permission check.
    void permissionMessages_data()
    {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("checkFailedLine");
        const QString required = QStringLiteral("Input monitoring permission required. Please see documentation.");
        QTest::newRow("no backend") << kNoBackend << "Native tracking not available in this environment" << true;
        QTest::newRow("refused without a reason") << QJsonObject{{"checkPermissions", answer(false)}}
                                                  << "Input monitoring permission not granted" << false;
        QTest::newRow("ACCESS DENIED") << QJsonObject{{"checkPermissions", answer(false, "ACCESS DENIED by policy")}} << required << true;
        QTest::newRow("permission") << QJsonObject{{"checkPermissions", answer(false, "No Permission for /dev/input")}} << required << true;
        QTest::newRow("permission before not implemented")
            << QJsonObject{{"checkPermissions", answer(false, "not implemented: permission model")}} << required << true;
        QTest::newRow("not implemented") << QJsonObject{{"checkPermissions", answer(false, "Not Implemented")}}
                                         << "Native tracking not available in this environment" << true;
        QTest::newRow("other error") << QJsonObject{{"checkPermissions", answer(false, "socket closed")}}
                                     << "Native tracking initialization failed" << true;
    }
    void permissionMessages()
    {
        QFETCH(QJsonObject, script);
        QFETCH(QString, message);
        QFETCH(bool, checkFailedLine);
        const QJsonObject r = run(QStringLiteral("nativeStartTwice"), script);
        QVERIFY(!r.isEmpty());
        QCOMPARE(r.value("first").toBool(), false);
        QCOMPARE(r.value("second").toBool(), false);
        QCOMPARE(r.value("secondAskedBackend").toBool(), false);
        QCOMPARE(r.value("error").toString(), message);
        QVERIFY(logged(r, QStringLiteral("Native activity tracking unavailable: ") + message));
        QCOMPARE(logged(r, QStringLiteral("Permission check failed: ") + message), checkFailedLine);
        // Nothing but the one question reached the backend.
        if (script != kNoBackend)
            QCOMPARE(r.value("calls").toArray(), QJsonArray{QStringLiteral("checkPermissions")});
    }

    void startAnswers_data()
    {
        QTest::addColumn<QJsonObject>("startReply");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("line");
        QTest::newRow("started") << answer(true) << true << "" << "Native activity tracking started successfully";
        QTest::newRow("refused without a reason") << answer(false) << false << "Failed to start native tracking"
                                                  << "Native activity tracking failed - likely due to permissions";
        QTest::newRow("refused with a reason") << answer(false, "device busy") << false << "device busy"
                                               << "Error starting native activity tracking: device busy";
    }
    void startAnswers()
    {
        QFETCH(QJsonObject, startReply);
        QFETCH(bool, started);
        QFETCH(QString, error);
        QFETCH(QString, line);
        const QJsonObject r = run(QStringLiteral("nativeStartTwice"),
                                  QJsonObject{{"checkPermissions", answer(true)}, {"start", startReply}});
        QCOMPARE(r.value("first").toBool(), started);
        QCOMPARE(r.value("second").toBool(), started);
        // Started: the second start answers true at once; failed: it never asks again.
        QCOMPARE(r.value("secondAskedBackend").toBool(), false);
        QCOMPARE(r.value("error").toString(), error);
        QVERIFY2(logged(r, line), qPrintable(logText(r)));
    }

    // The backend's counts and window as they are; the reset variant resets the backend; after
    // a stop nothing is read.
    void backendCounts()
    {
        const QJsonObject script{{"checkPermissions", answer(true)}, {"start", answer(true)},
                                 {"keys", 12}, {"clicks", 3}, {"movement", 40}};
        const QJsonObject r = run(QStringLiteral("nativeCounts"), script);
        QCOMPARE(r.value("counts").toObject(), (QJsonObject{{"keystrokes", 12}, {"clicks", 3}, {"movement", 40}}));
        QCOMPARE(r.value("reset").toObject(), (QJsonObject{{"keystrokes", 12}, {"clicks", 3}, {"movement", 40},
                                                           {"activeApp", "gimp"}, {"activeWindow", "photo.xcf"}}));
        QCOMPARE(r.value("afterReset").toObject(), (QJsonObject{{"keystrokes", 0}, {"clicks", 0}, {"movement", 0}}));
        QCOMPARE(r.value("afterStop").toObject(), (QJsonObject{{"keystrokes", 0}, {"clicks", 0}, {"movement", 0},
                                                               {"activeApp", ""}, {"activeWindow", ""}}));
        QCOMPARE(r.value("calls").toArray().last().toString(), QStringLiteral("stop"));
        QVERIFY(logged(r, QStringLiteral("Native activity tracking stopped")));
    }

    // The one-time notice: raised at most once per machine, stored whether raised or not.
    void hybridModesAndOneTimeNotice_data()
    {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("notice"); // empty: none
        QTest::newRow("native") << QJsonObject{{"checkPermissions", answer(true)}, {"start", answer(true)}}
                                << "native" << "Enhanced Activity Tracking Active";
        QTest::newRow("permission refused")
            << QJsonObject{{"checkPermissions", answer(false, "permission denied")}} << "appOnly" << "Limited Activity Tracking";
        QTest::newRow("backend failed") << QJsonObject{{"checkPermissions", answer(false, "socket closed")}} << "appOnly" << "";
        QTest::newRow("no backend") << kNoBackend << "appOnly" << "";
    }
    void hybridModesAndOneTimeNotice()
    {
        QFETCH(QJsonObject, script);
        QFETCH(QString, mode);
        QFETCH(QString, notice);
        const QJsonObject r = run(QStringLiteral("hybrid"), script);
        QCOMPARE(r.value("before").toObject(),
                 (QJsonObject{{"keystrokes", 0}, {"clicks", 0}, {"movement", 0}, {"activeApp", ""}, {"activeWindow", ""}}));
        QCOMPARE(r.value("mode").toString(), mode);
        QCOMPARE(r.value("mode2").toString(), mode);
        QCOMPARE(r.value("secondStartAskedBackend").toBool(), false);
        QCOMPARE(r.value("modeAfterStop").toString(), QStringLiteral("none"));
        QCOMPARE(r.value("pref"), QJsonValue(true));
        const QJsonArray notes = r.value("notes").toArray();
        QCOMPARE(notes.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty())
            QCOMPARE(notes.first().toArray().first().toString(), notice);
        if (mode == QLatin1String("appOnly")) {
            QCOMPARE(r.value("data").toObject(), (QJsonObject{{"keystrokes", 3}, {"clicks", 0}, {"movement", 40},
                                                              {"activeApp", "Quorvel"}, {"activeWindow", "Quorvel Desktop App"}}));
            QCOMPARE(r.value("data2").toObject(), (QJsonObject{{"keystrokes", 0}, {"clicks", 0}, {"movement", 0},
                                                               {"activeApp", "Quorvel"}, {"activeWindow", "Quorvel Desktop App"}}));
        } else {
            // In native mode in-app input is not added: the backend saw none.
            QCOMPARE(r.value("data").toObject().value("keystrokes").toInt(), 0);
            QCOMPARE(r.value("data").toObject().value("movement").toInt(), 0);
            QCOMPARE(r.value("data").toObject().value("activeApp").toString(), QStringLiteral("gimp"));
        }
        // A later run on this machine raises nothing.
        const QJsonObject again = run(QStringLiteral("hybrid"), script);
        QCOMPARE(again.value("notes").toArray().size(), 0);
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QString scenario = qEnvironmentVariable("QUORVEL_TRACKER_SCENARIO");
    if (!scenario.isEmpty()) {
        const QJsonObject script = QJsonDocument::fromJson(qgetenv("QUORVEL_BACKEND_SCRIPT")).object();
        return runScenario(scenario, script, !script.contains(QStringLiteral("__nobackend")));
    }
    TestActivityTrackers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_activity_trackers.moc"
