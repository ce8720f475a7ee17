// A small stand-in for the panel options the command line does not have yet:
// one picture (or the test card) made into a panel's data, PNG or C source
// by the pipeline's panel conversion, for the example firmware's test and
// the panel benchmark.
//
//   panel_data_tool --panel NAME|WxH:FORMAT [--fill | --stretch] [--two-bytes]
//                   [--dither none|floyd-steinberg|ordered] [--rotate 90|180|270]
//                   [--panel-fix LIST] [--format bin|png|c|wiring] [--c-type uint16_t]
//                   (INPUT | --test-card) -o OUTPUT
//
// Exit status: 0 done, 1 the conversion failed, 2 a usage error.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "panel_converter.h"
#include "picture_decoder.h"

namespace {

using namespace zelvane;

// Turns the command line into one Request, makes the panel picture from it, and writes that
// picture in the chosen form. Parse fills and checks the Request before a picture is opened; Run
// then converts the input or draws the test card, and Output picks the bytes to write. Errors
// travel as exceptions up to main, where the stage that threw decides the exit status.
struct Request {
    PanelConvertOptions options;
    std::string format = "bin";
    COutputOptions c;
    bool testCard = false;
    std::string input;
    std::string output;
};

// Being noreturn, it lets DitherNamed end on a call to it without a return statement.
[[noreturn]] void Usage(const std::string& why) { throw std::invalid_argument(why); }

DitherMethod DitherNamed(const std::string& name) {
    if (name == "none")
        return DitherMethod::None;
    if (name == "floyd-steinberg")
        return DitherMethod::FloydSteinberg;
    if (name == "ordered")
        return DitherMethod::Ordered;
    Usage("unknown --dither '" + name + "'");
}

Request Parse(const std::vector<std::string>& args) {
    Request request;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Steps i past the value it returns, so an option may call it only once. arg still refers
        // to the option itself, which is why the messages can name it.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                Usage(arg + " needs a value");
            return args[++i];
        };
        if (arg == "--panel")
            request.options.panel = ParsePanel(value());
        else if (arg == "--fill")
            request.options.fill = true;
        else if (arg == "--stretch")
            request.options.convert.stretchToFit = 1;
        else if (arg == "--two-bytes")
            request.options.convert.twoBytesPerPixel = 1;
        else if (arg == "--dither")
            request.options.convert.dither = DitherNamed(value());
        else if (arg == "--rotate") {
            if (!ParseRotation(value(), request.options.convert.turn.rotation))
                Usage("--rotate takes 90, 180 or 270");
        } else if (arg == "--panel-fix")
            request.options.convert.panelFix = ParsePanelFaults(value());
        else if (arg == "--format")
            request.format = value();
        else if (arg == "--c-type" && value() == "uint16_t")
            request.c.type = CElementType::Uint16;
        else if (arg == "--test-card")
            request.testCard = true;
        else if (arg == "-o")
            request.output = value();
        else if (!arg.empty() && arg[0] != '-' && request.input.empty())
            request.input = arg;
        else
            Usage("unknown argument '" + arg + "'");
    }
    // Exactly one source is allowed: with both, false != true refuses, and with neither, true !=
    // false does.
    if (request.output.empty() || (request.input.empty() != request.testCard))
        Usage("one INPUT or --test-card, and -o OUTPUT");
    if (request.format != "bin" && request.format != "png" && request.format != "c" && request.format != "wiring")
        Usage("--format takes bin, png, c or wiring");
    // Checked after the loop, when options that depend on each other are known whatever their
    // order. What it throws here counts as a usage error, not a failed conversion.
    CheckPanelOptions(request.options);
    return request;
}

// The two image forms are drawn through the panel's faults, so data made for a faulty panel shows
// right in them; the C source and the raw data keep the bytes as made for the panel.
std::vector<std::uint8_t> Output(const Request& request, const PanelPicture& picture) {
    if (request.format == "png")
        return PanelPng(picture, request.options.convert.panelFix);
    if (request.format == "wiring")
        return PanelWiringPng(picture, request.options.convert.panelFix);
    if (request.format == "c") {
        const std::string text = PanelCSource(picture, request.output, request.testCard ? "the test card" : request.input,
                                              request.c);
        return {text.begin(), text.end()};
    }
    return picture.data;
}

int Run(const Request& request) {
    PanelPicture picture;
    if (request.testCard) {
        picture = PanelTestCard(request.options);
    } else {
        // Declared before the reader, so the decoder is destroyed after it.
        const auto decoder = CreatePlatformPictureDecoder();
        const auto reader = decoder->Open(request.input, request.options.convert.Limits());
        picture = ConvertForPanel(*reader, request.options);
    }
    // Built before the file is opened, so a failure up to here leaves an existing output file
    // untouched.
    const std::vector<std::uint8_t> bytes = Output(request, picture);
    std::ofstream out(request.output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so the one test below covers a failed open, write or
    // flush.
    out.close();
    if (!out) {
        std::cerr << "panel_data_tool: cannot write " << request.output << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Declared outside both try blocks so that the second handler can still name the input.
    Request request;
    try {
        request = Parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "panel_data_tool: " << e.what() << "\n";
        return 2;
    }
    try {
        return Run(request);
    } catch (const std::exception& e) {
        std::cerr << "panel_data_tool: " << request.input << ": " << e.what() << "\n";
        return 1;
    }
}
