// The main window as built: every control's name, place, size, text and font,
// the tab order, the window itself, and the state it starts in.
#include "block/pucwas.h"
#include "tests/support/fake_zdk.h"
#include "tests/ui/form_controls.h"
#include "ui/form_main.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace vostrel {
namespace {

using vostrel::testing::controlsOf;

// Selects the size rule in the layout test: edits and buttons must match exactly, labels may
// differ slightly with the font, and static texts have a fixed height of 19.
enum class Kind { Label, StaticText, Edit, Button };

// What a control's font is compared with. The family is not stored here but worked out in the test
// from the pixel size and the kind.
struct FontSpec {
    int pixelSize;
    bool bold;
    bool italic;
};
// The one entry with 11 pixels. The family check relies on that number to recognise the window's
// own font, so another entry of 11 would be expected in MS Sans Serif too.
const FontSpec Window{11, false, false};
const FontSpec Heading{16, true, true};
const FontSpec Caption{12, false, false};
const FontSpec CaptionBold{12, true, false};
// Has the same measures as Caption, but the two differ in colour: captions are plain black, while
// values follow the application palette, as the colour test shows.
const FontSpec Value{12, false, false};
const FontSpec ValueBold{12, true, false};
const FontSpec EditFont{12, false, false};
const FontSpec Active{21, false, false};

// A width of 0 means "follows the text".
struct ControlRow {
    const char *name;
    // Looks the control up in a given form at the time of the call, so the table can be built
    // before a window exists.
    std::function<QWidget *(TFormMain &)> member;
    Kind kind;
    int left, top, width, height;
    const char *text;
    FontSpec font;
};

// Each control as a user finds it: the one direct child of the window by that name.
#define MEMBER(m) #m, [](TFormMain & f) -> QWidget * { return controlsOf(f).m; }

// Positions are relative to the window. In the block area each edit stands 40 pixels right of its
// address caption, for example 16 and 56, or 344 and 384. The captions are hexadecimal and two
// apart, so the tenth field, Edit10, has 9 * 2 = 18, shown as 0012. The progress bar has no text
// or row here; its geometry is checked in its own test.
const ControlRow controlRows[] = {
    {MEMBER(MobileInformationLabel), Kind::Label, 16, 24, 139, 18, "MobileInformation", Heading},
    {MEMBER(MobileHWIdLabel), Kind::Label, 16, 48, 111, 15, "FlashSerialNumber:", CaptionBold},
    {MEMBER(MobileHWIdStText), Kind::StaticText, 136, 48, 0, 19, "--", Value},
    {MEMBER(MobileSWVerLabel), Kind::Label, 216, 48, 104, 15, "MobileSWVersion:", CaptionBold},
    {MEMBER(MobileSWVerStText), Kind::StaticText, 328, 48, 0, 19, "--", Value},
    {MEMBER(LanguageGroupLabel), Kind::Label, 16, 72, 93, 15, "LanguageGroup:", CaptionBold},
    {MEMBER(LanguageGroupStText), Kind::StaticText, 136, 72, 0, 19, "--", Value},
    {MEMBER(ProductNameLabel), Kind::Label, 216, 72, 81, 15, "ProductName:", CaptionBold},
    {MEMBER(ProductNameStText), Kind::StaticText, 328, 72, 0, 19, "--", Value},
    {MEMBER(DescriptionLabel), Kind::Label, 16, 96, 70, 15, "MobileHWId:", CaptionBold},
    {MEMBER(DescriptionStText), Kind::StaticText, 136, 96, 0, 19, "--", Value},

    {MEMBER(Sensors), Kind::Label, 16, 120, 64, 18, "Sensors", Heading},
    {MEMBER(Label4), Kind::Label, 16, 144, 64, 15, "VBattMiddle", Caption},
    {MEMBER(Label6), Kind::Label, 96, 144, 49, 15, "VBattMax", Caption},
    {MEMBER(Label8), Kind::Label, 168, 144, 47, 15, "VBattMin", Caption},
    {MEMBER(Label10), Kind::Label, 232, 144, 53, 15, "BattTemp", Caption},
    {MEMBER(Label12), Kind::Label, 304, 144, 52, 15, "EnvTemp", Caption},
    {MEMBER(Label14), Kind::Label, 384, 144, 64, 15, "VCXOTemp", Caption},
    {MEMBER(VBattMiddleStText), Kind::StaticText, 16, 160, 0, 19, "--", ValueBold},
    {MEMBER(VBattMaxStText), Kind::StaticText, 96, 160, 0, 19, "--", ValueBold},
    {MEMBER(VBattMinStText), Kind::StaticText, 168, 160, 0, 19, "--", ValueBold},
    {MEMBER(BattTempStText), Kind::StaticText, 232, 160, 0, 19, "--", ValueBold},
    {MEMBER(EnvTempStText), Kind::StaticText, 304, 160, 0, 19, "--", ValueBold},
    {MEMBER(VCXOTempStText), Kind::StaticText, 384, 160, 0, 19, "--", ValueBold},
    {MEMBER(ActiveLabel), Kind::Label, 472, 152, 58, 24, "Active", Active},

    {MEMBER(Eelite), Kind::Label, 16, 200, 438, 18,
     "Eelite BlockId=67 - Measurement values for temp. and volt.", Heading},
    {MEMBER(Label19), Kind::Label, 16, 256, 31, 15, "0000:", CaptionBold},
    {MEMBER(Label33), Kind::Label, 120, 256, 31, 15, "0002:", CaptionBold},
    {MEMBER(Label35), Kind::Label, 240, 256, 31, 15, "0004:", CaptionBold},
    {MEMBER(Label37), Kind::Label, 344, 256, 31, 15, "0006:", CaptionBold},
    {MEMBER(Label25), Kind::Label, 16, 328, 31, 15, "0008:", CaptionBold},
    {MEMBER(Label23), Kind::Label, 120, 328, 32, 15, "000A:", CaptionBold},
    {MEMBER(Label21), Kind::Label, 240, 328, 32, 15, "000C:", CaptionBold},
    {MEMBER(Label20), Kind::Label, 344, 328, 31, 15, "000E:", CaptionBold},
    {MEMBER(Label24), Kind::Label, 16, 400, 31, 15, "0010:", CaptionBold},
    {MEMBER(Label22), Kind::Label, 120, 400, 31, 15, "0012:", CaptionBold},
    {MEMBER(Label30), Kind::Label, 56, 232, 0, 15, "SpgY03V", Caption},
    {MEMBER(Label2), Kind::Label, 160, 232, 0, 15, "SpgX0", Caption},
    {MEMBER(Label3), Kind::Label, 280, 232, 0, 15, "SpgY04V", Caption},
    {MEMBER(Label5), Kind::Label, 384, 232, 0, 15, "SpgDelta", Caption},
    {MEMBER(Label27), Kind::Label, 56, 304, 0, 15, "TBatStg", Caption},
    {MEMBER(Label7), Kind::Label, 160, 304, 0, 15, "TBatOff", Caption},
    {MEMBER(Label28), Kind::Label, 280, 304, 0, 15, "TEnvStg", Caption},
    {MEMBER(Label9), Kind::Label, 384, 304, 0, 15, "TEnvOff", Caption},
    {MEMBER(Label26), Kind::Label, 56, 376, 0, 15, "TBtecStg", Caption},
    {MEMBER(Label13), Kind::Label, 160, 376, 0, 15, "TBtecOff", Caption},
    {MEMBER(Edit1), Kind::Edit, 56, 256, 57, 21, "0", EditFont},
    {MEMBER(Edit2), Kind::Edit, 160, 256, 57, 21, "0", EditFont},
    {MEMBER(Edit3), Kind::Edit, 280, 256, 57, 21, "0", EditFont},
    {MEMBER(Edit4), Kind::Edit, 384, 256, 57, 21, "0", EditFont},
    {MEMBER(Edit5), Kind::Edit, 56, 328, 57, 21, "0", EditFont},
    {MEMBER(Edit6), Kind::Edit, 160, 328, 57, 21, "0", EditFont},
    {MEMBER(Edit7), Kind::Edit, 280, 328, 57, 21, "0", EditFont},
    {MEMBER(Edit8), Kind::Edit, 384, 328, 57, 21, "0", EditFont},
    {MEMBER(Edit9), Kind::Edit, 56, 400, 57, 21, "0", EditFont},
    {MEMBER(Edit10), Kind::Edit, 160, 400, 57, 21, "0", EditFont},

    {MEMBER(Button5), Kind::Button, 464, 24, 75, 25, "&Read File", Window},
    {MEMBER(WriteFileButton), Kind::Button, 464, 80, 75, 25, "&Write File", Window},
    {MEMBER(ReadButton), Kind::Button, 464, 216, 75, 25, "&Read Phone", Window},
    {MEMBER(WriteButton), Kind::Button, 464, 272, 75, 25, "&Write Phone", Window},
    {MEMBER(ExitButton), Kind::Button, 464, 400, 75, 25, "&Exit", Window},

    {MEMBER(ConnectLabel), Kind::Label, 16, 440, 384, 18,
     "Trying to connect to mobile with Boot-Strap-Loader", Heading},
};

// Tries the widget types in turn, since they share no common text() in QWidget. An unexpected type
// gives a marker that matches no row, so the comparison fails with a readable message.
QString textOf(QWidget *widget) {
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return edit->text();
    if (auto *button = qobject_cast<QPushButton *>(widget))
        return button->text();
    return QStringLiteral("<no text>");
}

// Fixture for the window tests. The form is not built in the constructor, so a test can first
// change the session and then see what construction makes of it.
class FormTest : public ::testing::Test {
  protected:
    // The default of 0 keeps the timer from running, so tests that are not about it see no ticks.
    // TimerTest passes its own delay.
    explicit FormTest(int32_t delay = 0) { session_.SensorsUpdateDelay = delay; }

