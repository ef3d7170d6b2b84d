// Under the address sanitizer: keeps the shared libraries loaded to the end of the process. Mesa
// unloads its software driver when the X display closes, and the leak check runs after that: the
// blocks the driver keeps for the life of the process, held by its own globals, would be reported as
// leaked from a library that is gone, which no suppression can name. Kept loaded, its globals still
// hold them, nothing is reported, and leak checking stays on for our own code. Elsewhere it does
// nothing.
//
//     QGuiApplication application(argc, argv);
//     vl::KeepLibrariesLoaded keep; // goes before the application, while the driver is still loaded
//
// Threads: main thread.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
#include <dlfcn.h>
#include <link.h>
#endif

namespace vl {

class KeepLibrariesLoaded {
public:
    KeepLibrariesLoaded() = default;
    KeepLibrariesLoaded(const KeepLibrariesLoaded&) = delete;
    KeepLibrariesLoaded& operator=(const KeepLibrariesLoaded&) = delete;
    // Every library loaded at this moment stays loaded.
    ~KeepLibrariesLoaded() {
#if defined(__SANITIZE_ADDRESS__)
        dl_iterate_phdr(
            [](dl_phdr_info* library, std::size_t, void*) -> int {
                // Opened again without loading, never to be unloaded; the handle is kept on purpose.
                if (library->dlpi_name != nullptr && library->dlpi_name[0] != '\0')
                    (void)dlopen(library->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                return 0;
            },
            nullptr);
#endif
    }
};

} // namespace vl
