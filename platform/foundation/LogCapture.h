// Collects the log lines written while it lives, for tests that check what was logged. The lines go
// to the capture instead of standard error. A capture made inside another takes the lines until it
// ends, then hands back to the outer one.
//
// Threads: made and destroyed on one thread; lines are collected from any thread, as long as the
// threads that write them are done before the capture ends.
#pragma once

#include <QString>
#include <QtGlobal>
#include <mutex>
#include <vector>

namespace vl {

class LogCapture {
public:
    struct Line {
        QString category; // "library"
        QtMsgType level;  // QtInfoMsg
        QString text;     // the formatted message
        bool operator==(const Line&) const = default;
    };

    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line so far, in the order written.
    std::vector<Line> lines() const;
    // The texts of the lines of one category, in order.
    std::vector<QString> texts(const QString& category) const;
    // Forgets the lines so far.
    void clear();

private:
    static void handle(QtMsgType level, const QMessageLogContext& context, const QString& text);

    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    QtMessageHandler previousHandler_;
    LogCapture* outer_;
};

} // namespace vl
