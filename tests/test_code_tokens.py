"""Index.check(code=True): the words it reads in code, and the two-pass
check's native half (suggest_unknown, counts, _word_number)."""
import threading
import unicodedata
from array import array

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from kelvaro import Index, _text, default_index

# An index that holds none of the words below: everything read is reported.
NOTHING = Index.from_words(["zzzzzz"])


def read(text):
    return [m.word for m in NOTHING.check(text, limit=0, suspects=None, code=True)]


@pytest.mark.parametrize(
    "text, words",
    [
        # identifiers
        ("parseHTTPResponse2", ["parse", "HTTP", "Response"]),
        ("HTTPServer", ["HTTP", "Server"]),
        ("XMLHttpRequest", ["XML", "Http", "Request"]),
        ("getattr", ["getattr"]),
        ("__init__", ["init"]),
        ("SCREAMING_SNAKE_CASE", ["SCREAMING", "SNAKE", "CASE"]),
        ("kebab-case", ["kebab", "case"]),  # a hyphenated word not stored: by parts
        ("os.path.join", ["os", "path", "join"]),
        ("IDs URLsFor", ["IDs", "URLs", "For"]),
        ("utf8mb4 get2ndItem h264Decoder", ["utf", "get", "Item", "Decoder"]),
        ("f'Hello' rb'raw' Br\"text\"", ["Hello", "raw", "text"]),  # string prefixes
        ("x y I i18n x-y", []),  # one letter is no word
        # what is no word
        ("10ms 3px 2nd 1e-9 0x1F 3.14 1_000", []),
        ("#fff #1e90ff deadbeef42 3f2a9c1e", []),
        ("#define facade", ["define", "facade"]),
        ("550e8400-e29b-41d4-a716-446655440000", []),
        ("aGVsbG8gd29ybGQhIGhvdyBhcmUgeW91Pw== sk_live_4eC39HqLyjWDarjtT1zdp7dc", []),
        ("/usr/lib/x ./a/b ~/notes src/text/check.cpp C:\\Users\\x", []),
        ("and/or /etc //TODO", ["and", "or", "etc", "TODO"]),
        ("http://e.com/teh www.teh.org me@teh.org", []),
        ("\"\\nUsage\\t\\x41\\u00e9\\N{DASH}", ["Usage"]),
        ("\\nusage \\section \\\\xc3\\\\section", []),  # an escape or a TeX command: neither is read
        ("%s %-10d %5.2f %lu %% %(name)s {0} {title!r}", ["name", "title"]),
        ("%sfoo %PATH%", ["PATH"]),
        ("&amp; &#39; &#x27; &value", ["value"]),
    ],
)
def test_what_code_mode_reads(text, words):
    assert read(text) == words


def test_stored_hyphenated_and_plural_acronyms():
    index = Index.from_words(["well-known", "kebab", "id", "url", "the"])
    # "IDS" is an acronym of its own, not the plural of "ID".
    assert [m.word for m in index.check("well-known kebab-caes IDs URLs IDS", code=True)] == ["caes", "IDS"]
    # Prose keeps the plural whole, as before.
    assert [m.word for m in index.check("IDs", suspects=None)] == ["IDs"]


# Stand-ins for code: identifiers in every case, digits, and every kind of
# character a rule reads, letters outside ASCII and beyond the first plane,
# combining marks and uncased scripts.
CODE_PIECES = ["parse", "HTTP", "Response", "IDs", "x", "s", "ab", "The", "_", "__", ".", "-", "'", "\u2019", "/",
               "\\", "%", "&", "#", ";", "(", ")", "{", "}", "!", "=", "\"", ":", "@", " ", "\n", "\t", "0", "42",
               "e", "f", "x41", "u00e9", "ÀÉ", "ß", "ǅ", "e\u0301", "\u0301", "中文", "𝔘", "ﬁ", "deadbeef42",
               "://", "www.", "N{", "C:"]

code_texts = st.lists(st.sampled_from(CODE_PIECES), max_size=40).map("".join)


def is_word_char(ch):
    return unicodedata.category(ch)[0] in "LM"


@settings(max_examples=300, deadline=None)
@given(text=code_texts)
def test_every_word_read_slices_back_to_letters(text):
    found = NOTHING.check(text, limit=0, suspects=None, code=True)
    for before, after in zip(found, found[1:]):
        assert before.end <= after.start
    for miss in found:
        word = text[miss.start:miss.end]
        assert word == miss.word and unicodedata.category(word[0])[0] == "L"
        assert sum(unicodedata.category(c)[0] == "L" for c in word) >= 2
        for i, ch in enumerate(word):
            # An apostrophe or hyphen stands between a letter (or its mark)
            # and a letter.
            assert is_word_char(ch) or (ch in "'\u2019-\u2010" and 0 < i < len(word) - 1 and is_word_char(word[i + 1]))


@settings(max_examples=100, deadline=None)
@given(text=code_texts)
def test_reported_positions_slice_back_in_a_real_index(english, text):
    for miss in english.check(text, code=True):
        assert text[miss.start:miss.end] == miss.word


@pytest.fixture(scope="module")
def english():
    return default_index()


