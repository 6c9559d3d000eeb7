#include <QtTest>

#include "app/app_translation.h"
#include "await_task.h"
#include "property_wait.h"
#include "screen_scenario.h"
#include "services/server_settings_cache.h"
#include "services/tracking_engine.h"

namespace {
const QString SettingsPath = QStringLiteral("/quorvel/api/settings");
const QString OfflineNotice = QStringLiteral("Loaded from local storage (offline mode)");
} // namespace

// The settings screen driven through its view: what each server answer shows, and the local
// copy when an answer cannot be kept.
class TestSettingsScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppHarness> m_app;
    std::unique_ptr<HttpTestServer> m_server;

    QObject *screen() const { return m_app->screenBackend(); }

    // The settings tiles' values, in screen order, or the error when none are shown.
    QStringList shown() const
    {
        if (!screen()->property("hasSettings").toBool())
            return {QStringLiteral("error: ") + screen()->property("errorMessage").toString()};
        QStringList values{screen()->property("captureModeValue").toString(), screen()->property("randomValue").toString()};
        if (screen()->property("showInterval").toBool())
            values << screen()->property("intervalValue").toString();
        values << screen()->property("idleValue").toString();
        return values;
    }

    bool openWith(const QByteArray &answer)
    {
        m_server->setReply(SettingsPath, HttpTestServer::json(answer));
        return m_app->pushRoute(QStringLiteral("/settings")) && m_app->waitForRoute(QStringLiteral("/settings"))
            && waitForProperty(screen(), "isLoading", false);
    }

    // A reload ("Refresh Settings") with another answer; true once the screen took it.
    bool reloadWith(const QByteArray &answer)
    {
        m_server->setReply(SettingsPath, HttpTestServer::json(answer));
        QSignalSpy changed(screen(), SIGNAL(changed()));
        QMetaObject::invokeMethod(screen(), "loadSettings");
        return changed.wait(5000);
    }

