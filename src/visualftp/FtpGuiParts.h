#pragma once

#include <QWidget>

#include <functional>
#include <mutex>
#include <string>

class QComboBox;
class QPlainTextEdit;
class QToolButton;

namespace quillon {

// The directory bar: the current remote folder, the folders visited as its drop-down items, and
// the button that cancels the running command.
class TDirectoryPanel : public QWidget {
    Q_OBJECT
  public:
    explicit TDirectoryPanel(QWidget* Parent = nullptr);

    QComboBox* ComboBox() const { return FComboBox; }
    QToolButton* CancelButton() const { return FCancelButton; }
    std::string GetDirectory() const;
    // Shows Dir and adds it to the items unless one equals it, ignoring case.
    void SetDirectory(const std::string& Dir);
    QStringList History() const;
    void SetHistory(const QStringList& Strings);
    // Key released in the combo box (Qt::Key values).
    std::function<void(int Key)> OnKeyUp;

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    QComboBox* FComboBox = nullptr;
    QToolButton* FCancelButton = nullptr;
};

// Holds the list view.
class TCenterPanel : public QWidget {
    Q_OBJECT
  public:
    explicit TCenterPanel(QWidget* Parent = nullptr);
};

// The log pane: one line per message, the oldest dropped past a limit so a long session cannot
// fill the memory.
class TLogPanel : public QWidget {
    Q_OBJECT
  public:
    static constexpr int MaxLines = 20000;
    explicit TLogPanel(QWidget* Parent = nullptr);

    QPlainTextEdit* Memo() const { return FMemo; }
    // Control characters in Message are shown escaped: server texts are not terminal output.
    void AddLine(const std::string& Message);
    // A log line or message as shown: line breaks kept, other control characters and bytes that
    // are not UTF-8 escaped as EscapeControls does.
    static QString SafeText(const std::string& Message);
    QStringList Lines() const;

  private:
    QPlainTextEdit* FMemo = nullptr;
    std::mutex FLock;
};

} // namespace quillon