# Prose as the tests and the README write it; no word of one letter is
# misspelt, and none has capitals inside or digits.
PROSE = [
    "Teh wether is fine, wich is nice.",
    "The quick brwon fox jumps over the lazy dgo; don't you know?",
    "A well-known rule: check each word, part by part if it's hyphenated — a well-knwon one too.",
    "Spel ling is hard, wit h or without TEH space. It's the dog's bowl, not the dogs' bowls.",
    "\u201cQuoted\u201d words, (parenthesised) ones, and ones in 'single quotes' read alike.",
    "Résumés and naïve cafés: letters with accents, the caf\u00e9 and the cafe\u0301 alike.",
]


@pytest.mark.parametrize("text", PROSE)
def test_code_mode_reads_prose_as_prose_does(english, text):
    assert english.check(text, code=True) == english.check(text)


PROSE_WORDS = ["the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog", "teh", "qiuck", "dgo", "don't", "well-known",
               "apart", "Paris", "PARIS", "dog's", "café", "cafe\u0301", "jumsp", "ovre"]
prose_texts = st.lists(
    st.tuples(st.sampled_from(PROSE_WORDS), st.sampled_from([" ", "  ", ", ", ". ", "; ", "! ", "\n", " - ", " '"])),
    max_size=20,
).map(lambda pairs: "".join(w + s for w, s in pairs))


@settings(max_examples=100, deadline=None)
@given(text=prose_texts)
def test_code_mode_agrees_with_prose_on_sentences(english, text):
    assert english.check(text, code=True) == english.check(text)


def test_without_suggestions_the_same_words_are_found(english):
    text = "\n".join(PROSE) + " a persue of teh wich"
    for code in (False, True):
        full = _text.check(english, text, 2, 3, _text.DEFAULT_SUSPECTS, code)
        bare = _text.check(english, text, 2, 3, _text.DEFAULT_SUSPECTS, code, False)
        assert [m[:3] + (m.suspect,) for m in bare] == [m[:3] + (m.suspect,) for m in full]
        assert any(m.suspect for m in bare)
        # Suspects keep their likelier words; nothing is searched for the rest.
        assert all(bool(m.suggestions) == m.suspect for m in bare)


def new_counts(index):
    return array("I", bytes(4 * len(index)))


def test_counts_add_up():
    index = Index.from_words(["the", "quick", "fox", "dog", "well-known", "Paris", "http"])
    text = "The quick fox, the dog's fox: the well-known PARIS parseHttp teh zz Fox-dog"
    counts = new_counts(index)
    found = _text.check(index, text, 2, 0, None, True, False, memoryview(counts))
    assert [m.word for m in found] == ["parse", "teh", "zz"]
    number = index._word_number
    expected = {"the": 3, "quick": 1, "fox": 3, "dog": 2, "well-known": 1, "Paris": 1, "http": 1}
    assert {word: counts[number(word)] for word in expected} == expected
    assert sum(counts) == sum(expected.values())
    # A second text adds to the first; a bytearray serves as well.
    raw = bytearray(counts.tobytes())
    _text.check(index, "the the", 2, 0, None, True, False, raw)
    assert array("I", bytes(raw))[number("the")] == 5


def test_counts_stop_at_their_largest_value():
    index = Index.from_words(["the", "fox"])
    counts = new_counts(index)
    counts[index._word_number("the")] = 2**32 - 1
    _text.check(index, "the fox the", 2, 0, None, True, False, counts)
    assert counts[index._word_number("the")] == 2**32 - 1 and counts[index._word_number("fox")] == 1


def test_word_numbers_follow_the_index_and_get(english):
    index = Index.from_words(["b", "a", "c", ""], normalize=str.casefold)
    assert sorted(index._word_number(w) for w in ["", "a", "b", "c"]) == [0, 1, 2, 3]
    assert index._word_number("A") == index._word_number("a") and index._word_number("d") is None
    numbers = english.get_many(["the", "which", "zzqq"])
    assert numbers[2] is None and english._word_number("zzqq") is None
    assert english._word_number("The") == english._word_number("the") < len(english)


def test_threads_count_into_their_own_arrays(english):
    text = "\n".join(PROSE) * 50
    alone = new_counts(english)
    _text.check(english, text, 2, 0, None, True, False, alone)
    arrays = [new_counts(english) for _ in range(4)]
    threads = [threading.Thread(target=_text.check, args=(english, text, 2, 0, None, True, False, a)) for a in arrays]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert all(a == alone for a in arrays)


@pytest.mark.parametrize(
    "counts, error, message",
    [
        (lambda n: bytes(4 * n), TypeError, "not a read-only bytes"),
        (lambda n: [0] * n, TypeError, "not list"),
        (lambda n: array("d", bytes(8 * n)), TypeError, "format 'd'"),
        (lambda n: array("H", bytes(4 * n)), TypeError, "format 'H'"),
        (lambda n: array("I", bytes(4 * n + 4)), ValueError, "one count per stored word"),
        (lambda n: bytearray(4 * n - 1), ValueError, "one count per stored word"),
        (lambda n: memoryview(array("I", bytes(8 * n)))[::2], ValueError, "contiguous"),
        (lambda n: 0, TypeError, "not int"),
    ],
)
def test_bad_counts(counts, error, message):
    index = Index.from_words(["the", "fox"])
    with pytest.raises(error, match=message):
        _text.check(index, "the fox", 2, 0, None, True, False, counts(len(index)))


def test_bad_flags():
    with pytest.raises(TypeError, match="code"):
        NOTHING.check("x", code=1)  # type: ignore[arg-type]
    with pytest.raises(TypeError, match="suggest_unknown"):
        _text.check(NOTHING, "x", 2, 0, None, True, None)
