// Construction of the main window: every control with its place, font and
// start text, the tab order, the initial state and the event wiring.
#include "ui/form_main.h"

#include "block/field_notes.h"
#include "ui/text_colour.h"

#include <QAction>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <limits>

namespace vostrel {

TFormMain *FormMain = nullptr;

namespace {

enum class FontKind { Window, Heading, Caption, CaptionBold, Value, ValueBold, Edit, Active };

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
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

TFormMain::TFormMain(Station &station, QWidget *owner, std::unique_ptr<UserDialogs> dialogs)
    : QWidget(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      MobileConnected(station.session().MobileConnected),
      InitThreadActive(station.session().InitThreadActive), PucWas(station.session().PucWas),
      ReadFileDialog({FileDialogSettings::Kind::Open, QStringLiteral("Block File To Read"),
                      QStringLiteral("Block files|*.blk"), QStringLiteral("*.blk"), QString()}),
      WriteFileDialog({FileDialogSettings::Kind::Save, QStringLiteral("Block File To Write"),
                       QStringLiteral("Block files|*.blk"), QStringLiteral("*.blk"),
                       QStringLiteral("Current.blk")}),
      station_(station), dialogs_(dialogs ? std::move(dialogs) : makeQtUserDialogs()) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("Vostrel Sensors Tool v1.1"));
    setFixedSize(553, 505);
    move(231, 112);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFont(makeFont(FontKind::Window));

    auto label = [this](const char *name, const char *text, int left, int top, FontKind font) {
        auto *widget = new QLabel(QString::fromUtf8(text), this);
        widget->setObjectName(QString::fromLatin1(name));
        widget->setFont(makeFont(font));
        // On the button-face background a label would otherwise draw in the
        // button-text colour and ignore the colour it is given.
        widget->setForegroundRole(QPalette::WindowText);
        if (font == FontKind::Heading || font == FontKind::Caption || font == FontKind::CaptionBold)
            blackTexts_.push_back(widget);
        widget->move(left, top);
        widget->adjustSize();
        widget->setFocusPolicy(Qt::NoFocus);
        return widget;
    };
    // A static text sizes its width to its text; its height stays 19.
    auto staticText = [&](const char *name, int left, int top, FontKind font) {
        QLabel *widget = label(name, "--", left, top, font);
        widget->setFixedHeight(19);
        widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return widget;
    };
    auto edit = [this](const char *name, int left, int top) {
        auto *widget = new QLineEdit(QStringLiteral("0"), this);
        widget->setObjectName(QString::fromLatin1(name));
        widget->setFont(makeFont(FontKind::Edit));
        widget->setGeometry(left, top, 57, 21);
        // Free text without a length limit; QLineEdit would cut at 32767.
        widget->setMaxLength(std::numeric_limits<int>::max());
        return widget;
    };
    auto button = [this](const char *name, const char *caption, int top) {
        auto *widget = new QPushButton(QString::fromLatin1(caption), this);
        widget->setObjectName(QString::fromLatin1(name));
        widget->setGeometry(464, top, 75, 25);
        widget->setAutoDefault(false);
        return widget;
    };

    MobileInformationLabel =
        label("MobileInformationLabel", "MobileInformation", 16, 24, FontKind::Heading);
    MobileHWIdLabel = label("MobileHWIdLabel", "FlashSerialNumber:", 16, 48, FontKind::CaptionBold);
    MobileHWIdStText = staticText("MobileHWIdStText", 136, 48, FontKind::Value);
    MobileSWVerLabel =
        label("MobileSWVerLabel", "MobileSWVersion:", 216, 48, FontKind::CaptionBold);
    MobileSWVerStText = staticText("MobileSWVerStText", 328, 48, FontKind::Value);
    LanguageGroupLabel =
        label("LanguageGroupLabel", "LanguageGroup:", 16, 72, FontKind::CaptionBold);
    LanguageGroupStText = staticText("LanguageGroupStText", 136, 72, FontKind::Value);
    ProductNameLabel = label("ProductNameLabel", "ProductName:", 216, 72, FontKind::CaptionBold);
    ProductNameStText = staticText("ProductNameStText", 328, 72, FontKind::Value);
    DescriptionLabel = label("DescriptionLabel", "MobileHWId:", 16, 96, FontKind::CaptionBold);
    DescriptionStText = staticText("DescriptionStText", 136, 96, FontKind::Value);

