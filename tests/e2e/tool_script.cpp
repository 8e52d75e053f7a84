// The step script and the window probes shared by the end-to-end tests.
#include "tool_script.h"

#include "app/startup.h"
#include "tests/ui/form_controls.h"
#include "ui/form_main.h"
#include "ui/port_dialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace vostrel::e2e {
namespace {

using vostrel::testing::controlsOf;

using Clock = std::chrono::steady_clock;

Script *CurrentScript = nullptr;

// Both ways to end run from the event loop, after the tick: a question they
// ask on the way out is answered by a later tick.
void endRun(Script &script) {
    script.finished = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        if (FormMain != nullptr)
            FormMain->window()->close();
    });
}

void tickScript() {
    Script &script = *CurrentScript;
    if (FormMain == nullptr)
        return;
    if (script.finished) {
        // The run is ending: a question on the way out (closing with a write
        // pending) is answered Yes, so that the window goes.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box != nullptr && box->button(QMessageBox::Yes) != nullptr) {
            script.boxTexts.push_back(box->text().toStdString());
            box->button(QMessageBox::Yes)->click();
        }
        return;
    }
    const std::string stepName =
        script.next < script.steps.size() ? script.steps[script.next].name : "end";
    if (QWidget *modal = QApplication::activeModalWidget()) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        auto *fileDialog = qobject_cast<QFileDialog *>(modal);
        auto *portDialog = qobject_cast<PortDialog *>(modal);
        if (portDialog != nullptr && !script.portToChoose.empty()) {
            portDialog->DeviceEdit->setText(QString::fromStdString(script.portToChoose));
            portDialog->accept();
            return;
        }
        if (fileDialog != nullptr && !script.fileToChoose.empty()) {
            // Selecting again while the dialog still loads its folder can lose
            // the name, so the name the dialog already offers is kept as it is.
            const QString wanted = QString::fromStdString(script.fileToChoose);
            if (fileDialog->selectedFiles().value(0) != wanted)
                fileDialog->selectFile(wanted);
            // Ends the dialog's own loop as accepted with that name; the dialog's
            // accept() would look the folder up in its model first, which fills
            // in the background and so sometimes refuses the name.
            static_cast<QDialog *>(fileDialog)->done(QDialog::Accepted);
            return;
        }
        if (script.acceptBoxes && box != nullptr && box->button(QMessageBox::Yes) != nullptr &&
            !script.answers.empty()) {
            script.boxTexts.push_back(box->text().toStdString());
            const bool yes = script.answers.front();
            script.answers.erase(script.answers.begin());
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
            return;
        }
        if (script.acceptBoxes && box != nullptr)
            script.boxTexts.push_back(box->text().toStdString());
        else
            script.failures.push_back("unexpected dialog during step '" + stepName + "'");
        modal->close();
        return;
    }
    if (script.next == script.steps.size()) {
        if (script.endWithExitButton) {
            script.finished = true;
            QTimer::singleShot(0, QCoreApplication::instance(), [] {
                if (FormMain != nullptr)
                    controlsOf(*FormMain).ExitButton->click();
            });
        } else {
            endRun(script);
        }
        return;
    }
    Step &step = script.steps[script.next];
    if (script.stepStart == Clock::time_point{})
        script.stepStart = Clock::now();
    if (step.done()) {
        if (step.then)
            step.then();
        ++script.next;
        script.stepStart = Clock::now();
        return;
    }
    if (Clock::now() - script.stepStart > step.limit) {
        script.failures.push_back("step '" + step.name + "' did not come true");
        endRun(script);
    }
}

void startScriptTimer() {
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, tickScript);
    timer->start(20);
}

} // namespace

void later(std::function<void()> action) {
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(action));
}

int runToolWithScript(Script &script) {
    CurrentScript = &script;
    qAddPreRoutine(startScriptTimer);
    std::vector<std::string> words{"vostreltool"};
    words.insert(words.end(), script.arguments.begin(), script.arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int code = runVostrelTool(static_cast<int>(words.size()), argv.data());
    CurrentScript = nullptr;
    return code;
}

std::string text(const QLabel *label) {
    return label->text().toStdString();
}

std::vector<std::string> fieldTexts() {
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i)
        texts.push_back(controlsOf(*FormMain).field(i)->text().toStdString());
    return texts;
}

bool identityShown() {
    return text(controlsOf(*FormMain).MobileHWIdStText) != "--" &&
           controlsOf(*FormMain).ReadButton->isEnabled() && FormMain->MobileConnected.load() == 1;
}

bool displayCleared() {
    for (const QLabel *label :
         {controlsOf(*FormMain).MobileSWVerStText, controlsOf(*FormMain).ProductNameStText,
          controlsOf(*FormMain).LanguageGroupStText, controlsOf(*FormMain).MobileHWIdStText,
          controlsOf(*FormMain).DescriptionStText, controlsOf(*FormMain).VBattMiddleStText,
          controlsOf(*FormMain).VBattMaxStText, controlsOf(*FormMain).VBattMinStText,
          controlsOf(*FormMain).BattTempStText, controlsOf(*FormMain).EnvTempStText,
          controlsOf(*FormMain).VCXOTempStText})
        if (text(label) != "--")
            return false;
    return !controlsOf(*FormMain).ReadButton->isEnabled() &&
           !controlsOf(*FormMain).WriteButton->isEnabled();
}

std::vector<std::string> wordTexts(const std::string &blockBytes) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i + 1 < blockBytes.size() && words.size() < 10; i += 2) {
        const unsigned word = static_cast<unsigned char>(blockBytes[i]) |
                              static_cast<unsigned>(static_cast<unsigned char>(blockBytes[i + 1]))
                                  << 8;
        words.push_back(std::to_string(word));
    }
    return words;
}

} // namespace vostrel::e2e
