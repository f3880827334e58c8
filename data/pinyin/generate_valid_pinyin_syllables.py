#!/usr/bin/env python3
"""Writes valid_pinyin_syllables.json: the toneless Mandarin syllables.

Source: the kMandarin readings of the Unihan database, as Debian's package
unicode-data installs it (/usr/share/unicode/Unihan_Readings.txt.bz2). Tone
marks are removed, u with diaeresis is written "v" ("lv", "nve"), and readings
without a vowel letter (the interjections "m", "n", "hm", "ng", "hng") are left
out, so that the list matches the syllable tables of the segmenter.

kMandarin gives one reading per character, so a syllable that only a
character's second reading spells is missing there. Such syllables are taken
from the readings of the Xiandai Hanyu Cidian (field kXHC1983) when they are
listed in FROM_SECOND_READINGS: "dei" (得 as in "must", 嘚).

Usage: generate_valid_pinyin_syllables.py [Unihan_Readings.txt.bz2] [output.json]
"""

import bz2
import json
import re
import sys
import unicodedata
from pathlib import Path

DEFAULT_SOURCE = "/usr/share/unicode/Unihan_Readings.txt.bz2"
HERE = Path(__file__).resolve().parent
FROM_SECOND_READINGS = {"dei"}


def toneless(reading: str) -> str:
    decomposed = unicodedata.normalize("NFD", reading)
    decomposed = decomposed.replace("u\u0308", "v").replace("U\u0308", "v")
    return "".join(c for c in decomposed if not unicodedata.combining(c)).lower()


def main() -> int:
    source = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(DEFAULT_SOURCE)
    output = Path(sys.argv[2]) if len(sys.argv) > 2 else HERE / "valid_pinyin_syllables.json"
    syllables = set()
    with bz2.open(source, "rt", encoding="utf-8") as lines:
        for line in lines:
            if line.startswith("#") or not line.strip():
                continue
            _, field, value = line.rstrip("\n").split("\t")
            if field == "kMandarin":
                for reading in value.split():
                    syllable = toneless(reading)
                    if re.fullmatch(r"[a-z]+", syllable) and re.search(r"[aeiouv]", syllable):
                        syllables.add(syllable)
            elif field == "kXHC1983":
                # "0123.456:reading" entries; only the listed syllables count.
                for entry in value.split():
                    syllable = toneless(entry.rsplit(":", 1)[-1])
                    if syllable in FROM_SECOND_READINGS:
                        syllables.add(syllable)
    if len(syllables) < 400:
        print(f"only {len(syllables)} syllables found in {source}", file=sys.stderr)
        return 1
    document = {
        "source": "Unihan database, field kMandarin (and kXHC1983 for " + ", ".join(sorted(FROM_SECOND_READINGS))
        + "), Unicode 15.0.0 (Debian unicode-data 15.0.0-1)",
        "notice": "Derived and modified from the Unicode Data Files (tone marks removed, "
        "u-diaeresis written as v); Copyright (c) 1991-2022 Unicode, Inc.; "
        "Unicode License, see data/README.md",
        "syllables": sorted(syllables),
    }
    output.write_text(json.dumps(document, ensure_ascii=False, indent=1) + "\n", encoding="utf-8")
    print(f"wrote {len(syllables)} syllables to {output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