    Sensors = label("Sensors", "Sensors", 16, 120, FontKind::Heading);
    Label4 = label("Label4", "VBattMiddle", 16, 144, FontKind::Caption);
    Label6 = label("Label6", "VBattMax", 96, 144, FontKind::Caption);
    Label8 = label("Label8", "VBattMin", 168, 144, FontKind::Caption);
    Label10 = label("Label10", "BattTemp", 232, 144, FontKind::Caption);
    Label12 = label("Label12", "EnvTemp", 304, 144, FontKind::Caption);
    Label14 = label("Label14", "VCXOTemp", 384, 144, FontKind::Caption);
    VBattMiddleStText = staticText("VBattMiddleStText", 16, 160, FontKind::ValueBold);
    VBattMaxStText = staticText("VBattMaxStText", 96, 160, FontKind::ValueBold);
    VBattMinStText = staticText("VBattMinStText", 168, 160, FontKind::ValueBold);
    BattTempStText = staticText("BattTempStText", 232, 160, FontKind::ValueBold);
    EnvTempStText = staticText("EnvTempStText", 304, 160, FontKind::ValueBold);
    VCXOTempStText = staticText("VCXOTempStText", 384, 160, FontKind::ValueBold);
    ActiveLabel = label("ActiveLabel", "Active", 472, 152, FontKind::Active);
    setTextColour(ActiveLabel, QColor(0, 255, 0));

    Eelite = label("Eelite", "Eelite BlockId=67 - Measurement values for temp. and volt.", 16, 200,
                   FontKind::Heading);
    Label19 = label("Label19", "0000:", 16, 256, FontKind::CaptionBold);
    Label33 = label("Label33", "0002:", 120, 256, FontKind::CaptionBold);
    Label35 = label("Label35", "0004:", 240, 256, FontKind::CaptionBold);
    Label37 = label("Label37", "0006:", 344, 256, FontKind::CaptionBold);
    Label25 = label("Label25", "0008:", 16, 328, FontKind::CaptionBold);
    Label23 = label("Label23", "000A:", 120, 328, FontKind::CaptionBold);
    Label21 = label("Label21", "000C:", 240, 328, FontKind::CaptionBold);
    Label20 = label("Label20", "000E:", 344, 328, FontKind::CaptionBold);
    Label24 = label("Label24", "0010:", 16, 400, FontKind::CaptionBold);
    Label22 = label("Label22", "0012:", 120, 400, FontKind::CaptionBold);
    Label30 = label("Label30", "SpgY03V", 56, 232, FontKind::Caption);
    Label2 = label("Label2", "SpgX0", 160, 232, FontKind::Caption);
    Label3 = label("Label3", "SpgY04V", 280, 232, FontKind::Caption);
    Label5 = label("Label5", "SpgDelta", 384, 232, FontKind::Caption);
    Label27 = label("Label27", "TBatStg", 56, 304, FontKind::Caption);
    Label7 = label("Label7", "TBatOff", 160, 304, FontKind::Caption);
    Label28 = label("Label28", "TEnvStg", 280, 304, FontKind::Caption);
    Label9 = label("Label9", "TEnvOff", 384, 304, FontKind::Caption);
    Label26 = label("Label26", "TBtecStg", 56, 376, FontKind::Caption);
    Label13 = label("Label13", "TBtecOff", 160, 376, FontKind::Caption);
    Edit1 = edit("Edit1", 56, 256);
    Edit2 = edit("Edit2", 160, 256);
    Edit3 = edit("Edit3", 280, 256);
    Edit4 = edit("Edit4", 384, 256);
    Edit5 = edit("Edit5", 56, 328);
    Edit6 = edit("Edit6", 160, 328);
    Edit7 = edit("Edit7", 280, 328);
    Edit8 = edit("Edit8", 384, 328);
    Edit9 = edit("Edit9", 56, 400);
    Edit10 = edit("Edit10", 160, 400);

    Button5 = button("Button5", "&Read File", 24);
    WriteFileButton = button("WriteFileButton", "&Write File", 80);
    ReadButton = button("ReadButton", "&Read Phone", 216);
    WriteButton = button("WriteButton", "&Write Phone", 272);
    ExitButton = button("ExitButton", "&Exit", 400);

    ConnectLabel = label("ConnectLabel", "Trying to connect to mobile with Boot-Strap-Loader", 16,
                         440, FontKind::Heading);
    // The status line has colours of its own (SetConnectLabel).
    blackTexts_.pop_back();
    ConnectProgressBar = new QProgressBar(this);
    ConnectProgressBar->setObjectName(QStringLiteral("ConnectProgressBar"));
    ConnectProgressBar->setGeometry(16, 472, 521, 13);
    ConnectProgressBar->setRange(0, 60);
    ConnectProgressBar->setValue(0);
    ConnectProgressBar->setTextVisible(false);
    ConnectProgressBar->setFocusPolicy(Qt::NoFocus);

