#!/usr/bin/python3
"""The words of the bench sites, written out for each site builder.

    content.py mkdocs DIR     docs/ tree and mkdocs.yml for the documentation site
    content.py hugo DIR       content/ tree for the blog (layouts come from the builder)
    content.py wordpress FILE JSON with the posts, pages and uploads of the shop site

The text is made from hand-written sentences combined in a fixed order, so
every build of a site has the same pages, links and pictures.
"""

import json
import sys
from pathlib import Path

# --- the documentation site: a note-keeping tool called Kestrel --------------

DOC_SENTENCES = [
    "Kestrel keeps your notes in plain files and copies them between machines.",
    "Every note is a text file; folders become notebooks.",
    "The command line tool and the desktop window share one settings file.",
    "Nothing leaves your machine unless you name a remote store.",
    "A sync run compares the modification times and the checksums of both sides.",
    "Conflicts are never resolved silently: both versions are kept side by side.",
    "The journal records every change, so a run that was cut short can be resumed.",
    "Large attachments are sent in pieces and checked on arrival.",
    "You can pause a run at any time and go on later from where it stopped.",
    "The settings file is read once at start-up; a change takes effect on the next run.",
    "Hidden files and the journal folder are never copied.",
    "A dry run shows what would change without touching a single file.",
    "The exit status tells a script whether anything went wrong.",
    "Log lines start with the time and the name of the notebook they concern.",
    "The tool runs on any machine with a POSIX shell and a recent C library.",
    "Packages are signed; check the signature before you install by hand.",
]

DOC_SECTIONS = [
    ("guide", "User guide", [
        ("install", "Installing"), ("configure", "Configuring"), ("first-run", "Your first sync"),
        ("remote-stores", "Remote stores"), ("conflicts", "Handling conflicts"),
        ("upgrade", "Upgrading"), ("uninstall", "Removing Kestrel"),
        ("troubleshooting", "Troubleshooting")]),
    ("reference", "Reference", [
        ("cmd-sync", "kestrel sync"), ("cmd-status", "kestrel status"), ("cmd-log", "kestrel log"),
        ("cmd-prune", "kestrel prune"), ("cmd-verify", "kestrel verify"),
        ("cmd-export", "kestrel export"), ("settings", "Settings file"),
        ("journal-format", "Journal format"), ("environment", "Environment"),
        ("exit-codes", "Exit codes")]),
    ("tutorials", "Tutorials", [
        ("laptop-and-desktop", "A laptop and a desktop"), ("shared-notebook", "A shared notebook"),
        ("scheduled-runs", "Scheduled runs"), ("backups", "Backups with Kestrel"),
        ("migrating", "Migrating from another tool"), ("scripting", "Scripting Kestrel")]),
    ("about", "About", [
        ("license", "Licence"), ("changelog", "Changes"), ("contact", "Contact")]),
]

DOC_PICTURES = ["diagram.png", "screenshot.png", "chart.png", "icon-info.png", "icon-warn.png"]


def paragraph(pool, seed, n=3):
    return " ".join(pool[(seed * 7 + i * 3) % len(pool)] for i in range(n))


def write(path, text):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text, encoding="utf-8")


