#pragma once

#include "session/FtpExtraFileData.h"

#include <QAbstractItemModel>
#include <QLocale>

#include <memory>
#include <string>
#include <vector>

namespace quillon {

class TFtpListView;

// One line of the remote list: the per-entry data and what the columns show. Texts that are
// cheap to derive (size, date, type) are computed when asked, so a line stays small.
struct TFtpListLine {
    TExtraFileData Data;     // Size is -1 for a folder once added
    std::string Caption;     // the entry's name as listed (EntryName), raw bytes
    double ModifiedTime = 0; // days since 1899-12-30; 0 when unknown
    bool HasModifiedTime = false;
};

// The lines of the remote list as a flat table: columns Name, Size, Date, Type. Sorting
// reorders the lines themselves with the list's compare rule.
class TFtpListModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    enum Column { colName, colSize, colDate, colType, ColumnCount };
    // Roles beyond Qt's: the raw caption bytes (QByteArray) of a line.
    static constexpr int CaptionBytesRole = Qt::UserRole + 1;

    explicit TFtpListModel(QObject* parent = nullptr);
    ~TFtpListModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An edit of the name column is not applied here: it is reported through CaptionEdited and
    // the list changes only when the server accepted the rename.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    // Dragging lines out of the list carries their names under RemoteItemsMimeType; the local
    // pane downloads the selection when they are dropped on it.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    static constexpr const char* RemoteItemsMimeType = "application/x-quillon-remote-items";

    const TFtpListLine& Line(int row) const { return *FLines[std::size_t(row)]; }
    TFtpListLine& Line(int row) { return *FLines[std::size_t(row)]; }
    int Count() const { return int(FLines.size()); }
    void SetEditable(bool Value) { FEditable = Value; }

  signals:
    void CaptionEdited(int row, const QString& text);

  private:
    friend class TFtpListView;
    using TLines = std::vector<std::unique_ptr<TFtpListLine>>;

    QString SizeText(const TFtpListLine& Line) const;
    QString DateText(const TFtpListLine& Line) const;
    void ClearLines();
    // Appends, or with FKeepSorted puts the line where the current order wants it.
    void InsertLine(std::unique_ptr<TFtpListLine> Line);
    void AppendLines(TLines&& Lines);
    // Reorders the lines (the ".." line first, the rest stable by Mode) and moves the
    // persistent indexes with them. Later insertions follow this order when FKeepSorted.
    void SortLines(int Mode, bool Descending);
    void LineChanged(int Row);

    TLines FLines;
    QLocale FLocale; // with digit grouping forced, for the KB texts
    int FSortMode = 0;
    bool FSortDescending = false;
    bool FKeepSorted = false;
    bool FEditable = false;
};

} // namespace quillon
