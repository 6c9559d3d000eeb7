/*
 * Parses the quorvel-server command line and either runs the HTTP server or one administration
 * command against the database. AdminCli::run checks the options, answers --help and parse errors,
 * opens the database named by --database and the data directory, then hands it to serve or to
 * command. command dispatches on the command name, checks the argument count and calls
 * Organisation, ApiKeys, CaptureSettings, Report or DemoSeed. Results go to standard output
 * through say and errors to standard error through fail. Every command, serve included, needs a
 * database that opens; only --help and parse errors are answered before the database is opened.
 */
#include "admin_cli.h"

#include "api_keys.h"
#include "capture_settings.h"
#include "database.h"
#include "demo_seed.h"
#include "http_api.h"
#include "organisation.h"
#include "password_input.h"
#include "server_log.h"
#include "report.h"
#include "shutdown_signals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QStandardPaths>

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The command summary that --help prints. command() matches these same names, so a new command
// needs both an entry here and a branch there.
const char *usageText = R"(Commands:
  serve                                  run the HTTP server (default)
  add-user LOGIN [NAME]                  create a user; the password is read from the
                                         terminal or the first line of standard input
  set-password LOGIN                     change a password (read the same way) and sign the
                                         user out everywhere, unless --keep-sessions is given
  revoke-keys LOGIN                      sign the user out everywhere
  add-project NAME [SEQUENCE]            create a project
  add-stage PROJECT_ID NAME [SEQUENCE]   create a stage in a project
  add-task PROJECT_ID STAGE_ID NAME [DESCRIPTION]
                                         create a task (STAGE_ID 0: no stage)
  assign LOGIN TASK_ID                   assign a task to a user
  assign-project LOGIN PROJECT_ID        assign every task of a project to a user
  list                                   show users, projects, stages and tasks
  settings                               show the capture settings and their hash
  set-setting KEY VALUE                  screenshot_time_interval (minutes, such as 5 or 0.5),
                                         is_random_screenshot (true/false),
                                         idle_threshold (minutes, 0 = off; reals allowed),
                                         capture_mode (all/active/individual)
  report [LOGIN]                         timesheets with tracked time, activity and files
  demo                                   seed a demo organisation and a "demo" user into an
                                         empty database; prints the generated password once)";

// Writes the text as UTF-8 bytes plus a newline and flushes at once, so each line is out before
// the command goes on to its next step.
void say(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Prefixes the program name and always answers 1, so callers can write return fail(...). Usage
// errors instead return 2 after printing through fail.
int fail(const QString &text)
{
    const QByteArray bytes = QStringLiteral("quorvel-server: %1\n").arg(text).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    return 1;
}

bool parseListen(const QString &text, QHostAddress *address, quint16 *port)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535)
        return false;
    // QHostAddress takes numeric addresses only, so the one name accepted is mapped to its
    // loopback address here.
    if (host == QLatin1String("localhost"))
        host = QStringLiteral("127.0.0.1");
    if (!address->setAddress(host))
        return false;
    *port = quint16(p);
    return true;
}

// Accepts zero and positive 64-bit integers; a negative number turns *ok false. So a STAGE_ID of 0
// passes while -1 is refused.
qint64 toId(const QString &text, bool *ok)
{
    const qint64 id = text.toLongLong(ok);
    if (*ok && id < 0)
        *ok = false;
    return id;
}

