// The seam through which the main window talks to the user modally: message
// boxes, the two file dialogs and the choice of a port. The program uses Qt's
// own; tests answer them.
#pragma once

#include "ports/port_listing.h"

#include <QMessageBox>
#include <QString>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace vostrel {

struct FileDialogSettings {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    QString title;
    QString filter;           // "description|pattern", as the form stores it
    QString defaultExtension; // "*.blk"
    QString fileName;         // offered when the dialog opens: initial name, then the last choice
};

// What a message box says: its text, and beside it the details (the file,
// the reason, what to do), which may be empty.
struct MessageText {
    QString text;
    QString details;
};

class UserDialogs {
  public:
    virtual ~UserDialogs() = default;
    // Modal box with the text and its details, no title of its own, one OK;
    // an error's icon for a text that begins "Error: ", else information's.
    virtual void showMessage(QWidget *parent, const MessageText &message) = 0;
    // The text alone.
    void showMessage(QWidget *parent, const QString &text) {
        showMessage(parent, MessageText{text, QString()});
    }
    // Modal question with Yes and No, No the default; true for Yes.
    virtual bool confirm(QWidget *parent, const QString &text) = 0;
    // Modal file dialog; the chosen path, or nothing when the user cancels.
    virtual std::optional<QString> runFileDialog(QWidget *parent,
                                                 const FileDialogSettings &settings) = 0;
    // Modal choice of a serial port from listing, with note above the list;
    // the device chosen (a row's, or a path typed), or nothing when the user
    // cancels.
    virtual std::optional<std::string> choosePort(QWidget *parent, const PortListing &listing,
                                                  const QString &note) = 0;
};

// The icon of a message box with text: an error's for "Error: ...", else
// information's.
QMessageBox::Icon messageIcon(const QString &text);

// Widens a message box to hold its title (the application's name when it has
// none of its own).
void fitTitle(QMessageBox &box);

// Message boxes and file dialogs of Qt.
std::unique_ptr<UserDialogs> makeQtUserDialogs();

// A file dialog of the window: its settings and the path last chosen in it.
class TFileDialog {
  public:
    explicit TFileDialog(FileDialogSettings settings) : settings_(std::move(settings)) {}
    // Runs the dialog; true when the user chose a file, which is then FileName().
    bool Execute(UserDialogs &dialogs, QWidget *parent);
    const QString &FileName() const { return settings_.fileName; }
    const FileDialogSettings &settings() const { return settings_; }

  private:
    FileDialogSettings settings_;
};

} // namespace vostrel
