"""The door's web pages as a browser shows them, for web_pages_e2e.py and
tools/screenshots.py: a hall of fame made by hand, a league of two boards on
one machine whose mailer is played by moving the files, and Debian's headless
Chromium driven through chromedriver (python3-selenium).

The browser never reaches beyond this machine: every host name resolves to
nothing and its proxy is a loopback port that takes no connection. What the
page itself asks for is read from the browser's own record of the page's
requests (the DevTools Network events).
"""

import glob
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile

from harness import with_faketime

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


class PageFailure(Exception):
    pass


# -- the hall of fame's table ------------------------------------------------

def score_table(this_month=(), last_month=(), best=None):
    """DERRBBS.DAT: 24 slots of 51 bytes. Each list holds (name bytes in code
    page 437, amount, (month, day, year)); empty slots are dated as the first
    entry of this month's list."""
    filler_date = this_month[0][2] if this_month else (1, 1, 2024)

    def slot(entry):
        if entry is None:
            return struct.pack("<B40siHHH", 0, b"", 0, *filler_date)
        name, amount, (month, day, year) = entry
        return struct.pack("<B40siHHH", len(name), name, amount, month, day, year)

    slots = list(this_month) + [None] * (20 - len(this_month))
    slots += list(last_month) + [None] * (3 - len(last_month))
    slots.append(best)
    data = b"".join(slot(e) for e in slots)
    assert len(data) == 1224
    return data


# -- a league of two boards ---------------------------------------------------

HUB_ADDRESS = "21:1/100@testnet"
MEMBER_ADDRESS = "21:1/101@testnet"


class Board:
    def __init__(self, root, name, address, binary, env, faketime):
        self.name = name
        self.address = address
        self.dir = os.path.join(root, address.split("/")[1].split("@")[0], "door")
        self.outbound = os.path.join(os.path.dirname(self.dir), "out")
        self.inbound = os.path.join(os.path.dirname(self.dir), "in")
        for d in (self.dir, self.outbound, self.inbound):
            os.makedirs(d)
        self.program = os.path.join(self.dir, "derrikon")
        shutil.copy2(binary, self.program)
        self.env = env
        self.faketime = faketime
        self.public_key = None

    def run(self, *args):
        command = [self.program, *args]
        env = dict(self.env)
        if self.faketime:
            env = with_faketime(env, "@" + self.faketime)
        result = subprocess.run(command, cwd=os.path.dirname(self.dir), env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        if result.returncode != 0:
            raise PageFailure(f"{self.name}: derrikon {' '.join(args)} ended with "
                              f"{result.returncode}: {result.stderr.decode(errors='replace')}")
        return result.stdout.decode(errors="replace")

    def config(self, hub, members, hub_key=None):
        lines = [f"League OilCup", f"Address {self.address}", f"Board {self.name}",
                 f"Hub {hub.address}", f"Outbound {self.outbound}", f"Inbound {self.inbound}",
                 f"Key {os.path.join(self.dir, 'LEAGUE.KEY')}"]
        lines += [f"Member {m.address} {m.public_key} {m.name}" for m in members]
        if hub_key:
            lines.append(f"HubKey {hub_key}")
        with open(os.path.join(self.dir, "LEAGUE.CFG"), "w") as f:
            f.write("\n".join(lines) + "\n")


def deliver(sender, receiver):
    """What the mailers do: each file a flow file of sender's outbound lists
    ("^" for sent and removed) into receiver's inbound."""
    for flow in glob.glob(os.path.join(sender.outbound, "*.?lo")):
        with open(flow) as f:
            for line in f:
                line = line.strip()
                if line.startswith("^"):
                    shutil.move(line[1:], os.path.join(receiver.inbound,
                                                       os.path.basename(line[1:])))
        os.unlink(flow)


def make_league(root, binary, hub_name, member_name, hub_scores, member_scores, env,
                faketime=None):
    """A hub and one member, each with its hall of fame (this month's lists of
    (name bytes, amount, date)); the member's month sent, carried and tossed,
    so that the hub's DERLEAG.TXT and DERLEAG.HTM hold both boards. Returns
    the hub."""
    hub = Board(root, hub_name, HUB_ADDRESS, binary, env, faketime)
    member = Board(root, member_name, MEMBER_ADDRESS, binary, env, faketime)
    for board, scores in ((hub, hub_scores), (member, member_scores)):
        board.config(hub, [])
        board.public_key = re.findall(r"[0-9a-f]{64}", board.run("--league-keygen"))[0]
        with open(os.path.join(board.dir, "DERRBBS.DAT"), "wb") as f:
            f.write(score_table(scores))
    hub.config(hub, [member])
    member.config(hub, [], hub_key=hub.public_key)
    hub.run("--league-send")
    member.run("--league-send")
    deliver(member, hub)
    hub.run("--league-toss")
    return hub


# -- the browser ---------------------------------------------------------------

class Browser:
    """Headless Chromium with a private profile, nothing reachable but this
    machine's files."""

    def __init__(self):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        self.profile = tempfile.mkdtemp(prefix="derrikon-chromium-")
        # A loopback port that is bound and never listens: any proxied request fails at once.
        self.dead = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.dead.bind(("127.0.0.1", 0))
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu",
                    f"--user-data-dir={self.profile}", "--no-first-run",
                    "--disable-background-networking", "--disable-component-update",
                    "--disable-sync", "--disable-default-apps", "--disable-extensions",
                    "--hide-scrollbars", "--force-color-profile=srgb",
                    f"--proxy-server=127.0.0.1:{self.dead.getsockname()[1]}",
                    "--host-resolver-rules=MAP * ~NOTFOUND"):
            options.add_argument(arg)
        options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        service = Service(executable_path=CHROMEDRIVER, log_path=os.devnull)
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_page_load_timeout(30)
        self.driver.set_script_timeout(30)

    def open(self, path, width, height, mobile):
        """The page at a window of width by height CSS pixels (a phone's with
        mobile, which honours the page's viewport); the URLs the page asked
        for while it loaded."""
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1,
                                     "mobile": mobile})
        self.driver.get_log("performance")  # what came before is not this page's
        self.driver.get("file://" + os.path.abspath(path))
        self.driver.execute_script("return document.readyState")
        requested = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message.get("method") == "Network.requestWillBeSent":
                requested.append(message["params"]["request"]["url"])
        return requested

    def script(self, code):
        return self.driver.execute_script(code)

    def text(self):
        return self.script("return document.body.innerText")

    def sideways_overflow(self):
        """How far the page reaches past the window's width (0 when nothing
        scrolls sideways)."""
        return self.script(
            "const e = document.documentElement;"
            "let right = e.scrollWidth;"
            "for (const t of document.querySelectorAll('table'))"
            "  right = Math.max(right, Math.ceil(t.getBoundingClientRect().right));"
            "return right - e.clientWidth;")

    def screenshot(self, png, width, mobile):
        """The whole page, width CSS pixels wide, as tall as it is."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": 100, "deviceScaleFactor": 1,
                                     "mobile": mobile})
        height = self.script("return document.documentElement.scrollHeight")
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1,
                                     "mobile": mobile})
        self.driver.save_screenshot(png)

    def close(self):
        try:
            self.driver.quit()
        finally:
            self.dead.close()
            shutil.rmtree(self.profile, ignore_errors=True)
