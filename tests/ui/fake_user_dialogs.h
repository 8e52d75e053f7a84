// UserDialogs that answer file dialogs from a queue and record every dialog's
// settings and every message text, so handlers run without a person.
#pragma once

#include "ui/user_dialogs.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

namespace vostrel::testing {

struct DialogLog {
    std::deque<QString> answers; // an empty one: the user cancels
    std::vector<FileDialogSettings> dialogsShown;
    QStringList messages;
    QStringList questions;
    bool confirmAnswer = false; // the default button: No

    // The titles of the file dialogs shown, in order.
    QStringList dialogTitles() const {
        QStringList titles;
        for (const FileDialogSettings &shown : dialogsShown)
            titles << shown.title;
        return titles;
    }
};

class FakeUserDialogs final : public UserDialogs {
  public:
    explicit FakeUserDialogs(DialogLog &log) : log_(log) {}

    void showMessage(QWidget *, const QString &text) override { log_.messages << text; }

    bool confirm(QWidget *, const QString &text) override {
        log_.questions << text;
        return log_.confirmAnswer;
    }

    std::optional<QString> runFileDialog(QWidget *, const FileDialogSettings &settings) override {
        log_.dialogsShown.push_back(settings);
        if (log_.answers.empty())
            return std::nullopt;
        const QString answer = log_.answers.front();
        log_.answers.pop_front();
        if (answer.isEmpty())
            return std::nullopt;
        return answer;
    }

  private:
    DialogLog &log_;
};

} // namespace vostrel::testing
