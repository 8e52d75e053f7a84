// The window program's own options and the display options of Qt's.
#include "app/tool_options.h"

namespace vostrel {

// One pass over the arguments settles which answer is due and which display Qt will be asked for.
// A help flag returns at once with both display options empty, while a version flag is only noted
// and the pass goes on, so "-v -h" gives Help. The two text functions only build strings; printing
// is left to the caller.
ToolOptions parseToolOptions(const std::vector<std::string> &arguments) {
    ToolOptions options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument == "--help" || argument == "-h")
            return ToolOptions{ToolOptions::Answer::Help, {}, {}};
        if (argument == "--version" || argument == "-v") {
            if (options.answer == ToolOptions::Answer::Run)
                options.answer = ToolOptions::Answer::Version;
            continue;
        }
        // Qt takes its options with one dash or two, the value after a blank
        // or an '='.
        const std::string name = argument.rfind("--", 0) == 0 ? argument.substr(1) : argument;
        // Both spellings end up here with one dash. "--platform=xcb" becomes "-platform=xcb", and
        // cutting the key's 9 characters and the '=' leaves "xcb". A repeated option overwrites
        // the earlier value.
        for (const auto &[option, value] :
             {std::pair{"-platform", &options.platform}, std::pair{"-display", &options.display}}) {
            const std::string key = option;
            // The increment also steps over the value, so in "-platform -h" the "-h" is a platform
            // name and not a help flag. As the last argument, a bare "-platform" leaves the option
            // unset.
            if (name == key && i + 1 < arguments.size())
                *value = arguments[++i];
            else if (name.rfind(key + "=", 0) == 0)
                *value = name.substr(key.size() + 1);
        }
    }
    return options;
}

std::string toolVersionText(const std::string &version) {
    return "vostreltool " + version + " (Vostrel Sensors Tool)\n";
}

std::string toolHelpText() {
    return "Usage: vostreltool [Qt options]\n"
           "\n"
           "The window of Vostrel Sensors Tool: a phone on a serial port, its identity,\n"
           "its sensor readings and its calibration block. It reads vostreltool.ini and\n"
           "writes its log in the current folder; Phone > Port... chooses the port.\n"
           "\n"
           "Options:\n"
           "  -h, --help             this text, then exit\n"
           "  -v, --version          the version, then exit\n"
           "\n"
           "Qt's own options pass through, among them:\n"
           "  -style NAME            the widget style (Fusion, Windows)\n"
           "  -stylesheet FILE       a Qt style sheet\n"
           "  -reverse               right-to-left layout\n"
           "  -platform NAME         the display platform (xcb, wayland, offscreen)\n"
           "  -display NAME          the X display, as DISPLAY names it\n"
           "\n"
           "The command line program is vostrel; see vostreltool(1) and vostrel(1).\n";
}

} // namespace vostrel
