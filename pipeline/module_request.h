#pragma once
// The browser module's options as a conversion request: the module sends
// its options as NUL-separated "key", "value" pairs in its camelCase names
// (web/module/zelvane.mjs), the job's options by the option table's module
// names and a few of the module's own. Here, not in the browser's entry
// point, so that the native tests read them as the browser does.

#include <cstddef>
#include <filesystem>

#include "conversion_job.h"

namespace zelvane {

// The request for the input file `input` (ignored for the test card): the
// input named as the module's `name` names it (standard input when none is
// given), written to its `output` (-o; zlvconvert's default otherwise).
// With frames and C, each frame follows the C file as its .zlv bytes.
// Throws OptionValueError for an unknown key, a value its option refuses,
// and options that do not go together.
ConversionRequest ModuleRequest(const char* pairs, std::size_t size, const std::filesystem::path& input);

}  // namespace zelvane
