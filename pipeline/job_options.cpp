#include "job_options.h"

#include "option_values.h"

namespace zelvane {

void CheckJobOptions(const JobOptions& options) {
    const COutputOptions& c = options.c;
    const bool cOptions = !c.name.empty() || c.type != CElementType::UnsignedChar || !c.attribute.empty();
    if (cOptions && options.format != OutputFormat::C)
        throw OptionValueError("--c-name, --c-type and --c-attribute need --format c");
    if (options.testCard && options.frames)
        throw OptionValueError("--test-card and --frames cannot be used together");
}

}  // namespace zelvane
