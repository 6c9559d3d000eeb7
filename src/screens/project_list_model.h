#pragma once

#include "screens/record_list_model.h"
#include "services/work_records.h"

// The project tiles of the projects screen, one row per project shown.
class ProjectListModel : public RecordListModel<Project>
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role {
        NameRole = Qt::UserRole + 1, // "Unnamed Project" when the server sent none
        InitialsRole,
        TodayRole, // hours today, short form
        TodayActiveRole,
        WeekRole,
    };

    using RecordListModel::RecordListModel;

    // The name a tile shows.
    static QString displayName(const Project &project);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};
