// zlvconvert's --rotate, --flip and --panel-fix as the page's controls
// (self.zelvanePanelOptions, for app.js).
(() => {
const faults = [
    ['bytes', 'Byte pairs swapped'],
    ['nibbles', 'Nibbles swapped'],
    ['pairs', 'Pixel pair order swapped'],
    ['red-blue', 'Red and blue swapped'],
    ['inverted', 'Colours inverted'],
    ['mirrored', 'Mirrored scan'],
    ['upside-down', 'Upside-down scan'],
];

function element(tag, properties = {}, children = []) {
    const made = Object.assign(document.createElement(tag), properties);
    made.append(...children);
    return made;
}

function select(id, choices) {
    return element('select', { id, name: id },
                   choices.map(([value, text]) => element('option', { value, textContent: text })));
}

function groupOf(children) {
    const group = element('div', { id: 'panelFix', className: 'fault-list' }, children);
    group.setAttribute('role', 'group');
    group.setAttribute('aria-labelledby', 'panel-fix-label');
    return group;
}

function panelOptionControls() {
    const faultBoxes = faults.map(([name, text]) =>
        element('label', {}, [element('input', { type: 'checkbox', value: name, className: 'panel-fault' }),
                              ` ${text} (${name})`]));
    return [
        element('label', { htmlFor: 'rotate', textContent: 'Rotate clockwise' }),
        select('rotate', [['', 'no'], ['90', '90°'], ['180', '180°'], ['270', '270°']]),
        element('label', { htmlFor: 'flip', textContent: 'Flip' }),
        select('flip', [['', 'no'], ['horizontal', 'horizontal (left and right)'],
                        ['vertical', 'vertical (top and bottom)']]),
        element('span', { id: 'panel-fix-label', textContent: 'Panel fix (the faults your panel has)' }),
        groupOf(faultBoxes),
    ];
}

function readPanelOptions() {
    const options = {};
    const rotate = document.getElementById('rotate').value;
    const flip = document.getElementById('flip').value;
    const chosen = [...document.querySelectorAll('#panelFix .panel-fault:checked')].map((box) => box.value);
    if (rotate)
        options.rotate = Number(rotate);
    if (flip)
        options.flip = flip;
    if (chosen.length)
        options.panelFix = chosen.join(',');
    return options;
}

self.zelvanePanelOptions = { panelOptionControls, readPanelOptions };
})();
