#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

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
class ModalScript {
public:
    using Step = std::function<void(QWidget*)>;

    explicit ModalScript(std::initializer_list<Step> steps) : steps_(steps) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(10);
    }
    void Add(Step step) { steps_.push_back(std::move(step)); }
    size_t Left() const { return steps_.size(); }
    // Every window seen, in order (their class names), for checks of what was shown.
    std::vector<QString> Seen;

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == handled_ || steps_.empty()) return;
        handled_ = modal;
        Seen.push_back(QString::fromLatin1(modal->metaObject()->className()));
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step(modal);
    }
    std::deque<Step> steps_;
    QPointer<QWidget> handled_;
    QTimer timer_;
};

}  // namespace kvntest
