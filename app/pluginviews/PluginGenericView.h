// A control per writable parameter of a plug-in, by its unit and options: a menu of choices, a
// switch, or a slider with the value's text. It writes as the plug-in's own interface would, so the
// knobs that show a parameter follow, and it follows changes made elsewhere. The panel shows it for a
// plug-in without an interface of its own.
//
// Threads: main thread.
#pragma once

#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>

namespace vl {

class PluginUnit;

class PluginGenericView : public QWidget {
    Q_OBJECT
public:
    PluginGenericView(std::shared_ptr<PluginUnit> unit, QWidget* parent = nullptr);
    ~PluginGenericView() override;
    QSize sizeHint() const override;
    // Sets a parameter as a person at this view would.
    void write(std::uint64_t address, float value);

private:
    struct Row;
    void show(std::uint64_t address, float value);
    std::shared_ptr<PluginUnit> unit_;
    std::uint64_t observer_ = 0;
    std::map<std::uint64_t, std::shared_ptr<Row>> rows_;
    QWidget* form_ = nullptr;
    int count_ = 0;
};

} // namespace vl
