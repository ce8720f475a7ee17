// zlvconvert's --rotate, --flip and --panel-fix as the page's controls: the
// one place that adds them. Empty until the converter has them.
export function panelOptionControls() {
    return [];
}

export function readPanelOptions() {
    return {};
}
