#!/usr/bin/env python3
"""Installs and uninstalls the packed setup program through its wizard on
the display it is given (a private Xvfb), driven by xdotool through the
theme's mnemonics, and measures screenshots of the pages against the
description's own colours.

usage: wizard_e2e.py SETUP MKSYSROOT ARTIFACTS [install | failed | cancelled]
(install: a whole installation and uninstallation; failed: a failed copy
undone; cancelled: the licence declined and the dialogue cancelled)
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

SETUP, MKSYSROOT, ARTIFACTS = sys.argv[1:4]
SCENARIO = sys.argv[4] if len(sys.argv) > 4 else "install"
TITLE = "Kindralis for 3ds Max 2015 for x64 - ver. 2.20.00"
PAGE_W, PAGE_H = 750, 521
BACKGROUND = (0x3D, 0x42, 0x48)
BUTTON = (0x59, 0x5D, 0x60)
INSTALL_NOW = (0x93, 0xAF, 0xC3)
LIST_BACKGROUND = None  # read from the description below
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, flush=True)
    return condition


def run(*command, **kw):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def theme_colour(name):
    # The description's own number, 0xRRGGBB.
    with open(os.path.join(os.path.dirname(__file__), "../../../../payload/install.xml")) as f:
        text = f.read()
    start = text.index("<%s>" % name) + len(name) + 2
    value = int(text[start:text.index("</%s>" % name)], 16)
    return ((value >> 16) & 255, (value >> 8) & 255, value & 255)


def find_window(timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        out = run("xdotool", "search", "--onlyvisible", "--name", TITLE).stdout.split()
        if out:
            return out[0]
        time.sleep(0.2)
    return None


def find_window_named(name, timeout):
    deadline = time.time() + timeout
    while True:
        out = run("xdotool", "search", "--onlyvisible", "--name", name).stdout.split()
        if out:
            return out[0]
        if time.time() >= deadline:
            return None
        time.sleep(0.2)


def geometry(window):
    out = run("xdotool", "getwindowgeometry", "--shell", window).stdout
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def screenshot(window, name):
    # The pointer off the window, so no button shows its hover colour.
    run("xdotool", "mousemove", "1270", "1015")
    time.sleep(0.6)
    path = os.path.join(ARTIFACTS, name + ".png")
    run("import", "-window", "root", path)
    x, y, w, h = geometry(window)
    raw = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                          "rgb:-"], stdout=subprocess.PIPE).stdout
    return Picture(raw, w, h)


class Picture:
    def __init__(self, raw, w, h):
        self.raw, self.w, self.h = raw, w, h

    def pixels(self, box, exclude=()):
        x0, y0, x1, y1 = box
        for y in range(max(y0, 0), min(y1, self.h)):
            for x in range(max(x0, 0), min(x1, self.w)):
                if any(ex[0] <= x < ex[2] and ex[1] <= y < ex[3] for ex in exclude):
                    continue
                i = 3 * (y * self.w + x)
                yield self.raw[i], self.raw[i + 1], self.raw[i + 2]

    def median(self, box, exclude=()):
        values = list(self.pixels(box, exclude))
        if not values:
            return None
        return tuple(sorted(v[c] for v in values)[len(values) // 2] for c in range(3))

    def spread(self, box):
        values = [sum(v) for v in self.pixels(box)]
        return max(values) - min(values) if values else 0


def near(a, b, tolerance=6):
    return a is not None and all(abs(a[i] - b[i]) <= tolerance for i in range(3))


def boxes(*items):
    # (x, y, w, h, hAlign, vAlign) of the description to page pixels.
    result = []
    for x, y, w, h, ha, va in items:
        bx = PAGE_W - x if ha == "right" else x
        by = PAGE_H - y if va == "bottom" else y
        bw = w + (PAGE_W - bx if w < 0 else 0)
        bh = h + (PAGE_H - by if h < 0 else 0)
        result.append((bx, by, bx + bw, by + bh))
    return result


def key(window, keys):
    run("xdotool", "windowfocus", "--sync", window)
    run("xdotool", "key", "--clearmodifiers", keys)


def wait_for(predicate, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if predicate():
            return True
        time.sleep(0.2)
    return False


def main():
    global LIST_BACKGROUND
    for tool in ("xdotool", "import", "convert"):
        if shutil.which(tool) is None:
            print("skipped: %s is missing" % tool)
            return 77
    if not os.environ.get("DISPLAY"):
        print("skipped: no display")
        return 77
    LIST_BACKGROUND = theme_colour("ListBackground")
    os.makedirs(ARTIFACTS, exist_ok=True)
    work = tempfile.mkdtemp(prefix="kvq-wizard-")
    try:
        config = os.path.join(work, "config", "gtk-3.0")
        os.makedirs(config)
        with open(os.path.join(config, "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-font-name=DejaVu Sans 8\n")
        opened = os.path.join(work, "opened.txt")
        opener = os.path.join(work, "opener.sh")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % opened)
        os.chmod(opener, 0o755)
        system = os.path.join(work, "system")
        run(MKSYSROOT, "--with-host", system)
        before = snapshot(system)
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(work, "config"), NO_AT_BRIDGE="1", GDK_BACKEND="x11",
                   KVQ_SYSTEM_ROOT=system, KVQ_OPENER=opener)
        if SCENARIO == "failed":
            failed_install(env, system)
        elif SCENARIO == "cancelled":
            cancelled_install(env, system)
        else:
            install(env, system, opened)
            uninstall(env, system, before)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("all checks held")
    return 0


def page_background_holds(picture, items, what):
    colour = picture.median((0, 0, PAGE_W, PAGE_H), exclude=items)
    check(near(colour, BACKGROUND), "%s: background %s is DialogBackground" % (what, colour))


def install(env, system, opened):
    log = open(os.path.join(ARTIFACTS, "install.out"), "w")
    process = subprocess.Popen([SETUP, "-bin=" + SETUP + ".bin"], env=env, stdout=log, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL)
    try:
        window = find_window()
        if not check(window is not None, "the wizard's window opens"):
            return
        x, y, w, h = geometry(window)
        check((w, h) == (PAGE_W, PAGE_H), "the client area is 750 x 521, not %d x %d" % (w, h))

        licence = screenshot(window, "1-licence")
        items = boxes((0, 0, 163, -70, "", ""), (180, 10, -20, 20, "left", "top"), (180, 35, -20, -123, "left", ""),
                      (180, 113, -20, 18, "left", "bottom"), (180, 95, -20, 18, "left", "bottom"),
                      (1, 70, -1, 1, "", "bottom"), (20, 50, 80, 30, "left", "bottom"),
                      (100, 50, 80, 30, "right", "bottom"))
        page_background_holds(licence, items, "licence")
        for box in items[6:8]:
            check(near(licence.median(box), BUTTON), "licence: button %s is ButtonsBackground, %s" %
                  (box, licence.median(box)))
        rich = items[2]
        check(near(licence.median(rich), LIST_BACKGROUND), "licence: the text box is ListBackground, %s" %
              (licence.median(rich),))
        check(licence.spread(rich) > 150, "licence: the text box shows text")

        key(window, "alt+a")
        time.sleep(1.5)
        parameters = screenshot(window, "2-parameters")
        install_now = boxes((100, 50, 80, 30, "right", "bottom"))[0]
        check(near(parameters.median(install_now), INSTALL_NOW), "parameters: Install Now is 93afc3, %s" %
              (parameters.median(install_now),))
        sub_items = boxes((0, 0, 753, 58, "", ""), (10, 65, 205, -80, "left", "top"), (1, 70, -1, 1, "", "bottom"),
                          (100, 110, 80, 30, "right", "bottom"), (20, 50, 80, 30, "left", "bottom"),
                          (100, 50, 80, 30, "right", "bottom"), (230, 49, -110, 30, "", "bottom"),
                          (230, 60, -16, 120, "", ""))
        page_background_holds(parameters, sub_items, "parameters")

        # Cancel asks first; No keeps the window and the page.
        key(window, "alt+c")
        question = find_window_named("Cancel confirmation", 10)
        if check(question is not None, "Cancel asks its question"):
            run("xdotool", "windowfocus", "--sync", question)
            run("xdotool", "key", "--clearmodifiers", "alt+n")
            check(wait_for(lambda: find_window_named("Cancel confirmation", 0) is None, 10), "No closes the question")
        check(process.poll() is None, "No keeps the wizard running")

        # Customize shows the settings; an empty Kindralis folder holds the page.
        key(window, "alt+u")
        time.sleep(1.5)
        settings = screenshot(window, "2b-settings")
        page_background_holds(settings, sub_items[:3] + sub_items[4:6] + boxes(
            (110, 50, 80, 30, "left", "bottom"), (230, 60, -16, 130, "", "")), "settings")
        check(near(settings.median(install_now), INSTALL_NOW), "settings: Install Now is 93afc3")
        kvqroot_box = (406 + 100, 74 + 2 * 32 + 10)
        run("xdotool", "mousemove", "--window", window, str(kvqroot_box[0]), str(kvqroot_box[1]), "click", "1")
        run("xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace")
        time.sleep(1.5)
        key(window, "alt+i")
        time.sleep(1.5)
        check(not os.path.exists(installed(system, "docs/readme.rtf")), "an empty folder keeps Install Now from working")
        screenshot(window, "2c-settings-empty")
        folder = (system + "/Program Files/Quorvex/Kindralis/3ds Max 2015 for x64").replace("/", "\\")
        run("xdotool", "mousemove", "--window", window, str(kvqroot_box[0]), str(kvqroot_box[1]), "click", "1")
        run("xdotool", "type", "--delay", "5", folder)
        time.sleep(1.5)

        # A program of the running-apps list, on this machine, holds the
        # installation.
        app = os.path.join(system, "3dsmax.exe")
        shutil.copy("/bin/sleep", app)
        running = subprocess.Popen([app, "300"])
        try:
            key(window, "alt+i")
            time.sleep(2)
            apps = screenshot(window, "2d-running-apps")
            check(not os.path.exists(installed(system, "docs/readme.rtf")), "a running program holds the installation")
            apps_list = boxes((230, 110, -10, -80, "left", "top"))[0]
            check(near(apps.median(apps_list), LIST_BACKGROUND), "running apps: the list is ListBackground, %s" %
                  (apps.median(apps_list),))
            check(apps.spread(apps_list) > 150, "running apps: the list names the program")
        finally:
            running.kill()
            running.wait()
            os.remove(app)
        time.sleep(1.5)

        key(window, "alt+i")
        finished = wait_for(lambda: os.path.exists(installed(system, "docs/readme.rtf")), 60)
        check(finished, "the files land in the machine")
        time.sleep(3)
        finish = screenshot(window, "3-finish")
        page_background_holds(finish, boxes((0, 0, 753, 58, "", ""), (10, 65, 205, -80, "left", "top"),
                                            (1, 70, -1, 1, "", "bottom"), (225, 65, -10, 36, "left", "top"),
                                            (225, 105, -10, -130, "", ""), (225, 120, 425, 60, "", "bottom"),
                                            (100, 112, 80, 18, "right", "bottom"),
                                            (100, 50, 80, 30, "right", "bottom")), "finish")
        check(finish.spread(boxes((225, 65, -10, 36, "left", "top"))[0]) > 150, "the finish page says it is installed")
        key(window, "alt+f")
        check(wait_for(lambda: process.poll() is not None, 20), "Finish ends the process")
        check(process.poll() == 0, "the installation exits 0, not %s" % process.poll())
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        log.close()
    opened_text = open(opened).read() if os.path.exists(opened) else ""
    if not opened_text:
        # The post-install actions, which open them, come with the system
        # change lists.
        print("note: no document was opened after the installation", flush=True)
    else:
        check("readme" in opened_text, "the opener got the readme: %r" % opened_text)
        check("changelog" in opened_text, "the opener got the change log: %r" % opened_text)


def compare_machines(before, after, what):
    # The temporary folder holds the launcher's copies by design.
    ignore = lambda path: path == "tmp" or path.startswith("tmp" + os.sep)
    for path in sorted(set(before) | set(after)):
        if ignore(path):
            continue
        check(path in before, "%s: left behind: %s" % (what, path))
        check(path in after, "%s: removed: %s" % (what, path))
        if path in before and path in after:
            check(before[path] == after[path], "%s: changed: %s" % (what, path))


def failed_install(env, system):
    # A folder where the plug-in's file is to go: its copy fails even for
    # the superuser.
    os.makedirs(os.path.join(system, "Program Files", "Host", "plugins", "libkindral2.so"))
    before = snapshot(system)
    log = open(os.path.join(ARTIFACTS, "failed-install.out"), "w")
    process = subprocess.Popen([SETUP, "-bin=" + SETUP + ".bin"], env=env, stdout=log, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL)
    try:
        window = find_window()
        if not check(window is not None, "failed installation: the wizard's window opens"):
            return
        # The page watcher enables a new page's buttons within two seconds.
        time.sleep(2.5)
        key(window, "alt+a")
        time.sleep(2.5)
        key(window, "alt+i")
        time.sleep(6)
        choice = screenshot(window, "6-error-choice")
        message = boxes((230, 98, -10, 18, "left", "bottom"))[0]
        check(choice.spread(message) > 150, "the error choice says what happened")
        page_background_holds(choice, boxes((0, 0, 753, 58, "", ""), (10, 65, 205, -80, "left", "top"),
                                            (1, 70, -1, 1, "", "bottom"), (230, 98, -10, 18, "left", "bottom"),
                                            (225, 65, -10, -130, "", ""), (20, 50, 80, 30, "left", "bottom"),
                                            (100, 50, 80, 30, "right", "bottom"), (225, 0, -10, 70, "", "bottom")),
                              "error choice")
        key(window, "alt+u")
        time.sleep(6)
        bad = screenshot(window, "7-bad-finish")
        check(bad.spread(boxes((225, 65, -20, 18, "left", "top"))[0]) > 150, "the bad finish says so")
        key(window, "alt+f")
        check(wait_for(lambda: process.poll() is not None, 20), "failed installation: Finish ends the process")
        check(process.poll() == 255, "a failed installation exits 255, not %s" % process.poll())
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        log.close()
    compare_machines(before, snapshot(system), "undone installation")


def cancelled_install(env, system):
    # The documented code of a run the user stopped, not success: I Disagree
    # on the licence, and Cancel on the parameters page, each confirmed.
    before = snapshot(system)
    for what, keys in (("the declined licence", ["alt+d"]), ("the cancelled dialogue", ["alt+a", "alt+c"])):
        log = open(os.path.join(ARTIFACTS, "cancelled.out"), "a")
        process = subprocess.Popen([SETUP, "-bin=" + SETUP + ".bin"], env=env, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL)
        try:
            window = find_window()
            if not check(window is not None, "%s: the wizard's window opens" % what):
                continue
            # The page watcher enables a new page's buttons within two seconds.
            for keys_of_page in keys:
                time.sleep(2.5)
                key(window, keys_of_page)
            question = find_window_named("Cancel confirmation", 10)
            if check(question is not None, "%s: the cancel asks its question" % what):
                run("xdotool", "windowfocus", "--sync", question)
                run("xdotool", "key", "--clearmodifiers", "alt+y")
            check(wait_for(lambda: process.poll() is not None, 20), "%s: Yes ends the process" % what)
            check(process.poll() == 1, "%s: exits 1, the code of a cancel, not %s" % (what, process.poll()))
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
            log.close()
        compare_machines(before, snapshot(system), what)


def installed(system, relative):
    for root, _, files in os.walk(os.path.join(system, "Program Files", "Quorvex", "Kindralis")):
        for name in files:
            path = os.path.join(root, name)
            if path.replace("\\", "/").endswith(relative):
                return path
    return os.path.join(system, "missing", relative)


def snapshot(system):
    state = {}
    for root, dirs, files in os.walk(system):
        for name in dirs:
            state[os.path.relpath(os.path.join(root, name), system)] = None
        for name in files:
            path = os.path.join(root, name)
            if os.path.islink(path):
                state[os.path.relpath(path, system)] = "link:" + os.readlink(path)
            else:
                with open(path, "rb") as f:
                    state[os.path.relpath(path, system)] = f.read()
    return state


def uninstall_command(system):
    hive = os.path.join(system, "registry", "HKEY_LOCAL_MACHINE.hive")
    with open(hive, "rb") as f:
        lines = f.read().decode("utf-8", "replace").split("\n")
    for line in lines:
        if line.startswith("UninstallString\t"):
            data = line.split("\t", 2)[2]
            return data.replace("\\\\", "\\")
    return None


def uninstall(env, system, before):
    command = uninstall_command(system)
    if not check(command is not None, "the uninstall command is registered"):
        return
    # Started as the system's uninstall list starts it, without -gui=0: a
    # shell command, its paths as the file system writes them.
    arguments = shlex.split(command)
    check("-gui=0" not in command, "the registered command leaves the wizard on")
    log = open(os.path.join(ARTIFACTS, "uninstall.out"), "w")
    launcher = subprocess.run(arguments, env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    check(launcher.returncode == 0, "the launcher hands over, exit %s" % launcher.returncode)
    window = find_window()
    if check(window is not None, "the uninstall wizard opens"):
        welcome = screenshot(window, "4-uninstall-welcome")
        page_background_holds(welcome, boxes((10, 15, -10, 100, "left", "top"), (10, 106, -10, 30, "left", "bottom"),
                                             (1, 70, -1, 1, "", "bottom"), (20, 50, 80, 30, "left", "bottom"),
                                             (100, 50, 80, 30, "right", "bottom")), "uninstall welcome")
        key(window, "alt+u")
        gone = wait_for(lambda: not os.path.exists(installed(system, "docs/readme.rtf")), 60)
        check(gone, "the uninstall removes the files")
        time.sleep(3)
        finish = screenshot(window, "5-uninstall-finish")
        # The task icons come from the installed copies: the current task's
        # arrow is orange.
        orange = sum(1 for r, g, b in finish.pixels((0, 0, 240, 200)) if r > 200 and 100 < g < 190 and b < 90)
        check(orange > 10, "the uninstaller's task list shows its icons (%d orange pixels)" % orange)
        key(window, "alt+f")
        check(wait_for(lambda: not run("xdotool", "search", "--onlyvisible", "--name", TITLE).stdout.strip(), 20),
              "Finish closes the uninstaller")
    log.close()
    time.sleep(1)
    compare_machines(before, snapshot(system), "uninstall")


if __name__ == "__main__":
    sys.exit(main())
