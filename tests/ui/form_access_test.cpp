// The window for a keyboard, a screen reader, a dark theme and a small screen:
// which handler each key reaches, fields marked with what they will give and
// the question before such a Write Phone, accessible names, text contrast, and
// where the window opens.
#include "block/field_notes.h"
#include "tests/support/fake_zdk.h"
#include "tests/support/process_events.h"
#include "tests/support/readable_fake_phone.h"
#include "tests/support/scoped_env.h"
#include "tests/ui/dark_palette.h"
#include "tests/ui/fake_user_dialogs.h"
#include "tests/ui/form_controls.h"
#include "tests/ui/test_keys.h"
#include "ui/form_main.h"
#include "ui/text_colour.h"
#include "ui/window_icon.h"
#include "ui/window_place.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace vostrel {
namespace {

using vostrel::testing::controlsOf;

using Calls = std::vector<std::string>;

class FormAccess : public ::testing::Test {
  protected:
    FormAccess() {
        session.SensorsUpdateDelay = 0;
        vsttest::writablePhone(station, fake, data);
    }

    void build() {
        form = std::make_unique<TFormMain>(station, nullptr,
                                           std::make_unique<testing::FakeUserDialogs>(log));
    }
    // The window's controls, found as a user finds them.
    testing::FormControls ui() const { return controlsOf(*form); }
    // A phone connected as the window connects one: a new connection whose
    // block is read at once (the calls it makes are not the test's).
    void connectPhone(bool connected) {
        ui().ReadButton->setEnabled(connected);
        ui().WriteButton->setEnabled(connected);
        if (!connected)
            return;
        session.Connection.fetch_add(1);
        form->ReadPhone();
        fake.clearCalls();
    }
    void showActive() {
        form->show();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    vsttest::ScratchDir data{"vst-ui"};
    Station station;

    PhoneSession &session = station.session();
    testing::FakeZdk fake{session.Zdk};
    testing::DialogLog log; // file dialogs are cancelled, questions answered No
    std::unique_ptr<TFormMain> form;
};

using testing::AltE;
using testing::AltR;
using testing::AltW;
using testing::CtrlShiftR;
using testing::CtrlShiftW;
using testing::Key;
using testing::KeypadEnter;
using testing::Return;

struct KeyRow {
    const char *name;
    bool phone;
    std::function<QWidget *(TFormMain &)> focus; // where the keys start; none: as built
    std::vector<Key> keys;
    QStringList dialogs;
    Calls calls;
};

const QString ReadTitle = QStringLiteral("Block File To Read");
const QString WriteTitle = QStringLiteral("Block File To Write");
const Calls ReadCalls{"WGiveEeliteBlockVersionAndSize", "WReadEeliteBlock"};
const Calls WriteCalls{"WGiveEeliteBlockVersionAndSize", "WDeleteEeliteDataBlock"};

const KeyRow keyRows[] = {
    {"Alt+R with a phone", true, nullptr, {AltR}, {ReadTitle}, {}},
    {"Alt+R without a phone", false, nullptr, {AltR}, {ReadTitle}, {}},
    {"Alt+W with a phone", true, nullptr, {AltW}, {WriteTitle}, {}},
    {"Alt+W twice with a phone", true, nullptr, {AltW, AltW}, {WriteTitle, WriteTitle}, {}},
    {"Alt+R twice from Read Phone",
     true,
     [](TFormMain &f) { return controlsOf(f).ReadButton; },
     {AltR, AltR},
     {ReadTitle, ReadTitle},
     {}},
    {"Alt+E with a phone", true, nullptr, {AltE}, {}, {"WMobileOff"}},
    {"Enter on Write File",
     true,
     [](TFormMain &f) { return controlsOf(f).WriteFileButton; },
     {Return},
     {WriteTitle},
     {}},
    {"keypad Enter on Read File",
     false,
     [](TFormMain &f) { return controlsOf(f).Button5; },
     {KeypadEnter},
     {ReadTitle},
     {}},
    {"Enter on Read Phone",
     true,
     [](TFormMain &f) { return controlsOf(f).ReadButton; },
     {Return},
     {},
     ReadCalls},
    {"Enter on Exit",
     false,
     [](TFormMain &f) { return controlsOf(f).ExitButton; },
     {Return},
     {},
     {"WMobileOff"}},
    {"Ctrl+Shift+R with a phone", true, nullptr, {CtrlShiftR}, {}, ReadCalls},
    {"Ctrl+Shift+W with a phone", true, nullptr, {CtrlShiftW}, {}, WriteCalls},
    {"Ctrl+Shift+R without a phone", false, nullptr, {CtrlShiftR}, {}, {}},
    {"Ctrl+Shift+W without a phone", false, nullptr, {CtrlShiftW}, {}, {}},
};

// Each key combination reaches one handler, the same with and without a
// phone; a shared letter never puts the focus on a phone button.
TEST_F(FormAccess, EachKeyReachesItsHandler) {
    for (const KeyRow &row : keyRows) {
        SCOPED_TRACE(row.name);
        log = {};
        fake.clearCalls();
        build();
        connectPhone(row.phone);
        showActive();
        if (row.focus)
            row.focus(*form)->setFocus(Qt::TabFocusReason);
        // A mnemonic holds its button down and clicks from the event loop a
        // little later; until it has, a second press of it is dropped.
        const auto clicksDelivered = [this] {
            return vsttest::processEventsUntil([this] {
                for (QPushButton *button : {ui().Button5, ui().WriteFileButton, ui().ReadButton,
                                            ui().WriteButton, ui().ExitButton})
                    if (button->isDown())
                        return false;
                return true;
            });
        };
        for (const Key &key : row.keys) {
            QTest::keyClick(QApplication::focusWidget(), key.key, key.modifiers);
            EXPECT_NE(QApplication::focusWidget(), ui().WriteButton);
            if (!row.focus || row.focus(*form) != ui().ReadButton) {
                EXPECT_NE(QApplication::focusWidget(), ui().ReadButton);
            }
            ASSERT_TRUE(clicksDelivered());
        }
        EXPECT_EQ(log.dialogTitles(), row.dialogs);
        EXPECT_EQ(fake.calls(), row.calls);
        form.reset();
    }
}

// Each marked field says what it will give; a change in one field updates
// the notes of those after it, and a plain text takes the mark away.
TEST_F(FormAccess, FieldsAreMarkedWithWhatTheyWillGive) {
    build();
    const QColor base = form->palette().color(QPalette::Base);
    const QColor mark = form->palette().color(QPalette::Highlight);
    const QColor warning(ClientArea::FieldWarningColour);
    const QStringList texts{"99", "abc", "70000", "", " 99xyz", "-5", "+12", "65536", " 7 ", "x"};
    for (int i = 0; i < PucWasWordCount; ++i)
        ui().field(i)->setText(texts[i]);
    const QStringList notes{"",
                            "no number: keeps the word of the field before, 99",
                            "70000 is stored as 4464",
                            "no number: keeps the word of the field before, 4464",
                            "only the number at the start counts: stored as 99",
                            "",
                            "",
                            "65536 is stored as 0",
                            "",
                            "no number: keeps the word of the field before, 7"};
    for (int i = 0; i < PucWasWordCount; ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        QLineEdit *edit = ui().field(i);
        EXPECT_EQ(edit->toolTip(), notes[i]);
        EXPECT_EQ(edit->accessibleDescription(), notes[i]);
        // A warning, not a selection: the theme's own field colours, a frame
        // in the warning colour and the warning icon with the note.
        EXPECT_EQ(edit->palette().color(QPalette::Base), base);
        EXPECT_NE(edit->palette().color(QPalette::Base), mark);
        EXPECT_EQ(edit->styleSheet().contains(warning.name()), !notes[i].isEmpty());
        const QList<QAction *> icons = edit->findChildren<QAction *>("FieldWarning");
        ASSERT_EQ(icons.size(), notes[i].isEmpty() ? 0 : 1);
        if (!icons.isEmpty()) {
            EXPECT_FALSE(icons[0]->icon().isNull());
            EXPECT_EQ(icons[0]->toolTip(), notes[i]);
        }
        EXPECT_EQ(edit->text(), texts[i]) << "the text stays as typed";
    }
    ui().field(0)->setText("42");
    EXPECT_EQ(ui().field(1)->toolTip(), "no number: keeps the word of the field before, 42");
    EXPECT_EQ(ui().field(1)->findChildren<QAction *>("FieldWarning").size(), 1)
        << "one icon, however often the field is marked again";
    ui().field(2)->setText("12");
    EXPECT_EQ(ui().field(2)->toolTip(), "");
    EXPECT_EQ(ui().field(2)->palette().color(QPalette::Base), base);
    EXPECT_EQ(ui().field(2)->styleSheet(), QString());
    EXPECT_TRUE(ui().field(2)->findChildren<QAction *>("FieldWarning").isEmpty());
    // The frame stands out on a light and on a dark window.
    for (const QColor &window : {QColor(0xef, 0xef, 0xef), QColor(50, 50, 50)})
        EXPECT_GE(contrastRatio(warning, window), 3.0) << window.name().toStdString();
}

// A Write Phone with a marked field asks first; No writes nothing and logs
// nothing, Yes writes. Clean fields and Write File ask nothing.
TEST_F(FormAccess, AMarkedFieldIsAskedAboutBeforeWritePhone) {
    std::string logged;
    session.LogLine = [&logged](const char *line) { logged += line; };
    build();
    connectPhone(true);
    form->WritePhoneBtn();
    EXPECT_TRUE(log.questions.isEmpty()) << "clean fields ask nothing";
    EXPECT_EQ(fake.calls(), WriteCalls);

    fake.clearCalls();
    logged.clear();
    ui().Edit3->setText("70000");
    ui().Edit9->setText("");
    form->WritePhoneBtn();
    ASSERT_EQ(log.questions.size(), 1);
    EXPECT_EQ(log.questions[0], "SpgY04V (word 0004): \"70000\" gives 4464\n"
                                "TBtecStg (word 0010): \"\" gives 0\n\n"
                                "Write these values to the phone?");
    EXPECT_TRUE(fake.calls().empty()) << "No touches nothing on the phone";
    EXPECT_EQ(logged, "");
    EXPECT_EQ(ui().Edit3->text(), "70000");

    log.confirmAnswer = true;
    form->WritePhoneBtn();
    EXPECT_EQ(fake.calls(), WriteCalls);

    fake.clearCalls();
    log.questions.clear();
    form->WriteFileBtn();
    EXPECT_TRUE(log.questions.isEmpty());
    EXPECT_EQ(log.dialogTitles(), QStringList{WriteTitle});
}

QString nameOf(QWidget *widget) {
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QStringLiteral("<none>");
}

// Every field, reading and identity value has a name a screen reader can say;
// each field is labelled by its caption.
TEST_F(FormAccess, ControlsHaveNamesForAssistiveTechnology) {
    build();
    const char *fieldNames[] = {"SpgY03V, word 0000",  "SpgX0, word 0002",   "SpgY04V, word 0004",
                                "SpgDelta, word 0006", "TBatStg, word 0008", "TBatOff, word 000A",
                                "TEnvStg, word 000C",  "TEnvOff, word 000E", "TBtecStg, word 0010",
                                "TBtecOff, word 0012"};
    QLabel *captions[] = {ui().Label30, ui().Label2,  ui().Label3, ui().Label5,  ui().Label27,
                          ui().Label7,  ui().Label28, ui().Label9, ui().Label26, ui().Label13};
    for (int i = 0; i < PucWasWordCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nameOf(ui().field(i)), fieldNames[i]);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(ui().field(i));
        ASSERT_NE(face, nullptr);
        bool labelled = false;
        for (const auto &[other, relation] : face->relations(QAccessible::Label))
            labelled = labelled || other->object() == captions[i];
        EXPECT_TRUE(labelled) << "labelled by its caption";
    }

