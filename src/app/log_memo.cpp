/*
 * Keeps the log as paragraphs of a read-only text widget: the document is the store, and a
 * separate count says how many lines were added. The count is needed because an empty document
 * still holds one block, which must not pass for a log line. Adding splits a text into lines,
 * appends them at the end and scrolls there; reading and saving walk the same blocks.
 */
#include "app/log_memo.h"

#include "model/report_formats.h"
#include "tools/code_page.h"
#include "tools/safe_file.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace bv::app {

TLogMemo::TLogMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(false);
    saveReport_ = new QAction(QStringLiteral("Uložit cenu stavby jako CSV…"), this);
    saveReport_->setObjectName(QStringLiteral("mnSaveReportCsv"));
    saveReport_->setEnabled(false);
}

void TLogMemo::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu(event->pos());
    menu->addSeparator();
    // The action belongs to the panel, so it outlives the menu, which is built for one use and
    // deleted below.
    menu->addAction(saveReport_);
    menu->exec(event->globalPos());
    delete menu;
}

std::string TLogMemo::ReportCsvBytes(const bv::PriceReport& report) {
    return "\xEF\xBB\xBF" + bv::PriceReportCsv(report);
}

void TLogMemo::SaveReportCsv(const QString& path, const bv::PriceReport& report) {
    bv::ReplaceFile(path.toStdString(), ReportCsvBytes(report));
}

void TLogMemo::Add(const std::string& line) {
    // A text with line breaks in it becomes one line per piece, as the panel
    // shows it.
    const QString text = QString::fromStdString(line);
    // CR, LF and CR LF each end one piece: "a\r\nb" gives two lines, and "a\n" gives "a" and an
    // empty line.
    qsizetype start = 0;
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar c = text[k];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            AppendLine(text.mid(start, k - start));
            if (c == QLatin1Char('\r') && k + 1 < text.size() && text[k + 1] == QLatin1Char('\n')) {
                ++k;
            }
            start = k + 1;
        }
    }
    AppendLine(text.mid(start));
    FollowNewestLine();
}

void TLogMemo::AppendLine(const QString& line) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The first line fills the block an empty document already has.
    if (count_ > 0) {
        cursor.insertBlock();
    }
    // Counted before the text goes in, because insertText emits textChanged and a handler that
    // reads Count() would otherwise still find 0 at the first line.
    ++count_;
    cursor.insertText(line);
    if (line.isEmpty()) {
        // An empty line changes no character; the panel's text has still
        // changed by a line.
        emit textChanged();
    }
}

void TLogMemo::FollowNewestLine() {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

void TLogMemo::Clear() {
    // Zeroed first, so that handlers of the textChanged from clear() see an empty log.
    count_ = 0;
    clear();
}

void TLogMemo::ProcessPendingMessages() {
    // Lets the window paint what has been added (and handle whatever else
    // waits); the main window starts no second command in the meantime.
    QCoreApplication::processEvents();
}

void TLogMemo::BeginUpdate() {
    // Calls may nest; only the outermost pair switches painting off and on.
    if (updateDepth_++ == 0) {
        setUpdatesEnabled(false);
    }
}

void TLogMemo::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate is ignored, so the depth stays at 0 or above.
    if (updateDepth_ > 0 && --updateDepth_ == 0) {
        setUpdatesEnabled(true);
        FollowNewestLine();
    }
}

QString TLogMemo::Line(std::size_t index) const {
    if (index >= count_) {
        return {};
    }
    return document()->findBlockByNumber(static_cast<int>(index)).text();
}

QStringList TLogMemo::Lines() const {
    QStringList lines;
    // Without this check the empty document's one block would come out as an empty line.
    if (count_ == 0) {
        return lines;
    }
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        lines.push_back(block.text());
    }
    return lines;
}

std::string TLogMemo::SavedText() const {
    std::string bytes;
    // The last line gets its CR LF too, and an empty log gives no bytes.
    for (const QString& line : Lines()) {
        bytes += bv::EncodeAnsi(line.toStdString());
        bytes += "\r\n";
    }
    return bytes;
}

void TLogMemo::SaveToFile(const QString& path) const {
    bv::ReplaceFile(path.toStdString(), SavedText());
}

} // namespace bv::app
