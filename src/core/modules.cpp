// Modules found by name and loaded once.
#include "core/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <string>

#include "core/paths.h"

namespace brivel {

namespace {

struct Loaded {
    void* entry = nullptr;
    std::string error;
};

// Built on first call, so registerModule works even from another file's static initialiser,
// whatever the initialisation order.
std::map<std::string, ModuleEntry>& registered() {
    static std::map<std::string, ModuleEntry> modules;
    return modules;
}

// Holds failures too, so a module that could not be loaded is not searched for again.
std::map<std::string, Loaded>& loaded() {
    static std::map<std::string, Loaded> modules;
    return modules;
}

// A candidate that fails leaves its reason in error and the search goes on: the last failure is
// reported, unless a later candidate succeeds.
Loaded load(const std::string& name) {
    Loaded result;
    auto found = registered().find(name);
    if (found != registered().end()) {
        result.entry = found->second();
        return result;
    }
    std::string file = "brivel-" + name + BRIVEL_MODULE_SUFFIX;
    std::string dir = executableDir();
    std::string candidates[] = {dir + file, dir + BRIVEL_MODULEDIR_FROM_BIN "/" + file,
                                std::string(BRIVEL_MODULEDIR) + "/" + file};
    for (const std::string& path : candidates) {
        if (::access(path.c_str(), F_OK) != 0) continue;
        // RTLD_NOW makes unresolved functions fail here, while another candidate can still be
        // tried.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            // A file that is there but cannot be loaded says why.
            const char* why = ::dlerror();
            result.error = why ? why : path;
            continue;
        }
        std::string symbol = "brivel_" + name + "_entry";
        auto entry = reinterpret_cast<ModuleEntry>(::dlsym(handle, symbol.c_str()));
        if (!entry) {
            result.error = path + ": " + symbol + " manca";
            ::dlclose(handle);
            continue;
        }
        // The handle stays open, since closing it could unmap the code behind the entry object.
        result.entry = entry();
        result.error.clear();
        return result;
    }
    // Still empty only when no candidate file was found.
    if (result.error.empty()) result.error = "manca il modulo " + file;
    return result;
}

} // namespace

// Must run before the first moduleEntry call for that name; afterwards the cached result answers.
void registerModule(const char* name, ModuleEntry entry) { registered()[name] = entry; }

void* moduleEntry(const char* name, std::string* error) {
    auto found = loaded().find(name);
    if (found == loaded().end()) found = loaded().emplace(name, load(name)).first;
    if (error) *error = found->second.error;
    return found->second.entry;
}

} // namespace brivel