def mkdocs(out):
    docs = out / "docs"
    seed = 0
    nav = ["  - Home: index.md"]
    all_pages = [(sec, slug) for sec, _, pages in DOC_SECTIONS for slug, _ in pages]
    for sec, sec_title, pages in DOC_SECTIONS:
        nav.append("  - %s:" % sec_title)
        nav.append("    - Overview: %s/index.md" % sec)
        links = "\n".join("- [%s](%s.md)" % (title, slug) for slug, title in pages)
        write(docs / sec / "index.md",
              "# %s\n\n%s\n\n%s\n" % (sec_title, paragraph(DOC_SENTENCES, seed), links))
        for slug, title in pages:
            seed += 1
            nav.append("    - '%s': %s/%s.md" % (title, sec, slug))
            other_sec, other = all_pages[(seed * 5) % len(all_pages)]
            other_link = other + ".md" if other_sec == sec else "../%s/%s.md" % (other_sec, other)
            body = ["# %s\n" % title, paragraph(DOC_SENTENCES, seed) + "\n"]
            if seed % 3 == 0:
                pic = DOC_PICTURES[seed % len(DOC_PICTURES)]
                body.append("![%s](../img/%s)\n" % (title, pic))
            body.append("## Details\n\n" + paragraph(DOC_SENTENCES, seed + 11, 4) + "\n")
            body.append("See also [%s](%s), the [section overview](index.md) and the "
                        "[downloads](../downloads.md).\n" % (other, other_link))
            if seed % 4 == 0:
                body.append("## Steps\n\n1. Open a terminal.\n2. Run `kestrel %s`.\n"
                            "3. Read the summary.\n" % slug)
            if seed % 5 == 0:
                body.append("Jump to [the details](#details) or back to [the start](../index.md).\n")
            write(docs / sec / (slug + ".md"), "\n".join(body))
    write(docs / "index.md",
          "# Kestrel\n\n![Kestrel](img/logo.png)\n\n%s\n\n"
          "![Banner](img/banner.jpg)\n\n"
          "Start with [installing](guide/install.md), then [your first sync](guide/first-run.md).\n"
          "The [reference](reference/index.md) lists every command; the "
          "[tutorials](tutorials/index.md) walk through whole set-ups.\n\n"
          "Questions? Read the [FAQ](faq.md) or get the [manual as a PDF](files/manual.pdf).\n"
          % paragraph(DOC_SENTENCES, 99, 4))
    write(docs / "faq.md",
          "# Frequently asked questions\n\n" +
          "\n".join("## Question %d\n\n%s\n" % (i, paragraph(DOC_SENTENCES, 40 + i, 2))
                    for i in range(1, 9)) +
          "\nMore in the [troubleshooting guide](guide/troubleshooting.md).\n")
    write(docs / "downloads.md",
          "# Downloads\n\n- [Manual (PDF)](files/manual.pdf)\n"
          "- [Example settings (tar.gz)](files/examples.tar.gz)\n\n"
          "![Chart of releases](img/chart.png)\n")
    nav.append("  - FAQ: faq.md")
    nav.append("  - Downloads: downloads.md")
    write(out / "mkdocs.yml",
          "site_name: Kestrel notes\n"
          "site_url: ''\n"
          "use_directory_urls: true\n"
          "theme:\n  name: material\n  font: false\n  features:\n    - navigation.sections\n"
          "plugins:\n  - search\n"
          "nav:\n" + "\n".join(nav) + "\n")


# --- the blog: a cycling journal ---------------------------------------------

BLOG_SENTENCES = [
    "We left before dawn, when the roads were still empty and wet.",
    "The climb out of the valley took longer than the map suggested.",
    "A baker in the village filled our bottles and would not take a coin.",
    "The gravel track along the river was smoother than we feared.",
    "By noon the wind had turned and pushed us all the way to the coast.",
    "The rear tyre gave up twice on the same stony stretch.",
    "We camped behind a church and woke to the sound of its bell.",
    "A tailwind is worth more than any new part you can buy.",
    "The old railway path runs straight for thirty kilometres.",
    "Rain came in sideways over the moor, and we sheltered in a barn.",
    "Chains need oil more often than you think on salty coast roads.",
    "The children rode the last stretch themselves and were proud of it.",
    "Winter riding is mostly about gloves and about lights.",
    "The ferry was late, so we ate our lunch on the quay.",
    "Every pass has a café at the top; this one had two.",
    "Brake pads wear fast in the mountains, so carry a spare pair.",
]