    // A tick with a phone: the readings are named with their captions.
    fake.WPingMobile = [](int32_t) { return 1; };
    fake.WGetSensorData = [](int32_t, SensorData *data) {
        *data = {3.9, 4.1, 3.7, 25.5, 21.25, 30.0};
        return 1;
    };
    session.MobileConnected.store(1);
    form->PollTimerTick();
    const std::pair<QLabel *, const char *> readings[] = {
        {ui().VBattMiddleStText, "VBattMiddle 3.90 V"}, {ui().VBattMaxStText, "VBattMax 4.10 V"},
        {ui().VBattMinStText, "VBattMin 3.70 V"},       {ui().BattTempStText, "BattTemp 25.50 °C"},
        {ui().EnvTempStText, "EnvTemp 21.25 °C"},       {ui().VCXOTempStText, "VCXOTemp 30.00 °C"}};
    for (const auto &[label, name] : readings)
        EXPECT_EQ(nameOf(label), QString::fromUtf8(name));

    const std::pair<QLabel *, const char *> identity[] = {
        {ui().MobileHWIdStText, "FlashSerialNumber: 0x12ab34"},
        {ui().MobileSWVerStText, "MobileSWVersion: 2a"},
        {ui().LanguageGroupStText, "LanguageGroup: Nordic"},
        {ui().ProductNameStText, "ProductName: Talpa T120"},
        {ui().DescriptionStText, "MobileHWId: 4098, Talpa T120"}};
    for (const auto &[label, name] : identity) {
        const QString text = QString::fromUtf8(name);
        form->clientArea().setStaticText(label, text.mid(text.indexOf(QLatin1Char(' ')) + 1));
        EXPECT_EQ(nameOf(label), text);
    }
    EXPECT_EQ(nameOf(ui().ConnectProgressBar), "Connection attempt");
    EXPECT_EQ(nameOf(ui().Button5), "Read File");
    EXPECT_EQ(nameOf(ui().WriteButton), "Write Phone");
}

// A screen reader hears the keys that press each button: the phone buttons'
// own Ctrl+Shift keys, never the Alt+R and Alt+W of the file buttons their
// captions' letters would give; pressing through it presses the button.
// Each button, "Active" and each reading says what it is in its tooltip,
// with its keys.
TEST_F(FormAccess, ButtonsTellTheirRealKeysAndEachHasATooltip) {
    build();
    const struct {
        QPushButton *button;
        const char *keys;
    } buttons[] = {{ui().Button5, "Alt+R"},
                   {ui().WriteFileButton, "Alt+W"},
                   {ui().ReadButton, "Ctrl+Shift+R"},
                   {ui().WriteButton, "Ctrl+Shift+W"},
                   {ui().ExitButton, "Alt+E"}};
    for (const auto &row : buttons) {
        SCOPED_TRACE(row.button->objectName().toStdString());
        const QString keys =
            QKeySequence(QString::fromLatin1(row.keys)).toString(QKeySequence::NativeText);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(row.button);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Button);
        EXPECT_EQ(face->text(QAccessible::Accelerator), keys);
        EXPECT_FALSE(face->text(QAccessible::Name).contains(QLatin1Char('&')));
        EXPECT_TRUE(row.button->toolTip().contains(keys)) << row.button->toolTip().toStdString();
        EXPECT_GT(row.button->toolTip().size(), keys.size() + 10) << "says what the button does";
    }
    for (QPushButton *phoneButton : {ui().ReadButton, ui().WriteButton}) {
        SCOPED_TRACE(phoneButton->objectName().toStdString());
        phoneButton->setEnabled(true);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(phoneButton);
        QAccessibleActionInterface *actions = face->actionInterface();
        ASSERT_NE(actions, nullptr);
        const QString press = QAccessibleActionInterface::pressAction();
        ASSERT_TRUE(actions->actionNames().contains(press));
        EXPECT_EQ(actions->keyBindingsForAction(press),
                  QStringList{face->text(QAccessible::Accelerator)});
        int clicks = 0;
        const QMetaObject::Connection counted =
            QObject::connect(phoneButton, &QPushButton::clicked, [&clicks] { ++clicks; });
        actions->doAction(press);
        EXPECT_TRUE(vsttest::processEventsUntil([&clicks] { return clicks == 1; }));
        QObject::disconnect(counted);
        phoneButton->setEnabled(false);
        EXPECT_FALSE(actions->actionNames().contains(press)) << "a disabled button offers none";
    }
    EXPECT_FALSE(ui().ActiveLabel->toolTip().isEmpty());
    for (QLabel *reading : {ui().VBattMiddleStText, ui().VBattMaxStText, ui().VBattMinStText,
                            ui().BattTempStText, ui().EnvTempStText, ui().VCXOTempStText}) {
        const QString caption = reading->objectName().chopped(6); // "...StText"
        EXPECT_TRUE(reading->toolTip().startsWith(caption)) << reading->toolTip().toStdString();
    }
}

