// The record shown in and rebuilt from the ten editor fields.
#include "block/pucwas.h"
#include "ui/form_main.h"

#include <QLineEdit>

namespace vostrel {

void TFormMain::PucWas2Form() {
    const FieldTexts texts = recordToFieldTexts(PucWas);
    for (int i = 0; i < PucWasWordCount; ++i)
        field(i)->setText(QString::fromStdString(texts[i]));
}

void TFormMain::Form2PucWas() {
    FieldTexts texts;
    for (int i = 0; i < PucWasWordCount; ++i)
        texts[i] = field(i)->text().left(255).toStdString();
    PucWas = fieldTextsToRecord(texts);
}

} // namespace vostrel