private slots:
    void init()
    {
        m_app = std::make_unique<AppHarness>();
        m_server = std::make_unique<HttpTestServer>();
    }
    void cleanup()
    {
        m_app.reset();
        m_server.reset();
    }

    // First in this process: the engine has fetched no settings, so a failed fetch shows the
    // local copy of an earlier run, with the notice.
    void localCopyWhenTheEngineHasNone()
    {
        // The engine's start-up fetch fails; the splash's session check then passes.
        m_server->enqueueReply(SettingsPath, HttpTestServer::json("unavailable", 503));
        m_app->setPreference(QStringLiteral("capture_mode"), QStringLiteral("individual"));
        m_app->setPreference(QStringLiteral("screenshot_interval"), 1.0);
        m_app->setPreference(QStringLiteral("idle_threshold"), 3);
        QVERIFY(startOnProjects(*m_app, *m_server));
        QVERIFY(!TrackingEngine::instance()->settingsCache().hasSettings());
        m_server->setReply(SettingsPath, HttpTestServer::json("unavailable", 503));
        QVERIFY(m_app->pushRoute(QStringLiteral("/settings")) && m_app->waitForRoute(QStringLiteral("/settings")));
        QVERIFY(waitForProperty(screen(), "isLoading", false));
        QCOMPARE(shown(), (QStringList{"All Monitors Individually", "Disabled", "1 minute", "3 minutes"}));
        QCOMPARE(screen()->property("errorMessage").toString(), OfflineNotice);
        QVERIFY(screen()->property("showOfflineNotice").toBool());
    }

    // What each answer shows: the values the engine uses (its defaults where a member is absent
    // or unusable), and which member it could not use.
    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("error");
        QTest::newRow("interval only: the engine's defaults") << QByteArray(R"({"status":1,"screenshot_time_interval":5})")
            << QStringList{"All Monitors (Combined)", "Disabled", "5 minutes", "5 minutes"} << "";
        QTest::newRow("nulls read as not sent")
            << QByteArray(R"({"status":1,"capture_mode":null,"screenshot_time_interval":5,"is_random_screenshot":null,"idle_threshold":null})")
            << QStringList{"All Monitors (Combined)", "Disabled", "5 minutes", "5 minutes"} << "";
        QTest::newRow("every member")
            << QByteArray(R"({"status":1,"capture_mode":"active","screenshot_time_interval":0.5,"is_random_screenshot":false,"idle_threshold":0})")
            << QStringList{"Active Monitor Only", "Disabled", "30 seconds", "Disabled"} << "";
        QTest::newRow("below the engine's least interval")
            << QByteArray(R"({"status":1,"screenshot_time_interval":0.2,"idle_threshold":2.5})")
            << QStringList{"All Monitors (Combined)", "Disabled", "30 seconds", "2.5 minutes"} << "";
        QTest::newRow("random hides the interval")
            << QByteArray(R"({"status":1,"capture_mode":"primary","screenshot_time_interval":2.5,"is_random_screenshot":true,"idle_threshold":15})")
            << QStringList{"primary", "Enabled", "15 minutes"} << "";
        QTest::newRow("text for a bool: fixed timing") << QByteArray(R"({"status":1,"screenshot_time_interval":5,"is_random_screenshot":"true"})")
            << QStringList{"All Monitors (Combined)", "Disabled", "5 minutes", "5 minutes"}
            << "Error loading settings: Random timing is not a bool (true); fixed interval";
    }
    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, values);
        QFETCH(QString, error);
        QVERIFY(startOnProjects(*m_app, *m_server));
        QVERIFY(openWith(answer));
        QCOMPARE(shown(), values);
        QCOMPARE(screen()->property("errorMessage").toString(), error);
        QVERIFY(!screen()->property("showOfflineNotice").toBool());
    }

    // In a phone-sized window each value sits under its description, whole.
    void valuesWholeInANarrowWindow()
    {
        QVERIFY(startOnProjects(*m_app, *m_server));
        m_app->window()->resize(360, 740);
        QVERIFY(openWith(R"({"status":1,"capture_mode":"all","screenshot_time_interval":10,"is_random_screenshot":false,"idle_threshold":5})"));
        for (const QString tile : {QStringLiteral("captureModeTile"), QStringLiteral("randomTile"), QStringLiteral("intervalTile"),
                                   QStringLiteral("idleTile")}) {
            QQuickItem *value = m_app->item(tile + QStringLiteral("Value"));
            QVERIFY2(value, qPrintable(tile));
            QTRY_VERIFY2(m_app->isInView(value) && !value->property("truncated").toBool(),
                         qPrintable(tile + QStringLiteral(": \"") + value->property("text").toString() + QStringLiteral("\" is cut")));
        }
    }

    // The manual setup dialog in a phone-sized window: its title takes a second line rather than
    // being cut, the command's line breaks rather than running past the box, and the steps
    // scroll with a visible bar.
    void manualSetupWholeInANarrowWindow()
    {
        QVERIFY(startOnProjects(*m_app, *m_server));
        // Under the pseudo translation, a third longer: the title no longer fits one line.
        QCOMPARE(installTranslation({QStringLiteral("en-XA")}), QStringLiteral("en_XA"));
        const auto english = qScopeGuard([] { installTranslation({}, QLocale::c()); });
        m_app->window()->resize(360, 560);
        QVERIFY(openWith(R"({"status":1,"capture_mode":"all","screenshot_time_interval":10,"is_random_screenshot":false,"idle_threshold":5})"));
        QObject *dialog = m_app->window()->findChild<QObject *>(QStringLiteral("instructionsDialog"));
        QVERIFY(dialog);
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        const auto find = [](QQuickItem *root, const QString &name) {
            std::function<QQuickItem *(QQuickItem *)> walk = [&](QQuickItem *item) -> QQuickItem * {
                if (!item || item->objectName() == name)
                    return item;
                for (QQuickItem *child : item->childItems())
                    if (QQuickItem *found = walk(child))
                        return found;
                return nullptr;
            };
            return walk(root);
        };
        auto *content = dialog->property("contentItem").value<QQuickItem *>();
        QQuickItem *steps = find(content, QStringLiteral("manualSetupSteps"));
        QVERIFY(steps);
        QVERIFY2(steps->property("contentWidth").toReal() <= steps->width() + 0.5,
                 qPrintable(QStringLiteral("the steps need %1 px of %2").arg(steps->property("contentWidth").toReal()).arg(steps->width())));
        auto *title = dialog->property("header").value<QQuickItem *>();
        QVERIFY(title);
        QVERIFY2(title->property("lineCount").toInt() >= 2 && title->property("contentWidth").toReal() <= title->width() + 0.5
                     && !title->property("truncated").toBool(),
                 qPrintable(title->property("text").toString()));
        QQuickItem *column = find(content, QStringLiteral("manualSetupInstructions"));
        QVERIFY(column);
        auto *flick = column->parentItem() ? column->parentItem()->parentItem() : nullptr; // content item, Flickable
        QVERIFY(flick && flick->property("contentHeight").toReal() > flick->height());
        // The bar shows while there is more, and the text keeps clear of it.
        QQuickItem *shownBar = nullptr;
        for (QQuickItem *child : flick->childItems())
            if (child->inherits("QQuickScrollBar"))
                shownBar = child;
        QVERIFY(shownBar && shownBar->isVisible() && shownBar->property("policy").toInt() == 2); // ScrollBar.AlwaysOn
        const QRectF barBox = shownBar->mapRectToScene(QRectF(0, 0, shownBar->width(), shownBar->height()));
        const QRectF textBox = column->mapRectToScene(QRectF(0, 0, column->width(), column->height()));
        QVERIFY2(textBox.right() <= barBox.left() + 2, qPrintable(QStringLiteral("text to %1, bar from %2").arg(textBox.right()).arg(barBox.left())));
    }

    // A refusal or an unusable interval leaves the engine with what it had: the screen says why
    // and shows that. The local copy follows every answer the engine took.
    void failuresKeepWhatTheEngineUses()
    {
        QVERIFY(startOnProjects(*m_app, *m_server));
        QVERIFY(openWith(R"({"status":1,"capture_mode":"individual","screenshot_time_interval":1,"idle_threshold":3})"));
        const QStringList good{"All Monitors Individually", "Disabled", "1 minute", "3 minutes"};
        QCOMPARE(shown(), good);
        QCOMPARE(m_app->storedPreference(QStringLiteral("idle_threshold")), QVariant(3.0));
        QCOMPARE(m_app->storedPreference(QStringLiteral("screenshot_interval")), QVariant(1.0));

        QVERIFY(reloadWith(R"({"status":0,"message":"Settings offline for maintenance"})"));
        QCOMPARE(shown(), good);
        QCOMPARE(screen()->property("errorMessage").toString(), QStringLiteral("Settings offline for maintenance"));
        QVERIFY(!screen()->property("showOfflineNotice").toBool());

        // The engine keeps its interval when the new one is no number; the rest is the answer's.
        QVERIFY(reloadWith(R"({"status":1,"capture_mode":"all","screenshot_time_interval":"soon"})"));
        QCOMPARE(shown(), (QStringList{"All Monitors (Combined)", "Disabled", "1 minute", "5 minutes"}));
        QCOMPARE(screen()->property("errorMessage").toString(),
                 QStringLiteral("Error loading settings: \"screenshot_time_interval\" is not a number: soon"));
        QCOMPARE(TrackingEngine::instance()->settingsCache().intervalMinutes(), 1.0);
    }

    // The engine's half-hourly change check changes the screen with it, and the engine pauses by
    // the threshold the screen shows.
    void engineCheckChangesTheScreen()
    {
        QVERIFY(startOnProjects(*m_app, *m_server));
        QVERIFY(openWith(R"({"status":1,"screenshot_time_interval":5,"idle_threshold":1})"));
        QCOMPARE(shown().last(), QStringLiteral("1 minutes"));
        m_server->setReply(SettingsPath, HttpTestServer::json(R"({"status":1,"screenshot_time_interval":5,"idle_threshold":0})"));
        m_server->setReply(QStringLiteral("/quorvel/api/settings/check"), HttpTestServer::json(R"({"status":1,"hash":77})"));
        // The check the engine runs every 30 minutes, run now.
        auto &cache = const_cast<ServerSettingsCache &>(TrackingEngine::instance()->settingsCache());
        QVERIFY(awaitTask(cache.checkForUpdate()));
        QTRY_COMPARE(shown().last(), QStringLiteral("Disabled"));
        QCOMPARE(TrackingEngine::instance()->settingsCache().idleThreshold().minutes, 0.0);
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_settings_screen.moc"
