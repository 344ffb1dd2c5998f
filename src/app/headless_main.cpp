// nivlet-headless: the agent without the interface's libraries, which the nivlet launcher
// becomes when it runs headless.
#include <string_view>

#include "app/agent/gui_display.h"
#include "app/agent/run_headless.h"
#include "platform/curl/fetch_helper.h"

int main(int argc, char** argv) {
    using namespace nivlet;
    // This program again, as the updater's transfer (run_headless.h, Transfers).
    if (argc == 2 && std::string_view(argv[1]) == kFetchHelperArgument)
        return runFetchHelper();
    const auto prepared = prepareProcess(argc, argv);
    if (const int* status = std::get_if<int>(&prepared))
        return *status;
    const auto& options = std::get<LaunchOptions>(prepared);
    // The launcher comes here without "--headless" only when it found no display.
    const bool sayNoDisplay = !options.headless && findGuiDisplay() == GuiDisplay::none;
    return runHeadless(options, argc, argv, sayNoDisplay ? SayNoDisplay::yes : SayNoDisplay::no,
                       Transfers::inHelper);
}
