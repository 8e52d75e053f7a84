// Reading and saving block files. A user's block file may be named by a slip
// (a port's device, a FIFO): nothing but a regular file is read or replaced.
#include "block/block_file.h"

#include "link/regular_file.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vostrel {

namespace {

constexpr std::size_t BlockBytes = PucWasByteCount;

std::string nativePath(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

QString writeFailure(const QSaveFile &file, int errnum) {
    return errnum != 0 ? QString::fromLocal8Bit(std::strerror(errnum)) : file.errorString();
}

} // namespace

BlockFileRead loadBlockFile(const QString &path) {
    BlockFileRead result;
    const vst::OpenedFile file = vst::openFileForReading(nativePath(path));
    if (!file.ok()) {
        result.reason = QString::fromStdString(file.reason);
        return result;
    }
    PucWasRecord record{};
    std::size_t total = 0;
    while (total < BlockBytes) {
        const ssize_t got = ::read(file.fd.get(), record.data() + total, BlockBytes - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.reason = QString::fromLocal8Bit(std::strerror(errno));
            return result;
        }
        if (got == 0)
            break;
        total += static_cast<std::size_t>(got);
    }
    if (total < BlockBytes) {
        result.reason = QStringLiteral("it holds only %1 of the %2 bytes of a block")
                            .arg(total)
                            .arg(PucWasByteCount);
        return result;
    }
    result.record = record;
    return result;
}

BlockFileWrite saveBlockFile(const QString &path, const PucWasRecord &record) {
    BlockFileWrite result;
    // The rename at the end would put a regular file in the place of a device
    // node or a FIFO: such a name is refused before anything is written.
    if (const std::optional<std::string> why = vst::nonRegularTarget(nativePath(path))) {
        result.reason = QString::fromStdString(*why);
        return result;
    }
    QSaveFile file(path);
    // A folder that takes no temporary file (shared, not ours) still lets a
    // writable file in it be saved, in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        result.reason = file.errorString();
        return result;
    }
    // Qt does not always say why a write failed ("Unknown error"); the
    // system's errno does.
    errno = 0;
    const qint64 written =
        file.write(reinterpret_cast<const char *>(record.data()), PucWasByteCount);
    // QSaveFile buffers small writes and does not notice when writing the
    // buffer out at commit fails part way (a full disk, a file size limit), so
    // the buffer is flushed and checked here while the target is still intact.
    if (written != PucWasByteCount || !file.flush()) {
        result.reason = writeFailure(file, errno);
        file.cancelWriting();
        return result;
    }
    errno = 0;
    if (!file.commit()) {
        result.reason = writeFailure(file, errno);
        return result;
    }
    result.ok = true;
    return result;
}

std::optional<PucWasRecord> readBlockFile(const QString &path) {
    return loadBlockFile(path).record;
}

bool writeBlockFile(const QString &path, const PucWasRecord &record) {
    return saveBlockFile(path, record).ok;
}

} // namespace vostrel
