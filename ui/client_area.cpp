// The client area built from its tables: every control with its place, font
// and start text, the tab order, the names for assistive technology, the
// initial state, and what the window shows through them.
#include "ui/client_area.h"

#include "ui/keyed_button_access.h"

#include "phone/phone_texts.h"
#include "ui/text_colour.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <memory>

#include <limits>

namespace vostrel {

namespace {

// The kind decides more than the look: makeLabel also reads it to choose which labels are
// recoloured as black texts when the palette changes.
enum class FontKind { Window, Heading, Caption, CaptionBold, Value, ValueBold, Edit, Active };

// Sizes are in pixels, not points, because the layout is in fixed pixel coordinates; point sizes
// would grow with the screen's resolution and overrun neighbouring controls.
QFont makeFont(FontKind kind) {
    const bool arial = kind != FontKind::Window && kind != FontKind::Edit;
    QFont font(arial ? QStringLiteral("Arial") : QStringLiteral("MS Sans Serif"));
    switch (kind) {
    case FontKind::Window:
        font.setPixelSize(11);
        break;
    case FontKind::Heading:
        font.setPixelSize(16);
        font.setBold(true);
        font.setItalic(true);
        break;
    case FontKind::Caption:
    case FontKind::Value:
    case FontKind::Edit:
        font.setPixelSize(12);
        break;
    case FontKind::CaptionBold:
    case FontKind::ValueBold:
        font.setPixelSize(12);
        font.setBold(true);
        break;
    case FontKind::Active:
        font.setPixelSize(21);
        break;
    }
    return font;
}

// The captions and headings are black, where black reads; the others keep
// the palette's window-text colour.
void setTextColour(QWidget *widget, const QColor &colour) {
    // Only the window-text role is overridden, for the active, inactive and disabled groups alike.
    // The other roles still follow the window's palette, so a theme change reaches them.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// The "Active" label takes this green as it is, while the status line passes it through
// readableTextColour first.
const QColor LimeGreen(0, 255, 0);

// The identity block: a caption and the text it names, one row an
// IdentityItem. The object names are the layout's, where the caption's name
// and what it shows differ ("MobileHWIdLabel" reads "FlashSerialNumber:").
struct IdentityRow {
    // The names here are object names. Caption and text share one top but have a left edge each,
    // and the member pointer tells showIdentity which string of IdentityTexts belongs in the row.
    const char *captionName;
    const char *caption;
    const char *textName;
    int captionLeft, textLeft, top;
    std::string IdentityTexts::*text;
    bool latin1; // a text of the phone's own record, not UTF-8
};
// Rows are looked up by the numeric value of IdentityItem, so their order has to follow the
// enumerators. Moving a row alone would put one item's value beside another item's caption. This
// is also the order in which identityLines lists them.
const IdentityRow IdentityRows[IdentityCount] = {
    {"MobileHWIdLabel", "FlashSerialNumber:", "MobileHWIdStText", 16, 136, 48,
     &IdentityTexts::flashSerial, false},
    {"MobileSWVerLabel", "MobileSWVersion:", "MobileSWVerStText", 216, 328, 48,
     &IdentityTexts::softwareVersion, false},
    {"LanguageGroupLabel", "LanguageGroup:", "LanguageGroupStText", 16, 136, 72,
     &IdentityTexts::languageGroup, true},
    {"ProductNameLabel", "ProductName:", "ProductNameStText", 216, 328, 72,
     &IdentityTexts::productName, true},
    {"DescriptionLabel", "MobileHWId:", "DescriptionStText", 16, 136, 96,
     &IdentityTexts::description, false},
};
// The result indexes both IdentityRows and identityTexts_ without a check, so the enumerators must
// run from 0 to IdentityCount - 1.
constexpr int index(IdentityItem item) {
    return static_cast<int>(item);
}
// The order the identity is shown in, and the order "--" is put back.
constexpr IdentityItem ShownOrder[IdentityCount] = {
    IdentityItem::HardwareId, IdentityItem::SoftwareVersion, IdentityItem::LanguageGroup,
    IdentityItem::ProductName, IdentityItem::FlashSerial};
// Each item has to be listed once. An item left out would keep the last phone's text after the
// link is lost, and a list that is too short is filled up with the item whose value is 0.
constexpr IdentityItem ClearedOrder[IdentityCount] = {
    IdentityItem::SoftwareVersion, IdentityItem::ProductName, IdentityItem::LanguageGroup,
    IdentityItem::FlashSerial, IdentityItem::HardwareId};

// The sensor block: each reading's caption (the readings table's) and, under
// it, its text ("<caption>StText"), at one left edge.
struct ReadingPlace {
    // An object name only; the words on the screen come from the Readings table.
    const char *captionName;
    int left;
};
// Entries run parallel to Readings: entry r places the caption and the value of Readings[r], so
// both tables must be reordered together.
const ReadingPlace ReadingPlaces[ReadingCount] = {{"Label4", 16},   {"Label6", 96},
                                                  {"Label8", 168},  {"Label10", 232},
                                                  {"Label12", 304}, {"Label14", 384}};
constexpr int ReadingCaptionTop = 144;
constexpr int ReadingTextTop = 160;

// The calibration block: the word table's rows and columns in pixels, and
// each word's offset label and name label.
constexpr int OffsetLeft[] = {16, 120, 240, 344};
// Each field starts 40 pixels right of its offset label, as 56 against 16 or 384 against 344. The
// name label shares the field's left edge.
constexpr int FieldLeft[] = {56, 160, 280, 384};
// Each name stands 24 pixels above its field's top, as 232 above 256.
constexpr int NameTop[] = {232, 304, 376};
// RecordField counts rows and columns from 1, so both are reduced by one before indexing. A word
// in column 2, row 3 has its offset label at (120, 400), its name at (160, 376) and its field at
// (160, 400).
constexpr int FieldTop[] = {256, 328, 400};
struct FieldNames {
    const char *offsetLabel;
    const char *nameLabel;
};
// Indexed by word, in the order of RecordFields, and not by position in the grid.
const FieldNames FieldObjectNames[PucWasWordCount] = {
    {"Label19", "Label30"}, {"Label33", "Label2"}, {"Label35", "Label3"},  {"Label37", "Label5"},
    {"Label25", "Label27"}, {"Label23", "Label7"}, {"Label21", "Label28"}, {"Label20", "Label9"},
    {"Label24", "Label26"}, {"Label22", "Label13"}};

constexpr int ButtonLeft = 464;

} // namespace

// The area is a child of the window, which therefore deletes it. The build steps come first
// because wireKeysAndNames connects controls that they create, and the initial state then relies
// on that wiring.
ClientArea::ClientArea(QWidget &window) : QObject(&window), window_(window) {
    window_.setFixedSize(553, 505);
    // applyTextColours and setStatus ask the window for this role to learn which background their
    // text must be readable on, so the role has to name the colour that is really painted.
    window_.setBackgroundRole(QPalette::Button);
    window_.setAutoFillBackground(true);
    window_.setFont(makeFont(FontKind::Window));

    buildIdentity();
    buildSensors();
    buildCalibration();
    buildButtons();
    buildStatus();
    wireKeysAndNames();

    // Initial state.
    clearPhoneTexts();
    for (int i = 0; i < PucWasWordCount; ++i)
        fields_[i]->setText(QStringLiteral("0"));
    activeLabel_->hide();
    statusLine_->hide();
    connectProgress_->hide();
    // The button's event filter is already installed by wireKeysAndNames, so disabling the button
    // here disables its action and shortcut as well. Done before the wiring, this would leave the
    // keys active with no phone connected.
    readPhoneButton_->setEnabled(false);
    writePhoneButton_->setEnabled(false);
    applyTextColours();
    // A new palette (a theme switched while the window is open) redraws the
    // texts and the field marks.
    window_.installEventFilter(this);
    // From here Enter presses Read File through eventFilter until the user moves the focus.
    focusReadFile();
}

namespace {

// Creates a label owned by the window and sized to its text. Headings and captions are also added
// to blackTexts, the list that applyTextColours walks; value texts and the "Active" label are not.
QLabel *makeLabel(QWidget &window, std::vector<QLabel *> &blackTexts, const char *name,
                  const QString &text, int left, int top, FontKind font) {
    auto *widget = new QLabel(text, &window);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setFont(makeFont(font));
    // On the button-face background a label would otherwise draw in the
    // button-text colour and ignore the colour it is given.
    widget->setForegroundRole(QPalette::WindowText);
    if (font == FontKind::Heading || font == FontKind::Caption || font == FontKind::CaptionBold)
        blackTexts.push_back(widget);
    widget->move(left, top);
    // The size depends on the font, so this has to follow setFont.
    widget->adjustSize();
    widget->setFocusPolicy(Qt::NoFocus);
    return widget;
}

// A static text sizes its width to its text; its height stays 19.
QLabel *makeStaticText(QWidget &window, std::vector<QLabel *> &blackTexts, const QString &name,
                       int left, int top, FontKind font) {
    // The temporary Latin-1 bytes live until the call ends, and makeLabel copies them into a
    // QString before that.
    QLabel *widget = makeLabel(window, blackTexts, name.toLatin1().constData(),
                               QStringLiteral("--"), left, top, font);
    // Fixed after makeLabel's adjustSize, which would otherwise leave the height to the font.
    widget->setFixedHeight(19);
    widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return widget;
}

} // namespace

void ClientArea::buildIdentity() {
    identityHeading_ = makeLabel(window_, blackTexts_, "MobileInformationLabel",
                                 QStringLiteral("MobileInformation"), 16, 24, FontKind::Heading);
    for (int i = 0; i < IdentityCount; ++i) {
        const IdentityRow &row = IdentityRows[i];
        identityCaptions_[i] =
            makeLabel(window_, blackTexts_, row.captionName, QString::fromLatin1(row.caption),
                      row.captionLeft, row.top, FontKind::CaptionBold);
        identityTexts_[i] = makeStaticText(window_, blackTexts_, QString::fromLatin1(row.textName),
                                           row.textLeft, row.top, FontKind::Value);
        // The pair is used twice: wireKeysAndNames makes the text the caption's buddy, and
        // setStaticText builds the text's accessible name from the caption.
        captionOf_.emplace_back(identityTexts_[i], identityCaptions_[i]);
    }
}

void ClientArea::buildSensors() {
    sensorsHeading_ = makeLabel(window_, blackTexts_, "Sensors", QStringLiteral("Sensors"), 16, 120,
                                FontKind::Heading);
    for (int r = 0; r < ReadingCount; ++r)
        readingCaptions_[r] =
            makeLabel(window_, blackTexts_, ReadingPlaces[r].captionName,
                      QString::fromLatin1(Readings[r].caption), ReadingPlaces[r].left,
                      ReadingCaptionTop, FontKind::Caption);
    for (int r = 0; r < ReadingCount; ++r) {
        readingTexts_[r] =
            makeStaticText(window_, blackTexts_,
                           QString::fromLatin1(Readings[r].caption) + QStringLiteral("StText"),
                           ReadingPlaces[r].left, ReadingTextTop, FontKind::ValueBold);
        // Pairing by the same r is what keeps a spoken value with its own caption.
        captionOf_.emplace_back(readingTexts_[r], readingCaptions_[r]);
    }
    activeLabel_ = makeLabel(window_, blackTexts_, "ActiveLabel", QStringLiteral("Active"), 472,
                             152, FontKind::Active);
    // FontKind::Active keeps this label out of blackTexts_, so a palette change does not turn it
    // black.
    setTextColour(activeLabel_, LimeGreen);
}

void ClientArea::buildCalibration() {
    calibrationHeading_ =
        makeLabel(window_, blackTexts_, "Eelite",
                  QStringLiteral("Eelite BlockId=67 - Measurement values for temp. and volt."), 16,
                  200, FontKind::Heading);
    for (int i = 0; i < PucWasWordCount; ++i) {
        const RecordField &field = RecordFields[i];
        // The label shows the word's offset followed by a colon, level with the field. The same
        // fieldOffset text goes into the field's accessible name.
        offsetLabels_[i] =
            makeLabel(window_, blackTexts_, FieldObjectNames[i].offsetLabel,
                      QString::fromStdString(fieldOffset(i)) + QLatin1Char(':'),
                      OffsetLeft[field.column - 1], FieldTop[field.row - 1], FontKind::CaptionBold);
    }
    for (int i = 0; i < PucWasWordCount; ++i) {
        const RecordField &field = RecordFields[i];
        nameLabels_[i] = makeLabel(window_, blackTexts_, FieldObjectNames[i].nameLabel,
                                   QString::fromLatin1(field.name), FieldLeft[field.column - 1],
                                   NameTop[field.row - 1], FontKind::Caption);
    }
    for (int i = 0; i < PucWasWordCount; ++i) {
        const RecordField &field = RecordFields[i];
        auto *edit = new QLineEdit(QStringLiteral("0"), &window_);
        // Object names count from 1 while words count from 0, so word 0 is "Edit1".
        edit->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
        edit->setFont(makeFont(FontKind::Edit));
        edit->setGeometry(FieldLeft[field.column - 1], FieldTop[field.row - 1], 57, 21);
        // Free text without a length limit; QLineEdit would cut at 32767.
        edit->setMaxLength(std::numeric_limits<int>::max());
        fields_[i] = edit;
    }
}

void ClientArea::buildButtons() {
    // Creates one button of the right-hand column, owned by the window; only the top differs in
    // position.
    const auto button = [this](const char *name, const char *caption, int top) {
        auto *widget = new QPushButton(QString::fromLatin1(caption), &window_);
        widget->setObjectName(QString::fromLatin1(name));
        widget->setGeometry(ButtonLeft, top, 75, 25);
        // In a dialog Qt makes push buttons auto-default, and Enter could then press one that does
        // not have the focus. eventFilter handles Enter for the focused button instead.
        widget->setAutoDefault(false);
        return widget;
    };
    // Qt takes an Alt shortcut from the letter after "&", so Read File and Read Phone both claim
    // Alt+R at this point, and the two write buttons both claim Alt+W. wireKeysAndNames settles
    // that.
    readFileButton_ = button("Button5", "&Read File", 24);
    writeFileButton_ = button("WriteFileButton", "&Write File", 80);
    readPhoneButton_ = button("ReadButton", "&Read Phone", 216);
    writePhoneButton_ = button("WriteButton", "&Write Phone", 272);
    exitButton_ = button("ExitButton", "&Exit", 400);
    connect(readFileButton_, &QPushButton::clicked, this, &ClientArea::readFileClicked);
    connect(writeFileButton_, &QPushButton::clicked, this, &ClientArea::writeFileClicked);
    connect(readPhoneButton_, &QPushButton::clicked, this, &ClientArea::readPhoneClicked);
    connect(writePhoneButton_, &QPushButton::clicked, this, &ClientArea::writePhoneClicked);
    connect(exitButton_, &QPushButton::clicked, this, &ClientArea::exitClicked);
}

void ClientArea::buildStatus() {
    // The heading font makes makeLabel append this label to blackTexts_. The removal below takes
    // the last entry, so no other label may be created between the two.
    statusLine_ = makeLabel(window_, blackTexts_, "ConnectLabel",
                            QStringLiteral("Trying to connect to mobile with Boot-Strap-Loader"),
                            16, 440, FontKind::Heading);
    // The status line has colours of its own (setStatus).
    blackTexts_.pop_back();
    connectProgress_ = new QProgressBar(&window_);
    connectProgress_->setObjectName(QStringLiteral("ConnectProgressBar"));
    connectProgress_->setGeometry(16, 472, 521, 13);
    // The range gives 61 positions, 0 to 60, which stepProgress runs through in a circle.
    connectProgress_->setRange(0, 60);
    connectProgress_->setValue(0);
    connectProgress_->setTextVisible(false);
    connectProgress_->setFocusPolicy(Qt::NoFocus);
    connectProgress_->setAccessibleName(QStringLiteral("Connection attempt"));
}

// Needs all the controls and captionOf_ to exist. Within it, the actions get their shortcuts
// before the accessible texts and tooltips are made, because those read the shortcuts back.
void ClientArea::wireKeysAndNames() {
    // A letter two buttons share presses the first of them, as on the
    // platform the window comes from: the phone buttons keep their captions
    // but not the letters, so Alt+R and Alt+W never reach a phone. Their
    // actions have keys of their own instead, one binding each, here and in
    // the Phone menu alike.
    readPhoneButton_->setShortcut(QKeySequence());
    // Setting the button's text again later would bring the letter back, since Qt derives the
    // shortcut from the text each time.
    writePhoneButton_->setShortcut(QKeySequence());
    readPhoneAction_ = new QAction(QStringLiteral("&Read Phone"), &window_);
    readPhoneAction_->setObjectName(QStringLiteral("ReadPhoneAction"));
    writePhoneAction_ = new QAction(QStringLiteral("&Write Phone"), &window_);
    writePhoneAction_->setObjectName(QStringLiteral("WritePhoneAction"));
    readPhoneAction_->setShortcut(QKeySequence(QString::fromLatin1(ReadPhoneKeys)));
    writePhoneAction_->setShortcut(QKeySequence(QString::fromLatin1(WritePhoneKeys)));
    // Button and action lead to the same readPhoneClicked, so whoever listens need not know which
    // was used.
    connect(readPhoneAction_, &QAction::triggered, this, &ClientArea::readPhoneClicked);
    connect(writePhoneAction_, &QAction::triggered, this, &ClientArea::writePhoneClicked);
    // A shortcut works only while its action belongs to some widget; adding it to the window makes
    // the keys work without an open menu. A disabled action ignores its keys.
    window_.addAction(readPhoneAction_);
    window_.addAction(writePhoneAction_);
    for (QPushButton *each :
         {readFileButton_, writeFileButton_, readPhoneButton_, writePhoneButton_, exitButton_})
        each->installEventFilter(this);
    // Screen readers hear the keys that press the phone buttons, not their
    // captions' letters.
    tellKeysOf(*readPhoneButton_, readPhoneAction_->shortcut());
    tellKeysOf(*writePhoneButton_, writePhoneAction_->shortcut());
    setToolTips();

    // The identity texts are copied from their context menu, or all of them
    // with a key; the labels stay out of the tab order.
    copyIdentityAction_ = new QAction(QStringLiteral("Copy &All"), &window_);
    copyIdentityAction_->setObjectName(QStringLiteral("CopyIdentityAction"));
    copyIdentityAction_->setShortcut(QKeySequence(QString::fromLatin1(CopyIdentityKeys)));
    // The lines are put together when the action is triggered, so the clipboard gets the texts
    // shown at that moment.
    connect(copyIdentityAction_, &QAction::triggered, this,
            [this] { QGuiApplication::clipboard()->setText(identityLines()); });
    window_.addAction(copyIdentityAction_);
    for (QLabel *text : identityTexts_) {
        text->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(text, &QWidget::customContextMenuRequested, this, [this, text](const QPoint &at) {
            std::unique_ptr<QMenu> menu(copyMenuFor(text));
            // The call returns once the menu is closed, and the unique pointer then deletes the
            // menu, so menus do not pile up on the label.
            menu->exec(text->mapToGlobal(at));
        });
    }

    // Names for assistive technology: a field by its caption and offset, a
    // reading or identity value by its caption and text.
    for (int i = 0; i < PucWasWordCount; ++i) {
        // The buddy link ties the visible name to its field for assistive technology as well.
        nameLabels_[i]->setBuddy(fields_[i]);
        fields_[i]->setAccessibleName(nameLabels_[i]->text() + QStringLiteral(", word ") +
                                      QString::fromStdString(fieldOffset(i)));
        // Connected to textChanged and not textEdited, so values set by the program are marked in
        // the same way as typed ones.
        connect(fields_[i], &QLineEdit::textChanged, this, &ClientArea::markFields);
    }
    for (const auto &[text, caption] : captionOf_)
        caption->setBuddy(text);

    // Tab order: the buttons, then the fields. Labels and the bar take no focus.
    std::vector<QWidget *> tabOrder = {readFileButton_, writeFileButton_, readPhoneButton_,
                                       writePhoneButton_, exitButton_};
    tabOrder.insert(tabOrder.end(), fields_.begin(), fields_.end());
    // Links each control to the one before it, so the loop starts at 1. The vector's order is the
    // whole tab order.
    for (std::size_t i = 1; i < tabOrder.size(); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

// Gives one "caption value" line for each item, in table order and with a line break after the
// last too. With no phone the first line is "FlashSerialNumber: --".
QString ClientArea::identityLines() const {
    QStringList lines;
    for (int i = 0; i < IdentityCount; ++i)
        lines << identityCaptions_[i]->text() + QLatin1Char(' ') + identityTexts_[i]->text();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The caller owns the returned menu. "Copy" belongs to the menu and goes with it, while the shared
// copy-all action belongs to the window and survives the menu's deletion.
QMenu *ClientArea::copyMenuFor(QLabel *text) {
    auto *menu = new QMenu(text);
    menu->addAction(QStringLiteral("&Copy"), menu,
                    [text] { QGuiApplication::clipboard()->setText(text->text()); });
    menu->addAction(copyIdentityAction_);
    return menu;
}

void ClientArea::setToolTips() {
    // Gives, for example, "Write the fields to a block file (Alt+W)", with the keys spelled in the
    // platform's own style.
    const auto withKeys = [](const QString &what, const QKeySequence &keys) {
        return QStringLiteral("%1 (%2)").arg(what, keys.toString(QKeySequence::NativeText));
    };
    // The Alt keys of the file and exit buttons are written out here and must be changed together
    // with the "&" letters in buildButtons. The phone buttons' keys are read from their actions.
    readFileButton_->setToolTip(
        withKeys(QStringLiteral("Read a block file into the fields"), QKeySequence("Alt+R")));
    writeFileButton_->setToolTip(
        withKeys(QStringLiteral("Write the fields to a block file"), QKeySequence("Alt+W")));
    readPhoneButton_->setToolTip(
        withKeys(QStringLiteral("Read the Eelite block from the phone into the fields"),
                 readPhoneAction_->shortcut()));
    writePhoneButton_->setToolTip(
        withKeys(QStringLiteral("Write the fields to the phone as its Eelite block"),
                 writePhoneAction_->shortcut()));
    exitButton_->setToolTip(
        withKeys(QStringLiteral("Switch the phone off and quit"), QKeySequence("Alt+E")));
    activeLabel_->setToolTip(QStringLiteral("The phone answers: its readings come in"));
    // Nothing separates "in" from the unit in the pattern, so any space there has to come from
    // unitText.
    for (int r = 0; r < ReadingCount; ++r)
        readingTexts_[r]->setToolTip(
            QStringLiteral("%1 in%2, as the phone last reported it (\"--\": no phone)")
                .arg(QString::fromLatin1(Readings[r].caption),
                     QString::fromUtf8(unitText(Readings[r].unit))));
}

// Goes through setStaticText so that the accessible names return to "--" too, and a screen reader
// does not go on reading the old phone's values.
void ClientArea::clearPhoneTexts() {
    for (const IdentityItem item : ClearedOrder)
        setStaticText(identityTexts_[index(item)], QStringLiteral("--"));
    for (QLabel *text : readingTexts_)
        setStaticText(text, QStringLiteral("--"));
}

// Restarts the bar at 0, so a new attempt does not continue where the last one stopped.
void ClientArea::showConnecting() {
    connectProgress_->setValue(0);
    setStatus(QStringLiteral("Trying to connect to mobile with Boot-Strap-Loader"), Qt::black);
    statusLine_->show();
    connectProgress_->show();
    // repaint draws at once, so the message and bar appear even if the caller keeps the thread
    // busy before returning to the event loop.
    statusLine_->repaint();
    connectProgress_->repaint();
}

// Moves one step and wraps round: 59 becomes 60, and from 60 the next value 61 exceeds the
// maximum, so the bar returns to 0. It shows activity, not a share of work done.
void ClientArea::stepProgress() {
    const int next = connectProgress_->value() + 1;
    connectProgress_->setValue(next > connectProgress_->maximum() ? connectProgress_->minimum()
                                                                  : next);
}

void ClientArea::showReadingInfo() {
    setStatus(QStringLiteral("Reading info..."), LimeGreen);
    window_.repaint();
    activeLabel_->show();
    connectProgress_->hide();
    // The phone buttons stay disabled until the worker's library calls are
    // over, so that a block transfer never overlaps them.
}

// Ends the phase begun by showReadingInfo: the texts are filled in first, then the status line
// goes and the phone buttons become usable.
void ClientArea::showIdentity(const IdentityTexts &identity) {
    for (const IdentityItem item : ShownOrder) {
        const IdentityRow &row = IdentityRows[index(item)];
        const std::string &text = identity.*row.text;
        // The Latin-1 branch stops at the first zero byte, so a record padded with zeros shows
        // only its text. The other branch takes the string's full length and decodes it as UTF-8.
        setStaticText(identityTexts_[index(item)], row.latin1 ? QString::fromLatin1(text.c_str())
                                                              : QString::fromStdString(text));
    }
    statusLine_->hide();
    // Enabling the button also enables its action, through eventFilter.
    readPhoneButton_->setEnabled(true);
    writePhoneButton_->setEnabled(true);
}

// The calibration fields are left alone, so values read or typed before the link was lost can
// still be edited or written to a file.
void ClientArea::showLinkLost() {
    activeLabel_->hide();
    readPhoneButton_->setEnabled(false);
    writePhoneButton_->setEnabled(false);
    clearPhoneTexts();
}

// Without readings each value becomes NaN, so formatReading alone decides how a missing value
// looks and there is no second path for the empty case.
void ClientArea::showReadings(const std::optional<SensorData> &readings) {
    for (int r = 0; r < ReadingCount; ++r) {
        const Reading &reading = Readings[r];
        const double value =
            readings ? (*readings).*reading.member : std::numeric_limits<double>::quiet_NaN();
        setStaticText(readingTexts_[r], QString::fromStdString(formatReading(value, reading.unit)));
    }
}

void ClientArea::setSearchDetails(const QString &details) {
    // The element type is spelled out because a label pointer and a progress bar pointer have no
    // common type that could be deduced.
    for (QWidget *shown : std::initializer_list<QWidget *>{statusLine_, connectProgress_}) {
        shown->setToolTip(details);
        shown->setAccessibleDescription(details);
    }
}

// The window is repainted at once so that the text can be seen before a transfer that holds up the
// event loop. The line stays until another call hides it.
void ClientArea::showTransferStatus(const QString &text) {
    setStatus(text, LimeGreen);
    statusLine_->show();
    window_.repaint();
}

void ClientArea::showWritten() {
    const QString written = QStringLiteral("Eelite Block written");
    setStatus(written, LimeGreen);
    statusLine_->show();
    // The line is hidden only if it still shows this message, so a newer status with other words
    // is not cut short. Passing this as context cancels the callback if the area is destroyed
    // first.
    QTimer::singleShot(WrittenShownMs, this, [this, written] {
        if (statusLine_->text() == written)
            statusLine_->hide();
    });
}

void ClientArea::hideStatus() {
    statusLine_->hide();
}

// Changes text and colour but not visibility; callers show the line themselves.
void ClientArea::setStatus(const QString &text, const QColor &colour) {
    statusLine_->setText(text);
    statusLine_->adjustSize();
    // Keeps the colour asked for, not the adjusted one, so that applyTextColours can work out a
    // readable shade afresh for another background.
    statusColour_ = colour;
    setTextColour(statusLine_,
                  readableTextColour(colour, window_.palette().color(window_.backgroundRole()),
                                     window_.palette().color(QPalette::WindowText)));
}

// The one way identity and reading values are changed after construction, so that the size and the
// accessible name stay in step with the text.
void ClientArea::setStaticText(QLabel *text, const QString &value) {
    text->setText(value);
    text->adjustSize();
    text->setFixedHeight(19);
    // Builds a name such as "ProductName: --". A label without a pair in captionOf_ gets its text
    // but no name.
    for (const auto &[shown, caption] : captionOf_)
        if (shown == text)
            text->setAccessibleName(caption->text() + QLatin1Char(' ') + value);
}

// wordIndex is not checked; it must lie between 0 and PucWasWordCount - 1, and the same holds for
// setFieldText.
QString ClientArea::fieldText(int wordIndex) const {
    return fields_[wordIndex]->text();
}

void ClientArea::setFieldText(int wordIndex, const QString &text) {
    // A changed text emits textChanged, so markFields runs before this returns.
    fields_[wordIndex]->setText(text);
}

// Returns the raw texts as UTF-8 in word order, with no parsing; a field may be empty or hold
// something that is not a number.
FieldTexts ClientArea::fieldTexts() const {
    FieldTexts texts;
    for (int i = 0; i < PucWasWordCount; ++i)
        texts[i] = fields_[i]->text().toStdString();
    return texts;
}

void ClientArea::focusReadFile() {
    readFileButton_->setFocus(Qt::OtherFocusReason);
}

// Runs over all the fields after a change in any one, because fieldNotes takes the whole set of
// texts. Running it twice with the same texts gives the same marks.
void ClientArea::markFields() {
    const std::array<FieldNote, PucWasWordCount> notes = fieldNotes(fieldTexts());
    for (int i = 0; i < PucWasWordCount; ++i) {
        QLineEdit *edit = fields_[i];
        const QString note = QString::fromStdString(notes[i].note);
        // A warning, not a selection: a frame in the warning colour and the
        // warning icon inside the field; its text keeps the theme's colours.
        QAction *&icon = warningIcons_[i];
        if (notes[i].marked) {
            edit->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid %1; }")
                                    .arg(QColor(FieldWarningColour).name()));
            // The icon is added only on the change from unmarked to marked; otherwise each further
            // keystroke in a marked field would add another one.
            if (icon == nullptr) {
                icon = edit->addAction(edit->style()->standardIcon(QStyle::SP_MessageBoxWarning),
                                       QLineEdit::TrailingPosition);
                icon->setObjectName(QStringLiteral("FieldWarning"));
            }
            icon->setToolTip(note);
        } else {
            // An empty style sheet gives the field back the theme's own frame.
            edit->setStyleSheet(QString());
            // Deleting the action also removes it from the field. The slot is then set to null so
            // that the next warning creates a new icon; for a field that had none, the deletion
            // does nothing.
            delete icon;
            icon = nullptr;
        }
        // Set for unmarked fields too, so an empty note clears the text of an earlier warning.
        edit->setToolTip(note);
        edit->setAccessibleDescription(note);
    }
}

// Both reference colours come from the window's palette. The labels' own palettes hold a colour
// set earlier, so reading those would carry over the old theme's result.
void ClientArea::applyTextColours() {
    const QColor background = window_.palette().color(window_.backgroundRole());
    const QColor windowText = window_.palette().color(QPalette::WindowText);
    for (QLabel *text : blackTexts_)
        setTextColour(text, readableTextColour(Qt::black, background, windowText));
    setTextColour(statusLine_, readableTextColour(statusColour_, background, windowText));
}

bool ClientArea::eventFilter(QObject *watched, QEvent *event) {
    if (watched == &window_) {
        if (event->type() == QEvent::PaletteChange) {
            // This changes the palettes of labels, not of the window, so it does not set off the
            // window's palette event again.
            applyTextColours();
            markFields();
        }
        // The window still has to handle the event itself, so it is passed on.
        return false;
    }
    // Keeps each phone action in step with its button, so callers switch only the button.
    // isEnabled also covers a button disabled through its parent.
    if (event->type() == QEvent::EnabledChange) {
        if (watched == readPhoneButton_)
            readPhoneAction_->setEnabled(readPhoneButton_->isEnabled());
        else if (watched == writePhoneButton_)
            writePhoneAction_->setEnabled(writePhoneButton_->isEnabled());
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QPushButton *>(watched);
        // Enter on the main keyboard or the number pad presses the focused button. Repeats are
        // left out, so holding the key down starts the work only once.
        if (button != nullptr && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !key->isAutoRepeat()) {
            // click does nothing on a disabled button. The key counts as handled either way and
            // goes no further.
            button->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vostrel
