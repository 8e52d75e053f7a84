// The window's controls found by their object names, for tests and the
// programs that draw the window, which drive or look at them as a user
// would: each name must belong to exactly one direct child of the window, of
// the kind the layout gives it; a layout where one does not ends the program
// at once, naming the control.
#pragma once

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace vostrel::testing {

// Resolves the controls of a built window into plain typed pointers in one pass. controlsOf
// constructs a FormControls, whose constructor runs childNamed for each entry of VST_FORM_CONTROLS
// and then for the timer and the two actions. The same list declares the members and initialises
// them, so a control added there gets both its pointer and its check. The window keeps ownership,
// so a FormControls must not be used after its window is destroyed. The window's layout must be
// complete first, because using one control requires that they all be found.
template <typename Child> Child *childNamed(const QObject &window, const char *name) {
    // Matching is by class as well as name, and a subclass of Child also counts. The search stops
    // at the window's own children, so an object of the same name inside a field or another nested
    // widget is neither returned nor counted as a duplicate.
    const QList<Child *> found =
        window.findChildren<Child *>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    // Zero means the name is absent, belongs to another kind or sits deeper than a direct child;
    // two or more means a duplicate. findChild would hide the duplicate by returning just one of
    // them.
    if (found.size() != 1) {
        // The type of size() depends on the Qt version and platform, so the cast makes the
        // argument match %lld.
        std::fprintf(stderr, "the window has %lld controls named %s of that kind, not one\n",
                     static_cast<long long>(found.size()), name);
        // Callers dereference the pointers without a null check, so there is no failure value to
        // return. The message is already out at this point: stderr is not fully buffered, and
        // abort need not flush streams.
        std::abort();
    }
    return found.front();
}

// X(kind, object name), in the order of the layout.
#define VST_FORM_CONTROLS(X)                                                                       \
    X(QLabel, MobileInformationLabel)                                                              \
    X(QLabel, MobileHWIdLabel)                                                                     \
    X(QLabel, MobileHWIdStText)                                                                    \
    X(QLabel, MobileSWVerLabel)                                                                    \
    X(QLabel, MobileSWVerStText)                                                                   \
    X(QLabel, LanguageGroupLabel)                                                                  \
    X(QLabel, LanguageGroupStText)                                                                 \
    X(QLabel, ProductNameLabel)                                                                    \
    X(QLabel, ProductNameStText)                                                                   \
    X(QLabel, DescriptionLabel)                                                                    \
    X(QLabel, DescriptionStText)                                                                   \
    X(QLabel, Sensors)                                                                             \
    X(QLabel, Label4)                                                                              \
    X(QLabel, Label6)                                                                              \
    X(QLabel, Label8)                                                                              \
    X(QLabel, Label10)                                                                             \
    X(QLabel, Label12)                                                                             \
    X(QLabel, Label14)                                                                             \
    X(QLabel, VBattMiddleStText)                                                                   \
    X(QLabel, VBattMaxStText)                                                                      \
    X(QLabel, VBattMinStText)                                                                      \
    X(QLabel, BattTempStText)                                                                      \
    X(QLabel, EnvTempStText)                                                                       \
    X(QLabel, VCXOTempStText)                                                                      \
    X(QLabel, ActiveLabel)                                                                         \
    X(QLabel, Eelite)                                                                              \
    X(QLabel, Label19)                                                                             \
    X(QLabel, Label33)                                                                             \
    X(QLabel, Label35)                                                                             \
    X(QLabel, Label37)                                                                             \
    X(QLabel, Label25)                                                                             \
    X(QLabel, Label23)                                                                             \
    X(QLabel, Label21)                                                                             \
    X(QLabel, Label20)                                                                             \
    X(QLabel, Label24)                                                                             \
    X(QLabel, Label22)                                                                             \
    X(QLabel, Label30)                                                                             \
    X(QLabel, Label2)                                                                              \
    X(QLabel, Label3)                                                                              \
    X(QLabel, Label5)                                                                              \
    X(QLabel, Label27)                                                                             \
    X(QLabel, Label7)                                                                              \
    X(QLabel, Label28)                                                                             \
    X(QLabel, Label9)                                                                              \
    X(QLabel, Label26)                                                                             \
    X(QLabel, Label13)                                                                             \
    X(QLineEdit, Edit1)                                                                            \
    X(QLineEdit, Edit2)                                                                            \
    X(QLineEdit, Edit3)                                                                            \
    X(QLineEdit, Edit4)                                                                            \
    X(QLineEdit, Edit5)                                                                            \
    X(QLineEdit, Edit6)                                                                            \
    X(QLineEdit, Edit7)                                                                            \
    X(QLineEdit, Edit8)                                                                            \
    X(QLineEdit, Edit9)                                                                            \
    X(QLineEdit, Edit10)                                                                           \
    X(QPushButton, Button5)                                                                        \
    X(QPushButton, WriteFileButton)                                                                \
    X(QPushButton, ReadButton)                                                                     \
    X(QPushButton, WriteButton)                                                                    \
    X(QPushButton, ExitButton)                                                                     \
    X(QLabel, ConnectLabel)                                                                        \
    X(QProgressBar, ConnectProgressBar)

struct FormControls {
    // A const window is enough, since findChildren is a const function that hands out mutable
    // children. For the entry X(QLabel, Sensors) the list expands to
    // Sensors(childNamed<QLabel>(window, "Sensors")), and the comma ending each expansion joins
    // the last one to AllTimer. Lookups run in the order the members are declared, so with several
    // bad names only the first is reported.
    explicit FormControls(const QWidget &window)
        :
#define VST_FIND_CONTROL(kind, name) name(childNamed<kind>(window, #name)),
          VST_FORM_CONTROLS(VST_FIND_CONTROL)
#undef VST_FIND_CONTROL
              AllTimer(childNamed<QTimer>(window, "AllTimer")),
          ReadPhoneAction(childNamed<QAction>(window, "ReadPhoneAction")),
          WritePhoneAction(childNamed<QAction>(window, "WritePhoneAction")), fields{Edit1, Edit2,
                                                                                    Edit3, Edit4,
                                                                                    Edit5, Edit6,
                                                                                    Edit7, Edit8,
                                                                                    Edit9, Edit10} {
    }

// The semicolon is part of the macro, which is why the expansion below has none. X(QLineEdit,
// Edit1) becomes QLineEdit *Edit1; and the entry's name must therefore be a valid C++ identifier
// as well as the object name.
#define VST_CONTROL_MEMBER(kind, name) kind *name;
    VST_FORM_CONTROLS(VST_CONTROL_MEMBER)
#undef VST_CONTROL_MEMBER
    QTimer *AllTimer;
    // An action is found only if the window is its parent. Adding an existing action to a widget
    // does not change its parent, so the layout has to set it.
    QAction *ReadPhoneAction;
    QAction *WritePhoneAction;

    // The ten fields in word order.
    QLineEdit *field(int wordIndex) const {
        // There is no range check: wordIndex must be 0 to 9, and -1 would become a huge index.
        // Index 2 gives Edit3, which the form tests know as word 0004, and index 8 gives Edit9,
        // word 0010: the label is twice the index, in hexadecimal.
        return fields[static_cast<std::size_t>(wordIndex)];
    }
    // Must stay declared after the Edit members. Members are initialised in declaration order, and
    // this array copies those pointers, so placed above them it would copy indeterminate values.
    // The size has to match the initialiser list too, as a larger array would end in null
    // pointers.
    std::array<QLineEdit *, 10> fields;
};

// Each call repeats the whole lookup and returns a fresh set of pointers, so a caller that
// rebuilds its window gets the new controls by calling again. Using a member of the temporary
// result directly is fine, because the widget it points to belongs to the window and not to the
// result.
inline FormControls controlsOf(const QWidget &window) {
    return FormControls(window);
}

} // namespace vostrel::testing
