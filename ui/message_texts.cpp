// The details of the window's boxes.
#include "ui/message_texts.h"

#include <QDir>

namespace vostrel {

namespace {

// "Permission denied" ends a sentence as "permission denied."
QString sentenceEnd(const QString &reason) {
    // Must come before text[0] below, which needs at least one character.
    if (reason.isEmpty())
        return QStringLiteral("no reason was given.");
    QString text = reason;
    text[0] = text[0].toLower();
    // A reason that already ends in a full stop does not get a second one.
    return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}

} // namespace

QString readFileDetails(const QString &path, const QString &reason) {
    // Both values go into one arg() call, which fills the places in a single pass: a file whose
    // name contains "%2" is shown by that name and does not swallow the reason.
    return QStringLiteral("%1 could not be read: %2\n\nA block file holds the 20 bytes of block "
                          "67, as Write File saves them; choose such a file. The fields are as "
                          "they were.")
        .arg(QDir::toNativeSeparators(path), sentenceEnd(reason));
}

QString writeFileDetails(const QString &path, const QString &reason) {
    return QStringLiteral("%1 could not be written: %2\n\nChoose a folder you may write to, or "
                          "another name. The fields are as they were.")
        .arg(QDir::toNativeSeparators(path), sentenceEnd(reason));
}

QString backupsFolderDetails(const QString &folder, const QString &reason) {
    const QString shown = QDir::toNativeSeparators(folder);
    // The reason alone chooses the text, so a caller passes an empty one only when the folder
    // exists. "Permission denied" for /backups gives "The folder /backups could not be made:
    // permission denied."
    if (!reason.isEmpty())
        return QStringLiteral("The folder %1 could not be made: %2")
            .arg(shown, sentenceEnd(reason));
    return QStringLiteral("Nothing on this desktop opens a folder (no file manager answers). The "
                          "backups are in %1; open it with any file manager or a terminal.")
        .arg(shown);
}

} // namespace vostrel
