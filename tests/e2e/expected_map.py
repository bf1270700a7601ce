"""What trellmap must write for a map, computed here on its own from the map's
tables (read with dbfread), for the end-to-end tests to compare with.

Nothing here calls trellmap's code: the counts, co-occurrences, cosines,
means, Pearson interval and every byte of the text files are derived from
inv.dbf and words.dbf with the rules of the program's file formats:

  matrix2.txt   one line per document: every count right-aligned in 6
                characters, then CR LF
  matrix.txt    LF "*Vertices D+N D" LF "*Matrix " LF, then matrix2.txt
  coocc.dat,    CR LF before every line, none after the last:
  cosine.dat      "*Vertices N"
                  i "place key" 0.0 0.0 0.0  x_fact ln(T) y_fact ln(T)
                  "*Matrix "
                  one line per row, every value followed by a blank

Numbers are written as the runtime writes them: rounded half away from zero
to their decimals, then in fixed-point notation.
"""

import bisect
import math
import os

from dbfread import DBF

# Texts are read as Latin-1, so that every byte maps to one character and
# back unchanged.
ENCODING = "latin-1"


def val(text):
    """The runtime's val(): blanks skipped, a sign, digits, a point and
    digits; 0 when the text does not begin with a number."""
    text = text.lstrip(" \t")
    end = 0
    if end < len(text) and text[end] in "+-":
        end += 1
    while end < len(text) and text[end].isdigit():
        end += 1
    if end < len(text) and text[end] == ".":
        end += 1
        while end < len(text) and text[end].isdigit():
            end += 1
    try:
        return float(text[:end])
    except ValueError:
        return 0.0


def round_half_away(value, decimals):
    """The rounding of the runtime's number texts and field writes."""
    scale = 10.0 ** decimals
    e = abs(value * scale)
    whole = math.floor(e)
    if e - whole > 0.4999999999999999:
        whole += 1.0
    rounded = whole / scale
    if rounded == 0:
        return 0.0
    return -rounded if value < 0 else rounded


def fixed(value, decimals):
    """str() of a number with `decimals`, leading blanks removed."""
    return "%.*f" % (decimals, round_half_away(value, decimals))


def place_key(city, state, country):
    """City; a blank and the state when it begins with a byte above 32;
    ", " and the country. dbfread has removed the trailing blanks."""
    key = city
    if state and ord(state[0]) > 32:
        key += " " + state
    return key + ", " + country


class Map:
    """A map's tables as trellmap reads them."""

    def __init__(self, directory, table="inv"):
        addresses = DBF(os.path.join(directory, table + ".dbf"), encoding=ENCODING,
                        lowernames=True, load=False)
        self.addresses = [(r["nr"], place_key(r["city"], r["state"], r["country"]))
                          for r in addresses]
        words = DBF(os.path.join(directory, "words.dbf"), encoding=ENCODING, lowernames=True,
                    load=False)
        self.word_width = next(f.length for f in words.fields if f.name.lower() == "word")
        self.keys = [r["word"] for r in words]
        self.places = len(self.keys)
        # The document number of the last address is the number of documents.
        self.documents = int(val(self.addresses[-1][0][1:])) if self.addresses else 0
        # The index on word: keys padded to the field's width, in byte order;
        # equal keys in record order.
        self._index = sorted((key.ljust(self.word_width), recno)
                             for recno, key in enumerate(self.keys, start=1))
        self._index_keys = [k for k, _ in self._index]

    def place_of(self, key):
        """The place (1..N) that the seek finds: the first key in index order
        that begins with the address's key (cut to the field's width)."""
        key = key[: self.word_width]
        i = bisect.bisect_left(self._index_keys, key)
        if i < len(self._index) and self._index_keys[i].startswith(key):
            return self._index[i][1]
        return None

    def counts(self, documents=None):
        """{document: [count per place]} for the given documents (all when
        None); documents without addresses have all zeros."""
        wanted = set(documents) if documents is not None else None
        rows = {}
        for nr, key in self.addresses:
            d = int(val(nr[1:]))
            if d < 1 or d > self.documents or (wanted is not None and d not in wanted):
                continue
            place = self.place_of(key)
            if place is not None:
                rows.setdefault(d, [0] * self.places)[place - 1] += 1
        targets = wanted if wanted is not None else range(1, self.documents + 1)
        return {d: rows.get(d, [0] * self.places) for d in targets}


def matrix_line(row):
    return "".join("%6d" % c for c in row).encode() + b"\r\n"


def matrix2_txt(counts, documents):
    return b"".join(matrix_line(counts[d]) for d in range(1, documents + 1))


def matrix_txt_header(places, documents):
    return b"\n*Vertices %d %d\n*Matrix \n" % (documents + places, documents)


