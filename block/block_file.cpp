// Reading and saving block files.
#include "block/block_file.h"

#include <QFile>
#include <QSaveFile>

namespace vostrel {

std::optional<PucWasRecord> readBlockFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    PucWasRecord record{};
    qint64 total = 0;
    while (total < PucWasByteCount) {
        const qint64 got =
            file.read(reinterpret_cast<char *>(record.data()) + total, PucWasByteCount - total);
        if (got <= 0)
            break;
        total += got;
    }
    if (total < PucWasByteCount)
        return std::nullopt;
    return record;
}

bool writeBlockFile(const QString &path, const PucWasRecord &record) {
    QSaveFile file(path);
    // A folder that takes no temporary file (shared, not ours) still lets a
    // writable file in it be saved, in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 written =
        file.write(reinterpret_cast<const char *>(record.data()), PucWasByteCount);
    // QSaveFile buffers small writes and does not notice when writing the
    // buffer out at commit fails part way (a full disk, a file size limit), so
    // the buffer is flushed and checked here while the target is still intact.
    if (written != PucWasByteCount || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace vostrel
