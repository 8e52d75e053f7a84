// Reading and saving block files, and the Read File / Write File handlers.
#include "block/block_file.h"

#include "ui/form_main.h"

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

void TFormMain::ReadFileBtn() {
    if (!ReadFileDialog.Execute(dialogs(), this))
        return;
    const std::optional<PucWasRecord> record = readBlockFile(ReadFileDialog.FileName());
    if (!record) {
        ShowMessage(QStringLiteral("Error: Read file error"));
        return;
    }
    PucWas = *record;
    PucWas2Form();
}

void TFormMain::WriteFileBtn() {
    if (!WriteFileDialog.Execute(dialogs(), this))
        return;
    Form2PucWas();
    if (!writeBlockFile(WriteFileDialog.FileName(), PucWas))
        ShowMessage(QStringLiteral("Error: Write file error"));
}

} // namespace vostrel
