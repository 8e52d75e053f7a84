// The seam through which the main window talks to the user modally: message
// boxes and the two file dialogs. The program uses Qt's own; tests answer them.
#pragma once

#include <QString>
#include <memory>
#include <optional>

class QMessageBox;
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

class UserDialogs {
  public:
    virtual ~UserDialogs() = default;
    // Modal box with the text alone, no title of its own, no icon, one OK.
    virtual void showMessage(QWidget *parent, const QString &text) = 0;
    // Modal question with Yes and No, No the default; true for Yes.
    virtual bool confirm(QWidget *parent, const QString &text) = 0;
    // Modal file dialog; the chosen path, or nothing when the user cancels.
    virtual std::optional<QString> runFileDialog(QWidget *parent,
                                                 const FileDialogSettings &settings) = 0;
};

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