    ConnectProgressBar->setAccessibleName(QStringLiteral("Connection attempt"));

    // A letter two buttons share presses the first of them, as on the
    // platform the window comes from: the phone buttons keep their captions
    // but not the letters, so Alt+R and Alt+W never reach a phone. Their
    // actions have keys of their own instead, one binding each, here and in
    // the Phone menu alike.
    ReadButton->setShortcut(QKeySequence());
    WriteButton->setShortcut(QKeySequence());
    ReadPhoneAction = new QAction(QStringLiteral("&Read Phone"), this);
    ReadPhoneAction->setObjectName(QStringLiteral("ReadPhoneAction"));
    WritePhoneAction = new QAction(QStringLiteral("&Write Phone"), this);
    WritePhoneAction->setObjectName(QStringLiteral("WritePhoneAction"));
    ReadPhoneAction->setShortcut(QKeySequence(QString::fromLatin1(ReadPhoneKeys)));
    WritePhoneAction->setShortcut(QKeySequence(QString::fromLatin1(WritePhoneKeys)));
    connect(ReadPhoneAction, &QAction::triggered, this, &TFormMain::ReadPhoneBtn);
    connect(WritePhoneAction, &QAction::triggered, this, &TFormMain::WritePhoneBtn);
    addAction(ReadPhoneAction);
    addAction(WritePhoneAction);
    for (QPushButton *each : {Button5, WriteFileButton, ReadButton, WriteButton, ExitButton})
        each->installEventFilter(this);

    // Names for assistive technology: a field by its caption and offset, a
    // reading or identity value by its caption and text.
    QLabel *const fieldCaptions[] = {Label30, Label2,  Label3, Label5,  Label27,
                                     Label7,  Label28, Label9, Label26, Label13};
    for (int i = 0; i < PucWasWordCount; ++i) {
        fieldCaptions[i]->setBuddy(field(i));
        field(i)->setAccessibleName(fieldCaptions[i]->text() + QStringLiteral(", word ") +
                                    QString::fromStdString(fieldOffset(i)));
        connect(field(i), &QLineEdit::textChanged, this, &TFormMain::markFields);
    }
    captionOf_ = {{MobileHWIdStText, MobileHWIdLabel},
                  {MobileSWVerStText, MobileSWVerLabel},
                  {LanguageGroupStText, LanguageGroupLabel},
                  {ProductNameStText, ProductNameLabel},
                  {DescriptionStText, DescriptionLabel},
                  {VBattMiddleStText, Label4},
                  {VBattMaxStText, Label6},
                  {VBattMinStText, Label8},
                  {BattTempStText, Label10},
                  {EnvTempStText, Label12},
                  {VCXOTempStText, Label14}};
    for (const auto &[text, caption] : captionOf_)
        caption->setBuddy(text);

    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/vostreltool.png").arg(size));
    setWindowIcon(icon);

    AllTimer = new QTimer(this);
    AllTimer->setObjectName(QStringLiteral("AllTimer"));

    // Tab order: the buttons, then the fields. Labels and the bar take no focus.
    QWidget *tabOrder[] = {Button5, WriteFileButton, ReadButton, WriteButton, ExitButton,
                           Edit1,   Edit2,           Edit3,      Edit4,       Edit5,
                           Edit6,   Edit7,           Edit8,      Edit9,       Edit10};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(Button5, &QPushButton::clicked, this, &TFormMain::ReadFileBtn);
    connect(WriteFileButton, &QPushButton::clicked, this, &TFormMain::WriteFileBtn);
    connect(ReadButton, &QPushButton::clicked, this, &TFormMain::ReadPhoneBtn);
    connect(WriteButton, &QPushButton::clicked, this, &TFormMain::WritePhoneBtn);
    connect(ExitButton, &QPushButton::clicked, this, &TFormMain::Exit);
    connect(AllTimer, &QTimer::timeout, this, &TFormMain::AllTimerTimer);

    // Initial state.
    for (QLabel *text : {MobileSWVerStText, ProductNameStText, LanguageGroupStText,
                         MobileHWIdStText, DescriptionStText, VBattMiddleStText, VBattMaxStText,
                         VBattMinStText, BattTempStText, EnvTempStText, VCXOTempStText})
        SetStaticText(text, QStringLiteral("--"));
    for (int i = 0; i < 10; ++i)
        field(i)->setText(QStringLiteral("0"));
    ActiveLabel->hide();
    ConnectLabel->hide();
    ConnectProgressBar->hide();
    ReadButton->setEnabled(false);
    WriteButton->setEnabled(false);
    connectColour_ = Qt::black;
    applyTextColours();
    built_ = true;

