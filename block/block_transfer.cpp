// Block 67 between the editor fields and the phone: size check, read, or
// erase then write, each failure logged and shown.
#include "app/output_log.h"
#include "block/pucwas.h"
#include "link/zdk_link.h"
#include "ui/form_main.h"

#include <QLabel>

namespace vostrel {

namespace {

// One failure in two wordings: logLine for the log, with its own line end, and message for the
// user.
struct TransferFailure {
    const char *logLine;
    const char *message;
};

constexpr TransferFailure QueryFailed{"Eelite BlockId=67 version read Error!!!\n",
                                      "Error: Unable to read Eelite BlockId=67 info"};
constexpr TransferFailure WrongSize{" punBlockSize!=20 !!!\n", "Error: punBlockSize!=20"};
constexpr TransferFailure ReadFailed{"Eelite BlockId=67 read Error!!!\n",
                                     "Error: Unable to read Eelite BlockId=67"};
constexpr TransferFailure EraseFailed{"Eelite erase error!!!\n",
                                      "Error: Unable to erase Eelite block"};
constexpr TransferFailure WriteFailed{"Eelite block write error!!!\n",
                                      "Error: Unable to write Eelite block"};

// The exit for every failed step: it also takes down the label that showTransferStatus put up, so
// callers just return.
void report(TFormMain &form, const TransferFailure &failure) {
    OutputLog.printf("%s", failure.logLine);
    form.ShowMessage(QString::fromLatin1(failure.message));
    form.ConnectLabel->hide();
}

void showTransferStatus(TFormMain &form, const char *text) {
    form.SetConnectLabel(QString::fromLatin1(text), QColor(0, 255, 0));
    form.ConnectLabel->show();
    // Paints at once. The transfer goes straight on in the same call, so a paint left to the event
    // loop would come too late to show the status.
    form.repaint();
}

// Size and version afresh from the phone; false after a reported failure.
bool queryBlock(TFormMain &form) {
    // Fills the shared size and version, which the read or write that follows passes on to the
    // phone.
    if (Zdk.WGiveEeliteBlockVersionAndSize(PortHandle, EeliteBlockId, &EeliteBlockSize,
                                           &EeliteBlockVersion) == 0) {
        report(form, QueryFailed);
        return false;
    }
    // The record buffer holds exactly 20 bytes, so a block of another size must not reach the read
    // or write calls.
    if (EeliteBlockSize != PucWasByteCount) {
        report(form, WrongSize);
        return false;
    }
    return true;
}

} // namespace

void TFormMain::ReadPhoneBtn() {
    ReadPhone();
}

void TFormMain::WritePhoneBtn() {
    WritePhone();
}

void TFormMain::ReadPhone() {
    showTransferStatus(*this, "Reading Eelite Block...");
    if (!queryBlock(*this))
        return;
    // Read into a copy, so a failed read leaves the record as it was.
    PucWasRecord block = PucWas;
    if (Zdk.WReadEeliteBlock(PortHandle, EeliteBlockId, &EeliteBlockSize, &EeliteBlockVersion,
                             block.data()) == 0) {
        report(*this, ReadFailed);
        return;
    }
    // Reached only after a complete read, so record and fields change together.
    PucWas = block;
    PucWas2Form();
    ConnectLabel->hide();
}

// The query comes before the erase, so a phone that does not answer or reports another size keeps
// its block. The fields are converted before the erase too, which leaves nothing but the write
// itself to do once the old block is gone.
void TFormMain::WritePhone() {
    showTransferStatus(*this, "Writing Eelite Block...");
    if (!queryBlock(*this))
        return;
    // Replaces PucWas with the fields' values, and they stay there even if the erase or write then
    // fails.
    Form2PucWas();
    if (Zdk.WDeleteEeliteDataBlock(PortHandle, EeliteBlockId) == 0) {
        report(*this, EraseFailed);
        return;
    }
    // Written with the version the phone reported in queryBlock. A failure here comes after the
    // erase; the values meant for the phone are still in PucWas and in the fields.
    if (Zdk.WWriteEeliteBlock(PortHandle, EeliteBlockId, EeliteBlockSize, EeliteBlockVersion,
                              PucWas.data()) == 0) {
        report(*this, WriteFailed);
        return;
    }
    ConnectLabel->hide();
}

} // namespace vostrel
