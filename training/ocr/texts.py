"""Text to render: words of the installed Debian word lists, interface labels, numbers,
dates, sizes, paths, addresses, code and random symbol runs. Words are split between the
training and the held-out set by a hash of the word, so the held-out texts are unseen."""

import random
import zlib

ASCII = "".join(chr(c) for c in range(0x20, 0x7F))
LATIN1 = "".join(chr(c) for c in range(0xA1, 0x100) if c != 0xAD)
EXTRA = "\u2013\u2014\u2018\u2019\u201c\u201d\u2022\u2026\u20ac"
ALPHABET = ASCII + LATIN1 + EXTRA

WORD_LISTS = {
    "/usr/share/dict/american-english": 6,
    "/usr/share/dict/ngerman": 1,
    "/usr/share/dict/french": 1,
    "/usr/share/dict/spanish": 1,
    "/usr/share/dict/italian": 1,
    "/usr/share/dict/portuguese": 1,
    "/usr/share/dict/swedish": 1,
    "/usr/share/dict/danish": 1,
    "/usr/share/dict/bokmaal": 1,
}

UI_WORDS = """File Edit View Insert Format Tools Window Help Open Save Close Quit New Copy Paste
Cut Undo Redo Delete Rename Move Print Export Import Share Settings Preferences Options About
Cancel OK Apply Yes No Back Next Finish Search Find Replace Select All None Zoom In Out Fit
Actual Size Full Screen Refresh Reload Home Start Stop Pause Play Record Capture Screenshot
Region Window Scrolling Delay Timer Seconds Account Profile Sign Log Logout Login Password
Username Email Address Name Date Modified Type Size Kind Created Folder Documents Downloads
Pictures Videos Music Desktop Recent Favorites Trash Network Computer Devices Bookmarks
Properties Details Show Hide Enable Disable Enabled Disabled Online Offline Connected Status
Error Warning Information Notice Update Upgrade Install Uninstall Version Release Build Debug
Terminal Console Output Input Source Branch Commit Merge Pull Push Fetch Clone Project Task
Issue Tasks Issues Inbox Sent Drafts Archive Spam Reply Forward Attach Subject From To Cc Today
Yesterday Tomorrow Monday Tuesday Wednesday Thursday Friday Saturday Sunday January February
March April May June July August September October November December Total Items Selected
Free Used Space Available Loading Saving Processing Done Failed Retry Ignore Skip Continue
Language Theme Dark Light System Default Custom Advanced General Privacy Security Keyboard
Mouse Display Sound Power Battery Notifications Applications Users Groups Permissions""".split()

TLDS = ["com", "org", "net", "de", "fr", "io", "dev", "co.uk", "edu"]
EXTS = ["txt", "png", "jpg", "pdf", "docx", "cpp", "hpp", "py", "json", "md", "zip", "mp4", "csv"]
CODE = ["if", "else", "for", "while", "return", "const", "auto", "int", "void", "def", "class",
        "import", "from", "let", "var", "fn", "struct", "true", "false", "null", "None", "self",
        "std::vector", "printf", "cout", "#include", "=>", "->", "==", "!=", "&&", "||", "+=",
        "<=", ">=", "::", "{", "}", "(", ")", "[", "]", ";", "//", "/*", "*/"]


def _in_split(word, heldout):
    return (zlib.crc32(word.encode()) % 10 == 0) == heldout


