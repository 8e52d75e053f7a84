// The port list as a dialog.
#include "ui/port_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vostrel {

namespace {

// Builds the whole port dialog in its constructor and answers which device was taken. Each listed
// device becomes a row that holds its real path beside the displayed text, and choosing a row
// copies that path into DeviceEdit, where one can also be typed. DeviceEdit alone holds the
// answer: its text decides whether OK is enabled, and chosenDevice() reads it, not the list. The
// signals are connected before a row is preselected, so that the preselection takes the same way
// as a click.
QString shown(const std::string &text) {
    return QString::fromStdString(text);
}

} // namespace

// The number of titles sets the tree's column count, and their order must match the QStringList
// made for each row in the constructor.
const QStringList &PortDialog::columnTitles() {
    static const QStringList titles{QStringLiteral("Device"), QStringLiteral("Leads to"),
                                    QStringLiteral("Port"),   QStringLiteral("May open"),
                                    QStringLiteral("In use"), QStringLiteral("Notes")};
    return titles;
}

PortDialog::PortDialog(const PortListing &listing, const QString &note, QWidget *parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("PortDialog"));
    setWindowTitle(QStringLiteral("Choose a Port"));
    auto *layout = new QVBoxLayout(this);

    auto *noteLabel = new QLabel(note, this);
    noteLabel->setObjectName(QStringLiteral("PortNote"));
    noteLabel->setWordWrap(true);
    noteLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(noteLabel);

    DeviceList = new QTreeWidget(this);
    DeviceList->setObjectName(QStringLiteral("DeviceList"));
    DeviceList->setAccessibleName(QStringLiteral("Serial devices"));
    DeviceList->setRootIsDecorated(false);
    DeviceList->setHeaderLabels(columnTitles());
    DeviceList->setSelectionMode(QAbstractItemView::SingleSelection);
    QTreeWidgetItem *current = nullptr;
    for (const SerialPortInfo &port : listing.devices) {
        const PortRow row = portRow(port);
        auto *item = new QTreeWidgetItem(DeviceList, QStringList{shown(row.path), shown(row.target),
                                                                 shown(row.port), shown(row.access),
                                                                 shown(row.use), shown(row.notes)});
        // The path as the library must be given it, not as it is shown.
        item->setData(0, Qt::UserRole, QFile::decodeName(port.path.c_str()));
        item->setToolTip(0, shown(row.use) + QStringLiteral("; may open: ") + shown(row.access));
        // An unusable device is only greyed: its flags stay, so it can still be chosen, unlike the
        // placeholder row below.
        if (!row.usable)
            for (int column = 0; column < DeviceList->columnCount(); ++column)
                item->setForeground(column, palette().brush(QPalette::Disabled, QPalette::Text));
        if (port.ours && current == nullptr)
            current = item;
    }
    if (listing.devices.empty()) {
        auto *none = new QTreeWidgetItem(
            DeviceList, QStringList{QStringLiteral("No serial devices found (looked in "
                                                   "/dev/serial/by-id and for ttyS, ttyUSB and "
                                                   "ttyACM nodes)")});
        // Without flags the row is not enabled, which both handlers below test before they take a
        // path from an item.
        none->setFlags(Qt::NoItemFlags);
        none->setFirstColumnSpanned(true);
    }
    // Measured once the rows are in, since the sum of these widths sets the dialog's width at the
    // end.
    for (int column = 0; column < DeviceList->columnCount(); ++column)
        DeviceList->resizeColumnToContents(column);
    layout->addWidget(DeviceList, 1);

    auto *form = new QFormLayout;
    DeviceEdit = new QLineEdit(this);
    DeviceEdit->setObjectName(QStringLiteral("DeviceEdit"));
    DeviceEdit->setAccessibleName(QStringLiteral("Device"));
    DeviceEdit->setPlaceholderText(QStringLiteral("/dev/serial/by-id/..."));
    auto *deviceLabel = new QLabel(QStringLiteral("&Device:"), this);
    deviceLabel->setBuddy(DeviceEdit);
    form->addRow(deviceLabel, DeviceEdit);
    layout->addLayout(form);

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Use This Port"));
    layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    connect(DeviceList, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *item, QTreeWidgetItem *) {
                if (item != nullptr && (item->flags() & Qt::ItemIsEnabled))
                    DeviceEdit->setText(item->data(0, Qt::UserRole).toString());
            });
    connect(DeviceList, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item, int) {
        if (!(item->flags() & Qt::ItemIsEnabled))
            return;
        // Set again because the row may be current already: after typing over its path, activating
        // it changes no current item, and the handler above does not run.
        DeviceEdit->setText(item->data(0, Qt::UserRole).toString());
        accept();
    });
    const auto enableOk = [this] {
        Buttons->button(QDialogButtonBox::Ok)->setEnabled(!DeviceEdit->text().trimmed().isEmpty());
    };
    connect(DeviceEdit, &QLineEdit::textChanged, this, enableOk);
    enableOk();
    // Fires currentItemChanged, which fills DeviceEdit and so enables OK.
    if (current != nullptr)
        DeviceList->setCurrentItem(current);
    DeviceList->setFocus(Qt::OtherFocusReason);

    // Kept from 520 to 900: columns of 300 give 340, so 520; 700 give 740; 1000 give 1040, so 900.
    const int wanted = DeviceList->header()->length() + 40;
    resize(std::min(std::max(wanted, 520), 900), 360);
}

// encodeName reverses the decodeName of the row's path. Outer spaces are dropped, as in the test
// that enables OK.
std::string PortDialog::chosenDevice() const {
    return QFile::encodeName(DeviceEdit->text().trimmed()).toStdString();
}

} // namespace vostrel
