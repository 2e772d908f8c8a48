// UTF-8 streams and whole-file loading.
#include "helpers.h"
#include "foundation/charset.h"

// Runs text through streams that turn UTF-8 into one-byte internal codes on reading and back into
// UTF-8 on writing, then loads whole files with and without that conversion. Each reading test
// puts raw bytes on disk, opens them by name and compares the converted text; the writing test
// goes the other way. Positions and lengths of a converting stream count internal characters, not
// bytes on disk, and a leading byte order mark is not part of the text.
class utf8test : public streamtest
{
protected:
    std::string readutf8(const std::string &bytes, size_t piece)
    {
        // A failed write is a failure of its own and reads back as no text.
        if(!writefilebytes(home + "t.txt", bytes)) { ADD_FAILURE() << "cannot write " << home << "t.txt"; return "<none>"; }
        stream *s = openutf8("t.txt", "r");
        if(!s) return "<none>";
        std::string got = readall(s, piece);
        EXPECT_TRUE(s->atend());
        delete s;
        return got;
    }
};

TEST_F(utf8test, ByteOrderMarkAndBrokenSequences)
{
    uchar e = unitointernal(0xE9);
    ASSERT_NE(e, 0);
    // A bad or unmappable sequence vanishes without taking its neighbours along: in EF BB 41 the
    // first two bytes are dropped and 41 stays as A, and the three bytes between x and y have no
    // internal code, leaving "xy". Literals are split after the mark because a following hex digit
    // such as a would join the escape.
    struct { const char *what; std::string bytes, text; } cases[] = {
        { "mark dropped", "\xEF\xBB\xBF" "a\n", "a\n" },
        { "no mark", "a\n", "a\n" },
        { "one byte", "a", "a" },
        { "only the mark", "\xEF\xBB\xBF", "" },
        { "broken mark", "\xEF\xBB\x41", "A" },
        { "two-byte letter", "caf\xC3\xA9!", std::string("caf") + char(e) + "!" },
        { "no internal code", "x\xE2\x82\xACy", "xy" },
        { "cut at the end", "ab\xC3", "ab" },
        { "empty", "", "" },
    };
    // Reads of one byte make the stream keep its conversion state between calls; 4096 takes each
    // case in one call.
    for(auto &t : cases)
        for(size_t piece : { size_t(1), size_t(3), size_t(4096) })
            EXPECT_EQ(readutf8(t.bytes, piece), t.text) << t.what << " piece " << piece;
}

// A sequence split between two reads of the underlying stream is converted
// once its rest arrives, wherever the split falls.
TEST_F(utf8test, SequencesAcrossRefills)
{
    uchar e = unitointernal(0xE9);
    // Odd leads put each C3 at an odd offset, so with 4095 the pair occupies 4095 and 4096 and is
    // split by a boundary at 4096. Even leads keep pairs whole there. The 6000 bytes of pairs also
    // run past 8192.
    for(size_t lead : { size_t(4090), size_t(4093), size_t(4095), size_t(4096), size_t(8190) })
    {
        std::string bytes(lead, 'x'), text(lead, 'x');
        for(int i = 0; i < 3000; i++) { bytes += "\xC3\xA9"; text += char(e); }
        bytes += "end";
        text += "end";
        EXPECT_TRUE(readutf8(bytes, 4096) == text) << lead;
        EXPECT_TRUE(readutf8(bytes, 1000) == text) << lead;
    }
}

