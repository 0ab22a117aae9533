/*
 * Reads the machine's memory figures and shows them in an about box beside the program's name,
 * version and home page link. Text in the /proc/meminfo format is split into named counts, reduced
 * to a total and a load percentage, and formatted for the labels; an empty optional takes the same
 * path and leaves the figures blank. A click on the link arrives through an event filter, which
 * hands the address to the replaceable OpenPage callback.
 */
#include "app/reabout.h"

#include "app/UpdateReminder.h"

#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

// Q_INIT_RESOURCE declares a function of its own and has to be expanded outside any namespace, so
// this can't move into quillon.
static void initHelpResource() {
    Q_INIT_RESOURCE(help);
}

namespace quillon {

namespace {

// "Name:   123 kB" lines; the first of a name counts, anything unreadable is left out.
std::map<std::string, std::int64_t, std::less<>> meminfoFields(const std::string& text) {
    std::map<std::string, std::int64_t, std::less<>> fields;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || colon == 0) continue;
        std::string_view rest = std::string_view(line).substr(colon + 1);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        std::int64_t value = 0;
        // from_chars takes no leading blanks, hence the trimming above, and stops at the first
        // non-digit, so "  16314516 kB" gives 16314516. A number too large for 64 bits reports an
        // error and the line is dropped.
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        if (ec != std::errc() || end == rest.data() || value < 0) continue;
        fields.emplace(line.substr(0, colon), value);
    }
    return fields;
}

} // namespace

std::optional<TMemoryStatus> ReadMemoryStatus(const std::string& MeminfoText) {
    const auto fields = meminfoFields(MeminfoText);
    const auto field = [&](std::string_view name) -> std::optional<std::int64_t> {
        // The map's transparent std::less<> lets a string_view be looked up without building a
        // string.
        const auto it = fields.find(name);
        if (it == fields.end()) return std::nullopt;
        return it->second;
    };
    const auto total = field("MemTotal");
    // The total is the divisor below, so zero must end here.
    if (!total || *total <= 0) return std::nullopt;
    // Wide enough that no sum or product of counts read from the text overflows.
    using Wide = __int128;
    Wide available = 0;
    if (const auto estimate = field("MemAvailable")) {
        available = *estimate;
    } else {
        // Kernels before 3.14 have no estimate of their own; free plus caches is the old one.
        const auto free = field("MemFree");
        if (!free) return std::nullopt;
        // Buffers and Cached count as 0 when absent; only MemFree is required on this path.
        available = Wide(*free) + field("Buffers").value_or(0) + field("Cached").value_or(0);
    }
    // An available count above the total would make the load negative; the clamp keeps it within
    // 0..100.
    const Wide usable = std::clamp<Wide>(available, 0, *total);
    // The usable share is rounded down, so the load rounds up: 6000 of 16000 usable gives 600000 /
    // 16000 = 37, and 63 in use.
    const Wide inUse = 100 - usable * 100 / *total;
    return TMemoryStatus{*total, static_cast<int>(inUse)};
}

std::optional<TMemoryStatus> SystemMemoryStatus() {
    std::ifstream file("/proc/meminfo");
    if (!file) return std::nullopt;
    std::ostringstream text;
    // If nothing can be read the text stays empty, MemTotal is not found and the result is
    // nullopt.
    text << file.rdbuf();
    return ReadMemoryStatus(text.str());
}

