#pragma once

#include <QDialog>
#include <QUrl>

class QTextBrowser;
class QToolButton;

namespace quillon {

// The help pages bundled with the program.
inline const char* const kHelpContents = "qrc:/help/index.html";

// A window over the bundled help pages: links between them stay inside, links to the web go to
// the desktop's browser.
class THelpWindow : public QDialog {
    Q_OBJECT
  public:
    explicit THelpWindow(QWidget* Parent = nullptr);

    void ShowPage(const QUrl& Page);

    QToolButton* btnBack = nullptr;
    QToolButton* btnForward = nullptr;
    QToolButton* btnContents = nullptr;
    QTextBrowser* Browser = nullptr;
};

// Shows the contents page in the help window of Parent, making the window on first use and
// bringing it to the front afterwards; it stays open beside the main window.
void ShowHelpContents(QWidget* Parent);
// The same window on one page.
void ShowHelpPage(QWidget* Parent, const QUrl& Page);

} // namespace quillon