    // Has to come before ui(), which dereferences form_. A second call would replace the window,
    // and control pointers taken from the first would dangle.
    void build() { form_ = std::make_unique<TFormMain>(station_); }
    // The window's controls, found as a user finds them.
    testing::FormControls ui() const { return controlsOf(*form_); }

    Station station_;

    PhoneSession &session_ = station_.session();
    testing::FakeZdk fake_{session_.Zdk};
    // Declared last and therefore destroyed first, while the station it was built on and the fake
    // library still exist.
    std::unique_ptr<TFormMain> form_;
};

TEST_F(FormTest, EveryControlHasItsNamePlaceTextAndFont) {
    build();
    // Showing a widget polishes it, which settles its font before the texts are measured.
    form_->show();
    for (const ControlRow &row : controlRows) {
        SCOPED_TRACE(row.name);
        QWidget *widget = row.member(*form_);
        // An assertion, because the lines below dereference the pointer. It ends the whole test,
        // so the rows after a missing control are not looked at.
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->objectName(), row.name);
        // Being a direct child is also what makes pos() below comparable with the table, as it is
        // measured from the parent.
        EXPECT_EQ(widget->parentWidget(), form_.get());
        EXPECT_EQ(widget->pos(), QPoint(row.left, row.top));
        EXPECT_EQ(textOf(widget), QString::fromUtf8(row.text));
        const QFont font = widget->font();
        EXPECT_EQ(font.pixelSize(), row.font.pixelSize);
        EXPECT_EQ(font.bold(), row.font.bold);
        EXPECT_EQ(font.italic(), row.font.italic);
        // MS Sans Serif belongs to the 11 pixel window font and to the edits. Edit1 has 12 pixels
        // like Label4, so the kind is needed to tell them apart. family() gives the name asked
        // for, which holds even where the face is not installed and another is drawn.
        EXPECT_EQ(font.family(),
                  row.font.pixelSize == 11 || row.kind == Kind::Edit ? "MS Sans Serif" : "Arial");
        switch (row.kind) {
        case Kind::Edit:
            EXPECT_NE(qobject_cast<QLineEdit *>(widget), nullptr);
            EXPECT_EQ(widget->size(), QSize(row.width, row.height));
            break;
        case Kind::Button:
            EXPECT_NE(qobject_cast<QPushButton *>(widget), nullptr);
            EXPECT_EQ(widget->size(), QSize(row.width, row.height));
            break;
        case Kind::StaticText:
        case Kind::Label: {
            auto *label = qobject_cast<QLabel *>(widget);
            ASSERT_NE(label, nullptr);
            // Labels must not take the focus, or they would turn up in the Tab order.
            EXPECT_EQ(widget->focusPolicy(), Qt::NoFocus);
            // Labels size themselves to their text in whatever face stands in;
            // the widths given are those of the original face.
            const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
            // The tolerance grows with the width, using integer division. A width of 438 allows
            // 438 / 25 + 3 = 20 pixels either way, a width of 31 allows 4. Rows with 0 skip this
            // and rely on the text measure below.
            if (row.width > 0) {
                EXPECT_NEAR(widget->width(), row.width, row.width / 25 + 3) << widget->width();
            }
            // The lower bound keeps the text from being cut off, and the upper one shows that the
            // label hugs its text instead of keeping some fixed width.
            EXPECT_GE(widget->width(), textWidth);
            EXPECT_LE(widget->width(), textWidth + 4);
            if (row.kind == Kind::StaticText) {
                EXPECT_EQ(widget->height(), 19);
            } else {
                EXPECT_NEAR(widget->height(), row.height, 1) << widget->height();
            }
            break;
        }
        }
    }
}

