// TFormMain: the tool's one window, a shell over one phone session. Its
// handlers are thin: the phone operations they call live in phone/, the block
// files in block/. It shows what the connect sequence reports, as that
// sequence's observer.
#pragma once

#include "phone/block_transfer.h"
#include "phone/connect_sequence.h"
#include "phone/init_thread.h"
#include "phone/phone_session.h"
#include "phone/station.h"
#include "ui/sensor_history.h"
#include "ui/user_dialogs.h"

#include <QColor>
#include <QWidget>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vostrel {

class TFormMain : public QWidget, private ConnectObserver {
    Q_OBJECT

  public:
    // Builds every control with its layout and sets the initial state, for the
    // phone on the station's port. Without dialogs, Qt's own message boxes and
    // file dialogs are used.
    explicit TFormMain(Station &station, QWidget *owner = nullptr,
                       std::unique_ptr<UserDialogs> dialogs = nullptr);
    ~TFormMain() override;

    // The names of the session's state that the handlers use.
    std::atomic<int32_t> &MobileConnected;
    std::atomic<int32_t> &InitThreadActive;
    PucWasRecord &PucWas;

    // Identity block.
    QLabel *MobileInformationLabel;
    QLabel *MobileHWIdLabel;
    QLabel *MobileHWIdStText;
    QLabel *MobileSWVerLabel;
    QLabel *MobileSWVerStText;
    QLabel *LanguageGroupLabel;
    QLabel *LanguageGroupStText;
    QLabel *ProductNameLabel;
    QLabel *ProductNameStText;
    QLabel *DescriptionLabel;
    QLabel *DescriptionStText;

    // Sensor block.
    QLabel *Sensors;
    QLabel *Label4;
    QLabel *Label6;
    QLabel *Label8;
    QLabel *Label10;
    QLabel *Label12;
    QLabel *Label14;
    QLabel *VBattMiddleStText;
    QLabel *VBattMaxStText;
    QLabel *VBattMinStText;
    QLabel *BattTempStText;
    QLabel *EnvTempStText;
    QLabel *VCXOTempStText;
    QLabel *ActiveLabel;

    // Calibration block: heading, offset labels, field-name labels, fields.
    QLabel *Eelite;
    QLabel *Label19, *Label33, *Label35, *Label37, *Label25, *Label23, *Label21, *Label20, *Label24,
        *Label22;
    QLabel *Label30, *Label2, *Label3, *Label5, *Label27, *Label7, *Label28, *Label9, *Label26,
        *Label13;
    QLineEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit9, *Edit10;

    // Buttons.
    QPushButton *Button5;
    QPushButton *WriteFileButton;
    QPushButton *ReadButton;
    QPushButton *WriteButton;
    QPushButton *ExitButton;

    // Status line.
    QLabel *ConnectLabel;
    QProgressBar *ConnectProgressBar;

    // Components without a place on the screen.
    QTimer *AllTimer;
    TFileDialog ReadFileDialog;
    TFileDialog WriteFileDialog;

    // The readings of every tick, link losses and connections, for the
    // history window and the record on disk.
    SensorHistory History;

    // Read Phone and Write Phone as actions: the Phone menu shows them, and
    // they carry the phone buttons' keys. Each runs its button's handler and
    // is enabled exactly when its button is.
    QAction *ReadPhoneAction;
    QAction *WritePhoneAction;

    // The current connection worker, or none. Created by the timer, destroyed
    // by the timer before the next one and by Exit.
    std::unique_ptr<WorkerThread> InitThread;
    // Stops a worker that still runs and waits for its end, running its
    // hand-overs meanwhile. With destroy, the object is destroyed too.
    void StopInitThread(bool destroy);

    // Event handlers.
    void ReadFileBtn();
    void WriteFileBtn();
    void ReadPhoneBtn();
    void WritePhoneBtn();
    void Exit();
    void AllTimerTimer();

    // Methods no event calls directly.
    void ReadPhone();
    void WritePhone();
    void PucWas2Form();
    void Form2PucWas();

    // The ten fields in word order.
    QLineEdit *field(int wordIndex) const;
    // The ten texts as they stand.
    FieldTexts fieldTexts() const;
    // Steps the progress bar once; past its maximum it starts over at its minimum.
    void StepConnectProgress();
    // Sets a static text; its width follows the text.
    void SetStaticText(QLabel *control, const QString &text);
    // Sets ConnectLabel's text and font colour.
    void SetConnectLabel(const QString &text, const QColor &colour);
    // Modal message box through the seam.
    void ShowMessage(const QString &text);
    UserDialogs &dialogs() { return *dialogs_; }

    // How long "Eelite Block written" stays after a verified write.
    static constexpr int WrittenShownMs = 2000;
    // The phone buttons' own keys (on their actions); their captions' letters
    // belong to the file buttons above them.
    static constexpr const char *ReadPhoneKeys = "Ctrl+Shift+R";
    static constexpr const char *WritePhoneKeys = "Ctrl+Shift+W";

  protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Enter and keypad Enter press the focused button; the phone actions
    // follow their buttons' enabled state.
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // Starts a connection worker unless one runs.
    void startInitThread();
    // The connect sequence's reports, handed over to the GUI thread:
    // ShowConnecting, StepProgress, ShowReadingInfo and ShowIdentity.
    void connecting() override;
    void progressStep() override;
    void readingInfo() override;
    void identified() override;
    // Logs a failed transfer's line, shows its box and hides the status.
    void reportTransfer(TransferStep failed);
    void showTransferStatus(const char *text);
    // A block the rules kept, or could not keep: logged, and a failure told
    // once a run.
    void blockKept(const KeepOutcome &outcome);
    // After the connect-time read: a write pending for this phone keeps its
    // values in the fields; one pending for another phone is told.
    void offerPendingWrite();

    // Marks each field whose text is not a plain word, and says in its
    // tooltip what it will give.
    void markFields();
    // Draws the texts laid out in black, and the status line, in colours that
    // read on the current background.
    void applyTextColours();

    Station &station_;
    std::unique_ptr<UserDialogs> dialogs_;
    std::vector<QLabel *> blackTexts_;
    QColor connectColour_;
    // The caption a static text's accessible name begins with.
    std::vector<std::pair<QLabel *, QLabel *>> captionOf_;
    bool built_ = false;
    bool firstShown_ = false;
    bool backupFailureShown_ = false;
};

// The single main window; null before it is created and after it is gone.
extern TFormMain *FormMain;

} // namespace vostrel
