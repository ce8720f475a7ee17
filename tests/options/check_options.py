#!/usr/bin/env python3
"""Holds every front end that cannot read the option table to it.

    check_options.py CHECK DUMP ZLVCONVERT SOURCE_DIR

DUMP is option_table_dump (the table as JSON, in --help's order), ZLVCONVERT
the program built from it. CHECK is one of:
  completion  the bash completion offers exactly the table's options, each
              option's value name, and the words of each option of words
  manual      the manual page (packaging/man_page.sh) has a paragraph for
              each option, in the table's order, and its CMAKE section names
              the function's keywords
  module      web/module/zelvane.mjs takes the job's options by the table's
              module names, each by the type its value needs
  types       web/module/zelvane.d.ts declares them so, with their words
  cmake       zelvane_add_pictures' keywords are the table's
  page        the page has a control for each option, which its scripts read,
              or the table says why it leaves the option out; and no control
              for anything else
  docs        the HTML help (help/zlvconvert.htm) names each option, the
              module's read-me (web/module/README.md) and the README's
              paragraph on the module each module name
Each mistake is printed; the exit status is 1 when there is any.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

mistakes = []


def mistake(text):
    mistakes.append(text)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def same(what, found, wanted):
    if found != wanted:
        missing = [x for x in wanted if x not in found]
        extra = [x for x in found if x not in wanted]
        detail = f"missing {missing}, not in the table {extra}" if missing or extra else "in another order"
        mistake(f"{what}: {detail}\n  found:  {found}\n  wanted: {wanted}")


def names_of(option):
    return [n for n in (option["short"], option["long"]) if n]


def module_kind(option):
    kind = option["kind"]
    if kind == "word":
        return "number" if all(w.isdigit() for w in option["words"]) else "text"
    return {"switch": "switch", "list": "list", "number": "number", "text": "text"}[kind]


def check_completion(options, program, source):
    script = os.path.join(source, "packaging", "zlvconvert.bash-completion")
    # complete WORD...: what the completion offers for the last word.
    driver = r'''
source "$1"; program=$2; shift 2
complete_word() {
    COMP_WORDS=("$program" "$@"); COMP_CWORD=$#; COMPREPLY=()
    _zlvconvert 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}"
}
echo "options: $(_zlvconvert_options "$program")"
echo "names: $(complete_word - | tr '\n' ' ')"
for option in "$@"; do echo "words $option: $(complete_word "$option" "" | grep -v / | tr '\n' ' ')"; done
'''
    valued = [o["long"] for o in options if o["kind"] != "switch"]
    with tempfile.TemporaryDirectory() as empty:  # no files to offer as values
        out = subprocess.run(["bash", "-c", driver, "driver", script, program] + valued, cwd=empty,
                             capture_output=True, text=True, check=True).stdout
    lines = dict(line.split(": ", 1) for line in out.splitlines() if ": " in line)
    wanted = []
    for option in options:
        for name in names_of(option):
            wanted.append(name + ("=" + option["value"] if option["value"] else ""))
    same("completion's options and value names", lines.get("options", "").split(), wanted)
    same("completion's option names", sorted(lines.get("names", "").split()),
         sorted(n for o in options for n in names_of(o)))
    for option in options:
        if option["kind"] == "switch":
            continue
        offered = lines.get("words " + option["long"], "").split()
        wanted_words = option["words"] if option["kind"] in ("word", "list") else []
        same(f"completion's words for {option['long']}", offered, wanted_words)


def man_text(text):
    return re.sub(r"\\f[BIR]", "", text).replace("\\-", "-").replace("\\e", "\\")


def check_manual(options, program, source):
    with tempfile.TemporaryDirectory() as work:
        page = os.path.join(work, "zlvconvert.1")
        subprocess.run(["sh", os.path.join(source, "packaging", "man_page.sh"), program,
                        os.path.join(source, "packaging", "zlvconvert.1.in"), page], check=True)
        lines = read(page).splitlines()
    options_section = lines[lines.index(".SH OPTIONS"):]
    options_section = options_section[:next(i for i, l in enumerate(options_section) if l.startswith(".SH ")
                                            and i > 0)]
    tags = [man_text(options_section[i + 1]) for i, l in enumerate(options_section) if l == ".TP"]
    wanted = [", ".join(names_of(o)) + (" " + o["value"] if o["value"] else "") for o in options]
    same("manual page's option paragraphs", tags, wanted)
    # The CMAKE section is written by hand: it must name every keyword of the table.
    cmake_section = read(os.path.join(source, "packaging", "zlvconvert.1.in")).split(".SH CMAKE", 1)[1]
    for option in options:
        keyword = option.get("cmake")
        if keyword and not re.search(r"\\fB" + keyword + r"\\fR", cmake_section):
            mistake(f"manual page's CMAKE section does not name {keyword} ({option['long']})")


def object_block(text, name):
    match = re.search(r"const " + name + r" = \{(.*?)\n?\};", text, re.S)
    if not match:
        mistake(f"zelvane.mjs has no object {name}")
        return {}
    return dict(re.findall(r"(\w+): '(\w+)'", match.group(1)))


def check_module(job, source):
    text = read(os.path.join(source, "web", "module", "zelvane.mjs"))
    kinds = object_block(text, "jobOptionKinds")
    same("zelvane.mjs's job options", sorted(kinds), sorted(o["module"] for o in job))
    for option in job:
        name = option["module"]
        if name in kinds and kinds[name] != module_kind(option):
            mistake(f"zelvane.mjs takes {name} as '{kinds[name]}', the table's {option['long']} as "
                    f"'{module_kind(option)}'")
    own = object_block(text, "moduleOptionKinds")
    for name in set(own) & set(kinds):
        mistake(f"zelvane.mjs has {name} both as the job's option and as its own")


def ts_type(option):
    kind = option["kind"]
    if kind == "switch":
        return "boolean"
    if kind == "word":
        words = option["words"]
        numbers = [w for w in words if w.isdigit()] if all(w.isdigit() for w in words) else []
        return " | ".join(numbers + [f'"{w}"' for w in words])
    return {"list": "string | string[]", "number": "number | string", "text": "string"}[kind]


def is_text_type(type_, aliases):
    """Whether a type names texts only: string literals, template literals, or aliases of them."""
    parts = [part.strip() for part in type_.split("|") if part.strip()]
    return bool(parts) and all(re.fullmatch(r'"[^"]*"|`[^`]*`', part) or
                               (part in aliases and is_text_type(aliases[part], aliases)) for part in parts)


def narrows(type_, wanted, aliases):
    """The d.ts type is the table's, or the table's with string (or string[]) made precise
    by the d.ts's own aliases of texts ("panel?: PanelPreset | PanelDescription")."""
    if type_ == wanted:
        return True
    allowed = [part.strip() for part in wanted.split("|")]
    for part in (part.strip() for part in type_.split("|")):
        if part in allowed:
            continue
        array = part.endswith("[]")
        if ("string[]" if array else "string") not in allowed or not is_text_type(part.removesuffix("[]"), aliases):
            return False
    return True