TEST_F(FormTest, WindowIsFixedWithCaptionAndNoMaximiseButton) {
    build();
    EXPECT_EQ(form_->windowTitle(), "Vostrel Sensors Tool v1.1");
    EXPECT_TRUE(form_->isWindow());
    EXPECT_EQ(form_->size(), QSize(553, 505));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(form_->minimumSize(), QSize(553, 505));
    EXPECT_EQ(form_->maximumSize(), QSize(553, 505));
    // Read before show(), as a window manager may place a shown window elsewhere. After show() the
    // size alone is checked again.
    EXPECT_EQ(form_->pos(), QPoint(231, 112));
    const Qt::WindowFlags flags = form_->windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    // The role picks the palette's button colour as background, and the automatic fill is needed
    // for the widget to paint it.
    EXPECT_EQ(form_->backgroundRole(), QPalette::Button);
    EXPECT_TRUE(form_->autoFillBackground());
    EXPECT_EQ(form_->font().pixelSize(), 11);
    form_->show();
    EXPECT_EQ(form_->size(), QSize(553, 505));
}

TEST_F(FormTest, TextColoursFollowTheFonts) {
    build();
    // Taken from the palette instead of being written as black, so the value rows hold under any
    // application colours. The captions are expected to be black whatever the palette says.
    const QColor windowText = QApplication::palette().color(QPalette::WindowText);
    const struct {
        const char *name;
        QWidget *widget;
        QColor colour;
    } cases[] = {
        {"heading", ui().Eelite, Qt::black},
        {"caption", ui().Label4, Qt::black},
        {"caption bold", ui().Label19, Qt::black},
        {"status line", ui().ConnectLabel, Qt::black},
        {"value", ui().ProductNameStText, windowText},
        {"value bold", ui().VCXOTempStText, windowText},
        {"active", ui().ActiveLabel, QColor(0, 255, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The colour the label is drawn in, not merely one it holds.
        EXPECT_EQ(c.widget->palette().color(c.widget->foregroundRole()), c.colour);
    }
    // The status line was black above, so this shows that setStatus changes the colour along with
    // the text.
    form_->clientArea().setStatus("Reading info...", QColor(0, 255, 0));
    EXPECT_EQ(ui().ConnectLabel->palette().color(ui().ConnectLabel->foregroundRole()),
              QColor(0, 255, 0));
}

TEST_F(FormTest, StartsWithEmptyDataAndThePhoneButtonsDisabled) {
    // A pattern that is not zero, set before build(), so that a constructor which cleared or
    // filled the record would be noticed at the end of the test.
    session_.PucWas.fill(0xA5);
    build();
    // Needed for the visibility checks: isVisible() is false for a child as long as its window is
    // hidden.
    form_->show();
    for (QLabel *text : {ui().MobileSWVerStText, ui().ProductNameStText, ui().LanguageGroupStText,
                         ui().MobileHWIdStText, ui().DescriptionStText, ui().VBattMiddleStText,
                         ui().VBattMaxStText, ui().VBattMinStText, ui().BattTempStText,
                         ui().EnvTempStText, ui().VCXOTempStText}) {
        SCOPED_TRACE(text->objectName().toStdString());
        EXPECT_EQ(text->text(), "--");
        EXPECT_TRUE(text->isVisible());
    }
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(ui().field(i)->text(), "0") << i;
    // Visibility and enabling are separate states. The hidden label, status line and progress bar
    // still count as enabled, while the two phone buttons are shown but cannot be used.
    const struct {
        QWidget *widget;
        bool visible;
        bool enabled;
    } controls[] = {
        {ui().ActiveLabel, false, true},        {ui().ConnectLabel, false, true},
        {ui().ConnectProgressBar, false, true}, {ui().Button5, true, true},
        {ui().WriteFileButton, true, true},     {ui().ReadButton, true, false},
        {ui().WriteButton, true, false},        {ui().ExitButton, true, true},
    };
    for (const auto &c : controls) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(c.widget->isVisible(), c.visible);
        EXPECT_EQ(c.widget->isEnabled(), c.enabled);
    }
    // Construction leaves the record alone; the fields show "0" regardless.
    for (uint8_t byte : session_.PucWas)
        EXPECT_EQ(byte, 0xA5);
    session_.PucWas.fill(0);
}

TEST_F(FormTest, ProgressBarStepsAndStartsOverPastItsEnd) {
    build();
    QProgressBar *bar = ui().ConnectProgressBar;
    EXPECT_EQ(bar->geometry(), QRect(16, 472, 521, 13));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 60);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(bar->focusPolicy(), Qt::NoFocus);
    // Steps through the whole range, 1 to 60. The assertion stops at the first wrong value, since
    // the later ones would all be off too.
    for (int step = 1; step <= 60; ++step) {
        form_->clientArea().stepProgress();
        ASSERT_EQ(bar->value(), step);
    }
    // Step 61 goes back to 0, neither staying at 60 nor jumping to 1, and step 62 gives 1. A full
    // round therefore takes 61 steps.
    form_->clientArea().stepProgress();
    EXPECT_EQ(bar->value(), 0);
    form_->clientArea().stepProgress();
    EXPECT_EQ(bar->value(), 1);
}

