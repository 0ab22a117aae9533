/*
 * Builds the window's directory bar, list holder and log pane from Qt widgets. The directory bar
 * keeps its history in the combo box's own items, so showing a folder and reading or replacing the
 * history all work on that one list. Key releases in the box pass through an event filter to a
 * callback. Log messages are escaped before they reach the read-only memo, which drops its oldest
 * lines at a fixed limit.
 */
#include "visualftp/FtpGuiParts.h"

#include "platform/Text.h"
#include "widgets/Text.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillon {

TDirectoryPanel::TDirectoryPanel(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("DirectoryPanel"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);
    FComboBox = new QComboBox(this);
    FComboBox->setObjectName(QStringLiteral("DirectoryBox"));
    FComboBox->setEditable(true);
    FComboBox->setInsertPolicy(QComboBox::NoInsert);
    FComboBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    FComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FComboBox->setMinimumContentsLength(8);
    FComboBox->clear();
    FComboBox->installEventFilter(this);
    // The line edit exists only because the box was made editable above.
    if (FComboBox->lineEdit()) FComboBox->lineEdit()->installEventFilter(this);
    layout->addWidget(FComboBox, 1);
    FCancelButton = new QToolButton(this);
    FCancelButton->setObjectName(QStringLiteral("CancelButton"));
    FCancelButton->setText(tr("Cancel"));
    FCancelButton->setToolTip(tr("Stop the running transfer or listing (Esc)"));
    FCancelButton->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    FCancelButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FCancelButton->setVisible(false);
    layout->addWidget(FCancelButton);
}

std::string TDirectoryPanel::GetDirectory() const {
    return ToUtf8(FComboBox->currentText());
}

void TDirectoryPanel::SetDirectory(const std::string& Dir) {
    const QString text = ToQString(Dir);
    FComboBox->setEditText(text);
    // An empty path clears the shown text but never becomes a history item.
    if (text.isEmpty()) return;
    for (int i = 0; i < FComboBox->count(); ++i) {
        // With "/pub" listed, "/Pub" is shown as typed, while the item keeps its old spelling.
        if (FComboBox->itemText(i).compare(text, Qt::CaseInsensitive) == 0) return;
    }
    // Adding to an empty box selects the new item; the blocker keeps that from reaching the box's
    // listeners.
    const QSignalBlocker block(FComboBox);
    FComboBox->addItem(text);
    FComboBox->setEditText(text);
}

QStringList TDirectoryPanel::History() const {
    QStringList items;
    for (int i = 0; i < FComboBox->count(); ++i)
        items << FComboBox->itemText(i);
    return items;
}

void TDirectoryPanel::SetHistory(const QStringList& Strings) {
    const QSignalBlocker block(FComboBox);
    // Clearing and refilling the items changes the edit text, so it is saved here and put back at
    // the end.
    const QString text = FComboBox->currentText();
    FComboBox->clear();
    FComboBox->addItems(Strings);
    FComboBox->setEditText(text);
}

bool TDirectoryPanel::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::KeyRelease && OnKeyUp) {
        const auto* key = static_cast<QKeyEvent*>(Event);
        // The line edit and the combo box both see the key; act once.
        if (Watched == FComboBox->lineEdit() || !FComboBox->lineEdit()) OnKeyUp(key->key());
    }
    // The key is only observed: the base filter lets it go on to the widget.
    return QWidget::eventFilter(Watched, Event);
}

TCenterPanel::TCenterPanel(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("CenterPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

TLogPanel::TLogPanel(QWidget* Parent) : QWidget(Parent) {
    setObjectName(QStringLiteral("LogPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FMemo = new QPlainTextEdit(this);
    FMemo->setObjectName(QStringLiteral("LogMemo"));
    FMemo->setReadOnly(true);
    FMemo->setMaximumBlockCount(MaxLines);
    FMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(FMemo);
    resize(width(), 96);
}

QString TLogPanel::SafeText(const std::string& Message) {
    std::string shown;
    shown.reserve(Message.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = Message.find('\n', start);
        // On the last piece end is npos, and substr cuts the oversized length to what remains. For
        // "a\nb" the pieces are "a" and "b"; a trailing break gives an empty last piece.
        AppendEscapedControls(shown, std::string_view(Message).substr(start, end - start));
        if (end == std::string::npos) break;
        shown += '\n';
        start = end + 1;
    }
    return QString::fromStdString(shown);
}

void TLogPanel::AddLine(const std::string& Message) {
    const QString text = SafeText(Message);
    std::lock_guard lock(FLock);
    // A message with line breaks becomes several blocks, each counted against MaxLines.
    FMemo->appendPlainText(text);
}

QStringList TLogPanel::Lines() const {
    QStringList lines;
    for (QTextBlock b = FMemo->document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    // An empty document still has one empty block, which must not count as a line.
    if (lines.size() == 1 && lines.front().isEmpty()) lines.clear();
    return lines;
}

} // namespace quillon