def check_types(job, source):
    text = read(os.path.join(source, "web", "module", "zelvane.d.ts"))
    body = re.search(r"export interface ConvertOptions \{(.*?)\n\}", text, re.S)
    if not body:
        mistake("zelvane.d.ts has no interface ConvertOptions")
        return
    # Each field with the doc comment just before it.
    fields = {name: (comment, type_) for comment, name, type_ in
              re.findall(r"/\*\*((?:(?!\*/).)*)\*/\s*(\w+)\?: ([^;]+);", body.group(1), re.S)}
    aliases = dict(re.findall(r"export type (\w+) =\s*([^;]+);", text))
    module = read(os.path.join(source, "web", "module", "zelvane.mjs"))
    own = set(object_block(module, "moduleOptionKinds"))
    same("zelvane.d.ts's job options", sorted(set(fields) - own), sorted(o["module"] for o in job))
    for option in job:
        name = option["module"]
        if name not in fields:
            continue
        comment, type_ = fields[name]
        if not narrows(type_, ts_type(option), aliases):
            mistake(f"zelvane.d.ts: {name}?: {type_}, the table's {option['long']} wants {ts_type(option)}")
        if not re.match(r"\s*\*?\s*" + re.escape(option["long"]) + r"\b", comment):
            mistake(f"zelvane.d.ts: {name}'s comment does not start with {option['long']}")