// An identity text is copied from its context menu, alone or with every
// identity line; Ctrl+Shift+C copies them all from the keyboard. The texts
// stay out of the tab order.
TEST_F(FormAccess, IdentityTextsAreCopiedFromTheirMenuOrWithAKey) {
    build();
    const std::pair<QLabel *, const char *> identity[] = {
        {ui().MobileHWIdStText, "0x12ab34"},
        {ui().MobileSWVerStText, "2a"},
        {ui().LanguageGroupStText, "Nordic"},
        {ui().ProductNameStText, "Talpa T120"},
        {ui().DescriptionStText, "4098, Talpa T120"}};
    for (const auto &[label, text] : identity)
        form->clientArea().setStaticText(label, QString::fromUtf8(text));
    const QString all = form->clientArea().identityLines();
    EXPECT_EQ(all, "FlashSerialNumber: 0x12ab34\nMobileSWVersion: 2a\nLanguageGroup: "
                   "Nordic\nProductName: Talpa T120\nMobileHWId: 4098, Talpa T120\n");
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (const auto &[label, text] : identity) {
        SCOPED_TRACE(text);
        EXPECT_EQ(label->contextMenuPolicy(), Qt::CustomContextMenu);
        EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
        const std::unique_ptr<QMenu> menu(form->clientArea().copyMenuFor(label));
        ASSERT_EQ(menu->actions().size(), 2);
        clipboard->clear();
        menu->actions()[0]->trigger();
        EXPECT_EQ(clipboard->text(), QString::fromUtf8(text));
        menu->actions()[1]->trigger();
        EXPECT_EQ(clipboard->text(), all);
    }
    clipboard->clear();
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C,
                    Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(clipboard->text(), all);
}