class Network:
    """The co-occurrence and cosine matrices of a map, its column statistics,
    the two means and the Pearson interval."""

    def __init__(self, themap):
        n, dcount = themap.places, themap.documents
        self.map = themap
        counts = themap.counts()
        self.counts = counts
        rows = [counts[d] for d in range(1, dcount + 1)]
        self.totals = [float(sum(r[p] for r in rows)) for p in range(n)]
        self.squares = [float(sum(r[p] * r[p] for r in rows)) for p in range(n)]
        self.coocc = [[0] * n for _ in range(n)]
        for r in rows:
            nonzero = [(p, c) for p, c in enumerate(r) if c]
            for a, (p, cp) in enumerate(nonzero):
                for q, cq in nonzero[a + 1:]:
                    self.coocc[p][q] += cp * cq
                    self.coocc[q][p] += cp * cq
        # Cosines in row order; the means are taken from the computed values.
        self.cosine = [[0.0] * n for _ in range(n)]
        vmean = vmean2 = 0.0
        positive = 0
        for i in range(n):
            for j in range(n):
                si, sj = self.squares[i], self.squares[j]
                h3 = self.coocc[i][j] / math.sqrt(si * sj) if si > 0 and sj > 0 else 0.0
                vmean += h3
                if h3 > 0:
                    vmean2 += h3
                    positive += 1
                self.cosine[i][j] = 0.0 if i == j else h3
        divisor = float(n) * (n - 1)
        self.vmean = vmean / divisor if divisor else 0.0
        self.vmean2 = vmean2 / positive if positive else 0.0
        # A column whose sum of squares is 0 stops the run before the interval.
        self.vosrik_min = self.vosrik = None
        if not self.zero_columns():
            self.vosrik_min, self.vosrik = self._pearson_interval()

    def _pearson_interval(self):
        """The two smallest and the two largest column ratios S1/sqrt(S2),
        each pair's product divided by the number of documents."""
        h1 = h2 = h4 = h5 = 0.0
        for p in range(self.map.places):
            r = self.totals[p] / math.sqrt(self.squares[p])
            if p == 0:
                h1 = h4 = r
            elif p == 1:
                h2 = h5 = r
            else:
                if h1 <= h2:
                    if r > h1:
                        h1 = r
                elif r > h2:
                    h2 = r
                if h4 <= h5:
                    if r < h5:
                        h5 = r
                elif r < h4:
                    h4 = r
        d = float(self.map.documents)
        return (h4 * h5) / d, (h1 * h2) / d

    def zero_columns(self):
        return [p + 1 for p in range(self.map.places) if self.squares[p] == 0]

    def vertex_lines(self):
        lines = []
        for i, key in enumerate(self.map.keys, start=1):
            size = fixed(math.log(self.totals[i - 1]), 6)
            lines.append("%d \"%s\" 0.0 0.0 0.0  x_fact %s y_fact %s" % (i, key, size, size))
        return lines

    def one_mode_file(self, values):
        lines = ["*Vertices %d" % self.map.places] + self.vertex_lines() + ["*Matrix "]
        lines += ["".join(v + " " for v in row) for row in values]
        return b"".join(b"\r\n" + line.encode(ENCODING) for line in lines)

    def coocc_dat(self):
        return self.one_mode_file([[str(c) for c in row] for row in self.coocc])

    def cosine_dat(self):
        return self.one_mode_file([[fixed(k, 6) for k in row] for row in self.cosine])

    def matrix2_txt(self):
        return matrix2_txt(self.counts, self.map.documents)

    def matrix_txt(self):
        return matrix_txt_header(self.map.places, self.map.documents) + self.matrix2_txt()

    def report_rows(self):
        """{row: text} of the closing report, each text from column 5."""
        figure = lambda v: fixed(v, 3)  # noqa: E731
        return {
            10: "The mean of the cosine of the lower triangle is  :  " + figure(self.vmean),
            11: "but when the zeros are not included (cosine > 0) :  " + figure(self.vmean2),
            13: "Pearson's r = 0 for  %s < cosine < %s" % (figure(self.vosrik_min),
                                                         figure(self.vosrik)),
        }


def append_place(directory, key):
    """Adds a place to words.dbf in place, as a map maker that lists a place
    that no address names would leave it (the record count at bytes 4..7, the
    header length at 8..9, the record length at 10..11, 0x1A at the end)."""
    path = os.path.join(directory, "words.dbf")
    with open(path, "r+b") as f:
        header = f.read(12)
        count = int.from_bytes(header[4:8], "little")
        header_length = int.from_bytes(header[8:10], "little")
        record_length = int.from_bytes(header[10:12], "little")
        record = (b" " + key.encode(ENCODING)).ljust(record_length, b" ")
        f.seek(header_length + count * record_length)
        f.write(record + b"\x1a")
        f.truncate()
        f.seek(4)
        f.write((count + 1).to_bytes(4, "little"))
