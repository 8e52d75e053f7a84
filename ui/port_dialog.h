// PortDialog: the serial ports as `vostrel ports` lists them, one row a device
// (its by-id name or node, the node it leads to, the port that reaches it now,
// whether one may open it, who holds it, the console and getty marks), and a
// device path to use, filled from the row chosen or typed (a kind of device
// discovery does not list). A thin shell over the listing's rows.
#pragma once

#include "ports/port_listing.h"

#include <QDialog>
#include <QString>
#include <string>

class QDialogButtonBox;
class QLineEdit;
class QTreeWidget;

namespace vostrel {

class PortDialog final : public QDialog {
    Q_OBJECT

  public:
    PortDialog(const PortListing &listing, const QString &note, QWidget *parent = nullptr);

    // The device path to use: the chosen row's, or what was typed.
    std::string chosenDevice() const;

    QTreeWidget *DeviceList;
    QLineEdit *DeviceEdit;
    QDialogButtonBox *Buttons;

    // The list's columns, in order.
    static const QStringList &columnTitles();
};

} // namespace vostrel
