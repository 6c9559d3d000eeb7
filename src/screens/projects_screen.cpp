/*
 * Loads the user's projects, keeps the full list, and filters it by the search text into the tile
 * model. The today and week totals are summed here from the projects, while the monthly total is
 * taken from the answer. Sign-out and exit both stop a running timer before they go on. Each
 * coroutine holds a QPointer and checks it after an await, because the screen can be destroyed
 * while it waits.
 */
#include "screens/projects_screen.h"

#include "common/log.h"
#include "screens/display_format.h"
#include "screens/load_outcome.h"
#include "screens/search_text.h"
#include "services/api_service.h"
#include "services/tracking_engine.h"

#include <QCoreApplication>
#include <QPointer>

namespace {
// Only marked for translation here; tr() translates it at the point of use.
const char *const FailedToLoad = QT_TRANSLATE_NOOP("ProjectsScreen", "Failed to load projects");
}

ProjectsScreen::ProjectsScreen(QObject *parent) : QObject(parent), m_filtered(new ProjectListModel(this)) {}

void ProjectsScreen::setSearchText(const QString &text)
{
    // Unchanged text skips the signal and the rebuild.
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

bool ProjectsScreen::matches(const Project &project, const QString &searchText)
{
    // Not trimmed: spaces typed around the text take part in the match.
    return SearchText::matches(project.nameText(), searchText);
}

// Rows are rebuilt from the full list each time, so clearing the search brings every project back.
// projectsChanged also refreshes hasProjects.
void ProjectsScreen::rebuildRows()
{
    QList<Project> shown;
    for (const Project &project : std::as_const(m_projects))
        if (matches(project, m_searchText))
            shown << project;
    m_filtered->setRecords(shown);
    emit projectsChanged();
}

void ProjectsScreen::loadProjects()
{
    // The task runs on its own; the empty callback means nothing waits for its result.
    QCoro::connect(fetchProjects(), this, [] {});
}

QCoro::Task<> ProjectsScreen::fetchProjects()
{
    QPointer<ProjectsScreen> self(this);
    // The old error is cleared before the request, so a previous failure disappears while loading.
    setIsLoading(true);
    setErrorMessage(QString());

    const ApiResult<ProjectsAnswer> result = co_await ApiService::getProjects();
    logDebugLine(lcScreens, QStringLiteral("Projects response: ") + result.logText());
    if (!self)
        co_return;

    // On failure the previous projects and totals stay. Loading ends before authenticationExpired
    // is emitted.
    if (const std::optional<LoadFailure> failure = LoadFailure::of(result, tr(FailedToLoad))) {
        setErrorMessage(failure->message);
        setIsLoading(false);
        if (failure->sessionExpired)
            emit authenticationExpired();
        co_return;
    }

    const ProjectsAnswer &answer = result.value();
    // Example: two projects with 1.5 and 0.25 hours today give 1.75, shown through summaryHours.
    double today = 0;
    double week = 0;
    for (const Project &project : answer.projects) {
        today += project.hoursToday;
        week += project.hoursThisWeek;
    }
    // Totals are stored before totalsChanged, rebuildRows then emits projectsChanged, and
    // isLoading clears last.
    m_projects = answer.projects;
    m_hoursToday = today;
    m_hoursThisWeek = week;
    m_hoursThisMonth = answer.totalMonthlyHours;
    emit totalsChanged();
    rebuildRows();
    setIsLoading(false);
}

void ProjectsScreen::openProject(int row)
{
    // The row indexes the filtered list, not m_projects: with a search active, row 0 is the first
    // match.
    if (row < 0 || row >= m_filtered->count())
        return;
    emit openTasks(QVariant::fromValue(m_filtered->at(row)));
}

void ProjectsScreen::logout()
{
    // A second logout while signing out is ignored.
    if (m_isSigningOut)
        return;
    QCoro::connect(signOut(), this, [] {});
}

QCoro::Task<> ProjectsScreen::signOut()
{
    QPointer<ProjectsScreen> self(this);
    m_isSigningOut = true;
    emit isSigningOutChanged();
    // A running session ends first: its uploads belong to the account that is signing out.
    auto *engine = TrackingEngine::instance();
    if (engine->isTimerRunning())
        co_await engine->stopTimer();
    // Sign-out goes on whatever the server answers.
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
    // m_exiting is never reset, so exit runs once per screen.
    m_exiting = true;
    QCoro::connect(stopAndExit(), this, [] {});
}

QCoro::Task<> ProjectsScreen::stopAndExit()
{
    QPointer<ProjectsScreen> self(this);
    // A running session is stopped cleanly (with its final screenshot) so the server closes it
    // and its last minutes count; with no session the program ends at once.
    auto *engine = TrackingEngine::instance();
    if (engine->isTimerRunning())
        co_await engine->stopTimer();
    // The signal is emitted only if the screen still exists after the timer stopped.
    if (self)
        emit self->exitApplication();
}
