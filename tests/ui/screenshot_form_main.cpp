// Draws the main window into PNG files, once as it opens and once as it looks
// while connecting with a phone's data shown, to compare against the layout.
// Usage: screenshot_form_main OPENING.png CONNECTED.png
#include "tests/ui/form_controls.h"
#include "ui/form_main.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

using vostrel::testing::controlsOf;

// Pending events are handled first, so that layout and text changes made just before are in the
// picture. The path goes to standard output once written; a failure goes to standard error and
// gives false.
bool save(QWidget &window, const QString &path) {
    QCoreApplication::processEvents();
    if (!window.grab().save(path, "PNG")) {
        std::fprintf(stderr, "screenshot_form_main: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Texts as wide as a phone's real ones, to see that nothing overlaps.
void fillWithPhoneData(vostrel::TFormMain &form) {
    // The texts are set as the form itself would show them, with no port opened and no worker's
    // data needed.
    form.clientArea().setStaticText(controlsOf(form).MobileHWIdStText, "0x12ab34cd");
    form.clientArea().setStaticText(controlsOf(form).MobileSWVerStText, "5.02");
    form.clientArea().setStaticText(controlsOf(form).LanguageGroupStText, "EU-West");
    form.clientArea().setStaticText(controlsOf(form).ProductNameStText, "Kestrel K1");
    form.clientArea().setStaticText(controlsOf(form).DescriptionStText, "257, Kestrel K1");
    form.clientArea().setStaticText(controlsOf(form).VBattMiddleStText, "3.812 V");
    form.clientArea().setStaticText(controlsOf(form).VBattMaxStText, "4.105 V");
    form.clientArea().setStaticText(controlsOf(form).VBattMinStText, "3.610 V");
    form.clientArea().setStaticText(controlsOf(form).BattTempStText, QString::fromUtf8("24.50 °C"));
    form.clientArea().setStaticText(controlsOf(form).EnvTempStText, QString::fromUtf8("22.75 °C"));
    form.clientArea().setStaticText(controlsOf(form).VCXOTempStText, QString::fromUtf8("31.25 °C"));
    // Ten words for the ten fields the loop fills, so the two counts must change together. 65535
    // is the largest 16-bit value and takes the full five digits.
    const char *words[] = {"65535", "4464", "300", "12", "0", "70", "1024", "7", "256", "9"};
    for (int i = 0; i < 10; ++i)
        controlsOf(form).field(i)->setText(QString::fromLatin1(words[i]));
    controlsOf(form).ActiveLabel->show();
    form.clientArea().setStatus("Reading Eelite Block...", QColor(0, 255, 0));
    controlsOf(form).ConnectLabel->show();
    controlsOf(form).ConnectProgressBar->setValue(24);
    controlsOf(form).ConnectProgressBar->show();
    controlsOf(form).ReadButton->setEnabled(true);
    controlsOf(form).WriteButton->setEnabled(true);
}

} // namespace

int main(int argc, char **argv) {
    // Checked before QApplication exists, so wrong usage is reported without a display. It returns
    // 2, while a picture that could not be written returns 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s OPENING.png CONNECTED.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vostrel Sensors Tool"));
    // Substitutes have to be known before the form is built, as its fonts are looked up from then
    // on. They apply where the named family is not installed.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    // No ticks: nothing here talks to a phone.
    vostrel::Station station;
    vostrel::PhoneSession &session = station.session();
    // Set before the form is built on this session.
    session.SensorsUpdateDelay = 0;

    vostrel::TFormMain form(station);
    form.show();
    // Stays 1 unless both pictures were written.
    int result = 1;
    // The zero timer fires once exec() is running, after the window has been shown. The form is
    // its context, so it would not fire for a form already destroyed.
    QTimer::singleShot(0, &form, [&] {
        if (save(form, QString::fromLocal8Bit(argv[1]))) {
            // Filled in after the first picture, which has to show the window untouched; if that
            // one fails, the second is not tried.
            fillWithPhoneData(form);
            if (save(form, QString::fromLocal8Bit(argv[2])))
                result = 0;
        }
        // Reached on failure too, otherwise exec() would not return.
        QCoreApplication::quit();
    });
    QApplication::exec();
    return result;
}
