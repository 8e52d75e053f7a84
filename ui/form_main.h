// TFormMain: the tool's one window. Its handlers are thin: the logic they run
// lives in plain functions in app/, block/ and phone/. Member functions are
// defined in the folder of the subsystem they belong to.
#pragma once

#include "ui/user_dialogs.h"

#include <QWidget>
#include <memory>

class QColor;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace vostrel {

class TFormMain : public QWidget {
    Q_OBJECT

  public:
    // Builds every control with its layout and sets the initial state. Without
    // dialogs, Qt's own message boxes and file dialogs are used.
    explicit TFormMain(QWidget *owner = nullptr, std::unique_ptr<UserDialogs> dialogs = nullptr);
    ~TFormMain() override;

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
    // Steps the progress bar once; past its maximum it starts over at its minimum.
    void StepConnectProgress();
    // Sets a static text; its width follows the text.
    void SetStaticText(QLabel *control, const QString &text);
    // Sets ConnectLabel's text and font colour.
    void SetConnectLabel(const QString &text, const QColor &colour);
    // Modal message box through the seam.
    void ShowMessage(const QString &text);
    UserDialogs &dialogs() { return *dialogs_; }

  private:
    std::unique_ptr<UserDialogs> dialogs_;
};

// The single main window; null before it is created.
extern TFormMain *FormMain;

} // namespace vostrel
