// The menu bar and the window around the client area.
#include "ui/main_window.h"

#include "ui/message_texts.h"
#include "ui/phone_history_dialog.h"
#include "ui/status_bar.h"
#include "ui/window_place.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>

#include <filesystem>
#include <system_error>
#include <utility>

#ifndef VST_VERSION
#error "VST_VERSION comes from the build"
#endif

namespace vostrel {

QString toolVersion() {
    return QStringLiteral(VST_VERSION);
}

QString aboutText(const QString &version, const LibraryIdentity &library,
                  const SupportedMobile *models) {
    QString text = QStringLiteral("Vostrel Sensors Tool, version %1\n"
                                  "Free software under the GNU General Public License, "
                                  "version 3 or later.\n\n"
                                  "Service library:\n")
                       .arg(version);
    const std::pair<const char *, const std::string *> lines[] = {
        {"Version", &library.version},
        {"Copyright", &library.copyright},
        {"Compile date", &library.compileDate},
        {"Compile time", &library.compileTime}};
    for (const auto &[label, line] : lines)
        text += QStringLiteral("%1: %2\n")
                    .arg(QLatin1String(label), QString::fromLocal8Bit(line->c_str()));
    text += QStringLiteral("\nSupported Mobiles:");
    bool any = false;
    // A null list and a list whose first HWId is 0 both end the loop at once and give "(none)".
    // The loop has no other bound, so a list must carry its closing entry.
    for (const SupportedMobile *entry = models; entry != nullptr && entry->HWId != 0; ++entry) {
        // The number goes in first: were Name filled first, a "%1" inside it could be replaced by
        // the number.
        text += QStringLiteral("\nHWId: %1, %2")
                    .arg(entry->HWId)
                    .arg(QString::fromLocal8Bit(entry->Name != nullptr ? entry->Name : ""));
        any = true;
    }
    if (!any)
        text += QStringLiteral("\n(none)");
    return text;
}

// Form is made without a parent and passes to this window in setCentralWidget(), which then owns
// it. The dialogs go on to Form, so this window reaches them through Form->dialogs(). station is
// held by reference and must outlive the window.
MainWindow::MainWindow(Station &station, std::unique_ptr<UserDialogs> dialogs,
                       LibraryIdentity library)
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                               Qt::MSWindowsFixedSizeDialogHint),
      station_(station), Form(new TFormMain(station, nullptr, std::move(dialogs))),
      library_(std::move(library)), historyModule_(std::make_unique<HistoryModule>()) {
    // Looked up once, here; ShowGuide() uses the stored path, and an empty one leads it to About.
    GuideFile = installedGuide();
    setObjectName(QStringLiteral("MainWindow"));
    // The client area becomes a child: caption, icon and place are this
    // window's now.
    setCentralWidget(Form);
    setWindowTitle(Form->windowTitle());
    setWindowIcon(Form->windowIcon());
    move(231, 112);
    // The client area has its fixed size; the window is that, the menu bar
    // and the status bar, whatever heights their fonts give them.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    // Menus take letters the buttons do not: Alt+R, Alt+W and Alt+E stay theirs.
    FileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    // The receiver is Form itself, so the menu item and the client area share one handler.
    ReadFileAction =
        FileMenu->addAction(QString::fromUtf8("&Read File\u2026"), Form, &TFormMain::ReadFileBtn);
    WriteFileAction =
        FileMenu->addAction(QString::fromUtf8("&Write File\u2026"), Form, &TFormMain::WriteFileBtn);
    FileMenu->addSeparator();
    PhoneHistoryAction = FileMenu->addAction(QString::fromUtf8("Phone &History\u2026"), this,
                                             &MainWindow::ShowPhoneHistory);
    OpenBackupsAction = FileMenu->addAction(QStringLiteral("&Open Backups Folder"), this,
                                            &MainWindow::OpenBackupsFolder);
    FileMenu->addSeparator();
    ExitAction = FileMenu->addAction(QStringLiteral("E&xit"), Form, &TFormMain::Exit);
    ExitAction->setShortcut(QKeySequence(QString::fromLatin1(ExitKeys)));
    // Backups can be switched off after the window is built.
    connect(FileMenu, &QMenu::aboutToShow, this,
            [this] { OpenBackupsAction->setEnabled(station_.backups() != nullptr); });

    PhoneMenu = menuBar()->addMenu(QStringLiteral("&Phone"));
    // These two actions belong to the client area and are shown here as they are, so their state
    // and shortcuts are kept in one place.
    PhoneMenu->addAction(Form->clientArea().readPhoneAction());
    PhoneMenu->addAction(Form->clientArea().writePhoneAction());
    PhoneMenu->addSeparator();
    PortAction =
        PhoneMenu->addAction(QString::fromUtf8("P&ort\u2026"), Form, &TFormMain::ChoosePort);
    PortAction->setObjectName(QStringLiteral("PortAction"));

    ViewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    SensorHistoryAction = ViewMenu->addAction(QStringLiteral("Sensor &History"), this,
                                              &MainWindow::ShowSensorHistory);
    SensorHistoryAction->setShortcut(QKeySequence(QString::fromLatin1(SensorHistoryKeys)));
    SensorHistoryAction->setObjectName(QStringLiteral("SensorHistoryAction"));

    HelpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    GuideAction = HelpMenu->addAction(QStringLiteral("&User Guide"), this, &MainWindow::ShowGuide);
    GuideAction->setShortcut(QKeySequence(QString::fromLatin1(GuideKeys)));
    AboutAction = HelpMenu->addAction(QStringLiteral("&About"), this, &MainWindow::About);

    // Below the client area: the last result, kept until the next action.
    Status = new StatusBar(this);
    setStatusBar(Status);
    connect(Form, &TFormMain::resultTold, Status, &StatusBar::showResult);
    // The journal's and the shop database's state take the same slot; a
    // write that may have left the phone erased is marked until it is over.
    connect(Form, &TFormMain::resultShown, Status, &StatusBar::showResult);
    connect(Form, &TFormMain::lastingMarkChanged, Status, &StatusBar::setLastingMark);

    // Reparenting moved the focus away; the window still opens on Read File.
    Form->clientArea().focusReadFile();
}

