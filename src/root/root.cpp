// The composition root: a whole interpreter, layer by layer.
#include "root/root.h"

#include <ctime>
#include <memory>

#include "core/interpreter.h"
#include "core/paths.h"
#include "core/printer.h"
#include "core/reader.h"
#include "core/toplevel.h"
#include "data/state.h"
#include "data/workspacefiles.h"
#include "devices/events.h"
#include "devices/sound.h"
#include "devices/state.h"
#include "graphics/camera.h"
#include "graphics/state.h"
#include "io/state.h"

namespace brivel {

// The address of this object never changes, because newInterpreter rebuilds it in place; pointers
// to what it held before do not survive that.
Interpreter vm;

Interpreter::Interpreter() {
    reader.console = makeConsoleStream();
    // These are plain aliases of the stream that reader.console owns, so the console must exist
    // first and outlive their use.
    reader.consoleStream = reader.readStream = reader.loadStream = reader.console.get();
    printer.console = makeConsoleSink();
    printer.consoleOutput = printer.writeStream = printer.console.get();
}

Interpreter::~Interpreter() = default;

namespace {

// What core asks of the layers above it.
void installServices() {
    vm.services.autoload = autoloadProcedure;
    vm.services.startupLoad = loadStartupFiles;
    vm.services.runQueuedEvents = runQueuedEvents;
    vm.services.discardQueuedEvents = discardQueuedEvents;
    vm.services.perspectiveAtStart = enterPerspective;
    vm.services.stopTimers = stopAllTimers;
}

} // namespace

void newInterpreter() {
    // Destroying before constructing releases the old layers' state while no new state exists yet,
    // so nothing may use vm between these two lines.
    std::destroy_at(&vm);
    std::construct_at(&vm);
    vm.data = std::make_unique<DataState>();
    vm.io = std::make_unique<IoState>();
    vm.graphics = std::make_unique<GraphicsState>();
    vm.devices = std::make_unique<DeviceState>();
    // The hooks live inside vm, so each rebuild needs them installed again.
    installServices();
}

void startBrivel(FrontEnd* frontEnd, const std::vector<std::string>& args) {
    newInterpreter();
    // Set after the rebuild, which would discard it, and before the start-up steps, which run with
    // it in place.
    vm.frontEnd = frontEnd;
    initPaths();
    startInterpreter(args);
    // The clock counts whole seconds, so two starts within one second get the same seed.
    seedRandom((uint32_t)std::time(nullptr));
    initWorkspaceFiles();
}

} // namespace brivel
