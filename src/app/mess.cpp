/*
 * Shows a fixed-size notice that ends as accepted, whether by button, Esc or timeout. The
 * constructor lays out the label and button and leaves the timer idle; showing the dialog starts
 * it, and its timeout, the button and reject() all lead to accept().
 */
#include "app/mess.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quillon {

TMess::TMess(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("Mess"));
    setWindowTitle(QStringLiteral("Update"));

    Label1 =
        new QLabel(QStringLiteral("The program will check the new version availability."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    QFont larger = Label1->font();
    // A font sized in pixels reports a point size of -1, so the quarter is added to whichever unit
    // is set: 16 px becomes 20.
    if (larger.pointSizeF() > 0)
        larger.setPointSizeF(larger.pointSizeF() * 1.25);
    else
        larger.setPixelSize(larger.pixelSize() * 5 / 4);
    Label1->setFont(larger);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1, 1);
    layout->addLayout(buttons);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(1500);
    connect(Timer1, &QTimer::timeout, this, &TMess::Timer1Timer);

    setFixedSize(357, 93);
}

void TMess::reject() {
    accept();
}

void TMess::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    // Counted from the showing, so a slow start does not eat the time to read it.
    Timer1->start();
}

void TMess::Timer1Timer() {
    Timer1->stop();
    // OK or Esc may have hidden the box while the timer still ran; without this test accept()
    // would run a second time.
    if (isVisible()) accept();
}

} // namespace quillon
