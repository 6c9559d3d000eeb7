#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include "screens/project_list_model.h"

// The home screen of a signed-in user: the assigned projects with their hours, the user's
// totals for today, this week and this month, a search over the names, sign-out and exit.
class ProjectsScreen : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Empty when there is no failure to show.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool hasProjects READ hasProjects NOTIFY projectsChanged)
    // The projects that match the search.
    Q_PROPERTY(ProjectListModel *filteredProjects READ filteredProjects CONSTANT)
    Q_PROPERTY(QString todayText READ todayText NOTIFY totalsChanged)
    Q_PROPERTY(QString weekText READ weekText NOTIFY totalsChanged)
    Q_PROPERTY(QString monthText READ monthText NOTIFY totalsChanged)
    Q_PROPERTY(bool isSigningOut READ isSigningOut NOTIFY isSigningOutChanged)

public:
    explicit ProjectsScreen(QObject *parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    QString errorMessage() const { return m_errorMessage; }
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool hasProjects() const { return !m_projects.isEmpty(); }
    ProjectListModel *filteredProjects() const { return m_filtered; }
    QString todayText() const;
    QString weekText() const;
    QString monthText() const;
    bool isSigningOut() const { return m_isSigningOut; }

    double hoursToday() const { return m_hoursToday; }
    double hoursThisWeek() const { return m_hoursThisWeek; }
    double hoursThisMonth() const { return m_hoursThisMonth; }

    Q_INVOKABLE void loadProjects();
    Q_INVOKABLE void openProject(int row); // a row of filteredProjects
    Q_INVOKABLE void logout();               // after the user confirmed
    Q_INVOKABLE void exitApp();              // after the user confirmed

    QCoro::Task<> fetchProjects();
    QCoro::Task<> signOut();
    QCoro::Task<> stopAndExit();

    static bool matches(const Project &project, const QString &searchText);

signals:
    void isLoadingChanged();
    void errorMessageChanged();
    void searchTextChanged();
    void projectsChanged();
    void totalsChanged();
    void isSigningOutChanged();

    void openTasks(const QVariant &project); // a Project
    void authenticationExpired();
    void signedOut();
    void exitApplication();

private:
    void setIsLoading(bool loading);
    void setErrorMessage(const QString &message);
    void rebuildRows();

    bool m_isLoading = true;
    QString m_errorMessage;
    QString m_searchText;
    QList<Project> m_projects;
    ProjectListModel *m_filtered = nullptr;
    double m_hoursToday = 0;
    double m_hoursThisWeek = 0;
    double m_hoursThisMonth = 0;
    bool m_isSigningOut = false;
    bool m_exiting = false;
};
