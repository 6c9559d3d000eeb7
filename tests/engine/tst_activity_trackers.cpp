// The native and hybrid activity trackers against an in-process host side that answers as each
// case says. Both trackers are single instances that remember the permission answer for the
// process, so every case runs in a fresh child process of this test (same executable, a
// scenario named in the environment) and reports what happened as one JSON line.
#include "platform/activity_channel.h"
#include "log_capture.h"
#include "platform/preferences_store.h"
#include "services/hybrid_activity_tracker.h"
#include "services/native_activity_tracker.h"

#include "http_test_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

namespace {

// Answers each method as the script says: {"method": {"answer": value} | {"raise": text} |
// {"throw": text}}; methods not in the script answer null. Records every call.
class ScriptedHost : public ActivityChannelHost
{
public:
    explicit ScriptedHost(QJsonObject script) : m_script(std::move(script)) {}
    QStringList calls;

    QCoro::Task<ChannelReply> handleMethodCall(QString method, QVariant) override
    {
        calls.append(method);
        const QJsonObject how = m_script.value(method).toObject();
        if (how.contains(QStringLiteral("throw")))
            throw std::runtime_error(how.value(QStringLiteral("throw")).toString().toStdString());
        if (how.contains(QStringLiteral("raise")))
            co_return ChannelReply::failure(how.value(QStringLiteral("raise")).toString());
        co_return ChannelReply::success(how.value(QStringLiteral("answer")).toVariant());
    }

private:
    QJsonObject m_script;
};

QJsonValue json(const QVariant &v)
{
    return QJsonValue::fromVariant(v);
}

// The child side: runs one scenario and prints "RESULT {json}".
int runScenario(const QString &scenario, const QJsonObject &script, bool withHost)
{
    ScriptedHost host(script);
    if (withHost)
        ActivityChannel::instance().registerHost(&host);
    LogCapture log;
    QJsonObject out;
    NativeActivityTracker *native = NativeActivityTracker::instance();
    HybridActivityTracker *hybrid = HybridActivityTracker::instance();
    if (scenario == QLatin1String("nativeStartTwice")) {
        out.insert(QStringLiteral("first"), *awaitTask(native->startTracking()));
        const int callsAfterFirst = host.calls.size();
        out.insert(QStringLiteral("second"), *awaitTask(native->startTracking()));
        out.insert(QStringLiteral("secondAskedHost"), host.calls.size() > callsAfterFirst);
    } else if (scenario == QLatin1String("nativeCounts")) {
        awaitTask(native->startTracking());
        out.insert(QStringLiteral("counts"), QJsonObject::fromVariantMap(*awaitTask(native->getActivityData())));
        out.insert(QStringLiteral("reset"), QJsonObject::fromVariantMap(*awaitTask(native->getAndResetActivityData())));
        out.insert(QStringLiteral("hybridReset"), QJsonObject::fromVariantMap(*awaitTask(hybrid->getAndResetActivityData())));
        awaitTask(native->stopTracking());
        host.calls.append(QStringLiteral("--stopped--"));
        out.insert(QStringLiteral("afterStop"), QJsonObject::fromVariantMap(*awaitTask(native->getActivityData())));
    } else if (scenario == QLatin1String("hybrid")) {
        QJsonArray notes;
        hybrid->onNotification = [&notes](const QString &title, const QString &body) { notes.append(QJsonArray{title, body}); };
        out.insert(QStringLiteral("before"), QJsonObject::fromVariantMap(*awaitTask(hybrid->getAndResetActivityData())));
        out.insert(QStringLiteral("mode"), trackingModeName(*awaitTask(hybrid->startTracking())));
        for (int i = 0; i < 3; ++i)
            hybrid->recordKeystroke();
        hybrid->recordMouseMovement(40);
        out.insert(QStringLiteral("data"), QJsonObject::fromVariantMap(*awaitTask(hybrid->getAndResetActivityData())));
        out.insert(QStringLiteral("data2"), QJsonObject::fromVariantMap(*awaitTask(hybrid->getAndResetActivityData())));
        const int calls = host.calls.size();
        out.insert(QStringLiteral("mode2"), trackingModeName(*awaitTask(hybrid->startTracking())));
        out.insert(QStringLiteral("secondStartAskedHost"), host.calls.size() > calls);
        out.insert(QStringLiteral("notes"), notes);
        out.insert(QStringLiteral("pref"), json(PreferencesStore::instance().value(QStringLiteral("hybrid_tracker_notification_shown"))));
        awaitTask(hybrid->stopTracking());
        out.insert(QStringLiteral("modeAfterStop"), hybrid->property("trackingMode").toString());
    } else if (scenario == QLatin1String("hostCallsBack")) {
        const ChannelReply update = *awaitTask(ActivityChannel::instance().invokeProgram(
            QStringLiteral("onActivityUpdate"), QVariantMap{{QStringLiteral("keystrokes"), 4}}));
        const ChannelReply window = *awaitTask(ActivityChannel::instance().invokeProgram(
            QStringLiteral("onWindowChange"), QVariantMap{{QStringLiteral("app"), QStringLiteral("gimp")}}));
        const ChannelReply other = *awaitTask(ActivityChannel::instance().invokeProgram(QStringLiteral("somethingElse")));
        out.insert(QStringLiteral("ok"), update.ok() && window.ok() && other.ok());
        out.insert(QStringLiteral("nullAnswers"), update.value.isNull() && window.value.isNull() && other.value.isNull());
    }
    out.insert(QStringLiteral("error"), json(native->errorMessage() ? QVariant(*native->errorMessage()) : QVariant()));
    out.insert(QStringLiteral("calls"), QJsonArray::fromStringList(host.calls));
    out.insert(QStringLiteral("log"), QJsonArray::fromStringList(log.lines()));
    ActivityChannel::instance().unregisterHost(&host);
    const QByteArray line = "RESULT " + QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fflush(stdout);
    return 0;
}

const QJsonObject kNoHost{{QStringLiteral("__nohost"), true}};

QJsonObject answer(const QJsonValue &v)
{
    return QJsonObject{{QStringLiteral("answer"), v}};
}
QJsonObject raise(const QString &text)
{
    return QJsonObject{{QStringLiteral("raise"), text}};
}

} // namespace

