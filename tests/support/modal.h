#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <string>

namespace kvntest {

// Runs action on the next modal window that opens (message boxes and dialogs run their own
// event loop, so the test has to act from inside it).
inline void OnNextModal(std::function<void(QWidget*)> action) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            action(modal);
        }
    });
    timer->start();
}

// A sequence of steps for the modal windows that open one after the other during a call: each
// new modal window gets the next step. Steps left over mean a window the test expected never came.
// With keepNotices, server notices (caption "KVN-Server") take no step: they are acknowledged and
// their texts kept in notices.
class ModalScript {
  public:
    using Step = std::function<void(QWidget*)>;

    explicit ModalScript(std::initializer_list<Step> steps = {}, bool keepNotices = false)
        : steps_(steps), keepNotices_(keepNotices) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(10);
    }
    void Add(Step step) { steps_.push_back(std::move(step)); }
    size_t Left() const { return steps_.size(); }
    QStringList notices;

  private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == handled_) return;
        if (keepNotices_ && modal->windowTitle() == "KVN-Server") {
            handled_ = modal;
            notices.push_back(static_cast<QMessageBox*>(modal)->text());
            static_cast<QMessageBox*>(modal)->buttons().front()->click();
            return;
        }
        if (steps_.empty()) return;
        // When this window closes, the window below it is active again without being new; a
        // dialog shown again (exec after exec, as a retry loop does) takes the next step.
        QPointer<QWidget> below = handled_;
        handled_ = modal;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            QObject::connect(dialog, &QDialog::finished, &timer_, [this, below] { handled_ = below; });
        Step step = std::move(steps_.front());
        steps_.pop_front();
        const bool failedBefore = ::testing::Test::HasFatalFailure();
        QPointer<QWidget> window = modal;
        const std::string name =
            std::string(modal->metaObject()->className()) + " \"" + modal->windowTitle().toStdString() + "\"";
        step(modal);
        // A step that gave up leaves its window open, and the call under test would wait on it
        // for ever: close it, so that the test ends and names the window it did not expect.
        if (!failedBefore && ::testing::Test::HasFatalFailure() && window && window->isVisible()) {
            ADD_FAILURE() << "a modal step failed on " << name << "; the window is closed";
            if (auto* dialog = qobject_cast<QDialog*>(window.data()))
                dialog->reject();
            else
                window->close();
        }
    }
    std::deque<Step> steps_;
    const bool keepNotices_;
    QPointer<QWidget> handled_;
    QTimer timer_;
};

inline void ClickButton(QWidget* dialog, const QString& text) {
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b->click();
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Presses a button of a message box and keeps its caption and text.
inline ModalScript::Step Answer(const QString& button, QString* caption = nullptr, QString* text = nullptr) {
    return [=](QWidget* box) {
        if (caption) *caption = box->windowTitle();
        if (text) *text = static_cast<QMessageBox*>(box)->text();
        ClickButton(box, button);
    };
}

// Chooses the file in a file dialog (empty: cancels it); keeps its title and proposed file.
inline ModalScript::Step PickFile(const std::string& path, QString* title = nullptr,
                                  QString* proposed = nullptr) {
    return [=](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr) << w->windowTitle().toStdString();
        if (title) *title = dialog->windowTitle();
        if (proposed) *proposed = dialog->selectedFiles().value(0);
        if (path.empty()) return dialog->reject();
        // Typed into the name field as a full path; the dialog's own checks are not under test.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(path));
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
    };
}

}  // namespace kvntest