BLOG_CATEGORIES = ["trips", "gear", "maintenance", "stories"]
BLOG_TAGS = ["rain", "gravel", "coast", "mountains", "camping", "repair", "family", "winter"]
BLOG_TITLES = [
    "Along the river to the sea", "Three passes in two days", "A new saddle, at last",
    "Fixing a broken spoke by the road", "The long way home", "Camping in the dunes",
    "What we carry on a weekend trip", "Riding through the winter", "A puncture in the rain",
    "The railway path", "Chains, oil and salt", "With the children to the lake",
    "A week in the hills", "Gravel roads of the north", "Lights for dark mornings",
    "The ferry that never came", "Brakes in the mountains", "A night in a barn",
    "Cafés at the top", "Our first tour together", "Tyres for rough roads",
    "The coast road in autumn", "A wheel rebuilt at home", "Snow on the high road",
    "Maps, old and new", "Bags and racks compared", "The island loop",
    "Headwinds all day", "A quiet weekend by the canal", "Cleaning a bike properly",
    "Up to the observatory", "Through the forest by night", "Spares for a long trip",
    "The last ride of the year", "Notes from a rainy spring", "Back on the coast",
]
BLOG_PICTURES = ["photo-harbour.jpg", "photo-hills.jpg", "photo-market.jpg", "photo-bridge.jpg",
                 "map.jpg", "banner.jpg"]


def slugify(title):
    out = "".join(c.lower() if c.isalnum() else "-" for c in title)
    while "--" in out:
        out = out.replace("--", "-")
    return out.strip("-")


def hugo(out):
    content = out / "content"
    slugs = [slugify(t) for t in BLOG_TITLES]
    for i, title in enumerate(BLOG_TITLES):
        cat = BLOG_CATEGORIES[i % len(BLOG_CATEGORIES)]
        tags = [BLOG_TAGS[i % len(BLOG_TAGS)], BLOG_TAGS[(i * 3 + 1) % len(BLOG_TAGS)]]
        tags = sorted(set(tags))
        day = 1 + (i * 5) % 27
        month = 1 + i // 4
        pic = BLOG_PICTURES[i % len(BLOG_PICTURES)]
        earlier = slugs[(i * 7) % max(1, i)] if i else None
        body = [paragraph(BLOG_SENTENCES, i), ""]
        body.append("![%s](/images/%s)" % (title, pic))
        body.append("")
        body.append("<!--more-->")
        body.append(paragraph(BLOG_SENTENCES, i + 5, 4))
        body.append("")
        if earlier:
            body.append('Read also [the post before]({{< ref "posts/%s.md" >}}) and '
                        "[everything on %s](/tags/%s/)." % (earlier, tags[0], tags[0]))
        if i % 6 == 0:
            body.append("")
            body.append("The route notes are in [this PDF](/files/manual.pdf) and the tracks "
                        "in [an archive](/files/examples.tar.gz).")
        front = ('---\ntitle: "%s"\ndate: 2024-%02d-%02dT08:00:00Z\ncategories: ["%s"]\n'
                 "tags: [%s]\nimage: /images/%s\n---\n"
                 % (title, month, day, cat, ", ".join('"%s"' % t for t in tags), pic))
        write(content / "posts" / (slugs[i] + ".md"), front + "\n".join(body) + "\n")
    write(content / "posts" / "_index.md", '---\ntitle: "All posts"\n---\n')
    write(content / "about.md",
          '---\ntitle: "About us"\nmenu: main\n---\n%s\n\n![Us](/images/logo.png)\n'
          % paragraph(BLOG_SENTENCES, 3, 5))
    write(content / "contact.md",
          '---\ntitle: "Contact"\nmenu: main\n---\nWrite to us; we answer after each trip. '
          'See [the about page]({{< ref "about.md" >}}).\n')
    write(content / "_index.md",
          '---\ntitle: "Two wheels north"\n---\nA journal of bicycle trips, gear and repairs.\n')


# --- the shop site: a bakery's news and pages ---------------------------------

