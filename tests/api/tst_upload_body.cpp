/*
 * Checks that makeUploadBody, which writes an upload straight into one buffer, gives byte for byte
 * the text of the ScreenshotUpload's own JSON mapping for each row of images, with or without the
 * monitor members. Each row also checks the body's figures against that text, parses the text back
 * to compare the image list, and checks that the shown summary gives a count in place of the image
 * data.
 */
#include <QtTest>

#include "services/screenshot_upload.h"
#include "services/upload_body.h"

#include <QJsonArray>
#include <QJsonDocument>

// The upload body written straight into one buffer must be the very text of the JSON mapping,
// whatever the images hold, and its figures must match that text.
class TestUploadBody : public QObject
{
    Q_OBJECT

    static ScreenshotUpload base()
    {
        ScreenshotUpload u;
        u.taskId = 7;
        u.timesheetId = 42;
        u.totalSpentMins = 3;
        u.timeCaptured = 1767352800;
        u.keystrokeCount = 11;
        u.mouseClickCount = 12;
        u.mouseMovementPixels = 1300;
        u.activeApp = QStringLiteral("Editor");
        // Quote, backslash, non-ASCII letters and a character outside the Basic Multilingual
        // Plane, which is two UTF-16 units but four UTF-8 bytes, so character counts and byte
        // counts of the text differ.
        u.activeWindowTitle = QStringLiteral("notes \"draft\" – Zoë \U0001F600\\");
        u.idleTimeSeconds = 5;
        u.activeTimeSeconds = 55;
        u.description = QStringLiteral("Activity tracked");
        return u;
    }

private slots:
    void sameTextAsTheMapping_data()
    {
        QTest::addColumn<QStringList>("images");
        QTest::addColumn<bool>("monitorMembers");
        // Eight leading bytes plus 70001 filler bytes make 70009 bytes, whose Base64 form is 93348
        // characters (23337 groups of four).
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(70001, '\xfe');
        const QString base64 = QString::fromLatin1(png.toBase64());
        QTest::newRow("no image") << QStringList() << false;
        QTest::newRow("one Base64 image") << QStringList{base64} << false;
        QTest::newRow("three images, monitor members") << QStringList{base64, QStringLiteral("AAAA"), base64.left(8)} << true;
        QTest::newRow("empty image") << QStringList{QString()} << true;
        // Texts kept offline may hold anything: these must still come out escaped as JSON does.
        QTest::newRow("quote, backslash, control") << QStringList{QStringLiteral("ab\"c\\d\n\x01"), base64} << false;
        // The first image is 7 UTF-8 bytes and the second 4, so imageChars must be 11 here: images
        // are counted in bytes, not characters.
        QTest::newRow("beyond Latin-1") << QStringList{QStringLiteral("AAAA\u20ac"), QStringLiteral("Zo\u00eb")} << true;
    }

    void sameTextAsTheMapping()
    {
        QFETCH(QStringList, images);
        QFETCH(bool, monitorMembers);
        ScreenshotUpload u = base();
        for (const QString &image : images)
            u.screenshotImages.append(image.toUtf8());
        if (monitorMembers) {
            u.monitorNumbers = QList<int>{1, 2, 3};
            u.captureMode = QStringLiteral("individual");
            u.activeMonitor = 2;
            u.activeUrl = QStringLiteral("https://example.org/a?b=\"c\"");
        }
        const UploadBody made = makeUploadBody(u);
        const QByteArray expected = u.toJson().toJson();
        QCOMPARE(made.text, expected);
        // totalChars is the UTF-16 length of the text, not its byte count; the two differ as soon
        // as the text holds non-ASCII characters.
        QCOMPARE(made.totalChars, qint64(QString::fromUtf8(expected).size()));
        QCOMPARE(made.count, qint64(images.size()));
        qint64 chars = 0;
        for (const QString &image : images)
            chars += image.toUtf8().size();
        QCOMPARE(made.imageChars, chars);

        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(made.text, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Compared as strings after a parse round trip, so each stored UTF-8 byte array must come
        // back as the original text.
        QCOMPARE(doc.object().value(QStringLiteral("screenshot_image")).toArray().toVariantList(),
                 QVariant(images).toList());
        QVERIFY(made.shown.contains(QStringLiteral("screenshot_image: [%1 images]").arg(images.size())));
        QVERIFY(made.shown.contains(QStringLiteral("task_id: 7")));
    }
};

QTEST_GUILESS_MAIN(TestUploadBody)
#include "tst_upload_body.moc"
