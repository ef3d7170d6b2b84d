// A plug-in's own X11 interface (an LV2 ui:X11UI), loaded from its UI library and shown inside a
// window of ours: its ui:parent is that window, it says its size through ui:resize, runs through its
// idle interface (the caller calls idle() about 30 times a second on the thread that made it), hears
// of control values through port events, and what it writes to control ports reaches the caller.
// Offered: URID map and unmap, ui:parent, ui:resize, ui:idleInterface and options (the sample rate);
// an interface that requires anything else is not loaded.
//
// Threads: the thread that made it (the application's main thread), only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vl {

class Lv2UiHost {
public:
    // What the plug-in with this URI offers as an X11 interface; none when it has none this host
    // can load (another toolkit, a feature it does not offer, no library).
    struct Interface {
        std::string pluginURI;
        std::string uri;    // the interface's URI
        std::string binary; // its library's path
        std::string bundle; // its bundle's path, with a trailing "/"
    };
    static std::optional<Interface> find(const std::string& pluginURI);

    // Called with a control port's index and the value the interface wrote.
    using Write = std::function<void(std::uint32_t port, float value)>;
    // Called with the size the interface asks for.
    using Resize = std::function<void(int width, int height)>;

    // Loads the interface into the X11 window `parent`; throws std::runtime_error with the reason.
    static std::unique_ptr<Lv2UiHost> create(const Interface& interface, std::uintptr_t parent, double sampleRate,
                                             Write write, Resize resize);
    ~Lv2UiHost();
    Lv2UiHost(const Lv2UiHost&) = delete;
    Lv2UiHost& operator=(const Lv2UiHost&) = delete;

    // Tells the interface a control port's value.
    void portEvent(std::uint32_t port, float value);
    // Runs its idle callback; false once it asks to be closed.
    bool idle();
    // Its X11 window (0 when it gave none).
    std::uintptr_t window() const;

    // The write function and controller the interface was given (what it calls to write).
    using WriteFunction = void (*)(void* controller, std::uint32_t port, std::uint32_t size, std::uint32_t protocol,
                                   const void* buffer);
    WriteFunction writeFunction() const;
    void* controller() { return this; }
    // What the write function does with a control value.
    void deliver(std::uint32_t port, float value);

private:
    struct Loaded;
    explicit Lv2UiHost(std::unique_ptr<Loaded> loaded);
    std::unique_ptr<Loaded> loaded_;
};

} // namespace vl
