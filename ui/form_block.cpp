// The record shown in and rebuilt from the ten editor fields, and the Read File
// and Write File handlers.
#include "block/block_file.h"
#include "block/pucwas.h"
#include "ui/form_main.h"

namespace vostrel {

void TFormMain::PucWas2Form() {
    const FieldTexts texts = recordToFieldTexts(PucWas);
    for (int i = 0; i < PucWasWordCount; ++i)
        area_->setFieldText(i, QString::fromStdString(texts[i]));
}

PucWasRecord TFormMain::fieldsBlock() const {
    FieldTexts texts;
    for (int i = 0; i < PucWasWordCount; ++i)
        texts[i] = area_->fieldText(i).left(255).toStdString();
    return fieldTextsToRecord(texts);
}

void TFormMain::Form2PucWas() {
    PucWas = fieldsBlock();
}

void TFormMain::putInFields(const PucWasRecord &block) {
    PucWas = block;
    PucWas2Form();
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
