// zlvconvert's --panel, --rotate, --flip and --panel-fix as the page's
// controls (self.zelvanePanelOptions, for app.js): the panel picker, and the
// fault toggles of the bring-up section, each offered only where the chosen
// panel's format can have it.
(() => {
// The core's presets (conversion/panel_preset.h), as the picker lists them;
// tests/web checks each against the core's size.
const presets = [
    ['zelvane', 130, 130, '.zlv'],
    ['st7735', 128, 160, 'rgb565'],
    ['st7789', 240, 320, 'rgb565'],
    ['ili9341', 240, 320, 'rgb565'],
    ['gc9a01', 240, 240, 'rgb565'],
    ['ssd1351', 128, 128, 'rgb565'],
    ['ssd1331', 96, 64, 'rgb565'],
    ['ili9488', 320, 480, 'rgb666'],
    ['ssd1306', 128, 64, 'mono-pages'],
    ['sh1106', 128, 64, 'mono-pages'],
    ['pcd8544', 84, 48, 'mono-pages'],
    ['ssd1327', 128, 128, 'gray4'],
];
const formats = ['rgb565', 'rgb666', 'rgb888', 'rgb332', 'rgb444', 'gray4', 'mono', 'mono-pages'];
const kMostPanelEdge = 4096;

// In the order a panel applies them, which is the order the fix lines name them.
const faults = [
    ['bytes', 'Byte pairs swapped'],
    ['nibbles', 'Nibbles swapped'],
    ['pairs', 'Pixel pair order swapped'],
    ['red-blue', 'Red and blue swapped'],
    ['inverted', 'Colours inverted'],
    ['mirrored', 'Mirrored scan'],
    ['upside-down', 'Upside-down scan'],
];
// The faults each format can have (conversion/panel_faults.h); the core
// refuses any other with its reason, which the page shows. tests/web checks
// this table against the core.
const scanFaults = ['inverted', 'mirrored', 'upside-down'];
const faultsOfFormat = {
    '.zlv': faults.map(([name]) => name),
    rgb444: faults.map(([name]) => name),
    rgb565: ['bytes', 'red-blue', ...scanFaults],
    rgb666: ['red-blue', ...scanFaults],
    rgb888: ['red-blue', ...scanFaults],
    rgb332: scanFaults,
    gray4: scanFaults,
    mono: scanFaults,
    'mono-pages': scanFaults,
};

function element(tag, properties = {}, children = []) {
    const made = Object.assign(document.createElement(tag), properties);
    made.append(...children);
    return made;
}

function select(id, choices) {
    return element('select', { id, name: id },
                   choices.map(([value, text]) => element('option', { value, textContent: text })));
}

// ---- the panel picker: a preset by name, or a custom size and format.
// The custom fields carry no form name: the form's named controls are the
// option table's (tests/options), and they make up the one option --panel.
function presetText([name, width, height, format]) {
    return `${name}: ${width} × ${height}, ${format}`;
}

function sizeField(id, label, value) {
    return element('label', { className: 'custom-side' }, [
        `${label} `,
        element('input', { id, type: 'number', min: 1, max: kMostPanelEdge, step: 1, value, required: true }),
    ]);
}

function panelPickerControls() {
    const picker = select('panel', [...presets.map((preset) => [preset[0], presetText(preset)]),
                                    ['custom', 'Custom size and format…']]);
    const formatPicker = element('select', { id: 'panelFormat' },
                                 formats.map((format) => element('option', { value: format, textContent: format })));
    const custom = element('div', { id: 'panel-custom', className: 'custom-panel', hidden: true }, [
        sizeField('panelWidth', 'Width', 128), sizeField('panelHeight', 'Height', 64),
        element('label', { className: 'custom-side' }, ['Format ', formatPicker]),
    ]);
    return [element('label', { htmlFor: 'panel', textContent: 'Panel' }), picker,
            element('span'), custom];
}

// The panel chosen: { value, width, height, format }, value as --panel takes
// it; for a custom panel whose sides are no whole numbers of 1 ... 4096,
// `problem` says so (the page converts nothing until it is mended).
function chosenPanel() {
    const name = document.getElementById('panel').value;
    const custom = document.getElementById('panel-custom');
    custom.hidden = name !== 'custom';
    const preset = presets.find(([presetName]) => presetName === name);
    if (preset)
        return { value: name, width: preset[1], height: preset[2], format: preset[3] };
    const width = Number(document.getElementById('panelWidth').value);
    const height = Number(document.getElementById('panelHeight').value);
    const format = document.getElementById('panelFormat').value;
    const made = { value: `${width}x${height}:${format}`, width, height, format };
    const sideOk = (side) => Number.isInteger(side) && side >= 1 && side <= kMostPanelEdge;
    if (!sideOk(width) || !sideOk(height))
        made.problem = `A custom panel's width and height are whole numbers from 1 to ${kMostPanelEdge}.`;
    return made;
}

// ---- rotate, flip, and the faults.
function faultGroup() {
    const boxes = faults.map(([name, text]) =>
        element('label', { className: 'fault' }, [element('input', { type: 'checkbox', value: name, className: 'panel-fault' }),
                                                  ` ${text} (${name})`]));
    const group = element('div', { id: 'panelFix', className: 'fault-list' }, boxes);
    group.setAttribute('role', 'group');
    group.setAttribute('aria-labelledby', 'panel-fix-label');
    return group;
}

function turnControls() {
    return [
        element('label', { htmlFor: 'rotate', textContent: 'Rotate clockwise' }),
        select('rotate', [['', 'no'], ['90', '90°'], ['180', '180°'], ['270', '270°']]),
        element('label', { htmlFor: 'flip', textContent: 'Flip' }),
        select('flip', [['', 'no'], ['horizontal', 'horizontal (left and right)'],
                        ['vertical', 'vertical (top and bottom)']]),
    ];
}

// Offers the faults the format can have; a ticked one it cannot have is
// unticked. Gives the names of those it cannot have.
function offerFaultsOf(format) {
    const possible = faultsOfFormat[format] || [];
    const impossible = [];
    for (const box of document.querySelectorAll('#panelFix .panel-fault')) {
        const offered = possible.includes(box.value);
        box.parentElement.hidden = !offered;
        box.disabled = !offered;
        if (!offered) {
            box.checked = false;
            impossible.push(box.value);
        }
    }
    return impossible;
}

function chosenFaults() {
    return [...document.querySelectorAll('#panelFix .panel-fault:checked')].map((box) => box.value);
}

// What a firmware build and zlvconvert are given for these faults.
function fixLines(chosen) {
    if (!chosen.length)
        return { cmake: 'no PANEL_FIX (the panel has no fault)', command: 'no --panel-fix' };
    return { cmake: `PANEL_FIX ${chosen.join(' ')}`, command: `--panel-fix ${chosen.join(',')}` };
}

function readPanelOptions() {
    const options = {};
    const panel = chosenPanel();
    const rotate = document.getElementById('rotate').value;
    const flip = document.getElementById('flip').value;
    const chosen = chosenFaults();
    if (panel.value !== 'zelvane')
        options.panel = panel.value;
    if (rotate)
        options.rotate = Number(rotate);
    if (flip)
        options.flip = flip;
    if (chosen.length)
        options.panelFix = chosen.join(',');
    return options;
}

self.zelvanePanelOptions = {
    presets, formats, faultsOfFormat, panelPickerControls, turnControls, faultGroup, chosenPanel, offerFaultsOf,
    chosenFaults, fixLines, readPanelOptions,
};
})();