    // The product is a signed 32-bit value; an interval of zero or less means
    // no ticks at all (Qt would otherwise tick on every pass of the loop).
    const int64_t interval = static_cast<int64_t>(station_.session().SensorsUpdateDelay) * 1000;
    const int32_t interval32 = static_cast<int32_t>(static_cast<uint32_t>(interval));
    AllTimer->setInterval(interval32 > 0 ? interval32 : 0);
    History.tickInterval = std::chrono::milliseconds(interval32 > 0 ? interval32 : 0);
    if (interval32 > 0)
        AllTimer->start();

    station_.blocks().onKept = [this](BlockKind, const KeepOutcome &outcome) {
        blockKept(outcome);
    };

    Button5->setFocus(Qt::OtherFocusReason);
}

TFormMain::~TFormMain() {
    // The worker's hand-overs need this window; it must end first.
    StopInitThread(true);
    station_.blocks().onKept = nullptr;
    if (FormMain == this)
        FormMain = nullptr;
}

FieldTexts TFormMain::fieldTexts() const {
    FieldTexts texts;
    for (int i = 0; i < PucWasWordCount; ++i)
        texts[i] = field(i)->text().toStdString();
    return texts;
}

void TFormMain::markFields() {
    const std::array<FieldNote, PucWasWordCount> notes = fieldNotes(fieldTexts());
    for (int i = 0; i < PucWasWordCount; ++i) {
        QLineEdit *edit = field(i);
        const QString note = QString::fromStdString(notes[i].note);
        if (notes[i].marked) {
            // The selection's colours: a mark from the theme that keeps its
            // text readable.
            QPalette marked = edit->palette();
            marked.setColor(QPalette::Base, palette().color(QPalette::Highlight));
            marked.setColor(QPalette::Text, palette().color(QPalette::HighlightedText));
            edit->setPalette(marked);
        } else {
            edit->setPalette(QPalette());
        }
        edit->setToolTip(note);
        edit->setAccessibleDescription(note);
    }
}

void TFormMain::applyTextColours() {
    const QColor background = palette().color(backgroundRole());
    const QColor windowText = palette().color(QPalette::WindowText);
    for (QLabel *text : blackTexts_)
        setTextColour(text, readableTextColour(Qt::black, background, windowText));
    setTextColour(ConnectLabel, readableTextColour(connectColour_, background, windowText));
}

void TFormMain::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Palette changes come during construction too, before the controls exist.
    if (event->type() == QEvent::PaletteChange && built_) {
        applyTextColours();
        markFields();
    }
}

bool TFormMain::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::EnabledChange) {
        if (watched == ReadButton)
            ReadPhoneAction->setEnabled(ReadButton->isEnabled());
        else if (watched == WriteButton)
            WritePhoneAction->setEnabled(WriteButton->isEnabled());
    }
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QPushButton *>(watched);
        if (button != nullptr && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !key->isAutoRepeat()) {
            button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QLineEdit *TFormMain::field(int wordIndex) const {
    QLineEdit *const fields[] = {Edit1, Edit2, Edit3, Edit4, Edit5,
                                 Edit6, Edit7, Edit8, Edit9, Edit10};
    return fields[wordIndex];
}

void TFormMain::StepConnectProgress() {
    const int next = ConnectProgressBar->value() + 1;
    ConnectProgressBar->setValue(
        next > ConnectProgressBar->maximum() ? ConnectProgressBar->minimum() : next);
}

void TFormMain::ShowMessage(const QString &text) {
    dialogs_->showMessage(this, text);
}

void TFormMain::SetStaticText(QLabel *control, const QString &text) {
    control->setText(text);
    control->adjustSize();
    control->setFixedHeight(19);
    for (const auto &[value, caption] : captionOf_)
        if (value == control)
            control->setAccessibleName(caption->text() + QLatin1Char(' ') + text);
}

void TFormMain::SetConnectLabel(const QString &text, const QColor &colour) {
    ConnectLabel->setText(text);
    ConnectLabel->adjustSize();
    connectColour_ = colour;
    setTextColour(ConnectLabel, readableTextColour(colour, palette().color(backgroundRole()),
                                                   palette().color(QPalette::WindowText)));
}

void TFormMain::StopInitThread(bool destroy) {
    if (!InitThread)
        return;
    InitThread->Terminate();
    InitThread->WaitFor();
    if (destroy)
        InitThread.reset();
}

void TFormMain::Exit() {
    StopInitThread(true);
    station_.switchOff();
    QCoreApplication::quit();
}

} // namespace vostrel
