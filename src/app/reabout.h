#pragma once

#include <QDialog>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QFrame;
class QLabel;
class QLocale;
class QPushButton;

namespace quillon {

// The machine's memory as the about box shows it.
struct TMemoryStatus {
    std::int64_t TotalKB = 0;
    int LoadPercent = 0; // the share of memory not available to programs, 0..100
};

// From the text of /proc/meminfo: MemTotal, and MemAvailable or, on kernels without it,
// MemFree + Buffers + Cached. Nothing when the total is missing or zero.
std::optional<TMemoryStatus> ReadMemoryStatus(const std::string& MeminfoText);
// The same from this machine's /proc/meminfo.
std::optional<TMemoryStatus> SystemMemoryStatus();

// "16,314,516 KB": digit grouping of the locale even where it omits it by default (C).
QString FormatKB(std::int64_t KB, const QLocale& Locale);
// "63 %".
QString FormatLoad(int Percent);

// The about box: program, version, home page link and memory figures; OK closes it.
class TAboutBox : public QDialog {
    Q_OBJECT
  public:
    TAboutBox(const QString& HomePage, std::optional<TMemoryStatus> Memory,
              QWidget* Parent = nullptr);
    explicit TAboutBox(const QString& HomePage, QWidget* Parent = nullptr);

    // Where a failure to open the home page is told; by default the Qt message log.
    std::function<void(const QString&)> Log;
    // Opens the home page when its address is clicked: OpenHomePage; replaced in tests.
    std::function<void(const QString&)> OpenPage;

    QLabel* ProgramIcon = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* PhysMem = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* FreeRes = nullptr;
    QPushButton* OKButton = nullptr;

  protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

  private:
    QString FHomePage;
};

// Registers the built-in help pages and icon (":/help/...", ":/icons/..."). A static library's
// resources are dropped by the linker unless someone refers to them; this is that reference.
void LoadBuiltInResources();

// The program's icon, the drawing installed for the desktop entry.
QIcon QuillonIcon();

} // namespace quillon
