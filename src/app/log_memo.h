#pragma once

#include "model/calculate_price.h"
#include "tools/log.h"

#include <QPlainTextEdit>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <string>

class QAction;
class QContextMenuEvent;

namespace bv::app {

// The log panel: a read-only text panel that shows the program's log, one
// paragraph per line, and follows the newest line.
class TLogMemo : public QPlainTextEdit, public bv::Log {
    Q_OBJECT
public:
    explicit TLogMemo(QWidget* parent = nullptr);

    void Add(const std::string& line) override;
    void Clear() override;
    std::size_t Count() const override { return count_; }
    void ProcessPendingMessages() override;
    void BeginUpdate() override;
    void EndUpdate() override;

    // A line of the log; index in 0 .. Count() - 1.
    QString Line(std::size_t index) const;
    QStringList Lines() const;

    // The bytes of the saved log: every line in windows-1250, each followed by
    // CR LF.
    std::string SavedText() const;

    // Writes SavedText() to the file at path, replacing any file of that
    // name as a whole through bv::ReplaceFile. Throws bv::FileError when it
    // cannot be written; the file then keeps what it held before, byte for
    // byte, and no temporary file stays beside it.
    void SaveToFile(const QString& path) const;

    // The context menu's entry after the standard ones, "Uložit cenu stavby
    // jako CSV…": disabled at first; the window enables it once there is a
    // report, which the session keeps, and runs it.
    QAction* SaveReportAction() const { return saveReport_; }

    // The bytes of the saved CSV: the report's CSV form after a UTF-8
    // byte-order mark.
    static std::string ReportCsvBytes(const bv::PriceReport& report);

    // Writes ReportCsvBytes(report) to the file at path through the program's
    // safe replacement of a file. Throws bv::FileError when it cannot be
    // written; the file then keeps what it held before.
    static void SaveReportCsv(const QString& path, const bv::PriceReport& report);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void AppendLine(const QString& line);
    void FollowNewestLine();

    std::size_t count_ = 0;
    int updateDepth_ = 0;
    QAction* saveReport_ = nullptr;
};

} // namespace bv::app
