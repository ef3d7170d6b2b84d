// Settings given on the command line for one run: "-Key value" sets Key to the text value, and a
// bare "-Key" (last, or followed by another "-Key") sets it to true. A key is a "-" followed by a
// letter; "-VLLibraryDirectory ~/Sounds -VLClassicRuntime" gives VLLibraryDirectory = "~/Sounds" and
// VLClassicRuntime = true. The first argument (the program) and anything else are passed by; when a
// key is given twice, the later value holds.
//
// Threads: any thread; the object is read-only once made.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace vl {

class LaunchArguments {
public:
    // The keys of the argument list, the program's name first.
    explicit LaunchArguments(const QStringList& arguments);
    // The application's (QCoreApplication::arguments(); none without an application).
    static LaunchArguments ofApplication();

    // The key's value: a QString, or the bool true for a bare key; invalid when the key is absent.
    QVariant value(const QString& key) const { return values_.value(key); }
    bool contains(const QString& key) const { return values_.contains(key); }
    bool isEmpty() const { return values_.isEmpty(); }

private:
    QHash<QString, QVariant> values_;
};

} // namespace vl
