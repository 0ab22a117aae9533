/*
 * Builds the help window, a row of three buttons over a text browser, and finds or makes the one
 * that belongs to a given parent. ShowHelpContents goes through ShowHelpPage, which picks the
 * window and then calls ShowPage on it. The constructor has already opened the contents page by
 * then, so a new window asked for another page has the contents one step back in its history. The
 * browser follows links and keeps that history itself, and its signals enable or disable Back and
 * Forward.
 */
#include "app/HelpWindow.h"

#include "app/reabout.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

namespace quillon {

THelpWindow::THelpWindow(QWidget* Parent) : QDialog(Parent, Qt::Window) {
    LoadBuiltInResources();
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Quillon Help"));
    setWindowIcon(QuillonIcon());

    const auto button = [this](const char* name, const QString& text, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setIcon(style()->standardIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setAutoRaise(true);
        return b;
    };
    btnBack = button("btnBack", QStringLiteral("Back"), QStyle::SP_ArrowBack);
    btnForward = button("btnForward", QStringLiteral("Forward"), QStyle::SP_ArrowForward);
    btnContents = button("btnContents", QStringLiteral("Contents"), QStyle::SP_DirHomeIcon);

    Browser = new QTextBrowser(this);
    Browser->setObjectName(QStringLiteral("Browser"));
    Browser->setOpenExternalLinks(true);
    Browser->setOpenLinks(true);

    // A new browser has no history, so both start disabled. The signals are connected before the
    // first ShowPage, so no later change is missed.
    btnBack->setEnabled(false);
    btnForward->setEnabled(false);
    connect(btnBack, &QToolButton::clicked, Browser, &QTextBrowser::backward);
    connect(btnForward, &QToolButton::clicked, Browser, &QTextBrowser::forward);
    connect(btnContents, &QToolButton::clicked, this,
            [this] { ShowPage(QUrl(QString::fromLatin1(kHelpContents))); });
    connect(Browser, &QTextBrowser::backwardAvailable, btnBack, &QToolButton::setEnabled);
    connect(Browser, &QTextBrowser::forwardAvailable, btnForward, &QToolButton::setEnabled);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 0);
    bar->addWidget(btnBack);
    bar->addWidget(btnForward);
    bar->addWidget(btnContents);
    bar->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(bar);
    layout->addWidget(Browser, 1);

    resize(760, 600);
    ShowPage(QUrl(QString::fromLatin1(kHelpContents)));
}

void THelpWindow::ShowPage(const QUrl& Page) {
    Browser->setSource(Page);
}

void ShowHelpContents(QWidget* Parent) {
    ShowHelpPage(Parent, QUrl(QString::fromLatin1(kHelpContents)));
}

void ShowHelpPage(QWidget* Parent, const QUrl& Page) {
    // The QPointer turns null when the closed window is deleted, so the next call without a parent
    // makes a new window instead of using a dangling pointer.
    static QPointer<THelpWindow> withoutParent;
    // The empty name matches a child of this type whatever it is called. A window with a parent is
    // only hidden on close, so it is found here again with its history, and the parent deletes it
    // in the end.
    THelpWindow* window =
        Parent ? Parent->findChild<THelpWindow*>(QString(), Qt::FindDirectChildrenOnly)
               : withoutParent.data();
    if (!window) {
        window = new THelpWindow(Parent);
        if (!Parent) {
            // Nothing else would free it.
            window->setAttribute(Qt::WA_DeleteOnClose);
            withoutParent = window;
        }
    }
    window->ShowPage(Page);
    window->show();
    // For a window that is already visible show() changes nothing, so it has to be raised and
    // activated to come out from behind others.
    window->raise();
    window->activateWindow();
}

} // namespace quillon