// The strongest contrast any pixel of the widget's area has against the
// window's background: the text's own colour at its fully covered pixels.
double textContrast(const QImage &image, const QWidget *widget, const QColor &background) {
    double best = 1.0;
    const QRect area = widget->geometry() & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrastRatio(image.pixelColor(x, y), background));
    return best;
}

// Black texts read on a dark theme: drawn in the theme's window text there,
// black on the light default; the link's lime stays.
TEST_F(FormAccess, TextsReadOnALightAndOnADarkBackground) {
    build();
    form->clientArea().setStatus("Trying to connect to mobile with Boot-Strap-Loader", Qt::black);
    ui().ConnectLabel->show();
    ui().ActiveLabel->show();
    QWidget *const black[] = {ui().MobileInformationLabel, ui().Sensors, ui().Eelite,
                              ui().ConnectLabel,           ui().Label4,  ui().Label19};
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        if (dark)
            form->setPalette(testing::darkPalette());
        const QColor background = form->palette().color(QPalette::Button);
        const QImage image = form->grab().toImage();
        for (QWidget *text : black) {
            SCOPED_TRACE(text->objectName().toStdString());
            const QColor drawn = text->palette().color(text->foregroundRole());
            EXPECT_EQ(drawn, dark ? QColor(238, 238, 238) : QColor(Qt::black));
            EXPECT_GE(textContrast(image, text, background), 4.5);
        }
        EXPECT_EQ(ui().ActiveLabel->palette().color(QPalette::WindowText), QColor(0, 255, 0));
        EXPECT_GE(textContrast(image, ui().ActiveLabel, background), dark ? 4.5 : 1.0);
    }
    // The status line set again on the dark theme follows it too.
    form->clientArea().setStatus("Trying to connect to mobile with Boot-Strap-Loader", Qt::black);
    EXPECT_EQ(ui().ConnectLabel->palette().color(QPalette::WindowText), QColor(238, 238, 238));
    form->clientArea().setStatus("Reading info...", QColor(0, 255, 0));
    EXPECT_EQ(ui().ConnectLabel->palette().color(QPalette::WindowText), QColor(0, 255, 0));
}