TEST_F(utf8test, ReadlineAndSeek)
{
    ASSERT_TRUE(writefilebytes(home + "l.txt", "\xEF\xBB\xBF" "abcdefgh\nline two\nlast"));
    stream *s = openutf8("l.txt", "r");
    ASSERT_NE(s, nullptr);
    char buf[64];
    EXPECT_TRUE(s->readline(buf, 1));
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(s->readline(buf, 5));
    EXPECT_STREQ(buf, "abcd");
    EXPECT_TRUE(s->readline(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "efgh\n");
    // Nine characters, "abcdefgh" and the newline; the three bytes of the mark are not counted.
    EXPECT_EQ(s->position(), 9);
    EXPECT_EQ(s->length(), 22); // measured by seeking, in characters
    EXPECT_EQ(s->position(), 9);
    EXPECT_TRUE(s->readline(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "line two\n");
    ASSERT_TRUE(s->seek(2, SEEK_SET)); // backwards: re-reads, dropping the mark again
    EXPECT_TRUE(s->readline(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "cdefgh\n");
    // From position 9 back to 6, the g of the first line.
    ASSERT_TRUE(s->seek(-3, SEEK_CUR));
    EXPECT_TRUE(s->readline(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "gh\n");
    EXPECT_FALSE(s->seek(-1, SEEK_SET));
    // The refused seek left the position at 9, so this lands on 18, the start of "last".
    ASSERT_TRUE(s->seek(9, SEEK_CUR));
    EXPECT_TRUE(s->readline(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "last");
    EXPECT_FALSE(s->readline(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(s->atend());
    EXPECT_EQ(s->position(), 22);
    // At the end the stream can still go back.
    ASSERT_TRUE(s->seek(0, SEEK_SET));
    EXPECT_FALSE(s->atend());
    EXPECT_TRUE(s->readline(buf, sizeof(buf)));
    EXPECT_STREQ(buf, "abcdefgh\n");
    delete s;
}

TEST_F(utf8test, WriteEncodes)
{
    uchar e = unitointernal(0xE9);
    stream *w = openutf8("out.txt", "w");
    ASSERT_NE(w, nullptr);
    std::string text;
    for(int i = 0; i < 1000; i++) text += char(e);
    text += "plain";
    EXPECT_EQ(w->write(text.data(), text.size()), text.size());
    // Position counts the 1005 characters given, although they take 2005 bytes encoded.
    EXPECT_EQ(w->position(), 1005);
    EXPECT_TRUE(w->writeline(""));
    EXPECT_EQ(w->read(&text[0], 1), 0u);
    EXPECT_FALSE(w->seek(0, SEEK_SET));
    EXPECT_TRUE(closestream(w));
    std::string want;
    for(int i = 0; i < 1000; i++) want += "\xC3\xA9";
    want += "plain\n";
    EXPECT_TRUE(readfilebytes(home + "out.txt") == want);

    // Over a given stream that stays the caller's.
    stream *file = openstream("out2.txt", "w");
    ASSERT_NE(file, nullptr);
    stream *u = openutf8("out2.txt", "w", file);
    ASSERT_NE(u, nullptr);
    u->writef("%c=%d", char(e), 1);
    // The wrapper must be deleted before file is written to again, so that its encoded text comes
    // before the "!". The file itself stays open.
    delete u;
    EXPECT_TRUE(file->writetext("!"));
    EXPECT_TRUE(closestream(file));
    EXPECT_EQ(readfilebytes(home + "out2.txt"), "\xC3\xA9=1!");
    EXPECT_EQ(openutf8("out.txt", "x"), nullptr);
}

TEST_F(utf8test, ReadWholeFile)
{
    uchar e = unitointernal(0xE9);
    // loads tells whether a text is expected at all: a file of zero bytes gives null by default,
    // while one holding just the mark gives an empty text.
    struct { const char *what; std::string bytes; bool convert; bool loads; std::string text; } cases[] = {
        { "empty", "", true, false, "" },
        { "only the mark", "\xEF\xBB\xBF", true, true, "" },
        { "mark kept raw", "\xEF\xBB\xBF" "a", false, true, "\xEF\xBB\xBF" "a" },
        { "converted", "\xEF\xBB\xBF" "caf\xC3\xA9", true, true, std::string("caf") + char(e) },
        { "two bytes", "ab", true, true, "ab" },
        { "no mark", "x\xC3\xA9y", true, true, std::string("x") + char(e) + "y" },
    };
    for(auto &t : cases)
    {
        ASSERT_TRUE(writefilebytes(home + "w.txt", t.bytes));
        // A value no case produces, so a length that was not set shows up.
        size_t len = 12345;
        char *text = readwholefile("w.txt", &len, t.convert);
        EXPECT_EQ(text != nullptr, t.loads) << t.what;
        if(!text) continue;
        // Comparing by len checks the returned length too; the terminator sits one past it and is
        // not counted.
        EXPECT_EQ(std::string(text, len), t.text) << t.what;
        EXPECT_EQ(text[len], '\0') << t.what;
        free(text);
    }
    EXPECT_EQ(readwholefile("missing.txt"), nullptr);
    // Asked to, an empty file gives an empty text; a missing one still nothing.
    for(bool convert : { false, true })
    {
        ASSERT_TRUE(writefilebytes(home + "w.txt", ""));
        size_t len = 12345;
        char *text = readwholefile("w.txt", &len, convert, true);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(len, 0u);
        EXPECT_EQ(text[0], '\0');
        free(text);
        EXPECT_EQ(readwholefile("missing.txt", &len, convert, true), nullptr);
    }
    std::string big = testdata(100000, 71);
    ASSERT_TRUE(writefilebytes(home + "big.bin", big));
    size_t len = 0;
    char *text = readwholefile("big.bin", &len);
    ASSERT_NE(text, nullptr);
    // Without a third argument the bytes come back unconverted, including those above 127.
    // Comparing inside EXPECT_TRUE avoids printing 100000 bytes on failure.
    EXPECT_TRUE(std::string(text, len) == big);
    free(text);
}
