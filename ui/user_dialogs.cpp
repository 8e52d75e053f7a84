// Qt's message boxes and file dialogs behind the seam, and the dialog
// settings the window keeps between runs of each dialog.
#include "ui/user_dialogs.h"

#include "ui/port_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>

namespace vostrel {

namespace {

// "Block files|*.blk" becomes Qt's "Block files (*.blk)".
QString qtFilter(const QString &filter) {
    const int bar = filter.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return filter;
    return filter.left(bar) + QStringLiteral(" (") + filter.mid(bar + 1) + QLatin1Char(')');
}

// "*.blk" becomes "blk".
QString suffixOf(const QString &defaultExtension) {
    QString suffix = defaultExtension;
    while (suffix.startsWith(QLatin1Char('*')) || suffix.startsWith(QLatin1Char('.')))
        suffix.remove(0, 1);
    return suffix;
}

} // namespace

QMessageBox::Icon messageIcon(const QString &text) {
    return text.startsWith(QLatin1String("Error: ")) ? QMessageBox::Critical
                                                     : QMessageBox::Information;
}

void fitTitle(QMessageBox &box) {
    // A short text makes a box narrower than its title, which the title bar
    // then cuts ("Vos…Tool"). Room for the title and the bar's own buttons.
    const QString title =
        box.windowTitle().isEmpty() ? QApplication::applicationDisplayName() : box.windowTitle();
    const QFontMetrics metrics(QApplication::font());
    const int wanted = metrics.horizontalAdvance(title) * 5 / 4 + 8 * metrics.height();
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

namespace {

class QtUserDialogs final : public UserDialogs {
  public:
    void showMessage(QWidget *parent, const MessageText &message) override {
        QMessageBox box(messageIcon(message.text), QString(), message.text, QMessageBox::Ok,
                        parent);
        box.setInformativeText(message.details);
        box.setWindowModality(Qt::ApplicationModal);
        fitTitle(box);
        box.exec();
    }

    bool confirm(QWidget *parent, const QString &text) override {
        QMessageBox box(QMessageBox::Question, QString(), text, QMessageBox::Yes | QMessageBox::No,
                        parent);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        box.setWindowModality(Qt::ApplicationModal);
        fitTitle(box);
        return box.exec() == QMessageBox::Yes;
    }

    std::optional<QString> runFileDialog(QWidget *parent,
                                         const FileDialogSettings &settings) override {
        QFileDialog dialog(parent, settings.title);
        dialog.setNameFilter(qtFilter(settings.filter));
        dialog.setDefaultSuffix(suffixOf(settings.defaultExtension));
        if (settings.kind == FileDialogSettings::Kind::Open) {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            // A name that does not exist is accepted; reading it then fails visibly.
            dialog.setFileMode(QFileDialog::AnyFile);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        }
        if (!settings.fileName.isEmpty())
            dialog.selectFile(settings.fileName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }

    std::optional<std::string> choosePort(QWidget *parent, const PortListing &listing,
                                          const QString &note) override {
        PortDialog dialog(listing, note, parent);
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() != QDialog::Accepted || dialog.chosenDevice().empty())
            return std::nullopt;
        return dialog.chosenDevice();
    }
};

} // namespace

std::unique_ptr<UserDialogs> makeQtUserDialogs() {
    return std::make_unique<QtUserDialogs>();
}

bool TFileDialog::Execute(UserDialogs &dialogs, QWidget *parent) {
    std::optional<QString> chosen = dialogs.runFileDialog(parent, settings_);
    if (!chosen || chosen->isEmpty())
        return false;
    QString path = *chosen;
    // A name typed without an extension gets the block extension, unless it
    // names a folder (whose error must show, rather than a file beside it being
    // written) or, in the open dialog, a file that exists under that name.
    const QFileInfo info(path);
    const bool keepAsTyped =
        info.isDir() || (settings_.kind == FileDialogSettings::Kind::Open && info.exists());
    if (!info.fileName().isEmpty() && !info.fileName().contains(QLatin1Char('.')) && !keepAsTyped)
        path += QLatin1Char('.') + suffixOf(settings_.defaultExtension);
    settings_.fileName = QFileInfo(path).absoluteFilePath();
    return true;
}

} // namespace vostrel