class TextSource:
    def __init__(self, heldout=False):
        self.heldout = heldout
        self.lists = []
        for path, weight in WORD_LISTS.items():
            try:
                with open(path, encoding="utf-8", errors="ignore") as f:
                    words = [w.strip() for w in f if w.strip()]
            except OSError:
                continue
            words = [w for w in words if all(c in ALPHABET for c in w) and _in_split(w, heldout)]
            if words:
                self.lists.append((words, weight))
        if not self.lists:
            raise SystemExit("no word list found: install wamerican (see packages.txt)")
        self.weights = [w for _, w in self.lists]
        self.ui = [w for w in UI_WORDS if _in_split(w, heldout)] or UI_WORDS

    def word(self, r):
        words, _ = r.choices(self.lists, self.weights)[0]
        w = r.choice(words)
        if w.endswith("'s") and r.random() < 0.5:
            w = w[:-2]
        c = r.random()
        if c < 0.12:
            w = w.capitalize()
        elif c < 0.17:
            w = w.upper()
        return w

    def number(self, r):
        k = r.random()
        if k < 0.2:
            return str(r.randint(0, 10 ** r.randint(1, 7)))
        if k < 0.35:
            return f"{r.uniform(0, 1000):.{r.randint(1, 3)}f}"
        if k < 0.45:
            return f"{r.randint(0, 100)}%"
        if k < 0.55:
            return f"{r.uniform(0, 999):.1f} {r.choice(['KB', 'MB', 'GB', 'kB', 'B', 'px', 'ms', 's'])}"
        if k < 0.65:
            return f"{r.randint(1, 28):02d}/{r.randint(1, 12):02d}/{r.randint(1990, 2035)}"
        if k < 0.75:
            return f"{r.randint(0, 23):02d}:{r.randint(0, 59):02d}" + (f":{r.randint(0, 59):02d}" if r.random() < 0.4 else "")
        if k < 0.82:
            return f"{r.randint(1990, 2035)}-{r.randint(1, 12):02d}-{r.randint(1, 28):02d}"
        if k < 0.9:
            return f"v{r.randint(0, 9)}.{r.randint(0, 20)}.{r.randint(0, 99)}"
        if k < 0.95:
            return f"{r.choice('$€£¥')}{r.randint(0, 9999)}.{r.randint(0, 99):02d}"
        return f"+{r.randint(1, 99)} {r.randint(100, 999)} {r.randint(1000, 9999)}"

    def token(self, r):
        k = r.random()
        if k < 0.55:
            return self.word(r)
        if k < 0.67:
            return r.choice(self.ui)
        if k < 0.8:
            return self.number(r)
        if k < 0.84:
            return f"{self.word(r).lower()}.{r.choice(EXTS)}"
        if k < 0.87:
            return f"{self.word(r).lower()}@{self.word(r).lower()}.{r.choice(TLDS)}"
        if k < 0.9:
            return f"https://{self.word(r).lower()}.{r.choice(TLDS)}/{self.word(r).lower()}"
        if k < 0.92:
            return "/" + "/".join(self.word(r).lower() for _ in range(r.randint(1, 4)))
        if k < 0.95:
            return r.choice(CODE)
        if self.heldout:
            # The held-out set is interface text, without training's symbol drills.
            return self.word(r)
        # A run of random characters, so that every symbol of the alphabet is seen often.
        pool = ALPHABET[1:] if r.random() < 0.5 else ASCII[1:]
        return "".join(r.choice(pool) for _ in range(r.randint(1, 8)))

    def punctuate(self, r, words):
        out = []
        for i, w in enumerate(words):
            k = r.random()
            if k < 0.08:
                w += ","
            elif k < 0.11:
                w += "."
            elif k < 0.13:
                w += r.choice([":", ";", "!", "?", "…", ")"])
            elif k < 0.15:
                w = r.choice(["(", "\"", "'", "“", "‘", "[", "«"]) + w
            out.append(w)
        if r.random() < 0.05:
            out.insert(r.randrange(len(out) + 1), r.choice(["-", "–", "—", "•", "|", "/", "&", "+", "=", "*"]))
        return out

    def line(self, r, max_words=8):
        n = max(1, min(max_words, int(r.expovariate(1 / 3.5)) + 1))
        words = [self.token(r) for _ in range(n)]
        if n > 2 and r.random() < 0.7:
            words = self.punctuate(r, words)
        return words