def check_cmake(job, source):
    text = read(os.path.join(source, "cmake", "ZelvanePictures.cmake"))
    lists = {kind: re.search(r"set\(_zelvane_" + kind + r"_keywords ([A-Z_ ]*)\)", text) for kind in
             ("switch", "value", "list")}
    found = {kind: m.group(1).split() if m else [] for kind, m in lists.items()}
    group = {"switch": "switch", "list": "list"}
    wanted = {"switch": [], "value": [], "list": []}
    for option in job:
        keyword = option["cmake"]
        if not keyword:
            if not option["cmakeLeftOut"]:
                mistake(f"{option['long']}: no CMake keyword and no reason why")
            continue
        wanted[group.get(option["kind"], "value")].append(keyword)
        # The function passes KEYWORD on as --keyword (_zelvane_option_of).
        if "--" + keyword.lower().replace("_", "-") != option["long"]:
            mistake(f"CMake keyword {keyword} would be passed on as --{keyword.lower().replace('_', '-')}, "
                    f"not {option['long']}")
    for kind in wanted:
        same(f"ZelvanePictures.cmake's _zelvane_{kind}_keywords", sorted(found[kind]), sorted(wanted[kind]))


def check_page(job, source):
    page = os.path.join(source, "web", "page")
    html = read(os.path.join(page, "index.html"))
    scripts = read(os.path.join(page, "app.js")) + read(os.path.join(page, "panel-options.js"))
    ids = set(re.findall(r'\bid="([^"]+)"', html)) | set(re.findall(r"\bid: '([^']+)'", scripts)) | \
        set(re.findall(r"\bselect\('([^']+)'", scripts))
    form = re.search(r'<form id="options".*?</form>', html, re.S).group(0)
    named = set(re.findall(r'\bname="([^"]+)"', form)) | set(re.findall(r"\bselect\('([^']+)'", scripts))
    controls = set()
    for option in job:
        control, why = option["page"], option["pageLeftOut"]
        if not control and not why:
            mistake(f"the page has no control for {option['long']} and the table no reason why")
        if control:
            controls.add(control)
            if control not in ids:
                mistake(f"the page has no element #{control} for {option['long']}")
            # Read by its script: $('id'), getElementById('id') or a selector from '#id'.
            elif not re.search(r"(\$\(|getElementById\()'" + re.escape(control) + r"'|'#" + re.escape(control) +
                               r"\b", scripts):
                mistake(f"the page's scripts never read #{control}, the control for {option['long']}")
    for name in sorted(named - controls):
        mistake(f"the page's options form has a control '{name}' that is no option of the table")


def check_docs(options, job, source):
    html = read(os.path.join(source, "help", "zlvconvert.htm"))
    for option in options:
        if not any(re.search("<code>" + re.escape(name) + r"\b", html) for name in names_of(option)):
            mistake(f"help/zlvconvert.htm does not name {option['long']}")
    module_readme = read(os.path.join(source, "web", "module", "README.md"))
    # The README's paragraph on the module's options.
    readme = read(os.path.join(source, "README.md"))
    start = readme.find("The options are the command line's in camelCase")
    paragraph = readme[start:readme.find("\n\n", start)] if start >= 0 else ""
    for option in job:
        for name, text in (("web/module/README.md", module_readme), ("README.md's module options", paragraph)):
            if f"`{option['module']}`" not in text:
                mistake(f"{name} does not name {option['module']} ({option['long']})")


def main():
    check, dump, program, source = sys.argv[1:5]
    options = json.loads(subprocess.run([dump], capture_output=True, text=True, check=True).stdout)
    job = [o for o in options if o["owner"] == "job"]
    checks = {
        "completion": lambda: check_completion(options, program, source),
        "manual": lambda: check_manual(options, program, source),
        "module": lambda: check_module(job, source),
        "types": lambda: check_types(job, source),
        "cmake": lambda: check_cmake(job, source),
        "page": lambda: check_page(job, source),
        "docs": lambda: check_docs(options, job, source),
    }
    checks[check]()
    for text in mistakes:
        print(f"{check}: {text}", file=sys.stderr)
    if not mistakes:
        print(f"{check}: {len(options)} options, as the table has them")
    return 1 if mistakes else 0


if __name__ == "__main__":
    sys.exit(main())