// Sends standard output and error to `path`, created (or cut back) for the owner alone: the log
// names logins and addresses.
bool redirectLog(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    // O_APPEND keeps earlier log content and makes every write go to the end. The 0600 mode
    // applies only when the file is created by this call.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // fchmod also narrows a file that already existed with wider permissions, so the log is
    // owner-only either way.
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        *error = QStringLiteral("cannot open the log %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Flushes the stdio buffers first, so text written before the switch goes to the old
    // destinations rather than landing in the log afterwards.
    std::fflush(stdout);
    std::fflush(stderr);
    // Both standard descriptors now refer to the log. The original descriptor is closed in any
    // case, since the duplicates keep the file open.
    const bool ok = ::dup2(fd, STDOUT_FILENO) >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
    ::close(fd);
    if (!ok)
        *error = QStringLiteral("cannot write the log %1").arg(path);
    return ok;
}

// Parses --listen and starts HttpApi on the database location with the given limits. It logs where
// it listens, then runs the Qt event loop until a shutdown signal quits it; the loop's status
// becomes the exit status.
int serve(Database &db, const QString &listen, const HttpLimits &limits)
{
    QHostAddress address;
    quint16 port = 0;
    if (!parseListen(listen, &address, &port))
        return fail(QStringLiteral("--listen wants ADDRESS:PORT, for example 127.0.0.1:8470"));
    HttpApi api(db.location());
    api.setLimits(limits);
    QString error;
    if (!api.listen(address, port, &error))
        return fail(error);
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    // api.port() is the port actually bound, which differs from the requested one when --listen
    // asked for port 0.
    serverLog(QStringLiteral("Quorvel server listening on http://%1:%2 (database \"%3\" in %4, screenshots in %5)")
                  .arg(host)
                  .arg(api.port())
                  .arg(db.location().name, db.location().describe(), db.screenshotDir()));
    // Lives for the whole exec() below; the lambda turns each received signal into a logged quit
    // of the event loop.
    ShutdownSignals stopSignals;
    QObject::connect(&stopSignals, &ShutdownSignals::received, [](int signal) {
        serverLog(QStringLiteral("Stopping on signal %1").arg(signal));
        QCoreApplication::quit();
    });
    const int status = QCoreApplication::exec();
    serverLog(QStringLiteral("Quorvel server stopped"));
    return status;
}

// Prints every user, then each project in sequence order with its stages and tasks, using one
// stage query and one task query per project. A failing query stops the listing with status 1,
// after whatever lines were already printed.
int list(Database &db)
{
    QString error;
    auto users = db.run(QStringLiteral("SELECT id, login, name, active FROM users ORDER BY id"), {}, &error);
    if (!users)
        return fail(error);
    say(QStringLiteral("Users:"));
    while (users->next())
        say(QStringLiteral("  %1  %2  \"%3\"%4")
                .arg(users->value(0).toLongLong())
                .arg(users->value(1).toString(), users->value(2).toString(),
                     users->value(3).toBool() ? QString() : QStringLiteral("  (inactive)")));
    auto projects = db.run(QStringLiteral("SELECT id, name FROM projects ORDER BY sequence, id"), {}, &error);
    if (!projects)
        return fail(error);
    say(QStringLiteral("Projects:"));
    while (projects->next()) {
        const qint64 projectId = projects->value(0).toLongLong();
        say(QStringLiteral("  %1  \"%2\"").arg(projectId).arg(projects->value(1).toString()));
        auto stages = db.run(QStringLiteral("SELECT id, name, sequence FROM stages WHERE project_id = ?"
                                            " ORDER BY sequence, id"),
                             {projectId}, &error);
        if (!stages)
            return fail(error);
        while (stages->next())
            say(QStringLiteral("    stage %1  \"%2\"  sequence %3")
                    .arg(stages->value(0).toLongLong())
                    .arg(stages->value(1).toString())
                    .arg(stages->value(2).toInt()));
        // The per-task list of logins needs a different aggregate on each backend: string_agg with
        // ordering on PostgreSQL, GROUP_CONCAT otherwise.
        const QString joined = db.isPostgres() ? QStringLiteral("string_agg(u.login, ', ' ORDER BY u.login)")
                                               : QStringLiteral("GROUP_CONCAT(u.login, ', ')");
        // The correlated subquery yields NULL for a task with no assignments, which prints as
        // "nobody". COALESCE shows a task without a stage as stage 0, the same value add-task
        // takes for no stage.
        auto tasks = db.run(QStringLiteral("SELECT t.id, t.name, COALESCE(t.stage_id, 0),"
                                           " (SELECT %1 FROM assignments a"
                                           "  JOIN users u ON u.id = a.user_id WHERE a.task_id = t.id)"
                                           " FROM tasks t WHERE t.project_id = ? ORDER BY t.id")
                                .arg(joined),
                            {projectId}, &error);
        if (!tasks)
            return fail(error);
        while (tasks->next())
            say(QStringLiteral("    task %1  \"%2\"  stage %3  assigned: %4")
                    .arg(tasks->value(0).toLongLong())
                    .arg(tasks->value(1).toString())
                    .arg(tasks->value(2).toLongLong())
                    .arg(tasks->value(3).isNull() ? QStringLiteral("nobody") : tasks->value(3).toString()));
    }
    return 0;
}

// Runs one administration command. It answers 0 on success, 1 through fail on a refused value or
// storage error, and 2 when the argument count is outside the command's range.
int command(Database &db, const QString &name, const QStringList &args,
            bool keepSessions)
{
    QString error;
    Organisation org(db);
    bool ok = true;
    // Checks args.size() against an inclusive range and prints the complaint itself, so callers
    // only return 2. For example, add-user accepts 1 or 2 arguments.
    auto need = [&](int min, int max) {
        if (args.size() < min || args.size() > max) {
            fail(QStringLiteral("wrong number of arguments for %1; see --help").arg(name));
            return false;
        }
        return true;
    };
    // When the lookup finds no user and reports no database error, error gets a not-found message.
    // Callers can therefore pass error straight to fail in both cases.
    auto user = [&](const QString &login) -> std::optional<Organisation::User> {
        auto u = org.userByLogin(login, &error);
        if (!u && error.isEmpty())
            error = QStringLiteral("no user with login \"%1\"").arg(login);
        return u;
    };

    if (name == QLatin1String("add-user")) {
        if (!need(1, 2))
            return 2;
        // The password is read separately, from the terminal or the first line of standard input,
        // and is never taken from args.
        const auto password = PasswordInput::read(&error);
        if (!password)
            return fail(error);
        // args.value(1) yields an empty name when NAME is left out. An id of 0 means the user was
        // not created.
        const qint64 id = org.addUser(args[0], args.value(1), *password, &error);
        if (!id)
            return fail(error);
        say(QStringLiteral("Created user %1 \"%2\"").arg(id).arg(args[0]));
        return 0;
    }
    if (name == QLatin1String("set-password")) {
        if (!need(1, 1))
            return 2;
        const auto password = PasswordInput::read(&error);
        if (!password)
            return fail(error);
        // Whoever signed in with the old password is signed out with it.
        Transaction tx(db);
        // The password change and the key revocation share one transaction. Any return before the
        // commit below leaves both uncommitted together.
        if (!tx.begin(&error) || !org.setPassword(args[0], *password, &error))
            return fail(error);
        int revoked = 0;
        if (!keepSessions) {
            const auto u = user(args[0]);
            // A login that no longer resolves gives -1 here, so the fail below reports the message
            // the user lambda left in error.
            revoked = u ? ApiKeys(db).revokeAll(u->id, &error) : -1;
            if (revoked < 0)
                return fail(error);
        }
        if (!tx.commit(&error))
            return fail(error);
        // The count printed is how many keys were still live when revoked.
        say(keepSessions ? QStringLiteral("Changed the password of \"%1\"; signed-in sessions kept").arg(args[0])
                         : QStringLiteral("Changed the password of \"%1\"; revoked %2 API key(s)").arg(args[0]).arg(revoked));
        return 0;
    }
    if (name == QLatin1String("revoke-keys")) {
        if (!need(1, 1))
            return 2;
        // Runs outside any transaction; each live key of the user is stamped as revoked.
        const auto u = user(args[0]);
        if (!u)
            return fail(error);
        const int n = ApiKeys(db).revokeAll(u->id, &error);
        if (n < 0)
            return fail(error);
        say(QStringLiteral("Revoked %1 API key(s) of \"%2\"").arg(n).arg(args[0]));
        return 0;
    }
    if (name == QLatin1String("add-project")) {
        if (!need(1, 2))
            return 2;
        // ok starts true, so with no SEQUENCE the default 10 is used and the check below passes. A
        // SEQUENCE of "abc" turns ok false.
        const int sequence = args.size() > 1 ? args[1].toInt(&ok) : 10;
        if (!ok)
            return fail(QStringLiteral("SEQUENCE must be a whole number"));
        const qint64 id = org.addProject(args[0], sequence, &error);
        if (!id)
            return fail(error);
        say(QStringLiteral("Created project %1 \"%2\"").arg(id).arg(args[0]));
        return 0;
    }
    if (name == QLatin1String("add-stage")) {
        if (!need(2, 3))
            return 2;
        const qint64 projectId = toId(args[0], &ok);
        // Parses as (ok && size > 2) ? toInt : 10. A bad PROJECT_ID therefore skips the SEQUENCE
        // parse and leaves ok false. With the arguments "7 Build" the stage gets sequence 10.
        const int sequence = ok && args.size() > 2 ? args[2].toInt(&ok) : 10;
        if (!ok)
            return fail(QStringLiteral("PROJECT_ID and SEQUENCE must be whole numbers"));
        const qint64 id = org.addStage(projectId, args[1], sequence, &error);
        if (!id)
            return fail(error);
        say(QStringLiteral("Created stage %1 \"%2\"").arg(id).arg(args[1]));
        return 0;
    }
    if (name == QLatin1String("add-task")) {
        if (!need(3, 4))
            return 2;
        // A second flag lets either bad id be caught. A STAGE_ID of 0 is passed on as is and means
        // no stage.
        bool ok2 = false;
        const qint64 projectId = toId(args[0], &ok);
        const qint64 stageId = toId(args[1], &ok2);
        if (!ok || !ok2)
            return fail(QStringLiteral("PROJECT_ID and STAGE_ID must be whole numbers"));
        const qint64 id = org.addTask(projectId, stageId, args[2], args.value(3), &error);
        if (!id)
            return fail(error);
        say(QStringLiteral("Created task %1 \"%2\"").arg(id).arg(args[2]));
        return 0;
    }
    // Both commands share the login lookup and the id parsing. The id is a task id for assign and
    // a project id for assign-project.
    if (name == QLatin1String("assign") || name == QLatin1String("assign-project")) {
        if (!need(2, 2))
            return 2;
        const auto u = user(args[0]);
        if (!u)
            return fail(error);
        const qint64 id = toId(args[1], &ok);
        if (!ok)
            return fail(QStringLiteral("the id must be a whole number"));
        if (name == QLatin1String("assign")) {
            if (!org.assign(u->id, id, &error))
                return fail(error);
            say(QStringLiteral("Assigned task %1 to \"%2\"").arg(id).arg(args[0]));
        } else {
            // Answers how many tasks were assigned, or a negative number with error set.
            const int n = org.assignProject(u->id, id, &error);
            if (n < 0)
                return fail(error);
            say(QStringLiteral("Assigned %1 task(s) of project %2 to \"%3\"").arg(n).arg(id).arg(args[0]));
        }
        return 0;
    }
    if (name == QLatin1String("list")) {
        if (!need(0, 0))
            return 2;
        return list(db);
    }
    if (name == QLatin1String("settings")) {
        if (!need(0, 0))
            return 2;
        const auto s = CaptureSettings(db).current(&error);
        if (!s)
            return fail(error);
        // Each value is wrapped in a one-element JSON array so that any JSON value serialises.
        // Chopping the trailing ] and the leading [ leaves the bare literal, so 5 prints as 5 and
        // a text prints with its quotes.
        for (const QString &key : CaptureSettings::keys())
            say(QStringLiteral("%1 = %2").arg(key, QString::fromUtf8(QJsonDocument(QJsonArray{s->value(key)})
                                                                        .toJson(QJsonDocument::Compact)
                                                                        .chopped(1)
                                                                        .mid(1))));
        // The hash is computed by CaptureSettings::hashOf over the settings just read.
        say(QStringLiteral("hash = %1").arg(CaptureSettings::hashOf(*s)));
        return 0;
    }
    if (name == QLatin1String("set-setting")) {
        if (!need(2, 2))
            return 2;
        if (!CaptureSettings(db).set(args[0], args[1], &error))
            return fail(error);
        // The echo shows the value trimmed; set() received args[1] exactly as given.
        say(QStringLiteral("Set %1 to %2").arg(args[0], args[1].trimmed()));
        return 0;
    }
    if (name == QLatin1String("report")) {
        if (!need(0, 1))
            return 2;
        // With no LOGIN, args.value(0) is an empty text, and Report::lines receives it as is.
        const auto lines = Report::lines(db, args.value(0), &error);
        if (!lines)
            return fail(error);
        for (const QString &l : *lines)
            say(l);
        return 0;
    }
    if (name == QLatin1String("demo")) {
        if (!need(0, 0))
            return 2;
        // The generated password is printed once below; nothing else in this function keeps it.
        const auto result = DemoSeed::seed(db, &error);
        if (!result)
            return fail(error);
        say(QStringLiteral("Demo organisation created. Sign in with:"));
        say(QStringLiteral("database: %1").arg(db.location().name));
        say(QStringLiteral("login: %1").arg(result->login));
        say(QStringLiteral("password: %1").arg(result->password));
        say(QStringLiteral("The password is shown only this once."));
        return 0;
    }
    // Any name not matched above ends here with status 1.
    return fail(QStringLiteral("unknown command \"%1\"; see --help").arg(name));
}

} // namespace