// The members go first, in reverse order of declaration: the Phone History dialog, then the Sensor
// History window, then the module object that made it. Form is deleted later, as a child, by the
// base class. The history window was given Form's history and dialogs, so it must not outlive
// Form; keep that order when adding members.
MainWindow::~MainWindow() = default;

void MainWindow::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    // The place is corrected on the first show alone; a window that is hidden and shown again
    // stays where the user left it.
    if (!firstShown_)
        moveOntoScreen(*this);
    firstShown_ = true;
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // An ignored close event keeps the window open, so a refusal from the client area stops the
    // close box here.
    if (!Form->mayClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::ShowSensorHistory() {
    // The window is made once and then kept, so later calls just bring it up. A failed load leaves
    // history_ empty, and the next call tries the module again.
    if (!history_)
        history_ = historyModule_->makeWindow(Form->history(), Form->dialogs());
    if (!history_) {
        const std::string &why = historyModule_->why();
        station_.session().log(
            ("Error: failure to load " + std::string(HistoryModuleFileName) + ": " + why + "\n")
                .c_str());
        Form->ShowMessage(QStringLiteral("Error: The Sensor History cannot be opened: %1")
                              .arg(QString::fromStdString(why)));
        return;
    }
    history_->show();
    history_->raise();
    history_->activateWindow();
}

void MainWindow::ShowPhoneHistory() {
    const PhoneSession &session = station_.session();
    // This check is what allows FlashSerial to be dereferenced below. The dialog takes the number
    // by value, so it keeps showing this phone even if the session changes.
    if (session.MobileConnected.load() == 0 || !session.FlashSerial) {
        Form->ShowMessage(QStringLiteral("Error: Phone History needs a connected phone that gives "
                                         "its serial number."));
        return;
    }
    if (!station_.hasJournal()) {
        Form->ShowMessage(QStringLiteral("Error: No calibration journal is open."));
        return;
    }
    // A new dialog replaces the one from an earlier call, so journal and fields are read afresh.
    // Its constructor already calls the lambda, so Form must be ready by now. The dialog is both a
    // child and held by phoneHistory_; the pointer deletes it first, which also takes it off the
    // window's list of children.
    phoneHistory_ = std::make_unique<PhoneHistoryDialog>(
        station_.journal(), *session.FlashSerial, [this] { return Form->fieldsBlock(); }, this);
    connect(phoneHistory_.get(), &PhoneHistoryDialog::putInFields, Form, &TFormMain::putInFields);
    // open() returns at once with the dialog still up, so the dialog has to live in a member and
    // not in this function.
    phoneHistory_->open();
}

void MainWindow::OpenBackupsFolder() {
    // The menu item's state is refreshed as the menu opens, and this method is public, so the test
    // is made here too.
    if (station_.backups() == nullptr) {
        Form->ShowMessage(QStringLiteral("Error: Backups are off ([Backup] Enabled)."));
        return;
    }
    const QString root = station_.backups()->root();
    // Before the first backup the folder is not there yet; it is ours to make.
    std::error_code made;
    // With an error code passed in, a failure is reported in made and not thrown. A folder that is
    // already there is no error.
    std::filesystem::create_directories(QFile::encodeName(root).toStdString(), made);
    const bool there = !made && QFileInfo(root).isDir();
    // openUrl() is not tried unless the folder is there. The details then tell three cases apart:
    // the system's message if it could not be made, "it is not a folder" if something else has
    // that name, and an empty reason if the folder is there but nothing opened it.
    if (!there || !QDesktopServices::openUrl(QUrl::fromLocalFile(root)))
        Form->ShowMessage(
            QStringLiteral("Error: The backups folder %1 could not be opened.")
                .arg(QDir::toNativeSeparators(root)),
            backupsFolderDetails(root, there  ? QString()
                                       : made ? QString::fromLocal8Bit(made.message().c_str())
                                              : QStringLiteral("it is not a folder")));
}

QString installedGuide(const QString &folder) {
    // The order is the preference: the HTML page wins where both files are installed.
    for (const QLatin1String name : {QLatin1String("README.html"), QLatin1String("README.md")}) {
        const QFileInfo guide(folder + QLatin1Char('/') + name);
        // The canonical path has no ".." or links left: a program in /usr/bin asks for
        // /usr/bin/../share/doc/vostreltool and gets /usr/share/doc/vostreltool/README.html.
        if (guide.isFile())
            return guide.canonicalFilePath();
    }
    return QString();
}

QString installedGuide() {
    return installedGuide(QCoreApplication::applicationDirPath() +
                          QStringLiteral("/../share/doc/vostreltool"));
}

QUrl guideUrl(const QString &guide) {
    // The section is set as a fragment afterwards because fromLocalFile() takes the whole text as
    // a path, where a "#" would be part of the file's name.
    QUrl url = QUrl::fromLocalFile(guide);
    // A browser shows the page at the section on the window.
    if (guide.endsWith(QLatin1String(".html")))
        url.setFragment(QStringLiteral("the-window"));
    return url;
}

void MainWindow::ShowGuide() {
    // The installed README; where it is missing, or nothing on this desktop
    // opens it, About at least tells what this is.
    if (GuideFile.isEmpty() || !QDesktopServices::openUrl(guideUrl(GuideFile)))
        About();
}

void MainWindow::About() {
    // The library's identity is the copy taken when the window was made, while the list of models
    // is read from the session each time.
    Form->ShowMessage(aboutText(toolVersion(), library_, station_.session().SupportedMobiles));
}

} // namespace vostrel