// The window has the icon the desktop entry uses, in every size shipped.
TEST_F(FormAccess, TheWindowHasItsIcon) {
    build();
    const QIcon icon = form->windowIcon();
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 32, 48, 64, 128, 256})
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
}

// Each size of the icon is read from its file when first asked for, and
// only then; asked sizes between files come from the next larger file.
TEST(WindowIcon, ReadsEachSizeOnlyWhenAskedFor) {
    const QString pattern = QStringLiteral(":/icons/hicolor/%1x%1/apps/vostreltool.png");
    ResourceIconEngine engine(pattern, {256, 16, 32});
    EXPECT_EQ(engine.availableSizes(QIcon::Normal, QIcon::Off),
              (QList<QSize>{{16, 16}, {32, 32}, {256, 256}}));
    EXPECT_EQ(engine.filesRead(), 0);
    const struct {
        const char *name;
        QSize asked;
        QSize given;
        int filesRead;
    } rows[] = {
        {"a file's own size", {32, 32}, {32, 32}, 1},
        {"between two files: from the larger", {20, 20}, {20, 20}, 1},
        {"below the smallest", {8, 8}, {8, 8}, 2},
        {"above the largest: never larger", {512, 512}, {256, 256}, 3},
        {"not square", {64, 32}, {32, 32}, 3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QPixmap shown = engine.pixmap(row.asked, QIcon::Normal, QIcon::Off);
        EXPECT_EQ(shown.size(), row.given);
        EXPECT_EQ(engine.actualSize(row.asked, QIcon::Normal, QIcon::Off), row.given);
        EXPECT_EQ(engine.filesRead(), row.filesRead);
    }
    EXPECT_EQ(engine.pixmap({32, 32}, QIcon::Normal, QIcon::Off).toImage(),
              QImage(pattern.arg(32))
                  .convertToFormat(
                      engine.pixmap({32, 32}, QIcon::Normal, QIcon::Off).toImage().format()));
    const QPixmap disabled = engine.pixmap({32, 32}, QIcon::Disabled, QIcon::Off);
    EXPECT_EQ(disabled.size(), QSize(32, 32));
    EXPECT_NE(disabled.toImage(), engine.pixmap({32, 32}, QIcon::Normal, QIcon::Off).toImage());

    // A file that is not there gives no picture, and no failure.
    ResourceIconEngine missing(QStringLiteral(":/no/such/%1.png"), {16});
    EXPECT_TRUE(missing.pixmap({16, 16}, QIcon::Normal, QIcon::Off).isNull());
    ResourceIconEngine none(pattern, {});
    EXPECT_TRUE(none.pixmap({16, 16}, QIcon::Normal, QIcon::Off).isNull());
    EXPECT_TRUE(toolIcon().availableSizes().contains(QSize(48, 48)));
}

TEST(TextColour, BlackGivesWayOnlyOnADarkBackground) {
    const QColor light(240, 240, 240), dark(50, 50, 50), text(238, 238, 238);
    EXPECT_EQ(readableTextColour(Qt::black, light, text), QColor(Qt::black));
    EXPECT_EQ(readableTextColour(Qt::black, dark, text), text);
    EXPECT_EQ(readableTextColour(QColor(0, 255, 0), dark, text), QColor(0, 255, 0));
    EXPECT_EQ(readableTextColour(QColor(0, 255, 0), light, text), QColor(0, 255, 0));
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(1, 1, 1), QColor(50, 50, 50)), 1.6, 0.05);
}

