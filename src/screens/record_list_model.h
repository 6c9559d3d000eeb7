#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// A list model of records shown as tiles; the rows are replaced as a whole when the list changes.
class RecordListModelBase : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    virtual int count() const = 0;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : count(); }

signals:
    void countChanged();
};

template <typename Record>
class RecordListModel : public RecordListModelBase
{
public:
    using RecordListModelBase::RecordListModelBase;

    void setRecords(const QList<Record> &records)
    {
        const int before = count();
        beginResetModel();
        m_records = records;
        endResetModel();
        if (count() != before)
            emit countChanged();
    }
    const Record &at(int row) const { return m_records.at(row); }
    int count() const override { return int(m_records.size()); }

protected:
    // The record of a valid row of this list, or none.
    const Record *recordAt(const QModelIndex &index) const
    {
        return checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ? &m_records.at(index.row())
                                                                                                     : nullptr;
    }

    QList<Record> m_records;
};