TEST_F(FormTest, StaticTextsFollowTheirTextAndKeepTheirHeight) {
    build();
    form_->show();
    // The width for the initial "--", to be outgrown by the longer text.
    const int before = ui().DescriptionStText->width();
    form_->clientArea().setStaticText(ui().DescriptionStText,
                                      "257, Kestrel K1 with a long model name");
    EXPECT_GT(ui().DescriptionStText->width(), before);
    EXPECT_GE(
        ui().DescriptionStText->width(),
        ui().DescriptionStText->fontMetrics().horizontalAdvance(ui().DescriptionStText->text()));
    EXPECT_EQ(ui().DescriptionStText->height(), 19);
    // The position is unchanged, so the label grows to the right from its left edge.
    EXPECT_EQ(ui().DescriptionStText->pos(), QPoint(136, 96));
}

TEST_F(FormTest, EditBoxesTakeLongTextWhole) {
    build();
    // Longer than the 32767 characters a QLineEdit accepts by default, so the text would be cut
    // short if the form left that limit in place.
    const QString longText(40000, QLatin1Char('7'));
    ui().Edit3->setText(longText);
    EXPECT_EQ(ui().Edit3->text().size(), longText.size());
    // Compared as a plain condition, so that a failure does not print both strings of 40000
    // characters.
    EXPECT_TRUE(ui().Edit3->text() == longText);
}