class TestActivityTrackers : public QObject
{
    Q_OBJECT

    QTemporaryDir home;

    // Runs one scenario in a child process with the given host script (kNoHost: no host at all).
    QJsonObject run(const QString &scenario, const QJsonObject &script)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVEL_TRACKER_SCENARIO"), scenario);
        env.insert(QStringLiteral("QUORVEL_HOST_SCRIPT"), QString::fromUtf8(QJsonDocument(script).toJson(QJsonDocument::Compact)));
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

    void toInt_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("null") << QVariant() << qint64(0);
        QTest::newRow("null value") << QVariant::fromValue(nullptr) << qint64(0);
        QTest::newRow("integer") << QVariant(qint64(42)) << qint64(42);
        QTest::newRow("negative integer") << QVariant(-3) << qint64(-3);
        QTest::newRow("text") << QVariant(QStringLiteral("12")) << qint64(12);
        QTest::newRow("text not a number") << QVariant(QStringLiteral("12a")) << qint64(0);
        QTest::newRow("real truncates") << QVariant(3.9) << qint64(3);
        QTest::newRow("negative real toward zero") << QVariant(-3.9) << qint64(-3);
        QTest::newRow("real too large") << QVariant(1e300) << qint64(0);
        QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN()) << qint64(0);
        QTest::newRow("bool") << QVariant(true) << qint64(0);
        QTest::newRow("list") << QVariant(QVariantList{1, 2}) << qint64(0);
    }
    void toInt()
    {
        QFETCH(QVariant, value);
        QFETCH(qint64, expected);
        QCOMPARE(NativeActivityTracker::_toInt(value), expected);
    }

    // What the first start answers and remembers, by the host's answer to "checkPermissions".
    void permissionMessages_data()
    {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<QString>("message");
        const QString required = QStringLiteral("Input monitoring permission required. Please see documentation.");
        QTest::newRow("no host") << kNoHost << "Native tracking not available in this environment";
        QTest::newRow("answers false") << QJsonObject{{"checkPermissions", answer(false)}} << "Input monitoring permission not granted";
        QTest::newRow("answers null") << QJsonObject{{"checkPermissions", answer(QJsonValue())}} << "Input monitoring permission not granted";
        QTest::newRow("answers a text") << QJsonObject{{"checkPermissions", answer(QStringLiteral("true"))}} << "Input monitoring permission not granted";
        QTest::newRow("ACCESS DENIED") << QJsonObject{{"checkPermissions", raise(QStringLiteral("ACCESS DENIED by policy"))}} << required;
        QTest::newRow("permission") << QJsonObject{{"checkPermissions", raise(QStringLiteral("No Permission for /dev/input"))}} << required;
        QTest::newRow("permission before not implemented")
            << QJsonObject{{"checkPermissions", raise(QStringLiteral("not implemented: permission model"))}} << required;
        QTest::newRow("not implemented") << QJsonObject{{"checkPermissions", raise(QStringLiteral("Not Implemented"))}}
                                         << "Native tracking not available in this environment";
        QTest::newRow("other error") << QJsonObject{{"checkPermissions", raise(QStringLiteral("socket closed"))}}
                                     << "Native tracking initialization failed";
        QTest::newRow("host throws") << QJsonObject{{"checkPermissions", QJsonObject{{"throw", "segfault in host"}}}}
                                     << "Native tracking initialization failed";
    }
    void permissionMessages()
    {
        QFETCH(QJsonObject, script);
        QFETCH(QString, message);
        const QJsonObject r = run(QStringLiteral("nativeStartTwice"), script);
        QVERIFY(!r.isEmpty());
        QCOMPARE(r.value("first").toBool(), false);
        QCOMPARE(r.value("second").toBool(), false);
        QCOMPARE(r.value("secondAskedHost").toBool(), false);
        QCOMPARE(r.value("error").toString(), message);
        QVERIFY(logged(r, QStringLiteral("Native activity tracking unavailable: ") + message));
        if (script.value("checkPermissions").toObject().contains("answer"))
            QVERIFY(!logText(r).contains(QStringLiteral("Permission check failed")));
        else
            QVERIFY(logged(r, QStringLiteral("Permission check failed: ") + message));
        // Nothing but the one question reached the host.
        if (script != kNoHost)
            QCOMPARE(r.value("calls").toArray(), QJsonArray{QStringLiteral("checkPermissions")});
    }

    void startAnswers_data()
    {
        QTest::addColumn<QJsonValue>("startReply");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("line");
        QTest::newRow("true") << QJsonValue(answer(true)) << true << "" << "Native activity tracking started successfully";
        QTest::newRow("false") << QJsonValue(answer(false)) << false << "Failed to start native tracking"
                               << "Native activity tracking failed - likely due to permissions";
        QTest::newRow("a number") << QJsonValue(answer(1)) << false << "Failed to start native tracking"
                                  << "Native activity tracking failed - likely due to permissions";
        QTest::newRow("raises") << QJsonValue(raise(QStringLiteral("device busy"))) << false << "device busy"
                                << "Error starting native activity tracking: device busy";
    }
    void startAnswers()
    {
        QFETCH(QJsonValue, startReply);
        QFETCH(bool, started);
        QFETCH(QString, error);
        QFETCH(QString, line);
        const QJsonObject r = run(QStringLiteral("nativeStartTwice"),
                                  QJsonObject{{"checkPermissions", answer(true)}, {"startTracking", startReply}});
        QCOMPARE(r.value("first").toBool(), started);
        QCOMPARE(r.value("second").toBool(), started);
        // Started: the second start answers true at once; failed: it never asks again.
        QCOMPARE(r.value("secondAskedHost").toBool(), false);
        QCOMPARE(r.value("error").toString(), error);
        QVERIFY2(logged(r, line), qPrintable(logText(r)));
    }

    // Counts as the host sends them: converted for getActivityData, passed on for the reset
    // variant; an answer that is not a map gives zeros; a failed stop keeps tracking.
    void hostCounts()
    {
        const QJsonObject script{{"checkPermissions", answer(true)},
                                 {"startTracking", answer(true)},
                                 {"getActivityData", answer(QJsonObject{{"keystrokes", "12"}, {"clicks", 3.9}, {"activeApp", "gimp"}})},
                                 {"stopTracking", raise(QStringLiteral("host went away"))}};
        const QJsonObject r = run(QStringLiteral("nativeCounts"), script);
        QCOMPARE(r.value("counts").toObject(), (QJsonObject{{"keystrokes", 12}, {"clicks", 3}, {"movement", 0}}));
        QCOMPARE(r.value("reset").toObject(),
                 (QJsonObject{{"keystrokes", "12"}, {"clicks", 3.9}, {"movement", 0}, {"activeApp", "gimp"}, {"activeWindow", ""}}));
        QVERIFY(logged(r, QStringLiteral("Error stopping native activity tracking: host went away")));
        const QJsonArray calls = r.value("calls").toArray();
        QCOMPARE(calls.last().toString(), QStringLiteral("getActivityData")); // still tracking after the failed stop
        QVERIFY(calls.contains(QStringLiteral("resetCounters")));

        const QJsonObject notMap = run(QStringLiteral("nativeCounts"),
                                       QJsonObject{{"checkPermissions", answer(true)},
                                                   {"startTracking", answer(true)},
                                                   {"getActivityData", answer(QJsonArray{1, 2, 3})}});
        QCOMPARE(notMap.value("counts").toObject(), (QJsonObject{{"keystrokes", 0}, {"clicks", 0}, {"movement", 0}}));
        QCOMPARE(notMap.value("reset").toObject().value("activeApp").toString(), QString());
        QVERIFY(logText(notMap).contains(QStringLiteral("Error getting activity data: ")));
        QVERIFY(!notMap.value("calls").toArray().contains(QStringLiteral("resetCounters")));
    }

    void hostCallsBackAreAnsweredWithNull()
    {
        const QJsonObject r = run(QStringLiteral("hostCallsBack"), QJsonObject{});
        QVERIFY(r.value("ok").toBool());
        QVERIFY(r.value("nullAnswers").toBool());
    }

    // The one-time notice: raised at most once per machine, stored whether raised or not.
    void hybridModesAndOneTimeNotice_data()
    {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("notice"); // empty: none
        QTest::newRow("native") << QJsonObject{{"checkPermissions", answer(true)}, {"startTracking", answer(true)}}
                                << "native" << "Enhanced Activity Tracking Active";
        QTest::newRow("permission refused")
            << QJsonObject{{"checkPermissions", raise(QStringLiteral("permission denied"))}} << "appOnly" << "Limited Activity Tracking";
        QTest::newRow("host failed") << QJsonObject{{"checkPermissions", raise(QStringLiteral("socket closed"))}} << "appOnly" << "";
        QTest::newRow("no host") << kNoHost << "appOnly" << "";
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
        QCOMPARE(r.value("secondStartAskedHost").toBool(), false);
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
            // In native mode in-app input is not added: the host's (absent) counts are zeros.
            QCOMPARE(r.value("data").toObject().value("keystrokes").toInt(), 0);
            QCOMPARE(r.value("data").toObject().value("movement").toInt(), 0);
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
        const QJsonObject script = QJsonDocument::fromJson(qgetenv("QUORVEL_HOST_SCRIPT")).object();
        return runScenario(scenario, script, !script.contains(QStringLiteral("__nohost")));
    }
    TestActivityTrackers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_activity_trackers.moc"
