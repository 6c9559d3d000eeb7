#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include "services/work_records.h"

// The project tiles of the projects screen, one row per project shown.
class ProjectListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1, // "Unnamed Project" when the server sent none
        InitialsRole,
        TodayRole, // hours today, short form
        TodayActiveRole,
        WeekRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setProjects(const QList<Project> &projects);
    const Project &at(int row) const { return m_projects.at(row); }
    int count() const { return int(m_projects.size()); }

    // The name a tile shows.
    static QString displayName(const Project &project);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<Project> m_projects;
};
