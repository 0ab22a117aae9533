#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace quillon {

// The short notice before the home page opens: it closes with the OK result by itself 1500 ms
// after it is shown, or earlier when the user presses OK or Esc.
class TMess : public QDialog {
    Q_OBJECT
  public:
    explicit TMess(QWidget* Parent = nullptr);

    // Esc answers like OK: the notice asks nothing.
    void reject() override;

    QLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr;
    QTimer* Timer1 = nullptr;

  protected:
    void showEvent(QShowEvent* Event) override;

  private:
    void Timer1Timer();
};

} // namespace quillon