struct PlaceRow {
    const char *name;
    QRect frame;
    QRect available;
    QPoint place;
};

const PlaceRow placeRows[] = {
    {"fits: its own place", {231, 112, 553, 505}, {0, 0, 1280, 1024}, {231, 112}},
    {"800 x 600: moved up", {231, 112, 553, 505}, {0, 0, 800, 600}, {231, 95}},
    {"a panel on top", {231, 10, 553, 505}, {0, 32, 1280, 992}, {231, 32}},
    {"narrow: moved left", {231, 112, 553, 505}, {0, 0, 700, 800}, {147, 112}},
    {"larger than the screen", {231, 112, 1106, 1010}, {0, 0, 640, 512}, {0, 0}},
    {"a second screen", {231, 112, 553, 505}, {1280, 0, 800, 600}, {1280, 95}},
    {"no screen known", {231, 112, 553, 505}, {}, {231, 112}},
};

TEST(WindowPlace, TheLeastMoveOntoTheScreen) {
    for (const PlaceRow &row : placeRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(placeInside(row.frame, row.available), row.place);
    }
}

// The kept place is used only where the whole frame lies on one screen's
// available area; the usual place otherwise.
TEST(WindowPlace, AKeptPlaceOnlyWhereTheWholeFrameFits) {
    const QPoint usual(231, 112);
    const QSize frame(553, 530);
    const QList<QRect> twoScreens{{0, 0, 1280, 1024}, {1280, 0, 800, 600}};
    const struct {
        const char *name;
        std::optional<QPoint> kept;
        QPoint place;
    } rows[] = {
        {"none kept", std::nullopt, usual},
        {"on the first screen", QPoint(40, 60), QPoint(40, 60)},
        {"at the first screen's corner", QPoint(727, 494), QPoint(727, 494)},
        {"one pixel past its bottom", QPoint(727, 495), usual},
        {"on the second screen", QPoint(1300, 10), QPoint(1300, 10)},
        {"across both screens", QPoint(1000, 10), usual},
        {"too low for the second", QPoint(1300, 100), usual},
        {"above every screen", QPoint(40, -20), usual},
        {"where a screen was unplugged", QPoint(3000, 10), usual},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(placeToOpenAt(row.kept, frame, twoScreens, usual), row.place);
    }
    EXPECT_EQ(placeToOpenAt(QPoint(40, 60), frame, {}, usual), usual) << "no screen known";
}

