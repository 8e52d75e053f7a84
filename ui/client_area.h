// ClientArea: the 553 x 505 client area of the main window and its 63
// controls, laid out from the tables: the five identity rows, the six
// readings (phone/readings.h), the ten words (block/pucwas.h), the five
// buttons, the status line and its progress bar. It builds every control as a
// child of the window, keeps them to itself, and offers what the window's
// other part (TFormMain: the connect sequence's reports and the handlers)
// shows through them. The controls keep the object names of the layout they
// come from ("Button5", "Edit1", "Label19", ...).
#pragma once

#include "block/field_notes.h"
#include "block/pucwas.h"
#include "link/zdk_api.h"
#include "phone/phone_session.h"
#include "phone/readings.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <array>
#include <optional>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace vostrel {

// The identity rows, in the order of the window's layout. Each caption names
// what its text shows.
enum class IdentityItem { FlashSerial, SoftwareVersion, LanguageGroup, ProductName, HardwareId };
inline constexpr int IdentityCount = 5;

class ClientArea final : public QObject {
    Q_OBJECT

  public:
    // Builds every control on window, which becomes the fixed-size client
    // area with the window font and the button-face background, and sets the
    // initial state: "--" in the identity and reading texts, "0" in the
    // fields, the status line, its bar and "Active" hidden, the phone
    // buttons disabled, the focus on Read File.
    explicit ClientArea(QWidget &window);

    // The connect sequence's reports, as they show.
    // ShowConnecting: the bar at 0, the connect text in black, both shown
    // and drawn at once.
    void showConnecting();
    // StepProgress: one step; past its maximum the bar starts over.
    void stepProgress();
    // ShowReadingInfo: "Reading info..." in lime green, the window drawn at
    // once, "Active" shown, the bar hidden.
    void showReadingInfo();
    // ShowIdentity's texts: the five identity texts, the status line hidden,
    // the phone buttons enabled.
    void showIdentity(const IdentityTexts &identity);
    // A lost link: "Active" hidden, the phone buttons disabled, "--" in the
    // identity and reading texts.
    void showLinkLost();
    // One tick's readings; none shows "--" in each.
    void showReadings(const std::optional<SensorData> &readings);

    // What the status line and its bar say of a search beside their own
    // texts, as their tooltips; empty says nothing.
    void setSearchDetails(const QString &details);
    // A block transfer's status, in lime green, drawn at once.
    void showTransferStatus(const QString &text);
    // After a verified write: "Eelite Block written" for a moment.
    void showWritten();
    void hideStatus();
    // Sets the status line's text and colour (as they read on the theme).
    void setStatus(const QString &text, const QColor &colour);
    // Sets a static text of this area; its width follows the text.
    void setStaticText(QLabel *text, const QString &value);

    // The ten fields, in word order.
    QString fieldText(int wordIndex) const;
    void setFieldText(int wordIndex, const QString &text);
    FieldTexts fieldTexts() const;

    // Read Phone and Write Phone as actions: the Phone menu shows them, and
    // they carry the phone buttons' keys. Each is enabled exactly when its
    // button is.
    QAction *readPhoneAction() const { return readPhoneAction_; }
    QAction *writePhoneAction() const { return writePhoneAction_; }
    // The phone's identity as lines "FlashSerialNumber: 0x12ab34", for the
    // clipboard.
    QString identityLines() const;
    // An identity text's context menu: Copy (that text) and Copy All (every
    // identity line); the caller owns it.
    QMenu *copyMenuFor(QLabel *text);
    // Gives the keyboard focus to Read File, the first tab stop.
    void focusReadFile();

    // How long "Eelite Block written" stays after a verified write.
    static constexpr int WrittenShownMs = 2000;
    // The phone buttons' own keys (on their actions); their captions' letters
    // belong to the file buttons above them.
    static constexpr const char *ReadPhoneKeys = "Ctrl+Shift+R";
    static constexpr const char *WritePhoneKeys = "Ctrl+Shift+W";
    // Copies the identity lines from anywhere in the window.
    static constexpr const char *CopyIdentityKeys = "Ctrl+Shift+C";
    // The frame of a field that will not be stored as typed: a dark amber
    // that stands out at 3:1 at least on light and dark backgrounds.
    static constexpr unsigned FieldWarningColour = 0xcc6600;

  signals:
    void readFileClicked();
    void writeFileClicked();
    void readPhoneClicked();
    void writePhoneClicked();
    void exitClicked();

  protected:
    // Enter and keypad Enter press the focused button; the phone actions
    // follow their buttons' enabled state; a new palette redraws the texts.
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildIdentity();
    void buildSensors();
    void buildCalibration();
    void buildButtons();
    void buildStatus();
    void wireKeysAndNames();
    // What each button does and its keys, what "Active" and the readings are.
    void setToolTips();
    // "--" in the five identity texts and the six readings, in the order the
    // window sets them.
    void clearPhoneTexts();
    // Marks each field whose text is not a plain word, and says in its
    // tooltip what it will give.
    void markFields();
    // Draws the texts laid out in black, and the status line, in colours that
    // read on the current background.
    void applyTextColours();

    QWidget &window_;

    QLabel *identityHeading_ = nullptr;
    std::array<QLabel *, IdentityCount> identityCaptions_{};
    std::array<QLabel *, IdentityCount> identityTexts_{};

    QLabel *sensorsHeading_ = nullptr;
    std::array<QLabel *, ReadingCount> readingCaptions_{};
    std::array<QLabel *, ReadingCount> readingTexts_{};
    QLabel *activeLabel_ = nullptr;

    QLabel *calibrationHeading_ = nullptr;
    std::array<QLabel *, PucWasWordCount> offsetLabels_{};
    std::array<QLabel *, PucWasWordCount> nameLabels_{};
    std::array<QLineEdit *, PucWasWordCount> fields_{};
    // The warning icon inside each marked field; none in a plain one.
    std::array<QAction *, PucWasWordCount> warningIcons_{};

    QPushButton *readFileButton_ = nullptr;
    QPushButton *writeFileButton_ = nullptr;
    QPushButton *readPhoneButton_ = nullptr;
    QPushButton *writePhoneButton_ = nullptr;
    QPushButton *exitButton_ = nullptr;

    QLabel *statusLine_ = nullptr;
    QProgressBar *connectProgress_ = nullptr;
    QColor statusColour_ = Qt::black;

    QAction *readPhoneAction_ = nullptr;
    QAction *writePhoneAction_ = nullptr;
    QAction *copyIdentityAction_ = nullptr;

    // The captions, headings and offsets, drawn in black where black reads.
    std::vector<QLabel *> blackTexts_;
    // The caption a static text's accessible name begins with.
    std::vector<std::pair<QLabel *, QLabel *>> captionOf_;
};

} // namespace vostrel
