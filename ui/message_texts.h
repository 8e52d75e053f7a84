// What the window's boxes say beside their texts: which file or folder, the
// reason the system or the check gave, and what the user can do.
#pragma once

#include <QString>

namespace vostrel {

// Beside "Error: Read file error".
QString readFileDetails(const QString &path, const QString &reason);
// Beside "Error: Write file error".
QString writeFileDetails(const QString &path, const QString &reason);
// Beside "Error: The backups folder ... could not be opened.": the folder could
// not be made (reason given), or nothing on this desktop opens a folder
// (reason empty).
QString backupsFolderDetails(const QString &folder, const QString &reason);

} // namespace vostrel