// The place written and read back; a file that is missing, malformed or
// holds no place gives none; a folder that cannot be made says why.
TEST(WindowPlace, TheKeptPlaceIsReadBackAndABadFileGivesNone) {
    const QString folder = QDir::tempPath() + QStringLiteral("/vst-place-") +
                           QString::number(QCoreApplication::applicationPid());
    QDir(folder).removeRecursively();
    const QString file = folder + QStringLiteral("/vostreltool/window.ini");
    EXPECT_EQ(readKeptPlace(file), std::nullopt) << "no file yet";
    QString why;
    ASSERT_TRUE(keepPlace(file, QPoint(-5, 70), why)) << why.toStdString();
    EXPECT_EQ(readKeptPlace(file), QPoint(-5, 70));
    ASSERT_TRUE(keepPlace(file, QPoint(300, 40), why)) << why.toStdString();
    EXPECT_EQ(readKeptPlace(file), QPoint(300, 40)) << "a second run's place replaces the first";

    const struct {
        const char *name;
        const char *text;
    } bad[] = {
        {"empty", ""},
        {"another key", "[Window]\nSize=3, 4\n"},
        {"one number", "[Window]\nPlace=12\n"},
        {"three numbers", "[Window]\nPlace=1, 2, 3\n"},
        {"not numbers", "[Window]\nPlace=left, top\n"},
        {"a broken section", "[Window\nPlace=1, 2\n"},
    };
    for (const auto &row : bad) {
        SCOPED_TRACE(row.name);
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
        written.write(row.text);
        written.close();
        EXPECT_EQ(readKeptPlace(file), std::nullopt);
    }
    EXPECT_EQ(readKeptPlace(folder), std::nullopt) << "a folder is no file";

    // A file where the folder would go.
    QFile blocker(folder + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    why.clear();
    EXPECT_FALSE(
        keepPlace(folder + QStringLiteral("/blocker/vostreltool/window.ini"), QPoint(1, 2), why));
    EXPECT_TRUE(why.contains(QStringLiteral("blocker"))) << why.toStdString();
    QDir(folder).removeRecursively();
}

// Under the user's config folder, as XDG_CONFIG_HOME names it.
TEST(WindowPlace, TheFileIsInTheUsersConfigFolder) {
    const vsttest::ScopedEnv config("XDG_CONFIG_HOME", "/tmp/some-config");
    EXPECT_EQ(keptPlaceFile(), QStringLiteral("/tmp/some-config/vostreltool/window.ini"));
}

struct SizeRow {
    const char *name;
    QSize wanted;
    QSize minimum;
    QMargins frame;
    QRect available;
    QSize size;
};

const SizeRow sizeRows[] = {
    {"room enough: as wanted",
     {820, 640},
     {480, 360},
     {4, 30, 4, 4},
     {0, 0, 1280, 1024},
     {820, 640}},
    {"800 x 600 with a frame", {820, 640}, {480, 360}, {4, 30, 4, 4}, {0, 0, 800, 600}, {792, 566}},
    {"a panel takes some", {820, 640}, {480, 360}, {}, {0, 27, 800, 573}, {800, 573}},
    {"scale 2 on 1280 x 1024", {820, 640}, {480, 360}, {}, {0, 0, 640, 512}, {640, 512}},
    {"not below the minimum", {400, 300}, {480, 360}, {}, {0, 0, 1000, 1000}, {480, 360}},
    {"a screen below the minimum", {820, 640}, {480, 360}, {}, {0, 0, 400, 300}, {400, 300}},
    {"no screen known", {820, 640}, {480, 360}, {}, {}, {820, 640}},
};

TEST(WindowPlace, AResizableWindowTakesWhatTheScreenHasRoomFor) {
    for (const SizeRow &row : sizeRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sizeToFit(row.wanted, row.minimum, row.frame, row.available), row.size);
    }
}

} // namespace
} // namespace vostrel