SHOP_SENTENCES = [
    "Our ovens are lit at four every morning.",
    "The sourdough rests for a full day before it is baked.",
    "We buy our flour from a mill two valleys away.",
    "On Saturdays the queue reaches the corner, so come early.",
    "Cinnamon buns leave the oven at nine and are gone by ten.",
    "The rye loaf keeps for a week wrapped in a cloth.",
    "We close for two weeks in August to repair the ovens.",
    "Orders for weddings need a month's notice.",
    "Every loaf is weighed and shaped by hand.",
    "Leftover bread goes to the food bank each evening.",
    "Our new apprentice started this week and already shapes a fine baguette.",
    "The spelt rolls are baked without any wheat flour.",
]
SHOP_CATEGORIES = ["News", "Recipes", "Events"]
SHOP_TITLES = [
    "The new oven has arrived", "Rye bread, step by step", "Harvest festival at the bakery",
    "Summer opening hours", "Our sourdough starter turns ten", "Cinnamon buns for beginners",
    "Baking class in March", "Meet our apprentice", "Spelt rolls are back",
    "A week without wheat", "Christmas orders open", "The mill we buy from",
    "Saturday market stall", "Seeded loaf recipe", "Bread for the food bank",
    "A visit from the school", "Flatbread on the griddle", "Late opening on Fridays",
    "Pastry week", "How we shape a baguette", "Closing for repairs",
    "Honey cake recipe", "Tasting evening in June", "The first strawberries",
    "Oat biscuits that keep", "Street party on the harbour", "New wholesale customers",
    "Croissants, slowly", "A winter loaf with walnuts", "Thank you for a good year",
]
SHOP_PAGES = [
    ("About", "about"), ("Opening hours", "opening-hours"), ("Contact", "contact"),
    ("Wholesale", "wholesale"), ("Allergens", "allergens"), ("Jobs", "jobs"),
]
SHOP_UPLOADS = ["photo-harbour.jpg", "photo-hills.jpg", "photo-market.jpg", "photo-bridge.jpg",
                "banner.jpg", "diagram.png", "manual.pdf"]


def wordpress(path):
    posts = []
    for i, title in enumerate(SHOP_TITLES):
        body = "<!-- wp:paragraph -->\n<p>%s</p>\n<!-- /wp:paragraph -->\n" % paragraph(SHOP_SENTENCES, i)
        body += ("<!-- wp:paragraph -->\n<p>%s</p>\n<!-- /wp:paragraph -->\n"
                 % paragraph(SHOP_SENTENCES, i + 4, 4))
        posts.append({
            "title": title,
            "slug": slugify(title),
            "date": "2024-%02d-%02d 09:00:00" % (1 + i // 3, 1 + (i * 4) % 27),
            "category": SHOP_CATEGORIES[i % len(SHOP_CATEGORIES)],
            "tags": [["bread", "cake", "pastry", "market", "class"][i % 5]],
            "content": body,
            "picture": SHOP_UPLOADS[i % 5] if i % 2 == 0 else "",
            "inline_picture": SHOP_UPLOADS[(i + 1) % 6] if i % 3 == 0 else "",
        })
    pages = []
    for i, (title, slug) in enumerate(SHOP_PAGES):
        body = "<!-- wp:paragraph -->\n<p>%s</p>\n<!-- /wp:paragraph -->\n" % paragraph(SHOP_SENTENCES, 20 + i, 4)
        pages.append({"title": title, "slug": slug, "content": body,
                      "inline_picture": SHOP_UPLOADS[i % 4] if i % 2 == 0 else "",
                      "download": "manual.pdf" if slug == "wholesale" else ""})
    write(Path(path), json.dumps({"posts": posts, "pages": pages, "uploads": SHOP_UPLOADS}, indent=1))


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("mkdocs", "hugo", "wordpress"):
        sys.exit("usage: content.py mkdocs|hugo|wordpress OUT")
    {"mkdocs": mkdocs, "hugo": hugo, "wordpress": wordpress}[sys.argv[1]](Path(sys.argv[2]))


if __name__ == "__main__":
    main()
