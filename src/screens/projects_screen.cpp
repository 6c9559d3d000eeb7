#include "screens/projects_screen.h"

#include "common/json_text.h"
#include "common/log.h"
#include "screens/display_format.h"
#include "screens/load_outcome.h"
#include "services/api_service.h"
#include "services/tracking_engine.h"

#include <QPointer>

namespace {
const QString FailedToLoad = QStringLiteral("Failed to load projects");
}

ProjectsScreen::ProjectsScreen(QObject *parent) : QObject(parent) {}

void ProjectsScreen::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    emit searchTextChanged();
    rebuildRows();
}

void ProjectsScreen::setIsLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void ProjectsScreen::setErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

QString ProjectsScreen::todayText() const { return DisplayFormat::summaryHours(m_hoursToday); }
QString ProjectsScreen::weekText() const { return DisplayFormat::summaryHours(m_hoursThisWeek); }
QString ProjectsScreen::monthText() const { return DisplayFormat::summaryHours(m_hoursThisMonth); }

QString ProjectsScreen::displayName(const QVariantMap &project)
{
    const QVariant name = project.value(QStringLiteral("name"));
    if (!name.isValid() || name.isNull())
        return QStringLiteral("Unnamed Project");
    return DisplayFormat::text(name);
}

bool ProjectsScreen::matches(const QVariantMap &project, const QString &searchText)
{
    if (searchText.isEmpty())
        return true;
    // Not trimmed: spaces typed around the text take part in the match.
    return DisplayFormat::text(project.value(QStringLiteral("name"))).toLower().contains(searchText.toLower());
}

void ProjectsScreen::rebuildRows()
{
    QVariantList rows;
    for (int i = 0; i < m_projects.size(); ++i) {
        const QVariantMap project = m_projects.at(i).toMap();
        if (!matches(project, m_searchText))
            continue;
        const QString name = displayName(project);
        const double today = DisplayFormat::number(project.value(QStringLiteral("hours_today")));
        const double week = DisplayFormat::number(project.value(QStringLiteral("hours_this_week")));
        rows << QVariantMap{{QStringLiteral("index"), i},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("initials"), DisplayFormat::projectInitials(name)},
                            {QStringLiteral("today"), DisplayFormat::shortHours(today)},
                            {QStringLiteral("todayActive"), today > 0},
                            {QStringLiteral("week"), DisplayFormat::shortHours(week)}};
    }
    m_filtered = rows;
    emit projectsChanged();
}

void ProjectsScreen::loadProjects()
{
    QCoro::connect(_loadProjects(), this, [] {});
}

QCoro::Task<> ProjectsScreen::_loadProjects()
{
    QPointer<ProjectsScreen> self(this);
    setIsLoading(true);
    setErrorMessage(QString());

    const QVariantMap result = co_await ApiService::getProjects();
    logLine(lcScreens, QStringLiteral("Projects response: ") + formatLogValue(QVariant(result)));
    if (!self)
        co_return;

    const LoadOutcome outcome = LoadOutcome::from(result, FailedToLoad);
    if (!outcome.ok) {
        setErrorMessage(outcome.message);
        setIsLoading(false);
        if (outcome.authenticationExpired)
            emit authenticationExpired();
        co_return;
    }

    // Entries that are not records (a number, null) cannot be shown or opened: left out.
    QVariantList projects;
    double today = 0;
    double week = 0;
    for (const QVariant &entry : outcome.data.value(QStringLiteral("projects")).toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap project = entry.toMap();
        today += DisplayFormat::number(project.value(QStringLiteral("hours_today")));
        week += DisplayFormat::number(project.value(QStringLiteral("hours_this_week")));
        projects << project;
    }
    m_projects = projects;
    m_hoursToday = today;
    m_hoursThisWeek = week;
    m_hoursThisMonth = DisplayFormat::number(outcome.data.value(QStringLiteral("total_monthly_hours")));
    emit totalsChanged();
    rebuildRows();
    setIsLoading(false);
}

void ProjectsScreen::openProject(int index)
{
    if (index < 0 || index >= m_projects.size())
        return;
    emit openTasks(m_projects.at(index).toMap());
}

void ProjectsScreen::logout()
{
    if (m_isSigningOut)
        return;
    QCoro::connect(_logout(), this, [] {});
}

QCoro::Task<> ProjectsScreen::_logout()
{
    QPointer<ProjectsScreen> self(this);
    m_isSigningOut = true;
    emit isSigningOutChanged();
    // A running session ends first: its uploads belong to the account that is signing out.
    auto *engine = TrackingEngine::instance();
    if (engine->isTimerRunning())
        co_await engine->stopTimer();
    co_await ApiService::logout();
    if (!self)
        co_return;
    m_isSigningOut = false;
    emit isSigningOutChanged();
    emit signedOut();
}

void ProjectsScreen::exitApp()
{
    if (m_exiting)
        return;
    m_exiting = true;
    QCoro::connect(_exitApp(), this, [] {});
}

QCoro::Task<> ProjectsScreen::_exitApp()
{
    QPointer<ProjectsScreen> self(this);
    // A running session is stopped cleanly (with its final screenshot) so the server closes it
    // and its last minutes count; with no session the program ends at once.
    auto *engine = TrackingEngine::instance();
    if (engine->isTimerRunning())
        co_await engine->stopTimer();
    if (self)
        emit self->exitApplication();
}
