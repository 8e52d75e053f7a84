// The floor window's widgets, laid out on a plain grid. The plain look keeps
// the platform's default font; the lettered look carries the main window's
// texts in its fonts (family, pixel size, weight), nothing else of it.
#include "bench/floor_form.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

namespace vstbench {

namespace {

// Builds a window from fixed tables and loops, with nothing connected to its controls.
// buildFloorMainWindow makes a client widget, has buildFloorWindow fill it, and then puts menus
// and a status bar around it. The look changes only texts and fonts: the number of widgets and the
// positions set here are the same in both looks, so a difference in cost comes from the lettering.
// For the lettered look registerToolFonts should run first, as the fonts are asked for by family
// name.
struct Font {
    const char *family;
    int pixels;
    bool bold;
    bool italic;
};

// Set on the whole window; labels and line edits then get fonts of their own, so it is the buttons
// that inherit this one.
constexpr Font WindowFont{"MS Sans Serif", 11, false, false};
constexpr Font Heading{"Arial", 16, true, true};
constexpr Font Caption{"Arial", 12, false, false};
constexpr Font CaptionBold{"Arial", 12, true, false};
constexpr Font Active{"Arial", 21, false, false};
constexpr Font EditFont{"MS Sans Serif", 12, false, false};

// One row per label, matched by position: row i letters label i. The array has FloorLabels
// entries, so a surplus row does not compile, but a missing one would leave a null text and a zero
// pixel size.
struct LabelText {
    const char *text;
    Font font;
};

// The main window's labels and static texts in its fonts.
const LabelText Lettered[FloorLabels] = {
    {"MobileInformation", Heading},
    {"FlashSerialNumber:", CaptionBold},
    {"MobileSWVersion:", CaptionBold},
    {"LanguageGroup:", CaptionBold},
    {"ProductName:", CaptionBold},
    {"MobileHWId:", CaptionBold},
    {"--", Caption},
    {"--", Caption},
    {"--", Caption},
    {"--", Caption},
    {"--", Caption},
    {"Sensors", Heading},
    {"VBattMiddle", Caption},
    {"VBattMax", Caption},
    {"VBattMin", Caption},
    {"BattTemp", Caption},
    {"EnvTemp", Caption},
    {"VCXOTemp", Caption},
    {"--", CaptionBold},
    {"--", CaptionBold},
    {"--", CaptionBold},
    {"--", CaptionBold},
    {"--", CaptionBold},
    {"--", CaptionBold},
    {"Active", Active},
    {"Eelite BlockId=67 - Measurement values for temp. and volt.", Heading},
    {"0000:", CaptionBold},
    {"0002:", CaptionBold},
    {"0004:", CaptionBold},
    {"0006:", CaptionBold},
    {"0008:", CaptionBold},
    {"000A:", CaptionBold},
    {"000C:", CaptionBold},
    {"000E:", CaptionBold},
    {"0010:", CaptionBold},
    {"0012:", CaptionBold},
    {"SpgY03V", Caption},
    {"SpgX0", Caption},
    {"SpgY04V", Caption},
    {"SpgDelta", Caption},
    {"TBatStg", Caption},
    {"TBatOff", Caption},
    {"TEnvStg", Caption},
    {"TEnvOff", Caption},
    {"TBtecStg", Caption},
    {"TBtecOff", Caption},
    {"Trying to connect to mobile with Boot-Strap-Loader", Heading},
};

// The size is set in pixels, not points, so it does not change with the screen's resolution.
QFont makeFont(const Font &font) {
    QFont result(QString::fromLatin1(font.family));
    result.setPixelSize(font.pixels);
    result.setBold(font.bold);
    result.setItalic(font.italic);
    return result;
}

} // namespace

// Substitutions hold for the whole process. A QFont still reports the family it was asked for, so
// code that compares family names sees "Arial", not the substitute.
void registerToolFonts() {
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
}

// Every widget is created as a child of the window, which deletes it; the local pointers own
// nothing. A second call on the same window would add a second set.
void buildFloorWindow(QWidget &window, FloorLook look) {
    const bool lettered = look == FloorLook::Lettered;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.setFixedSize(553, 505);
    if (lettered)
        window.setFont(makeFont(WindowFont));
    for (int i = 0; i < FloorLabels; ++i) {
        auto *label = new QLabel(&window);
        if (lettered) {
            label->setText(QString::fromLatin1(Lettered[i].text));
            label->setFont(makeFont(Lettered[i].font));
        } else {
            label->setText(QStringLiteral("Label %1").arg(i));
        }
        // Six labels to a row: label 46, the last, is in column 4 of row 7, at x = 16 + 288 = 304
        // and y = 16 + 154 = 170.
        label->move(16 + (i % 6) * 72, 16 + (i / 6) * 22);
    }
    for (int i = 0; i < FloorLineEdits; ++i) {
        auto *edit = new QLineEdit(QStringLiteral("0"), &window);
        // Four edits to a row: edit 9 is in column 1 of row 2, at x = 120 and y = 344.
        edit->setGeometry(16 + (i % 4) * 104, 200 + (i / 4) * 72, 57, 21);
        if (lettered)
            edit->setFont(makeFont(EditFont));
    }
    const char *const buttons[FloorButtons] = {"&Read File", "&Write File", "&Read Phone",
                                               "&Write Phone", "&Exit"};
    for (int i = 0; i < FloorButtons; ++i) {
        auto *button = new QPushButton(&window);
        button->setText(lettered ? QString::fromLatin1(buttons[i])
                                 : QStringLiteral("Button %1").arg(i));
        button->setGeometry(464, 24 + i * 56, 75, 25);
    }
    for (int i = 0; i < FloorProgressBars; ++i) {
        auto *bar = new QProgressBar(&window);
        bar->setGeometry(16, 472, 521, 13);
        bar->setRange(0, 60);
    }
}

void buildFloorMainWindow(QMainWindow &window, FloorLook look) {
    // Created without a parent; setCentralWidget below makes the main window its owner.
    auto *client = new QWidget;
    buildFloorWindow(*client, look);
    window.setCentralWidget(client);
    window.setWindowTitle(QStringLiteral("Floor"));
    const bool lettered = look == FloorLook::Lettered;
    // The number shows only in the plain look. Menus and items share one numbering, which need not
    // follow their order on screen. The ellipsis in some titles takes several bytes, hence
    // fromUtf8 here where the labels use fromLatin1.
    auto text = [lettered](const char *tool, int i) {
        return lettered ? QString::fromUtf8(tool) : QStringLiteral("Item %1").arg(i);
    };
    QMenu *file = window.menuBar()->addMenu(text("&File", 0));
    file->addAction(text("&Read File\u2026", 1));
    file->addAction(text("&Write File\u2026", 2));
    file->addSeparator();
    file->addAction(text("Phone &History\u2026", 15));
    file->addAction(text("&Open Backups Folder", 3));
    file->addSeparator();
    file->addAction(text("E&xit", 4));
    QMenu *phone = window.menuBar()->addMenu(text("&Phone", 5));
    // Adding an existing action to a menu does not make the menu its owner. These two stay
    // children of the client widget, where a search below that widget finds them.
    phone->addAction(new QAction(text("&Read Phone", 6), client));
    phone->addAction(new QAction(text("&Write Phone", 7), client));
    phone->addSeparator();
    phone->addAction(text("P&ort\u2026", 12));
    // The window-wide copy of the identity texts, in no menu.
    client->addAction(new QAction(text("Copy &All", 14), client));
    // Named as the tool's, for the benchmark hook that opens the history.
    window.menuBar()
        ->addMenu(text("&View", 8))
        ->addAction(text("Sensor &History", 9))
        ->setObjectName(QStringLiteral("SensorHistoryAction"));
    QMenu *help = window.menuBar()->addMenu(text("&Help", 10));
    help->addAction(text("&User Guide", 13));
    help->addAction(text("&About", 11));
    // The status bar under the client area, with its two slots.
    auto *status = new QStatusBar;
    // A size grip is a widget of its own and would raise the count of child widgets.
    status->setSizeGripEnabled(false);
    // Stretch 1 gives this label the spare width; the permanent one keeps to the right end.
    status->addWidget(new QLabel(status), 1);
    status->addPermanentWidget(new QLabel(status));
    window.setStatusBar(status);
    // Holds the main window at its size hint, which follows from the client's fixed 553 by 505
    // plus the menu bar and status bar, so it cannot be resized by hand.
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);
}

} // namespace vstbench