QString FormatKB(std::int64_t KB, const QLocale& Locale) {
    QLocale grouping = Locale;
    // Only the omit flag is cleared, on a copy; the caller's other number options stay in force.
    grouping.setNumberOptions(Locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return grouping.toString(static_cast<qlonglong>(KB)) + QStringLiteral(" KB");
}

QString FormatLoad(int Percent) {
    return QStringLiteral("%1 %").arg(Percent);
}

void LoadBuiltInResources() {
    // The static's initializer runs on the first call only, so repeated calls register nothing
    // again.
    static const bool loaded = (initHelpResource(), true);
    (void)loaded;
}

QIcon QuillonIcon() {
    // The icon's path resolves only once the resources are registered, so this comes first.
    LoadBuiltInResources();
    return QIcon(QStringLiteral(":/icons/quillon.svg"));
}

TAboutBox::TAboutBox(const QString& HomePage, QWidget* Parent)
    : TAboutBox(HomePage, SystemMemoryStatus(), Parent) {}

TAboutBox::TAboutBox(const QString& HomePage, std::optional<TMemoryStatus> Memory, QWidget* Parent)
    : QDialog(Parent), FHomePage(HomePage) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About program"));
    Log = [](const QString& line) { qInfo().noquote() << line; };
    // Log is read when the link is clicked, not here, so a Log set after construction is the one
    // used.
    OpenPage = [this](const QString& url) { OpenHomePageOrHelp(url, parentWidget(), Log); };

    ProgramIcon = new QLabel(this);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setFixedSize(64, 64);
    ProgramIcon->setPixmap(QuillonIcon().pixmap(64, 64));

    Label1 = new QLabel(QStringLiteral("Quillon"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont title = Label1->font();
    title.setBold(true);
    // A font sized in pixels has no point size to scale; it only turns bold.
    if (title.pointSizeF() > 0) title.setPointSizeF(title.pointSizeF() * 1.4);
    Label1->setFont(title);
    Label5 = new QLabel(QStringLiteral("Version : 3.2.0"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label6 = new QLabel(
        FHomePage.isEmpty() ? QStringLiteral("How to get a newer Quillon") : FHomePage, this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label6->setTextFormat(Qt::PlainText);
    Label6->setCursor(Qt::PointingHandCursor);
    Label6->setStyleSheet(QStringLiteral("color: blue"));
    // QLabel has no clicked signal; the filter lets eventFilter see the label's mouse events.
    Label6->installEventFilter(this);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);

    Label3 = new QLabel(QStringLiteral("Physical Memory Available to the system:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    PhysMem = new QLabel(Memory ? FormatKB(Memory->TotalKB, QLocale()) : QString(), this);
    PhysMem->setObjectName(QStringLiteral("PhysMem"));
    Label4 = new QLabel(QStringLiteral("Memory in Use:"), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    FreeRes = new QLabel(Memory ? FormatLoad(Memory->LoadPercent) : QString(), this);
    FreeRes->setObjectName(QStringLiteral("FreeRes"));

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    names->addWidget(Label1);
    names->addWidget(Label5);
    names->addWidget(Label6);
    names->addStretch();
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(ProgramIcon, 0, Qt::AlignTop);
    top->addLayout(names, 1);

    // The captions give way (wrap) to the figures, which must stay whole.
    Label3->setWordWrap(true);
    Label4->setWordWrap(true);
    auto* figures = new QGridLayout;
    figures->setColumnStretch(0, 1);
    figures->addWidget(Label3, 0, 0);
    figures->addWidget(PhysMem, 0, 1, Qt::AlignRight | Qt::AlignTop);
    figures->addWidget(Label4, 1, 0);
    figures->addWidget(FreeRes, 1, 1, Qt::AlignRight | Qt::AlignTop);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addLayout(top);
    layout->addWidget(Bevel1);
    layout->addLayout(figures);
    layout->addStretch();
    layout->addLayout(buttons);

    setFixedSize(357, 243);
}

bool TAboutBox::eventFilter(QObject* Watched, QEvent* Event) {
    // The type is tested before the cast, as only a mouse event may be read as a QMouseEvent.
    if (Watched == Label6 && Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        // Calling an empty std::function throws, so a cleared callback is skipped.
        if (OpenPage) OpenPage(FHomePage);
        // The bundled page opens in the help window, which this modal box would hold back.
        if (FHomePage.isEmpty()) reject();
        return true;
    }
    return QDialog::eventFilter(Watched, Event);
}

} // namespace quillon