// Sends each Tab to whichever widget has the focus at that moment and notes where it lands. The
// starting widget is not listed unless the walk comes back to it.
QStringList tabWalk(int presses) {
    QStringList names;
    for (int i = 0; i < presses; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        names << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                              : QStringLiteral("<none>"));
    }
    return names;
}

TEST_F(FormTest, FocusStartsOnReadFileAndTabSkipsDisabledButtons) {
    build();
    form_->show();
    // A focus widget exists only in an active window, and tabWalk sends its keys to that widget.
    QApplication::setActiveWindow(form_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    ASSERT_EQ(QApplication::focusWidget(), ui().Button5);

    const QStringList fields{"Edit1", "Edit2", "Edit3", "Edit4", "Edit5",
                             "Edit6", "Edit7", "Edit8", "Edit9", "Edit10"};
    const QStringList withoutPhoneButtons =
        QStringList{"WriteFileButton", "ExitButton"} + fields + QStringList{"Button5"};
    // Two buttons, ten fields and the return to Button5 make 13 presses, one full round. The next
    // walk thus starts from the same place.
    EXPECT_EQ(tabWalk(13), withoutPhoneButtons);

    // Enabling the buttons puts them back in the round without rebuilding the window, which
    // lengthens it to 15 presses.
    ui().ReadButton->setEnabled(true);
    ui().WriteButton->setEnabled(true);
    const QStringList withPhoneButtons =
        QStringList{"WriteFileButton", "ReadButton", "WriteButton", "ExitButton"} + fields +
        QStringList{"Button5"};
    EXPECT_EQ(tabWalk(15), withPhoneButtons);
}

// One delay in seconds and the timer state it must lead to. The interval is compared only where
// ticks is true.
struct TimerCase {
    const char *name;
    int32_t delay;
    bool ticks;
    int interval;
};

class TimerTest : public FormTest, public ::testing::WithParamInterface<TimerCase> {
  protected:
    // GetParam() is static, so it can be used here although the parameter base is constructed
    // after FormTest.
    TimerTest() : FormTest(GetParam().delay) {}
};

TEST_P(TimerTest, IntervalIsTheDelayInMillisecondsAndNoneMeansNoTicks) {
    build();
    const TimerCase &c = GetParam();
    // Attached after the form is built, and counts timeouts from then on without changing the
    // timer.
    QSignalSpy ticks(ui().AllTimer, &QTimer::timeout);
    EXPECT_EQ(ui().AllTimer->isActive(), c.ticks);
    if (c.ticks) {
        EXPECT_EQ(ui().AllTimer->interval(), c.interval);
    }
    // A running timer of interval 0 would fire on every pass of the loop.
    for (int pass = 0; pass < 20; ++pass)
        QCoreApplication::processEvents();
    // Only stopped timers are checked for silence. For running ones the active state and interval
    // suffice, as waiting for even the shortest would take a second.
    if (!c.ticks) {
        EXPECT_EQ(ticks.count(), 0);
        EXPECT_TRUE(fake_.calls().empty());
    }
}

// The limits follow from the product in milliseconds, which must fit a 32-bit int of at most
// 2147483647. A delay of 2147483 gives 2147483000 and fits, while 2147484 gives 2147484000, too
// large by 353, and is treated like no delay. Zero and negative delays also leave the timer
// stopped.
INSTANTIATE_TEST_SUITE_P(Delays, TimerTest,
                         ::testing::Values(TimerCase{"default", 5, true, 5000},
                                           TimerCase{"one", 1, true, 1000},
                                           TimerCase{"largest", 2147483, true, 2147483000},
                                           TimerCase{"zero", 0, false, 0},
                                           TimerCase{"negative", -1, false, 0},
                                           TimerCase{"product overflows", 2147484, false, 0}),
                         [](const ::testing::TestParamInfo<TimerCase> &info) {
                             // Test names may not contain spaces, so "product overflows" becomes
                             // "product_overflows".
                             std::string name = info.param.name;
                             for (char &ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

} // namespace
} // namespace vostrel
