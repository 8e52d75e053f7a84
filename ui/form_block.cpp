// The record shown in and rebuilt from the ten editor fields, and the Read File
// and Write File handlers.
#include "block/block_file.h"
#include "block/field_notes.h"
#include "block/pucwas.h"
#include "ui/form_main.h"
#include "ui/message_texts.h"

#include <QDir>
#include <array>

namespace vostrel {

// Moves the ten-word record between PucWas, the editor fields and block files. A file read
// replaces PucWas and then redraws the fields from it; a file write goes the other way, rebuilding
// PucWas from the fields before saving.
void TFormMain::PucWas2Form() {
    const FieldTexts texts = recordToFieldTexts(PucWas);
    for (int i = 0; i < PucWasWordCount; ++i)
        area_->setFieldText(i, QString::fromStdString(texts[i]));
}

PucWasRecord TFormMain::fieldsBlock() const {
    FieldTexts texts;
    // Only the first 255 characters of a field count: of a 300-character text, the last 45 are
    // dropped.
    for (int i = 0; i < PucWasWordCount; ++i)
        texts[i] = area_->fieldText(i).left(255).toStdString();
    return fieldTextsToRecord(texts);
}

void TFormMain::Form2PucWas() {
    PucWas = fieldsBlock();
}

void TFormMain::putInFields(const PucWasRecord &block) {
    // PucWas must be set first, since PucWas2Form fills the fields from it.
    PucWas = block;
    PucWas2Form();
}

void TFormMain::ReadFileBtn() {
    // Cancelling returns before beginAction, so the previous action's result stays shown.
    if (!ReadFileDialog.Execute(dialogs(), this))
        return;
    beginAction();
    const BlockFileRead read = loadBlockFile(ReadFileDialog.FileName());
    // A failed read leaves both PucWas and the fields as they were.
    if (!read.record) {
        ShowMessage(QStringLiteral("Error: Read file error"),
                    readFileDetails(ReadFileDialog.FileName(), read.reason));
        return;
    }
    PucWas = *read.record;
    PucWas2Form();
    tellResult(QStringLiteral("Block file read: %1")
                   .arg(QDir::toNativeSeparators(ReadFileDialog.FileName())));
}

void TFormMain::WriteFileBtn() {
    if (!WriteFileDialog.Execute(dialogs(), this))
        return;
    beginAction();
    // What the fields that are not plain words gave, to tell what was stored.
    const std::array<FieldNote, PucWasWordCount> notes = fieldNotes(area_->fieldTexts());
    // This precedes the save, so PucWas keeps the fields' values even when saving fails.
    Form2PucWas();
    if (const BlockFileWrite written = saveBlockFile(WriteFileDialog.FileName(), PucWas);
        !written.ok) {
        ShowMessage(QStringLiteral("Error: Write file error"),
                    writeFileDetails(WriteFileDialog.FileName(), written.reason));
        return;
    }
    QString told = QStringLiteral("Block file written: %1")
                       .arg(QDir::toNativeSeparators(WriteFileDialog.FileName()));
    // Each marked field adds "; name: note", so two marked fields add two such parts after the
    // path.
    for (int i = 0; i < PucWasWordCount; ++i)
        if (notes[i].marked)
            told += QStringLiteral("; %1: %2")
                        .arg(QString::fromLatin1(RecordFields[i].name),
                             QString::fromStdString(notes[i].note));
    tellResult(told);
}

} // namespace vostrel
