// MainWindow: the tool's top-level window, a menu bar above TFormMain, which
// stays the 553 x 505 client area with every control where it was, and a
// status bar below it. The outer window takes over what belongs to a
// top-level window: the caption, the icon, the fixed size (the client area's
// plus the menu bar's and the status bar's heights), the place it opens at,
// and the close box (which asks first while a write to the phone is
// pending). Every menu item runs the handler of its button or of its own
// window; none of a handler is copied here.
#pragma once

#include "phone/station.h"
#include "ui/form_main.h"
#include "ui/history_module.h"
#include "ui/user_dialogs.h"

#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <memory>
#include <string>

class QAction;
class QMenu;

namespace vostrel {

class PhoneHistoryDialog;
class StatusBar;

// The service library's four identity texts, as start-up read them.
struct LibraryIdentity {
    std::string version;
    std::string copyright;
    std::string compileDate;
    std::string compileTime;
};

// The About box's text: the tool's version and licence, the library's
// identity and the models it knows (the list ends at HWId 0).
QString aboutText(const QString &toolVersion, const LibraryIdentity &library,
                  const SupportedMobile *models);

// The README installed beside the program (../share/doc/vostreltool), its
// HTML page where there is one, or empty; the one in folder.
QString installedGuide();
QString installedGuide(const QString &folder);
// What F1 asks the desktop to open for that file: an HTML page at its section
// on the window ("#the-window"), any other file as it is.
QUrl guideUrl(const QString &guide);

// This build's version, "1.1.0".
QString toolVersion();

class MainWindow : public QMainWindow {
    Q_OBJECT

  public:
    explicit MainWindow(Station &station, std::unique_ptr<UserDialogs> dialogs = nullptr,
                        LibraryIdentity library = {});
    ~MainWindow() override;

    // The client area, a child of this window.
    TFormMain &form() const { return *Form; }

    QMenu *FileMenu;
    QMenu *PhoneMenu;
    QMenu *ViewMenu;
    QMenu *HelpMenu;
    QAction *ReadFileAction;
    QAction *WriteFileAction;
    QAction *PhoneHistoryAction;
    QAction *OpenBackupsAction;
    QAction *ExitAction;
    QAction *PortAction;
    QAction *SensorHistoryAction;
    QAction *GuideAction;
    StatusBar *Status;
    QAction *AboutAction;
    // The user guide F1 opens (the installed README); empty where none is.
    QString GuideFile;

    // Opens the history window (made by its module on first use) and brings
    // it up. A module that cannot be loaded is told in a box and the log; the
    // tool runs on without the history.
    void ShowSensorHistory();
    // The history window, or none before it was first opened.
    QWidget *sensorHistoryWindow() const { return history_.get(); }
    // Where the history window comes from; the program's own places unless
    // replaced before the history is first opened.
    void setHistoryModule(std::unique_ptr<HistoryModule> module) {
        historyModule_ = std::move(module);
    }
    void OpenBackupsFolder();
    void About();
    // Opens Phone History for the connected phone (the phone must give its
    // serial); a record chosen there is put into the fields.
    void ShowPhoneHistory();
    PhoneHistoryDialog *phoneHistoryDialog() const { return phoneHistory_.get(); }
    // The user guide in the desktop's viewer, or About where it cannot be.
    void ShowGuide();

    static constexpr const char *SensorHistoryKeys = "Ctrl+H";
    static constexpr const char *ExitKeys = "Ctrl+Q";
    static constexpr const char *GuideKeys = "F1";

    StatusBar &statusBarOfWindow() const { return *Status; }

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    Station &station_;
    TFormMain *Form;
    LibraryIdentity library_;
    std::unique_ptr<HistoryModule> historyModule_;
    std::unique_ptr<QWidget> history_;
    std::unique_ptr<PhoneHistoryDialog> phoneHistory_;
    bool firstShown_ = false;
};

} // namespace vostrel
