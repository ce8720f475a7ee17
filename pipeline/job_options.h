#pragma once
// Every option that shapes a conversion's outputs, whichever front end took
// it: zlvconvert's command line and the browser module fill the same
// struct, and the rules across options are checked here, once.

#include "c_header.h"
#include "output_formats.h"
#include "panel_converter.h"
#include "panel_preset.h"
#include "picture_converter.h"

namespace zelvane {

struct JobOptions {
    ConvertOptions convert;
    OutputFormat format = OutputFormat::Zlv;
    COutputOptions c;       // --c-name, --c-type, --c-attribute
    bool frames = false;    // --frames: every frame of the one input, NAME-000, NAME-001, ...
    bool testCard = false;  // --test-card: the panel test card instead of an input
    PanelSpec panel = DefaultPanel();  // --panel
    bool fill = false;                 // --fill: the whole panel, the overflow cut

    // zelvane without --fill is the .zlv route as it has always been; any
    // other panel, or --fill, goes through the panel conversion.
    bool TakesPanelRoute() const { return !panel.zlvFile || fill; }
    PanelConvertOptions PanelOptions() const;
};

// The rules between these options, as the command line words them: throws
// OptionValueError "--c-name, --c-type and --c-attribute need --format c",
// "--test-card and --frames cannot be used together", --c-type uint16_t for
// a panel format without 16-bit pixels, and CheckPanelOptions'
// refusals (--fill with --stretch, --two-bytes or a fault the panel's
// format cannot have).
void CheckJobOptions(const JobOptions& options);

// CRecordingOptions (output_formats.h) with the panel and --fill, which
// shape the data too, first.
COutputOptions CRecordingOptions(const JobOptions& options);

}  // namespace zelvane
