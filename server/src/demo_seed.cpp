#include "demo_seed.h"

#include "database.h"
#include "organisation.h"
#include "password_hasher.h"

#include <QStringList>

namespace {
struct StageSeed
{
    const char *name;
    QStringList tasks;
};
struct ProjectSeed
{
    const char *name;
    QList<StageSeed> stages;
};

const QList<ProjectSeed> &organisation()
{
    static const QList<ProjectSeed> projects = {
        {"Website Relaunch",
         {{"Backlog", {QStringLiteral("Write copy for the pricing page"), QStringLiteral("Collect customer logos")}},
          {"In Progress", {QStringLiteral("Build the new landing page"), QStringLiteral("Migrate the blog posts")}},
          {"Review", {QStringLiteral("Accessibility audit of the forms")}},
          {"Done", {QStringLiteral("Choose the colour palette")}}}},
        {"Mobile App",
         {{"To Do", {QStringLiteral("Offline mode for the order list")}},
          {"Doing", {QStringLiteral("Push notification settings"), QStringLiteral("Fix crash on login rotation")}},
          {"Done", {QStringLiteral("Release 2.3 to the stores")}}}},
        {"Customer Support",
         {{"Open", {QStringLiteral("Answer the weekly ticket queue"), QStringLiteral("Update the FAQ")}},
          {"Waiting", {QStringLiteral("Refund requests from March")}}}},
    };
    return projects;
}
} // namespace

std::optional<DemoSeed::Result> DemoSeed::seed(Database &db, QString *error)
{
    Organisation org(db);
    const int users = org.userCount(error);
    if (users < 0)
        return std::nullopt;
    if (users > 0) {
        *error = QStringLiteral("the database already holds users; demo seeds an empty database only");
        return std::nullopt;
    }
    Transaction tx(db);
    if (!tx.begin(error))
        return std::nullopt;
    Result result{QString::fromLatin1(login), PasswordHasher::generatePassword()};
    const qint64 userId = org.addUser(result.login, QStringLiteral("Demo User"), result.password, error);
    if (!userId)
        return std::nullopt;
    int projectSequence = 0;
    for (const ProjectSeed &p : organisation()) {
        const qint64 projectId = org.addProject(QString::fromLatin1(p.name), projectSequence += 10, error);
        if (!projectId)
            return std::nullopt;
        int stageSequence = 0;
        for (const StageSeed &s : p.stages) {
            const qint64 stageId = org.addStage(projectId, QString::fromLatin1(s.name), stageSequence += 10, error);
            if (!stageId)
                return std::nullopt;
            for (const QString &t : s.tasks) {
                const QString description = QStringLiteral("%1 (%2)").arg(t, QString::fromLatin1(p.name));
                if (!org.addTask(projectId, stageId, t, description, error))
                    return std::nullopt;
            }
        }
        if (org.assignProject(userId, projectId, error) < 0)
            return std::nullopt;
    }
    if (!tx.commit(error))
        return std::nullopt;
    return result;
}
