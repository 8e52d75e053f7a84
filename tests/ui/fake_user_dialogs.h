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
    QStringList details; // beside each message, in the same order
    QStringList questions;
    // The port lists shown with their notes, and the answers: an empty one
    // cancels.
    std::vector<PortListing> portListings;
    QStringList portNotes;
    std::deque<std::string> portAnswers;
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

    using UserDialogs::showMessage;
    void showMessage(QWidget *, const MessageText &message) override {
        log_.messages << message.text;
        log_.details << message.details;
    }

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

    std::optional<std::string> choosePort(QWidget *, const PortListing &listing,
                                          const QString &note) override {
        log_.portListings.push_back(listing);
        log_.portNotes << note;
        if (log_.portAnswers.empty())
            return std::nullopt;
        const std::string answer = log_.portAnswers.front();
        log_.portAnswers.pop_front();
        if (answer.empty())
            return std::nullopt;
        return answer;
    }

  private:
    DialogLog &log_;
};

} // namespace vostrel::testing