// Builds the parser and answers --help and parse errors before the database is touched. It then
// opens the database and either checks the serve limits and serves, or passes the remaining
// positional arguments to command.
int AdminCli::run(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Quorvel reference tracking server.\n\n") + QString::fromLatin1(usageText));
    parser.addHelpOption();
    const QString defaultData =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quorvel-server");
    QCommandLineOption dataOption(QStringLiteral("data"), QStringLiteral("Data directory (default %1).").arg(defaultData),
                                  QStringLiteral("DIR"), defaultData);
    QCommandLineOption listenOption(QStringLiteral("listen"),
                                    QStringLiteral("Address and port to serve on (default 127.0.0.1:8470; port 0 picks a free one)."),
                                    QStringLiteral("ADDR:PORT"), QStringLiteral("127.0.0.1:8470"));
    QCommandLineOption databaseOption(
        QStringLiteral("database"),
        QStringLiteral("Database that clients sign in to: a NAME for the SQLite file in the data directory (default "
                       "quorvel), or postgresql://[USER@][HOST][:PORT]/NAME[?sslmode=...&passfile=...] for a "
                       "PostgreSQL database that several servers may share (the password from a password file, "
                       "never from the URL)."),
        QStringLiteral("NAME|URL"), QStringLiteral("quorvel"));
    QCommandLineOption logOption(QStringLiteral("log"),
                                 QStringLiteral("serve: write the log to FILE (created readable by the owner only)."),
                                 QStringLiteral("FILE"));
    QCommandLineOption keepSessionsOption(QStringLiteral("keep-sessions"),
                                          QStringLiteral("set-password: keep the user's API keys valid."));
    // A default-constructed HttpLimits supplies the defaults shown in the help texts. The timeouts
    // are millisecond durations divided by 1000.0, so 2500 ms would read 2.5.
    const HttpLimits defaults;
    QCommandLineOption headTimeoutOption(QStringLiteral("head-timeout"),
                                         QStringLiteral("serve: seconds a request head may take to arrive (default %1).")
                                             .arg(defaults.headTimeout.count() / 1000.0),
                                         QStringLiteral("SECONDS"));
    QCommandLineOption bodyTimeoutOption(QStringLiteral("body-timeout"),
                                         QStringLiteral("serve: longest pause in a request body, in seconds (default %1).")
                                             .arg(defaults.bodyTimeout.count() / 1000.0),
                                         QStringLiteral("SECONDS"));
    QCommandLineOption idleTimeoutOption(QStringLiteral("idle-timeout"),
                                         QStringLiteral("serve: seconds a kept-alive connection may wait idle (default %1).")
                                             .arg(defaults.idleTimeout.count() / 1000.0),
                                         QStringLiteral("SECONDS"));
    QCommandLineOption maxConnectionsOption(QStringLiteral("max-connections"),
                                            QStringLiteral("serve: open connections in total (default %1).")
                                                .arg(defaults.maxConnections),
                                            QStringLiteral("N"));
    QCommandLineOption perAddressOption(QStringLiteral("max-connections-per-address"),
                                        QStringLiteral("serve: open connections per client address (default %1).")
                                            .arg(defaults.maxConnectionsPerAddress),
                                        QStringLiteral("N"));
    QCommandLineOption bufferedOption(QStringLiteral("max-buffered-mib"),
                                      QStringLiteral("serve: request bytes all connections may buffer together, in MiB (default %1).")
                                          .arg(defaults.maxBufferedBytes / (1024 * 1024)),
                                      QStringLiteral("MIB"));
    QCommandLineOption minRateOption(QStringLiteral("min-body-rate"),
                                     QStringLiteral("serve: a body must arrive within the body time-out plus its size at "
                                                    "this many KiB a second (default %1).")
                                         .arg(defaults.minBodyBytesPerSecond / 1024),
                                     QStringLiteral("KIB"));
    parser.addOptions({dataOption, listenOption, databaseOption, logOption, keepSessionsOption, headTimeoutOption,
                       bodyTimeoutOption, idleTimeoutOption, minRateOption, maxConnectionsOption, perAddressOption,
                       bufferedOption});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("serve (default) or an administration command."),
                                 QStringLiteral("[command [arguments...]]"));
    // Parse errors, such as an unknown option, exit with 2, like a wrong argument count does.
    if (!parser.parse(arguments)) {
        fail(parser.errorText());
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        say(parser.helpText());
        return 0;
    }

    QStringList positional = parser.positionalArguments();
    // The first positional argument names the command and the rest are its arguments. No
    // positional arguments means serve.
    const QString name = positional.isEmpty() ? QStringLiteral("serve") : positional.takeFirst();
    const QString databaseOptionValue = parser.value(databaseOption);
    // A blank --database is refused here, before DatabaseLocation::parse sees it.
    if (databaseOptionValue.trimmed().isEmpty())
        return fail(QStringLiteral("--database must not be empty"));
    QString error;
    const auto location = DatabaseLocation::parse(databaseOptionValue, parser.value(dataOption), &error);
    if (!location)
        return fail(error);

    Database db;
    if (!db.open(*location, &error))
        return fail(error);
    if (name == QLatin1String("serve")) {
        if (!positional.isEmpty())
            return fail(QStringLiteral("serve takes no arguments"));
        HttpLimits limits;
        // An unset option keeps the HttpLimits default. The lambda accepts real seconds in (0,
        // 86400]; !(s > 0) also refuses NaN. For example, "0.5" becomes 500 ms, while "0" and
        // "90000" are refused.
        const auto seconds = [&](const QCommandLineOption &option, std::chrono::milliseconds *out) {
            if (!parser.isSet(option))
                return true;
            bool ok = false;
            const double s = parser.value(option).toDouble(&ok);
            if (!ok || !(s > 0) || s > 86400)
                return false;
            *out = std::chrono::milliseconds(qint64(s * 1000));
            return true;
        };
        // Accepts whole numbers from 1 to 1,000,000, multiplies them by unit and casts the result
        // to the field's own type. --max-buffered-mib 64 stores 64 × 1048576 = 67108864 bytes;
        // --min-body-rate 8 stores 8192 bytes a second.
        const auto count = [&](const QCommandLineOption &option, auto *out, qint64 unit) {
            if (!parser.isSet(option))
                return true;
            bool ok = false;
            const qint64 n = parser.value(option).toLongLong(&ok);
            if (!ok || n < 1 || n > 1'000'000)
                return false;
            *out = static_cast<std::remove_pointer_t<decltype(out)>>(n * unit);
            return true;
        };
        if (!seconds(headTimeoutOption, &limits.headTimeout) || !seconds(bodyTimeoutOption, &limits.bodyTimeout)
            || !seconds(idleTimeoutOption, &limits.idleTimeout))
            return fail(QStringLiteral("time-outs want a number of seconds above 0"));
        if (!count(maxConnectionsOption, &limits.maxConnections, 1) || !count(perAddressOption, &limits.maxConnectionsPerAddress, 1)
            || !count(bufferedOption, &limits.maxBufferedBytes, 1024 * 1024)
            || !count(minRateOption, &limits.minBodyBytesPerSecond, 1024))
            return fail(QStringLiteral("connection caps, --max-buffered-mib and --min-body-rate want a whole number above 0"));
        // The log is redirected only after every option has been checked, so those errors still
        // reach the terminal. Other commands ignore --log.
        if (parser.isSet(logOption) && !redirectLog(parser.value(logOption), &error))
            return fail(error);
        return serve(db, parser.value(listenOption), limits);
    }
    // --keep-sessions affects only set-password; every other command ignores it.
    return command(db, name, positional, parser.isSet(keepSessionsOption));
}
