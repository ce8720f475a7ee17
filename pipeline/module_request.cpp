#include "module_request.h"

#include <string>
#include <utility>
#include <vector>

#include "job_option_table.h"
#include "option_values.h"

namespace zelvane {

namespace {

namespace fs = std::filesystem;

using OptionPairs = std::vector<std::pair<std::string, std::string>>;

OptionPairs ParsePairs(const char* text, std::size_t size) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (text[i] == '\0')
            fields.emplace_back();
        else
            fields.back() += text[i];
    }
    fields.pop_back();  // what follows the last NUL, if anything: no field
    OptionPairs pairs;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2)
        pairs.emplace_back(fields[i], fields[i + 1]);
    return pairs;
}

// The module's own options, beyond the job's; false for a key it does not know.
// name: the input's file name; output: -o; zlvInput: the bytes are a .zlv made
// by convert(), taken as they are; fitted: the fitted picture too; simulate:
// the page's simulated panel; alsoFormats: further outputs of the same decode
// ("png,c").
bool ReadModuleOption(ConversionRequest& request, const std::string& key, const std::string& value) {
    if (key == "name")
        request.inputName = fs::u8path(value);
    else if (key == "output")
        request.outputName = fs::u8path(value);
    else if (key == "zlvInput")
        request.zlvAsItIs = value == "1";
    else if (key == "fitted")
        request.fitted = value == "1";
    else if (key == "simulate")
        request.simulatePanel = value == "1";
    else if (key == "alsoFormats")
        request.alsoFormats = OutputFormatsNamed(value);
    else
        return false;
    return true;
}

}  // namespace

ConversionRequest ModuleRequest(const char* pairs, std::size_t size, const fs::path& input) {
    ConversionRequest request;
    JobOptions& options = request.options;
    for (const auto& [key, value] : ParsePairs(pairs, size)) {
        if (ReadModuleOption(request, key, value))
            continue;
        const JobOption* option = JobOptionOfModule(key);
        if (!option)
            throw OptionValueError("unknown option '" + key + "'");
        // A switch is sent as "1" when on.
        if (option->spelling.kind != OptionValueKind::None || value == "1")
            option->apply(options, value);
    }
    CheckJobOptions(options);
    // The C output's comment records the options that made the data, as zlvconvert's does.
    options.c = CRecordingOptions(options.c, options.convert);
    if (request.inputName.empty())
        request.inputName = "-";
    if (!options.testCard)
        request.file = input;
    if (options.frames && options.format == OutputFormat::C)
        request.alsoFormats.insert(request.alsoFormats.begin(), OutputFormat::Zlv);
    return request;
}

}  // namespace zelvane
